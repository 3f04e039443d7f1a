// When the graph may claim an absence, and how fresh a system's picture is.
// A claim that nothing reads a field leads people to delete the field, so it
// is licensed only when every declared system was collected completely, edges
// included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.h"

namespace quorvane::core {

struct SystemLabel {
  std::string kind;
  std::string name;
};

struct CoverageGate {
  bool assertable = true;
  std::vector<std::string> uncollected;    // "{kind}/{name}" without a coverage row
  std::vector<std::string> partial;        // automation list not complete
  std::vector<std::string> edges_unknown;  // list complete, edges not

  // Why absence claims are (not) licensed.
  std::string reason() const;
  // The claim unchanged when assertable, else "{claim} -- candidates only ({reason})".
  std::string qualify(std::string_view claim) const;
};

// `coverage_rows` are coverage rows joined with their system's `kind` and
// `name` (Store::coverage). Rows of undeclared systems are ignored.
CoverageGate evaluate(const std::vector<SystemLabel>& declared_systems,
                      const std::vector<Row>& coverage_rows);

// Seconds from `stamp` to `now` (never below 0); absent for an absent, empty
// or unparseable stamp. `now` defaults to the current UTC time.
std::optional<int64_t> age_seconds(const std::optional<std::string>& stamp,
                                   std::optional<int64_t> now = {});
std::optional<double> age_hours(const std::optional<std::string>& stamp,
                                std::optional<int64_t> now = {});
// True exactly when the stamp's age in hours exists and exceeds the limit.
bool licence_expired(const std::optional<std::string>& stamp, double max_age_hours,
                     std::optional<int64_t> now = {});
// "fresh", "stale", "broken" or "never"; broken takes precedence.
std::string health(const std::optional<std::string>& checked_at, int64_t consecutive_failures,
                   double cadence_seconds, double stale_after_cadences,
                   int64_t broken_after_failures, std::optional<int64_t> now = {});

}  // namespace quorvane::core
