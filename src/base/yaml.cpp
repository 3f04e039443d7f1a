/*
 * Reads YAML through libyaml's event parser into YamlNode trees, resolving plain scalars by the
 * YAML 1.1 rules for null, bool, int and float. parse_yaml keeps a stack of open sequences and
 * mappings, and each finished node is attached to the top frame; in a mapping, finished nodes
 * alternate between key and value. Anchors are stored as node copies, so an alias attaches a copy
 * of the earlier node. Merge keys (<<) are gathered per mapping and applied when it closes,
 * without overriding keys already present. Only the first document is returned.
 */
#include "base/yaml.h"

#include <yaml.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "base/text.h"

namespace quorvane::base {

YamlNode YamlNode::make_null() { return YamlNode(); }
YamlNode YamlNode::make_bool(bool v) {
  YamlNode n;
  n.kind_ = Kind::boolean;
  n.bool_ = v;
  // Each scalar also keeps a canonical text, so str() can print any scalar from text_ alone.
  n.text_ = v ? "true" : "false";
  return n;
}
YamlNode YamlNode::make_int(int64_t v) {
  YamlNode n;
  n.kind_ = Kind::integer;
  n.int_ = v;
  n.text_ = std::to_string(v);
  return n;
}
YamlNode YamlNode::make_float(double v, std::string raw) {
  YamlNode n;
  n.kind_ = Kind::floating;
  n.float_ = v;
  if (std::isnan(v)) {
    n.text_ = "nan";
  } else if (std::isinf(v)) {
    n.text_ = v < 0 ? "-inf" : "inf";
  } else {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    // Appends .0 when to_chars gives a whole number, so 3.0 prints as 3.0 rather than 3 and still
    // reads back as a float; an exponent form such as 1e+20 is kept as it is.
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    n.text_ = s;
  }
  (void)raw;
  return n;
}
YamlNode YamlNode::make_text(std::string v) {
  YamlNode n;
  n.kind_ = Kind::text;
  n.text_ = std::move(v);
  return n;
}
YamlNode YamlNode::make_sequence() {
  YamlNode n;
  n.kind_ = Kind::sequence;
  return n;
}
YamlNode YamlNode::make_mapping() {
  YamlNode n;
  n.kind_ = Kind::mapping;
  return n;
}

std::string YamlNode::str() const {
  switch (kind_) {
    case Kind::null: return "null";
    case Kind::sequence:
    // Containers have no text_, so they print in their quoted form.
    case Kind::mapping: return quoted_form();
    default: return text_;
  }
}

// Text is quoted and other scalars are printed plain, so a string "1" and an integer 1 in one list
// print as ['1', 1].
std::string YamlNode::quoted_form() const {
  switch (kind_) {
    case Kind::null: return "null";
    case Kind::text: return quoted(text_);
    case Kind::sequence: {
      std::string out = "[";
      for (size_t i = 0; i < items_.size(); ++i) {
        if (i) out += ", ";
        out += items_[i].quoted_form();
      }
      return out + "]";
    }
    case Kind::mapping: {
      std::string out = "{";
      for (size_t i = 0; i < entries_.size(); ++i) {
        if (i) out += ", ";
        out += entries_[i].first.quoted_form() + ": " + entries_[i].second.quoted_form();
      }
      return out + "}";
    }
    default: return text_;
  }
}

bool YamlNode::truthy() const {
  switch (kind_) {
    case Kind::null: return false;
    case Kind::boolean: return bool_;
    case Kind::integer: return int_ != 0;
    case Kind::floating: return float_ != 0;
    // A text of blanks is truthy here, though is_blank counts it as blank.
    case Kind::text: return !text_.empty();
    case Kind::sequence: return !items_.empty();
    case Kind::mapping: return !entries_.empty();
  }
  return false;
}

bool is_blank(const YamlNode* node) {
  if (!node || node->is_null()) return true;
  // A text of only white space counts as blank, while false and 0 do not.
  if (node->is_text()) return trim(node->text()).empty();
  if (node->is_sequence()) return node->items().empty();
  if (node->is_mapping()) return node->entries().empty();
  return false;
}

const YamlNode* YamlNode::find(std::string_view key) const {
  if (kind_ != Kind::mapping) return nullptr;
  for (const auto& [k, v] : entries_)
    if (k.kind_ == Kind::text && k.text_ == key) return &v;
  return nullptr;
}

// Replaces the value of an equal key in place, keeping its first position; otherwise appends, so
// entries stay in insertion order. Lookup is linear.
void YamlNode::set(YamlNode key, YamlNode value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

bool YamlNode::operator==(const YamlNode& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::null: return true;
    case Kind::boolean: return bool_ == o.bool_;
    case Kind::integer: return int_ == o.int_;
    // NaN equals NaN here, unlike with ==, so two nodes read from .nan compare equal.
    case Kind::floating: return float_ == o.float_ || (std::isnan(float_) && std::isnan(o.float_));
    case Kind::text: return text_ == o.text_;
    case Kind::sequence: return items_ == o.items_;
    case Kind::mapping: return entries_ == o.entries_;
  }
  return false;
}

namespace {

// Hand-written matchers for the YAML 1.1 int and float patterns (the
// resolver's regular expressions, spelled out).
struct Scan {
  // Cursor over s; each eat method advances i only on a match, so a failed eat leaves the position
  // unchanged.
  std::string_view s;
  size_t i = 0;
  bool at_end() const { return i == s.size(); }
  bool eat(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool eat_any(std::string_view set) {
    if (i < s.size() && set.find(s[i]) != std::string_view::npos) {
      ++i;
      return true;
    }
    return false;
  }
  size_t eat_run(std::string_view set) {
    size_t start = i;
    while (eat_any(set)) {
    }
    return i - start;
  }
  void sign() { eat_any("+-"); }
};

// Digit sets without and with the underscore that YAML 1.1 allows inside numbers.
constexpr std::string_view kDec = "0123456789";
constexpr std::string_view kDecU = "0123456789_";

// (?::[0-5]?[0-9])+ ; at least one group.
bool sexagesimal_tail(Scan& sc) {
  // A group is one digit, or two digits whose first is 0-5, so :59 and :7 pass; :60 reads only :6
  // and leaves 0 unread, so the caller's at_end check fails.
  int groups = 0;
  while (sc.eat(':')) {
    if (sc.eat_any("012345")) sc.eat_any(kDec);
    else if (!sc.eat_any(kDec)) return false;
    ++groups;
  }
  return groups > 0;
}

bool exponent(Scan& sc) {
  if (!sc.eat_any("eE")) return true;
  // An exponent needs an explicit sign: 1.0e+3 matches, 1.0e3 does not.
  return sc.eat_any("+-") && sc.eat_run(kDec) > 0;
}

bool matches_int(std::string_view s) {
  // Each pattern starts a fresh scan from the beginning, takes an optional sign and must consume
  // the whole text.
  auto attempt = [&](auto&& body) {
    Scan sc{s};
    sc.sign();
    return body(sc) && sc.at_end();
  };
  if (attempt([](Scan& sc) { return sc.eat('0') && sc.eat('b') && sc.eat_run("01_") > 0; }))
    return true;
  // Octal needs a 0 and at least one more digit; 0 alone matches the decimal pattern below, and 09
  // matches no integer pattern at all.
  if (attempt([](Scan& sc) { return sc.eat('0') && sc.eat_run("01234567_") > 0; })) return true;
  if (attempt([](Scan& sc) {
        if (sc.eat('0')) return true;
        // The comma expression makes the digit run optional, so 1, 12 and 1_000 all match.
        return sc.eat_any("123456789") && (sc.eat_run(kDecU), true);
      }))
    return true;
  if (attempt([](Scan& sc) {
        return sc.eat('0') && sc.eat('x') && sc.eat_run("0123456789abcdefABCDEF_") > 0;
      }))
    return true;
  // Sexagesimal integers such as 1:30, which int_value later values as 90.
  return attempt([](Scan& sc) {
    return sc.eat_any("123456789") && (sc.eat_run(kDecU), true) && sexagesimal_tail(sc);
  });
}

bool matches_float(std::string_view s) {
  auto attempt = [&](bool allow_sign, auto&& body) {
    Scan sc{s};
    if (allow_sign) sc.sign();
    return body(sc) && sc.at_end();
  };
  // Needs a digit before the point, so 1. and 1.5e+2 match; .5 is left to the next pattern, which
  // takes no sign.
  if (attempt(true, [](Scan& sc) {
        return sc.eat_any(kDec) && (sc.eat_run(kDecU), true) && sc.eat('.') &&
               (sc.eat_run(kDecU), true) && exponent(sc);
      }))
    return true;
  if (attempt(false, [](Scan& sc) {
        return sc.eat('.') && sc.eat_run(kDecU) > 0 && exponent(sc);
      }))
    return true;
  // Sexagesimal floats such as 1:30.5, where the point is required.
  if (attempt(true, [](Scan& sc) {
        return sc.eat_any(kDec) && (sc.eat_run(kDecU), true) && sexagesimal_tail(sc) &&
               sc.eat('.') && (sc.eat_run(kDecU), true);
      }))
    return true;
  // An infinity may carry a sign; the NaN spellings are compared without one.
  std::string_view t = s;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  if (t == ".inf" || t == ".Inf" || t == ".INF") return true;
  return s == ".nan" || s == ".NaN" || s == ".NAN";
}

bool matches_bool(std::string_view s) {
  static constexpr std::string_view kWords[] = {
      "yes", "Yes", "YES", "no",    "No",    "NO",    "true", "True", "TRUE",
      "false", "False", "FALSE", "on", "On", "ON", "off", "Off", "OFF"};
  for (auto w : kWords)
    if (s == w) return true;
  return false;
}

bool is_null_text(std::string_view t) {
  return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL";
}

// Underscores are dropped first, so 1_000 gives 1000; digits accumulate in 128 bits.
std::optional<int64_t> int_value(std::string_view raw) {
  std::string t;
  for (char c : raw)
    if (c != '_') t += c;
  int sign = 1;
  size_t pos = 0;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    if (t[0] == '-') sign = -1;
    pos = 1;
  }
  std::string body = t.substr(pos);
  __int128 value = 0;
  auto accumulate = [&](std::string_view digits, int base) -> bool {
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      if (d >= base) return false;
      value = value * base + d;
      // The bound is 2^63 rather than INT64_MAX so that -9223372036854775808 can still be formed;
      // a larger magnitude gives nullopt.
      if (value > static_cast<__int128>(INT64_MAX) + 1) return false;
    }
    return true;
  };
  bool ok;
  if (body == "0") {
    ok = true;
  } else if (body.rfind("0b", 0) == 0) {
    ok = accumulate(std::string_view(body).substr(2), 2);
  } else if (body.rfind("0x", 0) == 0) {
    ok = accumulate(std::string_view(body).substr(2), 16);
  } else if (body.size() > 1 && body[0] == '0') {
    ok = accumulate(std::string_view(body).substr(1), 8);
  } else if (body.find(':') != std::string::npos) {
    ok = true;
    // Each colon group is read in base 10 and the running total is multiplied by 60: 1:30:15 gives
    // (1*60+30)*60+15 = 5415.
    for (const auto& part : split(body, ":")) {
      __int128 before = value;
      value = 0;
      if (!accumulate(part, 10)) return std::nullopt;
      value += before * 60;
    }
  } else {
    ok = accumulate(body, 10);
  }
  if (!ok) return std::nullopt;
  // The sign is applied before the range check, so a magnitude of 2^63 fits only when negative.
  value *= sign;
  if (value > INT64_MAX || value < INT64_MIN) return std::nullopt;
  return static_cast<int64_t>(value);
}

double float_value(std::string_view raw) {
  std::string t;
  for (char c : raw)
    if (c != '_') t += c;
  // Lower-cased so that .Inf, .INF and .inf compare against one spelling.
  std::string low = lower(t);
  double sign = 1;
  if (!low.empty() && (low[0] == '-' || low[0] == '+')) {
    if (low[0] == '-') sign = -1;
    low = low.substr(1);
  }
  if (low == ".inf") return sign * INFINITY;
  if (low == ".nan") return NAN;
  if (low.find(':') != std::string::npos) {
    double value = 0;
    // For 1:30.5 this gives 1*60 + 30.5 = 90.5.
    for (const auto& part : split(low, ":")) value = value * 60 + std::strtod(part.c_str(), nullptr);
    return sign * value;
  }
  return sign * std::strtod(low.c_str(), nullptr);
}

}  // namespace

