// The named writes of the store. Each is a fixed statement with a fixed
// conflict rule; upserts are last-writer-wins except first_seen, and stamp
// last_seen on every touch. Ids and counts come from returned rows, never
// from a driver's row count, so nothing here waits inside a pipelined batch.
#include <algorithm>
#include <set>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/json.h"
#include "base/text.h"
#include "core/ref.h"
#include "core/store.h"

namespace quorvane::core {
namespace {

// Caps how many ids go into one IN list. For example, 900 ids are split into statements of 400,
// 400 and 100 values, each with its extra leading bound values.
constexpr size_t kChunk = 400;

// Booleans are stored as integers 0 and 1, so the same statement text serves both dialects.
Value flag(bool b) { return Value(b ? 1 : 0); }

// Round-trips the text through enum E, so the value written is the vocabulary's own text for that
// member.
template <class E>
std::string vocab_text(std::string_view text) {
  return std::string(to_text(from_text<E>(text)));
}

}  // namespace

// An empty map gives 0, not absent, which keeps "checked, no external consumers" distinct from
// "never checked". For example, {flow: 2, email: 3, form: 1, workflow: 1} gives 4.
std::optional<int64_t> external_total(const std::optional<std::map<std::string, int64_t>>& usages) {
  if (!usages) return std::nullopt;
  int64_t total = 0;
  for (const auto& [kind, count] : *usages)
    if (kind != "flow" && kind != "list" && kind != "form") total += count;
  return total;
}

// A new row takes the given name, or the id when none is given. On conflict the raw optional is
// bound again, so an absent name keeps the stored name instead of overwriting it with the id.
// created_at is only ever set on insert.
std::string Store::upsert_tenant(std::string_view tenant_id, const std::optional<std::string>& name) {
  std::string id = tenant_part(tenant_id);
  execute(
      "INSERT INTO tenant (id, name, created_at) VALUES (?, ?, ?) "
      "ON CONFLICT (id) DO UPDATE SET name = COALESCE(?, tenant.name)",
      {id, name ? *name : id, now(), Value(name)});
  return id;
}

// The id is derived from the tenant, kind and name, so kind is never updated. A repeat call
// rewrites name from this call and keeps the stored config_json when none is passed.
std::string Store::upsert_system(std::string_view tenant_id, std::string_view kind,
                                 std::string_view name,
                                 const std::optional<std::string>& config_json) {
  std::string tenant = tenant_part(tenant_id);
  std::string id = system_id(tenant, kind, name);
  execute(
      "INSERT INTO system (id, tenant_id, kind, name, config_json) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT (id) DO UPDATE SET name = excluded.name, "
      "config_json = COALESCE(excluded.config_json, system.config_json)",
      {id, tenant, kind, name, Value(config_json)});
  return id;
}

// The row id is the system id, "|" and the slugged local id, so one local id maps to one row per
// system. external_id falls back to local_id and is written only on insert, as are first_seen,
// tenant_id and system_id. An update overwrites most fields, keeps owner, description and last_run
// when the spec leaves them absent, and clears retired_at, which revives a retired automation.
// Confidence is always derived from the method.
std::string Store::upsert_automation_row(const std::string& tenant, const std::string& sys_id,
                                         const AutomationSpec& spec, const std::string& ts) {
  std::string method = vocab_text<Method>(spec.method);
  std::string confidence(to_text(confidence_for(method)));
  std::string id = sys_id + "|" + slug(spec.local_id);
  execute(
      "INSERT INTO automation (id, tenant_id, system_id, external_id, name, status, trigger_kind, "
      "trigger_source, schedule, owner, source_ref, description, method, confidence, first_seen, "
      "last_seen, last_run, source_key, input_capture, retired_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL) "
      "ON CONFLICT (id) DO UPDATE SET name = excluded.name, status = excluded.status, "
      "trigger_kind = excluded.trigger_kind, trigger_source = excluded.trigger_source, "
      "schedule = excluded.schedule, source_ref = excluded.source_ref, method = excluded.method, "
      "confidence = excluded.confidence, source_key = excluded.source_key, "
      "input_capture = excluded.input_capture, owner = COALESCE(excluded.owner, automation.owner), "
      "description = COALESCE(excluded.description, automation.description), "
      "last_run = COALESCE(excluded.last_run, automation.last_run), "
      "last_seen = excluded.last_seen, retired_at = NULL",
      {id, tenant, sys_id, spec.external_id ? *spec.external_id : spec.local_id, spec.name,
       spec.status, spec.trigger_kind, Value(spec.trigger_source), Value(spec.schedule),
       Value(spec.owner), Value(spec.source_ref), Value(spec.description), method, confidence, ts,
       ts, Value(spec.last_run), spec.source_key, flag(spec.input_capture)});
  return id;
}

std::string Store::upsert_automation(std::string_view tenant_id, const AutomationSpec& spec) {
  std::string tenant = tenant_part(tenant_id);
  // Validate before any statement runs.
  vocab_text<Method>(spec.method);
  slug(spec.local_id);
  // The system is upserted without a config, so its stored config_json is kept.
  std::string sys = upsert_system(tenant, spec.system_kind, spec.system_name);
  // Stamps first_seen and last_seen with one now() value.
  return upsert_automation_row(tenant, sys, spec, now());
}

namespace {
// :ts fills both first_seen and last_seen on insert. :standard appears twice: a new row defaults
// to 0 when it is null, and an existing row keeps its stored flag. group_label follows group_key:
// a given key replaces the label even with NULL, and an absent key keeps both stored values.
constexpr const char* kUpsertDatapoint =
    "INSERT INTO datapoint (id, tenant_id, ref, namespace, object_path, name, label, kind, "
    "canonical_id, is_standard, group_key, group_label, first_seen, last_seen) "
    "VALUES (:id, :tenant, :ref, :ns, :path, :name, :label, :kind, :canonical, "
    "COALESCE(:standard, 0), :group_key, :group_label, :ts, :ts) "
    "ON CONFLICT (id) DO UPDATE SET label = COALESCE(excluded.label, datapoint.label), "
    "kind = COALESCE(excluded.kind, datapoint.kind), "
    "canonical_id = COALESCE(excluded.canonical_id, datapoint.canonical_id), "
    "is_standard = COALESCE(:standard, datapoint.is_standard), "
    "group_key = COALESCE(excluded.group_key, datapoint.group_key), "
    "group_label = CASE WHEN excluded.group_key IS NULL THEN datapoint.group_label "
    "ELSE excluded.group_label END, "
    "last_seen = excluded.last_seen";
}  // namespace

// The ref is parsed and rendered back to text, and that text, not the raw input, becomes both the
// stored ref and the basis of the id. All optional arguments left absent only touch last_seen on
// an existing row.
std::string Store::upsert_datapoint(std::string_view tenant_id, std::string_view ref_text,
                                    const std::optional<std::string>& label,
                                    const std::optional<std::string>& kind,
                                    const std::optional<std::string>& canonical_id,
                                    std::optional<bool> is_standard,
                                    const std::optional<std::string>& group_key,
                                    const std::optional<std::string>& group_label) {
  std::string tenant = tenant_part(tenant_id);
  Ref ref = parse_ref(ref_text);
  std::string text = ref.text();
  std::string id = datapoint_id(tenant, text);
  Value standard = is_standard ? flag(*is_standard) : Value();
  execute(kUpsertDatapoint,
          Params::named({{"id", id},
                         {"tenant", tenant},
                         {"ref", text},
                         {"ns", ref.namespace_},
                         {"path", ref.object_path},
                         {"name", ref.name},
                         {"label", Value(label)},
                         {"kind", Value(kind)},
                         {"canonical", Value(canonical_id)},
                         {"standard", standard},
                         {"group_key", Value(group_key)},
                         {"group_label", Value(group_label)},
                         {"ts", now()}}));
  return id;
}

// The updates never insert, so a ref with no stored datapoint is silently skipped. Every update is
// sent before any cursor is read. The count comes from RETURNING rows; for example, three refs
// with one unknown give 2.
int64_t Store::set_groups(
    std::string_view tenant_id,
    const std::map<std::string, std::pair<std::string, std::optional<std::string>>>& groups) {
  std::string tenant = tenant_part(tenant_id);
  std::vector<Cursor> pending;
  for (const auto& [ref_text, group] : groups) {
    std::string id = datapoint_id(tenant, parse_ref(ref_text).text());
    pending.push_back(execute(
        "UPDATE datapoint SET group_key = ?, group_label = ? WHERE tenant_id = ? AND id = ? "
        "RETURNING id",
        {group.first, Value(group.second), tenant, id}));
  }
  int64_t filed = 0;
  for (const auto& c : pending) filed += static_cast<int64_t>(c.rows().size());
  return filed;
}

// For each edge, the ref is parsed, the method and direction are checked against their
// vocabularies, the datapoint is touched once per distinct id, and the edge is upserted with
// RETURNING id. An update leaves review_state and first_seen alone, so a rejected edge stays
// rejected when rediscovered. Repeated inputs return the same edge id more than once.
std::vector<std::pair<std::string, int64_t>> Store::upsert_edges(
    std::string_view tenant_id, const std::vector<EdgeSpec>& edges) {
  std::string tenant = tenant_part(tenant_id);
  const std::string ts = now();
  std::unordered_set<std::string> datapoints_done;
  std::vector<std::pair<std::string, Cursor>> pending;
  pending.reserve(edges.size());
  for (const auto& e : edges) {
    Ref ref = parse_ref(e.ref);
    std::string method = vocab_text<Method>(e.method);
    std::string direction = vocab_text<Direction>(e.direction);
    std::string text = ref.text();
    std::string dp = datapoint_id(tenant, text);
    // One datapoint touch per distinct field of the call is enough: the
    // stamp is the call's.
    if (datapoints_done.insert(dp).second) {
      execute(kUpsertDatapoint, Params::named({{"id", dp},
                                               {"tenant", tenant},
                                               {"ref", text},
                                               {"ns", ref.namespace_},
                                               {"path", ref.object_path},
                                               {"name", ref.name},
                                               {"label", Value()},
                                               {"kind", Value()},
                                               {"canonical", Value()},
                                               {"standard", Value()},
                                               {"group_key", Value()},
                                               {"group_label", Value()},
                                               {"ts", ts}}));
    }
    // Sets only the review state of a newly inserted edge: inferred edges start unreviewed, and
    // every other method starts confirmed.
    const char* review = method == "inferred" ? "unreviewed" : "confirmed";
    std::string confidence(to_text(confidence_for(method)));
    pending.emplace_back(
        dp, execute("INSERT INTO edge (tenant_id, automation_id, datapoint_id, direction, evidence, "
                    "method, confidence, review_state, first_seen, last_seen) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT (tenant_id, automation_id, datapoint_id, direction) DO UPDATE SET "
                    "evidence = COALESCE(excluded.evidence, edge.evidence), "
                    "method = excluded.method, confidence = excluded.confidence, "
                    "last_seen = excluded.last_seen RETURNING id",
                    {tenant, e.automation_id, dp, direction, Value(e.evidence), method, confidence,
                     review, ts, ts}));
  }
  std::vector<std::pair<std::string, int64_t>> out;
  out.reserve(pending.size());
  // Cursors are read only after all statements are out. Each upsert with RETURNING yields exactly
  // one row, on insert or update alike.
  for (auto& [dp, cursor] : pending) out.emplace_back(dp, cursor.rows().at(0)[0].as_int());
  return out;
}

// The delete and reinsert leave exactly the given set, so every value's first_seen becomes this
// call's time. The conflict clause only meets duplicates within `values`, where the later one wins
// source_ref. The count returned is the input length, duplicates included.
int64_t Store::set_edge_values(std::string_view tenant_id, int64_t edge_id,
                               const std::vector<EdgeValue>& values) {
  std::string tenant = tenant_part(tenant_id);
  const std::string ts = now();
  execute("DELETE FROM edge_value WHERE tenant_id = ? AND edge_id = ?", {tenant, edge_id});
  for (const auto& v : values) {
    execute(
        "INSERT INTO edge_value (tenant_id, edge_id, value_type, value, source_ref, operator, "
        "evidence, first_seen, last_seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (tenant_id, edge_id, value_type, value, operator) DO UPDATE SET "
        "source_ref = excluded.source_ref, "
        "evidence = COALESCE(excluded.evidence, edge_value.evidence), "
        "last_seen = excluded.last_seen",
        {tenant, edge_id, to_text(v.value_type), v.value, Value(v.source_ref),
         v.operator_ ? *v.operator_ : std::string(), Value(v.evidence), ts, ts});
  }
  return static_cast<int64_t>(values.size());
}

// Upserting the datapoint first means options for a field not yet stored create it. The delete and
// insert then work as in set_edge_values: first_seen is reset and the input length is returned.
int64_t Store::set_options(std::string_view tenant_id, std::string_view ref,
                           const std::vector<DiscoveredOption>& options) {
  std::string tenant = tenant_part(tenant_id);
  std::string dp = upsert_datapoint(tenant, ref);
  const std::string ts = now();
  execute("DELETE FROM datapoint_option WHERE tenant_id = ? AND datapoint_id = ?", {tenant, dp});
  for (const auto& o : options) {
    execute(
        "INSERT INTO datapoint_option (tenant_id, datapoint_id, group_key, group_label, value, "
        "label, ordinal, is_terminal, first_seen, last_seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (tenant_id, datapoint_id, group_key, value) DO UPDATE SET "
        "group_label = excluded.group_label, label = excluded.label, ordinal = excluded.ordinal, "
        "is_terminal = excluded.is_terminal, last_seen = excluded.last_seen",
        {tenant, dp, o.group_key, Value(o.group_label), o.value, Value(o.label), o.ordinal,
         flag(o.is_terminal), ts, ts});
  }
  return static_cast<int64_t>(options.size());
}

// Creates the datapoint if needed and leaves canonical_id as stored. external_consumers is filled
// from external_total of the given map, so this path never writes it as NULL. For example, {list:
// 1, email: 2} stores 2.
std::string Store::set_usages(std::string_view tenant_id, std::string_view ref,
                              const std::map<std::string, int64_t>& usages,
                              std::string_view source, const std::optional<std::string>& label,
                              const std::optional<std::string>& kind,
                              std::optional<bool> is_standard) {
  std::string tenant = tenant_part(tenant_id);
  std::string dp = upsert_datapoint(tenant, ref, label, kind, std::nullopt, is_standard);
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [k, n] : usages) doc[k] = n;
  execute(
      "UPDATE datapoint SET usages_json = ?, usages_source = ?, usages_checked_at = ?, "
      "external_consumers = ? WHERE tenant_id = ? AND id = ?",
      {base::json_text(doc), source, now(), Value(external_total(usages)), tenant, dp});
  return dp;
}

