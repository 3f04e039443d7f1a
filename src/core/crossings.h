// Fields one system writes and a system of another kind depends on: a
// dependency no single platform's interface can show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/store.h"

namespace quorvane::core {

// Distinct kinds of the tenant's systems holding at least one live automation, sorted.
std::vector<std::string> collected_kinds(Store& store, std::string_view tenant_id);

// One row per field with a writer of kind `writer` and a reader of kind
// `reader`, by reference: ref, writers (names joined " | ", sorted), n_writers,
// readers ("{name} [{trigger_kind}]" or "{name} [{trigger_kind} {schedule}]",
// one per reading edge, joined " | ", sorted by name). Live automations,
// rejected edges out.
std::vector<Row> crossings(Store& store, std::string_view tenant_id, std::string_view writer,
                           std::string_view reader);

}  // namespace quorvane::core
