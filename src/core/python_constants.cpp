// A reader of Python modules for the lint: a tokenizer faithful enough to find
// every top-level statement (strings in all their forms, brackets, line
// continuations, indentation), and a recogniser of plain assignments of text
// literals among those statements. Nothing is evaluated.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "core/lint.h"

namespace quorvane::core::lint {
namespace {

// One token of a logical line. `text` also holds a number's spelling; string tokens keep `text`
// empty.
struct Token {
  enum class Kind { name, number, string, op };
  Kind kind = Kind::op;
  std::string text;  // names and operators
  int line = 0;
  // Strings only.
  bool bytes = false;
  bool formatted = false;  // f-strings and template strings: not plain text
  // Left empty for formatted literals. Bytes literals are decoded here too, byte by byte.
  std::string value;       // decoded text of a plain text literal

  static Token of(Kind kind, std::string text, int line) {
    Token t;
    t.kind = kind;
    t.text = std::move(text);
    t.line = line;
    return t;
  }
};

// The tokens of one logical line, joined across brackets and backslash continuations. `depth` is
// the count of indented blocks open when the line ended.
struct LogicalLine {
  int depth = 0;  // nesting: 0 is the module's top level
  std::vector<Token> tokens;
};

bool is_ident_start(unsigned char c) {
  // Any byte from 0x80 up counts, so a UTF-8 name is read as one token without being validated.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool is_ident_char(unsigned char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Precondition: is_hex(c).
uint32_t hex_value(char c) {
  if (is_digit(c)) return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  return static_cast<uint32_t>(c - 'A' + 10);
}

// Example: 0xE9 takes the two-byte branch, giving 0xC3 then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, uint32_t cp) {
  // A lone surrogate has no UTF-8 form; Python could hold it, text here cannot.
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Python's newline translation: "\r\n" and a lone "\r" both become "\n".
std::string universal_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // The '\n' of a "\r\n" pair is skipped, so the pair yields one newline and one line count.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The prefixes a string literal may carry, in any letter case and order.
struct Prefix {
  bool raw = false, bytes = false, formatted = false;
};
// Only the listed spellings, in any letter case ("Rb", "bR"). Anything else returns nullopt, and
// the caller takes the identifier as a plain name. A 't' prefix marks the literal as formatted,
// like 'f'.
std::optional<Prefix> string_prefix(std::string_view ident) {
  std::string p = base::lower(ident);
  static const std::string_view kValid[] = {"r",  "u",  "b", "br", "rb", "f",
                                            "fr", "rf", "t", "tr", "rt"};
  if (std::find(std::begin(kValid), std::end(kValid), p) == std::end(kValid)) return std::nullopt;
  Prefix out;
  out.raw = p.find('r') != std::string::npos;
  out.bytes = p.find('b') != std::string::npos;
  out.formatted = p.find('f') != std::string::npos || p.find('t') != std::string::npos;
  return out;
}

// Holds the read position, bracket stack, indentation stacks and the lines built so far, so one
// Tokenizer reads its source once.
class Tokenizer {
 public:
  Tokenizer(std::string_view source, std::string_view label)
      : src_(universal_newlines(source)), label_(label) {
    // A byte-order mark is not part of the module.
    if (src_.rfind("\xEF\xBB\xBF", 0) == 0) pos_ = 3;
  }

  std::vector<LogicalLine> run() {
    bool at_line_start = true;
    while (pos_ < src_.size()) {
      // Indentation is measured only where a logical line starts. Physical lines inside brackets
      // continue the current line.
      if (at_line_start && brackets_.empty()) {
        // indentation() has already consumed the blank line, and at_line_start stays true for the
        // next one.
        if (!indentation()) continue;  // blank or comment-only line
        at_line_start = false;
      }
      char c = src_[pos_];
      if (c == ' ' || c == '\t' || c == '\f') {
        ++pos_;
      } else if (c == '#') {
        skip_comment();
      } else if (c == '\n') {
        ++pos_;
        ++line_;
        // A newline inside brackets does not end the logical line.
        if (brackets_.empty()) {
          // A line that produced no tokens yields no LogicalLine.
          if (!current_.empty()) end_logical_line();
          at_line_start = true;
        }
      } else if (c == '\\') {
        // Outside a string, a backslash is valid only directly before a newline; it joins the two
        // physical lines.
        if (pos_ + 1 < src_.size() && src_[pos_ + 1] == '\n') {
          pos_ += 2;
          ++line_;
        } else if (pos_ + 1 >= src_.size()) {
          fail(line_, "unexpected EOF while parsing");
        } else {
          fail(line_, "unexpected character after line continuation character");
        }
      } else if (is_ident_start(static_cast<unsigned char>(c))) {
        name_or_string();
      } else if (is_digit(c) || (c == '.' && pos_ + 1 < src_.size() && is_digit(src_[pos_ + 1]))) {
        number();
      } else if (c == '"' || c == '\'') {
        current_.push_back(string_literal(Prefix{}));
      } else {
        op();
      }
    }
    // The innermost unclosed bracket is reported, at the line where it opened.
    if (!brackets_.empty()) {
      auto [open, open_line] = brackets_.back();
      fail(open_line, std::string("'") + open + "' was never closed");
    }
    if (!current_.empty()) end_logical_line();
    // A module whose last line ends with ':' has a block with no body.
    if (opens_block_) fail(line_, "expected an indented block");
    return std::move(lines_);
  }

 private:
  // Messages read "label:line: message".
  [[noreturn]] void fail(int line, const std::string& message) const {
    throw LintError(label_ + ":" + std::to_string(line) + ": " + message);
  }

  bool at_end() const { return pos_ >= src_.size(); }
  // Returns '\0' past the end, so lookahead tests need no bounds checks.
  char peek(size_t ahead = 0) const {
    return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
  }

  void skip_comment() {
    while (!at_end() && src_[pos_] != '\n') ++pos_;
  }

  // Measures the indentation of a new logical line and checks it against the
  // open blocks. Returns false (having consumed it) for a blank or
  // comment-only line, which has no say in indentation.
  bool indentation() {
    // Example: one tab gives col 8, alt 1, and eight spaces give col 8, alt 8. The columns agree
    // but the alt counts differ, which is the mixed-indentation error raised below. A form feed
    // resets both counts.
    int col = 0, alt = 0;  // tab stops of 8, and of 1, to catch mixed tabs and spaces
    while (!at_end()) {
      char c = src_[pos_];
      if (c == ' ') {
        ++col;
        ++alt;
      } else if (c == '\t') {
        col = (col / 8 + 1) * 8;
        ++alt;
      } else if (c == '\f') {
        col = alt = 0;
      } else {
        break;
      }
      ++pos_;
    }
    if (at_end()) return false;
    if (src_[pos_] == '#') skip_comment();
    if (at_end()) return false;
    if (src_[pos_] == '\n') {
      ++pos_;
      ++line_;
      return false;
    }
    // Deeper indentation is allowed only right after a line ending in ':', and the alt count must
    // grow as well.
    if (col > indents_.back()) {
      if (!opens_block_) fail(line_, "unexpected indent");
      if (alt <= alt_indents_.back())
        fail(line_, "inconsistent use of tabs and spaces in indentation");
      indents_.push_back(col);
      alt_indents_.push_back(alt);
    } else {
      if (opens_block_) fail(line_, "expected an indented block");
      // Dedent pops blocks until the column is reached; landing between two levels is an error.
      while (col < indents_.back()) {
        indents_.pop_back();
        alt_indents_.pop_back();
      }
      if (col != indents_.back())
        fail(line_, "unindent does not match any outer indentation level");
      if (alt != alt_indents_.back())
        fail(line_, "inconsistent use of tabs and spaces in indentation");
    }
    return true;
  }

  void end_logical_line() {
    const Token& last = current_.back();
    // Remembered so that the next line's indentation() can demand or forbid an indent.
    opens_block_ = last.kind == Token::Kind::op && last.text == ":";
    // indentation() ran at this line's start, so the stack size is the line's own level. Callers
    // ensure current_ is not empty.
    lines_.push_back({static_cast<int>(indents_.size()) - 1, std::move(current_)});
    current_.clear();
  }

  void name_or_string() {
    size_t start = pos_;
    while (!at_end() && is_ident_char(static_cast<unsigned char>(src_[pos_]))) ++pos_;
    std::string ident = src_.substr(start, pos_ - start);
    // A name directly before a quote becomes a string prefix only if string_prefix accepts it.
    if (peek() == '"' || peek() == '\'') {
      if (auto prefix = string_prefix(ident)) {
        current_.push_back(string_literal(*prefix));
        return;
      }
    }
    current_.push_back(Token::of(Token::Kind::name, std::move(ident), line_));
  }

  void number() {
    // Only the extent of a number is needed; its value is never computed.
    size_t start = pos_;
    if (peek() == '0' && std::string_view("xXoObB").find(peek(1)) != std::string_view::npos &&
        peek(1) != '\0') {
      pos_ += 2;
      while (!at_end() && (is_hex(src_[pos_]) || src_[pos_] == '_')) ++pos_;
    } else {
      auto digits = [&] {
        while (!at_end() && (is_digit(src_[pos_]) || src_[pos_] == '_')) ++pos_;
      };
      digits();
      if (peek() == '.') {
        ++pos_;
        digits();
      }
      // The exponent is taken only when a digit follows. In "1e", the number is "1" and "e" is
      // then read as a name.
      if ((peek() == 'e' || peek() == 'E') &&
          (is_digit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && is_digit(peek(2))))) {
        pos_ += 2;
        digits();
      }
      if (peek() == 'j' || peek() == 'J') ++pos_;
    }
    current_.push_back(Token::of(Token::Kind::number, src_.substr(start, pos_ - start), line_));
  }

  void op() {
    // Three-character operators come before their two-character prefixes, so "**=" is not read as
    // "**" then "=".
    static const std::string_view kOps[] = {"**=", "//=", ">>=", "<<=", "...", "->", ":=", "**",
                                            "//",  ">>",  "<<",  "<=",  ">=",  "==", "!=", "+=",
                                            "-=",  "*=",  "/=",  "%=",  "&=",  "|=", "^=", "@="};
    std::string_view rest = std::string_view(src_).substr(pos_);
    for (auto o : kOps) {
      if (rest.substr(0, o.size()) == o) {
        current_.push_back(Token::of(Token::Kind::op, std::string(o), line_));
        pos_ += o.size();
        return;
      }
    }
    char c = src_[pos_];
    if (c == '(' || c == '[' || c == '{') {
      brackets_.emplace_back(c, line_);
    } else if (c == ')' || c == ']' || c == '}') {
      if (brackets_.empty()) fail(line_, std::string("unmatched '") + c + "'");
      char open = brackets_.back().first;
      char expected = open == '(' ? ')' : open == '[' ? ']' : '}';
      if (c != expected)
        fail(line_, std::string("closing parenthesis '") + c +
                        "' does not match opening parenthesis '" + open + "'");
      brackets_.pop_back();
    }
    // Any other character becomes a one-character operator token.
    current_.push_back(Token::of(Token::Kind::op, std::string(1, c), line_));
    ++pos_;
  }

  // At an opening quote. Reads the whole literal (decoding plain text
  // literals) and returns its token.
  Token string_literal(const Prefix& prefix) {
    Token tok = Token::of(Token::Kind::string, "", line_);
    tok.bytes = prefix.bytes;
    tok.formatted = prefix.formatted;
    const char quote = src_[pos_];
    // The opening quote repeated twice more marks a triple-quoted literal.
    const bool triple = peek(1) == quote && peek(2) == quote;
    const int start_line = line_;
    pos_ += triple ? 3 : 1;
    if (prefix.formatted) {
      // Nesting recurses; a hostile module must not exhaust the stack.
      if (++formatted_depth_ > kMaxFormattedDepth) fail(start_line, "too many nested f-strings");
      formatted_body(quote, triple, prefix.raw, start_line);
      --formatted_depth_;
      return tok;
    }
    std::string& out = tok.value;
    while (true) {
      if (at_end()) unterminated(triple, start_line);
      char c = src_[pos_];
      // In a triple-quoted literal, a lone quote is text.
      if (c == quote) {
        if (!triple) {
          ++pos_;
          return tok;
        }
        if (peek(1) == quote && peek(2) == quote) {
          pos_ += 3;
          return tok;
        }
        out += c;
        ++pos_;
      } else if (c == '\n') {
        // A raw newline ends a single-quoted literal as an error.
        if (!triple) unterminated(false, start_line);
        out += c;
        ++pos_;
        ++line_;
      } else if (c == '\\') {
        if (pos_ + 1 >= src_.size()) unterminated(triple, start_line);
        if (prefix.raw) {
          // A raw literal keeps the backslash; it still stops a quote from ending it.
          out += c;
          out += src_[pos_ + 1];
          if (src_[pos_ + 1] == '\n') ++line_;
          pos_ += 2;
        } else {
          escape(out, prefix.bytes);
        }
      } else {
        out += c;
        ++pos_;
      }
    }
  }

  [[noreturn]] void unterminated(bool triple, int start_line) const {
    fail(start_line,
         triple ? "unterminated triple-quoted string literal" : "unterminated string literal");
  }

  // At a backslash inside a non-raw literal: decodes one escape sequence the
  // way Python does.
  void escape(std::string& out, bool bytes) {
    // Escape errors are reported at the backslash's line.
    const int at_line = line_;
    char e = src_[pos_ + 1];
    // Skips the backslash and the escape letter; hex_digits then reads the digits that follow.
    pos_ += 2;
    auto hex_digits = [&](int count, const char* what) -> uint32_t {
      uint32_t v = 0;
      for (int i = 0; i < count; ++i) {
        char h = peek();
        if (!is_hex(h)) fail(at_line, std::string("truncated ") + what + " escape");
        v = v * 16 + hex_value(h);
        ++pos_;
      }
      return v;
    };
    switch (e) {
      // A backslash before a newline joins the lines and adds nothing.
      case '\n':
        ++line_;
        return;  // the literal continues on the next line
      case '\\':
        out += '\\';
        return;
      case '\'':
        out += '\'';
        return;
      case '"':
        out += '"';
        return;
      case 'a':
        out += '\a';
        return;
      case 'b':
        out += '\b';
        return;
      case 'f':
        out += '\f';
        return;
      case 'n':
        out += '\n';
        return;
      case 'r':
        out += '\r';
        return;
      case 't':
        out += '\t';
        return;
      case 'v':
        out += '\v';
        return;
      case 'x': {
        uint32_t v = hex_digits(2, "\\xXX");
        // "\xe9" is one byte in a bytes literal and the two UTF-8 bytes of U+00E9 in text.
        if (bytes)
          out += static_cast<char>(v);
        else
          append_utf8(out, v);
        return;
      }
      default:
        break;
    }
    if (e >= '0' && e <= '7') {
      uint32_t v = static_cast<uint32_t>(e - '0');
      // Up to three octal digits: "\101" gives 65. "\777" is 511, kept as its low byte 0xFF in
      // bytes and as U+01FF in text.
      for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i, ++pos_)
        v = v * 8 + static_cast<uint32_t>(peek() - '0');
      if (bytes)
        out += static_cast<char>(v & 0xFF);
      else
        append_utf8(out, v);
      return;
    }
    if (!bytes && e == 'u') {
      append_utf8(out, hex_digits(4, "\\uXXXX"));
      return;
    }
    if (!bytes && e == 'U') {
      uint32_t v = hex_digits(8, "\\UXXXXXXXX");
      if (v > 0x10FFFF) fail(at_line, "illegal Unicode character");
      append_utf8(out, v);
      return;
    }
    if (!bytes && e == 'N') {
      // Named characters are accepted and kept as written: resolving them
      // would need the whole Unicode name table.
      size_t close = src_.find('}', pos_);
      size_t eol = src_.find('\n', pos_);
      // It needs a '{', a non-empty name and a '}' on the same line.
      if (peek() != '{' || close == std::string::npos || close == pos_ + 1 ||
          (eol != std::string::npos && eol < close))
        fail(at_line, "malformed \\N character escape");
      out += "\\N";
      out += src_.substr(pos_, close + 1 - pos_);
      pos_ = close + 1;
      return;
    }
    // Not an escape: Python keeps the backslash and the character.
    out += '\\';
    // Steps back so the caller's loop reads the character after the backslash normally; "\q" gives
    // "\q".
    --pos_;
  }

