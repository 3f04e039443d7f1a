// The internal and published views over a small hand-built graph, on both
// databases.
#include <gtest/gtest.h>

#include "backend.h"
#include "core/ref.h"
#include "core/store.h"

namespace quorvane::core {
namespace {

class ViewsTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (!ready()) return;
    declare(s, "acme", {{"hubspot", "portal"}, {"gcp", "prod"}}, "Acme");
    auto add = [&](const char* id, bool capture) {
      AutomationSpec a;
      a.system_kind = "hubspot";
      a.system_name = "portal";
      a.local_id = id;
      a.name = std::string("Flow ") + id;
      a.method = "api";
      a.input_capture = capture;
      a.source_key = "portal:api";
      return s.upsert_automation("acme", a);
    };
    a_ = add("a", false);
    b_ = add("b", true);  // a form
    c_ = add("c", false);
    d_ = add("d", false);
    auto ids = s.upsert_edges("acme", {{a_, "hubspot:contact.x", "write", "api", {}},
                                       {a_, "hubspot:contact.y", "read", "api", {}},
                                       {b_, "hubspot:contact.x", "write", "api", {}},
                                       {c_, "hubspot:contact.x", "write", "api", {}},
                                       {d_, "hubspot:contact.y", "write", "api", {}},
                                       {d_, "hubspot:deal.dealstage", "write", "api", {}}});
    s.execute("UPDATE edge SET review_state = 'rejected' WHERE id = ?", {ids[4].second});
    s.set_edge_values("acme", ids[5].second,
                      {{ValueType::static_, "appointmentscheduled", {}, {}, {}},
                       {ValueType::static_, "nowhere", {}, {}, {}}});
    s.set_options("acme", "hubspot:deal.dealstage",
                  {{"hubspot:deal.dealstage", "appointmentscheduled", 0, "Appointment", "default",
                    "Sales", false},
                   {"hubspot:deal.dealstage", "closedwon", 1, "Won", "default", "Sales", true}});
    s.mark_retired("acme", system_id("acme", "hubspot", "portal"), {a_, b_, d_}, "portal:api");
    s.set_coverage("acme", system_id("acme", "hubspot", "portal"), 4, "complete", "complete");
    s.commit();
  }

  Row field(const std::string& ref) {
    auto rows = s.query("SELECT * FROM api_v1_fields WHERE tenant_id = ? AND field_ref = ?",
                        {"acme", ref});
    EXPECT_EQ(rows.size(), 1u) << ref;
    return rows.at(0);
  }

  std::string a_, b_, c_, d_;
};

TEST_P(ViewsTest, CountsLeaveOutRetiredAutomationsAndRejectedEdges) {
  auto writers = s.query("SELECT datapoint_ref, n_writers FROM v_writers_per_datapoint "
                         "WHERE tenant_id = 'acme' ORDER BY datapoint_ref");
  ASSERT_EQ(writers.size(), 2u);  // contact.y has only a rejected writer: no row
  EXPECT_EQ(writers[0].text("datapoint_ref"), "hubspot:contact.x");
  EXPECT_EQ(writers[0].integer("n_writers"), 2);  // a and the form; c is retired
  EXPECT_EQ(writers[1].text("datapoint_ref"), "hubspot:deal.dealstage");

  auto deciding = s.query("SELECT n_writers FROM v_deciding_writers_per_datapoint "
                          "WHERE datapoint_ref = 'hubspot:contact.x'");
  ASSERT_EQ(deciding.size(), 1u);
  EXPECT_EQ(deciding[0][0].as_int(), 1);

  Row x = field("hubspot:contact.x");
  EXPECT_EQ(x.integer("n_writers"), 2);
  EXPECT_EQ(x.integer("n_deciding_writers"), 1);
  EXPECT_EQ(x.integer("n_readers"), 0);
  EXPECT_EQ(x.integer("usages_checked"), 0);
  EXPECT_TRUE(x.is_null("external_consumers"));
  Row y = field("hubspot:contact.y");
  EXPECT_EQ(y.integer("n_writers"), 0);
  EXPECT_EQ(y.integer("n_readers"), 1);
  EXPECT_EQ(field("hubspot:deal.dealstage").integer("n_options"), 2);
}

