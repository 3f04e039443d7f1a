/*
 * Queries the graph for fields that cross between system kinds. collected_kinds lists the kinds
 * that own live automations. crossings returns, per field reference, the writing automations of
 * one kind and the reading automations of another. Both functions count only automations without a
 * retired_at stamp, and crossings also skips rejected edges.
 */
#include "core/crossings.h"

#include "core/ref.h"

namespace quorvane::core {

std::vector<std::string> collected_kinds(Store& store, std::string_view tenant_id) {
  std::vector<std::string> kinds;
  // The join through automation with retired_at null means a system that holds only retired
  // automations adds no kind.
  for (const auto& r : store.query(
           "SELECT DISTINCT s.kind FROM automation a JOIN system s ON s.id = a.system_id "
           "WHERE a.tenant_id = ? AND a.retired_at IS NULL ORDER BY s.kind",
           {tenant_part(tenant_id)}))
    kinds.push_back(r[0].as_text());
  return kinds;
}

std::vector<Row> crossings(Store& store, std::string_view tenant_id, std::string_view writer,
                           std::string_view reader) {
  // Both fragments refer to the outer datapoint alias d, so they are valid only inside the
  // correlated subqueries built below. Writers are edges whose direction is write.
  static constexpr const char* kWriterEdges =
      "FROM edge e JOIN automation a ON a.id = e.automation_id JOIN system s ON s.id = a.system_id "
      "WHERE e.tenant_id = d.tenant_id AND e.datapoint_id = d.id AND e.direction = 'write' "
      "AND e.review_state <> 'rejected' AND a.retired_at IS NULL AND s.kind = :writer";
  // A reader is any of four dependency directions, so an automation that both reads and triggers
  // on a field gives two labels in readers.
  static constexpr const char* kReaderEdges =
      "FROM edge e JOIN automation a ON a.id = e.automation_id JOIN system s ON s.id = a.system_id "
      "WHERE e.tenant_id = d.tenant_id AND e.datapoint_id = d.id "
      "AND e.direction IN ('read', 'trigger_on', 'enroll_on', 'filter_on') "
      "AND e.review_state <> 'rejected' AND a.retired_at IS NULL AND s.kind = :reader";
  // Names come out sorted (through an ordered derived table: the aggregate
  // itself takes no ORDER BY on every database), so a report reads the same
  // on SQLite and Postgres, run after run.
  static const std::string sql =
      std::string("SELECT d.ref AS ref, ") +
      "(SELECT GROUP_CONCAT(w.name, ' | ') FROM (SELECT a.name AS name " + kWriterEdges +
      " ORDER BY a.name, a.id) w) AS writers, (SELECT COUNT(DISTINCT a.id) " + kWriterEdges +
      ") AS n_writers, (SELECT GROUP_CONCAT(r.label, ' | ') FROM (SELECT a.name || ' [' || "
      "a.trigger_kind || CASE WHEN a.schedule IS NOT NULL AND a.schedule <> '' "
      "THEN ' ' || a.schedule ELSE '' END || ']' AS label " + kReaderEdges +
      " ORDER BY a.name, a.id, e.direction) r) AS readers "
      "FROM datapoint d WHERE d.tenant_id = :tenant AND EXISTS (SELECT 1 " + kWriterEdges +
      ") AND EXISTS (SELECT 1 " + kReaderEdges + ") ORDER BY d.ref";
  // The statement is built once and uses named parameters, so the one writer and reader value
  // fills every repeated placeholder. The EXISTS clauses drop fields missing either side, so
  // writers and readers are never empty in a returned row, while n_writers counts distinct
  // automations.
  return store.query(sql, Params::named({{"tenant", tenant_part(tenant_id)},
                                         {"writer", std::string(writer)},
                                         {"reader", std::string(reader)}}));
}

}  // namespace quorvane::core
