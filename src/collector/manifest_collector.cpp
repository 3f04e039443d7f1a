/*
 * Builds a collector result from one manifest file, which is loaded on first use and cached so
 * every later call reads the same parse. Each manifest automation becomes one discovered
 * automation plus one edge per declared edge. The edges take their automation's method and the
 * manifest's file name as evidence. The method is declared when declares_lint accepts the
 * automation and parsed otherwise. The result claims complete automation and edge coverage and a
 * total equal to the manifest's automation count. It then passes through make_result.
 */
#include "collector/manifest_collector.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "base/text.h"

namespace quorvane::collector {

namespace fs = std::filesystem;

namespace {

fs::path resolved(const fs::path& p) {
  std::error_code ec;
  // weakly_canonical resolves symlinks on the part of the path that exists. If it fails, the
  // lexically normalised absolute path is used instead.
  fs::path canon = fs::weakly_canonical(fs::absolute(p), ec);
  return ec ? fs::absolute(p).lexically_normal() : canon;
}

}  // namespace

ManifestCollector::ManifestCollector(std::string path, std::optional<std::string> root)
    : path_(std::move(path)), root_(std::move(root)) {}

std::string ManifestCollector::source_key() const {
  if (root_) {
    fs::path rel = resolved(path_).lexically_relative(resolved(*root_));
    // Paths outside the root (starting "..") and the root itself (".") fall back to the file name.
    // Example: root /src gives "manifest:a/automation.yaml" for /src/a/automation.yaml, and
    // "manifest:automation.yaml" for /etc/automation.yaml.
    if (!rel.empty() && *rel.begin() != ".." && rel != ".")
      return "manifest:" + rel.generic_string();
  }
  return "manifest:" + fs::path(path_).filename().string();
}

const core::Manifest& ManifestCollector::manifest() const {
  // The cache is mutable, so this const accessor fills it once.
  if (!manifest_) manifest_ = core::manifest::load(path_);
  return *manifest_;
}

core::SystemKind ManifestCollector::system_kind() const { return manifest().system; }

core::CollectorResult ManifestCollector::collect() {
  const core::Manifest& m = manifest();
  const std::string evidence = fs::path(path_).filename().string();

  core::CollectorResult result;
  result.system_kind = m.system;
  result.system_name = m.system_name;
  result.method = method;
  result.source_key = source_key();
  result.swept = true;
  result.completeness = core::Completeness::complete;
  result.edge_completeness = core::Completeness::complete;

  std::vector<std::string> unverified;
  for (const auto& a : m.automations) {
    // The method is decided per automation, and its edges inherit it, so one manifest can mix
    // declared and parsed rows.
    const core::Method own = core::declares_lint(a) ? core::Method::declared : core::Method::parsed;
    if (own == core::Method::parsed) unverified.push_back(a.id);

    core::DiscoveredAutomation d;
    d.local_id = a.id;
    d.name = a.name;
    d.method = own;
    d.status = a.status;
    d.trigger_kind = a.trigger_kind;
    d.trigger_source = a.trigger_source;
    d.schedule = a.schedule;
    d.owner = a.owner;
    d.source_ref = a.source_ref;
    d.description = a.description;
    d.external_id = a.external_id;
    d.input_capture = a.input_capture;
    result.automations.push_back(std::move(d));

    for (const auto& e : a.edges) {
      core::DiscoveredEdge edge;
      edge.local_id = a.id;
      edge.ref = e.ref;
      edge.direction = e.direction;
      edge.evidence = evidence;
      edge.method = own;
      result.edges.push_back(std::move(edge));
    }
  }

  if (!unverified.empty()) {
    // Sorting the ids makes the warning's list independent of the manifest's order.
    std::sort(unverified.begin(), unverified.end());
    result.warnings.push_back(
        std::to_string(unverified.size()) +
        " automation(s) declare no lint block and ingest as parsed, not declared: " +
        base::join(unverified, ", ") +
        ". Add a lint block to each to make the manifest's claim checkable.");
  }
  result.total_known = static_cast<int64_t>(m.automations.size());
  return core::make_result(std::move(result));
}

}  // namespace quorvane::collector
