// The shared reads. Rows come back as rows, never as joined text: names
// hold commas and pipes, and only the caller's output format knows how to
// quote them.
#include <nlohmann/json.hpp>

#include "core/ref.h"
#include "core/store.h"

namespace quorvane::core {

// Parsing runs with exceptions turned off, so malformed text gives a discarded value that is not
// an object and yields an empty map. Non-numeric members are skipped, and numbers are read as
// int64_t. For example, {"flow":3,"email":"x"} gives {flow: 3}.
std::map<std::string, int64_t> parse_usages(std::string_view json_text) {
  std::map<std::string, int64_t> counts;
  nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, false);
  if (doc.is_object())
    for (const auto& [k, v] : doc.items())
      if (v.is_number()) counts[k] = v.get<int64_t>();
  return counts;
}

// Optional filters are appended in a fixed order (field, system name, directions), and each one
// pushes its values onto `p` right away, so the bound values always line up with the "?" marks.
// Automations with a retired_at stamp and edges in the 'rejected' review state never appear,
// whatever the filters.
std::vector<Row> Store::touching(std::string_view tenant_id, const std::optional<std::string>& ref,
                                 const std::vector<std::string>& directions,
                                 const std::optional<std::string>& system_name) {
  std::string tenant = tenant_part(tenant_id);
  std::string sql =
      "SELECT d.ref AS ref, e.direction AS direction, a.name AS name, a.external_id AS external_id, "
      "e.method AS method, e.confidence AS confidence, e.evidence AS evidence "
      "FROM edge e JOIN automation a ON a.id = e.automation_id "
      "JOIN datapoint d ON d.id = e.datapoint_id JOIN system s ON s.id = a.system_id "
      "WHERE e.tenant_id = ? AND a.retired_at IS NULL AND e.review_state <> 'rejected'";
  // The tenant is always the first bound value because the base WHERE clause opens with its
  // placeholder.
  Params p{tenant};
  if (ref) {
    // The field's id carries the tenant, so the lookup is by index.
    sql += " AND e.datapoint_id = ?";
    p.push_back(datapoint_id(tenant, *ref));
  }
  if (system_name) {
    sql += " AND s.name = ?";
    p.push_back(*system_name);
  }
  // An empty list means no direction filter, not "match nothing". For example, {"read", "write"}
  // appends "IN (?, ?)" and binds both strings in that order.
  if (!directions.empty()) {
    sql += " AND e.direction IN (" + placeholders(directions.size()) + ")";
    for (const auto& d : directions) p.push_back(d);
  }
  // a.id is the last tiebreak, so two automations with the same name still come back in a stable
  // order.
  sql += " ORDER BY d.ref, e.direction, a.name, a.id";
  return query(sql, p);
}