// This is INSERT … SELECT over a plain aggregate with no GROUP BY. It always produces one row,
// even for a system with no live automations, where COALESCE turns the NULL sums into 0.
// Automations whose method is none of the four named ones count in no n_ column.
void Store::set_coverage(std::string_view tenant_id, std::string_view system_id_,
                         int64_t total_known, std::string_view completeness,
                         std::string_view edge_completeness) {
  std::string tenant = tenant_part(tenant_id);
  std::string c = vocab_text<Completeness>(completeness);
  std::string ec = vocab_text<Completeness>(edge_completeness);
  // The method counts come from the stored rows, so they cannot disagree
  // with the graph.
  execute(
      "INSERT INTO coverage (tenant_id, system_id, total_known, n_declared, n_api, n_parsed, "
      "n_inferred, completeness, edge_completeness, checked_at) "
      "SELECT :tenant, :system, :total, "
      "COALESCE(SUM(CASE WHEN method = 'declared' THEN 1 ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN method = 'api' THEN 1 ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN method = 'parsed' THEN 1 ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN method = 'inferred' THEN 1 ELSE 0 END), 0), "
      ":completeness, :edges, :ts "
      "FROM automation WHERE tenant_id = :tenant AND system_id = :system AND retired_at IS NULL "
      "ON CONFLICT (tenant_id, system_id) DO UPDATE SET total_known = excluded.total_known, "
      "n_declared = excluded.n_declared, n_api = excluded.n_api, n_parsed = excluded.n_parsed, "
      "n_inferred = excluded.n_inferred, completeness = excluded.completeness, "
      "edge_completeness = excluded.edge_completeness, checked_at = excluded.checked_at",
      Params::named({{"tenant", tenant},
                     {"system", std::string(system_id_)},
                     {"total", total_known},
                     {"completeness", c},
                     {"edges", ec},
                     {"ts", now()}}));
}

