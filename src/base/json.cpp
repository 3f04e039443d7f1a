/*
 * Serialises JSON compactly or with two-space indentation, keeping non-ASCII characters as they
 * are and replacing invalid UTF-8 instead of throwing.
 */
#include "base/json.h"

#include <nlohmann/json.hpp>

namespace quorvane::base {

std::string json_text(const nlohmann::json& doc) {
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_pretty(const nlohmann::json& doc) {
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvane::base
