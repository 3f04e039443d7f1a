// The change log written around every ingest: which rows, and their sentences,
// on both databases.
#include <gtest/gtest.h>

#include "backend.h"
#include "core/changes.h"
#include "core/ingest.h"
#include "core/ref.h"

namespace quorvane::core {
namespace {

// Live and event-triggered unless a test changes them, so only the fields a test alters produce
// change rows.
DiscoveredAutomation automation(const std::string& id, const std::string& name,
                                Status status = Status::live) {
  DiscoveredAutomation a;
  a.local_id = id;
  a.name = name;
  a.status = status;
  a.trigger_kind = TriggerKind::event;
  return a;
}

// Write is the default because write edges are what the sentences count as deciding writers.
DiscoveredEdge edge(const std::string& local, const std::string& ref, Direction d = Direction::write) {
  DiscoveredEdge e;
  e.local_id = local;
  e.ref = ref;
  e.direction = d;
  return e;
}

// Every result is a complete sweep of hubspot/portal on both automations and edges, so anything
// missing from a later result counts as retired or removed, not merely unseen.
CollectorResult result(std::vector<DiscoveredAutomation> autos, std::vector<DiscoveredEdge> edges,
                       const std::string& system = "portal") {
  CollectorResult r;
  r.system_kind = SystemKind::hubspot;
  r.system_name = system;
  r.method = Method::api;
  r.automations = std::move(autos);
  r.edges = std::move(edges);
  r.swept = true;
  r.completeness = Completeness::complete;
  r.edge_completeness = Completeness::complete;
  return r;
}

// One change_log row; a NULL n_writers or n_named becomes an empty optional.
struct Change {
  std::string kind, subject, before, after, detail;
  std::optional<int64_t> n_writers, n_named;
};

// Adds a cursor over change_log so each check sees only the rows written since the previous check.
class ChangeLogTest : public BackendTest {
 protected:
  // Rows written since the last call, in recording order. Rows of one
  // recording share a second, so they are ordered by where the database put
  // them: the table is only appended to, in a database of its own.
  std::vector<Change> fresh() {
    std::vector<Change> out;
    auto rows = s.query(std::string("SELECT kind, subject_name, before, after, detail, n_writers, "
                                    "n_named FROM change_log ORDER BY ") +
                        (postgres() ? "ctid" : "rowid"));
    // seen_ is the number of rows already returned. This stays correct only while rows are never
    // deleted or reordered, which holds in a database used by one test.
    for (size_t i = seen_; i < rows.size(); ++i) {
      const Row& r = rows[i];
      out.push_back({r.text("kind"), r.text("subject_name"), r.text("before"), r.text("after"),
                     r.text("detail"), r["n_writers"].opt_int(), r["n_named"].opt_int()});
    }
    seen_ = rows.size();
    return out;
  }
  // Joins kind and detail so that a whole batch can be compared as one vector.
  std::vector<std::string> details() {
    std::vector<std::string> out;
    for (const auto& c : fresh()) out.push_back(c.kind + ": " + c.detail);
    return out;
  }

