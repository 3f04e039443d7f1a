// Shared reads, the roster and crossings over one small graph.
#include <gtest/gtest.h>

#include "core/crossings.h"
#include "core/ingest.h"
#include "core/roster.h"
#include "base/text.h"
#include "graph.h"

#include <algorithm>

namespace quorvane::core {
namespace {

using testing::automation;
using testing::edge;
using testing::swept;
using D = Direction;

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto form = automation("f1", "Signup form");
    form.input_capture = true;
    ingest(s, "acme",
           swept(SystemKind::hubspot, "portal",
                 {automation("1", "Score"), automation("2", "Router"), form, automation("9", "Old")},
                 {edge("1", "hubspot:contact.score"), edge("1", "hubspot:contact.score", D::trigger_on),
                  edge("2", "hubspot:contact.score"), edge("2", "hubspot:contact.owner"),
                  edge("f1", "hubspot:contact.email"), edge("9", "hubspot:contact.legacy"),
                  edge("2", "hubspot:contact.region", D::read)}));
    ingest(s, "acme",
           swept(SystemKind::gcp, "prod",
                 {automation("job", "Nightly export", TriggerKind::schedule, "0 2 * * *"),
                  automation("svc", "Api"), automation("old", "Retired reader")},
                 {edge("job", "hubspot:contact.score", D::read),
                  edge("svc", "hubspot:contact.score", D::read),
                  edge("svc", "hubspot:contact.score", D::filter_on),
                  edge("svc", "hubspot:contact.owner", D::read),
                  edge("old", "hubspot:contact.region", D::read)}));
    // Retire "Old" and "Retired reader"; reject Api's read of contact.owner.
    ingest(s, "acme",
           swept(SystemKind::hubspot, "portal",
                 {automation("1", "Score"), automation("2", "Router"), form},
                 {edge("1", "hubspot:contact.score"), edge("1", "hubspot:contact.score", D::trigger_on),
                  edge("2", "hubspot:contact.score"), edge("2", "hubspot:contact.owner"),
                  edge("f1", "hubspot:contact.email"), edge("2", "hubspot:contact.region", D::read)}));
    auto gcp = swept(SystemKind::gcp, "prod",
                     {automation("job", "Nightly export", TriggerKind::schedule, "0 2 * * *"),
                      automation("svc", "Api")},
                     {edge("job", "hubspot:contact.score", D::read),
                      edge("svc", "hubspot:contact.score", D::read),
                      edge("svc", "hubspot:contact.score", D::filter_on),
                      edge("svc", "hubspot:contact.owner", D::read)});
    gcp.edge_completeness = Completeness::partial;  // keeps the retired reader's edge stored
    ingest(s, "acme", gcp);
    s.execute("UPDATE edge SET review_state = 'rejected' WHERE automation_id = ? AND direction = 'read' "
              "AND datapoint_id = ?",
              {"acme|gcp|prod|svc", "acme|hubspot:contact.owner"});
    s.set_usages("acme", "hubspot:contact.email", {{"report", 25}, {"list", 2}, {"flow", 1}}, "contacts.csv");
    s.commit();
  }

  Store s = Store::open();
};

TEST_F(GraphTest, TouchingLeavesOutRejectedAndRetired) {
  auto rows = s.touching("acme", std::string("hubspot:contact.score"));
  std::vector<std::string> got;
  for (const auto& r : rows) got.push_back(r.text("direction") + " " + r.text("name"));
  EXPECT_EQ(got, (std::vector<std::string>{"filter_on Api", "read Api", "read Nightly export",
                                           "trigger_on Score", "write Router", "write Score"}));
  EXPECT_TRUE(s.touching("acme", std::string("hubspot:contact.legacy")).empty());
  EXPECT_TRUE(s.touching("acme", std::string("hubspot:contact.Score")).empty());  // names are exact
  EXPECT_EQ(s.touching("acme", {}, {"write"}, std::string("portal")).size(), 4u);
  EXPECT_EQ(s.touching("acme", std::string("hubspot:contact.owner")).size(), 1u);
}

TEST_F(GraphTest, WritersReadersAndUsages) {
  auto w = s.writers("acme", "hubspot:contact.score");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->integer("n_writers"), 2);
  EXPECT_EQ(s.readers("acme", "hubspot:contact.score")->integer("n_readers"), 3);
  EXPECT_FALSE(s.writers("acme", "hubspot:contact.nothing"));

  Usages never = s.usages("acme", "hubspot:contact.score");
  EXPECT_FALSE(never.checked);
  EXPECT_FALSE(never.usages || never.source || never.checked_at || never.external);
  Usages checked = s.usages("acme", "hubspot:contact.email");
  EXPECT_TRUE(checked.checked);
  EXPECT_EQ(checked.external, 25);
  EXPECT_EQ(checked.source, "contacts.csv");
  EXPECT_EQ(checked.usages->at("list"), 2);
  s.set_usages("acme", "hubspot:contact.owner", {}, "x.csv");
  Usages none = s.usages("acme", "hubspot:contact.owner");
  EXPECT_TRUE(none.checked);
  EXPECT_TRUE(none.usages->empty());
  EXPECT_EQ(none.external, 0);
}

