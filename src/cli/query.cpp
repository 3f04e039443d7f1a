// quorvane query: read-only SQL against the tenant's published v1 views.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "base/csv.h"
#include "base/text.h"
#include "cli/handlers.h"
#include "cli/tenant.h"
#include "core/query_surface.h"

namespace quorvane::cli {

namespace {
// This caps each column's width in table output; longer cells are cut with utf8_cut.
constexpr size_t kMaxWidth = 46;
// Null becomes an empty cell in both CSV and table output, so NULL and empty text look the same.
std::string shown(const core::Value& v) { return v.is_null() ? std::string() : v.as_text(); }
}  // namespace

int query(const Args& args) {
  std::string tenant_arg = args.text("tenant");
  core::TenantConfig cfg = read_tenant(tenant_arg);
  open_store(tenant_arg).close();  // brings the schema up to date
  // The hosted check comes after opening the store, and a hosted URL stops with status 1, because
  // this command only reads the SQLite file.
  if (core::Store::hosted_url())
    throw Stop(1,
               "`quorvane query` reads the SQLite file; QUORVANE_DATABASE_URL is set, so this "
               "tenant lives in Postgres. Query the api_v1_* views there directly.");
  std::string db = core::Store::db_path(tenant_dir(tenant_arg));

  // --schema lists the views and returns before the SQL argument is checked, so it needs no
  // statement.
  if (args.flag("schema")) {
    std::string out;
    for (const auto& [view, cols] : core::describe(db)) {
      out += "\n" + view + "\n";
      for (const auto& c : cols) out += "  " + c + "\n";
    }
    out += "\ncontract v1 — these views are the whole surface; internal tables are not part of it.\n";
    std::fputs(out.c_str(), stdout);
    return 0;
  }
  std::optional<std::string> sql = args.optional_text("sql");
  // A missing or whitespace-only statement stops with status 1.
  if (!sql || base::trim(*sql).empty())
    throw Stop(1, "pass a SELECT, or --schema to list the published views");

  int64_t limit = args.integer("limit");
  core::QueryResult result;
  try {
    result = core::query(db, cfg.tenant, *sql, limit);
  } catch (const core::QueryError& e) {
    throw Stop(2, std::string("refused: ") + e.what());
  }

  std::string out;
  if (args.flag("csv")) {
    out += base::csv_record(result.columns);
    for (const auto& row : result.rows) {
      std::vector<std::string> record;
      for (const auto& v : row) record.push_back(shown(v));
      out += base::csv_record(record);
    }
  } else {
    std::vector<size_t> widths;
    // A width is the longer of the header and the longest cell, counted in UTF-8 characters and
    // capped at 46. Example: header "name" with a 60-character value gives 46. Each row is indexed
    // by column, so rows must have as many values as columns.
    for (size_t c = 0; c < result.columns.size(); ++c) {
      size_t w = base::utf8_length(result.columns[c]);
      for (const auto& row : result.rows) w = std::max(w, base::utf8_length(shown(row[c])));
      widths.push_back(std::min(w, kMaxWidth));
    }
    auto line = [&](const std::vector<std::string>& cells) {
      std::vector<std::string> parts;
      for (size_t c = 0; c < cells.size(); ++c)
        parts.push_back(base::pad_right(base::utf8_cut(cells[c], widths[c]), widths[c]));
      return base::join(parts, "  ") + "\n";
    };
    out += line(result.columns);
    std::vector<std::string> rule;
    for (size_t w : widths) rule.push_back(std::string(w, '-'));
    out += base::join(rule, "  ") + "\n";
    for (const auto& row : result.rows) {
      std::vector<std::string> cells;
      for (const auto& v : row) cells.push_back(shown(v));
      out += line(cells);
    }
  }
  std::fputs(out.c_str(), stdout);
  // The truncation notice goes to stderr after stdout is flushed, so piped CSV or table output
  // never contains it.
  if (result.truncated) {
    std::fflush(stdout);
    std::fputs(fmt::format("\n... truncated at {} rows (--limit to raise, max 10000)\n", limit).c_str(),
               stderr);
  }
  return 0;
}

}  // namespace quorvane::cli
