// Synthetic tenants for the benchmarks: deterministic from a seed, written as
// collector results (one per system) and one option set for the state fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorvane::bench {

struct Shape {
  int systems = 4;
  int automations = 500;          // across all systems
  int fields = 2000;              // distinct field references
  int edges_per_automation = 40;  // on average
  int values_per_write = 2;       // static values on write edges
  double input_capture = 0.1;     // share of automations that are forms
  int state_fields = 5;           // fields with an ordered domain
  int options_per_state = 8;
  uint64_t seed = 42;
};

struct Tenant {
  std::vector<core::CollectorResult> results;
  core::OptionSet options;
  int64_t edges() const;
  int64_t automations() const;
  // A field every system touches, and the hottest field: for point lookups.
  std::string busy_field;
};

Tenant generate(const Shape& shape);
// The same tenant with `share` of its automations changed: renamed, switched
// off, or one edge swapped for another field. Deterministic from `seed`.
Tenant change(const Tenant& tenant, double share, uint64_t seed);

}  // namespace quorvane::bench