// With `replace`, only this system's rows for this source_key are deleted, and gaps under other
// source keys stay. namespace and object_path are lowercased, name is kept as given, and an empty
// reason is stored as NULL. The input length is returned.
int64_t Store::set_gaps(std::string_view tenant_id, std::string_view system_id_,
                        std::string_view source_key, const std::vector<DiscoveredGap>& gaps,
                        bool replace) {
  std::string tenant = tenant_part(tenant_id);
  const std::string ts = now();
  if (replace)
    execute("DELETE FROM field_gap WHERE tenant_id = ? AND system_id = ? AND source_key = ?",
            {tenant, system_id_, source_key});
  for (const auto& g : gaps) {
    execute(
        "INSERT INTO field_gap (tenant_id, system_id, source_key, namespace, object_path, name, "
        "reason, seen_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (tenant_id, system_id, source_key, namespace, object_path, name) DO UPDATE "
        "SET reason = excluded.reason, seen_at = excluded.seen_at",
        {tenant, system_id_, source_key, base::lower(g.namespace_), base::lower(g.object_path),
         g.name, g.reason.empty() ? Value() : Value(g.reason), ts});
  }
  return static_cast<int64_t>(gaps.size());
}

// A success stamps last_success_at and clears last_error. A failure stores the given error or
// "failed" and keeps the last success. A new row starts its failure count at 1 for a failure and 0
// for a success. Afterwards, a success resets the count to 0 and each failure adds 1; for example,
// ok, fail, fail gives 0, 1, 2. last_full_at moves only on a full success.
void Store::record_attempt(std::string_view tenant_id, std::string_view system_id_, bool ok,
                           const std::optional<std::string>& error, bool full) {
  std::string tenant = tenant_part(tenant_id);
  std::string ts = now();
  Value success = ok ? Value(ts) : Value();
  Value err = ok ? Value() : Value(error ? *error : std::string("failed"));
  Value full_at = ok && full ? Value(ts) : Value();
  execute(
      "INSERT INTO connection_state (tenant_id, system_id, last_attempt_at, last_success_at, "
      "last_error, consecutive_failures, last_full_at) VALUES (?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (tenant_id, system_id) DO UPDATE SET "
      "last_attempt_at = excluded.last_attempt_at, "
      "last_success_at = COALESCE(excluded.last_success_at, connection_state.last_success_at), "
      "last_error = excluded.last_error, "
      "consecutive_failures = CASE WHEN excluded.consecutive_failures = 0 THEN 0 "
      "ELSE connection_state.consecutive_failures + 1 END, "
      "last_full_at = COALESCE(excluded.last_full_at, connection_state.last_full_at)",
      {tenant, system_id_, ts, success, err, ok ? 0 : 1, full_at});
  // The commit also commits any earlier uncommitted writes the caller made on this connection.
  commit();
}

