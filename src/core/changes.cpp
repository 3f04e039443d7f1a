/*
 * Records change rows for one system by comparing a snapshot taken before a collect with one taken
 * from the store when record runs. The snapshot covers automations, their non-rejected edges and
 * the coverage pair. record_options does the same for the option values of a list of fields.
 * Detail sentences carry per-field impact figures read through ImpactReader. Because those figures
 * are fetched in one batch, each compose lambda runs twice: first to note which fields it needs,
 * then to build the rows that are saved. change_kinds lists each row kind with what its before and
 * after hold.
 */
#include "core/changes.h"

#include <fmt/format.h>

#include "base/text.h"
#include "core/ref.h"

namespace quorvane::core {

const std::vector<std::pair<std::string, std::string>>& change_kinds() {
  // The list is built once on first call and keeps this order.
  static const std::vector<std::pair<std::string, std::string>> kinds = {
      {"collected_first", "a system's first collect: after = automations, edges"},
      {"appeared", "an automation not seen before"},
      {"retired", "an automation a complete sweep stopped seeing"},
      {"reappeared", "a retired automation seen again"},
      {"status", "status changed: before/after are the statuses"},
      {"renamed", "before/after are the names"},
      {"schedule", "before/after are the schedules"},
      {"trigger", "before/after are the trigger kinds"},
      {"edge_added", "the automation now touches field_ref; after is the direction"},
      {"edge_removed", "the automation no longer touches field_ref; before is the direction"},
      {"option_added", "field_ref gained a value; after is the value"},
      {"option_removed", "field_ref lost a value; before is the value"},
      {"option_relabelled", "a value's label changed; before/after are the labels"},
      {"option_reordered", "a value's position changed; before/after are the ordinals"},
      {"coverage", "the system's completeness changed; before/after are automations/edges"},
  };
  return kinds;
}

std::string system_id_for(std::string_view tenant_id, std::string_view kind, std::string_view name) {
  return system_id(tenant_id, kind, name);
}

Snapshot snapshot(Store& store, std::string_view tenant_id, std::string_view sys) {
  // Every query below filters by tenant_part of the id, not by the id as passed.
  std::string tenant = tenant_part(tenant_id);
  Snapshot snap;
  snap.system_id = std::string(sys);
  // Retired automations are kept, with retired_at, so retirement shows as a change of that column
  // rather than a disappearance.
  for (const auto& r : store.query(
           "SELECT id, name, status, trigger_kind, schedule, retired_at FROM automation "
           "WHERE tenant_id = ? AND system_id = ?",
           {tenant, sys})) {
    snap.automations[r.text("id")] = {r.text("name"), r.text("status"), r.text("trigger_kind"),
                                      r.opt_text("schedule"), r.opt_text("retired_at")};
  }
  for (const auto& r : store.query(
           // Driven from the system's automations: without statistics a plain
           // join is planned as a scan of every edge of the tenant.
           "SELECT e.automation_id, d.ref, e.direction FROM edge e "
           "JOIN datapoint d ON d.id = e.datapoint_id WHERE e.tenant_id = ? "
           "AND e.automation_id IN (SELECT id FROM automation WHERE tenant_id = ? AND system_id = ?) "
           "AND e.review_state <> 'rejected'",
           {tenant, tenant, sys})) {
    // Edges are (automation, ref, direction) triples in an ordered set, so duplicates collapse and
    // refs sort within each automation.
    snap.edges.emplace(r[0].as_text(), r[1].as_text(), r[2].as_text());
  }
  auto cov = store.query(
      "SELECT completeness, edge_completeness FROM coverage WHERE tenant_id = ? AND system_id = ?",
      {tenant, sys});
  // Coverage stays empty when the system has no coverage row, and record then skips the coverage
  // comparison.
  if (!cov.empty()) snap.coverage.emplace(cov[0][0].as_text(), cov[0][1].as_text());
  return snap;
}

OptionSnapshot snapshot_options(Store& store, std::string_view tenant_id,
                                const std::vector<std::string>& refs) {
  std::string tenant = tenant_part(tenant_id);
  OptionSnapshot out;
  // One entry per ref, in input order, even when a field has no options.
  for (const auto& ref : refs) {
    std::map<std::pair<std::string, std::string>, OptionPicture> options;
    for (const auto& r : store.query(
             "SELECT o.group_key, o.value, o.label, o.ordinal, o.is_terminal "
             "FROM datapoint_option o WHERE o.tenant_id = ? AND o.datapoint_id = ?",
             {tenant, datapoint_id(tenant, ref)})) {
      // Options are keyed by (group_key, value), so the same value in two groups counts as two
      // options.
      options[{r.text("group_key"), r.text("value")}] = {r.opt_text("label"), r.integer("ordinal"),
                                                         r.integer("is_terminal") != 0};
    }
    out.emplace_back(ref, std::move(options));
  }
  return out;
}

namespace {

struct Impact {
  int64_t n_writers = 0;
  int64_t n_readers = 0;
  std::optional<int64_t> n_consumers;
  int64_t n_systems = 0;
};

// Reads impact counts per field, once per recording: rows of one recording
// describe the same moment. The rows are composed twice: a first pass only
// notes which fields and values they name, `fetch` then reads all their
// figures at once (one wait on a pipelined connection, however many rows
// change), and the second pass composes the rows with them.
class ImpactReader {
 public:
  ImpactReader(Store& store, std::string tenant) : store_(store), tenant_(std::move(tenant)) {}