  // The body of an f-string (or template string) after its opening quote. Its
  // value never counts, so only its extent matters; replacement fields may
  // hold nested strings, quotes included.
  void formatted_body(char quote, bool triple, bool raw, int start_line) {
    // Only the extent matters here. "{{" is a literal brace, and \N{...} is skipped whole so its
    // braces are not taken as a field.
    while (true) {
      if (at_end()) unterminated(triple, start_line);
      char c = src_[pos_];
      if (c == quote && (!triple || (peek(1) == quote && peek(2) == quote))) {
        pos_ += triple ? 3 : 1;
        return;
      }
      if (c == '\n') {
        if (!triple) unterminated(false, start_line);
        ++line_;
        ++pos_;
      } else if (c == '\\') {
        if (pos_ + 1 >= src_.size()) unterminated(triple, start_line);
        if (src_[pos_ + 1] == '\n') ++line_;
        if (!raw && src_[pos_ + 1] == 'N' && peek(2) == '{') {
          size_t close = src_.find('}', pos_);
          if (close == std::string::npos) unterminated(triple, start_line);
          pos_ = close + 1;
        } else {
          pos_ += 2;
        }
      } else if (c == '{') {
        if (peek(1) == '{') {
          pos_ += 2;
        } else {
          ++pos_;
          replacement_field(quote, triple, raw, start_line);
        }
      } else {
        ++pos_;
      }
    }
  }

