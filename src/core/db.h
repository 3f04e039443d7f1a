// The connection contract both databases provide, with the values, rows and
// error families every caller sees. Callers never touch a driver type.
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane::core {

// A database value: null, integer, real or text.
class Value {
 public:
  Value() = default;
  Value(std::nullopt_t) {}
  template <std::integral T>
  Value(T v) : v_(static_cast<int64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(const std::optional<std::string>& v) {
    if (v) v_ = *v;
  }
  Value(const std::optional<int64_t>& v) {
    if (v) v_ = *v;
  }

  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_int() const { return std::holds_alternative<int64_t>(v_); }
  bool is_real() const { return std::holds_alternative<double>(v_); }
  bool is_text() const { return std::holds_alternative<std::string>(v_); }

  // Conversions for reading: an integer from an integer or a real; text from
  // text (numbers written in decimal); null gives 0 / empty text.
  int64_t as_int() const;
  double as_real() const;
  std::string as_text() const;
  // Absent for null.
  std::optional<std::string> opt_text() const;
  std::optional<int64_t> opt_int() const;

  // Quoted form: text in single quotes, numbers bare, null as "null".
  std::string repr() const;

  // Integers and reals compare by numeric value, so a row from either
  // database equals the other's; equal values hash alike.
  bool operator==(const Value& other) const;
  size_t hash() const;

  const std::variant<std::monostate, int64_t, double, std::string>& raw() const { return v_; }

 private:
  std::variant<std::monostate, int64_t, double, std::string> v_;
};

// Statement parameters: positional (for `?`) or named (for `:name`).
class Params {
 public:
  Params() = default;
  Params(std::initializer_list<Value> values) : positional_(values) {}
  explicit Params(std::vector<Value> values) : positional_(std::move(values)) {}
  static Params named(std::vector<std::pair<std::string, Value>> values) {
    Params p;
    p.named_ = std::move(values);
    p.is_named_ = true;
    return p;
  }
  bool is_named() const { return is_named_; }
  const std::vector<Value>& positional() const { return positional_; }
  const std::vector<std::pair<std::string, Value>>& named_values() const { return named_; }
  template <class T>
  void push_back(T&& v) {
    positional_.emplace_back(std::forward<T>(v));
  }
  bool empty() const { return positional_.empty() && named_.empty(); }

 private:
  std::vector<Value> positional_;
  std::vector<std::pair<std::string, Value>> named_;
  bool is_named_ = false;
};

// A result row: by column name, by position, as its names, as a sequence of
// values and as a name-to-value mapping.
class Row {
 public:
  Row() = default;
  Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  size_t size() const { return values_.size(); }
  const Value& operator[](size_t i) const { return values_.at(i); }
  // Throws std::out_of_range naming the column when there is none.
  const Value& operator[](std::string_view name) const;
  bool has(std::string_view name) const;
  const std::vector<std::string>& names() const;
  const std::vector<Value>& values() const { return values_; }
  std::vector<Value>::const_iterator begin() const { return values_.begin(); }
  std::vector<Value>::const_iterator end() const { return values_.end(); }
  std::vector<std::pair<std::string, Value>> mapping() const;

  // Shorthands for reading one column.
  std::string text(std::string_view name) const { return (*this)[name].as_text(); }
  std::optional<std::string> opt_text(std::string_view name) const {
    return (*this)[name].opt_text();
  }
  int64_t integer(std::string_view name) const { return (*this)[name].as_int(); }
  bool is_null(std::string_view name) const { return (*this)[name].is_null(); }

  // "Row(a=1, b='x')".
  std::string repr() const;
  bool operator==(const Row& other) const;
  size_t hash() const;

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<Value> values_;
};

struct RowHash {
  size_t operator()(const Row& r) const { return r.hash(); }
};

// Any database failure.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The database could not do what was asked: locked, unreachable, interrupted,
// a missing table, a statement it cannot run.
class OperationalError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};
// A constraint was violated.
class IntegrityError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

namespace detail {
// Shared between a cursor and the connection that fills it. On a pipelined
// connection the rows arrive at the next synchronisation; `wait` brings it.
struct CursorState {
  bool ready = false;
  std::shared_ptr<const std::vector<std::string>> columns;
  std::vector<Row> rows;
  int64_t rowcount = -1;
  std::exception_ptr error;
  std::function<void()> wait;
};
}  // namespace detail

// The outcome of one statement. A cursor must not outlive its connection.
class Cursor {
 public:
  explicit Cursor(std::shared_ptr<detail::CursorState> state) : state_(std::move(state)) {}
  // Every row. On a pipelined connection this synchronises first, and a
  // failure of any queued statement is thrown here.
  const std::vector<Row>& rows() const&;
  // On a temporary cursor the rows are moved out, so `for (auto& r :
  // conn.execute(...).rows())` never reads a destroyed cursor.
  std::vector<Row> rows() &&;
  std::optional<Row> one() const;
  // Rows changed by a write, -1 for a query.
  int64_t rowcount() const;
  const std::vector<std::string>& columns() const;

 private:
  void settle() const;
  std::shared_ptr<detail::CursorState> state_;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // "sqlite" or "postgres".
  virtual std::string_view dialect() const = 0;
  // Runs one statement with bound parameters. Throws DatabaseError (on a
  // pipelined connection possibly only at the next synchronisation).
  virtual Cursor execute(std::string_view sql, const Params& params = {}) = 0;
  // Runs a text of several statements without parameters.
  virtual void executescript(std::string_view script) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual void close() = 0;
  // Runs `work` as one batch of writes: nothing special on SQLite; pipelined
  // on Postgres. When `work` or the final synchronisation fails, the open
  // transaction is rolled back and the error passed on.
  virtual void batch(const std::function<void()>& work) { work(); }
  // Network round trips so far: every wait for the server counts one (0 for
  // an in-process database). Read by tests and benchmarks.
  virtual int64_t round_trips() const { return 0; }
  // Whether batch() pipelines (Postgres only). Off, every statement waits for
  // its result: the benchmark's baseline, and a way to rule the pipeline out
  // when diagnosing a server.
  virtual void set_pipelining(bool) {}
};

// A SQLite connection to a file path or ":memory:". Foreign keys on, a busy
// wait of 5000 ms, statements prepared once and reused. Throws
// OperationalError when the file cannot be opened (a missing directory is
// never created).
std::unique_ptr<Connection> connect_sqlite(const std::string& path);

}  // namespace quorvane::core

namespace quorvane::core {
// A Postgres connection (libpq). Throws OperationalError naming the redacted
// URL when the database cannot be reached.
std::unique_ptr<Connection> connect_postgres(const std::string& url);
}  // namespace quorvane::core
