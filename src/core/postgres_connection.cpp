// The Postgres side of the connection contract, over libpq.
//
// Parameters are bound on the client: each value becomes a quoted literal in
// the statement text, because the store has statements whose parameter types
// the server cannot infer (a bare `? IS NULL`, `COALESCE(?, ?)`). Statements
// go out through the extended protocol, which runs exactly one statement per
// call. Inside a batch the connection is in pipeline mode: statements are
// queued and the server is waited for only when a result is read or at commit.
#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "base/text.h"
#include "core/db.h"
#include "core/postgres.h"
#include "core/store.h"

namespace quorvane::core {
namespace {

// Type OIDs of the built-in numeric types (catalog headers are not part of
// the client library's).
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// One line: libpq's messages end in a newline and continue with tabs.
std::string one_line(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (base::is_space(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string connection_message(PGconn* conn) {
  std::string msg = conn ? one_line(PQerrorMessage(conn)) : std::string();
  return msg.empty() ? "the database connection failed" : msg;
}

std::exception_ptr error_of(const PGresult* r, PGconn* conn) {
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string msg = primary ? std::string(primary)
                    : r     ? one_line(PQresultErrorMessage(r))
                            : std::string();
  if (msg.empty()) msg = connection_message(conn);
  if (state && state[0] == '2' && state[1] == '3')
    return std::make_exception_ptr(IntegrityError(msg));
  return std::make_exception_ptr(OperationalError(msg));
}

bool succeeded(const PGresult* r) {
  if (!r) return false;
  switch (PQresultStatus(r)) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_EMPTY_QUERY:
      return true;
    default:
      return false;
  }
}

Value column_value(const PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col)) return Value();
  const char* p = PQgetvalue(r, row, col);
  const char* end = p + PQgetlength(r, row, col);
  switch (PQftype(r, col)) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kFloat4:
    case kFloat8:
    case kNumeric: {
      // Integral text reads as an integer, as SQLite gives a whole number.
      int64_t i = 0;
      auto [ptr, ec] = std::from_chars(p, end, i);
      if (ec == std::errc() && ptr == end) return Value(i);
      double d = 0;
      auto [dptr, dec] = std::from_chars(p, end, d);
      if (dec == std::errc() && dptr == end) return Value(d);
      return Value(std::strtod(p, nullptr));
    }
    default:
      return Value(std::string(p, end));
  }
}

void fill(detail::CursorState& state, const PGresult* r) {
  auto names = std::make_shared<std::vector<std::string>>();
  const int ncol = PQnfields(r), nrow = PQntuples(r);
  for (int c = 0; c < ncol; ++c) names->emplace_back(PQfname(r, c));
  state.columns = names;
  state.rows.reserve(nrow);
  for (int i = 0; i < nrow; ++i) {
    std::vector<Value> values;
    values.reserve(ncol);
    for (int c = 0; c < ncol; ++c) values.push_back(column_value(r, i, c));
    state.rows.emplace_back(names, std::move(values));
  }
  // As on SQLite: no row count for a query, the changed rows for a write.
  std::string_view status = PQcmdStatus(const_cast<PGresult*>(r));
  const char* tuples = PQcmdTuples(const_cast<PGresult*>(r));
  state.rowcount = status.rfind("SELECT", 0) == 0 || !*tuples ? -1 : std::atoll(tuples);
  state.ready = true;
}

std::string percent_decoded(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size()) {
      int v = 0;
      auto [p, ec] = std::from_chars(raw.data() + i + 1, raw.data() + i + 3, v, 16);
      if (ec == std::errc() && p == raw.data() + i + 3) {
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += raw[i];
  }
  return out;
}

// The passwords a URL carries (in its authority or as a "password"
// parameter), as written and percent-decoded, for scrubbing them from a
// driver message.
std::vector<std::string> passwords_of(const std::string& url) {
  std::vector<std::string> raw;
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  size_t start = scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  size_t at = authority.rfind('@');
  size_t colon = authority.find(':');
  if (at != std::string::npos && colon < at)
    raw.push_back(authority.substr(colon + 1, at - colon - 1));
  if (size_t q = url.find('?'); q != std::string::npos) {
    size_t hash = url.find('#', q);
    for (const auto& p :
         base::split(url.substr(q + 1, hash == std::string::npos ? hash : hash - q - 1), "&"))
      if (base::lower(p.substr(0, p.find('='))) == "password" && p.find('=') != std::string::npos)
        raw.push_back(p.substr(p.find('=') + 1));
  }
  std::vector<std::string> out;
  for (const auto& r : raw) {
    if (r.empty()) continue;
    out.push_back(r);
    out.push_back(percent_decoded(r));
  }
  return out;
}

class PostgresConnection final : public Connection {
 public:
  explicit PostgresConnection(const std::string& url) {
    conn_ = PQconnectdb(url.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string why = connection_message(conn_);
      PQfinish(conn_);
      conn_ = nullptr;
      for (const auto& pw : passwords_of(url)) why = base::replace_all(why, pw, "***");
      throw OperationalError("cannot connect to the database at " + Store::db_redact(url) + ": " +
                             why);
    }
    // Notices (an object that already exists, no transaction in progress)
    // are the server talking to itself; the program prints its own output.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    if (PQsetClientEncoding(conn_, "UTF8") != 0) {
      std::string why = connection_message(conn_);
      PQfinish(conn_);
      conn_ = nullptr;
      throw OperationalError(why);
    }
  }

