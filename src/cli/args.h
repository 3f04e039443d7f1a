// What a command handler receives and how it stops.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::cli {

// Ends a command with a message on standard error and an exit status. Thrown
// by handlers (and the tenant helpers they call); caught in one place, the
// frame, which prints the message and returns the status.
struct Stop : std::runtime_error {
  Stop(int status, std::string message) : std::runtime_error(std::move(message)), status(status) {}
  int status;
};

// The shapes an option can take.
enum class OptionKind {
  text,        // --name VALUE
  integer,     // --name N
  number,      // --name X (a decimal number)
  flag,        // --name
  texts,       // --name VALUE, repeatable; every occurrence in order
  integers,    // --name [N ...], zero or more integers
  choice,      // --name VALUE, one of a fixed list
  positional,  // an optional positional text
};

// One parsed option's value. Absent options that have a default hold the
// default; absent options without one hold nothing.
struct ArgValue {
  OptionKind kind = OptionKind::text;
  std::optional<std::string> text;
  std::optional<int64_t> integer;
  std::optional<double> number;
  bool flag = false;
  std::vector<std::string> texts;  // repeatable text
  std::vector<int64_t> integers;   // zero or more integers
  bool given = false;              // named on the command line
};

// Typed access to the parsed options of one command, by the option's name
// without its dashes ("tenant", "max-warnings") or a positional's name.
// Asking for a name the command does not declare, or for the wrong type, is a
// programming error (std::logic_error).
using ArgValues = std::map<std::string, ArgValue, std::less<>>;

class Args {
 public:
  Args() = default;
  Args(std::string command, ArgValues values)
      : command_(std::move(command)), values_(std::move(values)) {}

  // The command as typed: "roster", "collect hubspot".
  const std::string& command() const { return command_; }
  // Whether the command declares the option.
  bool has(std::string_view name) const;
  // Whether the option was named on the command line.
  bool given(std::string_view name) const;

  std::optional<std::string> optional_text(std::string_view name) const;
  // Throws std::logic_error when absent (use only for required or defaulted options).
  std::string text(std::string_view name) const;
  std::optional<int64_t> optional_integer(std::string_view name) const;
  int64_t integer(std::string_view name) const;
  std::optional<double> optional_number(std::string_view name) const;
  double number(std::string_view name) const;
  bool flag(std::string_view name) const;
  const std::vector<std::string>& list(std::string_view name) const;
  const std::vector<int64_t>& integers(std::string_view name) const;

 private:
  const ArgValue& at(std::string_view name, std::initializer_list<OptionKind> kinds) const;
  std::string command_;
  ArgValues values_;
};

using Handler = int (*)(const Args&);

}  // namespace quorvane::cli
