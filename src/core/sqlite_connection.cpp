// The SQLite side of the connection contract.
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <unordered_map>

#include "base/text.h"
#include "core/db.h"
#include "core/sqlite_detail.h"

namespace quorvane::core {
namespace {

using sqlite_detail::column_value;
using sqlite_detail::only_trivia;

// Extended result codes are switched on at open, so the low byte is masked off to get the primary
// code; constraint failures become IntegrityError, everything else OperationalError.
[[noreturn]] void raise(sqlite3* db, int rc) {
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if ((rc & 0xff) == SQLITE_CONSTRAINT) throw IntegrityError(msg);
  throw OperationalError(msg);
}

// Statements that open a transaction implicitly, as in the common drivers:
// data changes only. Schema statements and pragmas run as they are.
bool opens_transaction(std::string_view sql) {
  // Skips leading blanks and comments to reach the first word; an unterminated block comment
  // consumes the rest of the text.
  size_t i = 0;
  while (i < sql.size()) {
    if (base::is_space(sql[i])) {
      ++i;
    } else if (sql.compare(i, 2, "--") == 0) {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (sql.compare(i, 2, "/*") == 0) {
      size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  size_t j = i;
  while (j < sql.size() && std::isalpha(static_cast<unsigned char>(sql[j]))) ++j;
  // Only the leading letters form the word: "  -- note\n insert into t" yields "INSERT".
  std::string word = base::upper(sql.substr(i, j - i));
  return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE" ||
         word == "WITH";
}

// One cached entry per distinct SQL text; the column list is shared by pointer with every row a
// cursor holds.
struct Prepared {
  sqlite3_stmt* stmt = nullptr;
  bool opens_transaction = false;
  bool readonly = true;
  std::shared_ptr<const std::vector<std::string>> columns;
};

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(const std::string& path) {
    // SQLITE_OPEN_URI lets the path be a "file:" URI as well as a plain file name.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close_v2(db_);
      db_ = nullptr;
      throw OperationalError(msg);
    }
    // Needed by raise, whose mask assumes extended codes.
    sqlite3_extended_result_codes(db_, 1);
    // Waits up to 5000 ms on a locked database before failing with a busy error.
    sqlite3_busy_timeout(db_, 5000);
    exec_plain("PRAGMA foreign_keys = ON");
    // The default page cache (2 MB) turns every index lookup of a large graph
    // into a read from the file. Pages are taken only as used, so a small
    // tenant pays nothing for the room a large one (200,000 edges is about
    // 100 MB) needs; sorts and groupings stay in memory too.
    exec_plain("PRAGMA cache_size = -262144");
    exec_plain("PRAGMA temp_store = MEMORY");
  }

  ~SqliteConnection() override { close(); }

  std::string_view dialect() const override { return "sqlite"; }

  // Steps the statement to completion and copies every row into the cursor at once, so the cached
  // statement can be reset and reused before the caller reads anything.
  Cursor execute(std::string_view sql, const Params& params) override {
    check_open();
    Prepared& p = prepare(sql);
    bind(p.stmt, params);
    // The implicit BEGIN comes after binding, so a binding error leaves no transaction open; it
    // starts only when none is open, and stays open until commit or rollback.
    if (p.opens_transaction && sqlite3_get_autocommit(db_)) exec_plain("BEGIN");
    auto state = std::make_shared<detail::CursorState>();
    state->columns = p.columns;
    const int ncol = static_cast<int>(p.columns->size());
    int rc;
    while ((rc = sqlite3_step(p.stmt)) == SQLITE_ROW) {
      std::vector<Value> values;
      values.reserve(ncol);
      for (int c = 0; c < ncol; ++c) values.push_back(column_value(p.stmt, c));
      state->rows.emplace_back(p.columns, std::move(values));
    }
    // Reset and clear bindings before throwing so the cached statement is usable on the next call.
    if (rc != SQLITE_DONE) {
      sqlite3_reset(p.stmt);
      sqlite3_clear_bindings(p.stmt);
      raise(db_, rc);
    }
    // -1 for read-only statements; otherwise the rows changed by this statement.
    state->rowcount = p.readonly ? -1 : sqlite3_changes(db_);
    sqlite3_reset(p.stmt);
    sqlite3_clear_bindings(p.stmt);
    state->ready = true;
    return Cursor(std::move(state));
  }

  // Pending work is committed first, so the script runs outside any implicit transaction; unlike
  // execute, the script may hold many statements.
  void executescript(std::string_view script) override {
    check_open();
    commit();
    std::string text(script);
    char* err = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errstr(rc);
      sqlite3_free(err);
      if ((rc & 0xff) == SQLITE_CONSTRAINT) throw IntegrityError(msg);
      throw OperationalError(msg);
    }
  }

  // Only when a transaction is open; otherwise a no-op, so it can be called unconditionally.
  void commit() override {
    check_open();
    if (!sqlite3_get_autocommit(db_)) exec_plain("COMMIT");
  }

  void rollback() override {
    check_open();
    if (!sqlite3_get_autocommit(db_)) exec_plain("ROLLBACK");
  }

  void close() override {
    if (!db_) return;
    // Cached statements are finalized before closing the handle; close can run twice, the second
    // call returning at once.
    for (auto& [sql, p] : cache_) sqlite3_finalize(p.stmt);
    cache_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

 private:
  void check_open() {
    if (!db_) throw OperationalError("Cannot operate on a closed database.");
  }

  void exec_plain(const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errstr(rc);
      sqlite3_free(err);
      throw OperationalError(msg);
    }
  }

  // Cached by exact text, so differing whitespace makes a separate entry; a statement that fails
  // to prepare is never cached.
  Prepared& prepare(std::string_view sql) {
    std::string key(sql);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    Prepared p;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db_, key.data(), static_cast<int>(key.size()),
                                SQLITE_PREPARE_PERSISTENT, &p.stmt, &tail);
    if (rc != SQLITE_OK) raise(db_, rc);
    // SQLite gives no statement when the text holds only blanks or comments.
    if (!p.stmt) throw OperationalError("empty statement");
    // "SELECT 1; SELECT 2" is refused here; the rejected statement is finalized so nothing leaks.
    if (tail && !only_trivia(tail)) {
      sqlite3_finalize(p.stmt);
      throw OperationalError("You can only execute one statement at a time.");
    }
    p.opens_transaction = opens_transaction(sql);
    p.readonly = sqlite3_stmt_readonly(p.stmt) != 0;
    auto cols = std::make_shared<std::vector<std::string>>();
    int n = sqlite3_column_count(p.stmt);
    for (int i = 0; i < n; ++i) cols->emplace_back(sqlite3_column_name(p.stmt, i));
    p.columns = std::move(cols);
    return cache_.emplace(std::move(key), p).first->second;
  }