// Every live automation of the system (narrowed to one source_key when given) whose id is not in
// `seen_ids` gets one shared retired_at stamp. An empty `seen_ids` retires them all. The stale ids
// are sent in kChunk-sized UPDATEs, and the count comes from RETURNING rows.
int64_t Store::mark_retired(std::string_view tenant_id, std::string_view system_id_,
                            const std::vector<std::string>& seen_ids,
                            const std::optional<std::string>& source_key) {
  std::string tenant = tenant_part(tenant_id);
  std::vector<Row> live =
      source_key
          ? query("SELECT id FROM automation WHERE tenant_id = ? AND system_id = ? "
                  "AND source_key = ? AND retired_at IS NULL",
                  {tenant, system_id_, *source_key})
          : query("SELECT id FROM automation WHERE tenant_id = ? AND system_id = ? "
                  "AND retired_at IS NULL",
                  {tenant, system_id_});
  std::unordered_set<std::string> seen(seen_ids.begin(), seen_ids.end());
  std::vector<std::string> stale;
  for (const auto& row : live) {
    std::string id = row[0].as_text();
    if (!seen.count(id)) stale.push_back(id);
  }
  // Nothing stale means no timestamp and no statement.
  if (stale.empty()) return 0;
  const std::string ts = now();
  std::vector<Cursor> pending;
  for (size_t i = 0; i < stale.size(); i += kChunk) {
    size_t n = std::min(kChunk, stale.size() - i);
    Params p{ts, tenant};
    for (size_t j = 0; j < n; ++j) p.push_back(stale[i + j]);
    pending.push_back(execute("UPDATE automation SET retired_at = ? WHERE tenant_id = ? AND id IN (" +
                                  placeholders(n) + ") RETURNING id",
                              p));
  }
  int64_t stamped = 0;
  for (const auto& c : pending) stamped += static_cast<int64_t>(c.rows().size());
  return stamped;
}

