// Statement translation for Postgres and the Postgres migration run.
#include "core/postgres.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "backend.h"
#include "base/text.h"
#include "core/store.h"

namespace quorvane::core {
namespace {
namespace fs = std::filesystem;

TEST(ToPostgres, TranslatesWhatTheStatementsNeedAndNothingElse) {
  struct Case {
    const char* sql;
    bool named;
    bool escape_percent;
    const char* want;
  };
  const Case kCases[] = {
      {"SELECT * FROM x WHERE a = ? AND b LIKE 'q?%'", false, true,
       "SELECT * FROM x WHERE a = %s AND b LIKE 'q?%%'"},
      {"WHERE name = :name AND t = x::text", true, true, "WHERE name = %(name)s AND t = x::text"},
      {"SELECT GROUP_CONCAT(a.name, ' | ')", false, false, "SELECT string_agg(a.name, ' | ')"},
      {"group_concat(x)", false, false, "string_agg(x, ',')"},
      // A doubled quote does not end the literal; the ? inside stays.
      {"SELECT 'it''s ?', ?", false, true, "SELECT 'it''s ?', %s"},
      // No parameters: every % is left alone.
      {"SELECT '100%' LIKE '1%' AND 7 % 2 = 1", false, false,
       "SELECT '100%' LIKE '1%' AND 7 % 2 = 1"},
      {"SELECT 7 % ?", false, true, "SELECT 7 %% %s"},
      {"SELECT ':x%' || :x", true, true, "SELECT ':x%%' || %(x)s"},
      {"SELECT :_a1, :9, a[1:2], ::int", true, false, "SELECT %(_a1)s, :9, a[1:2], ::int"},
      {"SELECT :name, ?", false, true, "SELECT :name, %s"},
      {"SELECT Group_Concat(DISTINCT CAST(edge_id AS TEXT))", false, false,
       "SELECT string_agg(DISTINCT CAST(edge_id AS TEXT), ',')"},
      {"GROUP_CONCAT(COALESCE(a, 'x,(y'), '; ') AS names", false, false,
       "string_agg(COALESCE(a, 'x,(y'), '; ') AS names"},
      {"GROUP_CONCAT(?)", false, true, "string_agg(%s, ',')"},
      // Only the function: not a longer name, not inside a literal.
      {"SELECT my_group_concat(x), 'group_concat(y)'", false, false,
       "SELECT my_group_concat(x), 'group_concat(y)'"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.sql);
    EXPECT_EQ(to_postgres(k.sql, k.named, k.escape_percent), k.want);
  }
}

std::vector<std::string> recorded(Store& s) {
  std::vector<std::string> out;
  for (const auto& r :
       s.query("SELECT version, name FROM supabase_migrations.schema_migrations ORDER BY version"))
    out.push_back(r.text("version") + "_" + r.text("name"));
  return out;
}

const std::vector<std::string> kShipped = {"20260911000000_quorvane_schema",
                                           "20260911210000_auth_profiles",
                                           "20260912060000_job_runs", "20260912220000_change_log"};

bool lock_is_free(const std::string& url) {
  auto other = connect_postgres(url);
  bool free =
      other->execute("SELECT pg_try_advisory_lock(?)", {MIGRATION_LOCK}).rows()[0][0].as_text() ==
      "t";
  if (free) other->execute("SELECT pg_advisory_unlock(?)", {MIGRATION_LOCK});
  other->commit();
  return free;
}

class PostgresMigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_REQUIRE_POSTGRES();
    db_ = std::make_unique<TestDatabase>(Backend::postgres, /*fresh=*/true);
  }
  std::string url() const { return db_->target(); }
  std::unique_ptr<TestDatabase> db_;
};

TEST_F(PostgresMigrateTest, FreshDatabaseIsMigratedOnceAndRecorded) {
  std::string first_stamp;
  {
    Store s = Store::open(url());
    EXPECT_EQ(s.dialect(), "postgres");
    EXPECT_EQ(recorded(s), kShipped);
    auto v = s.query("SELECT version, applied_at FROM schema_version");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].integer("version"), 20);
    first_stamp = v[0].text("applied_at");
    EXPECT_EQ(first_stamp.size(), 25u);
    EXPECT_EQ(first_stamp.substr(19), "+00:00");
    // The shim stood in for the platform.
    EXPECT_EQ(s.query("SELECT 1 FROM pg_namespace WHERE nspname = 'auth'").size(), 1u);
  }
  Store again = Store::open(url());
  EXPECT_EQ(again.migrate(url()), 20);
  EXPECT_EQ(recorded(again), kShipped);
  EXPECT_EQ(again.query("SELECT applied_at FROM schema_version")[0][0].as_text(), first_stamp);
  EXPECT_TRUE(lock_is_free(url()));
}

