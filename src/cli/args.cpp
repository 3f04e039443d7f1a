/*
 * Typed reads of one command's parsed options. Every getter goes through at(), which finds the
 * option by name and checks that its recorded kind is one the getter accepts. A handler that asks
 * for an undeclared option or for the wrong type therefore fails at once with std::logic_error
 * instead of reading an empty field. The optional_ getters return what was stored, and the plain
 * ones also insist that a value is there.
 */
#include "cli/args.h"

#include <algorithm>

namespace quorvane::cli {

namespace {
// Every kind, for given(), which reads only the given field that all kinds share.
constexpr std::initializer_list<OptionKind> kAny = {
    OptionKind::text,  OptionKind::integer,  OptionKind::number, OptionKind::flag,
    OptionKind::texts, OptionKind::integers, OptionKind::choice, OptionKind::positional};
// The kinds whose value lives in ArgValue::text, because the parser stores choices and positionals
// there as well as plain text.
constexpr std::initializer_list<OptionKind> kText = {OptionKind::text, OptionKind::choice,
                                                     OptionKind::positional};
}  // namespace

const ArgValue& Args::at(std::string_view name, std::initializer_list<OptionKind> kinds) const {
  // values_ compares with std::less<>, so a string_view key is looked up without building a
  // std::string.
  auto it = values_.find(name);
  if (it == values_.end())
    throw std::logic_error("command '" + command_ + "' has no option '" + std::string(name) + "'");
  if (std::find(kinds.begin(), kinds.end(), it->second.kind) == kinds.end())
    throw std::logic_error("option '" + std::string(name) + "' of '" + command_ +
                           "' is read as the wrong type");
  return it->second;
}

// Unlike given(), never throws: an undeclared name just gives false.
bool Args::has(std::string_view name) const { return values_.find(name) != values_.end(); }
bool Args::given(std::string_view name) const { return at(name, kAny).given; }

std::optional<std::string> Args::optional_text(std::string_view name) const {
  return at(name, kText).text;
}

std::string Args::text(std::string_view name) const {
  const auto& v = at(name, kText).text;
  // A text option that is absent and has no default holds nothing; this refuses that case rather
  // than returning an empty string.
  if (!v) throw std::logic_error("option '" + std::string(name) + "' has no value");
  return *v;
}

std::optional<int64_t> Args::optional_integer(std::string_view name) const {
  return at(name, {OptionKind::integer}).integer;
}

int64_t Args::integer(std::string_view name) const {
  const auto& v = at(name, {OptionKind::integer}).integer;
  if (!v) throw std::logic_error("option '" + std::string(name) + "' has no value");
  return *v;
}

std::optional<double> Args::optional_number(std::string_view name) const {
  return at(name, {OptionKind::number}).number;
}

double Args::number(std::string_view name) const {
  const auto& v = at(name, {OptionKind::number}).number;
  if (!v) throw std::logic_error("option '" + std::string(name) + "' has no value");
  return *v;
}

bool Args::flag(std::string_view name) const { return at(name, {OptionKind::flag}).flag; }

const std::vector<std::string>& Args::list(std::string_view name) const {
  return at(name, {OptionKind::texts}).texts;
}

const std::vector<int64_t>& Args::integers(std::string_view name) const {
  return at(name, {OptionKind::integers}).integers;
}

}  // namespace quorvane::cli
