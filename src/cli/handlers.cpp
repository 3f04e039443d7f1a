/*
 * Maps each handler key from the command table to its function with a fixed constexpr array. Keys
 * for commands this build does not have point to not_built.
 */
#include "cli/handlers.h"

#include <string>
#include <utility>

namespace quorvane::cli {

namespace {

// One line per handler name of the command table.
constexpr std::pair<std::string_view, Handler> kHandlers[] = {
    {"collect_hubspot", not_built},
    {"collect_stages", not_built},
    {"collect_gcp", not_built},
    {"collect_n8n", not_built},
    {"collect_zapier", not_built},
    {"collect_source", not_built},
    {"collect_manifests", collect_manifests},
    {"serve", not_built},
    {"site", not_built},
    {"worker", not_built},
    {"usages", not_built},
    {"roster", roster},
    {"crossings", crossings},
    {"review", not_built},
    {"retire", retire},
    {"ontology", not_built},
    {"structure", not_built},
    {"funnel", not_built},
    {"trajectory", not_built},
    {"mcp", not_built},
    {"openapi", not_built},
    {"tools", not_built},
    {"assess", not_built},
    {"query", query},
    {"impact", impact},
};

}  // namespace

// This is a linear scan where the first match wins. An unknown name returns nullptr, so the caller
// must check for it.
Handler find_handler(std::string_view name) {
  for (const auto& [key, handler] : kHandlers)
    if (key == name) return handler;
  return nullptr;
}

}  // namespace quorvane::cli
