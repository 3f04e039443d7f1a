/*
 * Tests small base helpers: quoting for messages, the clock and its pinning, ISO 8601 parsing,
 * hashing, random hex, and JSON text output.
 */
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/json.h"
#include "base/text.h"

#include <nlohmann/json.hpp>

namespace quorvane::base {
namespace {

TEST(Quoted, EscapesWhatWouldBeAmbiguous) {
  // quoted wraps text in single quotes and escapes the quote, the backslash, newlines and other
  // control bytes as backslash sequences, so the text inside is unambiguous.
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "'plain'"},
      {"it's", "'it\\'s'"},
      {"a\\b", "'a\\\\b'"},
      {"line\nbreak", "'line\\nbreak'"},
      {"", "''"},
      {"\x01", "'\\x01'"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quoted(in), out);
  EXPECT_EQ(quoted_list({"hubspot", "gcp"}), "['hubspot', 'gcp']");
  EXPECT_EQ(quoted_list({}), "[]");
}

TEST(Clock, FormatsUtcWithOffsetAndCanBePinned) {
  // pin_clock fixes now() at a number of seconds since the epoch, advance_clock moves the pinned
  // value forward, and nullopt returns to the real clock.
  pin_clock(1767323045);  // 2026-01-02T03:04:05Z
  EXPECT_EQ(now(), "2026-01-02T03:04:05+00:00");
  advance_clock(60);
  EXPECT_EQ(now(), "2026-01-02T03:05:05+00:00");
  pin_clock(std::nullopt);
  // The real clock keeps the same 25-character shape: 19 characters of date and time, then the
  // "+00:00" offset.
  EXPECT_EQ(now().size(), 25u);
  EXPECT_EQ(now().substr(19), "+00:00");
}

TEST(Clock, ParsesIso8601Forms) {
  // Every accepted row names the same instant. A missing zone counts as UTC, fractional seconds
  // are dropped, and an offset is taken off: 05:04 at +02:00 and 01:04 at -0200 both land on 03:04
  // UTC. A month of 13, trailing text and empty input give nullopt.
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"2026-01-02T03:04:05Z", 1767323045},
      {"2026-01-02T03:04:05+00:00", 1767323045},
      {"2026-01-02T03:04:05", 1767323045},
      {"2026-01-02 03:04:05.123", 1767323045},
      {"2026-01-02T05:04:05+02:00", 1767323045},
      {"2026-01-02T01:04:05-0200", 1767323045},
      {"yesterday", std::nullopt},
      {"2026-13-02T03:04:05Z", std::nullopt},
      {"2026-01-02T03:04:05Zjunk", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_iso8601(text), want) << text;
}

TEST(Crypto, Sha256AndRandomHex) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hmac_sha256_hex("key", "The quick brown fox jumps over the lazy dog"),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
  // The argument counts lowercase hex digits, not bytes; two draws of 16 are expected to differ.
  std::string a = random_hex(16), b = random_hex(16);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(random_hex(32).size(), 32u);
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  // Texts of different lengths compare unequal, not just texts with different bytes.
  EXPECT_FALSE(constant_time_equal("abc", "ab"));
}

TEST(Json, StoredDocumentsHaveSortedKeysAndSurviveBadUtf8) {
  nlohmann::json doc = {{"zeta", 1}, {"alpha", {{"b", 2}, {"a", 1}}}};
  // Keys come out sorted at every level, with no spaces; below, text that is not valid UTF-8 must
  // still produce output rather than throw.
  EXPECT_EQ(json_text(doc), R"({"alpha":{"a":1,"b":2},"zeta":1})");
  nlohmann::json bad = std::string("a\xff" "b");
  EXPECT_NO_THROW(json_text(bad));
}

}  // namespace
}  // namespace quorvane::base
