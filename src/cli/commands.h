// The command table: every command, its help, options, defaults and the name
// of its handler. The parser and the help are both built from it, so adding a
// command is one entry here and one line in handlers.cpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"

namespace quorvane::cli {

struct OptionSpec {
  std::string name;  // without dashes; for a positional, its placeholder
  OptionKind kind = OptionKind::text;
  std::string help;
  std::optional<std::string> default_value;  // as typed on a command line
  bool required = false;
  std::vector<std::string> choices;  // OptionKind::choice only
  std::string metavar;               // shown in help; derived from the name when empty

  OptionSpec def(std::string value) const;
  OptionSpec require() const;
  OptionSpec meta(std::string value) const;
  // "--max-warnings" or, for a positional, "sql".
  std::string flag_name() const;
  // The placeholder shown after the option: "TENANT", "N".
  std::string placeholder() const;
};

OptionSpec text_option(std::string name, std::string help = "");
OptionSpec integer_option(std::string name, std::string help = "");
OptionSpec number_option(std::string name, std::string help = "");
OptionSpec flag_option(std::string name, std::string help = "");
OptionSpec texts_option(std::string name, std::string help = "");
OptionSpec integers_option(std::string name, std::string help = "");
OptionSpec choice_option(std::string name, std::vector<std::string> choices, std::string help = "");
OptionSpec positional_option(std::string name, std::string help = "");

struct CommandSpec {
  std::string group;  // "collect" for a collect kind; empty for a command of its own
  std::string name;   // "hubspot", "roster"
  std::string help;
  std::vector<OptionSpec> options;
  std::string handler;  // key into the handler table (handlers.cpp)

  // "collect hubspot", "roster".
  std::string full_name() const { return group.empty() ? name : group + " " + name; }
};

// A command that only groups others ("collect" and its kinds).
struct GroupSpec {
  std::string name;
  std::string help;
};

const std::vector<GroupSpec>& command_groups();
// Every command, grouped commands first, in the order the help lists them.
const std::vector<CommandSpec>& command_table();

}  // namespace quorvane::cli
