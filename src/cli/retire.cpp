// quorvane retire: retire every live automation of a system nothing feeds any
// more (a manifest whose system name was corrected leaves the old one behind).
#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "cli/handlers.h"
#include "cli/tenant.h"

namespace quorvane::cli {

// Looks up the system by name and, when --kind is given, by kind as well. It requires exactly one
// match, then retires that system's live automations, prints a count per kind and commits.
int retire(const Args& args) {
  std::string tenant_arg = args.text("tenant");
  core::TenantConfig cfg = read_tenant(tenant_arg);
  core::Store store = open_store(tenant_arg);
  std::string name = args.text("system");
  std::optional<std::string> kind = args.optional_text("kind");

  std::vector<std::string> kinds;
  // Without --kind, a name used by systems of two kinds returns two rows, and the check below
  // stops on it.
  for (const auto& r : kind ? store.query("SELECT kind FROM system WHERE tenant_id = ? AND name = ? "
                                          "AND kind = ?",
                                          {cfg.tenant, name, *kind})
                            : store.query("SELECT kind FROM system WHERE tenant_id = ? AND name = ?",
                                          {cfg.tenant, name}))
    kinds.push_back(r[0].as_text());
  // Stops with status 1 before anything is retired, so an unknown name or kind changes nothing.
  if (kinds.empty())
    throw Stop(1, "no system named " + base::quoted(name) + (kind ? " of kind " + *kind : ""));
  if (kinds.size() > 1) {
    // Sorting fixes the order of kinds in the message: kinds {b, a} print as "(a, b)".
    std::sort(kinds.begin(), kinds.end());
    throw Stop(1, fmt::format("{} names {} systems ({}); say which with --kind", base::quoted(name),
                              kinds.size(), base::join(kinds, ", ")));
  }
  // A count of zero is still reported, with a note, so every retired kind gets a line.
  for (const auto& [k, count] : store.retire_system(cfg.tenant, name, kind)) {
    fmt::print("retired {} automation(s) under {}/{}{}\n", count, k, name,
               count == 0 ? " (none were live)" : "");
  }
  store.commit();
  return 0;
}

}  // namespace quorvane::cli
