// quorvane_bench: how fast the core is, each figure beside the floor it rests
// on (the same rows or the same statements through the SQLite library alone).
//
//   quorvane_bench [--sizes 500,5000] [--edges 40] [--reps 2] [--dir DIR]
//
// Each size runs in a child process, so its peak memory is its own.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/text.h"
#include "core/crossings.h"
#include "core/ingest.h"
#include "core/query_surface.h"
#include "core/ref.h"
#include "core/roster.h"
#include "core/store.h"
#include "generator.h"
#include "pg_admin.h"

namespace fs = std::filesystem;
using namespace quorvane;
using json = nlohmann::json;

namespace {

// Times one run of `work` by the monotonic clock, so a change to the system clock during the run
// cannot skew the figure.
double seconds_of(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of `reps`: the machine's noise only ever adds time.
double best_of(int reps, const std::function<void()>& setup, const std::function<void()>& work) {
  // Starts far above any real time so the first repetition always replaces it; with `reps` at zero
  // no run happens and this value is returned as is.
  double best = 1e300;
  for (int i = 0; i < reps; ++i) {
    // Setup runs outside the timed region, so copying a fresh database file is never counted in
    // the figure.
    setup();
    best = std::min(best, seconds_of(work));
  }
  return best;
}

// The SQLite library alone, set up as the store sets up its connections
// (same page cache, statements prepared once).
struct Raw {
  sqlite3* db = nullptr;
  // Prepared statements keyed by their exact SQL text: each distinct string is prepared once on
  // first use, reused by every later drain call, and finalized in the destructor.
  std::map<std::string, sqlite3_stmt*> cache;
  // Negative cache_size is in KiB, so -262144 asks for a 256 MiB page cache.
  explicit Raw(const std::string& path) {
    sqlite3_open(path.c_str(), &db);
    exec("PRAGMA cache_size = -262144");
    exec("PRAGMA temp_store = MEMORY");
  }
  ~Raw() {
    for (auto& [sql, st] : cache) sqlite3_finalize(st);
    sqlite3_close_v2(db);
  }
  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  // Runs a statement to its end, reading every column of every row: the
  // least any caller could do with the rows.
  int64_t drain(const std::string& sql, const std::vector<std::string>& params = {}) {
    // A reference into the map: the first call for a string inserts a null entry, and preparing
    // into `st` stores the statement in the cache directly.
    sqlite3_stmt*& st = cache[sql];
    if (!st) sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    // Parameters bind from position 1 in list order; SQLITE_TRANSIENT makes SQLite copy each text,
    // so the caller's strings need not outlive the call.
    for (size_t i = 0; i < params.size(); ++i)
      sqlite3_bind_text(st, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    int64_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      int n = sqlite3_column_count(st);
      // Asking for each column as text makes SQLite produce every value, so the floor includes
      // that cost rather than only stepping over rows.
      for (int c = 0; c < n; ++c) sqlite3_column_text(st, c);
      ++rows;
    }
    // Resetting returns the cached statement to its start so the next drain can run it again; the
    // next call binds new values over the old ones.
    sqlite3_reset(st);
    return rows;
  }
};

// The floor of an ingest: the rows a first collect ends with, inserted into
// the same schema with prepared statements in one transaction.
void floor_insert(const std::string& path, const bench::Tenant& t) {
  // `path` is a copy of the template file, so these inserts land in the same schema the store
  // ingests into.
  Raw raw(path);
  raw.exec("PRAGMA foreign_keys = ON");
  // One transaction around every insert, so the rows are committed once at the end rather than per
  // statement.
  raw.exec("BEGIN");
  auto prep = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v3(raw.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    return st;
  };
  auto bind = [](sqlite3_stmt* st, std::initializer_list<std::string> values) {
    int i = 1;
    for (const auto& v : values) sqlite3_bind_text(st, i++, v.c_str(), -1, SQLITE_TRANSIENT);
  };
  // Steps once and resets so the same prepared statement can take the next row's bindings; the
  // step's result is not checked.
  auto run = [](sqlite3_stmt* st) {
    sqlite3_step(st);
    sqlite3_reset(st);
  };
  // One timestamp serves every first_seen and last_seen, so all rows of this floor carry the same
  // stamp.
  std::string ts = base::now();
  sqlite3_stmt* tenant = prep("INSERT INTO tenant (id, name, created_at) VALUES (?, ?, ?)");
  sqlite3_stmt* system = prep("INSERT INTO system (id, tenant_id, kind, name) VALUES (?, ?, ?, ?)");
  sqlite3_stmt* automation = prep(
      "INSERT INTO automation (id, tenant_id, system_id, external_id, name, status, trigger_kind, "
      "schedule, method, confidence, first_seen, last_seen, source_key, input_capture) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite3_stmt* datapoint = prep(
      "INSERT INTO datapoint (id, tenant_id, ref, namespace, object_path, name, first_seen, "
      "last_seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite3_stmt* edge = prep(
      "INSERT INTO edge (tenant_id, automation_id, datapoint_id, direction, evidence, method, "
      "confidence, review_state, first_seen, last_seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite3_stmt* value = prep(
      "INSERT INTO edge_value (tenant_id, edge_id, value_type, value, operator, first_seen, "
      "last_seen) VALUES (?, ?, ?, ?, '', ?, ?)");
  sqlite3_stmt* coverage = prep(
      "INSERT INTO coverage (tenant_id, system_id, total_known, n_api, completeness, "
      "edge_completeness, checked_at) VALUES (?, ?, ?, ?, 'complete', 'complete', ?)");
  // The tenant row goes first: with foreign keys on, the system, automation and datapoint rows
  // inserted below name it.
  bind(tenant, {"bench", "bench", ts});
  run(tenant);
  std::set<std::string> datapoints;
  for (const auto& r : t.results) {
    std::string kind(core::to_text(r.system_kind));
    std::string sys = core::system_id("bench", kind, r.system_name);
    bind(system, {sys, "bench", kind, r.system_name});
    run(system);
    for (const auto& a : r.automations) {
      // Binds parameters 1 to 7; 8 (schedule) is text or NULL, 9 to 13 are fixed or per-result
      // text, and 14 is the input-capture flag as an integer. The id is the system id, "|" and the
      // slugged local id, the same form the edge insert below builds for its automation_id.
      bind(automation, {sys + "|" + core::slug(a.local_id), "bench", sys, a.local_id, a.name,
                        std::string(core::to_text(a.status)), std::string(core::to_text(a.trigger_kind))});
      if (a.schedule) sqlite3_bind_text(automation, 8, a.schedule->c_str(), -1, SQLITE_TRANSIENT);
      else sqlite3_bind_null(automation, 8);
      for (const auto& [i, v] : std::vector<std::pair<int, std::string>>{
               {9, "api"}, {10, "high"}, {11, ts}, {12, ts}, {13, r.source_key}})
        sqlite3_bind_text(automation, i, v.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(automation, 14, a.input_capture);
      run(automation);
    }
    for (const auto& e : r.edges) {
      core::Ref ref = core::parse_ref(e.ref);
      std::string dp = "bench|" + ref.text();
      // Datapoints are shared across systems: a ref is inserted only the first time any edge names
      // it. Two edges on "hubspot:contact.field_3" yield one datapoint
      // "bench|hubspot:contact.field_3" and two edges pointing at it.
      if (datapoints.insert(dp).second) {
        bind(datapoint, {dp, "bench", ref.text(), ref.namespace_, ref.object_path, ref.name, ts, ts});
        run(datapoint);
      }
      bind(edge, {"bench", sys + "|" + core::slug(e.local_id), dp,
                  std::string(core::to_text(e.direction)), e.evidence.value_or(""), "api", "high",
                  "confirmed", ts, ts});
      run(edge);
      // The edge's id is the rowid just assigned, so each value insert must follow its own edge
      // before the next edge is inserted.
      std::string edge_id = std::to_string(sqlite3_last_insert_rowid(raw.db));
      for (const auto& v : e.values) {
        bind(value, {"bench", edge_id, "static", v.value, ts, ts});
        run(value);
      }
    }
    // One coverage row per system, with n_api set to the number of automations collected for it.
    bind(coverage, {"bench", sys, std::to_string(r.total_known), std::to_string(r.automations.size()), ts});
    run(coverage);
  }
  // Statements are finalized before COMMIT, so the transaction ends with no statement still open
  // on the connection.
  for (auto* st : {tenant, system, automation, datapoint, edge, value, coverage}) sqlite3_finalize(st);
  raw.exec("COMMIT");
}

// A database of its own on the server named by `url`, dropped afterwards.
struct PgDatabase {
  std::string admin_url, url, name;
  PgDatabase(const std::string& server_url, const std::string& db_name)
      : admin_url(server_url), url(testing::with_database(server_url, db_name)), name(db_name) {
    // Drops a database of the same name left by an earlier run, so CREATE does not fail on it.
    testing::pg_admin(admin_url, "DROP DATABASE IF EXISTS " + name);
    testing::pg_admin(admin_url, "CREATE DATABASE " + name);
  }
  ~PgDatabase() {
    // FORCE drops the database even if connections remain. Errors are swallowed, since an
    // exception escaping a destructor during unwinding would end the program.
    try {
      testing::pg_admin(admin_url, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    } catch (const std::exception&) {
    }
  }
};

// Ingests the tenant twice into a fresh database for each pipelining mode. Round trips come from
// the connection's counter before and after each pass, divided by the number of collector results:
// 4 results and 40 trips give 10 per ingest.
json run_postgres(const bench::Tenant& t, const std::string& server_url) {
  json out;
  for (bool pipelined : {true, false}) {
    // Named by process id so concurrent bench processes on one server do not collide. `db` is
    // declared before the store, so the store is destroyed first and the drop runs after it.
    PgDatabase db(server_url, "qv_bench_" + std::to_string(getpid()));
    core::Store s = core::Store::open(db.url);
    s.connection().set_pipelining(pipelined);
    int64_t before = s.connection().round_trips();
    double first = seconds_of([&] {
      for (const auto& r : t.results) core::ingest(s, "bench", r);
    });
    int64_t first_trips = s.connection().round_trips() - before;
    before = s.connection().round_trips();
    double again = seconds_of([&] {
      for (const auto& r : t.results) core::ingest(s, "bench", r);
    });
    int64_t again_trips = s.connection().round_trips() - before;
    const char* key = pipelined ? "pipelined" : "unpipelined";
    out[key] = {{"first", first}, {"again", again},
                {"first_trips_per_ingest", first_trips / static_cast<double>(t.results.size())},
                {"again_trips_per_ingest", again_trips / static_cast<double>(t.results.size())}};
  }
  return out;
}

json run_size(int automations, int edges_per_automation, int reps, const std::string& dir,
              const std::string& pg_url) {
  bench::Shape shape;
  shape.automations = automations;
  // Four distinct fields per automation: 500 automations give 2000 fields, the generator's
  // default.
  shape.fields = automations * 4;
  shape.edges_per_automation = edges_per_automation;
  shape.systems = 4;
  bench::Tenant t = bench::generate(shape);
  // Changes 5% of the automations with seed 7, so the changed tenant is the same on every run of a
  // given size.
  bench::Tenant changed = bench::change(t, 0.05, 7);
  json out;
  out["automations"] = t.automations();
  out["edges"] = t.edges();

  std::string template_db = dir + "/template.sqlite";
  fs::remove(template_db);
  // Whatever opening a store writes to a new file is done once here. Each repetition then copies
  // the result, keeping that work out of the timing.
  core::Store::open(template_db).close();
  std::string db = dir + "/bench.sqlite";
  auto fresh = [&] {
    // The database and its side files are removed first, because copy_file fails when the target
    // already exists.
    for (const char* suffix : {"", "-journal", ".lock"}) fs::remove(db + suffix);
    fs::copy_file(template_db, db);
  };

  // Both the floor and the first ingest start from a fresh copy on every repetition, so each
  // inserts into the same starting file.
  out["floor"] = best_of(reps, fresh, [&] { floor_insert(db, t); });
  out["ingest_first"] = best_of(reps, fresh, [&] {
    core::Store s = core::Store::open(db);
    for (const auto& r : t.results) core::ingest(s, "bench", r);
  });
  // The store now holds one first collect; re-collect it unchanged.
  out["ingest_again"] = best_of(reps, [] {}, [&] {
    core::Store s = core::Store::open(db);
    for (const auto& r : t.results) core::ingest(s, "bench", r);
  });
  int64_t change_rows = 0;
  // Timed once, not best of several: the first run applies the changes, so a second would find
  // nothing left to change. `change_rows` sums the changes each ingest reports.
  out["ingest_changed"] = seconds_of([&] {
    core::Store s = core::Store::open(db);
    for (const auto& r : changed.results) change_rows += core::ingest(s, "bench", r).changes;
  });
  out["change_rows"] = change_rows;
  {
    // The option set is ingested in its own scope, so that store is closed before the read
    // benchmarks open theirs.
    core::Store s = core::Store::open(db);
    core::ingest_options(s, "bench", t.options);
  }

  core::Store s = core::Store::open(db);
  // The raw connection opens the same file as the store, so every read figure and its floor see
  // identical data.
  Raw raw(db);
  out["roster"] = best_of(reps, [] {}, [&] {
    core::fields(s, "bench");
    core::automations(s, "bench");
  });
  out["roster_floor"] = best_of(reps, [] {}, [&] {
    raw.drain(
        "SELECT d.ref, d.external_consumers, d.usages_json, COALESCE(dw.n_writers, 0), "
        "COALESCE(w.n_writers, 0), COALESCE(rd.n_readers, 0) FROM datapoint d "
        "LEFT JOIN v_deciding_writers_per_datapoint dw ON dw.tenant_id = d.tenant_id AND dw.datapoint_id = d.id "
        "LEFT JOIN v_writers_per_datapoint w ON w.tenant_id = d.tenant_id AND w.datapoint_id = d.id "
        "LEFT JOIN v_readers_per_datapoint rd ON rd.tenant_id = d.tenant_id AND rd.datapoint_id = d.id "
        "WHERE d.tenant_id = ?", {"bench"});
    raw.drain(
        "SELECT d.ref, e.direction, a.name, a.external_id, e.method, e.confidence, e.evidence "
        "FROM edge e JOIN automation a ON a.id = e.automation_id JOIN datapoint d ON d.id = e.datapoint_id "
        "JOIN system s ON s.id = a.system_id WHERE e.tenant_id = ? AND a.retired_at IS NULL "
        "AND e.review_state <> 'rejected' ORDER BY d.ref, e.direction, a.name, a.id", {"bench"});
    raw.drain(
        "SELECT s.kind, a.*, (SELECT COUNT(*) FROM edge e WHERE e.tenant_id = a.tenant_id AND "
        "e.automation_id = a.id AND e.direction = 'write'), (SELECT COUNT(*) FROM edge e WHERE "
        "e.tenant_id = a.tenant_id AND e.automation_id = a.id AND e.direction <> 'write') "
        "FROM automation a JOIN system s ON s.id = a.system_id WHERE a.tenant_id = ? "
        "ORDER BY s.kind, a.name, a.id", {"bench"});
  });

  // Crossings run for every ordered pair of distinct collected kinds. With four kinds that is 4 ×
  // 3 = 12 calls per repetition, and the floor below runs the same 12 pairs.
  std::vector<std::string> kinds = core::collected_kinds(s, "bench");
  out["crossings"] = best_of(reps, [] {}, [&] {
    for (const auto& w : kinds)
      for (const auto& r : kinds)
        if (w != r) core::crossings(s, "bench", w, r);
  });
  out["crossings_floor"] = best_of(reps, [] {}, [&] {
    // ?1 is the tenant, ?2 the writer kind and ?3 the reader kind. The fragments reuse them in
    // every subquery, so one SQL text covers all pairs and is prepared only once.
    const std::string writer_edges =
        "FROM edge e JOIN automation a ON a.id = e.automation_id JOIN system s ON s.id = a.system_id "
        "WHERE e.tenant_id = d.tenant_id AND e.datapoint_id = d.id AND e.direction = 'write' "
        "AND e.review_state <> 'rejected' AND a.retired_at IS NULL AND s.kind = ?2";
    const std::string reader_edges =
        "FROM edge e JOIN automation a ON a.id = e.automation_id JOIN system s ON s.id = a.system_id "
        "WHERE e.tenant_id = d.tenant_id AND e.datapoint_id = d.id AND e.direction <> 'write' "
        "AND e.review_state <> 'rejected' AND a.retired_at IS NULL AND s.kind = ?3";
    for (const auto& w : kinds)
      for (const auto& r : kinds)
        if (w != r)
          raw.drain("SELECT d.ref, (SELECT GROUP_CONCAT(a.name, ' | ') " + writer_edges +
                        "), (SELECT COUNT(DISTINCT a.id) " + writer_edges +
                        "), (SELECT GROUP_CONCAT(a.name || ' [' || a.trigger_kind || ']', ' | ') " +
                        reader_edges + ") FROM datapoint d WHERE d.tenant_id = ?1 AND EXISTS "
                        "(SELECT 1 " + writer_edges + ") AND EXISTS (SELECT 1 " + reader_edges +
                        ") ORDER BY d.ref",
                    {"bench", w, r});
  });

  // A field of ordinary popularity: impact and a point query should not
  // grow with the graph.
  std::string field = "hubspot:contact.field_" + std::to_string(shape.fields / 2 / 4 * 4);
  // Each figure is the best total over 200 lookups divided by 200, giving the time per lookup. The
  // field index is a multiple of 4 so it names a contact field, as field_ref builds it: 2000
  // fields give 1000 / 4 × 4 = 1000, "hubspot:contact.field_1000".
  const int lookups = 200;
  out["impact"] = best_of(reps, [] {}, [&] {
                    for (int i = 0; i < lookups; ++i) {
                      s.writers("bench", field);
                      s.readers("bench", field);
                      s.touching("bench", field);
                      s.usages("bench", field);
                    }
                  }) / lookups;
  // The datapoint id has the same "bench|" + ref form floor_insert gives datapoints.
  std::string dp = "bench|" + field;
  out["impact_floor"] = best_of(reps, [] {}, [&] {
                          for (int i = 0; i < lookups; ++i) {
                            raw.drain("SELECT * FROM v_writers_per_datapoint WHERE tenant_id = ? AND datapoint_id = ?", {"bench", dp});
                            raw.drain("SELECT * FROM v_readers_per_datapoint WHERE tenant_id = ? AND datapoint_id = ?", {"bench", dp});
                            raw.drain("SELECT d.ref, e.direction, a.name, a.external_id, e.method, e.confidence, e.evidence "
                                      "FROM edge e JOIN automation a ON a.id = e.automation_id JOIN datapoint d ON d.id = e.datapoint_id "
                                      "JOIN system s ON s.id = a.system_id WHERE e.tenant_id = ? AND a.retired_at IS NULL "
                                      "AND e.review_state <> 'rejected' AND e.datapoint_id = ? ORDER BY d.ref, e.direction, a.name, a.id",
                                      {"bench", dp});
                            raw.drain("SELECT usages_json, usages_source, usages_checked_at, external_consumers FROM datapoint WHERE tenant_id = ? AND id = ?", {"bench", dp});
                          }
                        }) / lookups;
  // The field text is spliced into the statement, so every repetition sends the same SQL string.
  const std::string point = "SELECT * FROM api_v1_fields WHERE field_ref = '" + field + "'";
  out["query"] = best_of(reps, [] {}, [&] {
                   for (int i = 0; i < lookups; ++i) core::query(db, "bench", point);
                 }) / lookups;
  out["query_floor"] = best_of(reps, [] {}, [&] {
                         for (int i = 0; i < lookups; ++i)
                           raw.drain("SELECT * FROM api_v1_fields WHERE tenant_id = 'bench' AND field_ref = '" + field + "'");
                       }) / lookups;
  struct rusage usage {};
  // ru_maxrss is taken as KiB and divided to MiB. Because each size runs in its own child process,
  // this is that size's peak alone.
  getrusage(RUSAGE_SELF, &usage);
  out["peak_mib"] = usage.ru_maxrss / 1024.0;
  // Postgres runs after the peak is read, so its memory is not in the figure; it runs only when a
  // server URL was given.
  if (!pg_url.empty()) out["postgres"] = run_postgres(t, pg_url);
  return out;
}

std::string ms(double seconds) {
  if (seconds < 0.001) return fmt::format("{:.3f}", seconds * 1000);
  return fmt::format("{:.1f}", seconds * 1000);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {500, 5000};
  int edges = 40, reps = 2;
  std::string dir = (fs::temp_directory_path() / "quorvane-bench").string();
  // The environment variable gives the default server URL; a --pg flag, parsed below, replaces it.
  const char* pg_env = std::getenv("QUORVANE_TEST_PG_URL");
  std::string pg_url = pg_env ? pg_env : "";
  // Reads flags in flag/value pairs. A trailing flag without a value fails `i + 1 < argc` and is
  // ignored; an unknown flag prints usage and exits with 2.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--sizes") {
      sizes.clear();
      // std::stoi throws on a piece that is not a number, ending the program.
      for (const auto& s : base::split(value, ",")) sizes.push_back(std::stoi(s));
    } else if (flag == "--edges") {
      edges = std::stoi(value);
    } else if (flag == "--reps") {
      reps = std::stoi(value);
    } else if (flag == "--dir") {
      dir = value;
    } else if (flag == "--pg") {
      pg_url = value;
    } else {
      std::fprintf(stderr, "usage: quorvane_bench [--sizes 500,5000] [--edges 40] [--reps 2] [--dir DIR] [--pg URL]\n");
      return 2;
    }
  }
  fs::create_directories(dir);

  std::vector<json> results;
  for (int n : sizes) {
    std::fprintf(stderr, "running %d automations x %d edges ...\n", n, edges);
    int fds[2];
    if (pipe(fds) != 0) return 1;
    // The child measures one size and sends its JSON through the pipe. _exit ends it without
    // running exit handlers or flushing stdio buffers copied from the parent.
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      std::string text = run_size(n, edges, reps, dir, pg_url).dump();
      if (write(fds[1], text.data(), text.size()) < 0) _exit(1);
      _exit(0);
    }
    // The parent must close its own write end; otherwise read would never see end-of-file after
    // the child exits, and the loop below would block.
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A crash, a nonzero exit or no output from any size aborts the whole run with exit code 1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
      std::fprintf(stderr, "size %d failed\n", n);
      return 1;
    }
    results.push_back(json::parse(text));
  }