TEST_F(GraphTest, ChangesNewestFirstWithFilters) {
  ChangeFilter one;
  one.limit = 1;
  auto newest = s.changes("acme", one);
  ASSERT_EQ(newest.size(), 1u);
  auto all = s.changes("acme");
  for (size_t i = 1; i < all.size(); ++i) {
    const Row &a = all[i - 1], &b = all[i];
    EXPECT_TRUE(a.text("at") > b.text("at") || (a.text("at") == b.text("at") && a.text("id") > b.text("id")));
  }
  EXPECT_EQ(newest[0].repr(), all[0].repr());
  ChangeFilter retired;
  retired.kind = "retired";
  EXPECT_EQ(s.changes("acme", retired).size(), 2u);
  ChangeFilter later;
  later.since = "9999";
  EXPECT_TRUE(s.changes("acme", later).empty());
}

TEST_F(GraphTest, RosterFieldsAndTheUnreadPartition) {
  auto rows = fields(s, "acme");
  std::vector<std::string> order;
  for (const auto& f : rows) order.push_back(f.ref);
  EXPECT_EQ(order, (std::vector<std::string>{"hubspot:contact.score", "hubspot:contact.owner",
                                             "hubspot:contact.email", "hubspot:contact.legacy",
                                             "hubspot:contact.region"}));
  const FieldRow& score = rows[0];
  EXPECT_EQ(score.writer_names, (std::vector<std::string>{"Router", "Score"}));
  EXPECT_EQ(score.reader_names, (std::vector<std::string>{"Api", "Nightly export", "Score"}));
  const FieldRow& email = rows[2];
  EXPECT_EQ(email.n_deciding, 0);  // written only by a form
  EXPECT_EQ(email.n_writers, 1);
  EXPECT_EQ(email.consumer_breakdown, "report (25); list (2)");
  EXPECT_TRUE(contended(rows, 1).size() == 2);

  UnreadPartition p = partition_unread(rows);
  auto refs = [](const std::vector<FieldRow>& v) {
    std::vector<std::string> out;
    for (const auto& f : v) out.push_back(f.ref);
    return out;
  };
  EXPECT_EQ(refs(p.no_auto_reader),
            (std::vector<std::string>{"hubspot:contact.owner", "hubspot:contact.email"}));
  EXPECT_EQ(refs(p.unchecked), std::vector<std::string>{"hubspot:contact.owner"});
  EXPECT_EQ(refs(p.external), std::vector<std::string>{"hubspot:contact.email"});
  EXPECT_TRUE(p.truly_unread.empty());
  s.set_usages("acme", "hubspot:contact.owner", {{"flow", 3}}, "x.csv");
  rows = fields(s, "acme");
  p = partition_unread(rows);
  EXPECT_EQ(refs(p.truly_unread), std::vector<std::string>{"hubspot:contact.owner"});
  EXPECT_EQ(rows[1].consumer_breakdown, "");
}

TEST_F(GraphTest, RosterAutomationsCountEveryEdgeOfTheirOwn) {
  auto rows = automations(s, "acme");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].text("system"), "gcp");
  const Row* old = nullptr;
  for (const auto& r : rows)
    if (r.text("name") == "Old") old = &r;
  ASSERT_NE(old, nullptr);
  EXPECT_FALSE(old->is_null("retired_at"));
  EXPECT_EQ(old->integer("n_writes"), 1);  // kept: the retired run did not prune its edge
  const Row& api = rows[0];
  EXPECT_EQ(api.text("name"), "Api");
  EXPECT_EQ(api.integer("n_reads"), 3);  // the rejected read included
}

TEST_F(GraphTest, CrossingsNeedALiveReaderAndAnUnrejectedEdge) {
  EXPECT_EQ(collected_kinds(s, "acme"), (std::vector<std::string>{"gcp", "hubspot"}));
  auto rows = crossings(s, "acme", "hubspot", "gcp");
  ASSERT_EQ(rows.size(), 1u);  // owner's reader is rejected; region's reader is retired
  EXPECT_EQ(rows[0].text("ref"), "hubspot:contact.score");
  EXPECT_EQ(rows[0].integer("n_writers"), 2);
  auto readers = base::split(rows[0].text("readers"), " | ");
  std::sort(readers.begin(), readers.end());
  EXPECT_EQ(readers, (std::vector<std::string>{"Api [event]", "Api [event]",
                                               "Nightly export [schedule 0 2 * * *]"}));
  EXPECT_TRUE(crossings(s, "acme", "gcp", "hubspot").empty());
}

}  // namespace
}  // namespace quorvane::core
