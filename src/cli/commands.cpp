/*
 * Builds option descriptions with copy-returning modifiers and one factory per option kind, then
 * assembles every command into a table that is built once on first use. Shared specs such as
 * tenant and token-file are defined once and specialized per command through the modifiers; no
 * spec is ever mutated in place. Each table entry carries a handler key that find_handler looks up
 * in kHandlers. The header records that the parser and the help both read this table, so table
 * order is help order.
 */
#include "cli/commands.h"

#include "base/text.h"

namespace quorvane::cli {

// Returns a modified copy and leaves the receiver unchanged. This lets a shared spec be
// specialized for one command without affecting the others.
OptionSpec OptionSpec::def(std::string value) const {
  OptionSpec copy = *this;
  copy.default_value = std::move(value);
  return copy;
}

OptionSpec OptionSpec::require() const {
  OptionSpec copy = *this;
  copy.required = true;
  return copy;
}

// Example: roster's out_dir.meta("DIR") shows DIR, while structure and trajectory still use the
// same out_dir with its PATH metavar.
OptionSpec OptionSpec::meta(std::string value) const {
  OptionSpec copy = *this;
  copy.metavar = std::move(value);
  return copy;
}

std::string OptionSpec::flag_name() const {
  return kind == OptionKind::positional ? name : "--" + name;
}

// The checks run in order: an explicit metavar, then "N" for integer kinds, then the choice list
// in braces, then the upper-cased name with dashes turned into underscores. Example: "cache-dir"
// becomes "CACHE_DIR". A number option without a metavar also falls through to its name.
std::string OptionSpec::placeholder() const {
  if (!metavar.empty()) return metavar;
  if (kind == OptionKind::integer || kind == OptionKind::integers) return "N";
  if (kind == OptionKind::choice) {
    // For idempotent this builds "{yes,no,unsure}".
    std::string out(1, '{');
    out.append(base::join(choices, ",")).push_back('}');
    return out;
  }
  return base::replace_all(base::upper(name), "-", "_");
}

namespace {
// This sets only the name, kind and help. Every factory starts from no default, not required, no
// choices and an empty metavar.
OptionSpec make(std::string name, OptionKind kind, std::string help) {
  OptionSpec o;
  o.name = std::move(name);
  o.kind = kind;
  o.help = std::move(help);
  return o;
}
}  // namespace

OptionSpec text_option(std::string name, std::string help) {
  return make(std::move(name), OptionKind::text, std::move(help));
}
OptionSpec integer_option(std::string name, std::string help) {
  return make(std::move(name), OptionKind::integer, std::move(help));
}
OptionSpec number_option(std::string name, std::string help) {
  return make(std::move(name), OptionKind::number, std::move(help));
}
OptionSpec flag_option(std::string name, std::string help) {
  return make(std::move(name), OptionKind::flag, std::move(help));
}
OptionSpec texts_option(std::string name, std::string help) {
  return make(std::move(name), OptionKind::texts, std::move(help));
}
OptionSpec integers_option(std::string name, std::string help) {
  return make(std::move(name), OptionKind::integers, std::move(help));
}
// This is the only factory that fills in choices.
OptionSpec choice_option(std::string name, std::vector<std::string> choices, std::string help) {
  OptionSpec o = make(std::move(name), OptionKind::choice, std::move(help));
  o.choices = std::move(choices);
  return o;
}
OptionSpec positional_option(std::string name, std::string help) {
  return make(std::move(name), OptionKind::positional, std::move(help));
}

// The function-local static is initialized once on first call; the reference stays valid for the
// rest of the program. The only group is "collect".
const std::vector<GroupSpec>& command_groups() {
  static const std::vector<GroupSpec> groups = {{"collect", "run a collector"}};
  return groups;
}

namespace {

// Each entry lists group, name, help, options and handler key. A handler key with no match in
// kHandlers makes find_handler return nullptr.
std::vector<CommandSpec> build_table() {
  // Options shared by many commands.
  const OptionSpec tenant =
      text_option("tenant", "tenant id (its directory is tenants/<id>/)").require();
  const OptionSpec portal = text_option("system", "system name in the tenant config").def("portal");
  const OptionSpec token_file =
      text_option("token-file", "file holding the token, or a .env with *_TOKEN=").meta("PATH");
  // This spec has the same option name as token_file, so n8n and zapier also take --token-file;
  // only the help text differs.
  const OptionSpec key_file =
      text_option("token-file", "file holding the key, or a .env with *_TOKEN=").meta("PATH");
  // These are lambdas because the default differs per command. Example: max-warnings is "15" for
  // hubspot and "10" for stages, and top is "25" for stages and "10" for source.
  auto max_warnings = [](const char* value) {
    return integer_option("max-warnings", "warnings to print at most").def(value);
  };
  auto top = [](const char* value, const char* help) {
    return integer_option("top", help).def(value);
  };
  // This spec has no default. Its help text says the fallback lies inside the tenant directory.
  const OptionSpec out_dir =
      text_option("out", "output path (default: inside the tenant directory)").meta("PATH");
  // This is shared by funnel and trajectory.
  const OptionSpec state_field =
      texts_option("field", "override ontology.state_fields (repeatable)").meta("REF");

  // Grouped collect entries come first, then commands with an empty group. Defaults are written as
  // text, even for numbers, for example "8722" and "60.0".
  return {
      {"collect",
       "hubspot",
       "collect HubSpot flows",
       {tenant, portal, token_file, max_warnings("15"),
        text_option("cache-dir", "save raw flow payloads here (default: tenants/<id>/flows)")
            .meta("DIR"),
        flag_option("flows-only", "skip forms and lists"),
        flag_option("from-cache",
                    "re-extract from saved payloads instead of the portal; needs no token and "
                    "retires nothing"),
        flag_option("incremental",
                    "fetch detail only for flows and lists whose change stamp moved since the "
                    "cached copy; the listing is still live, so retirement still happens")},
       "collect_hubspot"},
      {"collect",
       "stages",
       "fetch the ordered values of the tenant's state fields",
       {tenant, portal, token_file,
        texts_option("field", "check only these fields (repeatable)").meta("REF"),
        integer_option("min-values",
                       "distinct values an automation must name for a field to count as a "
                       "candidate")
            .def("2"),
        top("25", "fields to list"), max_warnings("10")},
       "collect_stages"},
      {"collect",
       "gcp",
       "collect Cloud Run, Functions and Scheduler",
       {tenant,
        text_option("system", "system name in the tenant config (default: the only gcp one)"),
        text_option("location", "GCP location, or '-' for all").def("-")},
       "collect_gcp"},
      {"collect",
       "n8n",
       "collect n8n workflows over the public REST API (unverified against a live account)",
       {tenant,
        text_option("system", "system name in the tenant config (default: the only n8n one)"),
        key_file,
        text_option("cache-dir", "save raw payloads here (default: tenants/<id>/n8n)").meta("DIR"),
        flag_option("from-cache",
                    "re-extract from saved payloads; needs no key and retires nothing"),
        max_warnings("15")},
       "collect_n8n"},
      {"collect",
       "zapier",
       "collect Zaps over the Workflow API v2 (unverified against a live account)",
       {tenant,
        text_option("system", "system name in the tenant config (default: the only zapier one)"),
        key_file,
        text_option("cache-dir", "save raw payloads here (default: tenants/<id>/zapier)")
            .meta("DIR"),
        flag_option("from-cache",
                    "re-extract from saved payloads; needs no key and retires nothing"),
        max_warnings("15")},
       "collect_zapier"},
      {"collect",
       "source",
       "scan a local source tree for field references",
       {tenant, text_option("system", "system name in the tenant config"),
        flag_option("force", "ingest even where a manifest already describes the code"),
        top("10", "differences to list in an audit")},
       "collect_source"},
      {"collect",
       "manifests",
       "collect every automation.yaml at a declared repo",
       {tenant, flag_option("no-lint", "ingest without verifying manifests against their source")},
       "collect_manifests"},

      {"",
       "serve",
       "run the web shell (local, loopback only)",
       {integer_option("port", "port to listen on").def("8722"),
        flag_option("no-browser", "don't open the page after binding"),
        text_option("host",
                    "bind address. There is no auth; leave this loopback unless something in "
                    "front provides it")
            .def("127.0.0.1")
            .meta("ADDRESS")},
       "serve"},
      {"",
       "site",
       "write the public website as static HTML",
       {text_option("out", "publish directory (default: site/)").def("site").meta("DIR")},
       "site"},
      {"",
       "worker",
       "run scheduled collects without the web shell (the scheduler as a process)",
       {flag_option("once", "one tick: start what is due, wait for it, exit 1 if anything failed"),
        number_option("tick", "seconds between ticks when looping (default 60)")
            .def("60.0")
            .meta("SECONDS"),
        text_option("env-file",
                    "KEY=value file to load first (e.g. .env); composes QUORVANE_DATABASE_URL "
                    "from the Supabase project ref and database password when those are present "
                    "and the URL is not")
            .meta("PATH")},
       "worker"},
      {"",
       "usages",
       "load report/view/list consumers from property exports",
       {tenant, top("15", "audit rows to list"),
        text_option("flows-system", "system name holding the workflows, for the audit")
            .def("portal")},
       "usages"},
      {"",
       "roster",
       "render the roster CSVs",
       {tenant, out_dir.meta("DIR"),
        integer_option("min-writers", "deciding writers before a field counts as contended")
            .def("2"),
        top("15", "contended fields to list")},
       "roster"},
      {"",
       "crossings",
       "fields one system writes and another depends on",
       {tenant, integer_option("max-names", "automation names to show per side").def("3")},
       "crossings"},
      {"",
       "review",
       "triage inferred edges by consequence",
       {tenant, integer_option("limit", "items to show (default: the knowledge pack's page)"),
        integers_option("confirm", "confirm these edge IDs").meta("ID"),
        integers_option("reject", "reject these edge IDs").meta("ID")},
       "review"},
      {"",
       "retire",
       "retire a system's automations (a renamed manifest's leftover)",
       {tenant, text_option("system", "system name as the views show it").require(),
        text_option("kind", "disambiguate when two kinds share the name")},
       "retire"},
      {"",
       "ontology",
       "propose state and superseded fields",
       {tenant, integer_option("limit", "proposals to show").def("8")},
       "ontology"},
      {"",
       "structure",
       "render the graph as a rotatable structure",
       {tenant, out_dir,
        flag_option("relayout", "discard cached positions and lay out from scratch"),
        flag_option("no-capture", "omit input-capture automations (forms)"),
        integer_option("min-writers", "deciding writers before a field is drawn").def("2")},
       "structure"},
      {"",
       "funnel",
       "what each automation does to a record's state, in order",
       {tenant, state_field,
        integer_option("max-names", "automation names to show per rung").def("3"),
        integer_option("max-unplaced", "unplaced writes to list").def("10")},
       "funnel"},
      {"",
       "trajectory",
       "the funnel as a track, and what leaves it at each point",
       {tenant, out_dir, state_field},
       "trajectory"},
      {"",
       "mcp",
       "serve the tool layer over MCP on stdio",
       {tenant, flag_option("config", "print the host config block instead of serving")},
       "mcp"},
      {"",
       "openapi",
       "print the tool layer as an OpenAPI 3.1 document",
       {text_option("server",
                    "server URL to record in the document, e.g. "
                    "http://127.0.0.1:8722/w/<workspace>")
            .meta("URL")},
       "openapi"},
      {"",
       "tools",
       "list or call the tool layer served over MCP",
       {tenant, text_option("call", "run one tool").meta("NAME"),
        text_option("args", "its arguments, as a JSON object").meta("JSON"),
        flag_option("verbose", "show the full description a model would read")},
       "tools"},
      {"",
       "assess",
       "run the six blast-radius checks against a proposal",
       {tenant, text_option("proposal", "a YAML proposal; see examples/proposal.yaml").meta("PATH"),
        text_option("name", "the proposed automation's name"),
        text_option("intent", "what it is for"), text_option("trigger-kind", "what starts it"),
        text_option("schedule", "when it runs, for a scheduled trigger"),
        text_option("system", "'<kind>/<name>', e.g. gcp/my-project").meta("KIND/NAME"),
        text_option("credential", "the credential it runs with"),
        texts_option("writes", "a field it writes (repeatable)").meta("REF"),
        texts_option("reads", "a field it reads (repeatable)").meta("REF"),
        texts_option("trigger-fields", "a field it triggers on (repeatable)").meta("REF"),
        choice_option("idempotent", {"yes", "no", "unsure"},
                      "whether a second run changes nothing"),
        text_option("prerequisites", "what must hold before it runs"),
        text_option("rollback", "how to undo it"),
        flag_option("json", "the findings as structured data, for a model to read"),
        flag_option("save", "store the findings against the graph digest and pack version"),
        integer_option("rows", "rows to show per finding").def("4"),
        integer_option("width", "line width of the report").def("150")},
       "assess"},
      {"",
       "query",
       "read-only SQL against the published v1 views",
       {tenant, positional_option("sql", "the statement to run"),
        flag_option("schema", "list the published views and their columns"),
        integer_option("limit", "rows to return at most").def("1000"),
        flag_option("csv", "write the rows as CSV")},
       "query"},
      {"",
       "impact",
       "who writes and reads one field",
       {tenant, text_option("field", "e.g. hubspot:contact.lifecyclestage").require().meta("REF")},
       "impact"},
  };
}

}  // namespace

// The table is built on first call and then reused, so the option vectors are constructed only
// once per process.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

}  // namespace quorvane::cli
