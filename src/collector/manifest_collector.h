// Turns one automation.yaml into a collector result. A manifest speaks for the
// code beside it, so the run claims complete coverage of automations and
// edges; only automations that can be linted are trusted as `declared`.
#pragma once

#include <optional>
#include <string>

#include "core/manifest.h"
#include "core/result.h"

namespace quorvane::collector {

class ManifestCollector : public core::Collector {
 public:
  // The result's method; automations without a lint block ingest as `parsed`.
  static constexpr core::Method method = core::Method::declared;

  // `root`, when given, is the system's source root; it scopes the source key.
  explicit ManifestCollector(std::string path, std::optional<std::string> root = std::nullopt);

  const std::string& path() const { return path_; }
  const std::optional<std::string>& root() const { return root_; }

  // "manifest:" and the manifest's path relative to the root (with '/'
  // separators) when it lies under the root, else "manifest:" and its file
  // name. Needs no loading.
  std::string source_key() const;

  // The manifest, loaded on first use and kept, so the lint and the
  // collection read one parsed document. Throws base::YamlError or
  // core::ManifestError. Not thread-safe.
  const core::Manifest& manifest() const;

  // The manifest's system (loads it).
  core::SystemKind system_kind() const override;

  // Throws as manifest() does.
  core::CollectorResult collect() override;

 private:
  std::string path_;
  std::optional<std::string> root_;
  mutable std::optional<core::Manifest> manifest_;
};

}  // namespace quorvane::collector
