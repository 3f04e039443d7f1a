/*
 * Builds the roster from the store. automations returns rows from one query as they come; fields
 * reads per-datapoint counts, adds writer and reader names from store.touching, then sorts.
 * contended and partition_unread only filter a list fields produced, keeping its order;
 * consumers_in_kind_order formats a field's usage breakdown.
 */
#include "core/roster.h"

#include <algorithm>
#include <map>

#include "base/text.h"
#include "core/ref.h"

namespace quorvane::core {

std::vector<Row> automations(Store& store, std::string_view tenant_id) {
  // Edge counts come from correlated subqueries per automation; retired automations are not
  // filtered out. The tenant goes through tenant_part, so " ACME" matches rows stored as "acme".
  return store.query(
      "SELECT s.kind AS system, a.external_id, a.name, a.status, a.trigger_kind, a.schedule, "
      "a.owner, a.source_ref, a.method, a.confidence, a.retired_at, "
      "(SELECT COUNT(*) FROM edge e WHERE e.tenant_id = a.tenant_id AND e.automation_id = a.id "
      "AND e.direction = 'write') AS n_writes, "
      "(SELECT COUNT(*) FROM edge e WHERE e.tenant_id = a.tenant_id AND e.automation_id = a.id "
      "AND e.direction IN ('read', 'trigger_on', 'enroll_on', 'filter_on')) AS n_reads "
      "FROM automation a JOIN system s ON s.id = a.system_id WHERE a.tenant_id = ? "
      "ORDER BY s.kind, a.name, a.id",
      {tenant_part(tenant_id)});
}

std::vector<std::pair<std::string, int64_t>> consumers_in_kind_order(
    const std::map<std::string, int64_t>& usages) {
  std::vector<std::pair<std::string, int64_t>> out;
  // Known kinds first, in vocabulary order with "flow" skipped; kinds outside the vocabulary
  // follow in map (alphabetical) order. Zero counts are dropped in both passes.
  for (const auto& kind : vocab_values<ConsumerKind>()) {
    if (kind == "flow") continue;
    auto it = usages.find(kind);
    if (it != usages.end() && it->second != 0) out.emplace_back(kind, it->second);
  }
  for (const auto& [kind, count] : usages)
    if (!try_from_text<ConsumerKind>(kind) && count != 0) out.emplace_back(kind, count);
  return out;
}

std::vector<FieldRow> fields(Store& store, std::string_view tenant_id) {
  std::string tenant = tenant_part(tenant_id);
  std::vector<FieldRow> rows;
  std::map<std::string, size_t> index;
  // LEFT JOINs with COALESCE keep datapoints that have no writers or readers, with counts of 0.
  for (const auto& r : store.query(
           "SELECT d.ref, d.external_consumers, d.usages_json, "
           "COALESCE(dw.n_writers, 0) AS n_deciding, COALESCE(w.n_writers, 0) AS n_writers, "
           "COALESCE(rd.n_readers, 0) AS n_readers "
           "FROM datapoint d "
           "LEFT JOIN v_deciding_writers_per_datapoint dw ON dw.tenant_id = d.tenant_id "
           "AND dw.datapoint_id = d.id "
           "LEFT JOIN v_writers_per_datapoint w ON w.tenant_id = d.tenant_id AND w.datapoint_id = d.id "
           "LEFT JOIN v_readers_per_datapoint rd ON rd.tenant_id = d.tenant_id "
           "AND rd.datapoint_id = d.id "
           "WHERE d.tenant_id = ?",
           {tenant})) {
    FieldRow f;
    f.ref = r.text("ref");
    f.n_deciding = r.integer("n_deciding");
    f.n_writers = r.integer("n_writers");
    f.n_readers = r.integer("n_readers");
    // A NULL external_consumers means never checked, which partition_unread keeps apart from a
    // checked count of 0.
    f.usages_checked = !r.is_null("external_consumers");
    f.external_consumers = f.usages_checked ? r.integer("external_consumers") : 0;
    // With every count zero the breakdown stays empty even though usages were checked.
    if (f.usages_checked && !r.is_null("usages_json")) {
      std::vector<std::string> parts;
      for (const auto& [kind, count] : consumers_in_kind_order(parse_usages(r.text("usages_json"))))
        parts.push_back(kind + " (" + std::to_string(count) + ")");
      f.consumer_breakdown = base::join(parts, "; ");
    }
    // Positions are recorded for the name pass below, which runs before the sort moves rows.
    index[f.ref] = rows.size();
    rows.push_back(std::move(f));
  }
  // Touching rows for refs not in this tenant's datapoints are skipped. A 'write' direction adds
  // to writers, any other direction to readers; names keep first-seen order without duplicates.
  for (const auto& t : store.touching(tenant)) {
    auto it = index.find(t.text("ref"));
    if (it == index.end()) continue;
    FieldRow& f = rows[it->second];
    auto& names = t.text("direction") == "write" ? f.writer_names : f.reader_names;
    std::string name = t.text("name");
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  // Most deciding writers first, then most writers, then ref ascending so ties come out the same
  // each run.
  std::sort(rows.begin(), rows.end(), [](const FieldRow& a, const FieldRow& b) {
    if (a.n_deciding != b.n_deciding) return a.n_deciding > b.n_deciding;
    if (a.n_writers != b.n_writers) return a.n_writers > b.n_writers;
    return a.ref < b.ref;
  });
  return rows;
}

std::vector<FieldRow> contended(const std::vector<FieldRow>& rows, int64_t min_writers) {
  std::vector<FieldRow> out;
  for (const auto& r : rows)
    if (r.n_deciding >= min_writers) out.push_back(r);
  return out;
}

UnreadPartition partition_unread(const std::vector<FieldRow>& rows) {
  UnreadPartition p;
  for (const auto& r : rows) {
    // Only fields with a writer and no automation reader; each one lands in no_auto_reader and in
    // exactly one of the other three lists.
    if (r.n_writers <= 0 || r.n_readers != 0) continue;
    p.no_auto_reader.push_back(r);
    if (!r.usages_checked) p.unchecked.push_back(r);
    else if (r.external_consumers > 0) p.external.push_back(r);
    else p.truly_unread.push_back(r);
  }
  return p;
}

}  // namespace quorvane::core
