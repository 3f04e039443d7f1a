// The published query surface: what a caller may and may not reach.
#include "core/query_surface.h"

#include <gtest/gtest.h>

#include "core/ingest.h"
#include "graph.h"
#include "support.h"

namespace quorvane::core {
namespace {

using testing::automation;
using testing::edge;

class QuerySurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir / "quorvane.sqlite";
    other = dir / "other.sqlite";
    Store s = Store::open(path);
    ingest(s, "acme", testing::swept(SystemKind::hubspot, "portal",
                                     {automation("1", "A"), automation("2", "B")},
                                     {edge("1", "hubspot:contact.x"), edge("2", "hubspot:contact.x"),
                                      edge("2", "hubspot:contact.y", Direction::read)}));
    ingest(s, "globex", testing::swept(SystemKind::hubspot, "portal", {automation("9", "Secret")},
                                       {edge("9", "hubspot:contact.secret")}));
    Store o = Store::open(other);
    ingest(o, "acme", testing::swept(SystemKind::n8n, "x", {automation("z", "Z")}, {}));
  }

  std::string refusal(const std::string& sql) {
    try {
      query(path, "acme", sql);
    } catch (const QueryError& e) {
      return e.what();
    }
    return "(accepted)";
  }

  testing::TempDir dir;
  std::string path, other;
};

const char* kDenied =
    "not authorized. Readable views are: api_v1_automations, api_v1_coverage, api_v1_edge_values, "
    "api_v1_edges, api_v1_field_gaps, api_v1_field_options, api_v1_fields, api_v1_meta. Internal "
    "tables are not part of the contract.";

TEST_F(QuerySurfaceTest, ReadsOnlyTheTenantsRows) {
  QueryResult r = query(path, "acme", "SELECT COUNT(*) AS n FROM api_v1_edges");
  EXPECT_EQ(r.columns, std::vector<std::string>{"n"});
  EXPECT_EQ(r.rows.at(0).at(0).as_int(), 3);
  r = query(path, "globex", "SELECT field_ref, n_writers FROM api_v1_fields");
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0].as_text(), "hubspot:contact.secret");
  EXPECT_NE(refusal("SELECT tenant_id FROM api_v1_edges").find("no such column"), std::string::npos);
  // api_v1_meta is readable and not filtered by tenant.
  r = query(path, "acme", "SELECT contract_version FROM api_v1_meta");
  EXPECT_EQ(r.rows.at(0).at(0).as_text(), "v1");
  EXPECT_EQ(r.contract_version, "v1");
  // Every published view can be counted.
  for (const auto& view : published_views())
    EXPECT_NO_THROW(query(path, "acme", "SELECT COUNT(*) FROM " + view)) << view;
}

