// The command frame: parses the arguments with the command table, runs the
// selected handler and turns its outcome into the exit status: 0 done, 1 a
// handler stopped with a message (or an error nothing turned into one), 2 a
// usage error or a refusal.
#pragma once

#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"

namespace quorvane::cli {

struct ParseResult {
  enum class Outcome {
    run,          // `command` and `args` are set
    help,         // `text` goes to standard output, status 0
    usage_error,  // `text` (usage line and error) goes to standard error, status 2
  };
  Outcome outcome = Outcome::usage_error;
  const CommandSpec* command = nullptr;
  Args args;
  std::string text;
};

// The parser built from the command table. Parsing has no side effects.
class Parser {
 public:
  // `arguments` excludes the program name.
  ParseResult parse(const std::vector<std::string>& arguments) const;
};

Parser build_parser();

// Help texts, built from the table.
std::string top_help();
std::string group_help(const GroupSpec& group);
std::string command_help(const CommandSpec& command);
// "usage: quorvane roster --tenant TENANT [--out DIR] ...", wrapped, with a line end.
std::string usage_line(const CommandSpec& command);

// Runs one invocation; `arguments` excludes the program name. Returns the
// exit status.
int main(const std::vector<std::string>& arguments);
int main(int argc, char** argv);

}  // namespace quorvane::cli
