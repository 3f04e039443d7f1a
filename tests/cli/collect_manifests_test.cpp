// quorvane collect manifests through the real binary.
#include <gtest/gtest.h>

#include "core/store.h"
#include "support.h"

namespace quorvane::testing {
namespace {

// Three systems have local sources and a fourth has none. bare points at a directory with no
// manifest, so it is reported as still unmanifested. The system without a source is not reported
// at all.
const char* kConfig =
    "tenant: acme\n"
    "systems:\n"
    "  - kind: python\n"
    "    name: crm-scripts\n"
    "    source: {kind: local, path: repos/scripts}\n"
    "  - kind: gcp\n"
    "    name: prod\n"
    "    source: {kind: local, path: repos/jobs}\n"
    "  - kind: python\n"
    "    name: bare\n"
    "    source: {kind: local, path: repos/bare}\n"
    "  - kind: hubspot\n"
    "    name: portal\n";

// sync reads one property and writes two, giving three edges, and carries a lint block naming
// sync.py. cleanup writes one and has no lint. That makes four edges for this system.
const char* kScripts =
    "version: 1\nsystem: python\nsystem_name: crm-scripts\nautomations:\n"
    "  - id: sync\n    name: Sync\n    trigger: {kind: schedule, schedule: '0 * * * *'}\n"
    "    reads: [hubspot:contact.email]\n    writes: [hubspot:contact.score, hubspot:contact.stage]\n"
    "    lint: {names_in_source: {files: [sync.py]}}\n"
    "  - id: cleanup\n    name: Cleanup\n    trigger: {kind: manual}\n"
    "    writes: [hubspot:contact.stage]\n";

// One automation with one read and no lint block.
const char* kJobs =
    "version: 1\nsystem: gcp\nsystem_name: prod\nautomations:\n"
    "  - id: export\n    name: Export\n    trigger: {kind: event}\n"
    "    reads: [hubspot:contact.score]\n";

class CollectManifests : public ::testing::Test {
 protected:
  void SetUp() override {
    // The source paths in the configuration are relative, so the files go under the tenant's
    // directory, where those paths resolve.
    home.write_config("acme", kConfig);
    dir = home.tenant_dir("acme");
    write_text(dir + "/repos/scripts/automation.yaml", kScripts);
    // The comment names email, score and stage, the three properties sync declares, so its lint
    // passes.
    write_text(dir + "/repos/scripts/sync.py", "# writes score and stage from email\n");
    write_text(dir + "/repos/jobs/automation.yaml", kJobs);
    // A directory with no manifest in it.
    make_dirs(dir + "/repos/bare");
  }
  TempHome home;
  std::string dir;
};

TEST_F(CollectManifests, IngestsEveryManifestWithLintResultsAndTotals) {
  RunResult r = run_quorvane({"collect", "manifests", "--tenant", "acme"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The lint checks sync's three names and counts cleanup as declaring no lint. The totals are 2 +
  // 1 = 3 automations and 4 + 1 = 5 edges from two manifests. Each system's lint line is printed
  // before its ingest line.
  EXPECT_EQ(r.out,
            "  python/crm-scripts           lint ok (3 names checked, 1 automation(s) declare no lint)\n"
            "  python/crm-scripts             2 automations    4 edges   automation.yaml\n"
            "  gcp/prod                     no lint declared (1 automation(s) unverified)\n"
            "  gcp/prod                       1 automations    1 edges   automation.yaml\n"
            "\n"
            "ingested 3 automations, 5 edges from 2 manifest(s)\n"
            "\n"
            "still unmanifested: python/bare\n");
  core::Store s = core::Store::open(dir + "/quorvane.sqlite");
  auto rows = s.query("SELECT id, method, source_key FROM automation ORDER BY id");
  ASSERT_EQ(rows.size(), 3u);
  // An id joins the tenant, system kind, system name and automation id with '|'. An automation
  // with a lint block is stored as declared and one without as parsed. source_key is "manifest:"
  // plus the file name. Sorted by id, the event-triggered export row comes first and sync comes
  // last.
  EXPECT_EQ(rows[0].repr(),
            "Row(id='acme|gcp|prod|export', method='parsed', source_key='manifest:automation.yaml')");
  EXPECT_EQ(rows[2].repr(),
            "Row(id='acme|python|crm-scripts|sync', method='declared', "
            "source_key='manifest:automation.yaml')");
}

TEST_F(CollectManifests, EditingAManifestRetiresAndPrunes) {
  ASSERT_EQ(run_quorvane({"collect", "manifests", "--tenant", "acme"}).status, 0);
  // The edited manifest drops cleanup and the stage write, so the rerun reports one retired
  // automation and one pruned edge.
  write_text(dir + "/repos/scripts/automation.yaml",
             "version: 1\nsystem: python\nsystem_name: crm-scripts\nautomations:\n"
             "  - id: sync\n    name: Sync\n    trigger: {kind: schedule, schedule: '0 * * * *'}\n"
             "    reads: [hubspot:contact.email]\n    writes: [hubspot:contact.score]\n"
             "    lint: {names_in_source: {files: [sync.py]}}\n");
  RunResult r = run_quorvane({"collect", "manifests", "--tenant", "acme"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  python/crm-scripts             1 automations    2 edges, 1 retired, 1 "
                       "stale edges pruned   automation.yaml\n"),
            std::string::npos)
      << r.out;
  core::Store s = core::Store::open(dir + "/quorvane.sqlite");
  // The retired automation keeps its row, marked by retired_at.
  EXPECT_EQ(s.query("SELECT COUNT(*) FROM automation WHERE retired_at IS NOT NULL")[0][0].as_int(), 1);
  // sync now has two edges: its read and its one remaining write.
  EXPECT_EQ(s.query("SELECT COUNT(*) FROM edge WHERE automation_id LIKE '%|sync'")[0][0].as_int(), 2);
}

TEST_F(CollectManifests, InvalidManifestStopsWithEveryMessageAndKeepsEarlierOnes) {
  // The file has version 2 and gives writes as text instead of a list, so no usable reads or
  // writes remain.
  write_text(dir + "/repos/jobs/automation.yaml",
             "version: 2\nsystem: gcp\nautomations:\n  - id: x\n    name: X\n    trigger: {kind: event}\n"
             "    writes: hubspot:contact.a\n");
  RunResult r = run_quorvane({"collect", "manifests", "--tenant", "acme"});
  EXPECT_EQ(r.status, 2);
  std::string path = dir + "/repos/jobs/automation.yaml";
  // All messages come together under one heading, each prefixed with the file path, and an entry's
  // path is extended with .automations[0] and the key.
  EXPECT_EQ(r.err, path + ": invalid manifest\n" + "  - " + path + ": version must be 1, got 2\n" +
                       "  - " + path + ".automations[0].writes: must be a list of datapoint refs\n" +
                       "  - " + path + ".automations[0]: declares no reads/writes -- at least one is required\n");
  // crm-scripts was processed before the failing manifest; its line is printed and its two
  // automations stay stored, with exit status 2.
  EXPECT_NE(r.out.find("python/crm-scripts             2 automations"), std::string::npos) << r.out;
  core::Store s = core::Store::open(dir + "/quorvane.sqlite");
  EXPECT_EQ(s.query("SELECT COUNT(*) FROM automation")[0][0].as_int(), 2);
}

TEST_F(CollectManifests, LintFailureRefusesUnlessTold) {
  // sync.py now names only score, so email and stage are reported as declared but not named.
  write_text(dir + "/repos/scripts/sync.py", "# now only mentions score\n");
  RunResult r = run_quorvane({"collect", "manifests", "--tenant", "acme"});
  EXPECT_EQ(r.status, 2);
  std::string path = dir + "/repos/scripts/automation.yaml";
  EXPECT_EQ(r.err, path + ": manifest does not match its source\n"
                          "  - sync: declared but not named in sync.py: email, stage\n"
                          "  (--no-lint to ingest anyway)\n");
  // Nothing at all goes to standard output, not even the line for the other system.
  EXPECT_EQ(r.out, "");
  r = run_quorvane({"collect", "manifests", "--tenant", "acme", "--no-lint"});
  EXPECT_EQ(r.status, 0) << r.err;
  // With --no-lint, no lint line is printed at all.
  EXPECT_EQ(r.out.find("lint"), std::string::npos) << r.out;
  core::Store s = core::Store::open(dir + "/quorvane.sqlite");
  // Still declared: it carries a lint block, even though the lint was skipped.
  EXPECT_EQ(s.query("SELECT method FROM automation WHERE id LIKE '%|sync'")[0][0].as_text(), "declared");
}

TEST_F(CollectManifests, NoManifestAnywhere) {
  // Only one system has a local source, and its directory x is never created, so no manifest is
  // found anywhere and the exit status is 1, not the 2 of invalid input.
  home.write_config("acme",
                    "tenant: acme\nsystems:\n  - {kind: python, name: a, source: {kind: local, path: x}}\n"
                    "  - {kind: hubspot, name: portal}\n");
  RunResult r = run_quorvane({"collect", "manifests", "--tenant", "acme"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "no automation.yaml found. Looked in 1 local source(s).\n"
            "  Manifests are optional -- most systems are collected from an API instead. See "
            "docs/onboarding.md.\n"
            "  To write one: start from examples/automation.yaml\n");
}

TEST_F(CollectManifests, AManifestNamedByConfigOutsideEveryRootKeepsItsFileName) {
  // The manifest lies outside every source root and is named by the system's config block,
  // relative to the configuration's directory.
  write_text(dir + "/manifests/ops.yaml", kJobs);
  home.write_config("acme",
                    "tenant: acme\nsystems:\n"
                    "  - {kind: gcp, name: prod, config: {manifest: manifests/ops.yaml}}\n");
  RunResult r = run_quorvane({"collect", "manifests", "--tenant", "acme"});
  ASSERT_EQ(r.status, 0) << r.err;
  core::Store s = core::Store::open(dir + "/quorvane.sqlite");
  // source_key takes the named file's own name, ops.yaml, not automation.yaml.
  EXPECT_EQ(s.query("SELECT source_key FROM automation")[0][0].as_text(), "manifest:ops.yaml");
}

}  // namespace
}  // namespace quorvane::testing
