// JSON text for stored documents: keys sorted (nlohmann's default object is
// an ordered map by key), compact, invalid UTF-8 replaced rather than thrown.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace quorvane::base {

std::string json_text(const nlohmann::json& doc);
// Pretty form for people (two-space indent), same key order.
std::string json_pretty(const nlohmann::json& doc);

}  // namespace quorvane::base
