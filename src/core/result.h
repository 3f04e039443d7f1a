// What one collector run reports. Plain data: ingest decides what it means
// for the graph (retirement, pruning, coverage, confidence).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/vocab.h"

namespace quorvane::core {

struct DiscoveredAutomation {
  std::string local_id;  // the platform's durable id; edges refer to it
  std::string name;
  std::optional<Method> method;  // absent: the result's method
  Status status = Status::unknown;
  TriggerKind trigger_kind = TriggerKind::unknown;
  std::optional<std::string> trigger_source;
  std::optional<std::string> schedule;
  std::optional<std::string> owner;
  std::optional<std::string> source_ref;
  std::optional<std::string> description;
  std::optional<std::string> external_id;  // absent: the local id is stored
  std::optional<std::string> last_run;
  bool input_capture = false;
};

struct EdgeValue {
  ValueType value_type = ValueType::unknown;
  std::string value;
  std::optional<std::string> source_ref;
  std::optional<std::string> operator_;  // a condition's operator; absent for writes
  std::optional<std::string> evidence;
};

struct DiscoveredEdge {
  std::string local_id;  // an automation of the same result
  std::string ref;       // field reference text
  Direction direction = Direction::read;
  std::optional<std::string> evidence;
  std::optional<Method> method;  // absent: the result's method
  std::vector<EdgeValue> values;
};

struct DiscoveredGap {
  std::string namespace_;
  std::string name;         // exact spelling
  std::string object_path;  // empty: any object in the namespace
  std::string reason;
};

struct CollectorResult {
  SystemKind system_kind = SystemKind::other;
  std::string system_name;
  Method method = Method::api;
  std::string source_key;  // empty until made: "{system_name}:{method}"
  std::vector<DiscoveredAutomation> automations;
  std::vector<DiscoveredEdge> edges;
  bool swept = false;
  Completeness completeness = Completeness::unknown;
  Completeness edge_completeness = Completeness::unknown;
  int64_t total_known = 0;  // 0 until made: the number of automations
  bool resolves_values = false;
  std::vector<DiscoveredGap> gaps;
  std::vector<std::string> warnings;  // for the operator; never stored
};

// Fills the two defaults a result gets when it is made: a total_known of 0
// becomes the number of automations, an empty source_key becomes
// "{system_name}:{method}". Idempotent.
void fill_defaults(CollectorResult& result);
// A result with its defaults filled; what a collector returns.
CollectorResult make_result(CollectorResult result);

struct DiscoveredOption {
  std::string ref;
  std::string value;
  int64_t ordinal = 0;
  std::optional<std::string> label;
  std::string group_key;  // empty for a single-track field
  std::optional<std::string> group_label;
  bool is_terminal = false;
};

// A run that learned value orderings, not automations.
struct OptionSet {
  std::vector<DiscoveredOption> options;
  std::vector<std::string> refs_checked;
  std::map<std::string, std::string> kinds;  // ref -> field type
  std::map<std::string, std::pair<std::string, std::optional<std::string>>> groups;
  std::vector<std::string> warnings;
};

// The contract every collector implements: one call does the whole run and
// returns the whole result, so no caller can hold a half-finished run.
class Collector {
 public:
  virtual ~Collector() = default;
  virtual SystemKind system_kind() const = 0;
  virtual CollectorResult collect() = 0;
};

}  // namespace quorvane::core