  size_t seen_ = 0;
};

// 12 × 4 = 48 edges are built and cut to 40, which keeps all four edges of automations 0 to 9 and
// none of 10 and 11. A first collect is summed up in a single collected_first row instead of one
// row per item, and ingesting the same result again reports 0 changes.
TEST_P(ChangeLogTest, FirstCollectIsOneRowAndAnUnchangedOneIsNone) {
  std::vector<DiscoveredAutomation> autos;
  std::vector<DiscoveredEdge> edges;
  for (int i = 0; i < 12; ++i) {
    autos.push_back(automation(std::to_string(i), "F" + std::to_string(i)));
    for (int j = 0; j < 4; ++j)
      edges.push_back(edge(std::to_string(i), "hubspot:contact.f" + std::to_string(j)));
  }
  edges.resize(40);  // 40 distinct edges over the 12 automations
  auto r = result(autos, edges);
  ingest(s, "acme", r);
  auto rows = fresh();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "collected_first");
  EXPECT_EQ(rows[0].after, "12 automations, 40 edges");
  EXPECT_EQ(rows[0].detail, "First collect of hubspot/portal: 12 automations and 40 edges arrived.");
  EXPECT_EQ(ingest(s, "acme", r).changes, 0);
  EXPECT_TRUE(fresh().empty());
}

// "r" writes a and b, p and q also write a, and t writes b. Dropping r leaves 2 writers on a (p,
// q) and 1 on b (t). It yields one retired row, and r's edges disappear without rows of their own.
// When r returns, the counts are 3 and 2.
TEST_P(ChangeLogTest, RetirementRowCarriesTheWritesClauseAfterTheChange) {
  ingest(s, "acme", result({automation("r", "Old sync"), automation("p", "P"), automation("q", "Q"),
                            automation("t", "T")},
                           {edge("r", "hubspot:contact.a"), edge("r", "hubspot:contact.b"),
                            edge("p", "hubspot:contact.a"), edge("q", "hubspot:contact.a"),
                            edge("t", "hubspot:contact.b")}));
  fresh();
  ingest(s, "acme", result({automation("p", "P"), automation("q", "Q"), automation("t", "T")},
                           {edge("p", "hubspot:contact.a"), edge("q", "hubspot:contact.a"),
                            edge("t", "hubspot:contact.b")}));
  auto rows = fresh();
  ASSERT_EQ(rows.size(), 1u);  // no edge_removed rows for the retired automation
  EXPECT_EQ(rows[0].kind, "retired");
  EXPECT_EQ(rows[0].before, "live");
  EXPECT_EQ(rows[0].detail,
            "Old sync was not seen by a complete sweep and is retired; writes 2 fields: "
            "contact.a (2 deciding writers now), contact.b (1 deciding writer now).");
  // Back again.
  ingest(s, "acme", result({automation("r", "Old sync"), automation("p", "P"), automation("q", "Q"),
                            automation("t", "T")},
                           {edge("r", "hubspot:contact.a"), edge("r", "hubspot:contact.b"),
                            edge("p", "hubspot:contact.a"), edge("q", "hubspot:contact.a"),
                            edge("t", "hubspot:contact.b")}));
  EXPECT_EQ(details(), std::vector<std::string>{
                           "reappeared: Old sync is back after being retired; writes 2 fields: "
                           "contact.a (3 deciding writers now), contact.b (2 deciding writers now)."});
}

// The second sweep renames, disables, reschedules and retriggers "1" and adds "3". The appearance
// comes first, then the status, name, schedule and trigger changes. Every sentence uses the new
// name, and both write sentences count automations 1 and 3 as writers of contact.x.
TEST_P(ChangeLogTest, AutomationChangesEachWriteTheirOwnRow) {
  auto a = automation("1", "Lead router");
  ingest(s, "acme", result({a, automation("2", "Other")}, {edge("1", "hubspot:contact.x")}));
  fresh();
  auto changed = automation("1", "Lead router v2", Status::disabled);
  changed.schedule = "0 3 * * *";
  changed.trigger_kind = TriggerKind::schedule;
  ingest(s, "acme", result({changed, automation("2", "Other"), automation("3", "Newcomer")},
                           {edge("1", "hubspot:contact.x"), edge("3", "hubspot:contact.x")}));
  EXPECT_EQ(details(), (std::vector<std::string>{
                           "appeared: Newcomer appeared; writes 1 field: contact.x (2 deciding writers now).",
                           "status: Lead router v2 went from live to disabled; writes 1 field: "
                           "contact.x (2 deciding writers now).",
                           "renamed: Lead router was renamed Lead router v2.",
                           "schedule: Lead router v2 now runs 0 3 * * *, was on no schedule.",
                           "trigger: Lead router v2 is now triggered by schedule, was event.",
                       }));
}

// In the second sweep "1" starts writing x and filters on y instead of writing it. The rows are
// the two additions and then the removal. Read and trigger_on edges count as automation readers,
// and so does filter_on, which is why y has 1 reader and 0 writers.
TEST_P(ChangeLogTest, EdgeRowsCarryTheFieldClause) {
  ingest(s, "acme", result({automation("1", "Writer"), automation("2", "R1"), automation("3", "R2")},
                           {edge("1", "hubspot:contact.y"), edge("2", "hubspot:contact.x", Direction::read),
                            edge("3", "hubspot:contact.x", Direction::trigger_on)}));
  fresh();
  ingest(s, "acme", result({automation("1", "Writer"), automation("2", "R1"), automation("3", "R2")},
                           {edge("1", "hubspot:contact.x"), edge("1", "hubspot:contact.y", Direction::filter_on),
                            edge("2", "hubspot:contact.x", Direction::read),
                            edge("3", "hubspot:contact.x", Direction::trigger_on)}));
  auto rows = fresh();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].detail,
            "Writer now writes contact.x; the field has 1 deciding writer, 2 automation readers, 1 system.");
  EXPECT_EQ(rows[0].n_writers, 1);
  EXPECT_EQ(rows[1].detail,
            "Writer now filters on contact.y; the field has 0 deciding writers, 1 automation reader, 1 system.");
  EXPECT_EQ(rows[2].kind, "edge_removed");
  EXPECT_EQ(rows[2].before, "write");
  EXPECT_EQ(rows[2].detail,
            "Writer no longer writes contact.y; the field has 0 deciding writers, 1 automation reader, 1 system.");
}