TEST_P(ViewsTest, RetiredAutomationsAndRejectedEdgesStayListed) {
  auto autos = s.query("SELECT automation_id, is_live, input_capture FROM api_v1_automations "
                       "WHERE tenant_id = 'acme' ORDER BY automation_id");
  ASSERT_EQ(autos.size(), 4u);
  EXPECT_EQ(autos[2].text("automation_id"), c_);
  EXPECT_EQ(autos[2].integer("is_live"), 0);
  EXPECT_EQ(autos[1].integer("input_capture"), 1);
  auto edges = s.query("SELECT review_state, is_live FROM api_v1_edges WHERE tenant_id = 'acme'");
  EXPECT_EQ(edges.size(), 6u);
  int rejected = 0, retired = 0;
  for (const auto& e : edges) {
    rejected += e.text("review_state") == "rejected";
    retired += e.integer("is_live") == 0;
  }
  EXPECT_EQ(rejected, 1);
  EXPECT_EQ(retired, 1);
}

TEST_P(ViewsTest, CoverageListsNeverCollectedSystemsWithoutLicence) {
  auto rows = s.query("SELECT * FROM api_v1_coverage WHERE tenant_id = 'acme' ORDER BY system_kind");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text("system_kind"), "gcp");
  EXPECT_TRUE(rows[0].is_null("checked_at"));
  EXPECT_EQ(rows[0].integer("licenses_absence_claims"), 0);
  EXPECT_EQ(rows[0].integer("licenses_absence_claims_except_gaps"), 0);
  EXPECT_TRUE(rows[0].is_null("last_attempt_at"));
  EXPECT_EQ(rows[1].integer("licenses_absence_claims"), 1);
  EXPECT_EQ(rows[1].integer("licenses_absence_claims_except_gaps"), 1);
  EXPECT_EQ(rows[1].integer("n_declared"), 0);
  EXPECT_EQ(rows[1].integer("n_api"), 3);

  // Partial edges narrowed by a named gap license claims except the gap.
  std::string sys = system_id("acme", "hubspot", "portal");
  s.set_coverage("acme", sys, 4, "complete", "partial");
  auto licence = [&] {
    return s.query("SELECT licenses_absence_claims, n_gaps, licenses_absence_claims_except_gaps "
                   "FROM api_v1_coverage WHERE system_kind = 'hubspot'")[0];
  };
  EXPECT_EQ(licence().integer("licenses_absence_claims_except_gaps"), 0);
  s.set_gaps("acme", sys, "portal:api", {{"hubspot", "mystery", "", "unresolved"}}, true);
  Row r = licence();
  EXPECT_EQ(r.integer("licenses_absence_claims"), 0);
  EXPECT_EQ(r.integer("n_gaps"), 1);
  EXPECT_EQ(r.integer("licenses_absence_claims_except_gaps"), 1);
  auto gaps = s.query("SELECT * FROM api_v1_field_gaps WHERE tenant_id = 'acme'");
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0].text("object_path"), "");
  EXPECT_EQ(gaps[0].text("system_name"), "portal");
}

TEST_P(ViewsTest, StageWritesArePlacedOnlyWhenAStaticValueNamesAnOption) {
  auto rows = s.query("SELECT value, group_key, ordinal, value_label FROM v_stage_writes "
                      "WHERE datapoint_ref = 'hubspot:deal.dealstage' ORDER BY value");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text("value"), "appointmentscheduled");
  EXPECT_EQ(rows[0].integer("ordinal"), 0);
  EXPECT_EQ(rows[0].text("value_label"), "Appointment");
  EXPECT_EQ(rows[1].text("value"), "nowhere");
  EXPECT_TRUE(rows[1].is_null("ordinal"));
  // A write edge with no values gives one row with null value columns.
  auto x = s.query("SELECT value_type FROM v_stage_writes WHERE datapoint_ref = 'hubspot:contact.x'");
  ASSERT_EQ(x.size(), 2u);
  EXPECT_TRUE(x[0].is_null("value_type"));
  auto meta = s.query("SELECT contract_version FROM api_v1_meta");
  ASSERT_EQ(meta.size(), 1u);
  EXPECT_EQ(meta[0][0].as_text(), "v1");
}

QV_BOTH_BACKENDS(ViewsTest);

}  // namespace
}  // namespace quorvane::core
