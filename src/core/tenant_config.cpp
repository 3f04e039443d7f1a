/*
 * Turns a parsed YAML document into a tenant configuration, checking every block before any result
 * is built. `parse` runs a `Checker` through the top-level keys and then through the systems,
 * ontology, credentials, denylist and exports parsers in turn. Each parser adds messages to the
 * shared checker instead of stopping, so one `TenantError` can report every problem in the file at
 * once. Only when no message was collected are the parsed parts moved into a `TenantConfig`.
 * `load` reads a file through this same path and records where it came from, which `base_dir` and
 * `Source::path` later use to resolve relative paths.
 */
#include "core/tenant_config.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "base/text.h"
#include "core/ref.h"

namespace quorvane::core {
namespace fs = std::filesystem;
using base::YamlNode;

namespace {

std::string join_errors(const std::vector<std::string>& errors) { return base::join(errors, "; "); }

// A key that is absent or holds null counts as not given: an emptied block in
// YAML (`config:` with nothing under it) means "no block".
const YamlNode* given(const YamlNode& mapping, std::string_view key) {
  const YamlNode* v = mapping.find(key);
  return v && !v->is_null() ? v : nullptr;
}

bool blank(const YamlNode* v) { return base::is_blank(v); }

// Non-blank text (other scalars, collections and null do not qualify).
bool nonblank_text(const YamlNode* v) {
  return v && v->is_text() && !base::trim(v->text()).empty();
}

// A missing node is shown as the word null, so a message such as ".kind: null is not one of ..."
// still reads sensibly when the key is absent.
std::string raw_quoted(const YamlNode* v) { return v ? v->quoted_form() : "null"; }

// The vocabulary text of a scalar: trimmed and lower-cased. Collections have none.
std::string vocab_text(const YamlNode* v) {
  if (!v || !v->is_scalar() || v->is_null()) return {};
  return base::lower(base::trim(v->str()));
}

// Collects error messages in the order the parsers add them; `source` is the prefix of every
// location string, such as "tenant.yaml.systems[2]".
class Checker {
 public:
  explicit Checker(std::string source) : source_(std::move(source)) {}

  void add(std::string message) { errors_.push_back(std::move(message)); }
  const std::vector<std::string>& errors() const { return errors_; }
  const std::string& source() const { return source_; }

  // One message per key of `mapping` outside `allowed`, in sorted order.
  void unknown_keys(const YamlNode& mapping, const std::string& where,
                    std::vector<std::string> allowed) {
    std::sort(allowed.begin(), allowed.end());
    std::vector<std::pair<std::string, std::string>> unknown;  // (sort text, quoted form)
    for (const auto& [key, value] : mapping.entries()) {
      (void)value;
      // A key that is not text (a number, for instance) never matches and is always reported as
      // unknown.
      bool known = key.is_text() && std::binary_search(allowed.begin(), allowed.end(), key.text());
      if (!known) unknown.emplace_back(key.str(), key.quoted_form());
    }
    // Sorting by plain text makes the message order independent of the order of keys in the file.
    std::sort(unknown.begin(), unknown.end());
    for (const auto& [text, shown] : unknown) {
      (void)text;
      add(where + ": unknown key " + shown + " (allowed: " + base::quoted_list(allowed) + ")");
    }
  }