TEST_P(ChangeLogTest, KnownConsumersAndNoSystemsInTheFieldClause) {
  ingest(s, "acme", result({automation("1", "W")}, {edge("1", "hubspot:contact.x")}));
  // Records 25 report consumers of the field outside any automation; they appear in the clause as
  // "report/view/list consumers".
  s.set_usages("acme", "hubspot:contact.x", {{"report", 25}}, "export.csv");
  s.commit();
  fresh();
  // Once the only edge is gone, no system touches contact.x, so the clause ends with the consumer
  // count instead of a system count.
  ingest(s, "acme", result({automation("1", "W")}, {}));
  EXPECT_EQ(details(), std::vector<std::string>{
                           "edge_removed: W no longer writes contact.x; the field has 0 deciding "
                           "writers, 0 automation readers, 25 report/view/list consumers."});
}

// Seed is collected first so that Wide's arrival is an "appeared" row and not a first collect.
// Fields are given f to a but named in sorted order a to d, and the rest is summed up as "and 2
// more".
TEST_P(ChangeLogTest, WritesClauseNamesFourFieldsThenCounts) {
  std::vector<DiscoveredEdge> edges;
  for (const char* f : {"f", "e", "d", "c", "b", "a"}) edges.push_back(edge("1", std::string("hubspot:contact.") + f));
  ingest(s, "acme", result({automation("0", "Seed")}, {}));
  fresh();
  ingest(s, "acme", result({automation("0", "Seed"), automation("1", "Wide")}, edges));
  EXPECT_EQ(details(), std::vector<std::string>{
                           "appeared: Wide appeared; writes 6 fields: contact.a (1 deciding writer now), "
                           "contact.b (1 deciding writer now), contact.c (1 deciding writer now), "
                           "contact.d (1 deciding writer now), and 2 more."});
}

TEST_P(ChangeLogTest, CoverageChange) {
  auto r = result({automation("1", "A")}, {});
  r.edge_completeness = Completeness::partial;
  ingest(s, "acme", r);
  fresh();
  r.edge_completeness = Completeness::complete;
  ingest(s, "acme", r);
  auto rows = fresh();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "coverage");
  // before and after encode the automation and edge completeness as "automations/edges".
  EXPECT_EQ(rows[0].before, "complete/partial");
  EXPECT_EQ(rows[0].after, "complete/complete");
  EXPECT_EQ(rows[0].detail,
            "Coverage of hubspot/portal went from complete automations, partial edges to complete "
            "automations, complete edges.");
}

