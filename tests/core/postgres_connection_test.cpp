// The Postgres connection: literal binding, typed results, transactions,
// pipelined batches and the error families.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "backend.h"
#include "core/db.h"

namespace quorvane::core {
namespace {

// A connection to an empty database of its own.
class PostgresConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_REQUIRE_POSTGRES();
    db_ = std::make_unique<TestDatabase>(Backend::postgres, /*fresh=*/true);
    c = connect_postgres(db_->target());
    c->executescript("CREATE TABLE t (id bigint PRIMARY KEY, v text, r double precision)");
    c->commit();
  }
  void TearDown() override {
    if (c) c->close();
    db_.reset();
  }
  int64_t rows_in_t(Connection& conn) {
    return conn.execute("SELECT COUNT(*) FROM t").rows()[0][0].as_int();
  }

  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<Connection> c;
};

TEST_F(PostgresConnectionTest, HostileTextRoundTripsExactly) {
  const std::string kTexts[] = {
      "it's",
      "''",
      "back\\slash",
      "\\'",
      "%s",
      "%%",
      "%(v)s",
      "100% sure?",
      "?",
      ":name",
      "x::text",
      "'); DROP TABLE t; --",
      "E'\\x41'",
      "$$ dollar $$",
      "line\nbreak\ttab\r",
      "ünïcødé ✓ 日本",
      "",
      "GROUP_CONCAT(x)",
  };
  int64_t id = 0;
  for (const auto& text : kTexts) {
    SCOPED_TRACE(text);
    c->execute("INSERT INTO t (id, v) VALUES (?, ?)", {++id, text});
    c->execute("INSERT INTO t (id, v) VALUES (:id, :v)",
               Params::named({{"v", text}, {"id", ++id}}));
    auto back =
        c->execute("SELECT v FROM t WHERE id IN (?, ?) AND v = ?", {id - 1, id, text}).rows();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0][0].as_text(), text);
    EXPECT_EQ(back[1][0].as_text(), text);
    EXPECT_EQ(c->execute("SELECT ? AS echo", {text}).rows()[0][0].as_text(), text);
  }
  c->commit();
  EXPECT_EQ(rows_in_t(*c), id);  // the table survived every value

  EXPECT_THROW(c->execute("SELECT ?", {std::string("nul\0inside", 10)}), OperationalError);
}

TEST_F(PostgresConnectionTest, NumbersRoundTripAndKeepTheirSign) {
  const int64_t kInts[] = {0, 7, -1, std::numeric_limits<int64_t>::max(),
                           std::numeric_limits<int64_t>::min()};
  for (int64_t i : kInts) {
    Value v = c->execute("SELECT ?", {i}).rows()[0][0];
    EXPECT_TRUE(v.is_int()) << i;
    EXPECT_EQ(v.as_int(), i);
  }
  const double kReals[] = {
      0.1, -2.5, 1.0 / 3, 1e300, 5e-324, -0.0078125, std::numeric_limits<double>::infinity()};
  int64_t id = 0;
  for (double d : kReals) {
    SCOPED_TRACE(d);
    c->execute("INSERT INTO t (id, r) VALUES (?, ?)", {++id, d});
    Value back = c->execute("SELECT r FROM t WHERE id = ?", {id}).rows()[0][0];
    EXPECT_TRUE(back.is_real());
    EXPECT_EQ(back.as_real(), d);
  }
  // A whole real reads as an integer, as SQLite gives it; the values still compare equal.
  EXPECT_EQ(c->execute("SELECT ?", {2.0}).rows()[0][0], Value(2.0));
  // A negative value after a minus sign is not the start of a comment.
  EXPECT_EQ(c->execute("SELECT 10 -?", {-3}).rows()[0][0].as_int(), 13);
}

TEST_F(PostgresConnectionTest, PlaceholdersAndParameterMistakes) {
  EXPECT_THROW(c->execute("SELECT ?, ?", {1}), OperationalError);
  EXPECT_THROW(c->execute("SELECT ?", {1, 2}), OperationalError);
  EXPECT_THROW(c->execute("SELECT :a, :b", Params::named({{"a", 1}})), OperationalError);
  EXPECT_THROW(c->execute("SELECT 1; SELECT 2"), OperationalError);
  EXPECT_EQ(c->execute("SELECT :a + :a", Params::named({{"a", 2}})).rows()[0][0].as_int(), 4);
  // No parameters: a % is sent as it stands. With them, a literal's % and ?
  // come through unchanged too.
  EXPECT_EQ(c->execute("SELECT '100%'").rows()[0][0].as_text(), "100%");
  EXPECT_EQ(c->execute("SELECT '1%?' || ? || '%%'", {"x"}).rows()[0][0].as_text(), "1%?x%%");
  EXPECT_EQ(c->execute("SELECT ':a%' || :a", Params::named({{"a", "y"}})).rows()[0][0].as_text(),
            ":a%y");
}

