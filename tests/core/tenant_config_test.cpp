#include "core/tenant_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/yaml.h"
#include "support.h"

namespace quorvane::core {
namespace {

namespace fs = std::filesystem;
using base::parse_yaml;
using Errors = std::vector<std::string>;

const std::string kKinds =
    "['hubspot', 'apps_script', 'gcp', 'python', 'bigquery', 'zapier', 'n8n', 'webapp', 'other']";
const std::string kSourceKinds = "['local', 'git', 'apps_script_api', 'gcp_api', 'platform_api']";
const std::string kSystemKeys = "['config', 'kind', 'name', 'source']";
const std::string kCredentialMessage =
    ": looks like a credential value. This file records credential identifiers only -- never "
    "values.";

// The messages a document is refused with; empty when it is accepted.
Errors errors_of(const std::string& yaml) {
  try {
    config::parse(parse_yaml(yaml));
  } catch (const TenantError& e) {
    return e.errors;
  }
  return {};
}

TenantConfig accepted(const std::string& yaml) {
  try {
    return config::parse(parse_yaml(yaml));
  } catch (const TenantError& e) {
    ADD_FAILURE() << "refused: " << e.what();
    throw;
  }
}

struct Case {
  const char* title;
  std::string yaml;
  Errors errors;
};

// A valid head for documents whose problems lie elsewhere.
const std::string kHead = "tenant: acme\nsystems: [{kind: hubspot, name: portal}]\n";

const Case kCases[] = {
    {"empty document",
     "",
     {"<tenant>: 'tenant' is required (a short slug)",
      "<tenant>: 'systems' must be a non-empty list"}},
    {"unknown top-level keys, sorted",
     "zeta: 1\ntenant: acme\nalpha: 2\nsystems: [{kind: hubspot, name: p}]\n",
     {"<tenant>: unknown key 'alpha' (allowed: ['credentials', 'denylist', 'exports', 'name', "
      "'ontology', 'systems', 'tenant'])",
      "<tenant>: unknown key 'zeta' (allowed: ['credentials', 'denylist', 'exports', 'name', "
      "'ontology', 'systems', 'tenant'])"}},
    {"blank tenant and systems not a list",
     "tenant: '  '\nsystems: {kind: hubspot}\n",
     {"<tenant>: 'tenant' is required (a short slug)",
      "<tenant>: 'systems' must be a non-empty list"}},
    {"tenant that is not text",
     "tenant: [a]\nsystems: [{kind: hubspot, name: p}]\n",
     {"<tenant>: 'tenant' is required (a short slug)"}},
    {"empty systems list",
     "tenant: acme\nsystems: []\n",
     {"<tenant>: 'systems' must be a non-empty list"}},
    {"each system checked in turn",
     "tenant: acme\n"
     "systems:\n"
     "  - just-text\n"
     "  - {kind: crm, name: x, extra: 1}\n"
     "  - {kind: hubspot}\n"
     "  - {kind: hubspot, name: '   '}\n"
     "  - {name: nokind}\n"
     "  - {kind: n8n, name: ops, config: [a]}\n",
     {"<tenant>.systems[0]: must be a mapping",
      "<tenant>.systems[1]: unknown key 'extra' (allowed: " + kSystemKeys + ")",
      "<tenant>.systems[1].kind: 'crm' is not one of " + kKinds,
      "<tenant>.systems[2]: 'name' is required", "<tenant>.systems[3]: 'name' is required",
      "<tenant>.systems[4].kind: null is not one of " + kKinds,
      "<tenant>.systems[5].config: must be a mapping"}},
    {"kind that is not text is shown as the reader produced it",
     "tenant: acme\nsystems: [{kind: 12, name: a}, {kind: yes, name: b}]\n",
     {"<tenant>.systems[0].kind: 12 is not one of " + kKinds,
      "<tenant>.systems[1].kind: true is not one of " + kKinds}},
    {"duplicate systems, at the later entry; kind compared after normalising",
     "tenant: acme\n"
     "systems:\n"
     "  - {kind: hubspot, name: portal}\n"
     "  - {kind: hubspot, name: ' portal'}\n"
     "  - {kind: gcp, name: portal}\n"
     "  - {kind: ' HubSpot', name: portal}\n",
     {"<tenant>.systems[3]: duplicate system hubspot/portal"}},
    {"unnamed systems take distinct fallback names",
     "tenant: acme\nsystems: [{kind: hubspot}, {kind: hubspot}]\n",
     {"<tenant>.systems[0]: 'name' is required", "<tenant>.systems[1]: 'name' is required"}},
    {"source problems",
     "tenant: acme\n"
     "systems:\n"
     "  - {kind: python, name: a, source: some/path}\n"
     "  - {kind: python, name: b, source: {kind: ftp}}\n"
     "  - {kind: python, name: c, source: {path: x}}\n"
     "  - {kind: python, name: d, source: {kind: local}}\n"
     "  - {kind: webapp, name: e, source: {kind: git, exclude: tests/}}\n"
     "  - {kind: gcp, name: f, source: {kind: gcp_api, project: ''}}\n"
     "  - {kind: apps_script, name: g, source: {kind: Apps_Script_API}}\n"
     "  - {kind: hubspot, name: h, source: {kind: platform_api, anything: 1}}\n"
     "  - {kind: python, name: i, source: {kind: ' LOCAL ', path: ., exclude: [a/]}}\n",
     {"<tenant>.systems[0].source: must be a mapping",
      "<tenant>.systems[1].source.kind: 'ftp' is not one of " + kSourceKinds,
      "<tenant>.systems[2].source.kind: null is not one of " + kSourceKinds,
      "<tenant>.systems[3].source: kind local requires 'path'",
      "<tenant>.systems[4].source.exclude: must be a list of path fragments",
      "<tenant>.systems[4].source: kind git requires 'repo'",
      "<tenant>.systems[5].source: kind gcp_api requires 'project'",
      "<tenant>.systems[6].source: kind apps_script_api requires 'script_id'"}},
    {"ontology not a mapping",
     kHead + "ontology: [hubspot:contact.x]\n",
     {"<tenant>.ontology: must be a mapping"}},
    {"ontology keys and references",
     kHead + "ontology:\n"
             "  state_fields: [hubspot:contact, 'hubspot:deal.dealstage', Hubspot:contact.x]\n"
             "  deprecated_fields: [nocolon]\n"
             "  flavour: x\n",
     {"<tenant>.ontology: unknown key 'flavour' (allowed: ['blank_is_not_negative', "
      "'deprecated_fields', 'stage_definitions_ref', 'state_fields'])",
      "<tenant>.ontology.state_fields: ref needs an object path and a name: 'hubspot:contact'",
      "<tenant>.ontology.state_fields: not a datapoint ref: 'Hubspot:contact.x'",
      "<tenant>.ontology.deprecated_fields: not a datapoint ref: 'nocolon'"}},
    {"ontology list that is a single text",
     kHead + "ontology: {state_fields: hubspot:contact.x}\n",
     {"<tenant>.ontology.state_fields: must be a list of field references"}},
    {"credentials not a list",
     kHead + "credentials: {id: HUBSPOT_TOKEN}\n",
     {"<tenant>.credentials: must be a list"}},
    {"credential entries",
     kHead + "credentials:\n"
             "  - HUBSPOT_TOKEN\n"
             "  - {note: no id here}\n"
             "  - {id: '', note: x}\n"
             "  - {id: A, token: pat-na1-0123456789abcdef01}\n",
     {"<tenant>.credentials[0]: must be a mapping", "<tenant>.credentials[1]: 'id' is required",
      "<tenant>.credentials[2]: 'id' is required",
      "<tenant>.credentials[3]: unknown key 'token' (allowed: ['id', 'note'])",
      "<tenant>.credentials[3].token" + kCredentialMessage}},
    {"credential rule: a long run of letters and digits is refused, with a space accepted, id "
     "never tested",
     kHead + "credentials:\n"
             "  - {id: AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcd, note: "
             "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcd}\n"
             "  - {id: B, note: AbCdEfGhIjKlMnOpQrStU vWxYz0123456789abcd}\n"
             "  - {id: C, note: '  ghp_0123456789abcdefghij  '}\n",
     {"<tenant>.credentials[0].note" + kCredentialMessage,
      "<tenant>.credentials[2].note" + kCredentialMessage}},
    {"denylist not a mapping", kHead + "denylist: [a]\n", {"<tenant>.denylist: must be a mapping"}},
    {"denylist keys and sources",
     kHead + "denylist:\n"
             "  colour: red\n"
             "  stopwords: [a]\n"
             "  sources:\n"
             "    - text\n"
             "    - {kind: csv, path: a.csv, extra: 1}\n"
             "    - {kind: hubspot_property_export}\n"
             "    - {kind: hubspot_collect_snapshot, path: flows}\n",
     {"<tenant>.denylist: unknown key 'colour' (allowed: ['dictionary_path', "
      "'drop_dictionary_words', 'min_length', 'seed_terms', 'sources', 'stopwords'])",
      "<tenant>.denylist.sources[0]: must be a mapping",
      "<tenant>.denylist.sources[1]: unknown key 'extra' (allowed: ['kind', 'path'])",
      "<tenant>.denylist.sources[1].kind: 'csv' is not one of ['hubspot_collect_snapshot', "
      "'hubspot_property_export']",
      "<tenant>.denylist.sources[2]: 'path' is required"}},
    {"exports not a list",
     kHead + "exports: {object: contact}\n",
     {"<tenant>.exports: must be a list"}},
    {"export entries",
     kHead + "exports:\n"
             "  - contact.csv\n"
             "  - {}\n"
             "  - {object: contact, path: c.csv, format: csv}\n"
             "  - {object: deal}\n",
     {"<tenant>.exports[0]: must be a mapping", "<tenant>.exports[1]: 'object' is required",
      "<tenant>.exports[1]: 'path' is required",
      "<tenant>.exports[2]: unknown key 'format' (allowed: ['namespace', 'object', 'path'])",
      "<tenant>.exports[3]: 'path' is required"}},
    {"problems in every block come in block order",
     "exports: 1\ndenylist: 1\ncredentials: 1\nontology: 1\nsystems: 1\nextra: 1\n",
     {"<tenant>: unknown key 'extra' (allowed: ['credentials', 'denylist', 'exports', 'name', "
      "'ontology', 'systems', 'tenant'])",
      "<tenant>: 'tenant' is required (a short slug)",
      "<tenant>: 'systems' must be a non-empty list", "<tenant>.ontology: must be a mapping",
      "<tenant>.credentials: must be a list", "<tenant>.denylist: must be a mapping",
      "<tenant>.exports: must be a list"}},
};

TEST(TenantConfigValidation, ReportsEveryProblemInOrder) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(errors_of(c.yaml), c.errors);
  }
}

