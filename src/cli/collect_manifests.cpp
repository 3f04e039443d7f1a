// quorvane collect manifests: every automation.yaml a system declares, linted
// against its source and ingested.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>

#include "base/text.h"
#include "cli/handlers.h"
#include "cli/tenant.h"
#include "collector/manifest_collector.h"
#include "core/ingest.h"
#include "core/lint.h"
#include "core/manifest.h"

namespace quorvane::cli {
namespace fs = std::filesystem;

namespace {

// One manifest file that exists on disk for a configured system. The label is the system's kind
// and name joined by a slash. The path is an absolute, normalized explicit manifest path, or
// automation.yaml under the local source root. The root is kept even when the manifest lies
// outside it; the ingest loop decides later whether to use it.
struct Candidate {
  std::string label;  // "{kind}/{name}"
  std::string path;
  std::optional<std::string> root;  // the system's local source, when it has one
};

// If fs::absolute fails, the path is normalized as given instead of throwing, so a bad path
// becomes a candidate that is_regular_file then drops. Example: "/t/a/../m.yaml" becomes
// "/t/m.yaml".
std::string absolute_path(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return (ec ? p : abs).lexically_normal().string();
}

// The test is purely lexical and does not resolve symlinks. Example: "/src/app/automation.yaml"
// under "/src" gives "app/automation.yaml", so true. Under "/other" it gives "../src/…", so false.
// A path equal to the root gives ".", so true. When lexically_relative cannot relate the two paths
// it returns an empty path, so false.
bool under(const std::string& path, const std::string& root) {
  fs::path rel = fs::path(path).lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

int collect_manifests(const Args& args) {
  std::string tenant_arg = args.text("tenant");
  core::TenantConfig cfg = read_tenant(tenant_arg);
  // Relative manifest paths resolve against the tenant config's directory, or against the working
  // directory when the config has no path.
  fs::path config_dir = cfg.path ? fs::path(*cfg.path).parent_path() : fs::current_path();

  std::vector<Candidate> found;
  int local_sources = 0;
  std::vector<std::string> local_labels;
  for (const auto& system : cfg.systems) {
    std::string label = std::string(core::to_text(system.kind)) + "/" + system.name;
    std::optional<std::string> root;
    // Only local sources get a root. They are counted so the "nothing found" message can say how
    // many were searched, and their labels are kept for the closing "still unmanifested" report.
    if (system.source && system.source->kind == core::SourceKind::local) {
      root = system.source->path(config_dir.string());
      ++local_sources;
      local_labels.push_back(label);
    }
    std::optional<std::string> candidate;
    const base::YamlNode* manifest = system.config.find("manifest");
    // A non-empty scalar "manifest" key takes precedence over the default automation.yaml at the
    // root. Example: config_dir "/t" and manifest "m/a.yaml" give "/t/m/a.yaml". A system with
    // neither a manifest key nor a local root gets no candidate.
    if (manifest && manifest->is_scalar() && !manifest->is_null() && !manifest->str().empty())
      candidate = absolute_path(config_dir / manifest->str());
    else if (root)
      candidate = (fs::path(*root) / "automation.yaml").string();
    std::error_code ec;
    // A missing file or a filesystem error drops the candidate silently; the error_code keeps
    // is_regular_file from throwing.
    if (candidate && fs::is_regular_file(*candidate, ec)) found.push_back({label, *candidate, root});
  }
  if (found.empty())
    throw Stop(1, fmt::format("no automation.yaml found. Looked in {} local source(s).\n"
                              "  Manifests are optional -- most systems are collected from an API "
                              "instead. See docs/onboarding.md.\n"
                              "  To write one: start from examples/automation.yaml",
                              local_sources));

  // The store is opened only after at least one manifest is found.
  core::Store store = open_store(tenant_arg);
  int64_t total_automations = 0, total_edges = 0;
  std::vector<std::string> manifested;
  for (const auto& c : found) {
    // The key and the lint are scoped by the source root only when the
    // manifest lies inside it.
    std::optional<std::string> root = c.root && under(c.path, *c.root) ? c.root : std::nullopt;
    collector::ManifestCollector collector(c.path, root);
    core::CollectorResult result;
    try {
      // A ManifestError ends the whole command with status 2. Manifests ingested earlier in this
      // loop stay ingested, and later ones are not attempted.
      result = collector.collect();
    } catch (const core::ManifestError& e) {
      // Flushing stdout before writing to stderr keeps the progress lines already printed ahead of
      // the error when both streams share a terminal.
      std::fflush(stdout);
      std::string out = c.path + ": invalid manifest\n";
      for (const auto& err : e.errors()) out += "  - " + err + "\n";
      std::fputs(out.c_str(), stderr);
      return 2;
    }
    if (!args.flag("no-lint")) {
      // Lint checks the manifest against its own directory and passes the root only when the
      // manifest lies inside it. A failed lint exits with status 2 before anything from this
      // manifest is ingested.
      core::LintResult lint = core::lint::check(collector.manifest(),
                                                fs::path(c.path).parent_path().string(), root);
      if (!lint.ok()) {
        std::fflush(stdout);
        std::string out = c.path + ": manifest does not match its source\n";
        for (const auto& err : lint.errors) out += "  - " + err + "\n";
        out += "  (--no-lint to ingest anyway)\n";
        std::fputs(out.c_str(), stderr);
        return 2;
      }
      std::string label = base::pad_right(c.label, 28);
      size_t unverified = lint.skipped.size();
      // If names were checked, an "ok" line is printed, with the unverified count when there is
      // one. If nothing was checked but some automations were skipped, an "unverified" line is
      // printed. If neither, nothing is printed.
      if (lint.checked > 0) {
        fmt::print("  {} lint ok ({} names checked{})\n", label, lint.checked,
                   unverified ? fmt::format(", {} automation(s) declare no lint", unverified) : "");
      } else if (unverified > 0) {
        fmt::print("  {} no lint declared ({} automation(s) unverified)\n", label, unverified);
      }
    }
    core::IngestReport report = core::ingest(store, cfg.tenant, result);
    std::string extra;
    if (report.retired) extra += fmt::format(", {} retired", report.retired);
    if (report.pruned_edges) extra += fmt::format(", {} stale edges pruned", report.pruned_edges);
    fmt::print("  {} {:>3} automations {:>4} edges{}   {}\n", base::pad_right(c.label, 28),
               report.automations, report.edges, extra, fs::path(c.path).filename().string());
    // Flushing here keeps this summary line ahead of the skipped-edge warnings written to stderr.
    std::fflush(stdout);
    for (const auto& skipped : report.skipped_edges)
      std::fputs(("    ! skipped edge: " + skipped + "\n").c_str(), stderr);
    total_automations += report.automations;
    total_edges += report.edges;
    manifested.push_back(c.label);
  }
  fmt::print("\ningested {} automations, {} edges from {} manifest(s)\n", total_automations,
             total_edges, found.size());
  // These are local-source systems whose labels never reached ingest, because no manifest file was
  // found for them.
  std::vector<std::string> unmanifested;
  for (const auto& label : local_labels)
    if (std::find(manifested.begin(), manifested.end(), label) == manifested.end())
      unmanifested.push_back(label);
  if (!unmanifested.empty())
    fmt::print("\nstill unmanifested: {}\n", base::join(unmanifested, ", "));
  return 0;
}

}  // namespace quorvane::cli