TEST_F(PostgresConnectionTest, RowsEqualTheSqliteOnes) {
  auto lite = connect_sqlite(":memory:");
  const char* kStatements[] = {
      "SELECT 1 AS i, 2.5 AS r, 'x' AS t, NULL AS n",
      "SELECT CAST(3 AS DOUBLE PRECISION) AS whole, COUNT(*) AS c, SUM(2) AS s",
      "SELECT CASE WHEN 1 = 1 THEN 1 ELSE 0 END AS flag, 'a' || 'b' AS joined",
  };
  for (const char* sql : kStatements) {
    SCOPED_TRACE(sql);
    Row p = c->execute(sql).rows().at(0);
    Row q = lite->execute(sql).rows().at(0);
    EXPECT_EQ(p, q) << p.repr() << " vs " << q.repr();
    EXPECT_EQ(p.hash(), q.hash());
  }
  EXPECT_EQ(c->execute("SELECT id FROM t").columns(), std::vector<std::string>{"id"});
}

TEST_F(PostgresConnectionTest, WritesStayInTheTransactionUntilCommit) {
  c->execute("INSERT INTO t (id) VALUES (?)", {1});
  auto other = connect_postgres(db_->target());
  EXPECT_EQ(rows_in_t(*other), 0);
  c->rollback();
  EXPECT_EQ(rows_in_t(*c), 0);
  c->execute("INSERT INTO t (id) VALUES (?)", {2});
  EXPECT_EQ(c->execute("UPDATE t SET v = 'x'").rowcount(), 1);
  EXPECT_EQ(c->execute("SELECT * FROM t").rowcount(), -1);
  c->commit();
  other->rollback();  // a fresh snapshot
  EXPECT_EQ(rows_in_t(*other), 1);
}

TEST_F(PostgresConnectionTest, ScriptsRunUntranslatedInTheTransaction) {
  c->executescript(
      "INSERT INTO t (id, v) VALUES (1, '?%'); INSERT INTO t (id, v) VALUES (2, ':x')");
  c->rollback();
  EXPECT_EQ(rows_in_t(*c), 0);
  c->executescript(
      "INSERT INTO t (id, v) VALUES (1, '?%'); INSERT INTO t (id, v) VALUES (2, ':x')");
  c->commit();
  EXPECT_EQ(c->execute("SELECT v FROM t ORDER BY id").rows()[0][0].as_text(), "?%");
  // A script that ends its own transaction leaves the next statement a new one.
  c->executescript("INSERT INTO t (id) VALUES (3); COMMIT");
  c->execute("INSERT INTO t (id) VALUES (?)", {4});
  c->rollback();
  EXPECT_EQ(rows_in_t(*c), 3);
  EXPECT_THROW(c->executescript("INSERT INTO t (id) VALUES (5); INSERT INTO t (id) VALUES (1)"),
               IntegrityError);
  EXPECT_EQ(rows_in_t(*c), 3);
}

TEST_F(PostgresConnectionTest, FailingStatementRollsBackFirstThenThrows) {
  c->execute("INSERT INTO t (id) VALUES (?)", {1});
  c->commit();
  c->execute("INSERT INTO t (id) VALUES (?)", {2});
  EXPECT_THROW(c->execute("INSERT INTO t (id) VALUES (?)", {1}), IntegrityError);
  // The connection takes statements again at once, and the insert before the
  // failure went with the transaction: unlike SQLite, no rollback is needed.
  EXPECT_EQ(rows_in_t(*c), 1);
  EXPECT_THROW(c->execute("SELECT * FROM missing"), OperationalError);
  c->execute("INSERT INTO t (id) VALUES (?)", {3});
  c->commit();
  auto other = connect_postgres(db_->target());
  EXPECT_EQ(rows_in_t(*other), 2);
  EXPECT_THROW(c->execute("INSERT INTO t (id, r) VALUES (?, 'not a number')", {9}),
               OperationalError);
}