  // While planning, a missing ref is noted and a shared all-zero Impact is returned; that pass's
  // rows are thrown away. After fetch, a ref not planned for is read on its own.
  const Impact& operator()(const std::string& ref) {
    static const Impact kNone;
    auto it = cache_.find(ref);
    if (it != cache_.end()) return it->second;
    if (planning_) {
      wanted_.insert(ref);
      return kNone;
    }
    fetch_now({ref}, {});
    return cache_.at(ref);
  }

  // How many live automations name `value` on the field (a static value on
  // any of its edges).
  int64_t named(const std::string& ref, const std::string& value) {
    auto key = std::make_pair(ref, value);
    auto it = named_.find(key);
    if (it != named_.end()) return it->second;
    if (planning_) {
      wanted_named_.insert(key);
      return 0;
    }
    fetch_now({}, {key});
    return named_.at(key);
  }

  void fetch() {
    // planning_ turns off first, so lookups after fetch read instead of only noting.
    planning_ = false;
    store_.batch([&] { fetch_now(wanted_, wanted_named_); });
  }

 private:
  void fetch_now(const std::set<std::string>& refs,
                 const std::set<std::pair<std::string, std::string>>& values) {
    // Every query goes out before any answer is read.
    std::vector<std::pair<Cursor, Cursor>> fields;
    // Each ref gets two queries. One reads its api_v1_fields row. The other counts the distinct
    // systems whose live automations touch the field through a non-rejected edge.
    for (const auto& ref : refs) {
      fields.emplace_back(
          store_.execute("SELECT n_deciding_writers, n_readers, external_consumers, usages_checked "
                         "FROM api_v1_fields WHERE tenant_id = ? AND field_ref = ?",
                         {tenant_, ref}),
          store_.execute("SELECT COUNT(DISTINCT a.system_id) FROM edge e "
                         "JOIN automation a ON a.id = e.automation_id "
                         "WHERE e.tenant_id = ? AND e.datapoint_id = ? "
                         "AND e.review_state <> 'rejected' AND a.retired_at IS NULL",
                         {tenant_, datapoint_id(tenant_, ref)}));
    }
    std::vector<Cursor> counts;
    for (const auto& [ref, value] : values) {
      counts.push_back(
          store_.execute("SELECT COUNT(DISTINCT e.automation_id) FROM edge e "
                         "JOIN edge_value v ON v.tenant_id = e.tenant_id AND v.edge_id = e.id "
                         "JOIN automation a ON a.id = e.automation_id "
                         "WHERE e.tenant_id = ? AND e.datapoint_id = ? AND v.value_type = 'static' "
                         "AND v.value = ? AND a.retired_at IS NULL",
                         {tenant_, datapoint_id(tenant_, ref), value}));
    }
    size_t i = 0;
    // Answers are read by walking the same set in the same order, so index i pairs each ref with
    // its own cursors.
    for (const auto& ref : refs) {
      const auto& [field, systems] = fields[i++];
      Impact impact;
      // A field with no api_v1_fields row keeps all zero counts, and its systems cursor is not
      // read.
      if (auto row = field.one()) {
        impact.n_writers = row->integer("n_deciding_writers");
        impact.n_readers = row->integer("n_readers");
        // The consumer count is set only when usages were checked, so field_clause leaves it out
        // otherwise.
        if (row->integer("usages_checked")) impact.n_consumers = row->integer("external_consumers");
        impact.n_systems = systems.rows().at(0)[0].as_int();
      }
      cache_.emplace(ref, impact);
    }
    i = 0;
    // The value counts are matched to their pairs by position, in the set's order.
    for (const auto& key : values) named_.emplace(key, counts[i++].rows().at(0)[0].as_int());
  }

