// The manifest lint: checks each automation that says how it can be verified
// against the code it describes, so a manifest cannot drift from its source
// unnoticed.
//
// Python modules are read, never executed: running a configuration module
// could read secrets or call an API, turning a lint into a side effect.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/manifest.h"

namespace quorvane::core {

// A lint module that cannot be read or tokenised. The message names the file
// and, for bad source, the line: "{path}:{line}: unterminated string literal".
// It ends the whole check; the calling command stops with it.
class LintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LintResult {
  int64_t checked = 0;               // constants read plus declared names checked
  std::vector<std::string> errors;   // one message per failed check
  std::vector<std::string> skipped;  // ids of automations that declare no lint
  bool ok() const { return errors.empty(); }
};

// One top-level text constant of a Python module.
struct PythonConstant {
  std::string name;
  std::string value;  // decoded text of the literal (adjacent literals joined)
  int line = 0;       // line of the assignment that set it
};

namespace lint {

// Checks every automation of `manifest` that declares a lint. Paths in a lint
// block are relative to `base_dir`, which defaults to the directory of the
// manifest's file (the current directory for a manifest with no file).
// A lint path may not lead outside `root` (default: the base directory), so a
// manifest from a fetched repository cannot make the lint read, or echo
// constants from, files elsewhere on the machine; pass the repository root
// when manifests in subfolders name files beside them with "..".
// Expected mismatches come back in the result; throws LintError when a lint
// module is not valid Python or cannot be read.
LintResult check(const Manifest& manifest, const std::optional<std::string>& base_dir = {},
                 const std::optional<std::string>& root = {});

// Constant name -> text value for every module-level plain assignment of a
// single text literal whose target name starts with `prefix`. The file is read
// as UTF-8 with undecodable bytes replaced. Throws LintError naming the file
// (and line) when it cannot be read or tokenised.
std::map<std::string, std::string> python_constants(const std::string& path,
                                                    std::string_view prefix);
// The same over source text; `label` stands for the file in messages.
std::map<std::string, std::string> python_constants_in_source(std::string_view source,
                                                              std::string_view prefix,
                                                              std::string_view label = "<source>");
// Every module-level text constant, ordered by the assignment that last set
// it (a later assignment replaces an earlier one and moves it last).
std::vector<PythonConstant> module_constants(std::string_view source,
                                             std::string_view label = "<source>");

// A file's text as UTF-8 with undecodable bytes replaced. Throws LintError
// "{path}: cannot read: {reason}".
std::string read_source_text(const std::string& path);

// Text as UTF-8 with every ill-formed byte sequence replaced by U+FFFD, one
// replacement per maximal ill-formed subpart, as Python's decoder does.
std::string decode_utf8_replacing(std::string_view bytes);

}  // namespace lint
}  // namespace quorvane::core
