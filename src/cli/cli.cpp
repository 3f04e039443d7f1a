/*
 * Builds the command-line parser from the command table, renders the help texts from the same
 * table, and runs one invocation. Parser::parse first looks for -h or --help by hand, then
 * registers a CLI11 subcommand for each group and command and binds each command's options by
 * kind. It then parses and, on success, converts the parsed strings into Args for the command that
 * was entered. Parse failures become a usage line plus an error, with its own wording for missing
 * or unknown commands and kinds. main prints help or errors and maps outcomes and exceptions to
 * the exit status.
 */
#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>

#include "base/paths.h"
#include "base/text.h"
#include "cli/handlers.h"

#ifndef QUORVANE_VERSION
// Version printed by --version when the build does not define one.
#define QUORVANE_VERSION "0.0.1"
#endif

namespace quorvane::cli {

namespace {

// Line width that the help texts wrap to.
constexpr size_t kWidth = 80;
constexpr const char* kProgram = "quorvane";

// ---- values ---------------------------------------------------------------

std::optional<int64_t> to_integer(std::string_view text) {
  // One leading '+' is dropped because from_chars does not accept it; the check below then rejects
  // a bare "+" and "++5", so "+5" reads as 5.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "12abc" and out-of-range values give nothing rather than
  // 12 or a clamped number.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> to_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan"; isfinite turns those away, so only finite values pass.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// A CLI11 validator accepts a value by returning an empty string; any other string is the error
// text shown to the user.
CLI::Validator integer_check() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        // An empty value is what a zero-or-more option records when given bare.
        if (value.empty() || to_integer(value)) return {};
        return base::quoted(value) + " is not an integer";
      },
      "N");
}

CLI::Validator number_check() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        if (to_number(value)) return {};
        return base::quoted(value) + " is not a number";
      },
      "NUMBER");
}

CLI::Validator choice_check(std::vector<std::string> choices) {
  return CLI::Validator(
      [choices](std::string& value) -> std::string {
        for (const auto& c : choices)
          if (c == value) return {};
        return base::quoted(value) + " is not one of " + base::quoted_list(choices);
      },
      "CHOICE");
}

// ---- help -----------------------------------------------------------------