// Without `kind`, every system with this name is affected, whatever its kind. Each match yields
// (kind, automations retired), ordered by kind, and no match gives an empty list. The system rows
// themselves stay.
std::vector<std::pair<std::string, int64_t>> Store::retire_system(
    std::string_view tenant_id, std::string_view name, const std::optional<std::string>& kind) {
  std::string tenant = tenant_part(tenant_id);
  std::vector<Row> systems =
      kind ? query("SELECT id, kind FROM system WHERE tenant_id = ? AND name = ? AND kind = ? "
                   "ORDER BY kind",
                   {tenant, name, *kind})
           : query("SELECT id, kind FROM system WHERE tenant_id = ? AND name = ? ORDER BY kind",
                   {tenant, name});
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& s : systems)
    out.emplace_back(s.text("kind"), mark_retired(tenant, s.text("id"), {}, std::nullopt));
  return out;
}

// Deletes the edges of the listed automations whose (automation id, datapoint id, direction) is
// not in `seen_triples`. The triples carry datapoint ids, not refs. Edges of automations left out
// of the list are untouched, and an empty list returns 0 without a query.
int64_t Store::prune_edges(std::string_view tenant_id,
                           const std::vector<std::string>& automation_ids,
                           const std::vector<EdgeTriple>& seen_triples) {
  if (automation_ids.empty()) return 0;
  std::string tenant = tenant_part(tenant_id);
  std::set<EdgeTriple> seen(seen_triples.begin(), seen_triples.end());
  // Every chunk's query goes out before any is read: one wait in a batch.
  std::vector<Cursor> chunks;
  for (size_t i = 0; i < automation_ids.size(); i += kChunk) {
    size_t n = std::min(kChunk, automation_ids.size() - i);
    Params p{tenant};
    for (size_t j = 0; j < n; ++j) p.push_back(automation_ids[i + j]);
    chunks.push_back(
        execute("SELECT id, automation_id, datapoint_id, direction FROM edge WHERE tenant_id = ? "
                "AND automation_id IN (" +
                    placeholders(n) + ")",
                p));
  }
  std::vector<int64_t> stale;
  for (const auto& chunk : chunks) {
    for (const auto& row : chunk.rows()) {
      EdgeTriple t{row.text("automation_id"), row.text("datapoint_id"), row.text("direction")};
      if (!seen.count(t)) stale.push_back(row.integer("id"));
    }
  }
  // The deletes are chunked like the reads, all sent before any count is read, and counted from
  // RETURNING rows.
  std::vector<Cursor> pending;
  for (size_t i = 0; i < stale.size(); i += kChunk) {
    size_t n = std::min(kChunk, stale.size() - i);
    Params p{tenant};
    for (size_t j = 0; j < n; ++j) p.push_back(stale[i + j]);
    pending.push_back(execute(
        "DELETE FROM edge WHERE tenant_id = ? AND id IN (" + placeholders(n) + ") RETURNING id", p));
  }
  int64_t deleted = 0;
  for (const auto& c : pending) deleted += static_cast<int64_t>(c.rows().size());
  return deleted;
}

