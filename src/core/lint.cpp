/*
 * Runs the manifest lint. check picks the base directory and the root that bounds it, then passes
 * each automation that declares a lint to names_in_source, python_constants_check or both. Each
 * helper appends messages and counts to one shared LintResult. Both resolve every path through
 * Tree, so a file outside the root is reported and never read, then compare the automation's
 * declared field names with the source text. A mismatch becomes a message in the result; a module
 * that cannot be read or tokenised throws LintError out of check.
 */
#include "core/lint.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <filesystem>
#include <memory>
#include <set>

#include "base/text.h"
#include "core/ref.h"

namespace quorvane::core::lint {
namespace {

namespace fs = std::filesystem;
using base::YamlNode;

// Where lint paths resolve, and the tree they must stay inside.
struct Tree {
  fs::path base;
  fs::path root;  // canonical

  // outside means the entry escapes root; missing means it stays inside but is not a regular file,
  // such as a directory or nothing at all.
  enum class Where { inside, outside, missing };

  // The file an entry names, and whether it may be read.
  std::pair<fs::path, Where> resolve(const std::string& entry) const {
    fs::path full = base / entry;
    std::error_code ec;
    // weakly_canonical resolves symlinks in the part of the path that exists, so a link is judged
    // by its target. If that fails, a purely lexical form is used.
    fs::path canon = fs::weakly_canonical(full, ec);
    if (ec) canon = fs::absolute(full).lexically_normal();
    fs::path rel = canon.lexically_relative(root);
    // An empty relative path means root cannot be reached relatively, and a leading ".." means the
    // entry leaves it. Example: root /src/repo, base /src/repo/sub and entry "../../etc/hosts"
    // give "../etc/hosts", so outside.
    if (rel.empty() || *rel.begin() == "..") return {full, Where::outside};
    if (!fs::is_regular_file(full, ec)) return {full, Where::missing};
    return {full, Where::inside};
  }
};

fs::path canonical_dir(const fs::path& dir) {
  std::error_code ec;
  // Made absolute first, so a relative directory is taken from the current directory.
  fs::path canon = fs::weakly_canonical(fs::absolute(dir), ec);
  return ec ? fs::absolute(dir).lexically_normal() : canon;
}

std::string field_name(const DeclaredEdge& edge) { return parse_ref(edge.ref).name; }

// Whether `needle` occurs in `text` with no letter, digit or underscore on
// either side.
bool contains_token(const std::string& text, const std::string& needle, bool ignore_case) {
  // The boundaries are lookarounds on \w, and with PCRE2_UCP \w covers non-ASCII letters too, so
  // "mail" is not found inside "émail".
  std::string pattern = "(?<!\\w)";
  // The needle is decoded to valid UTF-8 first so PCRE2_UTF accepts the pattern. ASCII letters,
  // digits and the bytes of multi-byte characters are copied as they are; anything else,
  // underscore included, is escaped. Example: "a.b" becomes (?<!\w)a\x{2e}b(?!\w), so the dot
  // matches only a dot.
  for (unsigned char c : decode_utf8_replacing(needle)) {
    bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
    if (plain) {
      pattern += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x{%02x}", c);
      pattern += buf;
    }
  }
  pattern += "(?!\\w)";
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (ignore_case) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                    &offset, nullptr),
      &pcre2_code_free);
  // A pattern that fails to compile ends the whole lint, not just this automation.
  if (!code) throw LintError("cannot search for " + base::quoted(needle));
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
      pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);
  int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                       match.get(), nullptr);
  // Any negative code, whether no match or a matching error, counts as absent.
  return rc >= 0;
}

void names_in_source(const DeclaredAutomation& a, const YamlNode& block, const Tree& tree,
                     LintResult& result) {
  // The block was validated with its manifest; a hand-built one is checked
  // as far as it can be.
  std::vector<std::string> entries;
  if (const YamlNode* files = block.find("files"); files && files->is_sequence())
    for (const auto& f : files->items()) entries.push_back(f.str());
  if (entries.empty()) {
    result.errors.push_back(a.id + ": names_in_source: 'files' must be a non-empty list of paths");
    return;
  }
  std::string text;
  // The first file that is outside the tree or missing ends this check with one message, and
  // nothing is counted.
  for (size_t i = 0; i < entries.size(); ++i) {
    auto [path, where] = tree.resolve(entries[i]);
    if (where == Tree::Where::outside) {
      result.errors.push_back(a.id + ": lint file " + entries[i] + " is outside the source tree");
      return;
    }
    if (where == Tree::Where::missing) {
      result.errors.push_back(a.id + ": lint file " + entries[i] + " not found");
      return;
    }
    // The newline between files is a non-word character, so a name cannot run across two files.
    if (i) text += '\n';
    text += read_source_text(path.string());
  }

  std::set<Direction> directions;
  const YamlNode* dirs = block.find("directions");
  // Entries naming no edge key are dropped; with no directions list, every direction is checked.
  if (dirs && dirs->is_sequence()) {
    for (const auto& d : dirs->items())
      if (auto direction = direction_of_edge_key(d.str())) directions.insert(*direction);
  } else {
    for (const auto& k : edge_keys()) directions.insert(k.direction);
  }

  // A set, so a field declared under two directions is searched once, and missing names come out
  // sorted.
  std::set<std::string> names;
  for (const auto& e : a.edges)
    if (directions.count(e.direction)) names.insert(field_name(e));
  if (names.empty()) {
    std::string msg = a.id + ": names_in_source has no declared fields to check";
    if (dirs && dirs->is_sequence()) msg += " in " + dirs->quoted_form();
    result.errors.push_back(msg + " -- the lint would never fire");
    return;
  }

  const YamlNode* ic = block.find("ignore_case");
  const bool ignore_case = ic && ic->is_bool() && ic->as_bool();
  const YamlNode* aliases = block.find("aliases");
  std::vector<std::string> missing;
  for (const auto& name : names) {
    const YamlNode* alias = aliases ? aliases->find(name) : nullptr;
    // A non-text alias is ignored, and the declared name itself is searched.
    const std::string& spelling = alias && alias->is_text() ? alias->text() : name;
    if (!contains_token(text, spelling, ignore_case)) missing.push_back(name);
  }
  if (!missing.empty())
    result.errors.push_back(a.id + ": declared but not named in " + base::join(entries, ", ") +
                            ": " + base::join(missing, ", "));
  // Counts every name checked, found or not.
  result.checked += static_cast<int64_t>(names.size());
}