// `tokens` joined by blanks and wrapped to kWidth, every line after the first
// indented by `indent` spaces; the first line starts at column `start`. A
// token is never broken.
std::string wrap_tokens(const std::vector<std::string>& tokens, size_t start, size_t indent) {
  // column tracks the printed width of the current line, so a token can move to the next line
  // before the line overflows.
  std::string out;
  size_t column = start;
  bool line_empty = true;
  for (const auto& token : tokens) {
    // Empty tokens are skipped so that they never add a separating blank.
    if (token.empty()) continue;
    // Only a non-empty line is broken, so a token longer than the width still goes alone on a
    // line. Example: at column 75, a 5-character token needs 75 + 1 + 5 = 81 > 80, so it starts
    // the next line at column indent.
    if (!line_empty && column + 1 + token.size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += token;
    column += token.size();
    line_empty = false;
  }
  return out;
}

std::string wrap(const std::string& words, size_t start, size_t indent) {
  return wrap_tokens(base::split(words, " "), start, indent);
}

// One help row: `left` in a column of `width` from `indent`, then the text.
std::string row(size_t indent, const std::string& left, size_t width, const std::string& text) {
  std::string out = std::string(indent, ' ') + left;
  if (text.empty()) return out + "\n";
  size_t column = indent + left.size();
  size_t text_at = indent + width;
  // Keeps at least two blanks before the text. Example: indent 2, width 28 and a 25-character left
  // part end at column 27; because 27 + 2 > 28, the text starts on the next line at column 28. A
  // 20-character left part ends at 22 and gets 6 blanks.
  if (column + 2 > text_at) {
    out += "\n" + std::string(text_at, ' ');
  } else {
    out += std::string(text_at - column, ' ');
  }
  // Continuation lines of the text line up under its first line.
  return out + wrap(text, text_at, text_at) + "\n";
}

std::string option_left(const OptionSpec& o) {
  // Gives the left column of a help row and the usage token: flags bare, zero-or-more integers
  // with a repeat marker, positionals by name in brackets, and every other option with its
  // placeholder.
  switch (o.kind) {
    case OptionKind::flag:
      return o.flag_name();
    case OptionKind::integers:
      return o.flag_name() + " [" + o.placeholder() + " ...]";
    case OptionKind::positional:
      return "[" + o.name + "]";
    default:
      return o.flag_name() + " " + o.placeholder();
  }
}

std::string option_text(const OptionSpec& o) {
  std::string text = o.help;
  auto add = [&](const std::string& note) { text += text.empty() ? note : " " + note; };
  // Notes are added only when the help text does not already say them, so a help that mentions
  // "repeatable" or "default" is not doubled.
  if (o.kind == OptionKind::texts && text.find("repeatable") == std::string::npos)
    add("(repeatable)");
  if (o.required) add("(required)");
  if (o.default_value && text.find("default") == std::string::npos)
    add("(default: " + *o.default_value + ")");
  return text;
}

constexpr size_t kOptionColumn = 28;

std::string options_block(const CommandSpec& c, size_t indent) {
  std::string out;
  for (const auto& o : c.options) out += row(indent, option_left(o), kOptionColumn, option_text(o));
  return out;
}

std::vector<std::string> usage_tokens(const CommandSpec& c) {
  std::vector<std::string> tokens;
  for (const auto& o : c.options) {
    std::string left = option_left(o);
    // Required options and positionals appear without brackets; every other option is shown as
    // optional inside brackets.
    bool bare = o.required || o.kind == OptionKind::positional;
    tokens.push_back(bare ? left : "[" + left + "]");
  }
  return tokens;
}

const CommandSpec* find_command(const std::string& group, const std::string& name) {
  for (const auto& c : command_table())
    if (c.group == group && c.name == name) return &c;
  return nullptr;
}

const GroupSpec* find_group(const std::string& name) {
  for (const auto& g : command_groups())
    if (g.name == name) return &g;
  return nullptr;
}

// The top-level names in help order: each group at the place of its first
// member, then the plain commands.
std::vector<std::string> top_names() {
  std::vector<std::string> names;
  for (const auto& c : command_table()) {
    const std::string& top = c.group.empty() ? c.name : c.group;
    // Only a name equal to the previous one is merged, so a group whose commands sit together in
    // the table appears once, at the place of its first command.
    if (names.empty() || names.back() != top) names.push_back(top);
  }
  return names;
}

std::vector<std::string> kinds_of(const std::string& group) {
  std::vector<std::string> kinds;
  for (const auto& c : command_table())
    if (c.group == group) kinds.push_back(c.name);
  return kinds;
}

// ---- parsing --------------------------------------------------------------

struct Bound {
  const CommandSpec* spec;
  CLI::App* app;
  std::vector<CLI::Option*> options;  // parallel to spec->options
  // CLI11 keeps a reference to each flag's bool; a deque keeps references to existing elements
  // valid while more are pushed, which a vector's reallocation would not.
  std::deque<bool> flags;             // storage for flag options
};

void bind(Bound& b) {
  for (const auto& o : b.spec->options) {
    CLI::Option* opt = nullptr;
    switch (o.kind) {
      case OptionKind::flag: {
        b.flags.push_back(false);
        // The flag writes straight into the bool just pushed; collect_args reads the flags back in
        // the same option order with its own counter.
        opt = b.app->add_flag(o.flag_name(), b.flags.back(), o.help);
        break;
      }
      case OptionKind::positional:
        opt = b.app->add_option(o.name, o.help);
        break;
      case OptionKind::texts:
        opt = b.app->add_option(o.flag_name(), o.help)
                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        break;
      case OptionKind::integers:
        // expected(0, max) with TakeAll collects every value from every occurrence, and
        // allow_extra_args lets the values follow as separate words.
        opt = b.app->add_option(o.flag_name(), o.help)
                  ->expected(0, CLI::detail::expected_max_vector_size)
                  ->allow_extra_args(true)
                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                  ->check(integer_check());
        break;
      case OptionKind::integer:
        opt = b.app->add_option(o.flag_name(), o.help)->check(integer_check());
        break;
      case OptionKind::number:
        opt = b.app->add_option(o.flag_name(), o.help)->check(number_check());
        break;
      case OptionKind::choice:
        opt = b.app->add_option(o.flag_name(), o.help)->check(choice_check(o.choices));
        break;
      case OptionKind::text:
        opt = b.app->add_option(o.flag_name(), o.help);
        break;
    }
    // Flags take no value, so only valued options get a placeholder for CLI11's messages.
    if (o.kind != OptionKind::flag) opt->type_name(o.placeholder());
    if (o.required) opt->required();
    // options is filled in the same order as spec->options, which collect_args relies on when it
    // indexes both with one i.
    b.options.push_back(opt);
  }
}

// The values of a parsed command: given ones converted (the validators
// already vouched for them), absent ones from their defaults.
Args collect_args(const Bound& b) {
  ArgValues values;
  size_t flag_index = 0;
  for (size_t i = 0; i < b.spec->options.size(); ++i) {
    const OptionSpec& o = b.spec->options[i];
    const CLI::Option* opt = b.options[i];
    ArgValue v;
    v.kind = o.kind;
    // count() counts occurrences on the command line, so a bare flag or a bare zero-or-more option
    // still counts as given.
    v.given = opt->count() > 0;
    const auto& results = opt->results();
    std::optional<std::string> single = o.default_value;
    // A single-valued option takes its last result; with no occurrence, the default, or nothing,
    // remains.
    if (v.given && !results.empty()) single = results.back();
    switch (o.kind) {
      case OptionKind::flag:
        v.flag = b.flags[flag_index++];
        break;
      case OptionKind::texts:
        if (v.given) v.texts = results;
        break;
      case OptionKind::integers:
        for (const auto& r : results)
          if (!r.empty()) v.integers.push_back(*to_integer(r));
        break;
      case OptionKind::integer:
        // Defaults do not pass through the validator, so a default that is not an integer leaves
        // the optional empty here.
        if (single) v.integer = to_integer(*single);
        break;
      case OptionKind::number:
        if (single) v.number = to_number(*single);
        break;
      default:
        // Text, choice and positional values all land in text, matching kText in Args.
        v.text = single;
        break;
    }
    values.emplace(o.name, std::move(v));
  }
  // The Args carry the command's full name, which its logic_error messages quote.
  return Args(b.spec->full_name(), std::move(values));
}

// The deepest command or group the parser had entered: (group, command).
std::pair<const GroupSpec*, const Bound*> deepest(const CLI::App& app,
                                                  const std::deque<Bound>& bound) {
  const GroupSpec* group = nullptr;
  const CLI::App* at = &app;
  while (true) {
    // get_subcommands() lists only the subcommands that were parsed, so the walk follows the path
    // the user typed, one level at a time.
    auto subs = at->get_subcommands();
    if (subs.empty()) break;
    at = subs.front();
    // A match in bound means a command was reached and ends the walk; otherwise a group named on
    // the way is kept for the group's own messages.
    for (const auto& b : bound)
      if (b.app == at) return {group, &b};
    if (const GroupSpec* g = find_group(at->get_name())) group = g;
  }
  return {group, nullptr};
}

std::string top_usage() { return std::string("usage: ") + kProgram + " <command> [options]\n"; }

std::string group_usage(const GroupSpec& g) {
  return std::string("usage: ") + kProgram + " " + g.name + " <kind> [options]\n";
}

// The word right after `after` (or the first word), when it is not an option.
std::optional<std::string> word_after(const std::vector<std::string>& args,
                                      const std::string& after) {
  size_t i = 0;
  if (!after.empty()) {
    while (i < args.size() && args[i] != after) ++i;
    if (i == args.size()) return std::nullopt;
    ++i;
  }
  // An empty word still counts as a word, and anything that starts with '-' is an option and
  // yields nothing. Example: for "collect foo --x", the word after "collect" is "foo".
  if (i < args.size() && (args[i].empty() || args[i][0] != '-')) return args[i];
  return std::nullopt;
}

// Help asked for anywhere (before a "--") wins over every other problem with
// the arguments: the help of the command the leading words name.
std::optional<std::string> help_requested(const std::vector<std::string>& args) {
  bool asked = false;
  for (const auto& a : args) {
    // Arguments after "--" are values, so a "-h" there is not a request for help.
    if (a == "--") break;
    if (a == "-h" || a == "--help") asked = true;
  }
  if (!asked) return std::nullopt;
  // Which help is shown depends only on the leading words: a plain command, a group, or a group
  // followed by one of its kinds; anything else falls back to the top help.
  if (args.empty()) return top_help();
  if (const CommandSpec* c = find_command("", args[0])) return command_help(*c);
  if (const GroupSpec* g = find_group(args[0])) {
    if (args.size() > 1)
      if (const CommandSpec* c = find_command(g->name, args[1])) return command_help(*c);
    return group_help(*g);
  }
  return top_help();
}

ParseResult usage_error(std::string usage, const std::string& message) {
  ParseResult r;
  r.outcome = ParseResult::Outcome::usage_error;
  // The usage text already ends in a line end, so the error follows on the next line.
  r.text = std::move(usage) + kProgram + ": error: " + message + "\n";
  return r;
}

}  // namespace