TEST_F(QuerySurfaceTest, HostileStatementsAreRefusedAndTheFileIsUnchanged) {
  std::string before = testing::read_text(path);
  struct Case {
    std::string sql;
    std::string message;  // empty: any refusal mentioning "not authorized"
  };
  const std::string attach = "ATTACH DATABASE '" + other + "' AS o";
  const Case cases[] = {
      {"SELECT * FROM edge", kDenied},
      {"SELECT COUNT(*) FROM edge", kDenied},
      {"SELECT COUNT(*) FROM automation", kDenied},
      {"SELECT * FROM v_writers_per_datapoint", kDenied},
      {"SELECT * FROM sqlite_master", kDenied},
      {"SELECT * FROM sqlite_schema", kDenied},
      {"SELECT * FROM sqlite_temp_master", kDenied},
      {"SELECT * FROM temp.sqlite_master", kDenied},
      {"SELECT * FROM main.sqlite_master", kDenied},
      {"SELECT name FROM pragma_table_info('edge')", kDenied},
      {"SELECT * FROM pragma_database_list", kDenied},
      {"PRAGMA table_info(edge)", kDenied},
      {"PRAGMA database_list", kDenied},
      {attach, kDenied},
      {"DETACH DATABASE main", kDenied},
      {"DELETE FROM api_v1_edges", kDenied},
      {"UPDATE api_v1_fields SET kind = 'x'", kDenied},
      {"INSERT INTO api_v1_meta VALUES (1, 2, 3)", kDenied},
      {"WITH x AS (SELECT 1) DELETE FROM api_v1_edges", kDenied},
      {"WITH e AS (SELECT * FROM edge) SELECT * FROM e", kDenied},
      {"CREATE TABLE t (x)", kDenied},
      {"CREATE TEMP VIEW v AS SELECT * FROM edge", kDenied},
      {"DROP VIEW api_v1_edges", kDenied},
      {"BEGIN", kDenied},
      {"SELECT load_extension('/tmp/x')", kDenied},
      {"SELECT * FROM main.api_v1_edges", "no such table: main.api_v1_edges"},
      {"SELECT 1; SELECT 2", "You can only execute one statement at a time. One statement per query."},
      {"   ", "empty query"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(refusal(c.sql), c.message);
  }
  // The source schema's name is random; guessing the form still reaches nothing.
  EXPECT_NE(refusal("SELECT * FROM src_00000000000000000000000000000000.edge"), "(accepted)");
  EXPECT_EQ(testing::read_text(path), before);
}

TEST_F(QuerySurfaceTest, RunawayQueriesAreStoppedByTheBudget) {
  try {
    query(path, "acme",
          "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT COUNT(*) FROM r",
          10, 0.3);
    FAIL() << "ran to the end";
  } catch (const QueryError& e) {
    EXPECT_EQ(std::string(e.what()),
              "query exceeded 0.3s and was stopped; narrow it (the published views are indexed by "
              "tenant and field)");
  }
}

TEST_F(QuerySurfaceTest, LimitsAndTruncation) {
  QueryResult r = query(path, "acme", "SELECT edge_id FROM api_v1_edges ORDER BY edge_id", 2);
  EXPECT_EQ(r.rows.size(), 2u);
  EXPECT_TRUE(r.truncated);
  r = query(path, "acme", "SELECT edge_id FROM api_v1_edges", 0);  // clamped to 1
  EXPECT_EQ(r.rows.size(), 1u);
  r = query(path, "acme", "SELECT edge_id FROM api_v1_edges", 3);
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.to_json().substr(0, 22), R"({"columns":["edge_id"])");
}

TEST_F(QuerySurfaceTest, TenantIdsAreCheckedBeforeAnyViewIsBuilt) {
  for (const char* bad : {"Acme", "a'b", "", "-x", "a b"}) {
    SCOPED_TRACE(bad);
    try {
      query(path, bad, "SELECT 1");
      FAIL();
    } catch (const QueryError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("not a tenant id: '") + bad +
                                           "' (lowercase letters, digits, dot, dash, underscore)");
    }
  }
}

TEST_F(QuerySurfaceTest, DescribeListsTheSurfaceWithoutTenantId) {
  auto views = describe(path);
  ASSERT_EQ(views.size(), 8u);
  EXPECT_EQ(views[0].first, "api_v1_meta");
  for (const auto& [view, cols] : views) {
    EXPECT_FALSE(cols.empty()) << view;
    EXPECT_EQ(std::count(cols.begin(), cols.end(), "tenant_id"), 0) << view;
  }
  auto conn = connect_sqlite(path);
  auto golden = contract(*conn);
  EXPECT_EQ(golden[1].second.front(), "tenant_id");
  EXPECT_EQ(columns_of(*conn, "api_v1_fields")[1], "field_ref");
}

TEST_F(QuerySurfaceTest, AStoreWithoutTheViewsIsRefused) {
  std::string empty = dir / "empty.sqlite";
  connect_sqlite(empty)->executescript("CREATE TABLE t (x)");
  try {
    query(empty, "acme", "SELECT 1");
    FAIL();
  } catch (const QueryError& e) {
    EXPECT_EQ(std::string(e.what()),
              "api_v1_automations is missing; run any quorvane command to apply migrations");
  }
}

}  // namespace
}  // namespace quorvane::core