TEST(TenantConfigValidation, TopLevelListIsOneMessageAndNothingElse) {
  try {
    config::parse(parse_yaml("- tenant: acme\n- systems: []\n"), "t.yaml");
    FAIL() << "accepted a list";
  } catch (const TenantError& e) {
    EXPECT_EQ(e.errors, Errors{"t.yaml: top level must be a mapping"});
  }
}

TEST(TenantConfigValidation, ErrorTextJoinsTheMessages) {
  try {
    config::parse(parse_yaml(""), "x");
    FAIL();
  } catch (const TenantError& e) {
    EXPECT_STREQ(e.what(),
                 "x: 'tenant' is required (a short slug); x: 'systems' must be a non-empty list");
  }
}

TEST(TenantConfigValidation, EmptiedOptionalBlocksMeanNoBlock) {
  TenantConfig cfg = accepted(
      "tenant: acme\nsystems: [{kind: hubspot, name: p, config: , source: }]\n"
      "ontology:\ncredentials:\ndenylist:\nexports:\n");
  ASSERT_EQ(cfg.systems.size(), 1u);
  EXPECT_FALSE(cfg.systems[0].source);
  EXPECT_TRUE(cfg.systems[0].config.is_mapping());
  EXPECT_TRUE(cfg.ontology.blank_is_not_negative);
  EXPECT_TRUE(cfg.credentials.empty());
  EXPECT_TRUE(cfg.exports.empty());
}