  // After the '{' of a replacement field: the expression, an optional
  // conversion and an optional format spec, through the closing '}'.
  void replacement_field(char quote, bool triple, bool raw, int start_line) {
    // `depth` counts brackets opened inside the expression, so dict or set braces and slices do
    // not end the field. A '}' at depth 0 closes it.
    int depth = 0;
    while (true) {
      if (at_end()) unterminated(triple, start_line);
      char c = src_[pos_];
      if (c == '"' || c == '\'') {
        string_literal(Prefix{});
      } else if (is_ident_start(static_cast<unsigned char>(c))) {
        size_t start = pos_;
        while (!at_end() && is_ident_char(static_cast<unsigned char>(src_[pos_]))) ++pos_;
        // Identifiers are read whole so that a prefix before a nested string is recognised.
        if (peek() == '"' || peek() == '\'') {
          if (auto prefix = string_prefix(std::string_view(src_).substr(start, pos_ - start)))
            string_literal(*prefix);
        }
      } else if (c == '(' || c == '[' || c == '{') {
        ++depth;
        ++pos_;
      } else if (c == ')' || c == ']') {
        --depth;
        ++pos_;
      } else if (c == '}') {
        ++pos_;
        // Returns when the brace closes the field (depth was 0); otherwise it closes an inner
        // bracket.
        if (depth-- == 0) return;
      } else if (c == '#') {
        skip_comment();
      } else if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ':' && depth == 0) {
        ++pos_;
        format_spec(quote, triple, raw, start_line);
        return;
      } else {
        ++pos_;
      }
    }
  }

