#include "core/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/yaml.h"
#include "support.h"

namespace quorvane::core {
namespace {

using Messages = std::vector<std::string>;

// The messages a document is refused with; empty when it is accepted.
Messages errors_of(const std::string& yaml) {
  try {
    manifest::parse(base::parse_yaml(yaml), "m");
  } catch (const ManifestError& e) {
    return e.errors();
  }
  return {};
}

Manifest parsed(const std::string& yaml) { return manifest::parse(base::parse_yaml(yaml), "m"); }

// A valid document around one automation's body (indented under "- ").
std::string one(const std::string& automation) {
  return "version: 1\nsystem: hubspot\nautomations:\n  - " + automation + "\n";
}

const char* const kAutomationKeys =
    "['description', 'enrolls_on', 'external_id', 'filters_on', 'id', 'input_capture', 'lint', "
    "'name', 'notes', 'owner', 'reads', 'source_ref', 'status', 'trigger', 'triggers_on', "
    "'writes']";
const char* const kEdgeKeys = "['enrolls_on', 'filters_on', 'reads', 'triggers_on', 'writes']";

struct Case {
  const char* label;
  std::string yaml;
  Messages messages;
};

TEST(ManifestParse, RefusesTopLevelProblemsWithEveryMessageInOrder) {
  const std::string body =
      "automations:\n  - {id: a, name: A, trigger: {kind: event}, reads: [hubspot:contact.x]}\n";
  const Case cases[] = {
      {"version 2", "version: 2\nsystem: hubspot\n" + body, {"m: version must be 1, got 2"}},
      {"version missing", "system: hubspot\n" + body, {"m: version must be 1, got null"}},
      {"version as text",
       "version: '1'\nsystem: hubspot\n" + body,
       {"m: version must be 1, got '1'"}},
      {"system missing", "version: 1\n" + body, {"m.system: required"}},
      {"system blank", "version: 1\nsystem: ' '\n" + body, {"m.system: required"}},
      {"system unknown",
       "version: 1\nsystem: HubSpotX\n" + body,
       {"m.system: 'HubSpotX' is not one of ['hubspot', 'apps_script', 'gcp', 'python', "
        "'bigquery', 'zapier', 'n8n', 'webapp', 'other']"}},
      {"unknown keys sorted",
       "zeta: 1\nversion: 1\nalpha: 2\nsystem: hubspot\n" + body,
       {"m: unknown key 'alpha' (allowed: ['automations', 'system', 'system_name', 'tenant', "
        "'version'])",
        "m: unknown key 'zeta' (allowed: ['automations', 'system', 'system_name', 'tenant', "
        "'version'])"}},
      {"automations missing",
       "version: 1\nsystem: hubspot\n",
       {"m: 'automations' must be a non-empty list"}},
      {"automations empty",
       "version: 1\nsystem: hubspot\nautomations: []\n",
       {"m: 'automations' must be a non-empty list"}},
      {"automations a mapping",
       "version: 1\nsystem: hubspot\nautomations: {a: 1}\n",
       {"m: 'automations' must be a non-empty list"}},
      {"everything at once",
       "extra: 1\n",
       {std::string("m: unknown key 'extra' (allowed: ['automations', 'system', 'system_name', "
                    "'tenant', 'version'])"),
        "m: version must be 1, got null", "m.system: required",
        "m: 'automations' must be a non-empty list"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(errors_of(c.yaml), c.messages);
  }
}

TEST(ManifestParse, StopsAtOnceWhenTheTopLevelIsNotAMapping) {
  EXPECT_EQ(errors_of("- version: 1\n"), Messages{"m: top level must be a mapping"});
  EXPECT_EQ(errors_of("just text\n"), Messages{"m: top level must be a mapping"});
  try {
    manifest::parse(base::YamlNode::make_null());
    ADD_FAILURE() << "accepted";
  } catch (const ManifestError& e) {
    EXPECT_EQ(std::string(e.what()), "<manifest>: top level must be a mapping");
  }
}

TEST(ManifestParse, RefusesAutomationProblemsWithTheirLocation) {
  const std::string ok_edges = "reads: [hubspot:contact.x]";
  const std::string a0 = "m.automations[0]";
  const Case cases[] = {
      {"not a mapping", one("just-text"), {a0 + ": must be a mapping"}},
      {"mistyped edge key drops nothing silently",
       one("{id: a, name: A, trigger: {kind: event}, write: [hubspot:contact.x]}"),
       {a0 + ": unknown key 'write' (allowed: " + kAutomationKeys + ")",
        a0 + ": declares no reads/writes -- at least one is required"}},
      {"id and name missing",
       one("{trigger: {kind: event}, " + ok_edges + "}"),
       {a0 + ": 'id' is required", a0 + ": 'name' is required"}},
      {"blank id, numeric name",
       one("{id: ' ', name: 7, trigger: {kind: event}, " + ok_edges + "}"),
       {a0 + ": 'id' is required", a0 + ": 'name' is required"}},
      {"status unknown",
       one("{id: a, name: A, status: paused, trigger: {kind: event}, " + ok_edges + "}"),
       {a0 + ".status: 'paused' is not one of ['live', 'disabled', 'retired', 'unknown']"}},
      {"status present without a value",
       one("{id: a, name: A, status: , trigger: {kind: event}, " + ok_edges + "}"),
       {a0 + ".status: required"}},
      {"trigger missing",
       one("{id: a, name: A, " + ok_edges + "}"),
       {a0 + ": 'trigger' is required"}},
      {"trigger not a mapping",
       one("{id: a, name: A, trigger: event, " + ok_edges + "}"),
       {a0 + ".trigger: must be a mapping"}},
      {"trigger without kind",
       one("{id: a, name: A, trigger: {when: x}, " + ok_edges + "}"),
       {a0 + ".trigger: unknown key 'when' (allowed: ['kind', 'schedule', 'source'])",
        a0 + ".trigger.kind: required"}},
      {"trigger kind unknown",
       one("{id: a, name: A, trigger: {kind: sometimes}, " + ok_edges + "}"),
       {a0 + ".trigger.kind: 'sometimes' is not one of ['event', 'schedule', 'webhook', "
             "'manual', 'on_edit', 'chained', 'unknown']"}},
      {"schedule without schedule",
       one("{id: a, name: A, trigger: {kind: schedule}, " + ok_edges + "}"),
       {a0 + ".trigger: kind 'schedule' requires 'schedule'"}},
      {"schedule with an empty schedule",
       one("{id: a, name: A, trigger: {kind: ' Schedule', schedule: ''}, " + ok_edges + "}"),
       {a0 + ".trigger: kind 'schedule' requires 'schedule'"}},
      {"a single text where a list belongs",
       one("{id: a, name: A, trigger: {kind: event}, writes: hubspot:contact.email}"),
       {a0 + ".writes: must be a list of datapoint refs",
        a0 + ": declares no reads/writes -- at least one is required"}},
      {"bad entries",
       one("{id: a, name: A, trigger: {kind: event}, reads: [1, hubspot:contact, "
           "'HubSpot:Contact', "
           "'hubspot:contact.first name'], filters_on: [{x: 1}]}"),
       {a0 + ".reads: refs must be strings, got 1",
        a0 + ".reads: ref needs an object path and a name: 'hubspot:contact'",
        a0 + ".reads: ref needs an object path and a name: 'HubSpot:Contact'",
        a0 + ".reads: name must not contain whitespace or '|': 'first name'",
        a0 + ".filters_on: refs must be strings, got {'x': 1}",
        a0 + ": declares no reads/writes -- at least one is required"}},
      {"edge keys without references",
       one("{id: a, name: A, trigger: {kind: event}, reads: [], writes: }"),
       {a0 + ": declares no reads/writes -- at least one is required"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(errors_of(c.yaml), c.messages);
  }
}

TEST(ManifestParse, ReportsADuplicateIdOnTheSecondAutomationOnly) {
  const std::string yaml =
      "version: 1\nsystem: hubspot\nautomations:\n"
      "  - {id: a, name: A, trigger: {kind: event}, reads: [hubspot:contact.x]}\n"
      "  - {id: b, name: B, trigger: {kind: event}, reads: [hubspot:contact.x]}\n"
      "  - {id: a, name: C, trigger: {kind: event}, reads: [hubspot:contact.x]}\n"
      "  - 5\n";
  EXPECT_EQ(errors_of(yaml), (Messages{"m.automations[2]: duplicate id 'a'",
                                       "m.automations[3]: must be a mapping"}));
}

TEST(ManifestParse, ValidatesTheShapeOfTheLintBlock) {
  const std::string head = "{id: a, name: A, trigger: {kind: event}, reads: [hubspot:contact.x], ";
  const std::string l = "m.automations[0].lint";
  const Case cases[] = {
      {"empty block is no lint", one(head + "lint: {}}"), {}},
      {"not a mapping", one(head + "lint: [python_constants]}"), {l + ": must be a mapping"}},
      {"unknown key",
       one(head + "lint: {python: {}}}"),
       {l + ": unknown key 'python' (allowed: ['names_in_source', 'python_constants'])"}},
      {"python_constants not a mapping",
       one(head + "lint: {python_constants: [a]}}"),
       {l + ".python_constants: must be a mapping"}},
      {"python_constants incomplete",
       one(head + "lint: {python_constants: {module: c.py, extra: 1, prefix: ''}}}"),
       {l + ".python_constants: unknown key 'extra' (allowed: ['direction', 'module', 'prefix'])",
        l + ".python_constants: 'prefix' is required",
        l + ".python_constants: 'direction' is required"}},
      {"python_constants direction not an edge key",
       one(head + "lint: {python_constants: {module: c.py, prefix: P_, direction: write}}}"),
       {l + ".python_constants.direction: must be one of " + kEdgeKeys + ", got 'write'"}},
      {"names_in_source not a mapping",
       one(head + "lint: {names_in_source: [a.py]}}"),
       {l + ".names_in_source: must be a mapping"}},
      {"names_in_source every field wrong",
       one(head + "lint: {names_in_source: {other: 1, files: [], directions: [], "
                  "ignore_case: 'yes', aliases: {x: ''}}}}"),
       {l + ".names_in_source: unknown key 'other' (allowed: ['aliases', 'directions', 'files', "
            "'ignore_case'])",
        l + ".names_in_source: 'files' must be a non-empty list of paths",
        l + ".names_in_source: 'directions' must be a non-empty list",
        l + ".names_in_source: 'ignore_case' must be true or false",
        l + ".names_in_source: 'aliases' must map a declared name to the spelling the code uses"}},
      {"names_in_source files not text, bad directions, aliases not a mapping",
       one(head + "lint: {names_in_source: {files: [a.py, 3], directions: [reads, read, 2], "
                  "aliases: [x]}}}"),
       {l + ".names_in_source: 'files' must be a non-empty list of paths",
        l + ".names_in_source.directions: must be among " + kEdgeKeys + ", got 'read'",
        l + ".names_in_source.directions: must be among " + kEdgeKeys + ", got 2",
        l + ".names_in_source: 'aliases' must map a declared name to the spelling the code uses"}},
      {"both kinds valid",
       one(head + "lint: {python_constants: {module: c.py, prefix: P_, direction: reads}, "
                  "names_in_source: {files: [a.py], directions: [reads], ignore_case: true, "
                  "aliases: {x: X}}}}"),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(errors_of(c.yaml), c.messages);
  }
}

TEST(ManifestParse, BuildsAutomationsFromAValidDocument) {
  Manifest m = parsed(R"(
version: 1
system: ' Python '
tenant: Acme
automations:
  - id: sync-1
    name: Deal sync
    status: Disabled
    trigger: {kind: schedule, schedule: '0 6 * * *', source: 42}
    owner: ops@example.com
    source_ref: jobs/sync.py
    notes: from the notes
    external_id: 17
    input_capture: yes
    writes: [hubspot:deal.b, hubspot:deal.a]
    reads: ['  HubSpot:Contact.Email  ', hubspot:contact.Email]
    filters_on: [bq:sales.deals.Stage]
    lint: {names_in_source: {files: [jobs/sync.py]}}
  - id: form
    name: Form
    description: from the description
    notes: ignored
    trigger: {kind: event}
    enrolls_on: [hubspot:contact.x]
    lint: {}
  - id: blank-description
    name: Blank description
    description: ''
    notes: the notes stand in
    trigger: {kind: manual}
    triggers_on: [hubspot:contact.y]
)");
  EXPECT_EQ(m.version, 1);
  EXPECT_EQ(m.system, SystemKind::python);
  EXPECT_EQ(m.system_name, "python");
  EXPECT_EQ(m.tenant, "Acme");
  EXPECT_FALSE(m.path);
  ASSERT_EQ(m.automations.size(), 3u);

  const DeclaredAutomation& a = m.automations[0];
  EXPECT_EQ(a.id, "sync-1");
  EXPECT_EQ(a.name, "Deal sync");
  EXPECT_EQ(a.status, Status::disabled);
  EXPECT_EQ(a.trigger_kind, TriggerKind::schedule);
  EXPECT_EQ(a.schedule, "0 6 * * *");
  EXPECT_EQ(a.trigger_source, "42");
  EXPECT_EQ(a.owner, "ops@example.com");
  EXPECT_EQ(a.source_ref, "jobs/sync.py");
  EXPECT_EQ(a.description, "from the notes");
  EXPECT_EQ(a.external_id, "17");
  EXPECT_TRUE(a.input_capture);
  EXPECT_TRUE(declares_lint(a));
  EXPECT_EQ(a.lint.find("names_in_source")->find("files")->items().at(0).text(), "jobs/sync.py");
  // Edge keys are read in their fixed order; entries keep their listed order
  // and duplicates; namespace and object are normalised, names never.
  const std::vector<std::pair<std::string, Direction>> edges = {
      {"hubspot:contact.Email", Direction::read},     {"hubspot:contact.Email", Direction::read},
      {"hubspot:deal.b", Direction::write},           {"hubspot:deal.a", Direction::write},
      {"bq:sales.deals.Stage", Direction::filter_on},
  };
  ASSERT_EQ(a.edges.size(), edges.size());
  for (size_t i = 0; i < edges.size(); ++i) {
    EXPECT_EQ(a.edges[i].ref, edges[i].first);
    EXPECT_EQ(a.edges[i].direction, edges[i].second);
  }

  const DeclaredAutomation& form = m.automations[1];
  EXPECT_EQ(form.status, Status::live);
  EXPECT_EQ(form.description, "from the description");
  EXPECT_FALSE(form.schedule);
  EXPECT_FALSE(form.owner);
  EXPECT_FALSE(form.input_capture);
  EXPECT_TRUE(form.lint.is_mapping());
  EXPECT_TRUE(form.lint.entries().empty());
  EXPECT_FALSE(declares_lint(form));
  EXPECT_EQ(form.edges.at(0).direction, Direction::enroll_on);

  EXPECT_EQ(m.automations[2].description, "the notes stand in");
  EXPECT_EQ(m.automations[2].edges.at(0).direction, Direction::trigger_on);
}

TEST(ManifestParse, TakesSystemNameWhenGiven) {
  Manifest m = parsed(
      "version: 1\nsystem: n8n\nsystem_name: prod-n8n\nautomations:\n"
      "  - {id: a, name: A, trigger: {kind: webhook}, writes: [supabase:public.leads.email]}\n");
  EXPECT_EQ(m.system, SystemKind::n8n);
  EXPECT_EQ(m.system_name, "prod-n8n");
  EXPECT_FALSE(m.tenant);
  EXPECT_EQ(m.automations.at(0).edges.at(0).ref, "supabase:public.leads.email");
}

TEST(ManifestParse, AnEventTriggerNeedsNoSchedule) {
  EXPECT_EQ(errors_of(one("{id: a, name: A, trigger: {kind: event}, reads: [hubspot:contact.x]}")),
            Messages{});
}

TEST(ManifestError, JoinsItsMessagesWithSemicolons) {
  ManifestError e({"first", "second"});
  EXPECT_EQ(std::string(e.what()), "first; second");
  EXPECT_EQ(e.errors(), (Messages{"first", "second"}));
}

TEST(ManifestLoad, RecordsThePathAndLabelsMessagesWithIt) {
  testing::TempDir dir;
  const std::string path = dir / "automation.yaml";
  testing::write_text(path,
                      one("{id: a, name: A, trigger: {kind: event}, reads: [hubspot:contact.x]}"));
  Manifest m = manifest::load(path);
  EXPECT_EQ(m.path, path);
  EXPECT_EQ(m.automations.at(0).id, "a");

  testing::write_text(path, "");
  try {
    manifest::load(path);
    ADD_FAILURE() << "accepted an empty file";
  } catch (const ManifestError& e) {
    EXPECT_EQ(e.errors(),
              (Messages{path + ": version must be 1, got null", path + ".system: required",
                        path + ": 'automations' must be a non-empty list"}));
  }
}

TEST(ManifestLoad, FailsWithTheYamlReadersOwnError) {
  testing::TempDir dir;
  EXPECT_THROW(manifest::load(dir / "missing.yaml"), base::YamlError);
  testing::write_text(dir / "bad.yaml", "version: [1\n");
  EXPECT_THROW(manifest::load(dir / "bad.yaml"), base::YamlError);
}

}  // namespace
}  // namespace quorvane::core
