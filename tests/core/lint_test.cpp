/*
 * Tests `lint::check`, which reads a loaded manifest and checks each automation's lint block
 * against the source files it names. python_constants compares a module's top-level prefixed
 * string constants with the fields declared in one direction. names_in_source looks for each
 * declared field name as a whole token in the listed files. `LintTest` writes the manifest and its
 * files into a temporary directory. Results carry per-automation error messages, a count of items
 * checked and the ids of automations that were skipped. An unparseable module instead throws
 * `LintError`.
 */
#include "core/lint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/yaml.h"
#include "support.h"

namespace quorvane::core {
namespace {

using Messages = std::vector<std::string>;

// A manifest file in a temporary directory, with the source files its lint
// blocks name.
class LintTest : public ::testing::Test {
 protected:
  // Parent directories are created first, so nested paths such as pkg/fields.py can be written.
  void file(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir_ / rel).parent_path());
    testing::write_text(dir_ / rel, text);
  }

  // Writes and loads a manifest of the given automations (YAML list items).
  Manifest manifest(const std::string& automations) {
    // The caller's text is spliced in after `automations:`, so it must be list items indented
    // under that key.
    file("automation.yaml", "version: 1\nsystem: python\nautomations:\n" + automations);
    return manifest::load(dir_ / "automation.yaml");
  }

  const std::string& dir() const { return dir_.path(); }

  testing::TempDir dir_;
};

// A module with no .py extension, mixing single and double quotes. OTHER lacks the prefix and is
// never checked.
const char* const kConfig =
    "PROP_STAGE = 'deal_stage'\n"
    "PROP_OWNER = \"owner_id\"\n"
    "OTHER = 'x'\n";

