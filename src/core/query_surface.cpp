/*
 * Runs one read-only SQL statement for a single tenant against a database file and returns its
 * rows. open_session attaches the file read-only under a random schema name inside an in-memory
 * connection, records every non-published table and view as internal, and creates temp views that
 * filter each tenant-scoped published view to the tenant and hide its tenant_id column. It then
 * installs an authorizer that admits only selects and reads through published views. query builds
 * such a session, arms a deadline, accepts exactly one row-returning statement and collects up to
 * the limit. to_json serializes the result, and describe and contract report the published views'
 * columns.
 */
#include "core/query_surface.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/text.h"
#include "core/sqlite_detail.h"

namespace quorvane::core {

using sqlite_detail::column_value;
using sqlite_detail::only_trivia;

const std::vector<std::string>& published_views() {
  static const std::vector<std::string> v = {
      "api_v1_meta",          "api_v1_automations", "api_v1_fields",   "api_v1_edges",
      "api_v1_edge_values",   "api_v1_field_options", "api_v1_coverage", "api_v1_field_gaps"};
  return v;
}

const std::vector<std::string>& tenant_scoped_views() {
  // Skips the first entry, api_v1_meta, so the meta view is the only published view not filtered
  // by tenant.
  static const std::vector<std::string> v(published_views().begin() + 1, published_views().end());
  return v;
}

namespace {

bool is_published(const char* name) {
  if (!name) return false;
  const auto& v = published_views();
  return std::find(v.begin(), v.end(), name) != v.end();
}

// Accepts 1 to 64 characters: the first a lowercase letter or digit, the rest may also be dot,
// underscore or dash. "acme.eu-1" passes; "Acme", "-x" and "" fail.
bool valid_tenant(std::string_view t) {
  if (t.empty() || t.size() > 64) return false;
  auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lower_or_digit(t[0])) return false;
  for (char c : t.substr(1))
    if (!lower_or_digit(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// Escapes the characters SQLite's URI parser treats specially, so a path such as "a?b.db" becomes
// "a%3fb.db" instead of ending at a query string. Each input character is handled once, so an
// existing "%" becomes "%25" without double escaping.
std::string uri_path(const std::string& path) {
  std::string out;
  for (char c : path) {
    switch (c) {
      case '%': out += "%25"; break;
      case '?': out += "%3f"; break;
      case '#': out += "%23"; break;
      default: out += c;
    }
  }
  return out;
}

// Doubles embedded quotes: a"b becomes "a""b".
std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::vector<std::string> table_columns(sqlite3* db, const std::string& schema, const std::string& view) {
  std::vector<std::string> cols;
  std::string sql = "PRAGMA " + quote_ident(schema) + ".table_info(" + quote_ident(view) + ")";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return cols;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW)
    cols.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
  sqlite3_finalize(stmt);
  return cols;
}

int authorize(void* ctx, int action, const char* a3, const char* a4, const char* db, const char* view) {
  const auto* session = static_cast<const Session*>(ctx);
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      // Extensions stay unloadable whatever the build's defaults.
      return a4 && std::string_view(a4) == "load_extension" ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_READ: {
      if (!db || !*db) {
        // A bare row count names its table without a schema: refuse the
        // names of internal objects, whichever schema they would resolve to.
        bool bare_count = a4 && !*a4;
        return bare_count && a3 && session->is_internal(a3) ? SQLITE_DENY : SQLITE_OK;
      }
      // Reads made inside a published view's own definition pass, which is how the temp views
      // reach the attached source views.
      if (is_published(view)) return SQLITE_OK;
      std::string_view schema(db);
      // Direct reads of the tenant-filtered temp views pass; the only source-schema object
      // readable directly is api_v1_meta, which has no temp copy.
      if (schema == "temp" && is_published(a3)) return SQLITE_OK;
      if (schema == session->source_schema() && a3 && std::string_view(a3) == "api_v1_meta") return SQLITE_OK;
      return SQLITE_DENY;
    }
    default:
      return SQLITE_DENY;
  }
}

std::string denied_message() {
  std::vector<std::string> views = published_views();
  std::sort(views.begin(), views.end());
  return "not authorized. Readable views are: " + base::join(views, ", ") +
         ". Internal tables are not part of the contract.";
}

// Whole numbers print without a fraction: 2.0 gives "2", 2.5 gives "2.5".
std::string seconds_text(double seconds) {
  if (std::floor(seconds) == seconds) return fmt::format("{}", static_cast<int64_t>(seconds));
  return fmt::format("{}", seconds);
}

struct Deadline {
  std::chrono::steady_clock::time_point until;
};

// Returning nonzero makes SQLite abort the running statement with SQLITE_INTERRUPT.
int check_deadline(void* ctx) {
  return std::chrono::steady_clock::now() >= static_cast<Deadline*>(ctx)->until ? 1 : 0;
}

}  // namespace

// Lowercases because internal_ holds lowercased names and SQLite matches names case-insensitively.
bool Session::is_internal(std::string_view name) const {
  std::string n = base::lower(name);
  return std::find(internal_.begin(), internal_.end(), n) != internal_.end();
}

Session::~Session() {
  if (db_) {
    auto* db = static_cast<sqlite3*>(db_);
    // The hooks are removed before closing because their context pointers refer to this session
    // and to the deadline on query's stack.
    sqlite3_set_authorizer(db, nullptr, nullptr);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    sqlite3_close_v2(db);
  }
}

std::unique_ptr<Session> open_session(const std::string& db_path, std::string_view tenant_id) {
  if (!valid_tenant(tenant_id))
    throw QueryError("not a tenant id: '" + std::string(tenant_id) +
                     "' (lowercase letters, digits, dot, dash, underscore)");
  // The source schema name is random per session, so user SQL has no fixed name for it.
  std::unique_ptr<Session> session(new Session());
  session->source_ = "src_" + base::random_hex(32);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
  // Stored before the result check so the destructor closes the handle even when opening fails.
  session->db_ = db;
  if (rc != SQLITE_OK) throw QueryError(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_busy_timeout(db, 5000);

  sqlite3_stmt* attach = nullptr;
  std::string sql = "ATTACH DATABASE ? AS " + quote_ident(session->source_);
  // mode=ro makes the attachment read-only; the URI form is honoured because the connection was
  // opened with SQLITE_OPEN_URI.
  std::string uri = "file:" + uri_path(db_path) + "?mode=ro";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &attach, nullptr) != SQLITE_OK)
    throw QueryError(sqlite3_errmsg(db));
  // The path travels as a bound parameter and is never spliced into SQL text.
  sqlite3_bind_text(attach, 1, uri.c_str(), -1, SQLITE_TRANSIENT);
  rc = sqlite3_step(attach);
  sqlite3_finalize(attach);
  if (rc != SQLITE_DONE) throw QueryError(sqlite3_errmsg(db));

