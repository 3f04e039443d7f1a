/*
 * Tests how the CLI finds a tenant and its credentials. tenant_dir places tenants under the
 * TempHome path. read_tenant loads tenants/<name>/config.yaml and turns a missing or invalid file
 * into a Stop with a status and message. load_tenant_env reads that tenant's .env into a std::map.
 * resolve_token is driven through a table of cases that checks the order of sources: an explicit
 * token file, then the tenant .env, then the process environment, under the name token_variable
 * picks. Each case builds its own home and environment, and stop_of turns a Stop into a (status,
 * message) pair.
 */
#include "cli/tenant.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/text.h"
#include "base/yaml.h"
#include "cli/args.h"
#include "support.h"

namespace quorvane::cli {
namespace {

using testing::ScopedEnv;
using testing::TempHome;

// The hubspot system "portal" has no config, so it falls back to the default variable. The n8n
// system "ops" names its own variable through token_env. Tests pick a system by its kind string.
const char* kConfig =
    "tenant: acme\n"
    "systems:\n"
    "  - {kind: hubspot, name: portal}\n"
    "  - {kind: n8n, name: ops, config: {token_env: QV_TEST_N8N_KEY}}\n";

// A Stop's status and message, or status -1 when nothing stopped.
template <class F>
std::pair<int, std::string> stop_of(F&& f) {
  // Only Stop is caught, so any other exception reaches the test unchanged. A normal return gives
  // {-1, ""}, which fails any check that expects status 1 or 2.
  try {
    f();
  } catch (const Stop& s) {
    return {s.status, s.what()};
  }
  return {-1, ""};
}

// The name is joined unchanged to <home>/tenants, so "Acme" and "acme" are two different
// directories.
TEST(TenantResolution, TenantDirectoryIsUnderHome) {
  TempHome home;
  EXPECT_EQ(tenant_dir("acme"), home.path() + "/tenants/acme");
  EXPECT_EQ(tenant_dir("Acme"), home.path() + "/tenants/Acme") << "used as given";
}

// A missing config stops with status 1. The full config path appears twice in the message: once in
// the error and once as the cp target of the hint.
TEST(TenantResolution, MissingConfigStopsWithTheCopyHint) {
  TempHome home;
  std::string path = home.path() + "/tenants/acme/config.yaml";
  auto [status, message] = stop_of([] { read_tenant("acme"); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(message, "no config at " + path + "\n  cp examples/tenant.yaml " + path +
                         "   # then fill it in");
}

// Both problems in systems[0] are reported in one Stop with status 2: 'crm' is not a listed kind,
// and 'name' is absent. A header line comes first, then one "  - " line per error, each carrying
// the path and the location inside the document.
TEST(TenantResolution, InvalidConfigStopsWithEveryMessage) {
  TempHome home;
  std::string path = home.write_config("acme", "tenant: acme\nsystems: [{kind: crm}]\n");
  auto [status, message] = stop_of([] { read_tenant("acme"); });
  EXPECT_EQ(status, 2);
  EXPECT_EQ(message, path + ": invalid tenant config\n" + "  - " + path +
                         ".systems[0].kind: 'crm' is not one of ['hubspot', 'apps_script', "
                         "'gcp', 'python', 'bigquery', 'zapier', 'n8n', 'webapp', 'other']\n" +
                         "  - " + path + ".systems[0]: 'name' is required");
}

// A YAML syntax error is not turned into a Stop; the parser's YamlError reaches the caller as it
// is.
TEST(TenantResolution, MalformedConfigIsTheReadersError) {
  TempHome home;
  home.write_config("acme", "tenant: [acme\n");
  EXPECT_THROW(read_tenant("acme"), base::YamlError);
}

// cfg.path records the file that was read. With no .env the map is empty, and a .env written as B
// then A comes back keyed in order A, B.
TEST(TenantResolution, ReadsAValidConfigAndItsEnv) {
  TempHome home;
  std::string path = home.write_config("acme", kConfig);
  core::TenantConfig cfg = read_tenant("acme");
  EXPECT_EQ(cfg.tenant, "acme");
  EXPECT_EQ(cfg.path, path);
  EXPECT_TRUE(load_tenant_env("acme").empty());
  testing::write_text(home.tenant_dir("acme") + "/.env", "B=2\nA=1\n");
  EXPECT_EQ(load_tenant_env("acme"), (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}}));
}

// One row of the token table. An empty optional means that source is absent, and for environment
// it means the variable is actively unset.
struct TokenCase {
  const char* title;
  const char* system;                      // "hubspot" (HUBSPOT_TOKEN) or "n8n" (QV_TEST_N8N_KEY)
  std::optional<std::string> dotenv;       // tenants/acme/.env
  std::optional<std::string> token_file;   // written to <home>/token.txt and passed explicitly
  std::optional<std::string> environment;  // the variable in the process environment
  std::string expected;                    // the token, or the stop message with {path}
  // When true, resolve_token must throw a Stop with status 1 whose message equals expected.
  bool stops = false;
};

// Shared ending of the two "nothing anywhere" messages. It tells the user how to point at the
// right variable without ever printing a value.
const std::string kNoTokenTail =
    "  Set `token_env:` on the system in the tenant config to name the right one, or pass "
    "--token-file.\n"
    "  The tenant config names where a credential lives, never its value.";

// The rows with only token_file show how a file is read: a lone token is taken as is, and
// otherwise the first qualifying line wins. GITHUB_TOKEN beats a later HUBSPOT_TOKEN, and a
// commented line counts. A line with an empty value is skipped, an *_api_key key qualifies in any
// case, and quotes and surrounding blanks are stripped. A file with no qualifying line stops. The
// later rows fix the precedence file, then .env, then environment. An empty .env value yields ""
// instead of falling through.
const TokenCase kTokenCases[] = {
    {"file holding only the token", "hubspot", {}, "pat-na1-abc\n", {}, "pat-na1-abc"},
    {"a suffix match before an exact match",
     "hubspot",
     {},
     "GITHUB_TOKEN=gh-value\nHUBSPOT_TOKEN=hs-value\n",
     {},
     "gh-value"},
    {"commented lines qualify too",
     "hubspot",
     {},
     "# HUBSPOT_TOKEN=old\nHUBSPOT_TOKEN=new\n",
     {},
     "old"},
    {"empty values skipped; API_KEY suffix; quotes and blanks stripped",
     "hubspot",
     {},
     "HUBSPOT_TOKEN=\nplain line\n my_api_key = 'k1' \n",
     {},
     "k1"},
    {"lower-case key ending in token", "hubspot", {}, "svc_token=abc\n", {}, "abc"},
    {"exact name of a custom variable",
     "n8n",
     {},
     "N8N=x\nQV_TEST_N8N_KEY=\"n8n-key\"\n",
     {},
     "n8n-key"},
    {"no qualifying line",
     "hubspot",
     {},
     "FOO=1\nBAR=2\n",
     {},
     "no HUBSPOT_TOKEN= or *_TOKEN= line found in {path}",
     true},
    {"a blank file holds no token",
     "hubspot",
     {},
     "  \n",
     {},
     "no HUBSPOT_TOKEN= or *_TOKEN= line found in {path}",
     true},
    {"the file wins over .env and environment", "hubspot", "HUBSPOT_TOKEN=from-env-file\n",
     "tok-file\n", "from-environment", "tok-file"},
    {".env wins over the environment",
     "hubspot",
     "HUBSPOT_TOKEN='from-env-file'\n",
     {},
     "from-environment",
     "from-env-file"},
    {"an empty .env value stops the search",
     "hubspot",
     "HUBSPOT_TOKEN=\n",
     {},
     "from-environment",
     ""},
    {"the environment when .env lacks the key",
     "n8n",
     "HUBSPOT_TOKEN=x\n",
     {},
     "env-key",
     "env-key"},
    {"nothing anywhere: keys sorted, values never shown",
     "hubspot",
     "B=secret-b\nA=secret-a\n",
     {},
     "",
     "no token for hubspot/portal.\n"
     "  Looked for 'HUBSPOT_TOKEN' in tenants/acme/.env, then the environment.\n"
     "  Keys present in that .env: A, B\n" +
         kNoTokenTail,
     true},
    {"nothing anywhere and no .env",
     "n8n",
     {},
     {},
     {},
     "no token for n8n/ops.\n"
     "  Looked for 'QV_TEST_N8N_KEY' in tenants/acme/.env, then the environment.\n"
     "  Keys present in that .env: (none)\n" +
         kNoTokenTail,
     true},
};

// Each case gets a fresh home and config. The system's variable is set or unset in the
// environment, and the optional .env and token file are written before resolving.
TEST(TokenResolution, FollowsTheOrderAndRules) {
  for (const auto& c : kTokenCases) {
    SCOPED_TRACE(c.title);
    TempHome home;
    home.write_config("acme", kConfig);
    core::TenantConfig cfg = read_tenant("acme");
    const core::TenantSystem& system = cfg.system(std::string_view(c.system));
    std::string variable = token_variable(system);
    ScopedEnv env;
    if (c.environment)
      env.set(variable, *c.environment);
    else
      env.unset(variable);
    if (c.dotenv) testing::write_text(home.tenant_dir("acme") + "/.env", *c.dotenv);
    std::optional<std::string> file;
    if (c.token_file) {
      file = home.path() + "/token.txt";
      testing::write_text(*file, *c.token_file);
    }
    // Only the stop messages that name a token file contain {path}. Without a file, expected is
    // used exactly as written.
    std::string expected = file ? base::replace_all(c.expected, "{path}", *file) : c.expected;
    if (c.stops) {
      auto [status, message] = stop_of([&] { resolve_token(cfg, system, file); });
      EXPECT_EQ(status, 1);
      EXPECT_EQ(message, expected);
      // The .env values in the failure cases begin with "secret", so this proves the message lists
      // keys but never their values.
      EXPECT_EQ(message.find("secret"), std::string::npos);
    } else {
      EXPECT_EQ(resolve_token(cfg, system, file), expected);
    }
  }
}

// An explicit token file that does not exist stops with status 1. It does not fall back to .env or
// the environment.
TEST(TokenResolution, MissingTokenFile) {
  TempHome home;
  home.write_config("acme", kConfig);
  core::TenantConfig cfg = read_tenant("acme");
  std::string path = home.path() + "/nowhere.txt";
  auto [status, message] = stop_of([&] { resolve_token(cfg, cfg.systems[0], path); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(message, "token file not found: " + path);
}

// The kind does not change the default. A zapier system without token_env, or with one that is
// only blanks, still gets HUBSPOT_TOKEN, and a padded name is trimmed before use.
TEST(TokenResolution, VariableNameDefaultsToHubspotTokenForEveryKind) {
  core::TenantConfig cfg = core::config::parse(
      base::parse_yaml("tenant: acme\nsystems:\n"
                       "  - {kind: zapier, name: z}\n"
                       "  - {kind: zapier, name: y, config: {token_env: '  '}}\n"
                       "  - {kind: zapier, name: x, config: {token_env: ' ZAPIER_TOKEN '}}\n"));
  EXPECT_EQ(token_variable(cfg.systems[0]), "HUBSPOT_TOKEN");
  EXPECT_EQ(token_variable(cfg.systems[1]), "HUBSPOT_TOKEN");
  EXPECT_EQ(token_variable(cfg.systems[2]), "ZAPIER_TOKEN");
}

}  // namespace
}  // namespace quorvane::cli
