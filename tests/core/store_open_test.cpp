#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/store.h"
#include "support.h"

namespace quorvane::core {
namespace {

using testing::TempDir;

std::vector<int64_t> versions(Store& s) {
  std::vector<int64_t> out;
  for (const auto& r : s.query("SELECT version FROM schema_version ORDER BY version"))
    out.push_back(r[0].as_int());
  return out;
}

std::vector<int64_t> one_to(int n) {
  std::vector<int64_t> v;
  for (int i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

TEST(StoreOpen, FreshTenantDirectoryIsMigratedOnceAndRecorded) {
  TempDir dir;
  std::string path = Store::db_path(dir.path());
  EXPECT_EQ(path, dir.path() + "/quorvane.sqlite");
  {
    Store s = Store::open(path);
    EXPECT_EQ(s.dialect(), "sqlite");
    EXPECT_EQ(versions(s), one_to(20));
  }
  EXPECT_TRUE(testing::exists(path));
  std::string first_stamps;
  {
    Store s = Store::open(path);
    for (const auto& r : s.query("SELECT applied_at FROM schema_version ORDER BY version"))
      first_stamps += r[0].as_text();
  }
  base::pin_clock(base::now_seconds() + 3600);
  Store again = Store::open(path);
  base::pin_clock(std::nullopt);
  std::string second_stamps;
  for (const auto& r : again.query("SELECT applied_at FROM schema_version ORDER BY version"))
    second_stamps += r[0].as_text();
  EXPECT_EQ(first_stamps, second_stamps);
  EXPECT_EQ(again.migrate(path), 20);
  EXPECT_EQ(versions(again), one_to(20));
}

TEST(StoreOpen, TwoProcessesOpeningOneFreshStoreBothSucceed) {
  TempDir dir;
  std::string path = dir / "quorvane.sqlite";
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        Store s = Store::open(path);
        s.close();
      } catch (...) {
        status = 1;
      }
      _exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Store s = Store::open(path);
  EXPECT_EQ(versions(s), one_to(20));
}

TEST(StoreOpen, LegacyStoreIsMovedWhenFirstAskedAbout) {
  TempDir a;
  testing::write_text(a / "velmoth.sqlite", "");
  testing::write_text(a / "velmoth.sqlite-journal", "j");
  EXPECT_TRUE(Store::available(a.path()));
  EXPECT_TRUE(testing::exists(a / "quorvane.sqlite"));
  EXPECT_TRUE(testing::exists(a / "quorvane.sqlite-journal"));
  EXPECT_FALSE(testing::exists(a / "velmoth.sqlite"));
  EXPECT_FALSE(testing::exists(a / "velmoth.sqlite-journal"));

  TempDir b;  // both present: nothing moves, the new name wins
  testing::write_text(b / "velmoth.sqlite", "old");
  testing::write_text(b / "quorvane.sqlite", "");
  EXPECT_EQ(Store::target(b.path()), b / "quorvane.sqlite");
  EXPECT_TRUE(testing::exists(b / "velmoth.sqlite"));

  TempDir c;  // nothing there: nothing is created by asking
  EXPECT_FALSE(Store::available(c.path()));
  EXPECT_FALSE(testing::exists(c / "quorvane.sqlite"));
}

TEST(StoreOpen, InMemoryStoresAreMigratedAndShareNothing) {
  Store a = Store::open(":memory:");
  Store b = Store::open();
  EXPECT_EQ(versions(a), one_to(20));
  a.upsert_tenant("acme");
  a.commit();
  EXPECT_EQ(a.query("SELECT COUNT(*) FROM tenant")[0][0].as_int(), 1);
  EXPECT_EQ(b.query("SELECT COUNT(*) FROM tenant")[0][0].as_int(), 0);
}

TEST(StoreOpen, MissingDirectoryFailsWithTheDatabaseErrorAndCreatesNothing) {
  TempDir dir;
  std::string path = dir / "absent/quorvane.sqlite";
  try {
    Store::open(path);
    FAIL() << "opened";
  } catch (const OperationalError& e) {
    EXPECT_EQ(std::string(e.what()), "unable to open database file");
  }
  EXPECT_FALSE(testing::exists(dir / "absent"));
}

TEST(Migrate, FailingStepStopsTheRunAndKeepsEarlierSteps) {
  TempDir schema;
  testing::write_text(schema / "001_one.sql", "CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL); CREATE TABLE a (x);");
  testing::write_text(schema / "002_two.sql", "CREATE TABLE b (x); CREATE TABLE a (x);");
  TempDir dir;
  std::string path = dir / "s.sqlite";
  Store s(connect_sqlite(path));
  EXPECT_THROW(s.migrate(path, schema.path()), OperationalError);
  EXPECT_EQ(versions(s), std::vector<int64_t>{1});
  // What ran before the failure stays; the next run starts the step again.
  EXPECT_EQ(s.query("SELECT COUNT(*) FROM sqlite_master WHERE name = 'b'")[0][0].as_int(), 1);
  testing::write_text(schema / "002_two.sql", "CREATE TABLE IF NOT EXISTS b (x); CREATE TABLE c (x);");
  EXPECT_EQ(s.migrate(path, schema.path()), 2);
  EXPECT_EQ(versions(s), (std::vector<int64_t>{1, 2}));
}

TEST(Migrate, BadlyNamedFileIsAnErrorOfTheRun) {
  for (const char* name : {"init.sql", "x1_init.sql", "_init.sql"}) {
    SCOPED_TRACE(name);
    TempDir schema;
    testing::write_text(schema / name, "SELECT 1;");
    Store s(connect_sqlite(":memory:"));
    try {
      s.migrate("", schema.path());
      FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST(DbRedact, HidesOnlyThePassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://bob:s3cret@db.example:5432/postgres",
       "postgresql://bob:***@db.example:5432/postgres"},
      {"postgres://:pw@host/db?sslmode=require#x", "postgres://***@host/db?sslmode=require#x"},
      {"postgresql://bob@host:5432/db", "postgresql://bob@host:5432/db"},
      {"postgresql://host/db", "postgresql://host/db"},
      // A password passed as a connection parameter is hidden as well.
      {"postgresql://bob@host/db?sslmode=require&password=s3cret",
       "postgresql://bob@host/db?sslmode=require&password=***"},
      {"postgresql://u:p%40ss@[::1]:6543/db", "postgresql://u:***@[::1]:6543/db"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Store::db_redact(in), out);
  EXPECT_TRUE(Store::is_postgres_url("postgres://x"));
  EXPECT_TRUE(Store::is_postgres_url("postgresql://x"));
  EXPECT_FALSE(Store::is_postgres_url("/tmp/postgres://x"));
}

}  // namespace
}  // namespace quorvane::core
