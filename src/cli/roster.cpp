// quorvane roster: three CSV files and a summary of who writes and reads what.
#include <fmt/format.h>

#include <filesystem>

#include "base/csv.h"
#include "base/files.h"
#include "base/text.h"
#include "cli/handlers.h"
#include "cli/tenant.h"
#include "core/coverage.h"
#include "core/roster.h"

namespace quorvane::cli {
namespace fs = std::filesystem;

namespace {

// Null columns become empty CSV cells, so as_text is only called on values that hold one.
std::string cell(const core::Value& v) { return v.is_null() ? std::string() : v.as_text(); }

}  // namespace

// Writes automations.csv, writers_per_field.csv and coverage.csv under --out, which defaults to
// the tenant's roster directory. It then prints the contended-field table and the breakdown of
// fields no automation reads.
int roster(const Args& args) {
  std::string tenant_arg = args.text("tenant");
  core::TenantConfig cfg = read_tenant(tenant_arg);
  core::Store store = open_store(tenant_arg);
  std::string out = args.optional_text("out").value_or(tenant_dir(tenant_arg) + "/roster");
  // This also creates missing parents and does nothing if the directory exists. The three
  // write_file calls below need it in place.
  fs::create_directories(out);

  auto autos = core::automations(store, cfg.tenant);
  // The header names differ from the column names read below (trigger from trigger_kind, writes
  // from n_writes). Records are built by position, so both lists must keep the same order.
  std::string csv = base::csv_record({"system", "external_id", "name", "status", "trigger",
                                      "schedule", "owner", "source_ref", "method", "confidence",
                                      "retired_at", "writes", "reads"});
  for (const auto& r : autos) {
    std::vector<std::string> record;
    for (const char* col : {"system", "external_id", "name", "status", "trigger_kind", "schedule",
                            "owner", "source_ref", "method", "confidence", "retired_at", "n_writes",
                            "n_reads"})
      record.push_back(cell(r[col]));
    csv += base::csv_record(record);
  }
  base::write_file(out + "/automations.csv", csv);

  auto fields = core::fields(store, cfg.tenant);
  csv = base::csv_record({"field", "deciding_writers", "all_writers", "automation_readers",
                          "external_consumers", "consumer_breakdown", "usages_checked",
                          "writer_names", "reader_names"});
  for (const auto& f : fields) {
    // Here external_consumers is written as a number even when usages_checked is "no"; only the
    // console table below shows '?' for it.
    csv += base::csv_record({f.ref, std::to_string(f.n_deciding), std::to_string(f.n_writers),
                             std::to_string(f.n_readers), std::to_string(f.external_consumers),
                             f.consumer_breakdown, f.usages_checked ? "yes" : "no",
                             base::join(f.writer_names, " | "), base::join(f.reader_names, " | ")});
  }
  base::write_file(out + "/writers_per_field.csv", csv);

  auto coverage = store.coverage(cfg.tenant);
  // The gate compares the systems declared in config with the stored coverage rows. It supplies
  // the coverage line and qualifies the unread count printed last.
  core::CoverageGate gate = core::evaluate(declared_systems(cfg), coverage);
  csv = base::csv_record({"system", "name", "total_known", "declared", "api", "parsed", "inferred",
                          "completeness", "checked_at"});
  for (const auto& r : coverage) {
    std::vector<std::string> record;
    // The CSV's "system" column is filled from the row's "kind".
    for (const char* col : {"kind", "name", "total_known", "n_declared", "n_api", "n_parsed",
                            "n_inferred", "completeness", "checked_at"})
      record.push_back(cell(r[col]));
    csv += base::csv_record(record);
  }
  base::write_file(out + "/coverage.csv", csv);

  fmt::print("wrote {}/automations.csv        ({} rows)\n", out, autos.size());
  fmt::print("wrote {}/writers_per_field.csv  ({} rows)\n", out, fields.size());
  fmt::print("wrote {}/coverage.csv           ({} rows)\n", out, coverage.size());
  fmt::print("\ncoverage: {}\n", gate.reason());

  int64_t min_writers = args.integer("min-writers");
  int64_t top = args.integer("top");
  // Only fields with at least min_writers deciding writers are listed. The table shows the first
  // `top` of them, and the rest are counted in one line.
  auto hot = core::contended(fields, min_writers);
  if (!hot.empty()) {
    fmt::print("\nfields with {}+ deciding writers ({} of {}):\n", min_writers, hot.size(),
               fields.size());
    fmt::print("     deciding  (all)  auto-readers  other-consumers  field\n");
    bool capture = false;
    // Example: with 25 contended fields and top 20, rows 0 to 19 print, then "... and 5 more".
    for (int64_t i = 0; i < static_cast<int64_t>(hot.size()) && i < top; ++i) {
      const auto& f = hot[i];
      // Writers beyond the deciding ones are input capture. The row gets a '*', and the footnote
      // prints once if any printed row had one.
      bool has_capture = f.n_writers > f.n_deciding;
      capture = capture || has_capture;
      std::string all = fmt::format("({}){}", f.n_writers, has_capture ? "*" : " ");
      // An unchecked field shows '?' rather than a consumer count of 0 that would suggest nothing
      // reads it.
      std::string other = f.usages_checked ? std::to_string(f.external_consumers) : "?";
      fmt::print("  {:>10}  {:>6}  {:>12}  {:>15}  {}\n", f.n_deciding, all, f.n_readers, other,
                 f.ref);
    }
    if (static_cast<int64_t>(hot.size()) > top)
      fmt::print("  ... and {} more (see the CSV)\n", static_cast<int64_t>(hot.size()) - top);
    if (capture)
      fmt::print(
          "\n  * also written by forms or other input capture, which records a value rather than "
          "deciding it\n");
  }

  // Fields with no automation reader are split into those with outside consumers, those whose
  // usages were never loaded, and those with no reader at all.
  core::UnreadPartition p = core::partition_unread(fields);
  fmt::print("\nwritten, with no automation reader: {} fields\n", p.no_auto_reader.size());
  if (!p.external.empty())
    fmt::print("  {} are consumed outside the automation layer (reports, views, lists, forms) -- "
               "not deletion candidates\n",
               p.external.size());
  if (!p.unchecked.empty())
    fmt::print("  {} have no property export loaded, so whether anything reads them is unknown  "
               "(quorvane usages --tenant {})\n",
               p.unchecked.size(), tenant_arg);
  // This count goes through gate.qualify instead of being printed directly, which ties the claim
  // to the coverage gate computed above.
  if (!p.truly_unread.empty())
    fmt::print("  {}\n",
               gate.qualify(fmt::format("{} have no reader of any kind", p.truly_unread.size())));
  return 0;
}

}  // namespace quorvane::cli
