// The roster: every automation with how many fields it writes and reads, and
// every field with who writes it, who reads it and what else consumes it.
// Computed here once so every surface reads one set of numbers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/store.h"

namespace quorvane::core {

struct FieldRow {
  std::string ref;
  int64_t n_deciding = 0;  // live writers that are not input capture
  int64_t n_writers = 0;   // every live writer
  int64_t n_readers = 0;   // live automations reading it in any reading direction
  bool usages_checked = false;
  int64_t external_consumers = 0;  // 0 when never checked
  std::string consumer_breakdown;  // "report (25); view (2)"; empty when unchecked or none
  std::vector<std::string> writer_names;
  std::vector<std::string> reader_names;
};

// Fields written by at least one automation and read by none, split by what
// is known about their other consumers.
struct UnreadPartition {
  std::vector<FieldRow> no_auto_reader;
  std::vector<FieldRow> unchecked;     // consumers never checked: unknown
  std::vector<FieldRow> external;      // consumed outside the automation layer
  std::vector<FieldRow> truly_unread;  // checked, no reader of any kind
};

// One row per automation, retired ones included: system (its kind),
// external_id, name, status, trigger_kind, schedule, owner, source_ref,
// method, confidence, retired_at, n_writes, n_reads (every edge, whatever its
// review state). By system kind, then name.
std::vector<Row> automations(Store& store, std::string_view tenant_id);
// One row per field of the tenant, most contended first.
std::vector<FieldRow> fields(Store& store, std::string_view tenant_id);
// Rows with at least `min_writers` deciding writers, in the given order.
std::vector<FieldRow> contended(const std::vector<FieldRow>& rows, int64_t min_writers);
UnreadPartition partition_unread(const std::vector<FieldRow>& rows);

// The consumer counts in the order of the consumer-kind vocabulary (unknown
// kinds after, by name), `flow` left out, zero counts skipped.
std::vector<std::pair<std::string, int64_t>> consumers_in_kind_order(
    const std::map<std::string, int64_t>& usages);

}  // namespace quorvane::core
