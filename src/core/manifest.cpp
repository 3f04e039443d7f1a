/*
 * Turns a parsed YAML document into a Manifest under strict checks. parse walks the top level,
 * read_automation each automation and validate_lint each lint block, and all of them push messages
 * onto one shared list instead of stopping at the first. Each message starts with a where path
 * built from the source label, such as "<manifest>.automations[2].trigger.kind". Only after the
 * whole document is read does parse throw a single ManifestError holding the list. The edge_keys
 * table drives both how edges are read and how lint directions are named.
 */
#include "core/manifest.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/text.h"
#include "core/ref.h"

namespace quorvane::core {

using base::YamlNode;

// what() shows every message joined by "; ", while errors() keeps them separate.
ManifestError::ManifestError(std::vector<std::string> errors)
    : std::runtime_error(base::join(errors, "; ")), errors_(std::move(errors)) {}

const std::vector<EdgeKey>& edge_keys() {
  // Built once, on first use; this order fixes the order of DeclaredAutomation::edges.
  static const std::vector<EdgeKey> keys = {
      {"reads", Direction::read},
      {"writes", Direction::write},
      {"triggers_on", Direction::trigger_on},
      {"enrolls_on", Direction::enroll_on},
      {"filters_on", Direction::filter_on},
  };
  return keys;
}

std::optional<Direction> direction_of_edge_key(std::string_view key) {
  // The match is exact and case-sensitive, so "Reads" gives nullopt.
  for (const auto& k : edge_keys())
    if (k.key == key) return k.direction;
  return std::nullopt;
}

bool declares_lint(const DeclaredAutomation& automation) {
  const YamlNode* pc = automation.lint.find("python_constants");
  const YamlNode* nis = automation.lint.find("names_in_source");
  return (pc && pc->truthy()) || (nis && nis->truthy());
}

namespace manifest {
namespace {

using Errors = std::vector<std::string>;

const std::vector<std::string> kTopKeys = {"automations", "system", "system_name", "tenant",
                                           "version"};
const std::vector<std::string> kAutomationKeys = {
    "description", "enrolls_on", "external_id", "filters_on", "id",    "input_capture",
    "lint",        "name",       "notes",       "owner",      "reads", "source_ref",
    "status",      "trigger",    "triggers_on", "writes"};
const std::vector<std::string> kTriggerKeys = {"kind", "schedule", "source"};
const std::vector<std::string> kLintKeys = {"names_in_source", "python_constants"};
const std::vector<std::string> kPythonConstantsKeys = {"direction", "module", "prefix"};
const std::vector<std::string> kNamesInSourceKeys = {"aliases", "directions", "files",
                                                     "ignore_case"};

// A sorted copy for messages, since edge_keys stays in reading order.
std::vector<std::string> sorted_edge_keys() {
  std::vector<std::string> keys;
  for (const auto& k : edge_keys()) keys.emplace_back(k.key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool blank(const YamlNode* node) { return base::is_blank(node); }

// Only absence or an explicit null counts as not present.
bool present(const YamlNode* node) { return node && !node->is_null(); }

bool nonblank_text(const YamlNode* node) {
  return node && node->is_text() && !base::trim(node->text()).empty();
}

// Any other node, a list or a mapping included, is kept as its str() text.
std::optional<std::string> as_written(const YamlNode* node) {
  if (!present(node)) return std::nullopt;
  return node->str();
}

void unknown_keys(const YamlNode& mapping, const std::vector<std::string>& allowed,
                  const std::string& where, Errors& errors) {
  std::vector<std::pair<std::string, std::string>> unknown;  // (sort key, quoted form)
  for (const auto& [key, value] : mapping.entries()) {
    (void)value;
    // A key that is not text, such as an integer, is never allowed.
    bool known =
        key.is_text() && std::find(allowed.begin(), allowed.end(), key.text()) != allowed.end();
    if (!known) unknown.emplace_back(key.str(), key.quoted_form());
  }
  // Sorted by key text, so messages do not depend on key order in the document; each unknown key
  // gets its own message.
  std::sort(unknown.begin(), unknown.end());
  for (const auto& [sort_key, shown] : unknown) {
    (void)sort_key;
    errors.push_back(where + ": unknown key " + shown + " (allowed: " + base::quoted_list(allowed) +
                     ")");
  }
}

// An enumerated value, read trimmed and lower-cased. `fallback` applies only
// when the key is absent; a key present without a value counts as missing.
template <class E>
std::optional<E> read_enum(const YamlNode* node, const std::string& where, Errors& errors,
                           std::optional<E> fallback = std::nullopt) {
  // Only an absent key takes the fallback; a key written with no value falls through to
  // "required".
  if (!node && fallback) return fallback;
  if (blank(node)) {
    errors.push_back(where + ": required");
    return std::nullopt;
  }
  if (node->is_scalar()) {
    // Example: " Live " is read as "live". A non-scalar, or text naming no member, gets the
    // message that lists the vocabulary.
    if (auto member = try_from_text<E>(base::lower(base::trim(node->str())))) return member;
  }
  errors.push_back(where + ": " + node->quoted_form() + " is not one of " +
                   base::quoted_list(vocab_values<E>()));
  return std::nullopt;
}

// A declared reference in its normal form. People write namespaces the way
// the platform brands them (HubSpot:Contact.Email), so the namespace is
// lower-cased here before the strict reference grammar sees it.
std::string declared_ref(const std::string& text) {
  std::string t = base::trim(text);
  // Only the part before the first colon is lowered; a reference without a colon is parsed as
  // written.
  size_t colon = t.find(':');
  if (colon == std::string::npos) return parse_ref(t).text();
  std::string lowered = base::lower(t.substr(0, colon)) + t.substr(colon);
  try {
    return parse_ref(lowered).text();
  } catch (const RefError& e) {
    // A message quoting the whole reference shows it as it was written.
    if (lowered == t) throw;
    // When lowering changed the text, the quoted lowered form in the message is swapped for the
    // quoted trimmed original. Example: an error about "HubSpot:Contact" quotes it as written, not
    // as "hubspot:Contact".
    throw RefError(base::replace_all(e.what(), base::quoted(lowered), base::quoted(t)));
  }
}

void validate_lint(const YamlNode& lint, const std::string& where, Errors& errors) {
  if (!lint.is_mapping()) {
    errors.push_back(where + ": must be a mapping");
    return;
  }
  unknown_keys(lint, kLintKeys, where, errors);
  const std::string edge_key_list = base::quoted_list(sorted_edge_keys());

  if (const YamlNode* pc = lint.find("python_constants"); present(pc)) {
    const std::string at = where + ".python_constants";
    if (!pc->is_mapping()) {
      errors.push_back(at + ": must be a mapping");
    } else {
      unknown_keys(*pc, kPythonConstantsKeys, at, errors);
      for (const char* key : {"module", "prefix", "direction"})
        if (blank(pc->find(key))) errors.push_back(at + ": '" + key + "' is required");
      const YamlNode* d = pc->find("direction");
      // Checked only when not blank, so a missing direction gives one message, not two.
      if (!blank(d) && !(d->is_text() && direction_of_edge_key(d->text())))
        errors.push_back(at + ".direction: must be one of " + edge_key_list + ", got " +
                         d->quoted_form());
    }
  }

  const YamlNode* nis = lint.find("names_in_source");
  if (!present(nis)) return;
  const std::string at = where + ".names_in_source";
  if (!nis->is_mapping()) {
    errors.push_back(at + ": must be a mapping");
    return;
  }
  unknown_keys(*nis, kNamesInSourceKeys, at, errors);

  const YamlNode* files = nis->find("files");
  // A single message covers an absent, empty or non-list files key and any blank or non-text
  // entry; the && stops testing at the first bad entry.
  bool files_ok = files && files->is_sequence() && !files->items().empty();
  if (files_ok)
    for (const auto& f : files->items()) files_ok = files_ok && nonblank_text(&f);
  if (!files_ok) errors.push_back(at + ": 'files' must be a non-empty list of paths");

  if (const YamlNode* dirs = nis->find("directions"); present(dirs)) {
    if (!dirs->is_sequence() || dirs->items().empty()) {
      errors.push_back(at + ": 'directions' must be a non-empty list");
    } else {
      // Unlike files, each bad direction gets its own message.
      for (const auto& d : dirs->items())
        if (!(d.is_text() && direction_of_edge_key(d.text())))
          errors.push_back(at + ".directions: must be among " + edge_key_list + ", got " +
                           d.quoted_form());
    }
  }

  if (const YamlNode* ic = nis->find("ignore_case"); present(ic) && !ic->is_bool())
    errors.push_back(at + ": 'ignore_case' must be true or false");

  if (const YamlNode* aliases = nis->find("aliases"); present(aliases)) {
    bool ok = aliases->is_mapping();
    // Keys must be text and values non-blank text; alias keys are not matched against declared
    // edges here.
    if (ok)
      for (const auto& [k, v] : aliases->entries()) ok = ok && k.is_text() && nonblank_text(&v);
    if (!ok)
      errors.push_back(at + ": 'aliases' must map a declared name to the spelling the code uses");
  }
}

std::optional<DeclaredAutomation> read_automation(const YamlNode& node, const std::string& where,
                                                  std::set<std::string>& seen_ids, Errors& errors) {
  // This is the only nullopt return; any other automation is returned even with errors, which
  // parse then throws.
  if (!node.is_mapping()) {
    errors.push_back(where + ": must be a mapping");
    return std::nullopt;
  }
  unknown_keys(node, kAutomationKeys, where, errors);
  DeclaredAutomation a;

  const YamlNode* id = node.find("id");
  if (nonblank_text(id)) {
    a.id = id->text();
    // seen_ids spans the whole document, so a repeated id is reported at its second and each later
    // occurrence.
    if (!seen_ids.insert(a.id).second)
      errors.push_back(where + ": duplicate id " + base::quoted(a.id));
  } else {
    errors.push_back(where + ": 'id' is required");
  }

  const YamlNode* name = node.find("name");
  if (nonblank_text(name)) {
    a.name = name->text();
  } else {
    errors.push_back(where + ": 'name' is required");
    // A missing name falls back to the id, which is empty when the id is missing too.
    a.name = a.id;
  }

  // An absent status means live; an invalid one leaves the default and adds a message.
  if (auto status = read_enum<Status>(node.find("status"), where + ".status", errors, Status::live))
    a.status = *status;

  const YamlNode* trigger = node.find("trigger");
  if (!present(trigger)) {
    errors.push_back(where + ": 'trigger' is required");
  } else if (!trigger->is_mapping()) {
    errors.push_back(where + ".trigger: must be a mapping");
  } else {
    unknown_keys(*trigger, kTriggerKeys, where + ".trigger", errors);
    auto kind = read_enum<TriggerKind>(trigger->find("kind"), where + ".trigger.kind", errors);
    if (kind) a.trigger_kind = *kind;
    // Checked only when kind parsed as schedule; source and schedule are kept for every kind.
    if (kind == TriggerKind::schedule && blank(trigger->find("schedule")))
      errors.push_back(where + ".trigger: kind 'schedule' requires 'schedule'");
    a.trigger_source = as_written(trigger->find("source"));
    a.schedule = as_written(trigger->find("schedule"));
  }

  // Keys are read in edge_keys order, so "reads" edges come before "writes" edges whatever the
  // document order.
  for (const auto& [key, direction] : edge_keys()) {
    const YamlNode* list = node.find(key);
    if (!present(list)) continue;
    const std::string at = where + "." + std::string(key);
    if (!list->is_sequence()) {
      errors.push_back(at + ": must be a list of datapoint refs");
      continue;
    }
    for (const auto& entry : list->items()) {
      if (!entry.is_text()) {
        errors.push_back(at + ": refs must be strings, got " + entry.quoted_form());
        continue;
      }
      try {
        // A bad ref costs only its own entry, so one automation can report several ref errors.
        a.edges.push_back({declared_ref(entry.text()), direction});
      } catch (const RefError& e) {
        errors.push_back(at + ": " + e.what());
      }
    }
  }
  // Any of the five keys satisfies this. Lists whose refs all failed also trigger it, on top of
  // their own messages.
  if (a.edges.empty())
    errors.push_back(where + ": declares no reads/writes -- at least one is required");

  // A falsy lint leaves the default empty mapping. The block is stored even when validation found
  // errors, since those errors make parse throw.
  if (const YamlNode* lint = node.find("lint"); lint && lint->truthy()) {
    validate_lint(*lint, where + ".lint", errors);
    a.lint = *lint;
  }

  a.owner = as_written(node.find("owner"));
  a.source_ref = as_written(node.find("source_ref"));
  a.external_id = as_written(node.find("external_id"));
  // notes is used when description is blank or absent.
  if (const YamlNode* d = node.find("description"); !blank(d))
    a.description = d->str();
  else if (const YamlNode* notes = node.find("notes"); !blank(notes))
    a.description = notes->str();
  // Absent leaves false; a present key takes the node's truthiness.
  if (const YamlNode* ic = node.find("input_capture")) a.input_capture = ic->truthy();
  return a;
}

}  // namespace

Manifest parse(const YamlNode& document, std::string_view source_view) {
  const std::string source(source_view);
  // A top level that is not a mapping throws at once, since no key can be looked up.
  if (!document.is_mapping()) throw ManifestError({source + ": top level must be a mapping"});
  Errors errors;
  Manifest m;

  unknown_keys(document, kTopKeys, source, errors);

  const YamlNode* version = document.find("version");
  // Must be the integer 1, so the string "1" fails. m.version is never read from the document and
  // keeps its default of 1.
  if (!(version && version->is_int() && version->as_int() == 1))
    errors.push_back(source + ": version must be 1, got " +
                     (version ? version->quoted_form() : std::string("null")));

  // system has no fallback, so it is required. When it fails, m.system keeps its default, and
  // system_name below is derived from that default.
  auto system = read_enum<SystemKind>(document.find("system"), source + ".system", errors);
  if (system) m.system = *system;
  const YamlNode* system_name = document.find("system_name");
  m.system_name = blank(system_name) ? std::string(to_text(m.system)) : system_name->str();
  m.tenant = as_written(document.find("tenant"));

  const YamlNode* automations = document.find("automations");
  if (!automations || !automations->is_sequence() || automations->items().empty()) {
    errors.push_back(source + ": 'automations' must be a non-empty list");
  } else {
    std::set<std::string> seen_ids;
    const auto& items = automations->items();
    // The index goes into the where path, so each message points at one automation.
    for (size_t i = 0; i < items.size(); ++i) {
      std::string where = source + ".automations[" + std::to_string(i) + "]";
      if (auto a = read_automation(items[i], where, seen_ids, errors))
        m.automations.push_back(std::move(*a));
    }
  }

  // Thrown only here, after every check has run, so one run reports every problem.
  if (!errors.empty()) throw ManifestError(std::move(errors));
  return m;
}

Manifest load(const std::string& path) {
  YamlNode document = base::load_yaml_file(path);
  // An empty file loads as null. Treating it as an empty mapping yields the specific messages for
  // version, system and automations instead of the single top-level one.
  if (document.is_null()) document = YamlNode::make_mapping();
  Manifest m = parse(document, path);
  // Set only after a successful parse; lint::check takes its default base directory from it.
  m.path = path;
  return m;
}

}  // namespace manifest
}  // namespace quorvane::core
