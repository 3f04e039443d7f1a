// The change log: a picture of a system before a write, compared with the
// system after it, one appended row per difference, each field row carrying
// the field's impact counted from the graph at that moment.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/store.h"

namespace quorvane::core {

// Change kinds with the description the tool layer returns beside the rows.
const std::vector<std::pair<std::string, std::string>>& change_kinds();

struct AutomationPicture {
  std::string name;
  std::string status;
  std::string trigger_kind;
  std::optional<std::string> schedule;
  std::optional<std::string> retired_at;
};

// (automation id, field reference, direction)
using EdgeKey = std::tuple<std::string, std::string, std::string>;

struct Snapshot {
  std::string system_id;
  std::map<std::string, AutomationPicture> automations;  // retired ones included
  std::set<EdgeKey> edges;                                // rejected ones left out
  std::optional<std::pair<std::string, std::string>> coverage;  // (completeness, edges)
  bool empty() const { return automations.empty() && edges.empty(); }
};

struct OptionPicture {
  std::optional<std::string> label;
  int64_t ordinal = 0;
  bool is_terminal = false;
};
// Per field, in the order asked: options keyed by (group key, value).
using OptionSnapshot =
    std::vector<std::pair<std::string, std::map<std::pair<std::string, std::string>, OptionPicture>>>;

std::string system_id_for(std::string_view tenant_id, std::string_view kind, std::string_view name);
Snapshot snapshot(Store& store, std::string_view tenant_id, std::string_view system_id);
OptionSnapshot snapshot_options(Store& store, std::string_view tenant_id,
                                const std::vector<std::string>& refs);
// Compares the system's current picture with `before` and appends the rows.
// Does not commit. Returns the number of rows written.
int64_t record(Store& store, std::string_view tenant_id, const Snapshot& before);
int64_t record_options(Store& store, std::string_view tenant_id, const OptionSnapshot& before);

}  // namespace quorvane::core
