// roster, crossings, impact, retire and query through the real binary.
#include <gtest/gtest.h>

#include "core/ingest.h"
#include "core/store.h"
#include "graph.h"
#include "support.h"

namespace quorvane::testing {
namespace {

using core::Direction;
using core::SystemKind;

class GraphCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    home.write_config("acme",
                      "tenant: acme\n"
                      "systems:\n"
                      "  - {kind: hubspot, name: portal}\n"
                      "  - {kind: gcp, name: prod}\n"
                      "  - {kind: python, name: scripts}\n");
  }
  core::Store store() { return core::Store::open(home.tenant_dir("acme") + "/quorvane.sqlite"); }
  void build_graph() {
    core::Store s = store();
    auto form = automation("f", "Signup form");
    form.input_capture = true;
    core::ingest(s, "acme",
                 swept(SystemKind::hubspot, "portal",
                       {automation("1", "Score contacts"), automation("2", "Router"), form,
                        automation("3", "Stage setter")},
                       {edge("1", "hubspot:contact.score"), edge("2", "hubspot:contact.score"),
                        edge("f", "hubspot:contact.score"), edge("f", "hubspot:contact.email"),
                        edge("2", "hubspot:contact.owner"), edge("3", "hubspot:contact.owner"),
                        edge("3", "hubspot:contact.stage"), edge("2", "hubspot:contact.stage"),
                        edge("1", "hubspot:contact.stage", Direction::trigger_on)}));
    core::ingest(s, "acme",
                 swept(SystemKind::gcp, "prod",
                       {automation("job", "Nightly export", core::TriggerKind::schedule, "0 2 * * *")},
                       {edge("job", "hubspot:contact.score", Direction::read),
                        edge("job", "bq:mart.scores.score")}));
    s.set_usages("acme", "hubspot:contact.email", {{"report", 25}, {"list", 2}}, "contacts.csv");
    s.set_usages("acme", "hubspot:contact.owner", {{"flow", 3}}, "contacts.csv");
    s.commit();
  }

  TempHome home;
};

