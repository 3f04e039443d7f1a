// The automation manifest: a repository declaring its own automations and
// exactly which fields each one touches. Parsing is strict (an unknown key is
// an error) so a mistyped key can never silently drop a list of edges.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/yaml.h"
#include "core/vocab.h"

namespace quorvane::core {

struct DeclaredEdge {
  std::string ref;  // normal form: namespace and object path lower-cased, name untouched
  Direction direction = Direction::read;
};

struct DeclaredAutomation {
  std::string id;  // the automation's durable local id
  std::string name;
  Status status = Status::live;
  TriggerKind trigger_kind = TriggerKind::unknown;
  // Values kept as written (a scalar's display text).
  std::optional<std::string> trigger_source;
  std::optional<std::string> schedule;
  std::optional<std::string> owner;
  std::optional<std::string> source_ref;
  std::optional<std::string> description;  // `description`, else `notes`
  std::optional<std::string> external_id;
  // The validated `lint` block as parsed; an empty mapping when there is none.
  base::YamlNode lint = base::YamlNode::make_mapping();
  bool input_capture = false;
  std::vector<DeclaredEdge> edges;  // edge keys in their fixed order, entries as listed
};

struct Manifest {
  int version = 1;
  SystemKind system = SystemKind::other;
  std::string system_name;
  std::optional<std::string> tenant;  // carried, never used for attribution
  std::vector<DeclaredAutomation> automations;
  std::optional<std::string> path;  // set by load()
};

// Every problem found in one manifest, in the order the checks ran.
class ManifestError : public std::runtime_error {
 public:
  explicit ManifestError(std::vector<std::string> errors);
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  std::vector<std::string> errors_;
};

// The five edge keys of an automation, in the order they are read, with the
// direction each one declares.
struct EdgeKey {
  std::string_view key;
  Direction direction;
};
const std::vector<EdgeKey>& edge_keys();
// The direction an edge key names; nullopt for anything else.
std::optional<Direction> direction_of_edge_key(std::string_view key);

// An automation declares a lint (and is trusted as `declared`) when its lint
// block has a non-empty `python_constants` or `names_in_source`.
bool declares_lint(const DeclaredAutomation& automation);

namespace manifest {

// Reads, parses and validates one manifest file; an empty document counts as
// an empty mapping. Throws base::YamlError when the file cannot be read or is
// not YAML, ManifestError when it is not a valid manifest.
Manifest load(const std::string& path);

// Validates an already-parsed document; `source` labels every message.
// Throws ManifestError with every problem found.
Manifest parse(const base::YamlNode& document, std::string_view source = "<manifest>");

}  // namespace manifest
}  // namespace quorvane::core