  {
    // Starts with SQLite's own schema tables; if the name query fails to prepare, only these are
    // treated as internal.
    session->internal_ = {"sqlite_master", "sqlite_schema", "sqlite_temp_master",
                          "sqlite_temp_schema", "sqlite_sequence"};
    std::string sql_names = "SELECT name FROM " + quote_ident(session->source_) +
                            ".sqlite_master WHERE type IN ('table', 'view')";
    sqlite3_stmt* names = nullptr;
    if (sqlite3_prepare_v2(db, sql_names.c_str(), -1, &names, nullptr) == SQLITE_OK) {
      while (sqlite3_step(names) == SQLITE_ROW) {
        std::string name = base::lower(reinterpret_cast<const char*>(sqlite3_column_text(names, 0)));
        if (!is_published(name.c_str())) session->internal_.push_back(name);
      }
    }
    sqlite3_finalize(names);
  }
  // For tenant "acme" each view becomes a temp view of the same name selecting every other column
  // WHERE tenant_id = 'acme'; unqualified names resolve to temp first, so user SQL sees the
  // filtered copy.
  for (const auto& view : tenant_scoped_views()) {
    std::vector<std::string> cols;
    for (auto& c : table_columns(db, session->source_, view))
      if (c != "tenant_id") cols.push_back(quote_ident(c));
    // An empty list means the source view is absent or holds only tenant_id.
    if (cols.empty())
      throw QueryError(view + " is missing; run any quorvane command to apply migrations");
    // The pattern already excludes quotes; doubling them costs nothing.
    std::string literal(1, '\'');
    literal.append(base::replace_all(std::string(tenant_id), "'", "''")).push_back('\'');
    std::string create = "CREATE TEMP VIEW " + quote_ident(view) + " AS SELECT " +
                         base::join(cols, ", ") + " FROM " + quote_ident(session->source_) + "." +
                         quote_ident(view) + " WHERE tenant_id = " + literal;
    char* err = nullptr;
    if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "cannot scope the published views";
      sqlite3_free(err);
      throw QueryError(msg);
    }
  }
  // The views exist now; from here on only reads through them are allowed.
  sqlite3_set_authorizer(db, authorize, session.get());
  return session;
}

