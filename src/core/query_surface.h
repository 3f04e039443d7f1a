// Read-only SQL over one tenant's published views. The guarantees are the
// database engine's, not text inspection: the tenant's file is attached
// read-only under a random schema name to an empty in-memory database, each
// published view is shadowed by a tenant-scoped temporary view, and an
// authorizer denies everything but reads through published views.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db.h"

namespace quorvane::core {

inline constexpr const char* CONTRACT_VERSION = "v1";
inline constexpr int64_t DEFAULT_LIMIT = 1000;
inline constexpr int64_t MAX_LIMIT = 10000;
inline constexpr double QUERY_SECONDS = 5.0;
inline constexpr int PROGRESS_EVERY_OPS = 10000;
// The readable views, in order.
const std::vector<std::string>& published_views();
// Every published view but api_v1_meta.
const std::vector<std::string>& tenant_scoped_views();

// A refusal; its message is always safe to show the caller.
class QueryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct QueryResult {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;  // values in column order
  bool truncated = false;
  std::string contract_version = CONTRACT_VERSION;
  // {"columns", "rows" (objects), "row_count", "truncated", "contract_version"}.
  std::string to_json() const;
};

// A connection limited to reading the published views of one tenant. Closed
// on destruction.
class Session {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  void* handle() const { return db_; }  // the sqlite3 handle
  const std::string& source_schema() const { return source_; }
  // Names of the source's internal objects (and the catalogues): a bare row
  // count names its table without a schema, so these names are refused there.
  bool is_internal(std::string_view name) const;

 private:
  friend std::unique_ptr<Session> open_session(const std::string&, std::string_view);
  Session() = default;
  void* db_ = nullptr;
  std::string source_;
  std::vector<std::string> internal_;
};

// Throws QueryError (bad tenant id, missing views, unreadable file).
std::unique_ptr<Session> open_session(const std::string& db_path, std::string_view tenant_id);
// Runs one SELECT. Fails only with QueryError.
QueryResult query(const std::string& db_path, std::string_view tenant_id, std::string_view sql,
                  int64_t limit = DEFAULT_LIMIT, double seconds = QUERY_SECONDS);
// For each published view in order, its columns without tenant_id.
std::vector<std::pair<std::string, std::vector<std::string>>> describe(const std::string& db_path);
// For each published view, its columns as the database reports them.
std::vector<std::pair<std::string, std::vector<std::string>>> contract(Connection& connection);
std::vector<std::string> columns_of(Connection& connection, std::string_view view,
                                    std::string_view schema = "main");

}  // namespace quorvane::core