  // A format spec is literal text with nested fields, ended by the field's '}'.
  void format_spec(char quote, bool triple, bool raw, int start_line) {
    // Reaching the string's closing quote before '}' is an error; a nested '{' is a field of its
    // own.
    while (true) {
      if (at_end()) unterminated(triple, start_line);
      char c = src_[pos_];
      if (c == quote && (!triple || (peek(1) == quote && peek(2) == quote)))
        fail(start_line, "f-string: expecting '}'");
      if (c == '\n') {
        if (!triple) unterminated(false, start_line);
        ++line_;
        ++pos_;
      } else if (c == '{') {
        ++pos_;
        replacement_field(quote, triple, raw, start_line);
      } else if (c == '}') {
        ++pos_;
        return;
      } else {
        ++pos_;
      }
    }
  }

  std::string src_;
  std::string label_;
  size_t pos_ = 0;
  int line_ = 1;
  std::vector<std::pair<char, int>> brackets_;  // open bracket and its line
  // Starting with 0 keeps back() valid at the top level. alt_indents_ runs in parallel with the
  // tab-as-one counts.
  std::vector<int> indents_ = {0};
  std::vector<int> alt_indents_ = {0};
  bool opens_block_ = false;  // the last logical line ended with ':'
  static constexpr int kMaxFormattedDepth = 150;
  int formatted_depth_ = 0;
  std::vector<Token> current_;
  std::vector<LogicalLine> lines_;
};

