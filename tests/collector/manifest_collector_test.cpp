/*
 * Tests ManifestCollector, which reads one automation.yaml and produces a CollectorResult of
 * automations and edges for the system that file declares. The source key is "manifest:" plus the
 * file's path relative to an optional root, falling back to the bare file name. The manifest is
 * parsed on first use and the same object is reused by later manifest() and collect() calls. An
 * automation counts as declared only when its lint block checks something; the others ingest as
 * parsed and are named in one warning. A bad manifest throws ManifestError with every message, and
 * an unreadable file throws YamlError.
 */
#include "collector/manifest_collector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/yaml.h"
#include "support.h"

namespace quorvane::collector {
namespace {

using core::Completeness;
using core::Direction;
using core::Method;

// zulu fills every optional field but has no lint block, mike has a real lint block, and alpha has
// an empty one. zulu's write uses mixed case, which the edge check expects to come back as
// hubspot:contact.Owner_Id.
const char* const kManifest = R"(version: 1
system: hubspot
system_name: portal
automations:
  - id: zulu
    name: Zulu flow
    status: disabled
    trigger: {kind: schedule, schedule: daily at 6, source: the nightly run}
    owner: ops
    source_ref: flows/zulu.py
    notes: moves owners
    external_id: Z-1
    input_capture: true
    reads: [hubspot:contact.email]
    writes: ['HubSpot:Contact.Owner_Id']
  - id: mike
    name: Mike
    trigger: {kind: event}
    writes: [hubspot:deal.amount]
    lint: {names_in_source: {files: [job.py]}}
  - id: alpha
    name: Alpha
    trigger: {kind: manual}
    filters_on: [hubspot:contact.lifecyclestage]
    lint: {}
)";

// Manifests sit in nested repo directories, so the parents are created before writing.
void write_manifest(const std::string& path, const std::string& text = kManifest) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  testing::write_text(path, text);
}

// Covered cases: a trailing slash on the root, "." and ".." in either path, a file outside the
// root, and a sibling directory whose name only starts with the root ("repo-other"). Each of the
// last two falls back to the file name, as does having no root at all.
TEST(ManifestCollector, SourceKeyIsThePathUnderTheRootOrElseTheFileName) {
  testing::TempDir dir;
  const std::string root = dir / "repo";
  struct Case {
    std::string path;
    std::optional<std::string> root;
    std::string key;
  };
  const Case cases[] = {
      {root + "/ops/automation.yaml", root, "manifest:ops/automation.yaml"},
      {root + "/ops/automation.yaml", root + "/", "manifest:ops/automation.yaml"},
      {root + "/automation.yaml", root, "manifest:automation.yaml"},
      {root + "/./ops/../automation.yaml", root + "/ops/..", "manifest:automation.yaml"},
      {dir / "elsewhere/custom.yaml", root, "manifest:custom.yaml"},
      {root + "-other/automation.yaml", root, "manifest:automation.yaml"},
      {root + "/ops/automation.yaml", std::nullopt, "manifest:automation.yaml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ManifestCollector(c.path, c.root).source_key(), c.key);
  }
}

// Relative paths are resolved against the current directory, whether it is the manifest path or
// the root that is relative. The working directory is switched only around the two source_key
// calls and restored before the assertions.
TEST(ManifestCollector, SourceKeyMakesRelativePathsAbsoluteFirst) {
  testing::TempDir dir;
  write_manifest(dir / "repo/ops/automation.yaml");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string key = ManifestCollector("repo/ops/automation.yaml", dir / "repo").source_key();
  std::string from_inside =
      ManifestCollector(dir / "repo/ops/automation.yaml", "repo").source_key();
  std::filesystem::current_path(old);
  EXPECT_EQ(key, "manifest:ops/automation.yaml");
  EXPECT_EQ(from_inside, "manifest:ops/automation.yaml");
}

TEST(ManifestCollector, CollectsDeclaredAndParsedAutomationsWithOneWarning) {
  testing::TempDir dir;
  const std::string path = dir / "repo/ops/automation.yaml";
  write_manifest(path);
  ManifestCollector collector(path, dir / "repo");
  EXPECT_EQ(collector.system_kind(), core::SystemKind::hubspot);

  core::CollectorResult r = collector.collect();
  EXPECT_EQ(r.system_kind, core::SystemKind::hubspot);
  EXPECT_EQ(r.system_name, "portal");
  EXPECT_EQ(r.method, Method::declared);
  // method is also a static member, so the kind of evidence is known without collecting.
  EXPECT_EQ(ManifestCollector::method, Method::declared);
  EXPECT_EQ(r.source_key, "manifest:ops/automation.yaml");
  EXPECT_TRUE(r.swept);
  EXPECT_EQ(r.completeness, Completeness::complete);
  EXPECT_EQ(r.edge_completeness, Completeness::complete);
  // total_known counts the three automations in the manifest.
  EXPECT_EQ(r.total_known, 3);
  EXPECT_FALSE(r.resolves_values);
  EXPECT_TRUE(r.gaps.empty());
  // The names are sorted (alpha, zulu) even though the manifest lists zulu first; mike is left out
  // because it has a lint block.
  EXPECT_EQ(r.warnings,
            std::vector<std::string>{
                "2 automation(s) declare no lint block and ingest as parsed, not declared: alpha, "
                "zulu. Add a lint block to each to make the manifest's claim checkable."});

  // Automations keep manifest order, unlike the warning.
  ASSERT_EQ(r.automations.size(), 3u);
  const core::DiscoveredAutomation& z = r.automations[0];
  EXPECT_EQ(z.local_id, "zulu");
  EXPECT_EQ(z.name, "Zulu flow");
  // Every field is set, but without a lint block zulu stays parsed.
  EXPECT_EQ(z.method, Method::parsed);
  EXPECT_EQ(z.status, core::Status::disabled);
  EXPECT_EQ(z.trigger_kind, core::TriggerKind::schedule);
  EXPECT_EQ(z.trigger_source, "the nightly run");
  EXPECT_EQ(z.schedule, "daily at 6");
  EXPECT_EQ(z.owner, "ops");
  EXPECT_EQ(z.source_ref, "flows/zulu.py");
  EXPECT_EQ(z.description, "moves owners");
  EXPECT_EQ(z.external_id, "Z-1");
  EXPECT_TRUE(z.input_capture);
  EXPECT_FALSE(z.last_run);
  EXPECT_EQ(r.automations[1].local_id, "mike");
  EXPECT_EQ(r.automations[1].method, Method::declared);
  // No status in the manifest means live, and no external_id leaves the optional empty.
  EXPECT_EQ(r.automations[1].status, core::Status::live);
  EXPECT_FALSE(r.automations[1].external_id);
  EXPECT_EQ(r.automations[2].local_id, "alpha");
  EXPECT_EQ(r.automations[2].method, Method::parsed);  // an empty lint block verifies nothing

  struct EdgeCase {
    const char* local_id;
    const char* ref;
    Direction direction;
    Method method;
  };
  // Edges keep manifest order, with zulu's reads before its writes. Each edge takes the method of
  // its automation, and the evidence is the manifest's file name, not its full path.
  const EdgeCase edges[] = {
      {"zulu", "hubspot:contact.email", Direction::read, Method::parsed},
      {"zulu", "hubspot:contact.Owner_Id", Direction::write, Method::parsed},
      {"mike", "hubspot:deal.amount", Direction::write, Method::declared},
      {"alpha", "hubspot:contact.lifecyclestage", Direction::filter_on, Method::parsed},
  };
  ASSERT_EQ(r.edges.size(), std::size(edges));
  for (size_t i = 0; i < std::size(edges); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.edges[i].local_id, edges[i].local_id);
    EXPECT_EQ(r.edges[i].ref, edges[i].ref);
    EXPECT_EQ(r.edges[i].direction, edges[i].direction);
    EXPECT_EQ(r.edges[i].method, edges[i].method);
    EXPECT_EQ(r.edges[i].evidence, "automation.yaml");
    EXPECT_TRUE(r.edges[i].values.empty());
  }
}