// Retiring a whole system through the store writes no change_log rows.
TEST_P(ChangeLogTest, RetiringASystemWritesNoRows) {
  ingest(s, "acme", result({automation("1", "A")}, {edge("1", "hubspot:contact.x")}));
  fresh();
  s.retire_system("acme", "portal");
  s.commit();
  EXPECT_TRUE(fresh().empty());
}

// The added rows come in value order appt, lost, won. A label equal to its value is printed once,
// as in "won".
TEST_P(ChangeLogTest, OptionChangesWithNamingCounts) {
  const std::string ref = "hubspot:deal.dealstage";
  auto stage = [&](const char* v, int64_t ord, std::optional<std::string> label) {
    return DiscoveredOption{ref, v, ord, std::move(label), "default", "Sales", false};
  };
  OptionSet first;
  first.refs_checked = {ref};
  first.options = {stage("appt", 0, "Appointment"), stage("won", 1, "won"), stage("lost", 2, "Lost")};
  ingest_options(s, "acme", first);
  EXPECT_EQ(details(), (std::vector<std::string>{
                           "option_added: deal.dealstage gained the value Appointment (appt); the "
                           "field has 0 deciding writers, 0 automation readers.",
                           "option_added: deal.dealstage gained the value Lost (lost); the field has 0 deciding "
                           "writers, 0 automation readers.",
                           "option_added: deal.dealstage gained the value won; the field has 0 deciding "
                           "writers, 0 automation readers."}));
  // Two live automations still set "lost".
  DiscoveredEdge w1 = edge("1", ref), w2 = edge("2", ref);
  // Two live writers set the static value "lost", and that value is then dropped from the options.
  w1.values = w2.values = {{ValueType::static_, "lost", {}, {}, {}}};
  ingest(s, "acme", result({automation("1", "A"), automation("2", "B")}, {w1, w2}));
  fresh();
  OptionSet second;
  second.refs_checked = {ref};
  // appt moves from ordinal 0 to 1 and is relabelled, won moves from 1 to 0 and loses its label,
  // and lost disappears. Positions in the sentences are 1-based, so ordinal 0 reads as position 1
  // while the before column keeps the raw ordinal.
  second.options = {stage("appt", 1, "Meeting"), stage("won", 0, {})};
  ingest_options(s, "acme", second);
  auto rows = fresh();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].kind, "option_removed");
  // n_named is 2 because both automations name "lost"; they are also the field's 2 deciding
  // writers.
  EXPECT_EQ(rows[0].n_named, 2);
  EXPECT_EQ(rows[0].detail,
            "deal.dealstage lost the value Lost (lost); 2 automations still name it; the field has 2 "
            "deciding writers, 0 automation readers, 1 system.");
  EXPECT_EQ(rows[1].detail, "deal.dealstage: the value appt is now labelled Meeting, was Appointment.");
  EXPECT_EQ(rows[2].detail, "deal.dealstage: the value Meeting (appt) moved from position 1 to 2.");
  EXPECT_EQ(rows[2].before, "0");
  // A label dropped to nothing is a relabelling too: an absent label equals an empty one.
  EXPECT_EQ(rows[3].detail, "deal.dealstage: the value won is now labelled won, was won.");
  EXPECT_EQ(rows[4].detail, "deal.dealstage: the value won moved from position 2 to 1.");
  EXPECT_EQ(rows[4].kind, "option_reordered");
}

// Runs every TEST_P of this fixture once on SQLite and once on Postgres.
QV_BOTH_BACKENDS(ChangeLogTest);

}  // namespace
}  // namespace quorvane::core
