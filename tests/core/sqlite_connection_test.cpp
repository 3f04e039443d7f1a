#include <gtest/gtest.h>

#include <unordered_set>

#include "core/db.h"
#include "support.h"

namespace quorvane::core {
namespace {

TEST(SqliteConnection, BindsPositionalAndNamedParameters) {
  auto c = connect_sqlite(":memory:");
  EXPECT_EQ(c->dialect(), "sqlite");
  c->executescript("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL)");
  c->execute("INSERT INTO t (name, score) VALUES (?, ?)", {"a'b", 1.5});
  c->execute("INSERT INTO t (name, score) VALUES (:n, :s)",
             Params::named({{"s", Value()}, {"n", "x; DROP TABLE t"}}));
  auto rows = c->execute("SELECT id, name, score FROM t ORDER BY id").rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["name"].as_text(), "a'b");
  EXPECT_EQ(rows[0][2].as_real(), 1.5);
  EXPECT_EQ(rows[1].text("name"), "x; DROP TABLE t");
  EXPECT_TRUE(rows[1].is_null("score"));
  EXPECT_EQ(rows[1].repr(), "Row(id=2, name='x; DROP TABLE t', score=null)");
  EXPECT_THROW(c->execute("SELECT ?", {}), OperationalError);
  EXPECT_THROW(c->execute("SELECT :a", Params::named({})), OperationalError);
}

TEST(SqliteConnection, WritesStayInTheTransactionUntilCommit) {
  testing::TempDir dir;
  std::string path = dir / "t.sqlite";
  auto a = connect_sqlite(path);
  a->executescript("CREATE TABLE t (v INTEGER)");
  a->execute("INSERT INTO t VALUES (?)", {1});
  a->rollback();
  EXPECT_EQ(a->execute("SELECT COUNT(*) FROM t").rows()[0][0].as_int(), 0);
  a->execute("INSERT INTO t VALUES (?)", {2});
  EXPECT_EQ(a->execute("UPDATE t SET v = v + 1").rowcount(), 1);
  a->commit();
  auto b = connect_sqlite(path);
  EXPECT_EQ(b->execute("SELECT v FROM t").rows()[0][0].as_int(), 3);
}

TEST(SqliteConnection, ErrorFamilies) {
  auto c = connect_sqlite(":memory:");
  c->executescript(
      "CREATE TABLE p (id INTEGER PRIMARY KEY);"
      "CREATE TABLE ch (p INTEGER REFERENCES p(id));");
  EXPECT_THROW(c->execute("INSERT INTO ch VALUES (?)", {7}), IntegrityError);
  EXPECT_THROW(c->execute("SELECT * FROM missing"), OperationalError);
  EXPECT_THROW(c->execute("SELECT 1; SELECT 2"), OperationalError);
  EXPECT_THROW(connect_sqlite("/nonexistent-dir/qv/x.sqlite"), OperationalError);
  EXPECT_FALSE(testing::exists("/nonexistent-dir"));
}

TEST(Row, EqualityAndHashingAcrossValueKinds) {
  auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b"});
  Row x(names, {Value(int64_t{1}), Value("t")});
  Row y(names, {Value(1.0), Value("t")});
  Row z(std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "c"}),
        {Value(1), Value("t")});
  EXPECT_EQ(x, y);
  EXPECT_EQ(x.hash(), y.hash());
  EXPECT_FALSE(x == z);
  std::unordered_set<Row, RowHash> set{x, y, z};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(x.names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(x.mapping()[1].second.as_text(), "t");
  EXPECT_THROW(x["nope"], std::out_of_range);
}

}  // namespace
}  // namespace quorvane::core