// Returns the first row the view yields for this field's id. The result is absent when the view
// has no row for it, which includes a ref the tenant never stored.
std::optional<Row> Store::writers(std::string_view tenant_id, std::string_view ref) {
  std::string tenant = tenant_part(tenant_id);
  auto rows = query("SELECT * FROM v_writers_per_datapoint WHERE tenant_id = ? AND datapoint_id = ?",
                    {tenant, datapoint_id(tenant, ref)});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

// Mirrors writers() against the readers view, with the same absent-when-no-row rule.
std::optional<Row> Store::readers(std::string_view tenant_id, std::string_view ref) {
  std::string tenant = tenant_part(tenant_id);
  auto rows = query("SELECT * FROM v_readers_per_datapoint WHERE tenant_id = ? AND datapoint_id = ?",
                    {tenant, datapoint_id(tenant, ref)});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

// c.* is selected before the joined kind and name columns, and the query orders by system kind,
// then name.
std::vector<Row> Store::coverage(std::string_view tenant_id) {
  return query(
      "SELECT c.*, s.kind AS kind, s.name AS name FROM coverage c JOIN system s ON s.id = c.system_id "
      "WHERE c.tenant_id = ? ORDER BY s.kind, s.name",
      {tenant_part(tenant_id)});
}

// `checked` turns true only when usages_json is non-null. A missing datapoint and a field whose
// usages were never set both return the default Usages. A stored document that is not an object
// still counts as checked, with an empty map.
Usages Store::usages(std::string_view tenant_id, std::string_view ref) {
  std::string tenant = tenant_part(tenant_id);
  auto rows = query(
      "SELECT usages_json, usages_source, usages_checked_at, external_consumers FROM datapoint "
      "WHERE tenant_id = ? AND id = ?",
      {tenant, datapoint_id(tenant, ref)});
  Usages u;
  if (rows.empty() || rows[0].is_null("usages_json")) return u;
  const Row& r = rows[0];
  u.checked = true;
  u.usages = parse_usages(r.text("usages_json"));
  u.source = r.opt_text("usages_source");
  u.checked_at = r.opt_text("usages_checked_at");
  u.external = r["external_consumers"].opt_int();
  return u;
}

// The two fixed statement texts differ only in the datapoint filter. Ordering by ref, group_key
// and ordinal returns each field's domain in its stored order.
std::vector<Row> Store::options(std::string_view tenant_id, const std::optional<std::string>& ref) {
  std::string tenant = tenant_part(tenant_id);
  if (ref)
    return query(
        "SELECT o.*, d.ref AS ref FROM datapoint_option o JOIN datapoint d ON d.id = o.datapoint_id "
        "WHERE o.tenant_id = ? AND o.datapoint_id = ? ORDER BY d.ref, o.group_key, o.ordinal",
        {tenant, datapoint_id(tenant, *ref)});
  return query(
      "SELECT o.*, d.ref AS ref FROM datapoint_option o JOIN datapoint d ON d.id = o.datapoint_id "
      "WHERE o.tenant_id = ? ORDER BY d.ref, o.group_key, o.ordinal",
      {tenant});
}

namespace {

// `view` and `order` are literals from the two callers and are spliced into the text. Only the
// tenant and the refs are bound. The refs are bound exactly as given against datapoint_ref,
// without going through parse_ref.
std::vector<Row> stage_rows(Store& store, const char* view, const char* order,
                            std::string_view tenant_id, const std::vector<std::string>& refs) {
  std::string tenant = tenant_part(tenant_id);
  std::string sql = std::string("SELECT * FROM ") + view + " WHERE tenant_id = ?";
  Params p{tenant};
  if (!refs.empty()) {
    sql += " AND datapoint_ref IN (" + placeholders(refs.size()) + ")";
    for (const auto& r : refs) p.push_back(r);
  }
  sql += std::string(" ORDER BY ") + order;
  return store.query(sql, p);
}

}  // namespace

std::vector<Row> Store::stage_writes(std::string_view tenant_id, const std::vector<std::string>& refs) {
  return stage_rows(*this, "v_stage_writes", "datapoint_ref, group_key, ordinal, automation_name",
                    tenant_id, refs);
}

std::vector<Row> Store::stage_watchers(std::string_view tenant_id,
                                       const std::vector<std::string>& refs) {
  return stage_rows(*this, "v_stage_watchers", "datapoint_ref, ordinal, automation_name", tenant_id,
                    refs);
}

// The filters combine with AND. `since` is compared as text, which orders correctly against
// timestamps in now()'s fixed format. The limit is always bound, 200 by default, and id DESC
// breaks ties between rows stamped in the same second.
std::vector<Row> Store::changes(std::string_view tenant_id, const ChangeFilter& f) {
  std::string sql = "SELECT * FROM change_log WHERE tenant_id = ?";
  Params p{tenant_part(tenant_id)};
  if (f.since) {
    sql += " AND at >= ?";
    p.push_back(*f.since);
  }
  if (f.kind) {
    sql += " AND kind = ?";
    p.push_back(*f.kind);
  }
  if (f.system_id) {
    sql += " AND system_id = ?";
    p.push_back(*f.system_id);
  }
  if (f.field_ref) {
    sql += " AND field_ref = ?";
    p.push_back(*f.field_ref);
  }
  sql += " ORDER BY at DESC, id DESC LIMIT ?";
  p.push_back(f.limit);
  return query(sql, p);
}

// The list omits the log column. job_run() selects every column for one run.
std::vector<Row> Store::job_runs(std::string_view tenant_id, int64_t limit) {
  return query(
      "SELECT id, system_id, title, status, started_at, finished_at, error, host FROM job_run "
      "WHERE tenant_id = ? ORDER BY started_at DESC, id DESC LIMIT ?",
      {tenant_part(tenant_id), limit});
}

std::optional<Row> Store::job_run(std::string_view tenant_id, std::string_view job_id) {
  auto rows = query("SELECT * FROM job_run WHERE tenant_id = ? AND id = ?",
                    {tenant_part(tenant_id), job_id});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

// Each node id becomes one map key. The map is empty when nothing was saved for this view.
// save_layout upserts on (tenant_id, view, node_id), so each node has at most one row.
std::map<std::string, std::tuple<double, double, double>> Store::load_layout(
    std::string_view tenant_id, std::string_view view) {
  std::map<std::string, std::tuple<double, double, double>> out;
  for (const auto& r : query("SELECT node_id, x, y, z FROM layout WHERE tenant_id = ? AND view = ?",
                             {tenant_part(tenant_id), view}))
    out[r.text("node_id")] = {r["x"].as_real(), r["y"].as_real(), r["z"].as_real()};
  return out;
}

}  // namespace quorvane::core