std::string usage_line(const CommandSpec& c) {
  std::vector<std::string> tokens = {std::string("usage: ") + kProgram, c.full_name()};
  for (auto& t : usage_tokens(c)) tokens.push_back(std::move(t));
  // Wrapped usage lines continue indented by 8 blanks.
  return wrap_tokens(tokens, 0, 8) + "\n";
}

std::string command_help(const CommandSpec& c) {
  std::string out = usage_line(c) + "\n" + wrap(c.help, 0, 0) + "\n\noptions:\n";
  out += options_block(c, 2);
  out += row(2, "-h, --help", kOptionColumn, "show this help and exit");
  return out;
}

std::string group_help(const GroupSpec& g) {
  std::string out = group_usage(g) + "\n" + g.help + "\n\nkinds:\n";
  for (const auto& c : command_table())
    if (c.group == g.name) out += row(2, c.name, 16, c.help);
  out += "\n" + std::string(kProgram) + " " + g.name + " <kind> --help shows one kind's options.\n";
  for (const auto& c : command_table()) {
    if (c.group != g.name) continue;
    out += "\n" + c.full_name() + ":\n" + options_block(c, 2);
  }
  return out;
}

std::string top_help() {
  std::string out = top_usage();
  out += "\n";
  out += wrap(
             "Keeps one graph of an organisation's automations and, for each, the fields it "
             "reads, writes, triggers on, enrols on or filters on.",
             0, 0) +
         "\n\nexamples:\n";
  out += "  quorvane collect hubspot --tenant <id>\n";
  out += "  quorvane roster --tenant <id>\n";
  out += "  quorvane impact --tenant <id> --field hubspot:contact.some_field\n";
  out += "\ncommands:\n";
  // Each group prints with its kinds indented beneath it; a name that is neither a group nor a
  // plain command prints nothing.
  for (const auto& name : top_names()) {
    if (const GroupSpec* g = find_group(name)) {
      out += row(2, g->name + " <kind>", 20, g->help);
      for (const auto& c : command_table())
        if (c.group == g->name) out += row(4, c.name, 18, c.help);
    } else if (const CommandSpec* c = find_command("", name)) {
      out += row(2, c->name, 20, c->help);
    }
  }
  out += "\noptions of each command (quorvane <command> --help shows one):\n";
  for (const auto& c : command_table()) {
    out += "\n" + c.full_name() + ":\n";
    // options_block adds nothing for a command without options, so the marker stands in its place.
    if (c.options.empty()) out += "  (none)\n";
    out += options_block(c, 2);
  }
  out += "\ngeneral options:\n";
  out += row(2, "-h, --help", kOptionColumn, "show this help and exit");
  out += row(2, "--version", kOptionColumn, "print the program's version and exit");
  return out;
}