YamlNode resolve_plain_scalar(std::string_view text) {
  if (is_null_text(text)) return YamlNode::make_null();
  std::string s(text);
  if (matches_bool(s)) {
    // Only the leading letters decide: words beginning with y or t are true, and among o words a
    // second letter n marks on; no, false and off are false.
    char c = s[0];
    return YamlNode::make_bool(c == 'y' || c == 'Y' || c == 't' || c == 'T' ||
                               ((c == 'o' || c == 'O') && (s[1] == 'n' || s[1] == 'N')));
  }
  char c = s[0];
  // Text that cannot begin a number skips the numeric patterns and becomes text.
  if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
    if (matches_float(s)) return YamlNode::make_float(float_value(s), s);
    if (matches_int(s)) {
      if (auto v = int_value(s)) return YamlNode::make_int(*v);
      return YamlNode::make_float(float_value(s), s);  // beyond 64 bits: keep the magnitude
    }
  }
  return YamlNode::make_text(s);
}

namespace {

struct ParserGuard {
  yaml_parser_t parser;
  // Initialised in the constructor and deleted in the destructor, so the parser is freed even when
  // parse_yaml throws.
  ParserGuard() { yaml_parser_initialize(&parser); }
  ~ParserGuard() { yaml_parser_delete(&parser); }
};

struct EventGuard {
  yaml_event_t event;
  // Set only after yaml_parser_parse succeeds, so a failed parse never frees an event it did not
  // fill.
  bool live = false;
  ~EventGuard() {
    if (live) yaml_event_delete(&event);
  }
};

std::string tag_of(const unsigned char* tag) {
  return tag ? std::string(reinterpret_cast<const char*>(tag)) : std::string();
}

YamlNode scalar_node(const yaml_event_t& ev) {
  std::string value(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
  std::string tag = tag_of(ev.data.scalar.tag);
  const std::string prefix = "tag:yaml.org,2002:";
  // A bare ! tag forces text, which is handled below; other tags lose the standard prefix before
  // comparison.
  if (!tag.empty() && tag != "!") {
    std::string t = tag.rfind(prefix, 0) == 0 ? tag.substr(prefix.size()) : tag;
    if (t == "str") return YamlNode::make_text(value);
    if (t == "null") return YamlNode::make_null();
    // An explicit bool, int or float tag returns whatever resolve_plain_scalar gives unless that
    // is text, so !!int 1.5 yields a float and !!int abc falls through and stays text.
    if (t == "bool" || t == "int" || t == "float") {
      YamlNode n = resolve_plain_scalar(value);
      if (!n.is_text()) return n;
    }
    // Unknown tags: fall through to ordinary resolution.
  }
  // Quoted and block scalars are never resolved, so a quoted "true" stays text.
  if (ev.data.scalar.style != YAML_PLAIN_SCALAR_STYLE || tag == "!") return YamlNode::make_text(value);
  return resolve_plain_scalar(value);
}

void merge_into(YamlNode& mapping, const YamlNode& source) {
  auto merge_one = [&](const YamlNode& m) {
    if (!m.is_mapping()) return;
    for (const auto& [k, v] : m.entries()) {
      bool present = false;
      for (const auto& e : mapping.entries())
        if (e.first == k) present = true;
      if (!present) mapping.entries().emplace_back(k, v);
    }
  };
  if (source.is_sequence()) {
    for (const auto& item : source.items()) merge_one(item);
  } else {
    merge_one(source);
  }
}

// One open container; for a mapping, has_key says whether key holds a parsed key still waiting for
// its value.
struct Frame {
  YamlNode node;
  std::string anchor;
  bool has_key = false;
  YamlNode key;
  std::vector<YamlNode> merges;
};

}  // namespace

YamlNode parse_yaml(std::string_view text, std::string_view source) {
  ParserGuard guard;
  yaml_parser_set_input_string(&guard.parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  std::vector<Frame> stack;
  std::map<std::string, YamlNode> anchors;
  YamlNode root;
  bool have_root = false;
  bool done = false;

  // libyaml marks are zero-based, so 1 is added to give line and column as people count them.
  auto fail = [&](const yaml_parser_t& p) -> YamlError {
    std::ostringstream msg;
    msg << source << ": invalid YAML at line " << p.problem_mark.line + 1 << ", column "
        << p.problem_mark.column + 1 << ": " << (p.problem ? p.problem : "syntax error");
    if (p.context) msg << " (" << p.context << ")";
    return YamlError(msg.str());
  };

  // Attaches a finished node to its parent (or makes it the document root).
  auto attach = [&](YamlNode node) {
    if (stack.empty()) {
      // Only the first top-level node is kept as the root.
      if (!have_root) {
        root = std::move(node);
        have_root = true;
      }
      return;
    }
    Frame& top = stack.back();
    if (top.node.is_sequence()) {
      top.node.items().push_back(std::move(node));
    } else if (!top.has_key) {
      top.key = std::move(node);
      top.has_key = true;
    } else {
      top.has_key = false;
      // A << key whose value is a mapping or a sequence is deferred as a merge; with a scalar
      // value it is stored as an ordinary key.
      if (top.key.is_text() && top.key.text() == "<<" && (node.is_mapping() || node.is_sequence())) {
        top.merges.push_back(std::move(node));
      } else {
        top.node.set(std::move(top.key), std::move(node));
      }
    }
  };

  while (!done) {
    // A fresh guard in each pass frees that pass's event when the pass ends, including when a
    // throw leaves the loop.
    EventGuard ev;
    if (!yaml_parser_parse(&guard.parser, &ev.event)) throw fail(guard.parser);
    ev.live = true;
    const yaml_event_t& e = ev.event;
    int line = static_cast<int>(e.start_mark.line) + 1;
    int col = static_cast<int>(e.start_mark.column) + 1;
    switch (e.type) {
      case YAML_STREAM_END_EVENT: done = true; break;
      case YAML_DOCUMENT_END_EVENT:
        // Only the first document is read.
        if (have_root) done = true;
        break;
      case YAML_SCALAR_EVENT: {
        YamlNode n = scalar_node(e);
        n.set_position(line, col);
        // The node is copied into anchors before it is moved into its parent, so later aliases get
        // their own copy; a repeated anchor name replaces the earlier one.
        if (e.data.scalar.anchor) anchors[reinterpret_cast<const char*>(e.data.scalar.anchor)] = n;
        attach(std::move(n));
        break;
      }
      case YAML_ALIAS_EVENT: {
        std::string name = reinterpret_cast<const char*>(e.data.alias.anchor);
        auto it = anchors.find(name);
        if (it == anchors.end()) {
          throw YamlError(std::string(source) + ": invalid YAML at line " + std::to_string(line) +
                          ", column " + std::to_string(col) + ": found undefined alias " +
                          quoted(name));
        }
        // Attaches a copy of the anchored node, so an alias to a mapping yields an independent
        // tree.
        attach(it->second);
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        Frame f;
        f.node = e.type == YAML_SEQUENCE_START_EVENT ? YamlNode::make_sequence()
                                                     : YamlNode::make_mapping();
        f.node.set_position(line, col);
        const unsigned char* anchor = e.type == YAML_SEQUENCE_START_EVENT
                                          ? e.data.sequence_start.anchor
                                          : e.data.mapping_start.anchor;
        if (anchor) f.anchor = reinterpret_cast<const char*>(anchor);
        stack.push_back(std::move(f));
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        // The frame is popped before attach, so the finished container joins its parent, which is
        // now at the top.
        Frame f = std::move(stack.back());
        stack.pop_back();
        // Merges run after all explicit keys are set, so an explicit key wins even when it comes
        // after <<.
        for (const auto& m : f.merges) merge_into(f.node, m);
        // The anchor is recorded only when the container closes, so an alias inside its own
        // anchored container is still undefined.
        if (!f.anchor.empty()) anchors[f.anchor] = f.node;
        attach(std::move(f.node));
        break;
      }
      default: break;
    }
  }
  // Input with no document, such as empty text, yields a null node.
  return have_root ? root : YamlNode::make_null();
}

YamlNode load_yaml_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw YamlError(path + ": cannot read: " + std::strerror(errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  // bad() catches a read failure after a successful open; the text is then parsed with the path as
  // the source name used in error messages.
  if (in.bad()) throw YamlError(path + ": cannot read: " + std::strerror(errno));
  return parse_yaml(buf.str(), path);
}

}  // namespace quorvane::base
