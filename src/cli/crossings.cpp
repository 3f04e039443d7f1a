// quorvane crossings and quorvane impact: dependencies across systems, and who
// touches one field.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/text.h"
#include "cli/handlers.h"
#include "cli/tenant.h"
#include "core/coverage.h"
#include "core/crossings.h"
#include "core/roster.h"

namespace quorvane::cli {

// Every ordered pair of distinct collected kinds is queried in both directions. Example: three
// kinds make six writer/reader queries, and a pair with no rows prints nothing.
int crossings(const Args& args) {
  std::string tenant_arg = args.text("tenant");
  core::TenantConfig cfg = read_tenant(tenant_arg);
  core::Store store = open_store(tenant_arg);
  std::vector<std::string> kinds = core::collected_kinds(store, cfg.tenant);
  // With fewer than two kinds there is no pair to compare, so this stops with status 1 and names
  // the single kind, or "none".
  if (kinds.size() < 2)
    throw Stop(1, fmt::format("only one system has been collected ({}). Cross-system dependencies "
                              "need at least two.",
                              kinds.empty() ? std::string("none") : base::quoted_list(kinds)));
  int64_t max_names = args.integer("max-names");
  int64_t total = 0;
  for (const auto& writer : kinds) {
    for (const auto& reader : kinds) {
      if (writer == reader) continue;
      auto rows = core::crossings(store, cfg.tenant, writer, reader);
      if (rows.empty()) continue;
      total += static_cast<int64_t>(rows.size());
      fmt::print("\n=== [{}] writes -> [{}] depends on it ({} field(s)) ===\n", writer, reader,
                 rows.size());
      for (const auto& r : rows) {
        std::string writers = r.text("writers");
        int64_t n = r.integer("n_writers");
        // Long writer lists are cut to max_names, with negative values clamped to 0. Example:
        // max_names 3 and n_writers 5 keep three names and append "(+2 more)". The overflow count
        // comes from n_writers, not from the split list.
        if (n > max_names) {
          auto names = base::split(writers, " | ");
          names.resize(std::min<size_t>(names.size(), static_cast<size_t>(std::max<int64_t>(max_names, 0))));
          writers = base::join(names, " | ") + fmt::format("  (+{} more)", n - max_names);
        }
        fmt::print("\n  {}\n     written by [{}]:  {}\n     depended on by [{}]:  {}\n", r.text("ref"),
                   writer, writers, reader, r.text("readers"));
      }
    }
  }
  fmt::print("\n{} cross-system dependency(ies) across {} systems: {}\n", total, kinds.size(),
             base::join(kinds, ", "));
  std::vector<std::string> missing;
  // Systems are matched by kind only. An uncollected system whose kind another system has already
  // collected is not listed here.
  for (const auto& s : cfg.systems) {
    std::string kind(core::to_text(s.kind));
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
      missing.push_back(kind + "/" + s.name);
  }
  if (!missing.empty())
    fmt::print("not yet collected, so absent from the above: {}\n", base::join(missing, ", "));
  return 0;
}

int impact(const Args& args) {
  std::string tenant_arg = args.text("tenant");
  core::TenantConfig cfg = read_tenant(tenant_arg);
  core::Store store = open_store(tenant_arg);
  std::string ref = args.text("field");
  auto writers = store.writers(cfg.tenant, ref);
  auto readers = store.readers(cfg.tenant, ref);
  core::CoverageGate gate = core::evaluate(declared_systems(cfg), store.coverage(cfg.tenant));
  // With neither a writer nor a reader summary, the "no edges" message goes through the coverage
  // gate and the command still exits 0.
  if (!writers && !readers) {
    fmt::print("{}\n", gate.qualify(ref + ": no edges found"));
    return 0;
  }
  auto rows = store.touching(cfg.tenant, ref);
  std::set<std::string> writer_names, reader_names;
  // The sets remove duplicate names and sort them. Any direction other than "write" counts as a
  // reader.
  for (const auto& r : rows)
    (r.text("direction") == "write" ? writer_names : reader_names).insert(r.text("name"));

  // The counts come from the summary rows, or 0 when a summary is absent; the names listed below
  // come from the touching rows.
  fmt::print("{}\n\nwriters ({}):\n", ref, writers ? writers->integer("n_writers") : 0);
  for (const auto& n : writer_names) fmt::print("  - {}\n", n);
  fmt::print("\nautomation readers ({}):\n", readers ? readers->integer("n_readers") : 0);
  for (const auto& n : reader_names) fmt::print("  - {}\n", n);

  core::Usages usages = store.usages(cfg.tenant, ref);
  // There are three outcomes: no export loaded, a positive external count listed by kind, or none
  // recorded.
  if (!usages.checked) {
    fmt::print("\nother consumers: not checked -- no property export loaded\n");
  } else if (usages.external.value_or(0) > 0) {
    fmt::print("\nother consumers ({}, as of {}):\n", *usages.external, usages.source.value_or(""));
    for (const auto& [kind, count] : core::consumers_in_kind_order(*usages.usages))
      fmt::print("  - {}: {}\n", kind, count);
  } else {
    fmt::print("\nother consumers: none recorded\n");
  }

  fmt::print("\nedges:\n");
  for (const auto& r : rows) {
    fmt::print("  {} {} {}/{}  {}\n", base::pad_right(r.text("direction"), 11),
               base::pad_right(base::utf8_cut(r.text("name"), 56), 56), r.text("method"),
               r.text("confidence"), r.text("evidence"));
  }
  // When coverage cannot be asserted, a note warns that readers in uncollected systems would be
  // missing.
  if (!gate.assertable)
    fmt::print("\ncoverage: {}\n  Readers in an uncollected system would not appear above.\n",
               gate.reason());
  return 0;
}

}  // namespace quorvane::cli