// The id is the first 16 hex characters of the SHA-256 of tenant|title|time|digest. Two saves in
// the same second with the same title and digest therefore collide. The conflict branch replaces
// only the findings and coverage, keeping proposal, created_at and brief_md.
std::string Store::save_assessment(std::string_view tenant_id, std::string_view title,
                                   const std::string& report_json,
                                   std::string_view graph_digest,
                                   std::string_view knowledge_version) {
  std::string tenant = tenant_part(tenant_id);
  std::string ts = now();
  std::string id = base::sha256_hex(tenant + "|" + std::string(title) + "|" + ts + "|" +
                                    std::string(graph_digest))
                       .substr(0, 16);
  // An empty report reads as {}. Other invalid JSON makes parse throw before anything is written.
  nlohmann::json report = nlohmann::json::parse(report_json.empty() ? "{}" : report_json);
  // A missing or null part falls back to the given default: {} for proposal and coverage, [] for
  // findings.
  auto part = [&](const char* key, nlohmann::json fallback) {
    return report.contains(key) && !report[key].is_null() ? report[key] : fallback;
  };
  execute(
      "INSERT INTO assessment (id, tenant_id, created_at, title, proposal_json, findings_json, "
      "brief_md, graph_digest, knowledge_version, coverage_json) "
      "VALUES (?, ?, ?, ?, ?, ?, NULL, ?, ?, ?) "
      "ON CONFLICT (id) DO UPDATE SET findings_json = excluded.findings_json, "
      "coverage_json = excluded.coverage_json",
      {id, tenant, ts, title, base::json_text(part("proposal", nlohmann::json::object())),
       base::json_text(part("findings", nlohmann::json::array())), graph_digest, knowledge_version,
       base::json_text(part("coverage", nlohmann::json::object()))});
  return id;
}

