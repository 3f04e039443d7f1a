#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "support.h"

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

struct UsageCase {
  std::vector<std::string> args;
  std::string usage;  // the first line begins so
};

TEST(Frame, UsageErrorsExitTwoWithTheUsageLineOnStandardError) {
  const UsageCase cases[] = {
      {{}, "usage: quorvane <command> [options]\n"},
      {{"frobnicate"}, "usage: quorvane <command> [options]\n"},
      {{"collect"}, "usage: quorvane collect <kind> [options]\n"},
      {{"collect", "hubspot"}, "usage: quorvane collect hubspot --tenant TENANT"},
      {{"roster", "--tenant", "acme", "--top", "ten"}, "usage: quorvane roster --tenant TENANT"},
      {{"worker", "--tick", "x"}, "usage: quorvane worker [--once]"},
      {{"assess", "--tenant", "acme", "--idempotent", "perhaps"}, "usage: quorvane assess"},
      {{"roster", "--tenant", "acme", "--colour", "red"}, "usage: quorvane roster"},
  };
  TempHome home;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(nothing)" : c.args[0]);
    RunResult r = run_quorvane(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(starts_with(r.err, c.usage)) << r.err;
    EXPECT_NE(r.err.find("quorvane: error: "), std::string::npos) << r.err;
  }
}

