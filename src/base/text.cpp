/*
 * ASCII-only helpers for trimming, case, splitting, joining and replacing, plus the quoting rule
 * and UTF-8 measures that count code points by skipping continuation bytes; no locale is
 * consulted.
 */
#include "base/text.h"

#include <cstdio>

namespace quorvane::base {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool contains_space(std::string_view text) {
  for (char c : text)
    if (is_space(c)) return true;
  return false;
}

std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) ++b;
  while (e > b && is_space(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::vector<std::string> split(std::string_view text, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator returns the whole text as one part, because an empty pattern would match at
  // every position and never advance.
  if (sep.empty()) {
    out.emplace_back(text);
    return out;
  }
  size_t start = 0;
  while (true) {
    // Separators at the edges or next to each other give empty parts: splitting ,a, at "," yields
    // "", "a", "".
    size_t pos = text.find(sep, start);
    if (pos == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, pos - start));
    start = pos + sep.size();
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Searching resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again: replacing a with aa in aa gives aaaa.
    pos += to.size();
  }
  return text;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (unsigned char c : text) {
    switch (c) {
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Other control bytes and DEL become \x with two hex digits, so byte 1 becomes \x01; bytes
        // from 0x80 up pass unchanged, which keeps UTF-8 readable.
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '\'';
  return out;
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += quoted(items[i]);
  }
  out += "]";
  return out;
}

size_t utf8_length(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string utf8_cut(std::string_view text, size_t n) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Cuts just before the (n+1)th lead byte, so a multi-byte character is never split; with n =
      // 0 the result is empty.
      if (seen == n) return std::string(text.substr(0, i));
      ++seen;
    }
  }
  return std::string(text);
}

std::string pad_right(std::string_view text, size_t width) {
  size_t len = utf8_length(text);
  std::string out(text);
  // Width is counted in code points, so padding "é" to 3 adds two blanks, not one.
  if (len < width) out.append(width - len, ' ');
  return out;
}

std::string pad_left(std::string_view text, size_t width) {
  size_t len = utf8_length(text);
  if (len >= width) return std::string(text);
  return std::string(width - len, ' ') + std::string(text);
}

}  // namespace quorvane::base
