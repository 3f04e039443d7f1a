// The one source of timestamps. Every stamp the system writes is UTC,
// ISO-8601, second precision, offset written "+00:00", so text comparison is
// time order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::base {

// Seconds since the Unix epoch: the pinned time when one is set, else the
// system clock. Thread-safe.
int64_t now_seconds();
// now_seconds() as "YYYY-MM-DDTHH:MM:SS+00:00".
std::string now();
std::string format_utc(int64_t epoch_seconds);

// Parses an ISO-8601 date-time ("2026-01-02T03:04:05", optional fraction,
// then "Z", "+HH:MM", "-HH:MM" or nothing, which is taken as UTC; a blank may
// stand for the "T"). Absent when the text does not parse.
std::optional<int64_t> parse_iso8601(std::string_view text);

// Test seam: while set, now_seconds() returns the pinned value. Pass nullopt to
// return to the real clock.
void pin_clock(std::optional<int64_t> epoch_seconds);
// Moves a pinned clock forward; no effect on the real clock.
void advance_clock(int64_t seconds);

}  // namespace quorvane::base
