// The one table from handler names (the command table's `handler` field) to
// handler functions. Each handler lives in a file of its own.
#pragma once

#include <string_view>

#include "cli/args.h"

namespace quorvane::cli {

// The handler registered under `name`, or nullptr.
Handler find_handler(std::string_view name);

// A command whose feature this build does not have yet: reads the tenant
// first when the command names one (so a missing or invalid configuration is
// reported as it will be), then stops with "quorvane {command}: not available
// in this build yet", status 1.
int not_built(const Args& args);

// One handler per built command, each in a file of its own.
int collect_manifests(const Args& args);
int retire(const Args& args);
int roster(const Args& args);
int crossings(const Args& args);
int impact(const Args& args);
int query(const Args& args);

}  // namespace quorvane::cli
