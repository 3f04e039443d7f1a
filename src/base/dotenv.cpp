/*
 * Turns `.env` text into a key-to-value map: the text is split at line terminators, each line is
 * trimmed and cut at its first '=', and the value is quote-stripped; reading a missing file gives
 * an empty map rather than an error.
 */
#include "base/dotenv.h"

#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/text.h"

namespace quorvane::base {

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  bool open = false;  // whether `current` holds a line not yet ended
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t terminator = 0;
    if (c == '\r') {
      // CR followed by LF counts as one two-byte terminator, so a CR LF b gives two lines, not
      // three with an empty one between.
      terminator = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    } else if (c == '\n' || c == '\v' || c == '\f' || (c >= 0x1c && c <= 0x1e)) {
      terminator = 1;
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x85) {
      terminator = 2;  // NEL
    } else if (c == 0xe2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      terminator = 3;  // LINE SEPARATOR, PARAGRAPH SEPARATOR
    }
    if (terminator) {
      lines.push_back(std::move(current));
      current.clear();
      open = false;
      // Skips the rest of a multi-byte terminator; the loop's ++i then moves past its last byte.
      i += terminator - 1;
    } else {
      current += static_cast<char>(c);
      open = true;
    }
  }
  // Only a final unterminated line is added here, so text ending in a terminator gives no trailing
  // empty line, while a, LF, LF, b keeps the empty middle line.
  if (open) lines.push_back(std::move(current));
  return lines;
}

std::string strip_quotes(std::string_view text) {
  std::string t = trim(text);
  size_t b = t.find_first_not_of("'\"");
  if (b == std::string::npos) return {};
  size_t e = t.find_last_not_of("'\"");
  return t.substr(b, e - b + 1);
}

std::map<std::string, std::string> parse_dotenv(std::string_view text) {
  std::map<std::string, std::string> entries;
  for (const auto& raw : split_lines(text)) {
    std::string line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(std::string_view(line).substr(0, eq));
    // A line such as "=value" names nothing anyone could ask for.
    if (key.empty()) continue;
    entries[key] = strip_quotes(std::string_view(line).substr(eq + 1));
  }
  return entries;
}

std::map<std::string, std::string> read_dotenv(const std::string& path) {
  std::error_code ec;
  // An error from exists() is treated as missing, so a path that cannot be checked also yields an
  // empty map.
  if (!std::filesystem::exists(path, ec)) return {};
  return parse_dotenv(read_file(path));
}

}  // namespace quorvane::base