TEST_F(PostgresConnectionTest, BatchFailureIsReportedAtTheNextReadAndNothingIsKept) {
  c->execute("INSERT INTO t (id) VALUES (?)", {100});
  c->commit();
  bool queued = false;
  EXPECT_THROW(c->batch([&] {
    const int64_t waited = c->round_trips();
    c->execute("INSERT INTO t (id) VALUES (?)", {1});
    c->execute("INSERT INTO t (id) VALUES (?)", {1});  // fails, but not yet
    Cursor later = c->execute("INSERT INTO t (id) VALUES (?) RETURNING id", {2});
    queued = true;
    EXPECT_EQ(c->round_trips(), waited);  // nothing waited for so far
    later.rows();
    ADD_FAILURE() << "the read did not report the failure";
  }),
               IntegrityError);
  EXPECT_TRUE(queued);
  EXPECT_EQ(rows_in_t(*c), 1);

  // Reported at commit when nothing is read.
  EXPECT_THROW(c->batch([&] {
    c->execute("INSERT INTO t (id) VALUES (?)", {3});
    c->execute("INSERT INTO t (id) VALUES (?)", {3});
    c->commit();
  }),
               IntegrityError);
  // Reported at the end of the scope when neither happens.
  EXPECT_THROW(c->batch([&] { c->execute("INSERT INTO t (id) VALUES (?)", {100}); }),
               IntegrityError);
  // An error of the scope itself rolls back and is passed on.
  EXPECT_THROW(c->batch([&] {
    c->execute("INSERT INTO t (id) VALUES (?)", {4});
    throw std::runtime_error("stop");
  }),
               std::runtime_error);
  c->commit();
  auto other = connect_postgres(db_->target());
  EXPECT_EQ(other->execute("SELECT id FROM t").rows().size(), 1u);
}

TEST_F(PostgresConnectionTest, BatchWaitsOnceForEveryQueuedResult) {
  const int64_t before = c->round_trips();
  int64_t sum = 0;
  c->batch([&] {
    std::vector<Cursor> ids;
    for (int i = 1; i <= 500; ++i)
      ids.push_back(c->execute("INSERT INTO t (id, v) VALUES (?, ?) RETURNING id", {i, "x"}));
    for (const auto& cursor : ids) sum += cursor.rows().at(0)[0].as_int();
    c->commit();
  });
  EXPECT_EQ(sum, 500 * 501 / 2);
  EXPECT_EQ(c->round_trips() - before, 2);  // the rows, then the commit
  auto other = connect_postgres(db_->target());
  EXPECT_EQ(rows_in_t(*other), 500);
  // Outside a batch every statement waits for its answer.
  const int64_t single = c->round_trips();
  c->execute("SELECT 1");
  c->execute("SELECT 2");
  c->commit();
  EXPECT_EQ(c->round_trips() - single, 4);  // BEGIN, two statements, COMMIT
}

TEST(PostgresConnect, UnreachableDatabaseNamesTheRedactedUrl) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case kCases[] = {
      {"postgresql://qv:hunter2@127.0.0.1:1/nowhere", "postgresql://qv:***@127.0.0.1:1/nowhere"},
      // A URL the client library cannot even parse, which it quotes whole.
      {"postgresql://qv:hunter2@[::1/nowhere", "postgresql://qv:***@[::1/nowhere"},
      {"postgres://qv@127.0.0.1:1/nowhere", "postgres://qv@127.0.0.1:1/nowhere"},
      {"postgresql://qv@127.0.0.1:1/nowhere?password=hunter2&connect_timeout=5",
       "postgresql://qv@127.0.0.1:1/nowhere?password=***&connect_timeout=5"},
      {"postgresql://qv@127.0.0.1:1/nowhere?password=hunter2&bogus=1",
       "postgresql://qv@127.0.0.1:1/nowhere?password=***&bogus=1"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.url);
    try {
      Store::open(k.url);
      ADD_FAILURE() << "connected";
    } catch (const OperationalError& e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find(std::string("cannot connect to the database at ") + k.shown),
                std::string::npos)
          << msg;
      EXPECT_EQ(msg.find("hunter2"), std::string::npos) << msg;
    }
  }
}

}  // namespace
}  // namespace quorvane::core