TEST(Frame, HelpGoesToStandardOutputWithStatusZero) {
  RunResult top = run_quorvane({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_EQ(top.err, "");
  EXPECT_TRUE(starts_with(top.out, "usage: quorvane <command> [options]\n")) << top.out;
  for (const char* text :
       {"quorvane collect hubspot --tenant <id>", "quorvane roster --tenant <id>",
        "quorvane impact --tenant <id> --field hubspot:contact.some_field",
        "collect hubspot:", "collect manifests:", "serve:", "query:", "impact:", "--incremental",
        "--trigger-fields", "--env-file PATH", "--confirm [ID ...]",
        "run the six blast-radius checks against a proposal"})
    EXPECT_NE(top.out.find(text), std::string::npos) << text;

  RunResult one = run_quorvane({"retire", "--help"});
  EXPECT_EQ(one.status, 0);
  EXPECT_TRUE(starts_with(one.out, "usage: quorvane retire --tenant TENANT --system SYSTEM"))
      << one.out;
  EXPECT_NE(one.out.find("disambiguate when two kinds share the name"), std::string::npos);
}

TEST(Frame, CommandsNotBuiltYetSaySoPlainly) {
  TempHome home;
  RunResult r = run_quorvane({"openapi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quorvane openapi: not available in this build yet\n");

  home.write_config("acme", "tenant: acme\nsystems: [{kind: hubspot, name: portal}]\n");
  r = run_quorvane({"collect", "hubspot", "--tenant", "acme"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quorvane collect hubspot: not available in this build yet\n");
}

TEST(Frame, TenantWithoutConfigStopsWithStatusOne) {
  TempHome home;
  std::string path = home.path() + "/tenants/acme/config.yaml";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"roster", "--tenant", "acme"},
        std::vector<std::string>{"collect", "manifests", "--tenant", "acme"},
        std::vector<std::string>{"query", "--tenant", "acme", "select 1"}}) {
    SCOPED_TRACE(args[0]);
    RunResult r = run_quorvane(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "no config at " + path + "\n  cp examples/tenant.yaml " + path +
                         "   # then fill it in\n");
  }
}

TEST(Frame, InvalidConfigListsEveryProblemWithStatusTwo) {
  TempHome home;
  std::string path =
      home.write_config("acme",
                        "tenant: acme\n"
                        "systems:\n"
                        "  - {kind: hubspot, name: portal}\n"
                        "  - {kind: hubspot, name: portal}\n"
                        "credentials: [{id: X, note: ghp_abcdefghijklmnopqrstuvwx}]\n");
  RunResult r = run_quorvane({"roster", "--tenant", "acme"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, path + ": invalid tenant config\n" +  //
                       "  - " + path + ".systems[1]: duplicate system hubspot/portal\n" + "  - " +
                       path +
                       ".credentials[0].note: looks like a credential value. This file records "
                       "credential identifiers only -- never values.\n");
  EXPECT_EQ(r.err.find("ghp_abcdefghijklmnopqrstuvwx"), std::string::npos)
      << "the value itself is never echoed";
}

TEST(Frame, BrokenReferenceCopyShowsEveryProblem) {
  TempHome home;
  std::string text = read_text(source_root() + "/examples/tenant.yaml");
  std::string path = home.write_config("acme", text);
  RunResult ok = run_quorvane({"roster", "--tenant", "acme"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.err, "") << "the copy is valid";

  auto replace = [&](const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replace("tenant: acme\n", "tenant: acme\ncolour: blue\n");
  replace("  - kind: gcp\n", "  - kind: cloud\n");
  replace("      repo: acme/signup-site\n", "");
  replace("    - hubspot:deal.dealstage\n", "    - hubspot:deal\n");
  write_text(path, text);
  RunResult r = run_quorvane({"roster", "--tenant", "acme"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(starts_with(r.err, path + ": invalid tenant config\n")) << r.err;
  for (const char* problem :
       {".yaml: unknown key 'colour'", ".systems[1].kind: 'cloud' is not one of",
        ".source: kind git requires 'repo'",
        ".ontology.state_fields: ref needs an object path and a name: 'hubspot:deal'"})
    EXPECT_NE(r.err.find(problem), std::string::npos) << problem;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 5) << r.err;
}

TEST(Frame, InvalidYamlIsTheReadersErrorWithStatusOne) {
  TempHome home;
  std::string path = home.write_config("acme", "tenant: acme\nsystems: [\n");
  RunResult r = run_quorvane({"roster", "--tenant", "acme"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(starts_with(r.err, path + ": invalid YAML at line ")) << r.err;
}

TEST(Frame, HomeFromQuorvaneHomeWithTildeIsCreated) {
  TempDir user;
  RunResult r = run_quorvane({"roster", "--tenant", "acme"},
                             {{"HOME", user.path()}, {"QUORVANE_HOME", "~/qv"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(starts_with(r.err, "no config at " + user.path() + "/qv/tenants/acme/config.yaml\n"))
      << r.err;
  EXPECT_TRUE(fs::is_directory(user / "qv"));
}

// A copy of the binary under an install prefix, with the data directory the
// build installs beside it, is an installed build.
class InstalledBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    make_dirs(prefix / "bin");
    make_dirs(prefix / "share/quorvane/schema");
    fs::copy_file(quorvane_binary(), prefix / "bin/quorvane");
    fs::permissions(prefix / "bin/quorvane", fs::perms::owner_all);
  }
  RunResult run(const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all = {
        {"QUORVANE_HOME", ""}, {"XDG_DATA_HOME", ""}, {"HOME", user.path()}};
    for (const auto& [k, v] : env) all[k] = v;
    return run_program(prefix / "bin/quorvane", {"roster", "--tenant", "acme"}, all);
  }
  TempDir prefix, user;
};

TEST_F(InstalledBuild, KeepsTenantsUnderTheDataFolder) {
  RunResult r = run({});
  EXPECT_EQ(r.status, 1);
  std::string home = user.path() + "/.local/share/quorvane";
  EXPECT_TRUE(starts_with(r.err, "no config at " + home + "/tenants/acme/config.yaml\n")) << r.err;
  EXPECT_TRUE(fs::is_directory(home));

  r = run({{"XDG_DATA_HOME", user / "data"}});
  EXPECT_TRUE(starts_with(r.err, "no config at " + user.path() + "/data/quorvane/tenants/acme/"))
      << r.err;

  r = run({{"QUORVANE_HOME", user / "explicit"}});
  EXPECT_TRUE(starts_with(r.err, "no config at " + user.path() + "/explicit/tenants/acme/"))
      << r.err;
}

}  // namespace
}  // namespace quorvane::testing
