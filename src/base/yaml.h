// The one YAML reader. Documents come back as plain mappings (key order kept),
// sequences and scalars, with YAML 1.1 scalar resolution: null, booleans
// (yes/no/on/off included), integers and floats for plain scalars; quoted
// scalars and explicit !!str stay text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::base {

class YamlNode {
 public:
  enum class Kind { null, boolean, integer, floating, text, sequence, mapping };

  YamlNode() = default;
  static YamlNode make_null();
  static YamlNode make_bool(bool v);
  static YamlNode make_int(int64_t v);
  static YamlNode make_float(double v, std::string raw);
  static YamlNode make_text(std::string v);
  static YamlNode make_sequence();
  static YamlNode make_mapping();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::null; }
  bool is_bool() const { return kind_ == Kind::boolean; }
  bool is_int() const { return kind_ == Kind::integer; }
  bool is_float() const { return kind_ == Kind::floating; }
  bool is_text() const { return kind_ == Kind::text; }
  bool is_scalar() const { return kind_ != Kind::sequence && kind_ != Kind::mapping; }
  bool is_sequence() const { return kind_ == Kind::sequence; }
  bool is_mapping() const { return kind_ == Kind::mapping; }

  bool as_bool() const { return bool_; }
  int64_t as_int() const { return int_; }
  double as_float() const { return float_; }
  // The text of a text scalar; for other scalars, their display text (see str()).
  const std::string& text() const { return text_; }

  // Display text of a scalar as a program would print the value: text as is,
  // integers in decimal, booleans "true"/"false", null "null".
  std::string str() const;
  // Quoted form: text in single quotes; other scalars as str(); null as
  // "null"; sequences as [a, b]; mappings as {k: v}.
  std::string quoted_form() const;

  // Truthiness as a loosely typed reader sees it: null, false, 0, 0.0, empty
  // text, empty sequence and empty mapping are false.
  bool truthy() const;

  const std::vector<YamlNode>& items() const { return items_; }
  std::vector<YamlNode>& items() { return items_; }
  const std::vector<std::pair<YamlNode, YamlNode>>& entries() const { return entries_; }
  std::vector<std::pair<YamlNode, YamlNode>>& entries() { return entries_; }

  // Mapping lookup by a text key; nullptr when absent or not a mapping.
  const YamlNode* find(std::string_view key) const;
  // Sets (replacing in place) or appends an entry; mapping nodes only.
  void set(YamlNode key, YamlNode value);

  // Source position (1-based) where the node starts; 0 when built in code.
  int line() const { return line_; }
  int column() const { return column_; }
  void set_position(int line, int column) {
    line_ = line;
    column_ = column;
  }

  // Structural equality (kind and value; mappings compare in order).
  bool operator==(const YamlNode& other) const;

 private:
  Kind kind_ = Kind::null;
  bool bool_ = false;
  int64_t int_ = 0;
  double float_ = 0;
  std::string text_;
  std::vector<YamlNode> items_;
  std::vector<std::pair<YamlNode, YamlNode>> entries_;
  int line_ = 0, column_ = 0;
};

// Absent, null, blank text or an empty collection: what the readers of
// configuration files call "missing or empty".
bool is_blank(const YamlNode* node);

// A syntax error or unreadable input. The message names the source, the line
// and the column.
class YamlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the first document of `text`; an empty stream gives a null node.
// `source` labels error messages (a file path, usually). Throws YamlError.
YamlNode parse_yaml(std::string_view text, std::string_view source = "<yaml>");
// Reads and parses a file. Throws YamlError for unreadable files and bad YAML.
YamlNode load_yaml_file(const std::string& path);

// Resolution of one plain scalar under YAML 1.1 (exposed for tests).
YamlNode resolve_plain_scalar(std::string_view text);

}  // namespace quorvane::base