TEST_F(PostgresMigrateTest, APlatformsOwnAuthSchemaIsLeftAlone) {
  const std::string uid_body = "SELECT NULL::uuid /* the platform's */";
  {
    auto c = connect_postgres(url());
    c->executescript(
        "CREATE SCHEMA auth; CREATE TABLE auth.users (id uuid PRIMARY KEY);"
        "CREATE FUNCTION auth.uid() RETURNS uuid LANGUAGE sql STABLE AS $$" +
        uid_body + "$$;");
    c->commit();
  }
  Store s = Store::open(url());
  EXPECT_EQ(recorded(s), kShipped);
  EXPECT_EQ(s.query("SELECT prosrc FROM pg_proc WHERE proname = 'uid'")[0][0].as_text(), uid_body);
  EXPECT_TRUE(s.query("SELECT 1 FROM information_schema.columns WHERE table_schema = 'auth' "
                      "AND table_name = 'users' AND column_name = 'email'")
                  .empty());
}

TEST_F(PostgresMigrateTest, TwoProcessesMigratingAFreshDatabaseBothSucceed) {
  std::vector<pid_t> children;
  for (int i = 0; i < 3; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        Store s = Store::open(url());
        status = s.migrate(url()) == 20 ? 0 : 2;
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
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  Store s = Store::open(url());
  EXPECT_EQ(recorded(s), kShipped);
  EXPECT_EQ(s.query("SELECT COUNT(*) FROM schema_version")[0][0].as_int(), 1);
}

TEST_F(PostgresMigrateTest, FailedRunKeepsNothingAndReleasesTheLock) {
  testing::TempDir dir;
  fs::path shipped = fs::path(testing::source_root()) / "supabase";
  fs::create_directories(fs::path(dir.path()) / "migrations");
  fs::copy(shipped / "local", fs::path(dir.path()) / "local", fs::copy_options::recursive);
  for (const auto& e : fs::directory_iterator(shipped / "migrations"))
    fs::copy(e.path(), fs::path(dir.path()) / "migrations" / e.path().filename());
  testing::write_text(dir / "migrations/20991231000000_broken.sql",
                      "CREATE TABLE public.later (x integer);\nCREATE TABLE public.broken (;\n");

  Store s(connect_postgres(url()));
  EXPECT_THROW(s.migrate(url(), dir / "migrations"), OperationalError);
  EXPECT_TRUE(lock_is_free(url()));
  for (const char* object :
       {"public.tenant", "public.later", "public.profile", "supabase_migrations.schema_migrations"})
    EXPECT_TRUE(s.query("SELECT to_regclass(?)", {object})[0][0].is_null()) << object;
  EXPECT_TRUE(
      s.query("SELECT 1 FROM pg_namespace WHERE nspname IN ('auth', 'quorvane_private')").empty());

  // A badly named file is an error of the run too, and also lets go of the lock.
  testing::write_text(dir / "migrations/20991231000000_broken.sql", "SELECT 1;");
  testing::write_text(dir / "migrations/later.sql", "SELECT 1;");
  try {
    s.migrate(url(), dir / "migrations");
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("later.sql"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(lock_is_free(url()));

  // The same connection can take the lock again and apply everything.
  EXPECT_EQ(s.migrate(url()), 20);
  EXPECT_EQ(recorded(s), kShipped);
}

TEST_F(PostgresMigrateTest, HostedUrlSwitchesEveryTenantToTheDatabase) {
  const char* was = std::getenv("QUORVANE_DATABASE_URL");
  const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  testing::TempDir tenant;
  setenv("QUORVANE_DATABASE_URL", url().c_str(), 1);
  {
    Store s = Store::at(tenant.path());
    EXPECT_EQ(s.dialect(), "postgres");
    EXPECT_TRUE(Store::available(tenant.path()));
    EXPECT_FALSE(testing::exists(tenant / "quorvane.sqlite"));
    EXPECT_EQ(recorded(s), kShipped);
  }
  setenv("QUORVANE_DATABASE_URL", "postgresql://qv:secret@db.internal:6543/postgres", 1);
  EXPECT_EQ(Store::target(tenant.path()), "postgresql://qv:***@db.internal:6543/postgres");
  setenv("QUORVANE_DATABASE_URL", "", 1);
  EXPECT_FALSE(Store::available(tenant.path()));
  if (saved)
    setenv("QUORVANE_DATABASE_URL", saved->c_str(), 1);
  else
    unsetenv("QUORVANE_DATABASE_URL");
}

// Row-level security and the reader role stand in for the SQLite query
// surface's guards: a signed-in user and a reader see their own tenants only,
// a reader only through the published views, and nobody but the owner writes.
TEST(PostgresAccess, ReadersSeeTheirTenantsThroughThePublishedViewsOnly) {
  QV_REQUIRE_POSTGRES();
  TestDatabase db(Backend::postgres);
  Store s = db.open();
  for (const char* tenant : {"acme", "globex"}) {
    AutomationSpec a;
    a.system_kind = "hubspot";
    a.system_name = "portal";
    a.local_id = "1";
    a.name = "Flow";
    a.method = "api";
    s.upsert_edges(tenant,
                   {{s.upsert_automation(tenant, a), "hubspot:contact.x", "write", "api", {}}});
  }
  const std::string user = "11111111-1111-1111-1111-111111111111";
  s.execute("INSERT INTO auth.users (id) VALUES (CAST(? AS uuid))", {user});
  s.execute("INSERT INTO profile (user_id, tenant_id) VALUES (CAST(? AS uuid), ?)", {user, "acme"});
  s.commit();

  struct Case {
    const char* role;  // empty: the owner
    bool signed_in;
    const char* sql;
    const char* want;  // the rows joined with ",", or "refused"
  };
  const Case kCases[] = {
      {"", false, "SELECT DISTINCT tenant_id FROM api_v1_edges ORDER BY 1", "acme,globex"},
      {"quorvane_reader", true, "SELECT DISTINCT tenant_id FROM api_v1_edges ORDER BY 1", "acme"},
      {"quorvane_reader", true, "SELECT tenant_id FROM api_v1_coverage", "acme"},
      {"quorvane_reader", true, "SELECT field_ref FROM api_v1_fields", "hubspot:contact.x"},
      {"quorvane_reader", false, "SELECT COUNT(*) FROM api_v1_automations", "0"},
      {"quorvane_reader", true, "SELECT contract_version FROM api_v1_meta", "v1"},
      {"quorvane_reader", true, "SELECT COUNT(*) FROM automation", "refused"},
      {"quorvane_reader", true, "SELECT COUNT(*) FROM v_writers_per_datapoint", "refused"},
      {"quorvane_reader", true, "SELECT COUNT(*) FROM profile", "refused"},
      {"quorvane_reader", true, "DELETE FROM api_v1_automations", "refused"},
      {"authenticated", true, "SELECT DISTINCT tenant_id FROM automation", "acme"},
      {"authenticated", true, "SELECT tenant_id FROM profile", "acme"},
      {"authenticated", false, "SELECT COUNT(*) FROM automation", "0"},
      {"authenticated", true, "UPDATE automation SET name = 'x'", "refused"},
      {"authenticated", true, "INSERT INTO tenant (id, name, created_at) VALUES ('t', 't', 't')",
       "refused"},
      {"anon", false, "SELECT COUNT(*) FROM api_v1_meta", "refused"},
      {"anon", false, "SELECT COUNT(*) FROM tenant", "refused"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::string(k.role) + (k.signed_in ? " signed in: " : ": ") + k.sql);
    if (k.signed_in)
      s.execute("SELECT set_config('request.jwt.claims', ?, true)", {R"({"sub":")" + user + "\"}"});
    if (*k.role) s.execute(std::string("SET LOCAL ROLE ") + k.role);
    std::string got;
    try {
      std::vector<std::string> values;
      for (const auto& r : s.query(k.sql)) values.push_back(r[0].as_text());
      got = base::join(values, ",");
    } catch (const OperationalError&) {
      got = "refused";
    }
    EXPECT_EQ(got, k.want);
    s.rollback();
  }
}

}  // namespace
}  // namespace quorvane::core