bool is_op(const Token& t, std::string_view text) {
  return t.kind == Token::Kind::op && t.text == text;
}

// Only these words are rejected as names; words missing from the list count as names.
bool is_keyword(std::string_view name) {
  static const std::string_view kKeywords[] = {
      "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
      "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
      "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
      "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};
  return std::find(std::begin(kKeywords), std::end(kKeywords), name) != std::end(kKeywords);
}

// Statements that open a block: their bodies are not module level, even on
// the same line ("if x: A = 'y'").
bool is_compound_start(const Token& t) {
  static const std::string_view kStarts[] = {"if",    "elif", "else", "for",    "while",   "def",
                                             "class", "with", "try",  "except", "finally", "async"};
  // A decorator line opens a definition.
  if (is_op(t, "@")) return true;
  return t.kind == Token::Kind::name &&
         std::find(std::begin(kStarts), std::end(kStarts), t.text) != std::end(kStarts);
}

using Span = std::vector<Token>;

// Splits at `sep` where no bracket is open.
std::vector<Span> split_top(const Span& tokens, std::string_view sep) {
  // Always at least one part, with the separators dropped. "==", ":=" and "+=" are single tokens
  // and never equal "=". "A = B = 'x'" splits into [A], [B], ['x'].
  std::vector<Span> parts(1);
  int depth = 0;
  for (const auto& t : tokens) {
    if (t.kind == Token::Kind::op) {
      if (t.text == "(" || t.text == "[" || t.text == "{") ++depth;
      if (t.text == ")" || t.text == "]" || t.text == "}") --depth;
      if (depth == 0 && t.text == sep) {
        parts.emplace_back();
        continue;
      }
    }
    parts.back().push_back(t);
  }
  return parts;
}

// Removes parentheses that wrap the whole span: "(('a' 'b'))" -> "'a' 'b'".
Span strip_parens(Span span) {
  // The loop strips only when the first '(' closes at the last token. In "('a') + ('b')" the depth
  // returns to 0 early, so nothing is stripped. "()" strips to empty.
  while (span.size() >= 2 && is_op(span.front(), "(") && is_op(span.back(), ")")) {
    int depth = 0;
    bool wraps = true;
    for (size_t i = 0; i < span.size(); ++i) {
      const Token& t = span[i];
      if (is_op(t, "(") || is_op(t, "[") || is_op(t, "{")) ++depth;
      if (is_op(t, ")") || is_op(t, "]") || is_op(t, "}")) --depth;
      if (depth == 0 && i + 1 < span.size()) {
        wraps = false;
        break;
      }
    }
    if (!wraps) break;
    span = Span(span.begin() + 1, span.end() - 1);
  }
  return span;
}

// The text of a right-hand side made of text literals only, joined.
std::optional<std::string> text_literal(const Span& rhs) {
  // Adjacent literals join as in Python: "('a' 'b')" gives "ab". Any bytes literal, formatted
  // literal or other token gives nullopt.
  Span span = strip_parens(rhs);
  if (span.empty()) return std::nullopt;
  std::string value;
  for (const auto& t : span) {
    if (t.kind != Token::Kind::string || t.bytes || t.formatted) return std::nullopt;
    value += t.value;
  }
  return value;
}

std::optional<std::string> plain_name(const Span& target) {
  Span span = strip_parens(target);
  // Exactly one non-keyword name, parentheses allowed. Tuples, attributes, subscripts and
  // annotated targets such as "A: str" have more tokens and are rejected.
  if (span.size() != 1 || span[0].kind != Token::Kind::name || is_keyword(span[0].text))
    return std::nullopt;
  return span[0].text;
}

}  // namespace

