#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "base/text.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/handlers.h"

namespace quorvane::cli {
namespace {

using Argv = std::vector<std::string>;

ParseResult parse(const Argv& argv) { return build_parser().parse(argv); }

// A parsed value as text, whatever its kind; "-" for an absent one.
std::string shown(const Args& args, const CommandSpec& spec, const std::string& name) {
  for (const auto& o : spec.options) {
    if (o.name != name) continue;
    switch (o.kind) {
      case OptionKind::flag:
        return args.flag(name) ? "on" : "off";
      case OptionKind::integer: {
        auto v = args.optional_integer(name);
        return v ? std::to_string(*v) : "-";
      }
      case OptionKind::number: {
        auto v = args.optional_number(name);
        if (!v) return "-";
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", *v);
        return buf;
      }
      case OptionKind::texts:
        return "[" + base::join(args.list(name), ",") + "]";
      case OptionKind::integers: {
        std::vector<std::string> parts;
        for (auto i : args.integers(name)) parts.push_back(std::to_string(i));
        return "[" + base::join(parts, ",") + "]";
      }
      default:
        return args.optional_text(name).value_or("-");
    }
  }
  return "(no such option)";
}

struct ValueCase {
  Argv argv;
  std::string command;
  std::vector<std::pair<std::string, std::string>> values;
};

const ValueCase kValueCases[] = {
    {{"collect", "hubspot", "--tenant", "acme"},
     "collect hubspot",
     {{"tenant", "acme"},
      {"system", "portal"},
      {"token-file", "-"},
      {"max-warnings", "15"},
      {"cache-dir", "-"},
      {"flows-only", "off"},
      {"from-cache", "off"},
      {"incremental", "off"}}},
    {{"collect", "hubspot", "--tenant=acme", "--system", "eu", "--flows-only", "--max-warnings",
      "3", "--incremental"},
     "collect hubspot",
     {{"system", "eu"}, {"max-warnings", "3"}, {"flows-only", "on"}, {"incremental", "on"}}},
    {{"collect", "stages", "--tenant", "a"},
     "collect stages",
     {{"system", "portal"},
      {"field", "[]"},
      {"min-values", "2"},
      {"top", "25"},
      {"max-warnings", "10"}}},
    {{"collect", "stages", "--tenant", "a", "--field", "hubspot:deal.dealstage", "--field",
      "hubspot:contact.x"},
     "collect stages",
     {{"field", "[hubspot:deal.dealstage,hubspot:contact.x]"}}},
    {{"collect", "gcp", "--tenant", "a"}, "collect gcp", {{"system", "-"}, {"location", "-"}}},
    {{"collect", "n8n", "--tenant", "a"},
     "collect n8n",
     {{"system", "-"},
      {"token-file", "-"},
      {"cache-dir", "-"},
      {"from-cache", "off"},
      {"max-warnings", "15"}}},
    {{"collect", "zapier", "--tenant", "a", "--from-cache"},
     "collect zapier",
     {{"from-cache", "on"}, {"max-warnings", "15"}}},
    {{"collect", "source", "--tenant", "a"},
     "collect source",
     {{"system", "-"}, {"force", "off"}, {"top", "10"}}},
    {{"collect", "manifests", "--tenant", "a", "--no-lint"},
     "collect manifests",
     {{"no-lint", "on"}}},
    {{"serve"}, "serve", {{"port", "8722"}, {"no-browser", "off"}, {"host", "127.0.0.1"}}},
    {{"site"}, "site", {{"out", "site"}}},
    {{"worker"}, "worker", {{"once", "off"}, {"tick", "60"}, {"env-file", "-"}}},
    {{"worker", "--once", "--tick", "2.5", "--env-file", ".env"},
     "worker",
     {{"once", "on"}, {"tick", "2.5"}, {"env-file", ".env"}}},
    {{"usages", "--tenant", "a"}, "usages", {{"top", "15"}, {"flows-system", "portal"}}},
    {{"roster", "--tenant", "a"}, "roster", {{"out", "-"}, {"min-writers", "2"}, {"top", "15"}}},
    {{"crossings", "--tenant", "a"}, "crossings", {{"max-names", "3"}}},
    {{"review", "--tenant", "a"}, "review", {{"limit", "-"}, {"confirm", "[]"}, {"reject", "[]"}}},
    {{"review", "--tenant", "a", "--confirm"}, "review", {{"confirm", "[]"}, {"reject", "[]"}}},
    {{"review", "--tenant", "a", "--confirm", "3", "1", "--reject", "7", "--confirm", "2",
      "--limit", "5"},
     "review",
     {{"confirm", "[3,1,2]"}, {"reject", "[7]"}, {"limit", "5"}}},
    {{"retire", "--tenant", "a", "--system", "old"}, "retire", {{"system", "old"}, {"kind", "-"}}},
    {{"ontology", "--tenant", "a"}, "ontology", {{"limit", "8"}}},
    {{"structure", "--tenant", "a"},
     "structure",
     {{"out", "-"}, {"relayout", "off"}, {"no-capture", "off"}, {"min-writers", "2"}}},
    {{"funnel", "--tenant", "a"},
     "funnel",
     {{"field", "[]"}, {"max-names", "3"}, {"max-unplaced", "10"}}},
    {{"trajectory", "--tenant", "a", "--out", "t.html"}, "trajectory", {{"out", "t.html"}}},
    {{"mcp", "--tenant", "a", "--config"}, "mcp", {{"config", "on"}}},
    {{"openapi"}, "openapi", {{"server", "-"}}},
    {{"tools", "--tenant", "a", "--call", "impact", "--args", "{\"field\": \"x\"}"},
     "tools",
     {{"call", "impact"}, {"args", "{\"field\": \"x\"}"}, {"verbose", "off"}}},
    {{"assess", "--tenant", "a"},
     "assess",
     {{"proposal", "-"},
      {"idempotent", "-"},
      {"writes", "[]"},
      {"json", "off"},
      {"save", "off"},
      {"rows", "4"},
      {"width", "150"}}},
    {{"assess", "--tenant", "a", "--idempotent", "unsure", "--writes", "hubspot:contact.a",
      "--writes", "hubspot:contact.b", "--system", "gcp/prod"},
     "assess",
     {{"idempotent", "unsure"},
      {"writes", "[hubspot:contact.a,hubspot:contact.b]"},
      {"system", "gcp/prod"}}},
    {{"query", "--tenant", "a"}, "query", {{"sql", "-"}, {"limit", "1000"}, {"csv", "off"}}},
    {{"query", "--tenant", "a", "select 1", "--csv"},
     "query",
     {{"sql", "select 1"}, {"csv", "on"}}},
    {{"impact", "--tenant", "a", "--field", "hubspot:contact.x"},
     "impact",
     {{"field", "hubspot:contact.x"}}},
};

TEST(Parser, GivesTypedValuesAndDefaults) {
  for (const auto& c : kValueCases) {
    SCOPED_TRACE(base::join(c.argv, " "));
    ParseResult r = parse(c.argv);
    ASSERT_EQ(r.outcome, ParseResult::Outcome::run) << r.text;
    EXPECT_EQ(r.args.command(), c.command);
    EXPECT_EQ(r.command->full_name(), c.command);
    for (const auto& [name, value] : c.values)
      EXPECT_EQ(shown(r.args, *r.command, name), value) << name;
  }
}

TEST(Parser, GivenIsTrackedApartFromDefaults) {
  ParseResult r = parse({"collect", "hubspot", "--tenant", "a", "--system", "portal"});
  ASSERT_EQ(r.outcome, ParseResult::Outcome::run);
  EXPECT_TRUE(r.args.given("system"));
  EXPECT_FALSE(r.args.given("max-warnings"));
  EXPECT_EQ(r.args.integer("max-warnings"), 15);
}

TEST(Parser, ArgsRefuseUndeclaredNamesAndWrongTypes) {
  ParseResult r = parse({"roster", "--tenant", "a"});
  ASSERT_EQ(r.outcome, ParseResult::Outcome::run);
  EXPECT_TRUE(r.args.has("tenant"));
  EXPECT_FALSE(r.args.has("field"));
  EXPECT_THROW(r.args.text("field"), std::logic_error);
  EXPECT_THROW(r.args.integer("tenant"), std::logic_error);
  EXPECT_THROW(r.args.flag("top"), std::logic_error);
  EXPECT_THROW(r.args.text("out"), std::logic_error) << "absent, with no default";
}

struct UsageCase {
  Argv argv;
  std::string usage;  // how the first line begins
  std::string error;  // the error line after "quorvane: error: "
};

const UsageCase kUsageCases[] = {
    {{}, "usage: quorvane <command>", "a command is required (quorvane --help lists them)"},
    {{"nope"},
     "usage: quorvane <command>",
     "unknown command 'nope' (quorvane --help lists the commands)"},
    {{"collect"},
     "usage: quorvane collect <kind>",
     "collect needs a kind (choose from hubspot, stages, gcp, n8n, zapier, source, manifests)"},
    {{"collect", "--tenant", "a"},
     "usage: quorvane collect <kind>",
     "collect needs a kind (choose from hubspot, stages, gcp, n8n, zapier, source, manifests)"},
    {{"collect", "salesforce", "--tenant", "a"},
     "usage: quorvane collect <kind>",
     "unknown collect kind 'salesforce' (choose from hubspot, stages, gcp, n8n, zapier, source, "
     "manifests)"},
    {{"roster"}, "usage: quorvane roster --tenant TENANT", "--tenant is required"},
    {{"collect", "hubspot"},
     "usage: quorvane collect hubspot --tenant TENANT",
     "--tenant is required"},
    {{"impact", "--tenant", "a"},
     "usage: quorvane impact --tenant TENANT --field REF",
     "--field is required"},
    {{"roster", "--tenant", "a", "--top", "many"},
     "usage: quorvane roster",
     "--top: 'many' is not an integer"},
    {{"roster", "--tenant", "a", "--top", "1.5"},
     "usage: quorvane roster",
     "--top: '1.5' is not an integer"},
    {{"roster", "--tenant", "a", "--top", "99999999999999999999"},
     "usage: quorvane roster",
     "--top: '99999999999999999999' is not an integer"},
    {{"worker", "--tick", "soon"}, "usage: quorvane worker", "--tick: 'soon' is not a number"},
    {{"worker", "--tick", "nan"}, "usage: quorvane worker", "--tick: 'nan' is not a number"},
    {{"review", "--tenant", "a", "--confirm", "1", "x"},
     "usage: quorvane review",
     "--confirm: 'x' is not an integer"},
    {{"assess", "--tenant", "a", "--idempotent", "maybe"},
     "usage: quorvane assess",
     "--idempotent: 'maybe' is not one of ['yes', 'no', 'unsure']"},
};

TEST(Parser, UsageErrorsNameTheProblemUnderTheUsageLine) {
  for (const auto& c : kUsageCases) {
    SCOPED_TRACE(base::join(c.argv, " "));
    ParseResult r = parse(c.argv);
    ASSERT_EQ(r.outcome, ParseResult::Outcome::usage_error);
    EXPECT_EQ(r.text.rfind(c.usage, 0), 0u) << r.text;
    EXPECT_NE(r.text.find("\nquorvane: error: " + c.error + "\n"), std::string::npos) << r.text;
  }
}

TEST(Parser, UnknownOptionsAndExtraWordsAreUsageErrors) {
  const Argv cases[] = {
      {"roster", "--tenant", "a", "--bogus"},
      {"roster", "--tenant", "a", "stray"},
      {"openapi", "--tenant", "a"},
      {"roster", "--tenant", "a", "--flows-only"},
      {"roster", "--tenant"},
  };
  for (const auto& argv : cases) {
    SCOPED_TRACE(base::join(argv, " "));
    ParseResult r = parse(argv);
    EXPECT_EQ(r.outcome, ParseResult::Outcome::usage_error);
    EXPECT_EQ(r.text.rfind("usage: quorvane " + argv[0], 0), 0u) << r.text;
  }
}

TEST(Parser, HelpAtEveryLevel) {
  ParseResult top = parse({"--help"});
  ASSERT_EQ(top.outcome, ParseResult::Outcome::help);
  EXPECT_EQ(top.text, top_help());

  ParseResult roster = parse({"roster", "--help"});
  ASSERT_EQ(roster.outcome, ParseResult::Outcome::help);
  EXPECT_EQ(roster.text.rfind("usage: quorvane roster --tenant TENANT [--out DIR]", 0), 0u)
      << roster.text;
  EXPECT_NE(roster.text.find("--min-writers N"), std::string::npos);

  ParseResult kind = parse({"collect", "hubspot", "-h"});
  ASSERT_EQ(kind.outcome, ParseResult::Outcome::help);
  EXPECT_NE(kind.text.find("--incremental"), std::string::npos);
  EXPECT_EQ(kind.text.find("--min-values"), std::string::npos) << "only this kind's options";

  ParseResult group = parse({"collect", "--help"});
  ASSERT_EQ(group.outcome, ParseResult::Outcome::help);
  EXPECT_NE(group.text.find("scan a local source tree for field references"), std::string::npos);

  ParseResult version = parse({"--version"});
  ASSERT_EQ(version.outcome, ParseResult::Outcome::help);
  EXPECT_EQ(version.text, "quorvane 0.0.1\n");
}

TEST(Parser, HelpNeedsNoValidArguments) {
  ParseResult r = parse({"roster", "--top", "x", "--help"});
  EXPECT_EQ(r.outcome, ParseResult::Outcome::help);
}

TEST(CommandTable, TopHelpShowsTheWholeTable) {
  std::string help = top_help();
  for (const char* example :
       {"quorvane collect hubspot --tenant <id>", "quorvane roster --tenant <id>",
        "quorvane impact --tenant <id> --field hubspot:contact.some_field"})
    EXPECT_NE(help.find(example), std::string::npos) << example;
  for (const auto& c : command_table()) {
    SCOPED_TRACE(c.full_name());
    EXPECT_NE(help.find("\n" + c.full_name() + ":\n"), std::string::npos);
    // Help texts may be wrapped; their first words stay together.
    std::string first_words = c.help.substr(0, std::min<size_t>(c.help.size(), 30));
    EXPECT_NE(help.find(first_words), std::string::npos) << first_words;
    for (const auto& o : c.options) {
      std::string block = help.substr(help.find("\n" + c.full_name() + ":\n"));
      EXPECT_NE(block.find(o.flag_name()), std::string::npos) << o.flag_name();
    }
  }
}

TEST(CommandTable, EveryCommandHasAHandlerAndUniqueOptions) {
  std::set<std::string> names;
  for (const auto& c : command_table()) {
    SCOPED_TRACE(c.full_name());
    EXPECT_TRUE(names.insert(c.full_name()).second) << "listed twice";
    EXPECT_NE(find_handler(c.handler), nullptr) << c.handler;
    std::set<std::string> options;
    for (const auto& o : c.options) {
      EXPECT_TRUE(options.insert(o.name).second) << o.name;
      if (o.default_value && o.kind == OptionKind::integer) {
        // A default that does not parse would surface only at run time.
        ParseResult r = parse([&] {
          Argv argv = base::split(c.full_name(), " ");
          for (const auto& req : c.options)
            if (req.required) argv.insert(argv.end(), {req.flag_name(), "x"});
          return argv;
        }());
        ASSERT_EQ(r.outcome, ParseResult::Outcome::run) << r.text;
        EXPECT_TRUE(r.args.optional_integer(o.name)) << o.name;
      }
    }
  }
  EXPECT_EQ(find_handler("no-such-handler"), nullptr);
}

}  // namespace
}  // namespace quorvane::cli
