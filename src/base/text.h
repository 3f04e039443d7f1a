// Small text helpers shared by every subsystem, and the one quoting rule that
// every user-facing message uses for values a user supplied.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::base {

// Leading and trailing white space removed (ASCII space, tab, CR, LF, VT, FF).
std::string trim(std::string_view text);
// ASCII lower / upper case; other bytes are copied unchanged.
std::string lower(std::string_view text);
std::string upper(std::string_view text);
bool is_space(char c);
bool contains_space(std::string_view text);

std::vector<std::string> split(std::string_view text, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// Quoted form of a text: between single quotes. A quote, a backslash or a
// control character inside is written as a backslash escape, so the result
// always reads back unambiguously.
std::string quoted(std::string_view text);
// A list of names: square brackets around quoted items separated by ", ".
std::string quoted_list(const std::vector<std::string>& items);

// The first `n` characters (UTF-8 code points) of `text`.
std::string utf8_cut(std::string_view text, size_t n);
// Code points in `text` (bytes that are not continuation bytes).
size_t utf8_length(std::string_view text);
// Pads with blanks on the right (left-aligns) or on the left (right-aligns) to
// `width` characters; longer text is returned whole.
std::string pad_right(std::string_view text, size_t width);
std::string pad_left(std::string_view text, size_t width);

// "s" when count is not 1.
inline const char* plural(long long count) { return count == 1 ? "" : "s"; }

}  // namespace quorvane::base