std::vector<PythonConstant> module_constants(std::string_view source, std::string_view label) {
  std::vector<PythonConstant> constants;
  for (const auto& line : Tokenizer(source, label).run()) {
    if (line.depth != 0 || line.tokens.empty()) continue;
    // Covers one-line bodies such as "if x: A = 'y'", and any other line ending in ':'.
    if (is_compound_start(line.tokens.front()) || is_op(line.tokens.back(), ":")) continue;
    for (const auto& statement : split_top(line.tokens, ";")) {
      std::vector<Span> parts = split_top(statement, "=");
      if (parts.size() < 2) continue;
      // The value is the last part, and every part before it is a target: "A = B = 'x'" records
      // both A and B.
      auto value = text_literal(parts.back());
      if (!value) continue;
      for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto name = plain_name(parts[i]);
        if (!name) continue;
        // A later literal assignment replaces the earlier entry, so the last one wins and sits at
        // its position. Assignments of non-literals leave entries as they are.
        std::erase_if(constants, [&](const PythonConstant& c) { return c.name == *name; });
        constants.push_back({*name, *value, parts[i].front().line});
      }
    }
  }
  return constants;
}

std::map<std::string, std::string> python_constants_in_source(std::string_view source,
                                                              std::string_view prefix,
                                                              std::string_view label) {
  std::map<std::string, std::string> out;
  for (auto& c : module_constants(source, label))
    if (c.name.rfind(prefix, 0) == 0) out[c.name] = c.value;
  return out;
}