QueryResult query(const std::string& db_path, std::string_view tenant_id, std::string_view sql,
                  int64_t limit, double seconds) {
  if (base::trim(sql).empty()) throw QueryError("empty query");
  // Limits below 1 become 1 and limits above MAX_LIMIT become MAX_LIMIT.
  limit = std::clamp<int64_t>(limit, 1, MAX_LIMIT);
  std::unique_ptr<Session> session = open_session(db_path, tenant_id);
  auto* db = static_cast<sqlite3*>(session->handle());
  // Computed after the session is built, so setup time does not count; 2.5 seconds becomes a point
  // 2.5 s from now.
  Deadline deadline{std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds))};
  sqlite3_progress_handler(db, PROGRESS_EVERY_OPS, check_deadline, &deadline);

  auto fail = [&](int rc) -> QueryError {
    // Keeps the primary code from an extended one, e.g. SQLITE_IOERR_READ becomes SQLITE_IOERR.
    int code = rc & 0xff;
    if (code == SQLITE_INTERRUPT)
      return QueryError("query exceeded " + seconds_text(seconds) +
                        "s and was stopped; narrow it (the published views are indexed by tenant "
                        "and field)");
    std::string_view msg = sqlite3_errmsg(db);
    // Denials surface as SQLITE_AUTH, or as the engine's own refusal to
    // write through a view or call a forbidden function.
    if (code == SQLITE_AUTH || msg.rfind("not authorized", 0) == 0 ||
        msg.rfind("cannot modify ", 0) == 0)
      return QueryError(denied_message());
    return QueryError(sqlite3_errmsg(db));
  };

  std::string text(sql);
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // Passing the length bounds parsing; tail is left just after the first statement.
  int rc = sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    throw fail(rc);
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
  // A null statement means the text held only comments or whitespace, which the earlier trim check
  // does not catch.
  if (!stmt) throw QueryError("empty query");
  // A second statement is refused before anything runs.
  if (!only_trivia(tail))
    throw QueryError("You can only execute one statement at a time. One statement per query.");
  int ncol = sqlite3_column_count(stmt);
  // Statements without result columns, such as CREATE, are refused before stepping.
  if (ncol == 0) throw QueryError("that statement returns no rows; use a SELECT");

  QueryResult result;
  for (int c = 0; c < ncol; ++c) result.columns.emplace_back(sqlite3_column_name(stmt, c));
  while (true) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw fail(rc);
    // The check follows a successful step, so with limit 2 and exactly 2 rows the loop ends on
    // DONE and truncated stays false; with 3 rows the third step returns a row and sets truncated.
    if (static_cast<int64_t>(result.rows.size()) == limit) {
      result.truncated = true;
      break;
    }
    std::vector<Value> row;
    row.reserve(ncol);
    for (int c = 0; c < ncol; ++c) row.push_back(column_value(stmt, c));
    result.rows.push_back(std::move(row));
  }
  return result;
}

// ordered_json keeps the keys in insertion order. Rows become objects keyed by column name, so
// duplicate names such as SELECT 1 AS a, 2 AS a keep only the later value, and invalid UTF-8 in
// text is replaced instead of throwing.
std::string QueryResult::to_json() const {
  nlohmann::ordered_json doc;
  doc["columns"] = columns;
  nlohmann::ordered_json out_rows = nlohmann::ordered_json::array();
  for (const auto& row : rows) {
    nlohmann::ordered_json obj = nlohmann::ordered_json::object();
    for (size_t i = 0; i < columns.size(); ++i) {
      const Value& v = row[i];
      if (v.is_null()) obj[columns[i]] = nullptr;
      else if (v.is_int()) obj[columns[i]] = v.as_int();
      else if (v.is_real()) obj[columns[i]] = v.as_real();
      else obj[columns[i]] = v.as_text();
    }
    out_rows.push_back(std::move(obj));
  }
  doc["rows"] = std::move(out_rows);
  doc["row_count"] = rows.size();
  doc["truncated"] = truncated;
  doc["contract_version"] = contract_version;
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Hides tenant_id from every published view, matching the columns the tenant-scoped temp views
// expose.
std::vector<std::pair<std::string, std::vector<std::string>>> describe(const std::string& db_path) {
  auto conn = connect_sqlite("file:" + uri_path(db_path) + "?mode=ro");
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (auto& [view, cols] : contract(*conn)) {
    std::vector<std::string> visible;
    for (auto& c : cols)
      if (c != "tenant_id") visible.push_back(c);
    out.emplace_back(view, std::move(visible));
  }
  return out;
}

// Lists views in published order; a view absent from the database gets an empty column list.
std::vector<std::pair<std::string, std::vector<std::string>>> contract(Connection& connection) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& view : published_views()) out.emplace_back(view, columns_of(connection, view));
  return out;
}

std::vector<std::string> columns_of(Connection& connection, std::string_view view,
                                    std::string_view schema) {
  std::vector<std::string> cols;
  for (const auto& r : connection
                           .execute("PRAGMA " + quote_ident(schema) + ".table_info(" +
                                    quote_ident(view) + ")")
                           .rows())
    cols.push_back(r["name"].as_text());
  return cols;
}

}  // namespace quorvane::core
