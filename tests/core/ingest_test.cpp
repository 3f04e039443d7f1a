// Ingest: the single path from a collector result into the graph, on both
// databases.
#include "core/ingest.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "backend.h"
#include "core/ref.h"

namespace quorvane::core {
namespace {

// The name defaults to "Flow <id>". This lets one id be reported twice with different names, to
// show which name is kept.
DiscoveredAutomation automation(const std::string& id, const std::string& name = "") {
  DiscoveredAutomation a;
  a.local_id = id;
  a.name = name.empty() ? "Flow " + id : name;
  a.status = Status::live;
  a.trigger_kind = TriggerKind::event;
  return a;
}

DiscoveredEdge edge(const std::string& local, const std::string& ref, Direction d = Direction::write,
                    std::vector<EdgeValue> values = {}) {
  DiscoveredEdge e;
  e.local_id = local;
  e.ref = ref;
  e.direction = d;
  e.values = std::move(values);
  return e;
}

EdgeValue value(const std::string& v) { return {ValueType::static_, v, {}, {}, {}}; }

// `swept` also sets `completeness` (an unswept run is partial), while edge completeness is set on
// its own. `source_key` is left unset, and the first test shows the stored key is then
// 'portal:api'.
CollectorResult result(std::vector<DiscoveredAutomation> autos, std::vector<DiscoveredEdge> edges,
                       bool swept = true, Completeness edges_complete = Completeness::complete) {
  CollectorResult r;
  r.system_kind = SystemKind::hubspot;
  r.system_name = "portal";
  r.method = Method::api;
  r.automations = std::move(autos);
  r.edges = std::move(edges);
  r.swept = swept;
  r.completeness = swept ? Completeness::complete : Completeness::partial;
  r.edge_completeness = edges_complete;
  return r;
}

// Runs against the fixture's store `s` on each backend. `count` reads the first column of the
// first row as an integer, and `live` counts automations that are not retired.
class IngestTest : public BackendTest {
 protected:
  int64_t count(const std::string& sql, const Params& p = {}) {
    return s.query(sql, p).at(0)[0].as_int();
  }
  int64_t live() { return count("SELECT COUNT(*) FROM automation WHERE retired_at IS NULL"); }
};

TEST_P(IngestTest, WritesAutomationsEdgesValuesAndCoverage) {
  auto a = automation("1");
  a.method = Method::manual;
  // Local id 2 appears twice and is stored once under the later name, so the report counts 2
  // automations. The edge from "42" has no automation, so it is skipped and reported as "local ->
  // ref (direction)" instead of being written.
  auto r = result({a, automation("2"), automation("2", "Later name")},
                  {edge("1", "hubspot:deal.dealstage", Direction::write, {value("closedwon")}),
                   edge("2", "hubspot:contact.x", Direction::read),
                   edge("42", "hubspot:contact.x", Direction::write)});
  IngestReport rep = ingest(s, "Acme", r);
  // The tenant name is lowercased into the system id, and automation ids are the system id plus
  // the local id.
  EXPECT_EQ(rep.system_id, "acme|hubspot|portal");
  EXPECT_EQ(rep.automations, 2);
  EXPECT_EQ(rep.edges, 2);
  EXPECT_EQ(rep.values, 1);
  EXPECT_EQ(rep.skipped_edges, std::vector<std::string>{"42 -> hubspot:contact.x (write)"});
  EXPECT_EQ(rep.changes, 1);  // the first collect
  // A per-automation method overrides the result's api method, so `n_api` in coverage counts only
  // automation 2.
  EXPECT_EQ(s.query("SELECT method FROM automation WHERE id = 'acme|hubspot|portal|1'")[0][0].as_text(),
            "manual");
  EXPECT_EQ(s.query("SELECT name, method, source_key FROM automation WHERE id = 'acme|hubspot|portal|2'")[0]
                .repr(),
            "Row(name='Later name', method='api', source_key='portal:api')");
  auto cov = s.query("SELECT total_known, n_api, n_declared, completeness FROM coverage")[0];
  EXPECT_EQ(cov.repr(), "Row(total_known=3, n_api=1, n_declared=0, completeness='complete')");
  // Ingest commits: another connection sees everything.
  Store other = db_->open();
  EXPECT_EQ(other.query("SELECT COUNT(*) FROM edge")[0][0].as_int(), 2);
}

TEST_P(IngestTest, OnlySweptRunsRetireAndOnlyEdgeCompleteSweepsPrune) {
  struct Case {
    const char* name;
    bool swept;
    Completeness edges;
    int64_t live_after, edges_after;
  };
  // The second run drops automation 2 and the contact.b edge. Only a swept run retires automation
  // 2, and the edge is pruned only when the run is swept and its edges are complete. `retired` and
  // `pruned_edges` are therefore 2 minus what survives.
  const Case cases[] = {
      {"swept and complete", true, Completeness::complete, 1, 1},
      {"swept, edges partial", true, Completeness::partial, 1, 2},
      {"not swept", false, Completeness::complete, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own database, so earlier cases leave nothing behind.
    auto d = another();
    Store st = d->open();
    ingest(st, "acme", result({automation("1"), automation("2")},
                              {edge("1", "hubspot:contact.a", Direction::write, {value("v")}),
                               edge("1", "hubspot:contact.b")}));
    IngestReport rep = ingest(st, "acme", result({automation("1")}, {edge("1", "hubspot:contact.a")},
                                                 c.swept, c.edges));
    EXPECT_EQ(st.query("SELECT COUNT(*) FROM automation WHERE retired_at IS NULL")[0][0].as_int(),
              c.live_after);
    EXPECT_EQ(st.query("SELECT COUNT(*) FROM edge")[0][0].as_int(), c.edges_after);
    EXPECT_EQ(rep.retired, 2 - c.live_after);
    EXPECT_EQ(rep.pruned_edges, 2 - c.edges_after);
    // Without resolves_values, an edge reported without values keeps them.
    EXPECT_EQ(st.query("SELECT COUNT(*) FROM edge_value")[0][0].as_int(), 1);
  }
}

TEST_P(IngestTest, EmptyResults) {
  // An empty unswept run retires nothing but marks coverage partial. The same empty result, when
  // swept, retires both automations.
  ingest(s, "acme", result({automation("1"), automation("2")}, {}));
  ingest(s, "acme", result({}, {}, false));
  EXPECT_EQ(live(), 2);
  EXPECT_EQ(s.query("SELECT completeness FROM coverage")[0][0].as_text(), "partial");
  IngestReport rep = ingest(s, "acme", result({}, {}, true));
  EXPECT_EQ(rep.retired, 2);
  EXPECT_EQ(live(), 0);
}

// Both producers share one system. Emptying the manifest retires only its own automation "m", and
// the scan's "s" stays live.
TEST_P(IngestTest, RetirementStaysWithinTheProducersSourceKey) {
  auto manifest = result({automation("m")}, {});
  manifest.source_key = "manifest:automation.yaml";
  auto scan = result({automation("s")}, {});
  scan.source_key = "source_scan:repo";
  ingest(s, "acme", manifest);
  ingest(s, "acme", scan);
  manifest.automations.clear();
  EXPECT_EQ(ingest(s, "acme", manifest).retired, 1);
  EXPECT_EQ(s.query("SELECT id FROM automation WHERE retired_at IS NULL")[0][0].as_text(),
            "acme|hubspot|portal|s");
}

TEST_P(IngestTest, GapsAreReplacedBySweepsAndAddedOtherwise) {
  // Gaps from unswept runs accumulate (a, then b, giving 2 rows). A swept run replaces them all
  // with its own, even when its edge completeness is partial.
  auto first = result({automation("1")}, {}, false);
  first.gaps = {{"hubspot", "a", "", "unresolved"}};
  ingest(s, "acme", first);
  std::string stamp = s.query("SELECT checked_at FROM coverage")[0][0].as_text();
  first.gaps = {{"hubspot", "b", "contact", ""}};
  ingest(s, "acme", first);
  EXPECT_EQ(count("SELECT COUNT(*) FROM field_gap"), 2);
  auto swept = result({automation("1")}, {}, true, Completeness::partial);
  swept.gaps = {{"hubspot", "c", "", ""}};
  ingest(s, "acme", swept);
  EXPECT_EQ(s.query("SELECT name FROM field_gap")[0][0].as_text(), "c");
  EXPECT_EQ(count("SELECT COUNT(*) FROM field_gap"), 1);
  // The timestamps compare as text here, so the check relies on them sorting in time order.
  EXPECT_GE(s.query("SELECT checked_at FROM coverage")[0][0].as_text(), stamp);
}

TEST_P(IngestTest, ValuesFollowTheCollectorsClaim) {
  ingest(s, "acme", result({automation("1")},
                           {edge("1", "hubspot:deal.dealstage", Direction::write, {value("a")})}));
  // Reported again with no values by a collector that does not resolve them: kept.
  ingest(s, "acme", result({automation("1")}, {edge("1", "hubspot:deal.dealstage")}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM edge_value"), 1);
  // Given new values: replaced.
  ingest(s, "acme", result({automation("1")},
                           {edge("1", "hubspot:deal.dealstage", Direction::write, {value("b")})}));
  EXPECT_EQ(s.query("SELECT value FROM edge_value")[0][0].as_text(), "b");
  // A collector that resolves values clears them when it reports none.
  auto r = result({automation("1")}, {edge("1", "hubspot:deal.dealstage")});
  r.resolves_values = true;
  ingest(s, "acme", r);
  EXPECT_EQ(count("SELECT COUNT(*) FROM edge_value"), 0);
  // One edge reported twice keeps the values of both reports.
  ingest(s, "acme", result({automation("1")},
                           {edge("1", "hubspot:deal.dealstage", Direction::write, {value("x")}),
                            edge("1", "hubspot:deal.dealstage", Direction::write, {value("y")})}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM edge_value"), 2);
}

TEST_P(IngestTest, FailedIngestLeavesTheStoreExactlyAsBefore) {
  ingest(s, "acme", result({automation("1"), automation("2")},
                           {edge("1", "hubspot:contact.a"), edge("2", "hubspot:contact.b")}));
  auto dump = [&] {
    std::string out;
    for (const char* t : {"automation", "edge", "edge_value", "datapoint", "coverage", "field_gap",
                          "change_log", "system", "tenant"})
      for (const auto& r : s.query(std::string("SELECT * FROM ") + t + " ORDER BY 1, 2")) out += r.repr();
    return out;
  };
  std::string before = dump();
  // The first edge is valid and the second fails to parse, so `RefError` comes mid-run, after
  // writes for automation 3 and the gap have begun. The dump must still match byte for byte.
  auto bad = result({automation("3")}, {edge("3", "hubspot:contact.c"), edge("3", "not a ref"),
                                        edge("3", "hubspot:contact.d")});
  bad.gaps = {{"hubspot", "g", "", ""}};
  EXPECT_THROW(ingest(s, "acme", bad), RefError);
  s.commit();  // a later commit (a failed attempt being recorded) commits nothing of the run
  EXPECT_EQ(dump(), before);
  // A fresh connection also sees only the two automations from the first ingest.
  Store other = db_->open();
  EXPECT_EQ(other.query("SELECT COUNT(*) FROM automation")[0][0].as_int(), 2);
}

TEST_P(IngestTest, OptionSets) {
  OptionSet found;
  // The result lists every ref with its number of options. A ref that was checked but has no
  // options gets 0 and no option rows, and a ref found only among the options, ticket.status, is
  // still listed.
  found.refs_checked = {"hubspot:deal.dealstage", "hubspot:contact.lifecyclestage"};
  found.options = {{"hubspot:contact.lifecyclestage", "lead", 0, "Lead", "", {}, false},
                   {"hubspot:contact.lifecyclestage", "customer", 1, "Customer", "", {}, true},
                   {"hubspot:ticket.status", "open", 0, {}, "", {}, false}};
  found.kinds = {{"hubspot:contact.lifecyclestage", "enumeration"}};
  auto written = ingest_options(s, "acme", found);
  EXPECT_EQ(written, (std::vector<std::pair<std::string, int64_t>>{
                         {"hubspot:deal.dealstage", 0},
                         {"hubspot:contact.lifecyclestage", 2},
                         {"hubspot:ticket.status", 1}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM datapoint_option WHERE datapoint_id = 'acme|hubspot:deal.dealstage'"), 0);
  EXPECT_EQ(s.query("SELECT kind FROM datapoint WHERE ref = 'hubspot:contact.lifecyclestage'")[0][0].as_text(),
            "enumeration");
}

// Through a hosted connection pooler every wait for the server costs tens of
// milliseconds, so the waits of one ingest must not grow with its size.
TEST(IngestRoundTrips, StayTheSameWhateverTheNumberOfEdges) {
  QV_REQUIRE_POSTGRES();
  struct Count {
    int64_t first, again;
  };
  // Ten automations share the edges round-robin (i % 10), and every tenth edge carries a value.
  // The rerun drops automation 9 and edges 0 to 9. That removes one edge from each of automations
  // 0 to 8 (9 pruned), and automation 9 is retired (1 retired), at either size.
  auto measure = [](int n_edges) {
    std::vector<DiscoveredAutomation> autos;
    for (int i = 0; i < 10; ++i) autos.push_back(automation(std::to_string(i)));
    std::vector<DiscoveredEdge> edges;
    for (int i = 0; i < n_edges; ++i) {
      edges.push_back(edge(std::to_string(i % 10), "hubspot:contact.f" + std::to_string(i)));
      if (i % 10 == 0) edges.back().values = {value("v" + std::to_string(i))};
    }
    TestDatabase db(Backend::postgres);
    Store s = db.open();
    Count c;
    int64_t start = s.connection().round_trips();
    ingest(s, "acme", result(autos, edges));
    c.first = s.connection().round_trips() - start;
    // Again, one automation fewer and one edge of each other one gone: this
    // time it retires and prunes.
    autos.pop_back();
    std::vector<DiscoveredEdge> kept;
    for (size_t i = 10; i < edges.size(); ++i)
      if (edges[i].local_id != "9") kept.push_back(edges[i]);
    start = s.connection().round_trips();
    IngestReport rep = ingest(s, "acme", result(autos, kept));
    c.again = s.connection().round_trips() - start;
    EXPECT_EQ(rep.retired, 1);
    EXPECT_EQ(rep.pruned_edges, 9);
    return c;
  };
  Count small = measure(100), large = measure(10000);
  std::printf(
      "round trips of one ingest: %lld with 100 edges, %lld with 10,000 edges; "
      "re-collected: %lld and %lld\n",
      static_cast<long long>(small.first), static_cast<long long>(large.first),
      static_cast<long long>(small.again), static_cast<long long>(large.again));
  // Equal round-trip counts for 100 and 10,000 edges, each at most 20, show the waits do not grow
  // with the batch.
  EXPECT_EQ(small.first, large.first);
  EXPECT_EQ(small.again, large.again);
  EXPECT_LE(small.first, 20);
  EXPECT_LE(small.again, 20);
}

// Instantiates `IngestTest` once per backend.
QV_BOTH_BACKENDS(IngestTest);

}  // namespace
}  // namespace quorvane::core
