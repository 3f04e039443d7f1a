// One tenant's configuration document (`config.yaml`): its systems and where
// their definitions come from, the ontology, where credentials live (never
// their values), property exports and the denylist block. Validation is
// strict and exhaustive: every problem is collected and reported at once, and
// a document with any problem yields no configuration.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/yaml.h"
#include "core/vocab.h"

namespace quorvane::core {

// Where a system's definitions are fetched from.
struct Source {
  SourceKind kind = SourceKind::local;
  // Every key of the `source` block except `kind`, as written (a mapping).
  base::YamlNode config = base::YamlNode::make_mapping();

  // For a `local` source: `base` joined with the `path` key, made absolute with
  // symbolic links and `..` resolved. Absent for every other kind (and for a
  // local source without a path, which validation never lets through).
  std::optional<std::string> path(const std::string& base) const;
  // The `exclude` entries as text; empty when absent.
  std::vector<std::string> exclude() const;
};

struct TenantSystem {
  SystemKind kind = SystemKind::other;
  std::string name;  // exactly as written, not trimmed
  // The entry's free-form `config` block (a mapping; empty when absent).
  base::YamlNode config = base::YamlNode::make_mapping();
  std::optional<Source> source;
};

struct Ontology {
  std::vector<std::string> state_fields;       // as written
  std::vector<std::string> deprecated_fields;  // as written
  std::optional<std::string> stage_definitions_ref;
  bool blank_is_not_negative = true;
};

struct PropertyExport {
  std::string object;  // trimmed, lower-cased
  std::string path;    // as written; relative to the configuration's directory
  std::string namespace_ = "hubspot";
};

// The validation error: every message, in order. what() is the messages
// joined with "; ".
class TenantError : public std::runtime_error {
 public:
  explicit TenantError(std::vector<std::string> errors);
  std::vector<std::string> errors;
};

struct TenantConfig {
  std::string tenant;  // the tenant id: `tenant` trimmed and lower-cased
  std::string name;    // display name
  std::vector<TenantSystem> systems;
  Ontology ontology;
  std::vector<base::YamlNode> credentials;  // the entries as written
  base::YamlNode denylist = base::YamlNode::make_mapping();
  std::vector<PropertyExport> exports;
  std::optional<std::string> path;  // set by config::load

  // The system of `kind` (a SystemKind or its text) and, when `name` is given,
  // exactly that name. Without a name the kind must have exactly one system:
  // several are refused rather than one picked. Throws TenantError with one
  // message. The reference lives as long as this configuration.
  const TenantSystem& system(SystemKind kind,
                             const std::optional<std::string>& name = std::nullopt) const;
  const TenantSystem& system(std::string_view kind,
                             const std::optional<std::string>& name = std::nullopt) const;

  // The directory holding the configuration file, or the current directory
  // when it was not loaded from a file: the base for relative paths in it.
  std::string base_dir() const;
};

namespace config {

// Reads, parses and validates a configuration file; an empty document counts
// as an empty mapping. Messages are prefixed with `path`. Throws TenantError
// for validation failures and base::YamlError for a file that cannot be read
// or is not valid YAML.
TenantConfig load(const std::string& path);

// Validates an already-parsed document. `source` prefixes every message.
// Throws TenantError.
TenantConfig parse(const base::YamlNode& document, std::string_view source = "<tenant>");

// Whether a text value looks like a credential rather than the name of one.
bool looks_like_credential(std::string_view value);

}  // namespace config
}  // namespace quorvane::core