void python_constants_check(const DeclaredAutomation& a, const YamlNode& block, const Tree& tree,
                            LintResult& result) {
  auto text_of = [&](const char* key) {
    const YamlNode* node = block.find(key);
    // An absent or null key gives an empty string, which the next check treats as missing.
    return node && !node->is_null() ? node->str() : std::string();
  };
  const std::string module = text_of("module");
  const std::string prefix = text_of("prefix");
  const std::string direction_key = text_of("direction");
  if (module.empty() || prefix.empty() || direction_key.empty()) {
    result.errors.push_back(a.id + ": python_constants needs 'module', 'prefix' and 'direction'");
    return;
  }
  auto [path, where] = tree.resolve(module);
  if (where == Tree::Where::outside) {
    result.errors.push_back(a.id + ": lint module " + module + " is outside the source tree");
    return;
  }
  if (where == Tree::Where::missing) {
    result.errors.push_back(a.id + ": lint module " + module + " not found");
    return;
  }

  std::vector<PythonConstant> constants;
  // module_constants throws LintError for a module that is not valid Python. Only names starting
  // with prefix are kept: with "FIELD_", "FIELD_EMAIL" stays and "MY_FIELD_X" is dropped.
  for (auto& c : module_constants(read_source_text(path.string()), path.string()))
    if (c.name.rfind(prefix, 0) == 0) constants.push_back(std::move(c));
  if (constants.empty()) {
    result.errors.push_back(a.id + ": no module-level constants named " + prefix + "* in " +
                            module + " -- the lint would never fire");
    return;
  }

  std::set<std::string> declared;
  // A direction naming no edge key gives nullopt, which no edge matches, so every constant is then
  // reported.
  const auto direction = direction_of_edge_key(direction_key);
  for (const auto& e : a.edges)
    if (e.direction == direction) declared.insert(field_name(e));

  // Value -> the constant holding it; constants come in module order, so the
  // last name to hold a value wins.
  std::map<std::string, std::string> missing;
  // A constant passes when its value is a declared field name. Keyed by value, so messages are
  // sorted by value. Example: undeclared FIELD_A = "email" then FIELD_B = "email" give one entry,
  // FIELD_B = "email".
  for (const auto& c : constants)
    if (!declared.count(c.value)) missing[c.value] = c.name;
  if (!missing.empty()) {
    std::vector<std::string> parts;
    for (const auto& [value, name] : missing) parts.push_back(name + " = " + base::quoted(value));
    result.errors.push_back(a.id + ": " + module + " defines " + base::join(parts, ", ") +
                            " but they are not in `" + direction_key + "`");
  }
  // Counts every prefixed constant, repeated values included.
  result.checked += static_cast<int64_t>(constants.size());
}

}  // namespace

LintResult check(const Manifest& manifest, const std::optional<std::string>& base_dir,
                 const std::optional<std::string>& root) {
  fs::path base;
  if (base_dir)
    base = *base_dir;
  else if (manifest.path)
    base = fs::path(*manifest.path).parent_path();
  // A manifest named "m.yaml" has an empty parent path, so base falls back to ".".
  if (base.empty()) base = ".";
  // Root defaults to the base and is canonicalised once, so every resolve compares against the
  // same path.
  const Tree tree{base, canonical_dir(root ? fs::path(*root) : base)};

  LintResult result;
  for (const auto& a : manifest.automations) {
    if (!declares_lint(a)) {
      result.skipped.push_back(a.id);
      continue;
    }
    // The same truthy tests as declares_lint, so each automation not skipped runs at least one
    // check.
    if (const YamlNode* nis = a.lint.find("names_in_source"); nis && nis->truthy())
      names_in_source(a, *nis, tree, result);
    if (const YamlNode* pc = a.lint.find("python_constants"); pc && pc->truthy())
      python_constants_check(a, *pc, tree, result);
  }
  return result;
}

}  // namespace quorvane::core::lint
