/*
 * Tests two groups of helpers: the coverage gate, which compares declared systems with coverage
 * rows and says whether a finding can be stated firmly, and the freshness helpers that turn
 * timestamps into ages, licence expiry and a one-word health. `evaluate` builds a `CoverageGate`
 * whose `assertable` flag, `reason()` and `qualify()` are checked together. The time checks pass
 * `now` explicitly, except one that pins the shared clock and then unpins it.
 */
#include "core/coverage.h"

#include <gtest/gtest.h>

#include "base/clock.h"

namespace quorvane::core {
namespace {

// Builds a row shaped like a coverage query result; passing `std::nullopt` for edges stores a null
// `edge_completeness`, which the gate treats the same as "unknown".
Row coverage_row(const std::string& kind, const std::string& name, const std::string& completeness,
                 std::optional<std::string> edges) {
  auto names = std::make_shared<std::vector<std::string>>(
      std::vector<std::string>{"kind", "name", "completeness", "edge_completeness"});
  return Row(names, {Value(kind), Value(name), Value(completeness), Value(edges)});
}

TEST(CoverageGate, ReportsEachShortfallSeparately) {
  struct Case {
    const char* name;
    std::vector<SystemLabel> declared;
    std::vector<Row> rows;
    bool assertable;
    const char* reason;
  };
  // A reason joins its groups with "; " in a fixed order: never collected, partially covered, then
  // inventoried without field detail. Labels in a group are sorted, so "gcp/prod" comes before
  // "python/z". Partial completeness hides unknown edges, a completeness of "unknown" counts as
  // partial, and rows for undeclared systems such as x/9 are ignored.
  const Case cases[] = {
      {"nothing declared", {}, {}, true, "all declared systems fully covered"},
      {"edges unknown",
       {{"hubspot", "portal"}, {"gcp", "prod"}},
       {coverage_row("hubspot", "portal", "complete", "complete"),
        coverage_row("gcp", "prod", "complete", "unknown")},
       false,
       "inventoried but no field-level detail: gcp/prod"},
      {"uncollected listed sorted",
       {{"python", "z"}, {"gcp", "prod"}},
       {},
       false,
       "never collected: gcp/prod, python/z"},
      {"partial wins over edges",
       {{"n8n", "main"}},
       {coverage_row("n8n", "main", "partial", "unknown")},
       false,
       "partially covered: n8n/main"},
      {"null edge completeness is unknown",
       {{"zapier", "z"}},
       {coverage_row("zapier", "z", "complete", std::nullopt)},
       false,
       "inventoried but no field-level detail: zapier/z"},
      {"all three, undeclared rows ignored",
       {{"a", "1"}, {"b", "2"}, {"c", "3"}},
       {coverage_row("b", "2", "unknown", "complete"), coverage_row("c", "3", "complete", "partial"),
        coverage_row("x", "9", "partial", "partial")},
       false,
       "never collected: a/1; partially covered: b/2; inventoried but no field-level detail: c/3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoverageGate g = evaluate(c.declared, c.rows);
    EXPECT_EQ(g.assertable, c.assertable);
    EXPECT_EQ(g.reason(), c.reason);
  }
  // When the gate is not assertable, `qualify` appends " -- candidates only (reason)". With
  // nothing declared it returns the claim unchanged.
  CoverageGate g = evaluate({{"hubspot", "portal"}, {"gcp", "prod"}},
                            {coverage_row("hubspot", "portal", "complete", "complete"),
                             coverage_row("gcp", "prod", "complete", "unknown")});
  EXPECT_EQ(g.qualify("3 have no reader of any kind"),
            "3 have no reader of any kind -- candidates only (inventoried but no field-level "
            "detail: gcp/prod)");
  EXPECT_EQ(evaluate({}, {}).qualify("claim"), "claim");
}

TEST(Freshness, AgesAndExpiry) {
  const int64_t now = 1767323045;  // 2026-01-02T03:04:05Z
  // `now` is the same instant as this string, so the age is 0. One hour earlier gives 3600,
  // whether written with Z or +00:00.
  EXPECT_EQ(age_seconds("2026-01-02T03:04:05Z", now), 0);
  EXPECT_EQ(age_seconds("2026-01-02T02:04:05+00:00", now), 3600);
  EXPECT_EQ(age_seconds("2026-01-02T02:04:05Z", now), age_seconds("2026-01-02T02:04:05+00:00", now));
  EXPECT_EQ(age_seconds("2026-01-03T00:00:00+00:00", now), 0);  // the future is 0 old
  // Text that cannot be parsed, an empty string and a missing value all give no age, not 0.
  EXPECT_EQ(age_seconds("yesterday", now), std::nullopt);
  EXPECT_EQ(age_seconds("", now), std::nullopt);
  EXPECT_EQ(age_seconds(std::nullopt, now), std::nullopt);
  // 5400 seconds is 1.5 hours.
  EXPECT_EQ(age_hours("2026-01-02T01:34:05Z", now), 1.5);

  // 24 hours is 86400 s. An age of exactly 86400 is not expired, 86401 is, and a missing timestamp
  // never expires.
  EXPECT_FALSE(licence_expired("2026-01-01T03:04:05Z", 24, now));  // exactly at the limit
  EXPECT_TRUE(licence_expired("2026-01-01T03:04:04Z", 24, now));
  EXPECT_FALSE(licence_expired(std::nullopt, 24, now));
  // With the clock pinned, the one-argument form measures from the pinned time (5 s here). The
  // clock is unpinned afterwards so that later tests are unaffected.
  base::pin_clock(now);
  EXPECT_EQ(age_seconds("2026-01-02T03:04:00Z"), 5);
  base::pin_clock(std::nullopt);
}

TEST(Freshness, HealthWords) {
  const int64_t now = 1767323045;
  struct Case {
    std::optional<std::string> checked_at;
    int64_t failures;
    const char* want;
  };
  // cadence 3600 s, stale after 2 cadences, broken after 3 failures
  const Case cases[] = {
      {"2026-01-02T03:04:04Z", 3, "broken"},
      {std::nullopt, 3, "broken"},
      {std::nullopt, 2, "never"},
      {"not a time", 0, "never"},
      {"2026-01-02T01:04:05Z", 0, "fresh"},  // exactly two cadences old
      {"2026-01-02T01:04:04Z", 0, "stale"},
      {"2026-01-02T03:00:00Z", 2, "fresh"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(health(c.checked_at, c.failures, 3600, 2, 3, now), c.want)
        << c.checked_at.value_or("(none)") << " " << c.failures;
}

}  // namespace
}  // namespace quorvane::core
