// The `.env` file as every reader of it (the command line, the web shell's
// secret store) parses it: one KEY=value per line, no export prefix, no
// escapes, no expansion, no trailing comments. Values are handed to the
// caller and never printed; only key names belong in messages.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::base {

// `text` split at every line terminator (LF, CR LF, CR, VT, FF, the file,
// group and record separators, NEL, and the Unicode line and paragraph
// separators), the terminators dropped.
std::vector<std::string> split_lines(std::string_view text);

// `text` trimmed, then stripped of every leading and trailing single- and
// double-quote character (a run of them, not only a matching pair).
std::string strip_quotes(std::string_view text);

// Parses `.env` text. Blank lines, lines beginning with '#' and lines without
// '=' are skipped; the key is the trimmed text before the first '=', the
// value everything after it, trimmed and quote-stripped; a later line wins.
std::map<std::string, std::string> parse_dotenv(std::string_view text);

// Reads and parses a `.env` file; a missing file reads as empty. Throws
// std::runtime_error when the file exists but cannot be read.
std::map<std::string, std::string> read_dotenv(const std::string& path);

}  // namespace quorvane::base