  struct Line {
    const char* label;
    const char* key;
    // Names another figure of the same result to divide by. For ingest_again that is ingest_first,
    // so the ratio compares the re-collect with the first collect.
    const char* floor;  // nullptr: no floor
  };
  const Line lines[] = {
      {"ingest, first collect", "ingest_first", "floor"},
      {"ingest, unchanged re-collect", "ingest_again", "ingest_first"},
      {"ingest, 5% changed", "ingest_changed", nullptr},
      {"roster", "roster", "roster_floor"},
      {"crossings (all kind pairs)", "crossings", "crossings_floor"},
      {"impact of one field", "impact", "impact_floor"},
      {"query of one field (api_v1_fields)", "query", "query_floor"},
  };
  std::string header = "| figure |";
  std::string rule = "|---|";
  for (const auto& r : results) {
    header += fmt::format(" {} autom. / {} edges: ms (× floor) |", r["automations"].get<int64_t>(),
                          r["edges"].get<int64_t>());
    rule += "---|";
  }
  // The growth-exponent column appears only when there are at least two sizes to compare.
  if (results.size() >= 2) {
    header += " growth exponent |";
    rule += "---|";
  }
  std::printf("%s\n%s\n", header.c_str(), rule.c_str());
  for (const auto& l : lines) {
    std::string row = fmt::format("| {} |", l.label);
    for (const auto& r : results) {
      double v = r[l.key].get<double>();
      if (l.floor) row += fmt::format(" {} ({:.2f}×) |", ms(v), v / r[l.floor].get<double>());
      else row += fmt::format(" {} |", ms(v));
    }
    if (results.size() >= 2) {
      const json &a = results.front(), &b = results.back();
      // Exponent = log(time ratio) / log(edge ratio) between the first and last size. Ten times
      // the edges at ten times the time gives 1.00; at a hundred times the time it gives 2.00. The
      // edge counts come from the generated tenants, not the requested sizes.
      double ratio = b[l.key].get<double>() / a[l.key].get<double>();
      double scale = b["edges"].get<double>() / a["edges"].get<double>();
      row += fmt::format(" {:.2f} |", std::log(ratio) / std::log(scale));
    }
    std::printf("%s\n", row.c_str());
  }
  std::string change_row = "| change rows written (5% changed) |";
  std::string memory_row = "| peak memory (MiB) |";
  for (const auto& r : results) {
    change_row += fmt::format(" {} |", r["change_rows"].get<int64_t>());
    memory_row += fmt::format(" {:.0f} |", r["peak_mib"].get<double>());
  }
  // A blank cell keeps these rows as wide as the header's exponent column.
  if (results.size() >= 2) {
    change_row += " |";
    memory_row += " |";
  }
  std::printf("%s\n%s\n", change_row.c_str(), memory_row.c_str());
  // Only the first result is checked. Every child gets the same pg_url, so either all results
  // carry Postgres figures or none do.
  if (results.front().contains("postgres")) {
    std::printf("\n| Postgres ingest (loopback) |");
    for (const auto& r : results) std::printf(" %lld edges |", static_cast<long long>(r["edges"].get<int64_t>()));
    std::printf("\n|---|");
    for (size_t i = 0; i < results.size(); ++i) std::printf("---|");
    std::printf("\n");
    const std::pair<const char*, const char*> pg_lines[] = {
        {"first collect, pipelined: ms", "pipelined"}, {"first collect, unpipelined: ms", "unpipelined"}};
    for (const auto& [label, key] : pg_lines) {
      std::printf("| %s |", label);
      for (const auto& r : results) std::printf(" %s |", ms(r["postgres"][key]["first"].get<double>()).c_str());
      std::printf("\n");
    }
    for (const auto& [label, key] : pg_lines) {
      std::printf("| %s |", (std::string(key) + " re-collect: ms").c_str());
      for (const auto& r : results) std::printf(" %s |", ms(r["postgres"][key]["again"].get<double>()).c_str());
      std::printf("\n");
    }
    const std::pair<const char*, const char*> trip_lines[] = {
        {"round trips per ingest, pipelined (first / re-collect)", "pipelined"},
        {"round trips per ingest, unpipelined (first / re-collect)", "unpipelined"}};
    for (const auto& [label, key] : trip_lines) {
      std::printf("| %s |", label);
      for (const auto& r : results)
        std::printf(" %.0f / %.0f |", r["postgres"][key]["first_trips_per_ingest"].get<double>(),
                    r["postgres"][key]["again_trips_per_ingest"].get<double>());
      std::printf("\n");
    }
  }
  std::printf("\nfloors: ingest = the same rows inserted with prepared statements in one transaction; "
              "re-collect is shown against the first collect; reads against the same SQL run "
              "through the SQLite library directly.\n");
  return 0;
}