  Store& store_;
  std::string tenant_;
  bool planning_ = true;
  std::set<std::string> wanted_;
  std::set<std::pair<std::string, std::string>> wanted_named_;
  std::map<std::string, Impact> cache_;
  std::map<std::pair<std::string, std::string>, int64_t> named_;
};

// Only the first colon splits: "a:b:c" gives "b:c", and a ref without a colon is returned whole.
std::string short_name(const std::string& ref) {
  size_t colon = ref.find(':');
  return colon == std::string::npos ? ref : ref.substr(colon + 1);
}

std::string count_word(int64_t n, const char* word) {
  return fmt::format("{} {}{}", n, word, base::plural(n));
}

// Writers and readers always appear, consumers only when known, and systems only when non-zero.
// For 3 writers, 1 reader, unchecked usages and no systems, the clause names just the first two
// counts.
std::string field_clause(const Impact& i) {
  std::vector<std::string> parts = {count_word(i.n_writers, "deciding writer"),
                                    count_word(i.n_readers, "automation reader")};
  if (i.n_consumers) parts.push_back(count_word(*i.n_consumers, "report/view/list consumer"));
  if (i.n_systems != 0) parts.push_back(count_word(i.n_systems, "system"));
  return "; the field has " + base::join(parts, ", ") + ".";
}

const char* verb(const std::string& direction) {
  if (direction == "write") return "writes";
  if (direction == "read") return "reads";
  if (direction == "enroll_on") return "enrolls on";
  if (direction == "trigger_on") return "triggers on";
  if (direction == "filter_on") return "filters on";
  // Any other direction reads as "touches".
  return "touches";
}

void set_impact(ChangeRow& row, const Impact& i) {
  row.n_writers = i.n_writers;
  row.n_readers = i.n_readers;
  row.n_consumers = i.n_consumers;
  row.n_systems = i.n_systems;
}

std::string label_form(const std::string& value, const std::optional<std::string>& label) {
  // Value "won" with label "Closed won" gives "Closed won (won)". An empty label, or one equal to
  // the value, gives "won".
  if (label && !label->empty() && *label != value) return *label + " (" + value + ")";
  return value;
}

}  // namespace

int64_t record(Store& store, std::string_view tenant_id, const Snapshot& before) {
  std::string tenant = tenant_part(tenant_id);
  // The after picture is read from the store now, so record must run after the collect's writes,
  // with a before taken ahead of them.
  Snapshot after = snapshot(store, tenant, before.system_id);
  std::string system_name = before.system_id;
  auto sys = store.query("SELECT kind, name FROM system WHERE id = ?", {before.system_id});
  // A system id with no system row is used as its own display name.
  if (!sys.empty()) system_name = sys[0].text("kind") + "/" + sys[0].text("name");

  std::vector<ChangeRow> rows;
  auto base_row = [&](const char* subject_kind, const std::string& subject_id,
                      const std::string& subject_name, const char* kind) {
    ChangeRow r;
    r.at = now();
    r.system_id = before.system_id;
    r.subject_kind = subject_kind;
    r.subject_id = subject_id;
    r.subject_name = subject_name;
    r.kind = kind;
    return r;
  };

  // For a system seen for the first time, at most one collected_first row is saved, and none when
  // it still has no automations.
  if (before.empty()) {
    if (!after.automations.empty()) {
      size_t a = after.automations.size(), e = after.edges.size();
      ChangeRow r = base_row("system", before.system_id, system_name, "collected_first");
      r.after = fmt::format("{} automations, {} edges", a, e);
      r.detail = fmt::format("First collect of {}: {} automations and {} edges arrived.",
                             system_name, a, e);
      rows.push_back(std::move(r));
    }
    return store.save_changes(tenant, rows);
  }

  ImpactReader impact(store, tenant);
  auto compose = [&] {
    std::vector<ChangeRow> rows;
    // Write edges per automation in the after picture, references sorted.
    std::map<std::string, std::vector<std::string>> writes;
    // Only the after picture's write edges are listed, so a retired or changed automation's clause
    // names what it writes now.
    for (const auto& [aid, ref, dir] : after.edges)
      if (dir == "write") writes[aid].push_back(ref);
    auto writes_clause = [&](const std::string& aid) -> std::string {
      auto it = writes.find(aid);
      if (it == writes.end() || it->second.empty()) return ".";
      const auto& refs = it->second;  // already sorted: the set orders by ref within an automation
      std::vector<std::string> parts;
      // Only the first four fields get writer counts. With 6 write fields, the clause reads ";
      // writes 6 fields: " plus four entries, then ", and 2 more.".
      for (size_t i = 0; i < refs.size() && i < 4; ++i) {
        int64_t w = impact(refs[i]).n_writers;
        parts.push_back(
            fmt::format("{} ({} deciding writer{} now)", short_name(refs[i]), w, base::plural(w)));
      }
      std::string out = fmt::format("; writes {} field{}: ", refs.size(),
                                    base::plural(static_cast<int64_t>(refs.size()))) +
                        base::join(parts, ", ");
      if (refs.size() > 4) out += fmt::format(", and {} more", refs.size() - 4);
      return out + ".";
    };

    for (const auto& [aid, a] : after.automations) {
      // An automation counts as appeared only when absent from before, whatever its retired state.
      if (before.automations.count(aid)) continue;
      ChangeRow r = base_row("automation", aid, a.name, "appeared");
      r.after = a.status;
      r.detail = a.name + " appeared" + writes_clause(aid);
      rows.push_back(std::move(r));
    }
    for (const auto& [aid, a] : after.automations) {
      auto it = before.automations.find(aid);
      if (it == before.automations.end()) continue;
      const AutomationPicture& b = it->second;
      if (!b.retired_at && a.retired_at) {
        ChangeRow r = base_row("automation", aid, a.name, "retired");
        r.before = b.status;
        r.detail = a.name + " was not seen by a complete sweep and is retired" + writes_clause(aid);
        rows.push_back(std::move(r));
        // A retirement row replaces every other comparison for that automation. Reappearance does
        // not stop the checks, so it can also yield status or name rows.
        continue;
      }
      if (b.retired_at && !a.retired_at) {
        ChangeRow r = base_row("automation", aid, a.name, "reappeared");
        r.after = a.status;
        r.detail = a.name + " is back after being retired" + writes_clause(aid);
        rows.push_back(std::move(r));
      }
      if (b.status != a.status) {
        ChangeRow r = base_row("automation", aid, a.name, "status");
        r.before = b.status;
        r.after = a.status;
        r.detail =
            fmt::format("{} went from {} to {}{}", a.name, b.status, a.status, writes_clause(aid));
        rows.push_back(std::move(r));
      }
      if (b.name != a.name) {
        ChangeRow r = base_row("automation", aid, a.name, "renamed");
        r.before = b.name;
        r.after = a.name;
        r.detail = b.name + " was renamed " + a.name + ".";
        rows.push_back(std::move(r));
      }
      // A null schedule and an empty one compare equal here.
      if (b.schedule.value_or("") != a.schedule.value_or("")) {
        ChangeRow r = base_row("automation", aid, a.name, "schedule");
        r.before = b.schedule;
        r.after = a.schedule;
        auto words = [](const std::optional<std::string>& s) {
          return s && !s->empty() ? *s : std::string("on no schedule");
        };
        r.detail =
            fmt::format("{} now runs {}, was {}.", a.name, words(a.schedule), words(b.schedule));
        rows.push_back(std::move(r));
      }
      if (b.trigger_kind != a.trigger_kind) {
        ChangeRow r = base_row("automation", aid, a.name, "trigger");
        r.before = b.trigger_kind;
        r.after = a.trigger_kind;
        r.detail = fmt::format("{} is now triggered by {}, was {}.", a.name, a.trigger_kind,
                               b.trigger_kind);
        rows.push_back(std::move(r));
      }
    }

    // The after name is preferred, then the before name, then the id, for edges whose automation
    // left one picture.
    auto current_name = [&](const std::string& aid) {
      if (auto it = after.automations.find(aid); it != after.automations.end())
        return it->second.name;
      if (auto it = before.automations.find(aid); it != before.automations.end())
        return it->second.name;
      return aid;
    };
    for (const auto& key : after.edges) {
      if (before.edges.count(key)) continue;
      const auto& [aid, ref, dir] = key;
      // Edges of a newly appeared automation are described by its appeared row instead.
      if (!before.automations.count(aid)) continue;  // its appeared row covers it
      const Impact& i = impact(ref);
      ChangeRow r = base_row("automation", aid, current_name(aid), "edge_added");
      r.field_ref = ref;
      r.after = dir;
      set_impact(r, i);
      r.detail = fmt::format("{} now {} {}{}", r.subject_name, verb(dir), short_name(ref),
                             field_clause(i));
      rows.push_back(std::move(r));
    }
    for (const auto& key : before.edges) {
      if (after.edges.count(key)) continue;
      const auto& [aid, ref, dir] = key;
      auto it = after.automations.find(aid);
      // Skipped when the automation is retired in the after picture. An automation gone from after
      // entirely still gets its rows.
      if (it != after.automations.end() && it->second.retired_at)
        continue;  // its retired row covers it
      const Impact& i = impact(ref);
      ChangeRow r = base_row("automation", aid, current_name(aid), "edge_removed");
      r.field_ref = ref;
      r.before = dir;
      set_impact(r, i);
      r.detail = fmt::format("{} no longer {} {}{}", r.subject_name, verb(dir), short_name(ref),
                             field_clause(i));
      rows.push_back(std::move(r));
    }

    // This needs coverage on both sides; a system that only gained coverage gets no row.
    if (before.coverage && after.coverage && *before.coverage != *after.coverage) {
      ChangeRow r = base_row("system", before.system_id, system_name, "coverage");
      r.before = before.coverage->first + "/" + before.coverage->second;
      r.after = after.coverage->first + "/" + after.coverage->second;
      r.detail = fmt::format(
          "Coverage of {} went from {} automations, {} edges to {} automations, {} edges.",
          system_name, before.coverage->first, before.coverage->second, after.coverage->first,
          after.coverage->second);
      rows.push_back(std::move(r));
    }
    return rows;
  };
  // The first pass only fills ImpactReader's wanted sets. Its rows are discarded.
  compose();
  impact.fetch();
  // The second pass runs with every figure cached, and its rows are saved. The result is whatever
  // save_changes returns.
  return store.save_changes(tenant, compose());
}

int64_t record_options(Store& store, std::string_view tenant_id, const OptionSnapshot& before) {
  std::string tenant = tenant_part(tenant_id);
  std::vector<std::string> refs;
  for (const auto& [ref, _] : before) refs.push_back(ref);
  // after is read for the same refs in the same order, so before[f] and after[f] describe the same
  // field.
  OptionSnapshot after = snapshot_options(store, tenant, refs);
  ImpactReader impact(store, tenant);
  auto compose = [&] {
    std::vector<ChangeRow> rows;
    for (size_t f = 0; f < before.size(); ++f) {
      const std::string& ref = before[f].first;
      const auto& old_opts = before[f].second;
      const auto& new_opts = after[f].second;
      std::string short_ref = short_name(ref);
      auto row = [&](const char* kind) {
        ChangeRow r;
        r.at = now();
        r.subject_kind = "field";
        r.subject_id = ref;
        r.subject_name = short_ref;
        r.kind = kind;
        r.field_ref = ref;
        return r;
      };
      for (const auto& [key, opt] : new_opts) {
        if (old_opts.count(key)) continue;
        const Impact& i = impact(ref);
        ChangeRow r = row("option_added");
        r.after = key.second;
        set_impact(r, i);
        r.detail =
            short_ref + " gained the value " + label_form(key.second, opt.label) + field_clause(i);
        rows.push_back(std::move(r));
      }
      for (const auto& [key, opt] : old_opts) {
        if (new_opts.count(key)) continue;
        const Impact& i = impact(ref);
        // Counts live automations that still use the lost value as a static value on an edge of
        // the field.
        int64_t named = impact.named(ref, key.second);
        ChangeRow r = row("option_removed");
        r.before = key.second;
        r.n_named = named;
        set_impact(r, i);
        r.detail =
            short_ref + " lost the value " + label_form(key.second, opt.label) +
            (named ? fmt::format("; {} automation{} still name it", named, base::plural(named))
                   : std::string("; nothing names it")) +
            field_clause(i);
        rows.push_back(std::move(r));
      }
      for (const auto& [key, opt] : new_opts) {
        auto it = old_opts.find(key);
        if (it == old_opts.end()) continue;
        const OptionPicture& old = it->second;
        // A null label and an empty one compare equal.
        if (old.label.value_or("") != opt.label.value_or("")) {
          ChangeRow r = row("option_relabelled");
          r.before = old.label;
          r.after = opt.label;
          auto shown = [&](const std::optional<std::string>& l) {
            return l && !l->empty() ? *l : key.second;
          };
          r.detail = fmt::format("{}: the value {} is now labelled {}, was {}.", short_ref,
                                 key.second, shown(opt.label), shown(old.label));
          rows.push_back(std::move(r));
        }
        if (old.ordinal != opt.ordinal) {
          ChangeRow r = row("option_reordered");
          r.before = std::to_string(old.ordinal);
          r.after = std::to_string(opt.ordinal);
          r.detail =
              fmt::format("{}: the value {} moved from position {} to {}.", short_ref,
                          label_form(key.second, opt.label), old.ordinal + 1, opt.ordinal + 1);
          rows.push_back(std::move(r));
        }
      }
    }
    return rows;
  };
  // The same two passes as in record: plan, fetch in one batch, then compose again and save.
  compose();
  impact.fetch();
  return store.save_changes(tenant, compose());
}

}  // namespace quorvane::core
