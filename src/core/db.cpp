/*
 * Implements read conversions, equality and hashing for database values, column access by name for
 * rows, and the deferred result of a cursor. A Value converts between null, integer, real and text
 * on demand. A Row finds columns through a names list shared by the rows of one result. A Cursor
 * settles its shared state before any read: it waits on a pipelined connection and rethrows an
 * error from a queued statement.
 */
#include "core/db.h"

#include <charconv>
#include <cmath>
#include <functional>

#include "base/text.h"

namespace quorvane::core {

int64_t Value::as_int() const {
  if (auto p = std::get_if<int64_t>(&v_)) return *p;
  // Truncates toward zero: 2.9 gives 2, and -2.9 gives -2.
  if (auto p = std::get_if<double>(&v_)) return static_cast<int64_t>(*p);
  if (auto p = std::get_if<std::string>(&v_)) {
    int64_t out = 0;
    // from_chars stops at the first non-digit and leaves out at 0 when nothing parses or the
    // number overflows. So "12abc" gives 12 and "abc" gives 0.
    std::from_chars(p->data(), p->data() + p->size(), out);
    return out;
  }
  return 0;
}

double Value::as_real() const {
  if (auto p = std::get_if<double>(&v_)) return *p;
  if (auto p = std::get_if<int64_t>(&v_)) return static_cast<double>(*p);
  // Text that does not parse reads as 0.0.
  if (auto p = std::get_if<std::string>(&v_)) return std::strtod(p->c_str(), nullptr);
  return 0;
}

std::string Value::as_text() const {
  if (auto p = std::get_if<std::string>(&v_)) return *p;
  if (auto p = std::get_if<int64_t>(&v_)) return std::to_string(*p);
  if (auto p = std::get_if<double>(&v_)) {
    char buf[64];
    // to_chars writes the shortest text that reads back as the same double, so 1.0 comes out as
    // "1" and the suffix below restores "1.0". Exponent forms contain 'e', and inf and nan contain
    // 'n', so they stay as written.
    auto res = std::to_chars(buf, buf + sizeof buf, *p);
    std::string s(buf, res.ptr);
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
  }
  return {};
}

std::optional<std::string> Value::opt_text() const {
  if (is_null()) return std::nullopt;
  return as_text();
}

std::optional<int64_t> Value::opt_int() const {
  if (is_null()) return std::nullopt;
  return as_int();
}

std::string Value::repr() const {
  if (is_null()) return "null";
  if (is_text()) return base::quoted(std::get<std::string>(v_));
  return as_text();
}

bool Value::operator==(const Value& o) const {
  // A mixed pair compares as doubles, so integer 3 equals real 3.0. Two integers compare exactly,
  // which keeps precision above 2^53.
  if ((is_int() || is_real()) && (o.is_int() || o.is_real())) {
    if (is_int() && o.is_int()) return std::get<int64_t>(v_) == std::get<int64_t>(o.v_);
    return as_real() == o.as_real();
  }
  // Otherwise the variant's own equality applies: null equals null, text equals equal text, and a
  // number never equals text.
  return v_ == o.v_;
}

size_t Value::hash() const {
  if (is_null()) return 0x9e3779b9;
  if (is_int()) return std::hash<int64_t>{}(std::get<int64_t>(v_));
  if (is_real()) {
    double d = std::get<double>(v_);
    // A whole real within int64 range hashes as that integer, so 3 and 3.0, which compare equal,
    // also hash alike.
    if (std::trunc(d) == d && std::fabs(d) < 9.2e18)
      return std::hash<int64_t>{}(static_cast<int64_t>(d));
    return std::hash<double>{}(d);
  }
  return std::hash<std::string>{}(std::get<std::string>(v_));
}

const std::vector<std::string>& Row::names() const {
  static const std::vector<std::string> kEmpty;
  // A default-built row has no names and answers with an empty list.
  return names_ ? *names_ : kEmpty;
}

const Value& Row::operator[](std::string_view name) const {
  const auto& n = names();
  // A linear scan: when a result repeats a column name, the first column wins.
  for (size_t i = 0; i < n.size(); ++i)
    if (n[i] == name) return values_[i];
  throw std::out_of_range("no column named " + base::quoted(name));
}

bool Row::has(std::string_view name) const {
  for (const auto& n : names())
    if (n == name) return true;
  return false;
}

std::vector<std::pair<std::string, Value>> Row::mapping() const {
  std::vector<std::pair<std::string, Value>> out;
  const auto& n = names();
  for (size_t i = 0; i < values_.size(); ++i) out.emplace_back(n[i], values_[i]);
  return out;
}

std::string Row::repr() const {
  std::string out = "Row(";
  const auto& n = names();
  for (size_t i = 0; i < values_.size(); ++i) {
    if (i) out += ", ";
    out += n[i] + "=" + values_[i].repr();
  }
  return out + ")";
}

bool Row::operator==(const Row& o) const { return names() == o.names() && values_ == o.values_; }

size_t Row::hash() const {
  size_t h = 0;
  // Both names and values feed the hash, matching operator==, which compares both.
  for (const auto& n : names()) h = h * 31 + std::hash<std::string>{}(n);
  for (const auto& v : values_) h = h * 131 + v.hash();
  return h;
}

void Cursor::settle() const {
  // The wait runs only while the state is not ready. A stored error is rethrown on every later
  // read, not only the first.
  if (!state_->ready && state_->wait) state_->wait();
  if (state_->error) std::rethrow_exception(state_->error);
}

const std::vector<Row>& Cursor::rows() const& {
  settle();
  return state_->rows;
}

std::vector<Row> Cursor::rows() && {
  settle();
  // Another cursor may share the state (a copy); leave it intact then.
  if (state_.use_count() > 1) return state_->rows;
  return std::move(state_->rows);
}

std::optional<Row> Cursor::one() const {
  const auto& r = rows();
  if (r.empty()) return std::nullopt;
  return r.front();
}

int64_t Cursor::rowcount() const {
  settle();
  return state_->rowcount;
}

const std::vector<std::string>& Cursor::columns() const {
  settle();
  static const std::vector<std::string> kEmpty;
  // A state with no column list reads as no columns.
  return state_->columns ? *state_->columns : kEmpty;
}

}  // namespace quorvane::core