struct CredentialCase {
  const char* value;
  bool refused;
};

TEST(CredentialRule, PrefixesLengthsAndRuns) {
  const CredentialCase cases[] = {
      {"pat-na1-11111111-2222", true},
      {"sk-0123456789abcdefghij", true},
      {"gho_0123456789abcdefghij", true},
      {"ghp_0123456789abcdefghij", true},
      {"xoxb-0123456789-abcdefg", true},
      {"AIzaSyA0123456789abcdefgh", true},
      {"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n", true},
      {"ghp_012345678901234", false},  // 19 characters: too short for any rule
      {"ghp_0123456789012345", true},  // 20
      {"ghp_0123456789 abcdefghij", false},
      {"GHP_0123456789abcdefghij", false},               // prefixes are case-sensitive; 24 < 33
      {"abcdefghijklmnopqrstuvwxyz012345", false},       // 32 letters and digits
      {"abcdefghijklmnopqrstuvwxyz0123456", true},       // 33
      {"abcdefghijklmnopqrstuvwxyz-0123456789", false},  // not only letters and digits
      {"private app quorvane-readonly", false},
      {"HUBSPOT_TOKEN", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(config::looks_like_credential(c.value), c.refused);
  }
}

TEST(TenantConfigModel, TenantIdAndDisplayName) {
  TenantConfig cfg = accepted("tenant: ' Acme '\nsystems: [{kind: hubspot, name: p}]\n");
  EXPECT_EQ(cfg.tenant, "acme");
  EXPECT_EQ(cfg.name, " Acme ");
  EXPECT_FALSE(cfg.path);

  cfg = accepted("tenant: Acme\nsystems: [{kind: hubspot, name: p}]\n");
  EXPECT_EQ(cfg.tenant, "acme");
  EXPECT_EQ(cfg.name, "Acme");

  cfg = accepted("tenant: acme\nname: ''\nsystems: [{kind: hubspot, name: p}]\n");
  EXPECT_EQ(cfg.name, "acme");

  cfg = accepted("tenant: acme\nname: Acme Corp\nsystems: [{kind: hubspot, name: p}]\n");
  EXPECT_EQ(cfg.name, "Acme Corp");
}

TEST(TenantConfigModel, SystemsKeepTheirNamesAndConfig) {
  TenantConfig cfg = accepted(
      "tenant: acme\n"
      "systems:\n"
      "  - {kind: 'HubSpot ', name: ' portal', config: {token_env: HS, flows_endpoint: /x}}\n"
      "  - {kind: gcp, name: prod, source: {kind: gcp_api, project: p1, host: h}}\n");
  ASSERT_EQ(cfg.systems.size(), 2u);
  EXPECT_EQ(cfg.systems[0].kind, SystemKind::hubspot);
  EXPECT_EQ(cfg.systems[0].name, " portal");
  ASSERT_NE(cfg.systems[0].config.find("token_env"), nullptr);
  EXPECT_EQ(cfg.systems[0].config.find("token_env")->text(), "HS");
  EXPECT_FALSE(cfg.systems[0].source);

  const auto& source = cfg.systems[1].source;
  ASSERT_TRUE(source);
  EXPECT_EQ(source->kind, SourceKind::gcp_api);
  EXPECT_EQ(source->config.find("kind"), nullptr);
  EXPECT_EQ(source->config.find("project")->text(), "p1");
  EXPECT_EQ(source->config.find("host")->text(), "h");
  EXPECT_FALSE(source->path("/anywhere"));
  EXPECT_TRUE(source->exclude().empty());
}

TEST(TenantConfigModel, RepoShorthandIsALocalSource) {
  TenantConfig cfg = accepted(
      "tenant: acme\n"
      "systems:\n"
      "  - {kind: python, name: jobs, config: {repo: ../code}}\n"
      "  - {kind: python, name: other, config: {repo: ''}}\n"
      "  - {kind: python, name: both, config: {repo: ../ignored}, source: {kind: platform_api}}\n");
  ASSERT_TRUE(cfg.systems[0].source);
  EXPECT_EQ(cfg.systems[0].source->kind, SourceKind::local);
  EXPECT_EQ(cfg.systems[0].source->config.find("path")->text(), "../code");
  EXPECT_FALSE(cfg.systems[1].source);
  EXPECT_EQ(cfg.systems[2].source->kind, SourceKind::platform_api);
}

TEST(TenantConfigModel, LocalSourcePathResolvesLinksAndParents) {
  testing::TempDir dir;
  testing::make_dirs(dir / "real/code");
  testing::make_dirs(dir / "tenants/acme");
  fs::create_directory_symlink(dir / "real", dir / "link");
  TenantConfig cfg = accepted(
      "tenant: acme\n"
      "systems:\n"
      "  - {kind: python, name: a, source: {kind: local, path: ../../link/code, exclude: [t/, "
      "3]}}\n"
      "  - {kind: python, name: b, source: {kind: local, path: /abs/where}}\n"
      "  - {kind: python, name: c, source: {kind: local, path: not/yet/../there}}\n");
  std::string base = dir / "tenants/acme";
  EXPECT_EQ(cfg.systems[0].source->path(base), dir / "real/code");
  EXPECT_EQ(cfg.systems[0].source->exclude(), (Errors{"t/", "3"}));
  EXPECT_EQ(cfg.systems[1].source->path(base), "/abs/where");
  EXPECT_EQ(cfg.systems[2].source->path(base), dir / "tenants/acme/not/there");
}

TEST(TenantConfigModel, OntologyDefaultsAndValuesAsWritten) {
  TenantConfig cfg = accepted(kHead);
  EXPECT_TRUE(cfg.ontology.state_fields.empty());
  EXPECT_TRUE(cfg.ontology.deprecated_fields.empty());
  EXPECT_FALSE(cfg.ontology.stage_definitions_ref);
  EXPECT_TRUE(cfg.ontology.blank_is_not_negative);

  cfg = accepted(kHead +
                 "ontology:\n"
                 "  state_fields: ['hubspot:Contact.LifecycleStage ', hubspot:deal.dealstage]\n"
                 "  deprecated_fields: [hubspot:contact.old_]\n"
                 "  stage_definitions_ref: stages.yaml\n"
                 "  blank_is_not_negative: no\n");
  EXPECT_EQ(cfg.ontology.state_fields,
            (Errors{"hubspot:Contact.LifecycleStage ", "hubspot:deal.dealstage"}));
  EXPECT_EQ(cfg.ontology.deprecated_fields, Errors{"hubspot:contact.old_"});
  EXPECT_EQ(cfg.ontology.stage_definitions_ref, "stages.yaml");
  EXPECT_FALSE(cfg.ontology.blank_is_not_negative);
}

TEST(TenantConfigModel, CredentialsDenylistAndExportsCopied) {
  TenantConfig cfg = accepted(kHead +
                              "credentials: [{id: HUBSPOT_TOKEN, note: read only}]\n"
                              "denylist: {stopwords: [id], min_length: 4, "
                              "sources: [{kind: hubspot_property_export, path: p.csv}]}\n"
                              "exports:\n"
                              "  - {object: ' Contact ', path: Exports/C.csv}\n"
                              "  - {object: deal, path: d.csv, namespace: ' Salesforce '}\n");
  ASSERT_EQ(cfg.credentials.size(), 1u);
  EXPECT_EQ(cfg.credentials[0].find("note")->text(), "read only");
  EXPECT_EQ(cfg.denylist.find("min_length")->as_int(), 4);
  ASSERT_EQ(cfg.exports.size(), 2u);
  EXPECT_EQ(cfg.exports[0].object, "contact");
  EXPECT_EQ(cfg.exports[0].path, "Exports/C.csv");
  EXPECT_EQ(cfg.exports[0].namespace_, "hubspot");
  EXPECT_EQ(cfg.exports[1].namespace_, "salesforce");
}

class SystemLookup : public ::testing::Test {
 protected:
  TenantConfig cfg = accepted(
      "tenant: acme\n"
      "systems:\n"
      "  - {kind: gcp, name: prod}\n"
      "  - {kind: hubspot, name: portal}\n"
      "  - {kind: gcp, name: staging}\n");

  std::string refusal(SystemKind kind, std::optional<std::string> name = std::nullopt) {
    try {
      cfg.system(kind, name);
    } catch (const TenantError& e) {
      EXPECT_EQ(e.errors.size(), 1u);
      return e.what();
    }
    return "(found)";
  }
};

TEST_F(SystemLookup, FindsByKindAndName) {
  EXPECT_EQ(&cfg.system(SystemKind::gcp, "prod"), &cfg.systems[0]);
  EXPECT_EQ(&cfg.system(SystemKind::gcp, "staging"), &cfg.systems[2]);
  EXPECT_EQ(&cfg.system(SystemKind::hubspot), &cfg.systems[1]);
  EXPECT_EQ(&cfg.system("HubSpot"), &cfg.systems[1]);
  EXPECT_EQ(&cfg.system("gcp", std::string("prod")), &cfg.systems[0]);
}

TEST_F(SystemLookup, RefusesMissingAndAmbiguous) {
  EXPECT_EQ(refusal(SystemKind::gcp),
            "tenant 'acme' has 2 gcp systems ('prod', 'staging'); name one explicitly");
  EXPECT_EQ(refusal(SystemKind::gcp, "dev"), "tenant 'acme' has no gcp system named 'dev'");
  EXPECT_EQ(refusal(SystemKind::hubspot, "Portal"),
            "tenant 'acme' has no hubspot system named 'Portal'");
  EXPECT_EQ(refusal(SystemKind::n8n), "tenant 'acme' has no n8n system");
  EXPECT_THROW(cfg.system("ftp"), TenantError);
}

TEST(TenantConfigLoad, LabelsMessagesWithThePathAndRecordsIt) {
  testing::TempDir dir;
  std::string path = dir / "config.yaml";
  testing::write_text(path, "");
  try {
    config::load(path);
    FAIL() << "empty file accepted";
  } catch (const TenantError& e) {
    EXPECT_EQ(e.errors, (Errors{path + ": 'tenant' is required (a short slug)",
                                path + ": 'systems' must be a non-empty list"}));
  }
  testing::write_text(path, kHead);
  TenantConfig cfg = config::load(path);
  EXPECT_EQ(cfg.path, path);
  EXPECT_EQ(cfg.base_dir(), dir.path());
}

TEST(TenantConfigLoad, UnreadableOrMalformedFilesFailWithTheReadersError) {
  testing::TempDir dir;
  std::string path = dir / "config.yaml";
  testing::write_text(path, "tenant: [acme\n");
  try {
    config::load(path);
    FAIL() << "bad YAML accepted";
  } catch (const base::YamlError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(path + ": invalid YAML at line ", 0), 0u) << e.what();
  }
  EXPECT_THROW(config::load(dir / "missing.yaml"), base::YamlError);
}

TEST(TenantConfigLoad, ReferenceCopyIsValidAndShowsEveryBlock) {
  TenantConfig cfg = config::load(testing::source_root() + "/examples/tenant.yaml");
  EXPECT_EQ(cfg.tenant, "acme");
  std::set<SystemKind> kinds;
  std::set<SourceKind> sources;
  for (const auto& s : cfg.systems) {
    kinds.insert(s.kind);
    if (s.source) sources.insert(s.source->kind);
  }
  EXPECT_GE(kinds.size(), 4u);
  EXPECT_EQ(sources.size(), 5u) << "every source kind appears once at least";
  EXPECT_FALSE(cfg.ontology.state_fields.empty());
  EXPECT_FALSE(cfg.credentials.empty());
  EXPECT_NE(cfg.denylist.find("sources"), nullptr);
  EXPECT_FALSE(cfg.exports.empty());
  EXPECT_NO_THROW(cfg.system(SystemKind::hubspot, "portal"));
}

}  // namespace
}  // namespace quorvane::core
