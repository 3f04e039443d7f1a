/*
 * Turns a tenant name into its directory under the home path, its validated configuration, its
 * store and a system's credential. read_tenant and resolve_token stop the command with a
 * user-facing message and status when they fail. open_store reads the same config.yaml quietly,
 * only to declare its systems, and leaves reporting of a bad file to read_tenant. A credential is
 * sought in a fixed order: an explicit token file, the tenant's .env, then the process
 * environment.
 */
#include "cli/tenant.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/dotenv.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "cli/args.h"

namespace quorvane::cli {
namespace fs = std::filesystem;

namespace {

// Callers pass an upper-cased key, so suffix matching ignores case.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports an unreadable path as absent instead of throwing.
  return fs::exists(path, ec);
}

// The token file's own rules: the first line with a value whose key is the
// variable or ends in TOKEN / API_KEY wins (no comment filtering, no
// precedence for the exact name); a file without any '=' is the token itself.
std::string read_token_file(const std::string& path, const std::string& variable) {
  if (!file_exists(path)) throw Stop(1, "token file not found: " + path);
  std::string text = base::read_file(path);
  for (const auto& line : base::split_lines(text)) {
    size_t eq = line.find('=');
    // A line without '=' gets an empty value and is skipped, so it matters only for the bare-token
    // fallback below.
    std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    if (base::trim(value).empty()) continue;
    // The exact-name test uses the key as written; only the suffix tests use the upper-cased key.
    // Example: "my_api_key='x'" upper-cases to MY_API_KEY and matches on its suffix.
    std::string key = base::trim(std::string_view(line).substr(0, eq));
    std::string upper = base::upper(key);
    if (key == variable || ends_with(upper, "TOKEN") || ends_with(upper, "API_KEY"))
      return base::strip_quotes(value);
  }
  // A blank file holds no token; handing on an empty one would only fail later.
  if (text.find('=') == std::string::npos && !base::trim(text).empty()) return base::trim(text);
  throw Stop(1, "no " + variable + "= or *_TOKEN= line found in " + path);
}

}  // namespace

std::string tenant_dir(const std::string& tenant) {
  std::string home = base::home();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home + "/tenants/" + tenant;
}

core::TenantConfig read_tenant(const std::string& tenant) {
  std::string path = tenant_dir(tenant) + "/config.yaml";
  // Status 1 means a missing file; status 2, below, means a file that loaded but failed
  // validation.
  if (!file_exists(path))
    throw Stop(
        1, "no config at " + path + "\n  cp examples/tenant.yaml " + path + "   # then fill it in");
  try {
    // Only TenantError is caught here; any other exception from the loader passes through
    // unchanged.
    return core::config::load(path);
  } catch (const core::TenantError& e) {
    std::string message = path + ": invalid tenant config";
    for (const auto& err : e.errors) message += "\n  - " + err;
    throw Stop(2, message);
  }
}

std::map<std::string, std::string> load_tenant_env(const std::string& tenant) {
  return base::read_dotenv(tenant_dir(tenant) + "/.env");
}

std::string token_variable(const core::TenantSystem& system) {
  const base::YamlNode* name = system.config.find("token_env");
  // token_env counts only as a non-null scalar with non-blank, trimmed text; anything else falls
  // back to the fixed default name.
  if (name && name->is_scalar() && !name->is_null()) {
    std::string text = base::trim(name->str());
    if (!text.empty()) return text;
  }
  return "HUBSPOT_TOKEN";
}

std::string resolve_token(const core::TenantConfig& cfg, const core::TenantSystem& system,
                          const std::optional<std::string>& explicit_file) {
  std::string variable = token_variable(system);
  // A given file is final: if it holds no token, read_token_file stops instead of trying .env or
  // the environment.
  if (explicit_file) return read_token_file(*explicit_file, variable);

  auto env = load_tenant_env(cfg.tenant);
  // Any key present in .env returns, even with an empty value. Only the process environment
  // requires a non-empty value.
  if (auto it = env.find(variable); it != env.end()) return it->second;

  if (const char* value = std::getenv(variable.c_str()); value && *value) return value;

  std::vector<std::string> keys;
  // std::map iterates in key order, so the listed keys come out sorted.
  for (const auto& [key, value] : env) keys.push_back(key);  // already sorted
  std::string kind(core::to_text(system.kind));
  throw Stop(1, "no token for " + kind + "/" + system.name + ".\n" + "  Looked for " +
                    base::quoted(variable) + " in tenants/" + cfg.tenant +
                    "/.env, then the environment.\n" + "  Keys present in that .env: " +
                    (keys.empty() ? std::string("(none)") : base::join(keys, ", ")) + "\n" +
                    "  Set `token_env:` on the system in the tenant config to name the right "
                    "one, or pass --token-file.\n" +
                    "  The tenant config names where a credential lives, never its value.");
}

std::vector<core::SystemLabel> declared_systems(const core::TenantConfig& cfg) {
  std::vector<core::SystemLabel> out;
  for (const auto& s : cfg.systems) out.push_back({std::string(core::to_text(s.kind)), s.name});
  return out;
}

core::Store open_store(const std::string& tenant) {
  std::string dir = tenant_dir(tenant);
  // Every open declares the config's systems again, so each command sees the current config.yaml's
  // systems in the store.
  core::Store store = core::Store::at(dir);
  std::string config = dir + "/config.yaml";
  // Without a config file the store is returned with nothing declared.
  if (file_exists(config)) {
    try {
      core::TenantConfig cfg = core::config::load(config);
      std::vector<core::DeclaredSystem> systems;
      for (const auto& s : declared_systems(cfg)) systems.push_back({s.kind, s.name});
      core::declare(store, cfg.tenant, systems, cfg.name);
    } catch (const core::TenantError&) {
      // Reported by read_tenant to commands that need the configuration.
    }
  }
  return store;
}

}  // namespace quorvane::cli
