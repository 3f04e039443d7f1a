// Small builders for collector results, so a test states its graph in a few lines.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"

namespace quorvane::testing {

// Status is always live; only the trigger and the schedule vary, and a test needing another status
// changes it on the returned value.
inline core::DiscoveredAutomation automation(const std::string& id, const std::string& name,
                                             core::TriggerKind trigger = core::TriggerKind::event,
                                             std::optional<std::string> schedule = {}) {
  core::DiscoveredAutomation a;
  a.local_id = id;
  a.name = name;
  a.status = core::Status::live;
  a.trigger_kind = trigger;
  a.schedule = std::move(schedule);
  return a;
}

// Links automation `local` to `ref`; the direction defaults to write and the edge carries no
// values unless given.
inline core::DiscoveredEdge edge(const std::string& local, const std::string& ref,
                                 core::Direction d = core::Direction::write,
                                 std::vector<core::EdgeValue> values = {}) {
  core::DiscoveredEdge e;
  e.local_id = local;
  e.ref = ref;
  e.direction = d;
  e.values = std::move(values);
  return e;
}

// A swept, complete result of system kind/name.
inline core::CollectorResult swept(core::SystemKind kind, const std::string& name,
                                   std::vector<core::DiscoveredAutomation> autos,
                                   std::vector<core::DiscoveredEdge> edges) {
  core::CollectorResult r;
  r.system_kind = kind;
  r.system_name = name;
  // The method is fixed to api and both completeness fields are complete; a test needing a partial
  // or unswept result edits the returned value.
  r.method = core::Method::api;
  r.automations = std::move(autos);
  r.edges = std::move(edges);
  r.swept = true;
  r.completeness = core::Completeness::complete;
  r.edge_completeness = core::Completeness::complete;
  return r;
}

}  // namespace quorvane::testing