TEST_F(LintTest, PythonConstantsReportsValuesMissingFromTheDirection) {
  file("config", kConfig);
  // deal_stage is declared under writes. owner_id is declared only under reads, and only writes is
  // compared, so PROP_OWNER is reported. `checked` counts the two PROP_ constants.
  LintResult r = lint::check(manifest(R"(
  - id: sync
    name: Sync
    trigger: {kind: event}
    writes: [hubspot:deal.deal_stage]
    reads: [hubspot:deal.owner_id]
    lint: {python_constants: {module: config, prefix: PROP_, direction: writes}}
)"));
  EXPECT_EQ(r.errors, Messages{"sync: config defines PROP_OWNER = 'owner_id' but they are not in "
                               "`writes`"});
  EXPECT_EQ(r.checked, 2);
  EXPECT_TRUE(r.skipped.empty());
  EXPECT_FALSE(r.ok());
}

TEST_F(LintTest, PythonConstantsListsMissingValuesSortedNamingTheLastHolder) {
  file("pkg/fields.py",
       "PROP_Z = 'a_field'\nPROP_A = 'b_field'\nPROP_FIRST = 'shared'\nPROP_SECOND = 'shared'\n"
       "PROP_OK = 'declared'\nPROP_A2 = 'b_field'\n");
  LintResult r = lint::check(manifest(R"(
  - id: job
    name: Job
    trigger: {kind: event}
    reads: [hubspot:contact.declared]
    lint: {python_constants: {module: pkg/fields.py, prefix: PROP_, direction: reads}}
)"));
  // Missing constants are listed sorted by value: a_field, b_field, shared. Where several
  // constants hold one value, the last in the file is named, so PROP_A2 and PROP_SECOND appear.
  // All six constants are counted, duplicates included.
  EXPECT_EQ(r.errors,
            Messages{"job: pkg/fields.py defines PROP_Z = 'a_field', PROP_A2 = 'b_field', "
                     "PROP_SECOND = 'shared' but they are not in `reads`"});
  EXPECT_EQ(r.checked, 6);
}

TEST_F(LintTest, PythonConstantsPassesWhenEveryValueIsDeclared) {
  file("config", kConfig);
  // The quoted mixed-case ref still satisfies owner_id, and an extra declared field that no
  // constant holds causes no error. Only constants missing from the declaration are reported.
  LintResult r = lint::check(manifest(R"(
  - id: sync
    name: Sync
    trigger: {kind: event}
    writes: [hubspot:deal.deal_stage, 'HubSpot:Deal.owner_id', hubspot:deal.unrelated]
    lint: {python_constants: {module: config, prefix: PROP_, direction: writes}}
)"));
  EXPECT_TRUE(r.ok()) << r.errors.at(0);
  EXPECT_EQ(r.checked, 2);
}

TEST_F(LintTest, PythonConstantsWithAPrefixNothingHasNeverFires) {
  file("config", kConfig);
  LintResult r = lint::check(manifest(R"(
  - id: sync
    name: Sync
    trigger: {kind: event}
    writes: [hubspot:deal.deal_stage]
    lint: {python_constants: {module: config, prefix: CRM_, direction: writes}}
)"));
  // A prefix that matches nothing is itself an error and counts 0, since such a lint could never
  // report anything.
  EXPECT_EQ(r.errors, Messages{"sync: no module-level constants named CRM_* in config -- the lint "
                               "would never fire"});
  EXPECT_EQ(r.checked, 0);
}

TEST_F(LintTest, PythonConstantsIgnoresConstantsInsideBlocks) {
  // Assignments indented under `if` or `def` are not module-level, so only PROP_STAGE is checked.
  file("config.py",
       "PROP_STAGE = 'deal_stage'\n"
       "if DEBUG:\n"
       "    PROP_DEBUG = 'debug_flag'\n"
       "def f():\n"
       "    PROP_LOCAL = 'local'\n");
  LintResult r = lint::check(manifest(R"(
  - id: sync
    name: Sync
    trigger: {kind: event}
    writes: [hubspot:deal.deal_stage]
    lint: {python_constants: {module: config.py, prefix: PROP_, direction: writes}}
)"));
  EXPECT_TRUE(r.ok()) << r.errors.at(0);
  EXPECT_EQ(r.checked, 1);
}

TEST_F(LintTest, MissingModuleEndsOnlyThatCheck) {
  LintResult r = lint::check(manifest(R"(
  - id: sync
    name: Sync
    trigger: {kind: event}
    writes: [hubspot:deal.deal_stage]
    lint: {python_constants: {module: nowhere.py, prefix: PROP_, direction: writes}}
)"));
  // A missing module becomes an error for that automation rather than an exception, and nothing is
  // counted.
  EXPECT_EQ(r.errors, Messages{"sync: lint module nowhere.py not found"});
  EXPECT_EQ(r.checked, 0);
}

TEST_F(LintTest, AModuleThatIsNotPythonStopsTheCheckNamingFileAndLine) {
  file("config.py", "PROP_A = 'a'\nPROP_B = 'unterminated\n");
  Manifest m = manifest(R"(
  - id: sync
    name: Sync
    trigger: {kind: event}
    writes: [hubspot:deal.a]
    lint: {python_constants: {module: config.py, prefix: PROP_, direction: writes}}
)");
  try {
    lint::check(m);
    ADD_FAILURE() << "no error";
  } catch (const LintError& e) {
    // A module that fails to tokenise throws instead, with its full path and the failing line
    // number.
    EXPECT_EQ(std::string(e.what()), dir() + "/config.py:2: unterminated string literal");
  }
}

struct NamesCase {
  const char* label;
  const char* source;  // the one lint file, job.py
  const char* lint;    // the names_in_source block's other keys
  Messages errors;
  int checked;
};

TEST_F(LintTest, NamesInSourceMatchesWholeTokens) {
  const char* const edges =
      "reads: [hubspot:contact.lifecyclestage]\n    writes: [hubspot:contact.hs_lead_status]\n";
  // Letters (including non-ASCII ones), digits and underscores extend a token, while punctuation
  // and the ends of the file end it. Missing names are listed sorted. An alias replaces the
  // declared spelling rather than adding to it, and `ignore_case` applies to aliases too. Invalid
  // bytes around a name do not stop it matching.
  const NamesCase cases[] = {
      {"both present", "x = ['lifecyclestage', \"hs_lead_status\"]\n", "", {}, 2},
      {"only a longer token",
       "props = ['lifecyclestage_v2', 'hs_lead_status']\n",
       "",
       {"job: declared but not named in job.py: lifecyclestage"},
       2},
      {"letter before, digit after",
       "a = 'xlifecyclestage hs_lead_status2'\n",
       "",
       {"job: declared but not named in job.py: hs_lead_status, lifecyclestage"},
       2},
      {"a non-ASCII letter is part of the token",
       "a = 'élifecyclestage hs_lead_status'\n",
       "",
       {"job: declared but not named in job.py: lifecyclestage"},
       2},
      {"punctuation and file edges are boundaries", "lifecyclestage.hs_lead_status", "", {}, 2},
      {"case matters by default",
       "LIFECYCLESTAGE hs_lead_status",
       "",
       {"job: declared but not named in job.py: lifecyclestage"},
       2},
      {"ignore_case", "LIFECYCLESTAGE HS_Lead_Status", ", ignore_case: true", {}, 2},
      {"alias spelled exactly",
       "HS_LEAD_STATUS lifecyclestage",
       ", aliases: {hs_lead_status: HS_LEAD_STATUS}",
       {},
       2},
      {"alias replaces the declared spelling",
       "hs_lead_status lifecyclestage",
       ", aliases: {hs_lead_status: HS_LEAD_STATUS}",
       {"job: declared but not named in job.py: hs_lead_status"},
       2},
      {"alias with ignore_case",
       "hs_lead_status lifecyclestage",
       ", aliases: {hs_lead_status: HS_LEAD_STATUS}, ignore_case: true",
       {},
       2},
      {"alias with a blank in it",
       "row['Lead Status'] = lifecyclestage",
       ", aliases: {hs_lead_status: Lead Status}",
       {},
       2},
      {"directions restrict the names", "lifecyclestage", ", directions: [reads]", {}, 1},
      {"directions that leave nothing",
       "lifecyclestage",
       ", directions: [filters_on, enrolls_on]",
       {"job: names_in_source has no declared fields to check in ['filters_on', 'enrolls_on'] -- "
        "the lint would never fire"},
       0},
      {"undecodable bytes do not hide names",
       "\xff\xfelifecyclestage\xc3 hs_lead_status",
       "",
       {},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    file("job.py", c.source);
    // `c.lint` is pasted inside the names_in_source braces, which is why each non-empty entry
    // starts with ", ".
    LintResult r = lint::check(manifest(std::string("  - id: job\n    name: Job\n"
                                                    "    trigger: {kind: event}\n    ") +
                                        edges + "    lint: {names_in_source: {files: [job.py]" +
                                        c.lint + "}}\n"));
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_EQ(r.checked, c.checked);
  }
}

TEST_F(LintTest, NamesInSourceSearchesAllFilesAndNamesThemInTheMessage) {
  file("a.py", "email = 1\n");
  file("lib/b.py", "firstname = 2\n");
  LintResult r = lint::check(manifest(R"(
  - id: job
    name: Job
    trigger: {kind: event}
    reads: [hubspot:contact.email, hubspot:contact.firstname, hubspot:contact.phone,
            hubspot:contact.email]
    lint: {names_in_source: {files: [a.py, lib/b.py]}}
)"));
  // The message names every searched file in the order given. email is declared twice but counted
  // once, giving 3.
  EXPECT_EQ(r.errors, Messages{"job: declared but not named in a.py, lib/b.py: phone"});
  EXPECT_EQ(r.checked, 3);  // distinct names
}

TEST_F(LintTest, AMissingLintFileStopsNamesInSourceButNotPythonConstants) {
  file("job.py", "email\n");
  file("config.py", "PROP_A = 'email'\nPROP_B = 'phone'\n");
  LintResult r = lint::check(manifest(R"(
  - id: job
    name: Job
    trigger: {kind: event}
    writes: [hubspot:contact.email]
    lint:
      names_in_source: {files: [job.py, gone.py, also_gone.py]}
      python_constants: {module: config.py, prefix: PROP_, direction: writes}
)"));
  // Only the first missing file is reported (gone.py, not also_gone.py), and that check then
  // counts nothing. The python_constants check still runs and counts its two constants.
  EXPECT_EQ(r.errors, (Messages{"job: lint file gone.py not found",
                                "job: config.py defines PROP_B = 'phone' but they are not in "
                                "`writes`"}));
  EXPECT_EQ(r.checked, 2);  // the constants; no names were checked
}

TEST_F(LintTest, AutomationsWithoutLintAreSkippedAndCountNothing) {
  file("job.py", "email\n");
  LintResult r = lint::check(manifest(R"(
  - id: plain
    name: Plain
    trigger: {kind: event}
    reads: [hubspot:contact.email, hubspot:contact.phone]
  - id: checked
    name: Checked
    trigger: {kind: event}
    reads: [hubspot:contact.email]
    lint: {names_in_source: {files: [job.py]}}
  - id: empty-lint
    name: Empty lint
    trigger: {kind: event}
    reads: [hubspot:contact.phone]
    lint: {}
)"));
  EXPECT_TRUE(r.ok());
  // An automation with no lint block, or with an empty one, is listed in `skipped` in manifest
  // order and adds nothing to `checked`.
  EXPECT_EQ(r.skipped, (Messages{"plain", "empty-lint"}));
  EXPECT_EQ(r.checked, 1);
}

TEST_F(LintTest, PathsResolveAgainstTheBaseDirectory) {
  file("sub/job.py", "email\n");
  Manifest m = manifest(R"(
  - id: job
    name: Job
    trigger: {kind: event}
    reads: [hubspot:contact.email]
    lint: {names_in_source: {files: [job.py]}}
)");
  // Paths resolve against the manifest's directory by default. The second argument replaces that
  // base, so job.py is then found in sub.
  EXPECT_EQ(lint::check(m).errors, Messages{"job: lint file job.py not found"});
  EXPECT_TRUE(lint::check(m, dir() + "/sub").ok());
}

TEST_F(LintTest, PathsMayNotLeaveTheSourceTree) {
  namespace fs = std::filesystem;
  testing::TempDir outside;
  const std::string secret = outside / "settings.py";
  testing::write_text(secret, "PROP_TOKEN = 'secret-value'\n");
  file("repo/ops/job.py", "email\n");
  file("repo/app/config.py", "PROP_A = 'email'\n");
  // Four escapes are tried: a relative path climbing out, a symlink inside the tree that points
  // outside, an absolute path, and a sibling reached through "..". Each uses the same outside
  // file.
  fs::create_symlink(secret, dir() + "/repo/ops/linked.py");
  const std::string up = fs::relative(secret, dir() + "/repo/ops").generic_string();
  // Guards that the computed relative path really climbs upward, so the escape case tests what it
  // claims.
  ASSERT_EQ(up.rfind("../", 0), 0u);
  file("repo/ops/automation.yaml",
       "version: 1\nsystem: python\nautomations:\n"
       "  - id: escape\n    name: Escape\n    trigger: {kind: event}\n"
       "    writes: [hubspot:contact.email]\n"
       "    lint:\n      names_in_source: {files: [job.py, " +
           up +
           "]}\n"
           "      python_constants: {module: linked.py, prefix: PROP_, direction: writes}\n"
           "  - id: absolute\n    name: Absolute\n    trigger: {kind: event}\n"
           "    writes: [hubspot:contact.email]\n"
           "    lint: {python_constants: {module: " +
           secret +
           ", prefix: PROP_, direction: writes}}\n"
           "  - id: sibling\n    name: Sibling\n    trigger: {kind: event}\n"
           "    writes: [hubspot:contact.email]\n"
           "    lint: {python_constants: {module: ../app/config.py, prefix: PROP_, "
           "direction: writes}}\n");
  Manifest m = manifest::load(dir() + "/repo/ops/automation.yaml");
  LintResult r = lint::check(m);
  EXPECT_EQ(r.errors,
            (Messages{"escape: lint file " + up + " is outside the source tree",
                      "escape: lint module linked.py is outside the source tree",
                      "absolute: lint module " + secret + " is outside the source tree",
                      "sibling: lint module ../app/config.py is outside the source tree"}));
  // The messages must never carry content read from the outside file.
  for (const auto& e : r.errors) EXPECT_EQ(e.find("secret-value"), std::string::npos);

  // With the repository as the root, a manifest in a subfolder reaches its
  // siblings, and still nothing beyond the repository.
  LintResult in_repo = lint::check(m, std::nullopt, dir() + "/repo");
  EXPECT_EQ(in_repo.errors,
            (Messages{"escape: lint file " + up + " is outside the source tree",
                      "escape: lint module linked.py is outside the source tree",
                      "absolute: lint module " + secret + " is outside the source tree"}));
  EXPECT_EQ(in_repo.checked, 1);
}

TEST(LintExample, TheShippedExampleParsesAndMatchesItsSource) {
  const std::string path = testing::source_root() + "/examples/automation.yaml";
  Manifest m = manifest::load(path);
  // The shipped example has three automations, and the one with no lint block is skipped.
  ASSERT_EQ(m.automations.size(), 3u);
  LintResult r = lint::check(m);
  EXPECT_TRUE(r.ok()) << r.errors.at(0);
  EXPECT_EQ(r.skipped, Messages{"quarterly-owner-cleanup"});
  // Two PROP_ constants plus five declared names.
  EXPECT_EQ(r.checked, 7);
}

}  // namespace
}  // namespace quorvane::core
