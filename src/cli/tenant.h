// How a tenant named on the command line becomes a directory, a configuration
// and credentials. The helpers that can fail stop the command (cli::Stop)
// with the message the user sees.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/coverage.h"
#include "core/store.h"
#include "core/tenant_config.h"

namespace quorvane::cli {

// home/tenants/<tenant>; the argument is used as given.
std::string tenant_dir(const std::string& tenant);

// Loads tenants/<tenant>/config.yaml. Stops with status 1 and "no config at
// {path}" plus the copy hint when the file is missing; with status 2, "{path}:
// invalid tenant config" and one "  - {error}" line per message when it fails
// validation. A file that cannot be read or is not YAML throws the reader's
// error (base::YamlError), which ends the command with status 1.
core::TenantConfig read_tenant(const std::string& tenant);

// The tenant's store (the hosted database when QUORVANE_DATABASE_URL names
// one, else tenants/<tenant>/quorvane.sqlite), migrated, with the systems of
// its config.yaml declared. A configuration that fails validation declares
// nothing (the command reports it through read_tenant); none declares nothing.
core::Store open_store(const std::string& tenant);

// The configuration's systems as the coverage gate reads them.
std::vector<core::SystemLabel> declared_systems(const core::TenantConfig& cfg);

// The entries of tenants/<tenant>/.env (empty when there is none).
std::map<std::string, std::string> load_tenant_env(const std::string& tenant);

// The name of the variable holding a system's credential: its config's
// `token_env`, else HUBSPOT_TOKEN.
std::string token_variable(const core::TenantSystem& system);

// The credential of `system`: from the token file `explicit_file` when given,
// else the tenant's .env (an empty value there counts and stops the search),
// else the process environment. Stops with status 1 when none is found; the
// messages name files and variables, never a value.
std::string resolve_token(const core::TenantConfig& cfg, const core::TenantSystem& system,
                          const std::optional<std::string>& explicit_file);

}  // namespace quorvane::cli
