// The store tests run against both databases from the same test code: a
// fixture parameterised over the backend gives every test a database of its
// own. On Postgres that is a copy of a template migrated once per server
// (and per set of migration files), dropped when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/files.h"
#include "core/store.h"
#include "pg_admin.h"
#include "support.h"

namespace quorvane::core {

enum class Backend { sqlite, postgres };

inline std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::sqlite ? "sqlite" : "postgres";
}
inline void PrintTo(Backend b, std::ostream* os) {
  *os << (b == Backend::sqlite ? "sqlite" : "postgres");
}

// Why a Postgres-backed test cannot run, or nothing when it can. A missing
// server is a skip unless the test command promised one.
inline std::optional<std::string> postgres_missing() {
  if (testing::postgres_url()) return std::nullopt;
  return std::string("no PostgreSQL for this test: QUORVANE_TEST_PG_URL is unset");
}

// Skips (or, when QUORVANE_TEST_PG_REQUIRED=1, fails) the current test when
// no PostgreSQL is available. Use at the top of a test or SetUp, then return
// when the test was skipped or failed.
#define QV_REQUIRE_POSTGRES()                                        \
  do {                                                               \
    if (auto why = ::quorvane::core::postgres_missing()) {           \
      if (::quorvane::testing::postgres_required())                  \
        GTEST_FAIL() << *why << ", but QUORVANE_TEST_PG_REQUIRED=1"; \
      GTEST_SKIP() << *why;                                          \
    }                                                                \
  } while (0)

// The migrated template for this checkout's Postgres migrations.
inline std::string postgres_template() {
  namespace fs = std::filesystem;
  std::string digest_input;
  fs::path root = fs::path(testing::source_root()) / "supabase";
  std::vector<fs::path> files;
  for (const char* sub : {"migrations", "local"})
    for (const auto& e : fs::directory_iterator(root / sub)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) digest_input += f.filename().string() + base::read_file(f.string());
  std::string name = "qv_tpl_" + base::sha256_hex(digest_input).substr(0, 16);
  testing::ensure_database(*testing::postgres_url(), name,
                           [](const std::string& url) { Store::open(url).close(); });
  return name;
}

// A SQLite store migrated once per test program, copied for each test.
inline const std::string& sqlite_template() {
  static testing::TempDir dir;
  static const std::string path = [] {
    std::string p = dir / "template.sqlite";
    Store::open(p).close();
    return p;
  }();
  return path;
}

// One database for one test: a SQLite file in a temporary directory, or a
// Postgres database (copies of a migrated template, or empty when `fresh`)
// dropped with everything in it on destruction. Stores opened on it must be
// closed first.
class TestDatabase {
 public:
  explicit TestDatabase(Backend backend, bool fresh = false) : backend_(backend) {
    if (backend == Backend::sqlite) {
      dir_.emplace();
      target_ = *dir_ / "quorvane.sqlite";
      if (!fresh) std::filesystem::copy_file(sqlite_template(), target_);
      return;
    }
    static std::atomic<int> counter{0};
    const std::string url = *testing::postgres_url();
    name_ = "qv_t_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
            base::random_hex(8);
    std::string source = fresh ? "template0" : postgres_template();
    testing::pg_admin(url, "CREATE DATABASE \"" + name_ + "\" TEMPLATE \"" + source + "\"");
    target_ = testing::with_database(url, name_);
  }
  ~TestDatabase() {
    if (name_.empty()) return;
    try {
      testing::pg_admin(*testing::postgres_url(),
                        "DROP DATABASE IF EXISTS \"" + name_ + "\" WITH (FORCE)");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  Backend backend() const { return backend_; }
  // The SQLite path or the Postgres URL.
  const std::string& target() const { return target_; }
  // A new store (its own connection) on this database, migrated.
  Store open() const { return Store::open(target_); }

 private:
  Backend backend_;
  std::optional<testing::TempDir> dir_;
  std::string name_;
  std::string target_;
};

// A test over one backend with a store `s` on a database of its own.
// Fixtures deriving from it call BackendTest::SetUp() first and return when
// ready() is false.
class BackendTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::postgres) QV_REQUIRE_POSTGRES();
    db_ = std::make_unique<TestDatabase>(GetParam());
    s = db_->open();
  }
  void TearDown() override {
    s.close();
    db_.reset();
  }
  bool ready() const { return db_ && !IsSkipped() && !HasFatalFailure(); }
  bool postgres() const { return GetParam() == Backend::postgres; }
  // Another database of the same backend, for a test that needs several.
  std::unique_ptr<TestDatabase> another() const {
    return std::make_unique<TestDatabase>(GetParam());
  }

  std::unique_ptr<TestDatabase> db_;
  Store s{nullptr};
};

#define QV_BOTH_BACKENDS(Fixture)                                                                \
  INSTANTIATE_TEST_SUITE_P(                                                                      \
      Db, Fixture,                                                                               \
      ::testing::Values(::quorvane::core::Backend::sqlite, ::quorvane::core::Backend::postgres), \
      ::quorvane::core::backend_name)

}  // namespace quorvane::core