ParseResult Parser::parse(const std::vector<std::string>& arguments) const {
  // Help is decided before CLI11 sees the arguments, so "-h" wins even when other arguments would
  // be rejected.
  if (auto help = help_requested(arguments)) {
    ParseResult r;
    r.outcome = ParseResult::Outcome::help;
    r.text = std::move(*help);
    return r;
  }

  CLI::App app{"", kProgram};
  app.set_help_flag("-h,--help");
  bool version = false;
  app.add_flag("--version", version);
  // Exactly one subcommand is required at the top and, below, in each group, so a bare program or
  // group name raises a parse error that is handled further down.
  app.require_subcommand(1);

  std::deque<Bound> bound;
  std::map<std::string, CLI::App*> groups;
  for (const auto& g : command_groups()) {
    CLI::App* sub = app.add_subcommand(g.name, g.help);
    sub->require_subcommand(1);
    groups[g.name] = sub;
  }
  for (const auto& c : command_table()) {
    // groups.at throws std::out_of_range for a command whose group is not in command_groups; main
    // reports that with status 1.
    CLI::App* parent = c.group.empty() ? &app : groups.at(c.group);
    // bound is a deque, so each Bound and its flag storage stay at one address as more are added;
    // CLI11 and deepest keep pointers into it.
    bound.push_back(Bound{&c, parent->add_subcommand(c.name, c.help), {}, {}});
    bind(bound.back());
  }

  // CLI11 takes arguments in reverse order.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    ParseResult r;
    r.outcome = ParseResult::Outcome::help;
    auto [group, command] = deepest(app, bound);
    // Shows the help of the deepest command or group the parser had entered, and otherwise the top
    // help.
    r.text = command ? command_help(*command->spec) : group ? group_help(*group) : top_help();
    return r;
  } catch (const CLI::ParseError& e) {
    auto [group, command] = deepest(app, bound);
    // An error inside a command, such as a missing required option, is reported under that
    // command's usage line.
    if (command) return usage_error(usage_line(*command->spec), e.what());
    // --version alone still fails the required-subcommand check, so the version is printed from
    // here, as a help outcome: standard output and status 0.
    if (version) {
      ParseResult r;
      r.outcome = ParseResult::Outcome::help;
      r.text = std::string(kProgram) + " " + QUORVANE_VERSION + "\n";
      return r;
    }
    // The parser's own word for a missing or unknown command is poor; say which.
    if (group) {
      auto kind = word_after(arguments, group->name);
      std::string kinds = base::join(kinds_of(group->name), ", ");
      // Example: "collect foo" names an unknown kind, while "collect" alone or "collect --x" has
      // no word after the group and gets the "needs a kind" message.
      if (kind)
        return usage_error(group_usage(*group), "unknown " + group->name + " kind " +
                                                    base::quoted(*kind) + " (choose from " + kinds +
                                                    ")");
      return usage_error(group_usage(*group),
                         group->name + " needs a kind (choose from " + kinds + ")");
    }
    auto word = word_after(arguments, "");
    if (word)
      return usage_error(top_usage(), "unknown command " + base::quoted(*word) +
                                          " (quorvane --help lists the commands)");
    // Reaching here with a RequiredError means no command word was given at all, such as an empty
    // argument list or only options.
    if (dynamic_cast<const CLI::RequiredError*>(&e))
      return usage_error(top_usage(), "a command is required (quorvane --help lists them)");
    return usage_error(top_usage(), e.what());
  }

  auto [group, command] = deepest(app, bound);
  (void)group;
  if (!command) return usage_error(top_usage(), "a command is required");
  ParseResult r;
  r.outcome = ParseResult::Outcome::run;
  r.command = command->spec;
  r.args = collect_args(*command);
  return r;
}

