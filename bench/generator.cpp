/*
 * Builds synthetic tenants that are deterministic for a given seed and standard library. generate
 * first creates one collector result per system, then assigns automations round-robin, each
 * drawing edges to fields chosen by a Zipf-like weighting, skipping a repeated field and direction
 * within one automation, and putting static values on write and filter edges. Each result then
 * passes through core::make_result, and an ordered option set is built for the state fields.
 * change copies a tenant and alters a seeded share of its automations.
 */
#include "generator.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace quorvane::bench {

// Totals edges over all collector results. automations below does the same for automations; the
// benchmark reports and scales by these counts.
int64_t Tenant::edges() const {
  int64_t n = 0;
  for (const auto& r : results) n += static_cast<int64_t>(r.edges.size());
  return n;
}

int64_t Tenant::automations() const {
  int64_t n = 0;
  for (const auto& r : results) n += static_cast<int64_t>(r.automations.size());
  return n;
}

namespace {

// System s gets kKinds[s % 5], so four systems use the first four kinds and a sixth system would
// repeat hubspot.
const core::SystemKind kKinds[] = {core::SystemKind::hubspot, core::SystemKind::gcp,
                                   core::SystemKind::n8n, core::SystemKind::zapier,
                                   core::SystemKind::python};

// Cycles the object by index: field_ref(6) is "hubspot:company.field_6".
std::string field_ref(int i) {
  static const char* objects[] = {"contact", "deal", "company", "ticket"};
  return std::string("hubspot:") + objects[i % 4] + ".field_" + std::to_string(i);
}

std::string state_ref(int i) { return "hubspot:deal.stage_" + std::to_string(i); }

}  // namespace

Tenant generate(const Shape& shape) {
  std::mt19937_64 rng(shape.seed);
  Tenant t;
  // Field popularity follows a Zipf-like curve, so a few fields are contended
  // by many writers and most are touched once or twice.
  std::vector<double> weights(shape.fields);
  // Weight 1/(i+1)^0.8: field 0 weighs 1 and field 1 about 0.57, so field 0, stored as busy_field,
  // is drawn most often.
  for (int i = 0; i < shape.fields; ++i) weights[i] = 1.0 / std::pow(i + 1, 0.8);
  std::discrete_distribution<int> pick_field(weights.begin(), weights.end());
  std::uniform_real_distribution<double> unit(0, 1);
  // The max with 0 keeps the range valid when there are no state fields or options.
  std::uniform_int_distribution<int> pick_state(0, std::max(0, shape.state_fields - 1));
  std::uniform_int_distribution<int> pick_option(0, std::max(0, shape.options_per_state - 1));
  // Edge counts are uniform around the average: 40 gives 20 to 60. Skipped duplicates can leave an
  // automation with fewer.
  std::uniform_int_distribution<int> spread(shape.edges_per_automation / 2,
                                            shape.edges_per_automation * 3 / 2);
  t.busy_field = field_ref(0);

  for (int s = 0; s < shape.systems; ++s) {
    core::CollectorResult r;
    r.system_kind = kKinds[s % 5];
    r.system_name = "system-" + std::to_string(s);
    r.method = core::Method::api;
    r.swept = true;
    r.completeness = core::Completeness::complete;
    r.edge_completeness = core::Completeness::complete;
    r.resolves_values = true;
    t.results.push_back(std::move(r));
  }
  for (int a = 0; a < shape.automations; ++a) {
    // Automation a goes to system a % systems, so systems differ in count by at most one
    // automation.
    core::CollectorResult& r = t.results[a % shape.systems];
    core::DiscoveredAutomation auto_;
    auto_.local_id = std::to_string(a);
    auto_.name = "Automation " + std::to_string(a);
    auto_.status = core::Status::live;
    bool scheduled = unit(rng) < 0.3;
    auto_.trigger_kind = scheduled ? core::TriggerKind::schedule : core::TriggerKind::event;
    if (scheduled) auto_.schedule = "0 " + std::to_string(a % 24) + " * * *";
    auto_.input_capture = unit(rng) < shape.input_capture;
    r.automations.push_back(auto_);

    std::set<std::pair<std::string, core::Direction>> seen;
    int n = spread(rng);
    for (int e = 0; e < n; ++e) {
      bool state = shape.state_fields > 0 && unit(rng) < 0.05;
      std::string ref = state ? state_ref(pick_state(rng)) : field_ref(pick_field(rng));
      // Each branch draws afresh: write 0.4, read 0.6 × 0.7 = 0.42, filter_on and trigger_on 0.09
      // each.
      core::Direction d = unit(rng) < 0.4 ? core::Direction::write
                          : unit(rng) < 0.7 ? core::Direction::read
                          : unit(rng) < 0.5 ? core::Direction::filter_on
                                            : core::Direction::trigger_on;
      // A repeated field and direction within one automation is skipped, but `e` still advances,
      // so evidence step numbers can have gaps.
      if (!seen.insert({ref, d}).second) continue;
      core::DiscoveredEdge edge;
      edge.local_id = auto_.local_id;
      edge.ref = ref;
      edge.direction = d;
      edge.evidence = "step " + std::to_string(e);
      if (d == core::Direction::write || d == core::Direction::filter_on) {
        for (int v = 0; v < shape.values_per_write; ++v) {
          // State-field values come from the option pool, so they can name real options. Other
          // fields get value_0 up to value_{values_per_write - 1}.
          std::string value = state ? "option_" + std::to_string(pick_option(rng))
                                    : "value_" + std::to_string(v);
          edge.values.push_back({core::ValueType::static_, value, {}, {}, {}});
        }
      }
      r.edges.push_back(std::move(edge));
    }
  }
  // Each result passes through make_result only after all its automations and edges have been
  // appended.
  for (auto& r : t.results) r = core::make_result(std::move(r));

  for (int f = 0; f < shape.state_fields; ++f) {
    t.options.refs_checked.push_back(state_ref(f));
    // Options are numbered from 0 in order, and only the last option of each state field gets the
    // final flag set true.
    for (int o = 0; o < shape.options_per_state; ++o)
      t.options.options.push_back({state_ref(f), "option_" + std::to_string(o), o,
                                   "Option " + std::to_string(o), "pipeline", "Pipeline",
                                   o == shape.options_per_state - 1});
  }
  return t;
}

// Each automation draws once against `share`; only the chosen ones draw again. Of those, 30% are
// renamed, 20% disabled, and the rest have an edge moved.
Tenant change(const Tenant& tenant, double share, uint64_t seed) {
  Tenant t = tenant;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  for (auto& r : t.results) {
    for (auto& a : r.automations) {
      if (unit(rng) >= share) continue;
      double what = unit(rng);
      if (what < 0.3) {
        a.name += " (v2)";
      } else if (what < 0.5) {
        a.status = core::Status::disabled;
      } else {
        // Swap the automation's first edge for a field nobody else touches.
        for (auto& e : r.edges) {
          if (e.local_id == a.local_id) {
            e.ref = "hubspot:contact.moved_" + a.local_id;
            break;
          }
        }
      }
    }
  }
  return t;
}

}  // namespace quorvane::bench
