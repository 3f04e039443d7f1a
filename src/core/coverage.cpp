/*
 * Turns coverage rows into a gate that decides whether absence claims are licensed, and measures
 * how old a stamp is. evaluate indexes the rows by kind and name, then puts each declared system
 * into at most one bucket: no row, automation list not complete, or edges not complete. The gate
 * is assertable only when all three buckets are empty, and reason and qualify turn the buckets
 * into text. The age functions build on each other: age_seconds parses and clamps, age_hours
 * scales, and licence_expired and health compare the result with limits.
 */
#include "core/coverage.h"

#include <algorithm>
#include <map>

#include "base/clock.h"
#include "base/text.h"

namespace quorvane::core {

std::string CoverageGate::reason() const {
  std::vector<std::string> parts;
  // Items are taken by value, so sorting here leaves the gate's own vectors in declaration order;
  // an empty bucket adds no part.
  auto add = [&](const char* label, std::vector<std::string> items) {
    if (items.empty()) return;
    std::sort(items.begin(), items.end());
    parts.push_back(std::string(label) + base::join(items, ", "));
  };
  add("never collected: ", uncollected);
  add("partially covered: ", partial);
  add("inventoried but no field-level detail: ", edges_unknown);
  if (parts.empty()) return "all declared systems fully covered";
  return base::join(parts, "; ");
}

std::string CoverageGate::qualify(std::string_view claim) const {
  if (assertable) return std::string(claim);
  return std::string(claim) + " -- candidates only (" + reason() + ")";
}

CoverageGate evaluate(const std::vector<SystemLabel>& declared_systems,
                      const std::vector<Row>& coverage_rows) {
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> by_system;
  for (const auto& r : coverage_rows) {
    // A row without the edge_completeness column, or with null there, counts as unknown, which
    // keeps the system out of full coverage.
    std::string edges = r.has("edge_completeness") && !r.is_null("edge_completeness")
                            ? r.text("edge_completeness")
                            : "unknown";
    // A later row for the same kind and name overwrites an earlier one.
    by_system[{r.text("kind"), r.text("name")}] = {r.text("completeness"), edges};
  }
  CoverageGate gate;
  for (const auto& s : declared_systems) {
    std::string label = s.kind + "/" + s.name;
    auto it = by_system.find({s.kind, s.name});
    // The buckets are tested in order and exclude each other: a system whose list is partial lands
    // only in partial, even when its edges are also incomplete.
    if (it == by_system.end()) gate.uncollected.push_back(label);
    else if (it->second.first != "complete") gate.partial.push_back(label);
    else if (it->second.second != "complete") gate.edges_unknown.push_back(label);
  }
  gate.assertable = gate.uncollected.empty() && gate.partial.empty() && gate.edges_unknown.empty();
  return gate;
}

std::optional<int64_t> age_seconds(const std::optional<std::string>& stamp,
                                   std::optional<int64_t> now) {
  if (!stamp || stamp->empty()) return std::nullopt;
  auto at = base::parse_iso8601(*stamp);
  if (!at) return std::nullopt;
  int64_t current = now ? *now : base::now_seconds();
  // Clamped so a stamp in the future reads as age 0, not a negative age.
  return std::max<int64_t>(0, current - *at);
}

std::optional<double> age_hours(const std::optional<std::string>& stamp, std::optional<int64_t> now) {
  auto s = age_seconds(stamp, now);
  if (!s) return std::nullopt;
  return static_cast<double>(*s) / 3600.0;
}

bool licence_expired(const std::optional<std::string>& stamp, double max_age_hours,
                     std::optional<int64_t> now) {
  auto h = age_hours(stamp, now);
  // An absent or unparseable stamp never counts as expired.
  return h && *h > max_age_hours;
}

std::string health(const std::optional<std::string>& checked_at, int64_t consecutive_failures,
                   double cadence_seconds, double stale_after_cadences,
                   int64_t broken_after_failures, std::optional<int64_t> now) {
  // Failures are checked before the stamp, so a system that never succeeded but failed often
  // enough reads broken rather than never.
  if (consecutive_failures >= broken_after_failures) return "broken";
  auto age = age_seconds(checked_at, now);
  if (!age) return "never";
  // With a cadence of 3600 s and 2 stale cadences, a check 7201 s old is stale and one 7200 s old
  // is still fresh.
  if (static_cast<double>(*age) > cadence_seconds * stale_after_cadences) return "stale";
  return "fresh";
}

}  // namespace quorvane::core