 private:
  std::string source_;
  std::vector<std::string> errors_;
};

const std::vector<std::string> kTopKeys = {"name",     "tenant",   "exports",    "systems",
                                           "denylist", "ontology", "credentials"};
const std::vector<std::string> kSystemKeys = {"kind", "name", "config", "source"};
const std::vector<std::string> kOntologyKeys = {"state_fields", "deprecated_fields",
                                                "blank_is_not_negative", "stage_definitions_ref"};
const std::vector<std::string> kCredentialKeys = {"id", "note"};
const std::vector<std::string> kDenylistKeys = {
    "sources", "stopwords", "min_length", "seed_terms", "dictionary_path", "drop_dictionary_words"};
const std::vector<std::string> kDenylistSourceKeys = {"kind", "path"};
const std::vector<std::string> kDenylistSourceKinds = {"hubspot_collect_snapshot",
                                                       "hubspot_property_export"};
const std::vector<std::string> kExportKeys = {"path", "object", "namespace"};

// Keys a source of each kind must carry with a non-empty value.
std::vector<std::string> required_source_keys(SourceKind kind) {
  switch (kind) {
    case SourceKind::local:
      return {"path"};
    case SourceKind::git:
      return {"repo"};
    case SourceKind::apps_script_api:
      return {"script_id"};
    case SourceKind::gcp_api:
      return {"project"};
    case SourceKind::platform_api:
      return {};
  }
  // Reached only for a value outside the listed enumerators; such a kind requires nothing.
  return {};
}

std::optional<Source> parse_source(Checker& check, const YamlNode& entry,
                                   const YamlNode* system_config, const std::string& where) {
  const YamlNode* block = given(entry, "source");
  // Without a `source` block the system may have no source at all, and that is not an error.
  if (!block) {
    // The older spelling: `config.repo` names a local checkout.
    const YamlNode* repo =
        system_config && system_config->is_mapping() ? given(*system_config, "repo") : nullptr;
    // Example: `config: {repo: ../app}` with no `source` block gives a local source whose config
    // is `{path: "../app"}`.
    if (repo && repo->is_scalar() && !blank(repo)) {
      Source source;
      source.kind = SourceKind::local;
      source.config.set(YamlNode::make_text("path"), YamlNode::make_text(repo->str()));
      return source;
    }
    return std::nullopt;
  }
  if (!block->is_mapping()) {
    check.add(where + ".source: must be a mapping");
    return std::nullopt;
  }
  const YamlNode* kind_node = block->find("kind");
  auto kind = try_from_text<SourceKind>(vocab_text(kind_node));
  if (!kind) {
    check.add(where + ".source.kind: " + raw_quoted(kind_node) + " is not one of " +
              base::quoted_list(vocab_values<SourceKind>()));
    return std::nullopt;
  }
  // A missing or null `exclude` is allowed; only a value that is present but not a list is
  // reported.
  const YamlNode* exclude = given(*block, "exclude");
  if (exclude && !exclude->is_sequence())
    check.add(where + ".source.exclude: must be a list of path fragments");
  for (const auto& key : required_source_keys(*kind)) {
    if (blank(block->find(key)))
      check.add(where + ".source: kind " + std::string(to_text(*kind)) + " requires " +
                base::quoted(key));
  }
  // The source is still returned after a missing required key is reported, so the caller keeps
  // parsing; the collected error makes `parse` throw before it is used.
  Source source;
  source.kind = *kind;
  // Every key except `kind` is copied, including `exclude` and any keys not listed as required,
  // since `kind` is already held in `source.kind`.
  for (const auto& [key, value] : block->entries())
    if (!(key.is_text() && key.text() == "kind")) source.config.set(key, value);
  return source;
}

std::vector<TenantSystem> parse_systems(Checker& check, const YamlNode& doc) {
  std::vector<TenantSystem> systems;
  const YamlNode* list = given(doc, "systems");
  // A missing, null, non-list or empty `systems` value gets a single message, and no entry is
  // checked.
  if (!list || !list->is_sequence() || list->items().empty()) {
    check.add(check.source() + ": 'systems' must be a non-empty list");
    return systems;
  }
  for (size_t i = 0; i < list->items().size(); ++i) {
    const YamlNode& entry = list->items()[i];
    std::string where = check.source() + ".systems[" + std::to_string(i) + "]";
    if (!entry.is_mapping()) {
      check.add(where + ": must be a mapping");
      continue;
    }
    check.unknown_keys(entry, where, kSystemKeys);

    const YamlNode* kind_node = entry.find("kind");
    auto kind = try_from_text<SystemKind>(vocab_text(kind_node));
    if (!kind)
      check.add(where + ".kind: " + raw_quoted(kind_node) + " is not one of " +
                base::quoted_list(vocab_values<SystemKind>()));

    const YamlNode* name_node = entry.find("name");
    std::string name;
    if (nonblank_text(name_node)) {
      name = name_node->text();
    } else {
      check.add(where + ": 'name' is required");
      // A placeholder name lets the duplicate check below still run for this entry without a
      // second, confusing message.
      name = "unnamed-" + std::to_string(i);
    }

    const YamlNode* config = given(entry, "config");
    if (config && !config->is_mapping()) check.add(where + ".config: must be a mapping");

    // The source is parsed even when the kind is invalid, so its errors are reported in the same
    // pass.
    std::optional<Source> source = parse_source(check, entry, config, where);

    // An entry with an unknown kind is dropped here, after all of its checks have run.
    if (!kind) continue;
    // Systems are duplicates only when both kind and name match; the same name under two kinds is
    // allowed. The duplicate is still appended, because the reported error makes `parse` throw
    // anyway.
    for (const auto& earlier : systems) {
      if (earlier.kind == *kind && earlier.name == name) {
        check.add(where + ": duplicate system " + std::string(to_text(*kind)) + "/" + name);
        break;
      }
    }
    TenantSystem system;
    system.kind = *kind;
    system.name = name;
    if (config && config->is_mapping()) system.config = *config;
    system.source = std::move(source);
    systems.push_back(std::move(system));
  }
  return systems;
}

std::vector<std::string> parse_refs(Checker& check, const YamlNode& block, const char* key,
                                    const std::string& where) {
  std::vector<std::string> refs;
  const YamlNode* list = given(block, key);
  if (!list) return refs;
  if (!list->is_sequence()) {
    check.add(where + "." + key + ": must be a list of field references");
    return refs;
  }
  // Each item is turned into text and checked by `parse_ref`; a reference that fails is reported
  // but still kept, so the list keeps its length and order.
  for (const auto& item : list->items()) {
    std::string text = item.str();
    try {
      parse_ref(text);
    } catch (const RefError& e) {
      check.add(where + "." + key + ": " + e.what());
    }
    refs.push_back(std::move(text));
  }
  return refs;
}

Ontology parse_ontology(Checker& check, const YamlNode& doc) {
  Ontology ontology;
  std::string where = check.source() + ".ontology";
  const YamlNode* block = given(doc, "ontology");
  // Without an ontology block (absent or blank) the default `Ontology` is returned without
  // checking anything.
  if (blank(block)) return ontology;
  if (!block->is_mapping()) {
    check.add(where + ": must be a mapping");
    return ontology;
  }
  check.unknown_keys(*block, where, kOntologyKeys);
  ontology.state_fields = parse_refs(check, *block, "state_fields", where);
  ontology.deprecated_fields = parse_refs(check, *block, "deprecated_fields", where);
  if (const YamlNode* ref = given(*block, "stage_definitions_ref"))
    ontology.stage_definitions_ref = ref->str();
  if (const YamlNode* flag = given(*block, "blank_is_not_negative"))
    ontology.blank_is_not_negative = flag->truthy();
  return ontology;
}

std::vector<YamlNode> parse_credentials(Checker& check, const YamlNode& doc) {
  std::vector<YamlNode> credentials;
  const YamlNode* list = given(doc, "credentials");
  if (!list) return credentials;
  if (!list->is_sequence()) {
    check.add(check.source() + ".credentials: must be a list");
    return credentials;
  }
  for (size_t i = 0; i < list->items().size(); ++i) {
    const YamlNode& entry = list->items()[i];
    std::string where = check.source() + ".credentials[" + std::to_string(i) + "]";
    if (!entry.is_mapping()) {
      check.add(where + ": must be a mapping");
      continue;
    }
    check.unknown_keys(entry, where, kCredentialKeys);
    if (blank(entry.find("id"))) check.add(where + ": 'id' is required");
    // Unknown keys are tested too: a secret must not survive under any name.
    for (const auto& [key, value] : entry.entries()) {
      if (key.is_text() && key.text() == "id") continue;
      if (value.is_text() && config::looks_like_credential(value.text()))
        check.add(where + "." + key.str() +
                  ": looks like a credential value. This file records credential identifiers "
                  "only -- never values.");
    }
    // The whole entry is kept as written; a credential is only checked, never rebuilt.
    credentials.push_back(entry);
  }
  return credentials;
}

YamlNode parse_denylist(Checker& check, const YamlNode& doc) {
  std::string where = check.source() + ".denylist";
  const YamlNode* block = given(doc, "denylist");
  // An absent or null denylist becomes an empty mapping, so callers can always look up keys in it.
  if (!block) return YamlNode::make_mapping();
  if (!block->is_mapping()) {
    check.add(where + ": must be a mapping");
    return YamlNode::make_mapping();
  }
  check.unknown_keys(*block, where, kDenylistKeys);
  if (const YamlNode* sources = given(*block, "sources")) {
    if (!sources->is_sequence()) {
      check.add(where + ".sources: must be a list");
    } else {
      for (size_t i = 0; i < sources->items().size(); ++i) {
        const YamlNode& entry = sources->items()[i];
        std::string at = where + ".sources[" + std::to_string(i) + "]";
        if (!entry.is_mapping()) {
          check.add(at + ": must be a mapping");
          continue;
        }
        check.unknown_keys(entry, at, kDenylistSourceKeys);
        const YamlNode* kind = entry.find("kind");
        // Source kinds are matched exactly as written, unlike system and source kinds, which are
        // trimmed and lower-cased first.
        bool known = kind && kind->is_text() &&
                     std::find(kDenylistSourceKinds.begin(), kDenylistSourceKinds.end(),
                               kind->text()) != kDenylistSourceKinds.end();
        if (!known)
          check.add(at + ".kind: " + raw_quoted(kind) + " is not one of " +
                    base::quoted_list(kDenylistSourceKinds));
        if (blank(entry.find("path"))) check.add(at + ": 'path' is required");
      }
    }
  }
  // The block is returned unchanged after checking; only `sources` is checked past its key names.
  return *block;
}

std::vector<PropertyExport> parse_exports(Checker& check, const YamlNode& doc) {
  std::vector<PropertyExport> exports;
  const YamlNode* list = given(doc, "exports");
  if (!list) return exports;
  if (!list->is_sequence()) {
    check.add(check.source() + ".exports: must be a list");
    return exports;
  }
  for (size_t i = 0; i < list->items().size(); ++i) {
    const YamlNode& entry = list->items()[i];
    std::string where = check.source() + ".exports[" + std::to_string(i) + "]";
    if (!entry.is_mapping()) {
      check.add(where + ": must be a mapping");
      continue;
    }
    check.unknown_keys(entry, where, kExportKeys);
    const YamlNode* object = entry.find("object");
    const YamlNode* path = entry.find("path");
    // `blank` is tested before `is_scalar`, so a null or missing node is never dereferenced.
    bool has_object = !blank(object) && object->is_scalar();
    bool has_path = !blank(path) && path->is_scalar();
    if (!has_object) check.add(where + ": 'object' is required");
    if (!has_path) check.add(where + ": 'path' is required");
    // When either key is missing, both messages are still added before the entry is skipped.
    if (!has_object || !has_path) continue;
    PropertyExport e;
    // `object` and `namespace` are trimmed and lower-cased, but `path` is kept exactly as written.
    e.object = base::lower(base::trim(object->str()));
    e.path = path->str();
    const YamlNode* ns = entry.find("namespace");
    if (!blank(ns) && ns->is_scalar()) e.namespace_ = base::lower(base::trim(ns->str()));
    exports.push_back(std::move(e));
  }
  return exports;
}

}  // namespace

TenantError::TenantError(std::vector<std::string> errs)
    : std::runtime_error(join_errors(errs)), errors(std::move(errs)) {}

// Only local sources have a filesystem path; every other kind, and a blank or non-scalar `path`,
// gives no value.
std::optional<std::string> Source::path(const std::string& base) const {
  if (kind != SourceKind::local) return std::nullopt;
  const YamlNode* p = config.find("path");
  if (blank(p) || !p->is_scalar()) return std::nullopt;
  std::error_code ec;
  // If the absolute form cannot be computed, the plain join is used; if canonicalising fails, its
  // lexical normal form is returned. Example: base "/work/t" and path "../repo" resolve to
  // "/work/repo".
  fs::path joined = fs::absolute(fs::path(base) / p->str(), ec);
  if (ec) joined = fs::path(base) / p->str();
  fs::path resolved = fs::weakly_canonical(joined, ec);
  return (ec ? joined.lexically_normal() : resolved).string();
}

std::vector<std::string> Source::exclude() const {
  std::vector<std::string> out;
  const YamlNode* list = config.find("exclude");
  // A missing or non-list `exclude` gives an empty list.
  if (!list || !list->is_sequence()) return out;
  for (const auto& item : list->items()) out.push_back(item.str());
  return out;
}

const TenantSystem& TenantConfig::system(SystemKind kind,
                                         const std::optional<std::string>& name) const {
  std::string kind_text(to_text(kind));
  // With a name, only an exact kind and name match is accepted; without one, the kind must be
  // unique in the tenant.
  if (name) {
    for (const auto& s : systems)
      if (s.kind == kind && s.name == *name) return s;
    throw TenantError({"tenant " + base::quoted(tenant) + " has no " + kind_text +
                       " system named " + base::quoted(*name)});
  }
  std::vector<const TenantSystem*> matches;
  for (const auto& s : systems)
    if (s.kind == kind) matches.push_back(&s);
  if (matches.empty())
    throw TenantError({"tenant " + base::quoted(tenant) + " has no " + kind_text + " system"});
  if (matches.size() > 1) {
    std::vector<std::string> names;
    for (const auto* s : matches) names.push_back(base::quoted(s->name));
    throw TenantError({"tenant " + base::quoted(tenant) + " has " + std::to_string(matches.size()) +
                       " " + kind_text + " systems (" + base::join(names, ", ") +
                       "); name one explicitly"});
  }
  return *matches.front();
}

const TenantSystem& TenantConfig::system(std::string_view kind,
                                         const std::optional<std::string>& name) const {
  // The kind text is normalised as in parsing, so " Git " selects the git systems.
  std::string text = base::lower(base::trim(kind));
  if (auto k = try_from_text<SystemKind>(text)) return system(*k, name);
  // Not a kind at all: no system can have it.
  std::string suffix = name ? " named " + base::quoted(*name) : "";
  throw TenantError({"tenant " + base::quoted(tenant) + " has no " + text + " system" + suffix});
}

// Relative paths are resolved against the folder of the loaded file; a config from `parse` alone
// has no path and uses the current directory, or "." if that cannot be read.
std::string TenantConfig::base_dir() const {
  if (path) {
    fs::path parent = fs::path(*path).parent_path();
    if (!parent.empty()) return parent.string();
  }
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

namespace config {

// Only text that passes these tests is reported; the check is a heuristic, not proof that a value
// is secret.
bool looks_like_credential(std::string_view value) {
  std::string v = base::trim(value);
  // A key block carries spaces in its marker line, so it is refused however
  // it is laid out.
  if (v.rfind("-----BEGIN", 0) == 0) return true;
  // Values shorter than 20 characters or containing whitespace never count from here on.
  if (v.size() < 20 || base::contains_space(v)) return false;
  static constexpr std::string_view kPrefixes[] = {"pat-", "sk-",  "gho_",      "ghp_",
                                                   "xox",  "AIza", "-----BEGIN"};
  for (auto prefix : kPrefixes)
    if (v.rfind(prefix, 0) == 0) return true;
  // A plain run of letters and digits counts only when longer than 32 characters: 40 such
  // characters are refused, 32 are not.
  if (v.size() <= 32) return false;
  return std::all_of(v.begin(), v.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

TenantConfig parse(const YamlNode& document, std::string_view source) {
  Checker check{std::string(source)};
  YamlNode empty = YamlNode::make_mapping();
  // A null document is treated as an empty mapping, so an empty file reports the missing `tenant`
  // and `systems` rather than a top-level type error.
  const YamlNode& doc = document.is_null() ? empty : document;
  // A non-mapping top level stops at once, since none of the later checks could run on it.
  if (!doc.is_mapping()) throw TenantError({check.source() + ": top level must be a mapping"});

  check.unknown_keys(doc, check.source(), kTopKeys);
  const YamlNode* tenant = given(doc, "tenant");
  if (!nonblank_text(tenant)) check.add(check.source() + ": 'tenant' is required (a short slug)");
  std::vector<TenantSystem> systems = parse_systems(check, doc);
  Ontology ontology = parse_ontology(check, doc);
  std::vector<YamlNode> credentials = parse_credentials(check, doc);
  YamlNode denylist = parse_denylist(check, doc);
  std::vector<PropertyExport> exports = parse_exports(check, doc);
  // All parsers have run by now, so the thrown error lists every problem in the file.
  if (!check.errors().empty()) throw TenantError(check.errors());

  TenantConfig cfg;
  // `tenant` is not null here: `nonblank_text` failing adds an error, and any error has already
  // thrown.
  cfg.tenant = base::lower(base::trim(tenant->text()));
  const YamlNode* name = given(doc, "name");
  // A blank or missing `name` falls back to the tenant text as written, before lower-casing.
  cfg.name =
      name && name->is_scalar() && !base::trim(name->str()).empty() ? name->str() : tenant->text();
  cfg.systems = std::move(systems);
  cfg.ontology = std::move(ontology);
  cfg.credentials = std::move(credentials);
  cfg.denylist = std::move(denylist);
  cfg.exports = std::move(exports);
  return cfg;
}

TenantConfig load(const std::string& path) {
  TenantConfig cfg = parse(base::load_yaml_file(path), path);
  // `path` is set after a successful parse; a failed parse throws before any config exists.
  cfg.path = path;
  return cfg;
}

}  // namespace config
}  // namespace quorvane::core
