// The shipped demo tenant, collected and reported end to end through the
// binary: on SQLite, and on PostgreSQL with the same printed results.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/crypto.h"
#include "pg_admin.h"
#include "support.h"

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;

// The main job of the README's first command, as one text.
std::string run_demo(const std::map<std::string, std::string>& env) {
  std::string all;
  const std::vector<std::vector<std::string>> commands = {
      {"collect", "manifests", "--tenant", "demo"},
      {"roster", "--tenant", "demo"},
      {"crossings", "--tenant", "demo"},
      {"impact", "--tenant", "demo", "--field", "hubspot:contact.lifecyclestage"},
      {"impact", "--tenant", "demo", "--field", "hubspot:contact.nothing"},
  };
  for (const auto& c : commands) {
    RunResult r = run_quorvane(c, env);
    EXPECT_EQ(r.status, 0) << c[0] << ": " << r.err;
    EXPECT_EQ(r.err, "") << c[0];
    all += r.out;
  }
  return all;
}

class Demo : public ::testing::Test {
 protected:
  void SetUp() override {
    make_dirs(home.path() + "/tenants");
    fs::copy(source_root() + "/examples/demo", home.tenant_dir("demo"), fs::copy_options::recursive);
  }
  TempHome home;
};

TEST_F(Demo, CollectsAndReportsWithTheCoverageCaveat) {
  std::string out = run_demo({});
  for (const char* line : {
           "  python/lead-scoring          lint ok (5 names checked, 1 automation(s) declare no lint)\n",
           "\ningested 5 automations, 14 edges from 2 manifest(s)\n",
           "\ncoverage: never collected: hubspot/portal\n",
           "           3    (3)              1                ?  hubspot:contact.lifecyclestage\n",
           "\n=== [python] writes -> [gcp] depends on it (2 field(s)) ===\n",
           "     written by [python]:  Route hot leads | Score leads\n",
           "writers (3):\n  - Lifecycle sync\n  - Route hot leads\n  - Score leads\n",
           "  Readers in an uncollected system would not appear above.\n",
           "hubspot:contact.nothing: no edges found -- candidates only (never collected: "
           "hubspot/portal)\n",
       })
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- in ---\n" << out;
  EXPECT_TRUE(exists(home.tenant_dir("demo") + "/quorvane.sqlite"));
}

TEST_F(Demo, PrintsTheSameOnPostgres) {
  auto url = postgres_url();
  if (!url) {
    if (postgres_required()) FAIL() << "QUORVANE_TEST_PG_REQUIRED=1 but QUORVANE_TEST_PG_URL is unset";
    GTEST_SKIP() << "no PostgreSQL for this test: QUORVANE_TEST_PG_URL is unset";
  }
  std::string sqlite = run_demo({});
  std::string name = "qv_demo_" + base::random_hex(12);
  pg_admin(*url, "CREATE DATABASE " + name);
  std::string postgres = run_demo({{"QUORVANE_DATABASE_URL", with_database(*url, name)}});
  pg_admin(*url, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  // Both runs start from an empty store, so every line must match.
  EXPECT_EQ(postgres, sqlite);
}

}  // namespace
}  // namespace quorvane::testing