  ~PostgresConnection() override { close(); }

  std::string_view dialect() const override { return "postgres"; }
  int64_t round_trips() const override { return round_trips_; }

  Cursor execute(std::string_view sql, const Params& params) override {
    check_open();
    std::string text = params.empty() ? to_postgres(sql, false, false)
                                      : bind(to_postgres(sql, params.is_named(), true), params);
    auto state = std::make_shared<detail::CursorState>();
    if (pipelined_) {
      if (!in_transaction_) {
        send("BEGIN", nullptr);
        in_transaction_ = true;
      }
      send(text, state);
      state->wait = [this] { sync(); };
      return Cursor(std::move(state));
    }
    begin();
    Result r(PQexecParams(conn_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    ++round_trips_;
    if (!succeeded(r.get())) {
      // Postgres refuses everything after a failure in a transaction: undo it
      // first, then report.
      auto error = error_of(r.get(), conn_);
      abandon();
      std::rethrow_exception(error);
    }
    fill(*state, r.get());
    return Cursor(std::move(state));
  }

  void executescript(std::string_view script) override {
    check_open();
    const bool was_pipelined = pipelined_;
    if (was_pipelined) {
      sync();
      leave_pipeline();
    }
    begin();
    Result r(PQexec(conn_, std::string(script).c_str()));
    ++round_trips_;
    std::exception_ptr error;
    if (!succeeded(r.get())) {
      error = error_of(r.get(), conn_);
      abandon();
    } else {
      // A script may end the transaction itself.
      in_transaction_ = PQtransactionStatus(conn_) != PQTRANS_IDLE;
    }
    if (was_pipelined) enter_pipeline();
    if (error) std::rethrow_exception(error);
  }

  void commit() override {
    check_open();
    if (pipelined_) {
      if (in_transaction_) send("COMMIT", nullptr);
      in_transaction_ = false;
      sync();
      return;
    }
    if (!in_transaction_) return;
    in_transaction_ = false;
    Result r(PQexec(conn_, "COMMIT"));
    ++round_trips_;
    if (!succeeded(r.get())) std::rethrow_exception(error_of(r.get(), conn_));
  }

  void rollback() override {
    check_open();
    if (pipelined_) {
      drain();
      if (in_transaction_) {
        send("ROLLBACK", nullptr);
        in_transaction_ = false;
        drain();
      }
      return;
    }
    abandon();
  }

  void close() override {
    if (!conn_) return;
    fail_pending(std::make_exception_ptr(OperationalError("the connection was closed")));
    PQfinish(conn_);
    conn_ = nullptr;
    pipelined_ = false;
    in_transaction_ = false;
  }

  void set_pipelining(bool on) override { pipelining_ = on; }

  void batch(const std::function<void()>& work) override {
    check_open();
    if (pipelined_ || !pipelining_) {  // already inside a batch, or asked not to
      work();
      return;
    }
    enter_pipeline();
    try {
      work();
      sync();
    } catch (...) {
      try {
        drain();
        leave_pipeline();
        abandon();
      } catch (const std::exception&) {
        // The error of the batch is the one worth reporting.
      }
      pipelined_ = false;
      throw;
    }
    leave_pipeline();
  }

 private:
  bool pipelining_ = true;

  void check_open() const {
    if (!conn_) throw OperationalError("Cannot operate on a closed database.");
  }

  // The transaction starts with the first statement after a commit or rollback.
  void begin() {
    if (in_transaction_) return;
    Result r(PQexec(conn_, "BEGIN"));
    ++round_trips_;
    if (!succeeded(r.get())) std::rethrow_exception(error_of(r.get(), conn_));
    in_transaction_ = true;
  }

  // Rolls the open transaction back outside a pipeline, ignoring a failure:
  // a connection that cannot roll back has lost its transaction anyway.
  void abandon() {
    if (!in_transaction_) return;
    in_transaction_ = false;
    Result r(PQexec(conn_, "ROLLBACK"));
    ++round_trips_;
  }

  std::string literal(const Value& v) {
    const auto& raw = v.raw();
    if (std::holds_alternative<std::monostate>(raw)) return "NULL";
    if (auto i = std::get_if<int64_t>(&raw)) {
      // Parenthesised, so that "x -?" cannot become the comment "x --1".
      std::string digits = std::to_string(*i);
      if (*i >= 0) return digits;
      std::string wrapped(1, '(');
      wrapped.append(digits).push_back(')');
      return wrapped;
    }
    if (auto d = std::get_if<double>(&raw)) {
      std::string text;
      if (std::isnan(*d)) {
        text = "NaN";
      } else if (std::isinf(*d)) {
        text = *d > 0 ? "Infinity" : "-Infinity";
      } else {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, *d);  // shortest round-tripping form
        text.assign(buf, res.ptr);
      }
      return "'" + text + "'::float8";
    }
    const auto& s = std::get<std::string>(raw);
    if (s.find('\0') != std::string::npos)
      throw OperationalError("A string literal cannot contain NUL (0x00) characters.");
    char* quoted = PQescapeLiteral(conn_, s.data(), s.size());
    if (!quoted) throw OperationalError(connection_message(conn_));
    std::string out(quoted);
    PQfreemem(quoted);
    return out;
  }

  // Substitutes the quoted literals for the placeholders to_postgres wrote;
  // "%%" goes back to "%". A value is inserted once and never scanned again.
  std::string bind(const std::string& text, const Params& params) {
    std::string out;
    out.reserve(text.size() + 64);
    size_t used = 0;
    const auto& positional = params.positional();
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c != '%' || i + 1 == text.size()) {
        out += c;
        continue;
      }
      char n = text[i + 1];
      if (n == '%') {
        out += '%';
        ++i;
      } else if (n == 's') {
        if (params.is_named())
          throw OperationalError("You did not supply a value for binding parameter ?.");
        if (used < positional.size()) out += literal(positional[used]);
        ++used;
        ++i;
      } else if (n == '(') {
        size_t close = text.find(")s", i + 2);
        if (close == std::string::npos) {
          out += c;
          continue;
        }
        std::string name = text.substr(i + 2, close - i - 2);
        const Value* found = nullptr;
        for (const auto& [k, v] : params.named_values())
          if (k == name) found = &v;
        if (!found)
          throw OperationalError("You did not supply a value for binding parameter :" + name + ".");
        out += literal(*found);
        i = close + 1;
      } else {
        out += c;
      }
    }
    if (!params.is_named() && used != positional.size())
      throw OperationalError("Incorrect number of bindings supplied. The current statement uses " +
                             std::to_string(used) + ", and there are " +
                             std::to_string(positional.size()) + " supplied.");
    return out;
  }

  // --- pipeline mode ---------------------------------------------------------

  void enter_pipeline() {
    if (!PQenterPipelineMode(conn_)) throw OperationalError(connection_message(conn_));
    pipelined_ = true;
  }

  void leave_pipeline() {
    drain();
    if (!PQexitPipelineMode(conn_)) throw OperationalError(connection_message(conn_));
    pipelined_ = false;
  }

  // Queues one statement; `state` (null for BEGIN, COMMIT, ROLLBACK) receives
  // its outcome at the next synchronisation.
  void send(const std::string& text, std::shared_ptr<detail::CursorState> state) {
    if (!PQsendQueryParams(conn_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) {
      auto error = std::make_exception_ptr(OperationalError(connection_message(conn_)));
      if (state) {
        state->error = error;
        state->ready = true;
      }
      std::rethrow_exception(error);
    }
    pending_.push_back(std::move(state));
  }

  // Waits for every queued statement. Returns the first failure, after which
  // the server skipped the rest up to the synchronisation point.
  std::exception_ptr collect() {
    if (pending_.empty()) return nullptr;
    if (!PQpipelineSync(conn_)) {
      auto error = std::make_exception_ptr(OperationalError(connection_message(conn_)));
      fail_pending(error);
      return error;
    }
    ++round_trips_;
    std::exception_ptr first;
    while (!pending_.empty()) {
      auto state = std::move(pending_.front());
      pending_.pop_front();
      Result r(PQgetResult(conn_));
      std::exception_ptr error;
      if (!r) {
        error = std::make_exception_ptr(OperationalError(connection_message(conn_)));
      } else if (PQresultStatus(r.get()) == PGRES_PIPELINE_ABORTED) {
        error =
            first ? first
                  : std::make_exception_ptr(OperationalError("statement skipped after a failure"));
      } else if (!succeeded(r.get())) {
        error = error_of(r.get(), conn_);
      } else if (state) {
        fill(*state, r.get());
      }
      if (error && !first) first = error;
      if (state && error) {
        state->error = error;
        state->ready = true;
      }
      if (r)  // read up to the end of this statement's results
        while (Result extra{PQgetResult(conn_)}) {
        }
      if (PQstatus(conn_) == CONNECTION_BAD) {
        fail_pending(first);
        return first;
      }
    }
    Result marker(PQgetResult(conn_));  // the synchronisation point itself
    return first;
  }

  // Synchronises; a failure rolls the transaction back and is thrown.
  void sync() {
    std::exception_ptr error = collect();
    if (!error) return;
    in_transaction_ = false;
    if (PQstatus(conn_) != CONNECTION_BAD) {
      try {
        send("ROLLBACK", nullptr);
        collect();
      } catch (const std::exception&) {
      }
    }
    std::rethrow_exception(error);
  }

  // Synchronises, keeping failures on their cursors only.
  void drain() {
    std::exception_ptr error = collect();
    if (error && in_transaction_ && PQstatus(conn_) != CONNECTION_BAD) {
      in_transaction_ = false;
      send("ROLLBACK", nullptr);
      collect();
    }
  }

  void fail_pending(std::exception_ptr error) {
    for (auto& state : pending_) {
      if (!state) continue;
      state->error = error;
      state->ready = true;
    }
    pending_.clear();
  }

  PGconn* conn_ = nullptr;
  bool in_transaction_ = false;
  bool pipelined_ = false;
  std::deque<std::shared_ptr<detail::CursorState>> pending_;
  int64_t round_trips_ = 0;
};

}  // namespace

std::unique_ptr<Connection> connect_postgres(const std::string& url) {
  return std::make_unique<PostgresConnection>(url);
}

}  // namespace quorvane::core