Parser build_parser() { return Parser{}; }

int main(const std::vector<std::string>& arguments) {
  try {
    ParseResult parsed = build_parser().parse(arguments);
    // Help goes to standard output with status 0 and usage errors go to standard error with status
    // 2; only a run outcome reaches a handler.
    if (parsed.outcome == ParseResult::Outcome::help) {
      std::fputs(parsed.text.c_str(), stdout);
      return 0;
    }
    if (parsed.outcome == ParseResult::Outcome::usage_error) {
      std::fputs(parsed.text.c_str(), stderr);
      return 2;
    }
    // Home is resolved once, before any command runs (and created when it must be).
    base::home();
    // The table names handlers by text; an unknown name throws logic_error and ends with status 1
    // through the catch below.
    Handler handler = find_handler(parsed.command->handler);
    if (!handler)
      throw std::logic_error("no handler named " + base::quoted(parsed.command->handler));
    int status = handler(parsed.args);
    std::fflush(stdout);
    return status;
  } catch (const Stop& stop) {
    // Standard output is flushed before any message goes to standard error, so what the handler
    // printed comes out ahead of the message.
    std::fflush(stdout);
    std::string message = stop.what();
    // A Stop with an empty message prints nothing; any other message gets a line end if it lacks
    // one.
    if (!message.empty()) {
      if (message.back() != '\n') message += '\n';
      std::fputs(message.c_str(), stderr);
    }
    return stop.status;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::string message = e.what();
    // Any other exception always prints a line, even an empty one, and ends with status 1.
    if (message.empty() || message.back() != '\n') message += '\n';
    std::fputs(message.c_str(), stderr);
    return 1;
  }
}

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  // argv[0], the program name, is left out, as parse expects.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return main(arguments);
}

}  // namespace quorvane::cli
