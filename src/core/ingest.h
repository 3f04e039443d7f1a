// The one path by which any collector's output enters the graph. Ingest
// decides what a result means: which rows to write, their method and
// confidence, what is retired or pruned, which gaps are kept and what
// coverage is claimed, and records what changed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/store.h"

namespace quorvane::core {

struct IngestReport {
  std::string system_id;
  int64_t automations = 0;  // distinct local ids written
  int64_t edges = 0;        // edges that named an automation of the result
  int64_t retired = 0;
  int64_t pruned_edges = 0;
  int64_t values = 0;
  std::vector<std::string> skipped_edges;  // "{local_id} -> {ref} ({direction})"
  int64_t changes = 0;
};

// Writes one result and commits; the change rows are committed after it. On
// any error while writing, the open transaction is rolled back before the
// error is passed on, so nothing of the run is kept.
IngestReport ingest(Store& store, std::string_view tenant_id, CollectorResult result);

// Writes one option set and commits. Returns, in grouping order, every
// checked field and every field with options, with the number of options
// written (0 for a checked field without an ordered domain).
std::vector<std::pair<std::string, int64_t>> ingest_options(Store& store,
                                                            std::string_view tenant_id,
                                                            const OptionSet& found);

}  // namespace quorvane::core