  void bind_one(sqlite3_stmt* stmt, int index, const Value& v) {
    int rc;
    const auto& raw = v.raw();
    if (std::holds_alternative<std::monostate>(raw)) {
      rc = sqlite3_bind_null(stmt, index);
    } else if (auto i = std::get_if<int64_t>(&raw)) {
      rc = sqlite3_bind_int64(stmt, index, *i);
    } else if (auto d = std::get_if<double>(&raw)) {
      rc = sqlite3_bind_double(stmt, index, *d);
    } else {
      const auto& s = std::get<std::string>(raw);
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the Value need not outlive the call.
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) raise(db_, rc);
  }

  void bind(sqlite3_stmt* stmt, const Params& params) {
    int count = sqlite3_bind_parameter_count(stmt);
    // SQLite reports names with their prefix character (":id", "@id", "$id"), so name + 1 is
    // matched against the keys; when a key appears twice the last one wins.
    if (params.is_named()) {
      for (int i = 1; i <= count; ++i) {
        const char* name = sqlite3_bind_parameter_name(stmt, i);
        std::string_view key = name ? std::string_view(name + 1) : std::string_view();
        const Value* found = nullptr;
        for (const auto& [k, v] : params.named_values())
          if (k == key) found = &v;
        if (!found)
          throw OperationalError("You did not supply a value for binding parameter " +
                                 std::string(name ? name : "?") + ".");
        bind_one(stmt, i, *found);
      }
      return;
    }
    const auto& values = params.positional();
    // Positional values must match the statement's placeholders exactly, neither more nor fewer.
    if (static_cast<int>(values.size()) != count)
      throw OperationalError("Incorrect number of bindings supplied. The current statement uses " +
                             std::to_string(count) + ", and there are " +
                             std::to_string(values.size()) + " supplied.");
    for (int i = 0; i < count; ++i) bind_one(stmt, i + 1, values[i]);
  }

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, Prepared> cache_;
};

}  // namespace

std::unique_ptr<Connection> connect_sqlite(const std::string& path) {
  return std::make_unique<SqliteConnection>(path);
}

namespace sqlite_detail {

// Semicolons count as trivia, so "SELECT 1;;  -- done" is one statement; an unterminated block
// comment ends the scan as trivia.
bool only_trivia(const char* tail) {
  std::string_view t(tail ? tail : "");
  size_t i = 0;
  while (i < t.size()) {
    if (base::is_space(t[i]) || t[i] == ';') {
      ++i;
    } else if (t.compare(i, 2, "--") == 0) {
      while (i < t.size() && t[i] != '\n') ++i;
    } else if (t.compare(i, 2, "/*") == 0) {
      size_t end = t.find("*/", i + 2);
      if (end == std::string_view::npos) return true;
      i = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

// Anything that is not an integer, float or NULL, blobs included, comes back as a string of the
// reported byte length, so embedded zero bytes survive.
Value column_value(sqlite3_stmt* stmt, int c) {
  switch (sqlite3_column_type(stmt, c)) {
    case SQLITE_INTEGER: return Value(static_cast<int64_t>(sqlite3_column_int64(stmt, c)));
    case SQLITE_FLOAT: return Value(sqlite3_column_double(stmt, c));
    case SQLITE_NULL: return Value();
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      int n = sqlite3_column_bytes(stmt, c);
      return Value(std::string(text ? text : "", static_cast<size_t>(n)));
    }
  }
}

}  // namespace sqlite_detail
}  // namespace quorvane::core
