/*
 * Keeps the process's one clock, which is either the system clock or a pinned value held in an
 * atomic, and converts between epoch seconds and ISO-8601 text. now_seconds reads the pin first;
 * format_utc prints through gmtime_r. parse_iso8601 checks fixed character positions, skips any
 * fraction, applies an offset and counts days with days_from_civil. pin_clock and advance_clock
 * change only the atomic, so every later now() sees them.
 */
#include "base/clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace quorvane::base {
namespace {

// INT64_MIN marks "not pinned", so that one value cannot itself be pinned.
constexpr int64_t kUnpinned = INT64_MIN;
std::atomic<int64_t> g_pinned{kUnpinned};

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reads exactly `n` digits at `pos`; on a short string or non-digit it fails and leaves `out`
// untouched.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

int64_t now_seconds() {
  int64_t pinned = g_pinned.load();
  if (pinned != kUnpinned) return pinned;
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string format_utc(int64_t epoch_seconds) {
  std::time_t t = static_cast<std::time_t>(epoch_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string now() { return format_utc(now_seconds()); }

std::optional<int64_t> parse_iso8601(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The 4-digit check and the length check come before any indexing, so positions 4 to 18 are
  // always in range when read.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) ||
      s[7] != '-' || !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
      !digits(s, 17, 2, se))
    return std::nullopt;
  // Checks ranges only: any day up to 31 passes for every month, and a second of 60 is allowed.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  size_t pos = 19;
  // Fraction digits are skipped, not kept, so results have second precision; a dot with no digits
  // after it fails.
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    ++pos;
    size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  int64_t offset = 0;
  if (pos < s.size()) {
    char c = s[pos];
    if ((c == 'Z' || c == 'z') && pos + 1 == s.size()) {
      pos += 1;
    } else if (c == '+' || c == '-') {
      int oh, om = 0;
      // Accepts +HH, +HHMM and +HH:MM, with nothing after. "+05:30" gives 19800 s, subtracted
      // below so the result is UTC: 03:04:05+01:00 becomes 02:04:05 UTC.
      if (!digits(s, pos + 1, 2, oh)) return std::nullopt;
      size_t p = pos + 3;
      if (p < s.size() && s[p] == ':') ++p;
      if (p < s.size()) {
        if (!digits(s, p, 2, om)) return std::nullopt;
        p += 2;
      }
      if (p != s.size() || oh > 23 || om > 59) return std::nullopt;
      offset = (oh * 3600 + om * 60) * (c == '-' ? -1 : 1);
      pos = p;
    } else {
      return std::nullopt;
    }
  }
  int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  return days * 86400 + h * 3600 + mi * 60 + se - offset;
}

void pin_clock(std::optional<int64_t> epoch_seconds) {
  g_pinned.store(epoch_seconds ? *epoch_seconds : kUnpinned);
}

void advance_clock(int64_t seconds) {
  int64_t cur = g_pinned.load();
  // Compare-and-swap loop: a failed exchange reloads `cur` and retries, so concurrent advances add
  // up. It stops without change once the clock is unpinned.
  while (cur != kUnpinned && !g_pinned.compare_exchange_weak(cur, cur + seconds)) {
  }
}

}  // namespace quorvane::base