// Returns true when the cursor's rowcount shows an assessment of this tenant matched; an unknown
// id gives false.
bool Store::set_narrative(std::string_view tenant_id, std::string_view assessment_id,
                          std::string_view narrative) {
  std::string tenant = tenant_part(tenant_id);
  return execute("UPDATE assessment SET brief_md = ? WHERE tenant_id = ? AND id = ?",
                 {narrative, tenant, assessment_id})
             .rowcount() > 0;
}

// The upserts and the commit run inside one batch. Nodes missing from `positions` keep their
// stored rows, first_seen is kept on update, and an empty map only commits.
void Store::save_layout(std::string_view tenant_id, std::string_view view,
                        const std::map<std::string, std::tuple<double, double, double>>& positions) {
  std::string tenant = tenant_part(tenant_id);
  const std::string ts = now();
  batch([&] {
    for (const auto& [node, pos] : positions) {
      execute(
          "INSERT INTO layout (tenant_id, view, node_id, x, y, z, first_seen, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (tenant_id, view, node_id) DO UPDATE SET "
          "x = excluded.x, y = excluded.y, z = excluded.z, updated_at = excluded.updated_at",
          {tenant, view, node, std::get<0>(pos), std::get<1>(pos), std::get<2>(pos), ts, ts});
    }
    commit();
  });
}

// upsert_tenant is called without a name, so a missing tenant row is created and an existing name
// is kept. On conflict, title, started_at and host stay as first written, and system_id is kept
// when none is passed.
void Store::save_job_run(std::string_view tenant_id, std::string_view job_id,
                         std::string_view title, std::string_view status,
                         std::string_view started_at, const std::optional<std::string>& finished_at,
                         const std::optional<std::string>& error, std::string_view log,
                         const std::optional<std::string>& host,
                         const std::optional<std::string>& system_id_) {
  std::string tenant = upsert_tenant(tenant_id);
  execute(
      "INSERT INTO job_run (tenant_id, id, system_id, title, status, started_at, finished_at, "
      "error, log, host) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (tenant_id, id) DO UPDATE SET status = excluded.status, "
      "finished_at = excluded.finished_at, error = excluded.error, log = excluded.log, "
      "system_id = COALESCE(excluded.system_id, job_run.system_id)",
      {tenant, job_id, Value(system_id_), title, status, started_at, Value(finished_at),
       Value(error), log, Value(host)});
}

// A missing id is drawn as 16 random hex characters and a missing time as now(). The batch sends
// every insert with one wait and leaves the commit to the caller. The count is the input length.
int64_t Store::save_changes(std::string_view tenant_id, const std::vector<ChangeRow>& rows) {
  std::string tenant = tenant_part(tenant_id);
  // One wait for all the rows of a recording, however many changed.
  batch([&] {
    for (const auto& r : rows) {
      execute(
          "INSERT INTO change_log (tenant_id, id, at, system_id, subject_kind, subject_id, "
          "subject_name, kind, field_ref, before, after, detail, n_writers, n_readers, "
          "n_consumers, n_systems, n_named) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {tenant, r.id.empty() ? base::random_hex(16) : r.id, r.at.empty() ? now() : r.at,
           Value(r.system_id), r.subject_kind, r.subject_id, r.subject_name, r.kind,
           Value(r.field_ref), Value(r.before), Value(r.after), r.detail, Value(r.n_writers),
           Value(r.n_readers), Value(r.n_consumers), Value(r.n_systems), Value(r.n_named)});
    }
  });
  return static_cast<int64_t>(rows.size());
}

// Entries with an empty kind or name are skipped and not counted. Repeated entries are upserted
// and counted each time; for example, [crm/A, ""/B, crm/A] gives 2. The tenant and the systems
// become durable together at the final commit.
int64_t declare(Store& store, std::string_view tenant_id, const std::vector<DeclaredSystem>& systems,
                const std::optional<std::string>& name) {
  std::string tenant = store.upsert_tenant(tenant_id, name);
  int64_t n = 0;
  for (const auto& s : systems) {
    if (s.kind.empty() || s.name.empty()) continue;
    store.upsert_system(tenant, s.kind, s.name);
    ++n;
  }
  store.commit();
  return n;
}

}  // namespace quorvane::core