// A python_constants lint block counts as checkable, so nothing is warned. system_name falls back
// to the system kind, "python", when the manifest gives none.
TEST(ManifestCollector, AFullyLintedManifestWarnsOfNothing) {
  testing::TempDir dir;
  const std::string path = dir / "automation.yaml";
  write_manifest(path,
                 "version: 1\nsystem: python\nautomations:\n"
                 "  - {id: a, name: A, trigger: {kind: event}, reads: [bq:x.y.z],\n"
                 "     lint: {python_constants: {module: c.py, prefix: P_, direction: reads}}}\n");
  core::CollectorResult r = ManifestCollector(path).collect();
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(r.system_name, "python");
  EXPECT_EQ(r.source_key, "manifest:automation.yaml");
  EXPECT_EQ(r.automations.at(0).method, Method::declared);
  EXPECT_EQ(r.edges.at(0).method, Method::declared);
}

// The file is overwritten with invalid YAML after the first load. manifest() still returns the
// same object, and collect() still finds three automations.
TEST(ManifestCollector, LoadsTheManifestOnceAndKeepsIt) {
  testing::TempDir dir;
  const std::string path = dir / "automation.yaml";
  write_manifest(path);
  ManifestCollector collector(path);
  const core::Manifest& first = collector.manifest();
  EXPECT_EQ(first.path, path);
  testing::write_text(path, "not: [a manifest\n");
  EXPECT_EQ(&collector.manifest(), &first);
  EXPECT_EQ(collector.collect().automations.size(), 3u);
}

// Version 2 and an empty automations list are reported together, in that order, each prefixed with
// the path. A missing file fails in the YAML reader instead of as a ManifestError.
TEST(ManifestCollector, FailsWithTheManifestsOwnErrors) {
  testing::TempDir dir;
  const std::string path = dir / "automation.yaml";
  write_manifest(path, "version: 2\nsystem: hubspot\nautomations: []\n");
  ManifestCollector collector(path);
  try {
    collector.collect();
    ADD_FAILURE() << "collected an invalid manifest";
  } catch (const core::ManifestError& e) {
    EXPECT_EQ(e.errors(),
              (std::vector<std::string>{path + ": version must be 1, got 2",
                                        path + ": 'automations' must be a non-empty list"}));
  }
  EXPECT_THROW(ManifestCollector(dir / "missing.yaml").collect(), base::YamlError);
}

}  // namespace
}  // namespace quorvane::collector
