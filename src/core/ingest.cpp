/*
 * Writes one collector result, or one set of discovered options, into the store, then logs what
 * changed. ingest snapshots the system first. Inside one batch it then upserts tenant, system and
 * automations, maps each result-local id to a stored automation id, upserts edges and writes
 * merged edge values. For a swept result it also retires unseen automations and prunes unseen
 * edges. It commits, and only then records change rows against the snapshot and commits again.
 * ingest_options keeps the same snapshot, batch, commit and record order for options. A failure in
 * the batch rolls back and rethrows before any change row is written.
 */
#include "core/ingest.h"

#include <map>
#include <set>
#include <unordered_map>

#include "core/changes.h"
#include "core/ref.h"

namespace quorvane::core {

IngestReport ingest(Store& store, std::string_view tenant_id, CollectorResult result) {
  // Runs before kind and name are read from the result, so the system id, the snapshot and the
  // writes all see the filled values.
  fill_defaults(result);
  std::string tenant = tenant_part(tenant_id);
  const std::string kind(to_text(result.system_kind));
  IngestReport report;
  report.system_id = system_id_for(tenant, kind, result.system_name);
  // Taken before any write, so record can compare the old picture with the committed one.
  Snapshot before = snapshot(store, tenant, report.system_id);

  try {
    store.batch([&] {
      store.upsert_tenant(tenant);
      std::string sys = store.upsert_system(tenant, kind, result.system_name);
      // One timestamp for the whole result, so every automation upserted here carries the same
      // time.
      const std::string ts = now();
      const std::string result_method(to_text(result.method));

      std::unordered_map<std::string, std::string> ids;  // local id -> automation id
      std::vector<std::string> run_ids;
      for (const auto& a : result.automations) {
        AutomationSpec spec;
        spec.system_kind = kind;
        spec.system_name = result.system_name;
        spec.local_id = a.local_id;
        spec.name = a.name;
        // An automation's own method overrides the method of the whole result.
        spec.method = a.method ? std::string(to_text(*a.method)) : result_method;
        spec.status = to_text(a.status);
        spec.trigger_kind = to_text(a.trigger_kind);
        spec.trigger_source = a.trigger_source;
        spec.schedule = a.schedule;
        spec.owner = a.owner;
        spec.source_ref = a.source_ref;
        spec.description = a.description;
        spec.external_id = a.external_id;
        spec.last_run = a.last_run;
        spec.source_key = result.source_key;
        spec.input_capture = a.input_capture;
        std::string id = store.upsert_automation_row(tenant, sys, spec, ts);
        // The map keeps the first id for a local id, and run_ids gets that automation once, even
        // if the result repeats the local id.
        if (ids.emplace(a.local_id, id).second) run_ids.push_back(id);
      }

      std::vector<EdgeSpec> specs;
      std::vector<const DiscoveredEdge*> kept;
      for (const auto& e : result.edges) {
        auto it = ids.find(e.local_id);
        // An edge whose local id matches no automation in this result is not written; it is
        // reported as "local -> ref (direction)".
        if (it == ids.end()) {
          report.skipped_edges.push_back(e.local_id + " -> " + e.ref + " (" +
                                         std::string(to_text(e.direction)) + ")");
          continue;
        }
        specs.push_back({it->second, e.ref, std::string(to_text(e.direction)),
                         e.method ? std::string(to_text(*e.method)) : result_method, e.evidence});
        kept.push_back(&e);
      }
      // edge_ids matches specs by position: .first goes into the triple used for pruning, and
      // .second names the edge whose values are written.
      auto edge_ids = store.upsert_edges(tenant, specs);

      // A result may report one edge more than once; its values are the union,
      // written once, so a later report never erases an earlier one's values.
      std::vector<EdgeTriple> seen;
      std::vector<int64_t> value_order;
      std::map<int64_t, std::vector<EdgeValue>> values;
      for (size_t i = 0; i < kept.size(); ++i) {
        // Every kept edge enters seen, with or without values, and pruning spares exactly these
        // edges.
        seen.emplace_back(specs[i].automation_id, edge_ids[i].first, specs[i].direction);
        // Values are written when the result resolves values, in which case an empty list is
        // written too, or when this edge brought some. Otherwise the stored values are left
        // untouched.
        if (result.resolves_values || !kept[i]->values.empty()) {
          int64_t edge = edge_ids[i].second;
          auto [it, fresh] = values.try_emplace(edge);
          // The first-seen order is kept, so edges are written in the order the result reported
          // them.
          if (fresh) value_order.push_back(edge);
          it->second.insert(it->second.end(), kept[i]->values.begin(), kept[i]->values.end());
        }
      }
      for (int64_t edge : value_order)
        report.values += store.set_edge_values(tenant, edge, values[edge]);

      // Retiring and pruning run only for a swept result. Edges are pruned only when edge
      // completeness is also complete, so a partial edge list never removes stored edges.
      if (result.swept) {
        report.retired = store.mark_retired(tenant, sys, run_ids, result.source_key);
        if (result.edge_completeness == Completeness::complete)
          report.pruned_edges = store.prune_edges(tenant, run_ids, seen);
      }
      store.set_gaps(tenant, sys, result.source_key, result.gaps, result.swept);
      store.set_coverage(tenant, sys, result.total_known, to_text(result.completeness),
                         to_text(result.edge_completeness));
      // Commits inside the batch. The report counts are filled only once that succeeds.
      store.commit();
      report.automations = static_cast<int64_t>(run_ids.size());
      report.edges = static_cast<int64_t>(kept.size());
    });
  } catch (...) {
    // Undoes whatever the batch began and rethrows; no change rows are recorded for a failed
    // result.
    store.rollback();
    throw;
  }

  // record does not commit, so the second commit below stores the change rows.
  report.changes = record(store, tenant, before);
  store.commit();
  return report;
}

std::vector<std::pair<std::string, int64_t>> ingest_options(Store& store,
                                                            std::string_view tenant_id,
                                                            const OptionSet& found) {
  std::string tenant = tenant_part(tenant_id);
  std::vector<std::string> refs;
  std::set<std::string> known;
  auto add = [&](const std::string& ref) {
    // refs keeps first-seen order without duplicates, checked refs first, and the snapshot follows
    // that order.
    if (known.insert(ref).second) refs.push_back(ref);
  };
  for (const auto& r : found.refs_checked) add(r);
  for (const auto& o : found.options) add(o.ref);
  OptionSnapshot before = snapshot_options(store, tenant, refs);

  std::vector<std::pair<std::string, int64_t>> written;
  try {
    store.batch([&] {
      store.upsert_tenant(tenant);
      std::vector<std::pair<std::string, std::vector<DiscoveredOption>>> groups;
      std::map<std::string, size_t> index;
      auto group = [&](const std::string& ref) -> std::vector<DiscoveredOption>& {
        auto it = index.find(ref);
        if (it == index.end()) {
          it = index.emplace(ref, groups.size()).first;
          groups.emplace_back(ref, std::vector<DiscoveredOption>{});
        }
        return groups[it->second].second;
      };
      // Checked refs get a group even with no options found, so set_options still runs for them,
      // with an empty list.
      for (const auto& r : found.refs_checked) group(r);
      for (const auto& o : found.options) group(o.ref).push_back(o);
      for (const auto& [ref, kind] : found.kinds) store.upsert_datapoint(tenant, ref, {}, kind);
      for (const auto& [ref, options] : groups)
        written.emplace_back(ref, store.set_options(tenant, ref, options));
      // Groups are written only when some were found; an empty list leaves the stored groups
      // alone.
      if (!found.groups.empty()) store.set_groups(tenant, found.groups);
      store.commit();
    });
  } catch (...) {
    store.rollback();
    throw;
  }
  // The count returned here is not used; written carries the per-field counts from set_options.
  record_options(store, tenant, before);
  store.commit();
  return written;
}

}  // namespace quorvane::core
