// The store's named writes, on both databases.
#include <gtest/gtest.h>

#include "backend.h"
#include "base/clock.h"
#include "core/ref.h"
#include "core/store.h"

namespace quorvane::core {
namespace {

AutomationSpec automation(const std::string& id, const std::string& source_key = "portal:api",
                          const std::string& method = "api") {
  AutomationSpec a;
  a.system_kind = "hubspot";
  a.system_name = "portal";
  a.local_id = id;
  a.name = "Flow " + id;
  a.method = method;
  a.source_key = source_key;
  return a;
}

class WritesTest : public BackendTest {
 protected:
  void TearDown() override {
    base::pin_clock(std::nullopt);
    BackendTest::TearDown();
  }
  Row one(const std::string& sql, const Params& p = {}) {
    auto rows = s.query(sql, p);
    EXPECT_EQ(rows.size(), 1u) << sql;
    return rows.at(0);
  }
  int64_t count(const std::string& sql, const Params& p = {}) { return one(sql, p)[0].as_int(); }

  std::string sys = system_id("acme", "hubspot", "portal");
};

TEST_P(WritesTest, SweptRunWithinTheSameSecondStillRetires) {
  base::pin_clock(1767323045);
  std::string a = s.upsert_automation("acme", automation("1"));
  std::string b = s.upsert_automation("acme", automation("2"));
  // Same second: last_seen equals the run's own stamps, yet b was not seen.
  EXPECT_EQ(s.mark_retired("acme", sys, {a}, "portal:api"), 1);
  EXPECT_EQ(one("SELECT retired_at FROM automation WHERE id = ?", {b})[0].as_text(),
            "2026-01-02T03:04:05+00:00");
  EXPECT_TRUE(one("SELECT retired_at FROM automation WHERE id = ?", {a}).is_null("retired_at"));
  EXPECT_EQ(s.mark_retired("acme", sys, {a}, "portal:api"), 0);
}

TEST_P(WritesTest, ProducersNeverRetireEachOthersRows) {
  std::string m = s.upsert_automation("acme", automation("m", "manifest:automation.yaml"));
  std::string scan = s.upsert_automation("acme", automation("s", "source_scan:repo"));
  EXPECT_EQ(s.mark_retired("acme", sys, {}, std::string("manifest:automation.yaml")), 1);
  EXPECT_TRUE(one("SELECT retired_at FROM automation WHERE id = ?", {scan}).is_null("retired_at"));
  EXPECT_EQ(s.mark_retired("acme", sys, {}, std::string("source_scan:repo")), 1);
  EXPECT_FALSE(one("SELECT retired_at FROM automation WHERE id = ?", {m}).is_null("retired_at"));
}

TEST_P(WritesTest, ReCollectedAutomationComesBackWithItsFirstSeen) {
  base::pin_clock(1767323045);
  std::string a = s.upsert_automation("acme", automation("1"));
  base::advance_clock(10);
  s.mark_retired("acme", sys, {}, std::nullopt);
  base::advance_clock(10);
  s.upsert_automation("acme", automation("1"));
  Row r = one("SELECT first_seen, last_seen, retired_at FROM automation WHERE id = ?", {a});
  EXPECT_EQ(r.text("first_seen"), "2026-01-02T03:04:05+00:00");
  EXPECT_EQ(r.text("last_seen"), "2026-01-02T03:04:25+00:00");
  EXPECT_TRUE(r.is_null("retired_at"));
}

TEST_P(WritesTest, AbsentOwnerAndDescriptionAreKeptButAbsentScheduleClears) {
  AutomationSpec full = automation("1");
  full.owner = "ops@acme";
  full.description = "nightly sync";
  full.schedule = "0 3 * * *";
  full.last_run = "2026-01-01T00:00:00Z";
  full.external_id = "FLOW-1";
  std::string a = s.upsert_automation("acme", full);
  AutomationSpec bare = automation("1");
  bare.name = "Renamed";
  s.upsert_automation("acme", bare);
  Row r = one("SELECT * FROM automation WHERE id = ?", {a});
  EXPECT_EQ(r.text("owner"), "ops@acme");
  EXPECT_EQ(r.text("description"), "nightly sync");
  EXPECT_EQ(r.text("last_run"), "2026-01-01T00:00:00Z");
  EXPECT_TRUE(r.is_null("schedule"));
  EXPECT_EQ(r.text("name"), "Renamed");
  EXPECT_EQ(r.text("external_id"), "FLOW-1");  // kept from the first insert
  EXPECT_EQ(r.text("confidence"), "high");
}

TEST_P(WritesTest, IsStandardHasNoOpinionUnlessGiven) {
  std::string dp = s.upsert_datapoint("acme", "hubspot:contact.email", "Email", "string",
                                      std::nullopt, true);
  s.upsert_edges("acme", {{s.upsert_automation("acme", automation("1")), "hubspot:contact.email",
                           "write", "api", {}}});
  Row r = one("SELECT is_standard, label, kind FROM datapoint WHERE id = ?", {dp});
  EXPECT_EQ(r.integer("is_standard"), 1);
  EXPECT_EQ(r.text("label"), "Email");  // an edge knows only the reference
  s.upsert_datapoint("acme", "hubspot:contact.email", std::nullopt, std::nullopt, std::nullopt,
                     false);
  EXPECT_EQ(count("SELECT is_standard FROM datapoint WHERE id = ?", {dp}), 0);
  EXPECT_EQ(count("SELECT is_standard FROM datapoint WHERE id = ?",
                  {s.upsert_datapoint("acme", "hubspot:contact.other")}),
            0);
}

TEST_P(WritesTest, GroupLabelFollowsTheGroupKey) {
  std::string dp = s.upsert_datapoint("acme", "hubspot:contact.x", {}, {}, {}, {},
                                      std::string("info"), std::string("Contact information"));
  s.upsert_datapoint("acme", "hubspot:contact.x", {}, {}, {}, {}, std::string("other"), {});
  Row r = one("SELECT group_key, group_label FROM datapoint WHERE id = ?", {dp});
  EXPECT_EQ(r.text("group_key"), "other");
  EXPECT_TRUE(r.is_null("group_label"));
  s.upsert_datapoint("acme", "hubspot:contact.x");
  EXPECT_EQ(one("SELECT group_key FROM datapoint WHERE id = ?", {dp}).text("group_key"), "other");
  // Filing only touches datapoints already in the graph.
  EXPECT_EQ(s.set_groups("acme", {{"hubspot:contact.x", {"g1", "Group 1"}},
                                  {"hubspot:contact.never_touched", {"g1", "Group 1"}}}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM datapoint"), 1);
}

TEST_P(WritesTest, EdgesReturnIdsInInputOrderAndKeepReviewState) {
  std::string a = s.upsert_automation("acme", automation("1"));
  auto ids = s.upsert_edges("acme", {{a, "hubspot:contact.x", "write", "inferred", "line 3"},
                                     {a, "hubspot:contact.y", "read", "api", {}},
                                     {a, "hubspot:contact.x", "read", "parsed", {}}});
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0].first, "acme|hubspot:contact.x");
  EXPECT_NE(ids[0].second, ids[2].second);
  Row e = one("SELECT * FROM edge WHERE id = ?", {ids[0].second});
  EXPECT_EQ(e.text("review_state"), "unreviewed");
  EXPECT_EQ(e.text("confidence"), "low");
  // A review survives re-collection; confidence returns to the method's.
  s.execute("UPDATE edge SET review_state = 'confirmed', confidence = 'high' WHERE id = ?",
            {ids[0].second});
  auto again = s.upsert_edges("acme", {{a, "hubspot:contact.x", "write", "inferred", {}}});
  EXPECT_EQ(again[0].second, ids[0].second);
  e = one("SELECT * FROM edge WHERE id = ?", {ids[0].second});
  EXPECT_EQ(e.text("review_state"), "confirmed");
  EXPECT_EQ(e.text("confidence"), "low");
  EXPECT_EQ(e.text("evidence"), "line 3");
  EXPECT_EQ(count("SELECT COUNT(*) FROM edge WHERE id = ? AND review_state = 'confirmed'",
                  {ids[1].second}),
            1);
}

TEST_P(WritesTest, VocabularyAndReferenceErrorsComeBeforeAnyStatement) {
  std::string a = s.upsert_automation("acme", automation("1"));
  s.commit();
  EXPECT_THROW(s.upsert_edges("acme", {{a, "hubspot:contact.x", "writes", "api", {}}}),
               base::InvalidValueError);
  EXPECT_THROW(s.upsert_edges("acme", {{a, "hubspot:contact", "write", "api", {}}}), RefError);
  EXPECT_THROW(s.upsert_automation("acme", automation("2", "k", "Parsed")), base::InvalidValueError);
  EXPECT_THROW(s.set_coverage("acme", sys, 1, "full"), base::InvalidValueError);
  EXPECT_EQ(count("SELECT COUNT(*) FROM datapoint"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM automation"), 1);
}

TEST_P(WritesTest, EdgeValuesAreReplacedWhole) {
  std::string a = s.upsert_automation("acme", automation("1"));
  int64_t edge = s.upsert_edges("acme", {{a, "hubspot:deal.dealstage", "write", "api", {}}})[0].second;
  EdgeValue won{ValueType::static_, "closedwon", {}, {}, "branch 1"};
  EXPECT_EQ(s.set_edge_values("acme", edge, {won, won}), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM edge_value WHERE edge_id = ?", {edge}), 1);
  EdgeValue is{ValueType::static_, "x", {}, "IS", {}};
  EdgeValue is_not{ValueType::static_, "x", {}, "IS_NOT", {}};
  s.set_edge_values("acme", edge, {is, is_not});
  EXPECT_EQ(count("SELECT COUNT(*) FROM edge_value WHERE edge_id = ?", {edge}), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM edge_value WHERE value = 'closedwon'"), 0);
  EXPECT_EQ(s.set_edge_values("acme", edge, {}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM edge_value WHERE edge_id = ?", {edge}), 0);
}

TEST_P(WritesTest, OptionsAreReplacedWhole) {
  std::vector<DiscoveredOption> two = {{"hubspot:deal.dealstage", "a", 0, "A", "p1", "Pipe", false},
                                       {"hubspot:deal.dealstage", "b", 1, {}, "p1", "Pipe", true}};
  EXPECT_EQ(s.set_options("acme", "hubspot:deal.dealstage", two), 2);
  EXPECT_EQ(s.set_options("acme", "hubspot:deal.dealstage", {two[1]}), 1);
  auto rows = s.query("SELECT value, is_terminal, label FROM datapoint_option");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("value"), "b");
  EXPECT_EQ(rows[0].integer("is_terminal"), 1);
  EXPECT_TRUE(rows[0].is_null("label"));
  s.set_options("acme", "hubspot:deal.dealstage", {});
  EXPECT_EQ(count("SELECT COUNT(*) FROM datapoint_option"), 0);
}

TEST_P(WritesTest, UsagesApplyTheConsumerRuleOnce) {
  struct Case {
    std::map<std::string, int64_t> usages;
    int64_t external;
    const char* json;
  };
  const Case cases[] = {
      {{}, 0, "{}"},
      {{{"flow", 3}}, 0, R"({"flow":3})"},
      {{{"report", 25}, {"list", 2}}, 25, R"({"list":2,"report":25})"},
      {{{"report", 1}, {"view", 2}, {"email", 3}, {"form", 4}, {"other", 5}}, 11,
       R"({"email":3,"form":4,"other":5,"report":1,"view":2})"},
  };
  for (const auto& c : cases) {
    std::string dp = s.set_usages("acme", "hubspot:contact.x", c.usages, "contacts.csv", "X");
    Row r = one("SELECT * FROM datapoint WHERE id = ?", {dp});
    EXPECT_EQ(r.text("usages_json"), c.json);
    EXPECT_EQ(r.integer("external_consumers"), c.external);
    EXPECT_EQ(r.text("usages_source"), "contacts.csv");
    EXPECT_FALSE(r.is_null("usages_checked_at"));
  }
  EXPECT_EQ(external_total(std::nullopt), std::nullopt);
}

TEST_P(WritesTest, CoverageCountsLiveAutomationsByMethodFromTheStore) {
  s.upsert_automation("acme", automation("1", "k", "declared"));
  s.upsert_automation("acme", automation("2", "k", "parsed"));
  s.upsert_automation("acme", automation("3", "k", "manual"));
  std::string gone = s.upsert_automation("acme", automation("4", "k", "parsed"));
  s.execute("UPDATE automation SET retired_at = 'x' WHERE id = ?", {gone});
  s.set_coverage("acme", sys, 40, "complete");
  Row r = one("SELECT * FROM coverage");
  EXPECT_EQ(r.integer("total_known"), 40);
  EXPECT_EQ(r.integer("n_declared"), 1);
  EXPECT_EQ(r.integer("n_parsed"), 1);
  EXPECT_EQ(r.integer("n_api") + r.integer("n_inferred"), 0);
  EXPECT_EQ(r.text("edge_completeness"), "unknown");
}

TEST_P(WritesTest, GapsAreReplacedOnlyWithinTheirProducer) {
  s.upsert_system("acme", "hubspot", "portal");
  s.set_gaps("acme", sys, "portal:api", {{"HubSpot", "Mixed_Case", "Contact", ""}}, false);
  s.set_gaps("acme", sys, "other:api", {{"hubspot", "y", "", "why"}}, false);
  s.set_gaps("acme", sys, "portal:api", {{"hubspot", "z", "", ""}}, false);  // adds
  EXPECT_EQ(count("SELECT COUNT(*) FROM field_gap"), 3);
  Row g = one("SELECT * FROM field_gap WHERE name = 'Mixed_Case'");
  EXPECT_EQ(g.text("namespace"), "hubspot");
  EXPECT_EQ(g.text("object_path"), "contact");
  EXPECT_TRUE(g.is_null("reason"));
  s.set_gaps("acme", sys, "portal:api", {{"hubspot", "w", "", ""}}, true);  // replaces its own
  EXPECT_EQ(count("SELECT COUNT(*) FROM field_gap WHERE source_key = 'portal:api'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM field_gap WHERE source_key = 'other:api'"), 1);
}

TEST_P(WritesTest, AttemptCountersAndFullSweeps) {
  s.upsert_system("acme", "hubspot", "portal");
  s.commit();
  base::pin_clock(1767323045);
  s.record_attempt("acme", sys, true, {}, true);
  const char* errors[] = {"401 unauthorized", "timeout", nullptr};
  for (const char* err : errors) {
    base::advance_clock(60);
    s.record_attempt("acme", sys, false, err ? std::optional<std::string>(err) : std::nullopt);
  }
  Row r = one("SELECT * FROM connection_state");
  EXPECT_EQ(r.integer("consecutive_failures"), 3);
  EXPECT_EQ(r.text("last_error"), "failed");
  EXPECT_EQ(r.text("last_success_at"), "2026-01-02T03:04:05+00:00");
  base::advance_clock(60);
  s.record_attempt("acme", sys, true);
  r = one("SELECT * FROM connection_state");
  EXPECT_EQ(r.integer("consecutive_failures"), 0);
  EXPECT_TRUE(r.is_null("last_error"));
  EXPECT_EQ(r.text("last_full_at"), "2026-01-02T03:04:05+00:00");
  EXPECT_EQ(r.text("last_success_at"), "2026-01-02T03:08:05+00:00");
  // record_attempt commits: a second connection sees it.
  Store other = db_->open();
  EXPECT_EQ(other.query("SELECT COUNT(*) FROM connection_state")[0][0].as_int(), 1);
}

TEST_P(WritesTest, PruneTouchesOnlyTheRunsAutomations) {
  std::string a = s.upsert_automation("acme", automation("1"));
  std::string b = s.upsert_automation("acme", automation("2"));
  auto ids = s.upsert_edges("acme", {{a, "hubspot:contact.x", "write", "api", {}},
                                     {a, "hubspot:contact.y", "write", "api", {}},
                                     {b, "hubspot:contact.z", "write", "api", {}}});
  s.set_edge_values("acme", ids[1].second, {{ValueType::static_, "v", {}, {}, {}}});
  s.execute("UPDATE edge SET review_state = 'rejected' WHERE id = ?", {ids[1].second});
  EXPECT_EQ(s.prune_edges("acme", {}, {}), 0);
  // The run saw automation a with contact.x only: the rejected contact.y edge goes
  // with its value; b's edge is outside the run.
  EXPECT_EQ(s.prune_edges("acme", {a}, {{a, "acme|hubspot:contact.x", "write"}}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM edge"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM edge_value"), 0);
}

TEST_P(WritesTest, RetireSystemRetiresWhateverTheSourceKey) {
  s.upsert_automation("acme", automation("1", "manifest:a.yaml"));
  s.upsert_automation("acme", automation("2", "source_scan:x"));
  AutomationSpec py = automation("3");
  py.system_kind = "python";
  s.upsert_automation("acme", py);
  auto out = s.retire_system("acme", "portal");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (std::pair<std::string, int64_t>{"hubspot", 2}));
  EXPECT_EQ(out[1], (std::pair<std::string, int64_t>{"python", 1}));
  EXPECT_EQ(s.retire_system("acme", "portal", std::string("hubspot"))[0].second, 0);
  EXPECT_TRUE(s.retire_system("acme", "nothing").empty());
}

TEST_P(WritesTest, AssessmentsAndNarrativesStayInTheirTenant) {
  base::pin_clock(1767323045);
  std::string id = s.save_assessment("acme", "new sync", R"({"findings":[{"check":"x"}]})", "d1", "7");
  EXPECT_EQ(id.size(), 16u);
  Row r = one("SELECT * FROM assessment WHERE id = ?", {id});
  EXPECT_EQ(r.text("proposal_json"), "{}");
  EXPECT_EQ(r.text("findings_json"), R"([{"check":"x"}])");
  EXPECT_EQ(r.text("coverage_json"), "{}");
  EXPECT_TRUE(r.is_null("brief_md"));
  // Same tenant, title, second and digest: only findings and coverage replaced.
  EXPECT_EQ(s.save_assessment("acme", "new sync", R"({"findings":[],"coverage":{"a":1}})", "d1"), id);
  EXPECT_EQ(one("SELECT findings_json FROM assessment WHERE id = ?", {id}).text("findings_json"), "[]");
  EXPECT_FALSE(s.set_narrative("other", id, "guess"));
  EXPECT_TRUE(one("SELECT brief_md FROM assessment WHERE id = ?", {id}).is_null("brief_md"));
  EXPECT_TRUE(s.set_narrative("acme", id, "It is fine."));
  EXPECT_EQ(one("SELECT brief_md FROM assessment WHERE id = ?", {id}).text("brief_md"), "It is fine.");
}

TEST_P(WritesTest, LayoutsAndJobRuns) {
  base::pin_clock(1767323045);
  s.save_layout("acme", "structure", {{"n1", {1, 2, 3}}});
  base::advance_clock(5);
  s.save_layout("acme", "structure", {{"n1", {4, 5, 6}}, {"n2", {0, 0, 0}}});
  Row n1 = one("SELECT * FROM layout WHERE node_id = 'n1'");
  EXPECT_EQ(n1[3].as_real(), 4.0);
  EXPECT_EQ(n1.text("first_seen"), "2026-01-02T03:04:05+00:00");
  EXPECT_EQ(n1.text("updated_at"), "2026-01-02T03:04:10+00:00");

  s.save_job_run("acme", "j1", "collect portal", "running", "2026-01-02T03:04:05+00:00", {}, {},
                 "", std::string("host-a"), sys);
  s.save_job_run("acme", "j1", "other title", "failed", "later", std::string("end"),
                 std::string("boom"), "log text", std::string("host-b"), std::nullopt);
  Row j = one("SELECT * FROM job_run");
  EXPECT_EQ(j.text("title"), "collect portal");
  EXPECT_EQ(j.text("started_at"), "2026-01-02T03:04:05+00:00");
  EXPECT_EQ(j.text("host"), "host-a");
  EXPECT_EQ(j.text("status"), "failed");
  EXPECT_EQ(j.text("system_id"), sys);
  EXPECT_EQ(j.text("log"), "log text");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tenant WHERE id = 'acme'"), 1);
}

TEST_P(WritesTest, DeclareIsIdempotentAndKeepsTheDisplayName) {
  EXPECT_EQ(declare(s, "Acme", {{"hubspot", "portal"}, {"gcp", "prod"}, {"", "x"}}, "Acme Inc"), 2);
  EXPECT_EQ(declare(s, "acme", {{"hubspot", "portal"}, {"gcp", "prod"}}), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM system"), 2);
  EXPECT_EQ(one("SELECT name FROM tenant").text("name"), "Acme Inc");
  Store other = db_->open();  // declare commits
  EXPECT_EQ(other.query("SELECT COUNT(*) FROM system")[0][0].as_int(), 2);
}

QV_BOTH_BACKENDS(WritesTest);

}  // namespace
}  // namespace quorvane::core