TEST_F(GraphCommands, RosterWritesThreeCsvFilesAndTheSummary) {
  build_graph();
  RunResult r = run_quorvane({"roster", "--tenant", "acme", "--min-writers", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string out = home.tenant_dir("acme") + "/roster";
  EXPECT_EQ(r.out,
            "wrote " + out + "/automations.csv        (5 rows)\n"
            "wrote " + out + "/writers_per_field.csv  (5 rows)\n"
            "wrote " + out + "/coverage.csv           (2 rows)\n"
            "\n"
            "coverage: never collected: python/scripts\n"
            "\n"
            "fields with 2+ deciding writers (3 of 5):\n"
            "     deciding  (all)  auto-readers  other-consumers  field\n"
            "           2    (3)*             1                ?  hubspot:contact.score\n"
            "           2    (2)              0                0  hubspot:contact.owner\n"
            "           2    (2)              1                ?  hubspot:contact.stage\n"
            "\n"
            "  * also written by forms or other input capture, which records a value rather than "
            "deciding it\n"
            "\n"
            "written, with no automation reader: 3 fields\n"
            "  1 are consumed outside the automation layer (reports, views, lists, forms) -- not "
            "deletion candidates\n"
            "  1 have no property export loaded, so whether anything reads them is unknown  "
            "(quorvane usages --tenant acme)\n"
            "  1 have no reader of any kind -- candidates only (never collected: python/scripts)\n");
  std::string fields = read_text(out + "/writers_per_field.csv");
  EXPECT_EQ(fields.substr(0, fields.find("\r\n") + 2),
            "field,deciding_writers,all_writers,automation_readers,external_consumers,"
            "consumer_breakdown,usages_checked,writer_names,reader_names\r\n");
  EXPECT_NE(fields.find("hubspot:contact.email,0,1,0,25,report (25); list (2),yes,Signup form,\r\n"),
            std::string::npos)
      << fields;
  EXPECT_NE(fields.find("hubspot:contact.score,2,3,1,0,,no,Router | Score contacts | Signup form,"
                        "Nightly export\r\n"),
            std::string::npos)
      << fields;
  std::string autos = read_text(out + "/automations.csv");
  EXPECT_EQ(autos.substr(0, autos.find("\r\n")),
            "system,external_id,name,status,trigger,schedule,owner,source_ref,method,confidence,"
            "retired_at,writes,reads");
  EXPECT_NE(autos.find("gcp,job,Nightly export,live,schedule,0 2 * * *,,,api,high,,1,1\r\n"),
            std::string::npos)
      << autos;
  std::string coverage = read_text(out + "/coverage.csv");
  EXPECT_EQ(coverage.substr(0, coverage.find("\r\n")),
            "system,name,total_known,declared,api,parsed,inferred,completeness,checked_at");
}

TEST_F(GraphCommands, RosterTopCutsTheTableAndAnEmptyTenantStillWritesHeaders) {
  RunResult empty = run_quorvane({"roster", "--tenant", "acme", "--out", home.path() + "/r"});
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_NE(empty.out.find("written, with no automation reader: 0 fields\n"), std::string::npos);
  EXPECT_EQ(read_text(home.path() + "/r/coverage.csv"),
            "system,name,total_known,declared,api,parsed,inferred,completeness,checked_at\r\n");

  build_graph();
  RunResult r = run_quorvane({"roster", "--tenant", "acme", "--min-writers", "1", "--top", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("fields with 1+ deciding writers (4 of 5):\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  ... and 2 more (see the CSV)\n"), std::string::npos) << r.out;
}

TEST_F(GraphCommands, CrossingsPrintEachPairAndTheSummary) {
  RunResult none = run_quorvane({"crossings", "--tenant", "acme"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err,
            "only one system has been collected (none). Cross-system dependencies need at least two.\n");
  build_graph();
  RunResult r = run_quorvane({"crossings", "--tenant", "acme", "--max-names", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The writer names come in no particular order; check the shape around them.
  EXPECT_EQ(r.out.substr(0, r.out.find("     written by")),
            "\n=== [hubspot] writes -> [gcp] depends on it (1 field(s)) ===\n\n  hubspot:contact.score\n");
  EXPECT_NE(r.out.find("  (+1 more)\n     depended on by [gcp]:  Nightly export [schedule 0 2 * * *]\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n1 cross-system dependency(ies) across 2 systems: gcp, hubspot\n"
                       "not yet collected, so absent from the above: python/scripts\n"),
            std::string::npos)
      << r.out;
}

TEST_F(GraphCommands, ImpactOfATouchedField) {
  build_graph();
  RunResult r = run_quorvane({"impact", "--tenant", "acme", "--field", "hubspot:contact.email"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "hubspot:contact.email\n"
            "\n"
            "writers (1):\n"
            "  - Signup form\n"
            "\n"
            "automation readers (0):\n"
            "\n"
            "other consumers (25, as of contacts.csv):\n"
            "  - report: 25\n"
            "  - list: 2\n"
            "\n"
            "edges:\n"
            "  write       Signup form                                              api/high  \n"
            "\n"
            "coverage: never collected: python/scripts\n"
            "  Readers in an uncollected system would not appear above.\n");
  r = run_quorvane({"impact", "--tenant", "acme", "--field", "hubspot:contact.owner"});
  EXPECT_NE(r.out.find("\nother consumers: none recorded\n"), std::string::npos) << r.out;
  r = run_quorvane({"impact", "--tenant", "acme", "--field", "hubspot:contact.stage"});
  EXPECT_NE(r.out.find("\nother consumers: not checked -- no property export loaded\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("  trigger_on  Score contacts"), std::string::npos) << r.out;
}

TEST_F(GraphCommands, ImpactOfAnUntouchedFieldCarriesTheCaveatOnlyWhenNeeded) {
  build_graph();
  RunResult r = run_quorvane({"impact", "--tenant", "acme", "--field", "hubspot:contact.x"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "hubspot:contact.x: no edges found -- candidates only (never collected: python/scripts)\n");
  // Names are exact: another capital finds nothing.
  r = run_quorvane({"impact", "--tenant", "acme", "--field", "hubspot:contact.Score"});
  EXPECT_EQ(r.out.rfind("hubspot:contact.Score: no edges found", 0), 0u) << r.out;

  home.write_config("acme", "tenant: acme\nsystems:\n  - {kind: hubspot, name: portal}\n");
  r = run_quorvane({"impact", "--tenant", "acme", "--field", "hubspot:contact.x"});
  EXPECT_EQ(r.out, "hubspot:contact.x: no edges found\n");
}

TEST_F(GraphCommands, RetireNamesAmbiguityAndMisses) {
  {
    core::Store s = store();
    core::ingest(s, "acme", swept(SystemKind::hubspot, "shared", {automation("1", "A")}, {}));
    core::ingest(s, "acme", swept(SystemKind::python, "shared", {automation("1", "B"), automation("2", "C")}, {}));
  }
  RunResult r = run_quorvane({"retire", "--tenant", "acme", "--system", "shared"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "'shared' names 2 systems (hubspot, python); say which with --kind\n");
  r = run_quorvane({"retire", "--tenant", "acme", "--system", "shared", "--kind", "python"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "retired 2 automation(s) under python/shared\n");
  r = run_quorvane({"retire", "--tenant", "acme", "--system", "shared", "--kind", "python"});
  EXPECT_EQ(r.out, "retired 0 automation(s) under python/shared (none were live)\n");
  r = run_quorvane({"retire", "--tenant", "acme", "--system", "gone"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "no system named 'gone'\n");
  r = run_quorvane({"retire", "--tenant", "acme", "--system", "shared", "--kind", "gcp"});
  EXPECT_EQ(r.err, "no system named 'shared' of kind gcp\n");
  core::Store s = store();
  EXPECT_EQ(s.query("SELECT COUNT(*) FROM automation WHERE retired_at IS NULL")[0][0].as_int(), 1);
  EXPECT_EQ(s.query("SELECT COUNT(*) FROM change_log WHERE kind = 'retired'")[0][0].as_int(), 0);
}

TEST_F(GraphCommands, QueryPrintsATableCsvAndRefusals) {
  build_graph();
  RunResult r = run_quorvane({"query", "--tenant", "acme",
                              "SELECT field_ref, n_writers FROM api_v1_fields WHERE n_writers > 1 "
                              "ORDER BY n_writers DESC, field_ref"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "field_ref              n_writers\n"
            "---------------------  ---------\n"
            "hubspot:contact.score  3        \n"
            "hubspot:contact.owner  2        \n"
            "hubspot:contact.stage  2        \n");
  r = run_quorvane({"query", "--tenant", "acme", "--csv",
                    "SELECT field_ref, kind, 'a,\"b' AS odd FROM api_v1_fields ORDER BY field_ref LIMIT 1"});
  EXPECT_EQ(r.out, "field_ref,kind,odd\r\nbq:mart.scores.score,,\"a,\"\"b\"\r\n");
  r = run_quorvane({"query", "--tenant", "acme", "--limit", "50000", "SELECT 1 AS x"});
  EXPECT_EQ(r.err, "");
  r = run_quorvane({"query", "--tenant", "acme", "--limit", "0", "SELECT name FROM api_v1_automations"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\n... truncated at 0 rows (--limit to raise, max 10000)\n");
  r = run_quorvane({"query", "--tenant", "acme", "SELECT * FROM edge"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("refused: not authorized. Readable views are: ", 0), 0u) << r.err;
  r = run_quorvane({"query", "--tenant", "acme"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pass a SELECT, or --schema to list the published views\n");
  r = run_quorvane({"query", "--tenant", "acme", "--schema"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 27), "\napi_v1_meta\n  contract_ver");
  EXPECT_NE(r.out.find("\ncontract v1 — these views are the whole surface; internal tables are not "
                       "part of it.\n"),
            std::string::npos);
  r = run_quorvane({"query", "--tenant", "acme", "SELECT 1"},
                   {{"QUORVANE_DATABASE_URL", "postgresql://u:secret@127.0.0.1:1/x"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quorvane::testing