std::map<std::string, std::string> python_constants(const std::string& path,
                                                    std::string_view prefix) {
  // The path serves as the label in error messages.
  return python_constants_in_source(read_source_text(path), prefix, path);
}

std::string read_source_text(const std::string& path) {
  try {
    return decode_utf8_replacing(base::read_file(path));
  } catch (const std::runtime_error& e) {
    // Read failures are reported as LintError with the same message.
    throw LintError(e.what());
  }
}

// Invalid UTF-8 is replaced with U+FFFD, one replacement for each maximal ill-formed prefix; valid
// sequences pass unchanged.
std::string decode_utf8_replacing(std::string_view bytes) {
  static const std::string kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    unsigned char b = byte(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Well-formed sequences per the Unicode standard's table: lead byte,
    // then the allowed range of the second byte, then plain continuations.
    int length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      // Bounds on the second byte exclude overlong forms (E0, F0), surrogates (ED) and code points
      // above U+10FFFF (F4).
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t k = 1;
    // The scan also stops at the end of input, so a truncated sequence has k < length.
    for (; k < static_cast<size_t>(length) && i + k < n; ++k) {
      unsigned char c = byte(i + k);
      unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (c < l || c > h) break;
    }
    if (k == static_cast<size_t>(length)) {
      out.append(bytes.substr(i, k));
    } else {
      out += kReplacement;  // the maximal valid prefix counts as one
    }
    // Only the bytes examined are consumed. For E2 82 'A', k stops at 2, one replacement is
    // written, and 'A' is kept.
    i += k;
  }
  return out;
}

}  // namespace quorvane::core::lint
