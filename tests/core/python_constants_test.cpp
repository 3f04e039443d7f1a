#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/lint.h"
#include "support.h"

namespace quorvane::core {
namespace {

using Constants = std::map<std::string, std::string>;

struct Case {
  const char* label;
  std::string source;
  Constants expected;
};

Constants read(const std::string& source) {
  return lint::python_constants_in_source(source, "", "mod.py");
}

TEST(PythonConstants, ReadsTextLiteralsInEveryQuotingStyle) {
  const Case cases[] = {
      {"double", "A = \"x\"\n", {{"A", "x"}}},
      {"single", "A = 'x'\n", {{"A", "x"}}},
      {"triple double over lines", "A = \"\"\"x\n'y' \"z\"\n\"\"\"\n", {{"A", "x\n'y' \"z\"\n"}}},
      {"triple single", "A = '''it's'''\n", {{"A", "it's"}}},
      {"raw keeps backslashes", "A = r'\\n\\d'\nB = R\"\\\"\"\n", {{"A", "\\n\\d"}, {"B", "\\\""}}},
      {"unicode prefix", "A = u'x'\nB = U\"y\"\n", {{"A", "x"}, {"B", "y"}}},
      {"simple escapes",
       "A = 'a\\tb\\\\c\\'d\\\"e\\nf\\rg\\a\\b\\f\\v'\n",
       {{"A", "a\tb\\c'd\"e\nf\rg\a\b\f\v"}}},
      {"hex, unicode and octal escapes",
       "A = '\\x41\\u00e9\\U0001F600\\101\\0z\\7'\n",
       {{"A", std::string("A\u00e9\U0001F600A") + '\0' + "z\a"}}},
      {"named escapes are kept as written", "A = 'a\\N{BULLET}b'\n", {{"A", "a\\N{BULLET}b"}}},
      {"unknown escapes keep the backslash", "A = '\\d\\w'\n", {{"A", "\\d\\w"}}},
      {"backslash-newline continues the literal", "A = 'ab\\\ncd'\n", {{"A", "abcd"}}},
      {"adjacent literals join", "A = 'a' \"b\" '''c''' r'\\d'\n", {{"A", "abc\\d"}}},
      {"parenthesised over lines",
       "A = (\n    'a'  # first part\n    \"b\"\n)\nB = (('c'))\n",
       {{"A", "ab"}, {"B", "c"}}},
      {"line continuation", "A = \\\n    'x'\n", {{"A", "x"}}},
      {"chained", "A = B = 'x'\n", {{"A", "x"}, {"B", "x"}}},
      {"chained through an attribute", "A = obj.attr = B = 'x'\n", {{"A", "x"}, {"B", "x"}}},
      {"parenthesised target", "(A) = 'x'\n", {{"A", "x"}}},
      {"semicolons", "A = 'x'; B = 'y';\n", {{"A", "x"}, {"B", "y"}}},
      {"later assignment replaces", "A = 'x'\nA = 'y'\n", {{"A", "y"}}},
      {"non-ASCII names and values",
       "\xC3\x89T\xC3\x89 = 'caf\xC3\xA9'\n",
       {{"\xC3\x89T\xC3\x89", "caf\xC3\xA9"}}},
      {"soft keywords are names",
       "match = 'm'\ntype = 't'\ncase = 'c'\n",
       {{"case", "c"}, {"match", "m"}, {"type", "t"}}},
      {"byte-order mark and CRLF",
       "\xEF\xBB\xBF"
       "A = 'x'\r\nB = (\r\n 'y')\r\n",
       {{"A", "x"}, {"B", "y"}}},
      {"no trailing newline", "A = 'x'", {{"A", "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(read(c.source), c.expected);
  }
}

TEST(PythonConstants, IgnoresEverythingButTopLevelPlainTextAssignments) {
  const Case cases[] = {
      {"bytes", "A = b'x'\nB = rb'x'\nC = Rb'x'\nD = BR'x'\n", {}},
      {"formatted", "A = f'x'\nB = F'x'\nC = rf'x{y}'\nD = fR'x'\nE = t'x'\n", {}},
      {"formatted joined to plain", "A = 'x' f'y'\n", {}},
      {"bytes joined to plain", "A = 'x' b'y'\n", {}},
      {"annotated", "A: str = 'x'\n", {}},
      {"augmented", "A += 'x'\nB: str\n", {}},
      {"unpacking", "A, B = 'x', 'y'\nC, D = 'xy'\n[E] = ['x']\n", {}},
      {"attribute and subscript targets", "obj.A = 'x'\nd['A'] = 'x'\n", {}},
      {"not a single literal",
       "A = 'x' + y\nB = 'x'.upper()\nC = ('x',)\nD = 'x' if c else 'y'\nE = 1\nF = None\n"
       "G = ['x']\nH = ('x')[0]\nI = lambda a='x': a\nJ = not 'x'\nK = 'x' == 'y'\n",
       {}},
      {"comparisons and calls are not assignments", "f(A='x')\nA == 'x'\n", {}},
      {"if block", "if c:\n    A = 'x'\nelif d:\n    B = 'x'\nelse:\n    C = 'x'\n", {}},
      {"def and class", "def f():\n    A = 'x'\nclass C:\n    B = 'x'\n", {}},
      {"loops, with and try",
       "for i in x:\n  A = 'x'\nwhile w:\n  B = 'x'\nwith o as p:\n  C = 'x'\n"
       "try:\n  D = 'x'\nexcept E:\n  E = 'x'\nfinally:\n  F = 'x'\n",
       {}},
      {"one-line compound statements",
       "if c: A = 'x'\nwhile w: B = 'x'\nclass K: C = 'x'\ntry: D = 'x'\nexcept: E = 'x'\n",
       {}},
      {"decorated and async",
       "@dec(A='x')\ndef f():\n    A = 'x'\nasync def g():\n    B = 'x'\n",
       {}},
      {"match statement", "match v:\n    case 1:\n        A = 'x'\n", {}},
      {"comments", "# A = 'x'\nB = 'y'  # C = 'z'\n", {{"B", "y"}}},
      {"code inside strings",
       "'''\nA = 'x'\n'''\nB = \"# C = 'z'\"\nD = 'E = \"f\"'\n",
       {{"B", "# C = 'z'"}, {"D", "E = \"f\""}}},
      {"top level again after a block",
       "if c:\n    A = 'x'\n\n  # a comment at another depth\n\nB = 'y'\n",
       {{"B", "y"}}},
      {"nested f-string quotes do not end the literal",
       "X = f\"{d[\"k\"]} {v:{w}} {{A = 'no'}}\"\nA = 'x'\n",
       {{"A", "x"}}},
      {"triple-quoted f-string over lines", "X = f'''{\n  a}\n'''\nA = 'x'\n", {{"A", "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(read(c.source), c.expected);
  }
}

TEST(PythonConstants, KeepsOnlyNamesWithThePrefix) {
  EXPECT_EQ(lint::python_constants_in_source("PROP_A = 'a'\nPROPB = 'b'\nXPROP_C = 'c'\n", "PROP_"),
            (Constants{{"PROP_A", "a"}}));
}

TEST(PythonConstants, OrdersConstantsByTheAssignmentThatLastSetThem) {
  auto constants = lint::module_constants("A = 'a'\nB = 'b'\nA = 'c'\n");
  ASSERT_EQ(constants.size(), 2u);
  EXPECT_EQ(constants[0].name, "B");
  EXPECT_EQ(constants[1].name, "A");
  EXPECT_EQ(constants[1].value, "c");
  EXPECT_EQ(constants[1].line, 3);
}

struct ErrorCase {
  const char* label;
  std::string source;
  const char* message;
};

TEST(PythonConstants, RefusesSourceItCannotTokeniseNamingFileAndLine) {
  const ErrorCase cases[] = {
      {"unterminated", "A = 'x'\nB = \"x\n", "mod.py:2: unterminated string literal"},
      {"unterminated at end of file", "A = 'x", "mod.py:1: unterminated string literal"},
      {"unterminated triple", "\nA = '''x\n\n",
       "mod.py:2: unterminated triple-quoted string literal"},
      {"unterminated inside a nested block", "def f():\n    s = 'x\n",
       "mod.py:2: unterminated string literal"},
      {"unterminated raw ending in a backslash", "A = r'x\\'\n",
       "mod.py:1: unterminated string literal"},
      {"unterminated f-string field", "A = f'{x'\n", "mod.py:1: unterminated string literal"},
      {"never closed", "A = 1\nB = (\n  'x'\n", "mod.py:2: '(' was never closed"},
      {"unmatched", "A = 'x')\n", "mod.py:1: unmatched ')'"},
      {"mismatched", "A = ['x')\n",
       "mod.py:1: closing parenthesis ')' does not match opening "
       "parenthesis '['"},
      {"bad dedent", "if x:\n        a = 1\n    b = 2\n",
       "mod.py:3: unindent does not match any outer indentation level"},
      {"unexpected indent", "A = 'x'\n  B = 'y'\n", "mod.py:2: unexpected indent"},
      {"missing block", "if x:\nA = 'y'\n", "mod.py:2: expected an indented block"},
      {"missing block at end of file", "class C:\n", "mod.py:2: expected an indented block"},
      {"mixed tabs and spaces", "if x:\n\ta = 1\n        b = 2\n",
       "mod.py:3: inconsistent use of tabs and spaces in indentation"},
      {"text after a continuation", "A = 'x' \\ y\n",
       "mod.py:1: unexpected character after line continuation character"},
      {"continuation at end of file", "A = \\", "mod.py:1: unexpected EOF while parsing"},
      {"truncated hex escape", "A = 1\nB = '\\x4'\n", "mod.py:2: truncated \\xXX escape"},
      {"truncated unicode escape", "A = '\\u12'\n", "mod.py:1: truncated \\uXXXX escape"},
      {"out-of-range escape", "A = '\\U00110000'\n", "mod.py:1: illegal Unicode character"},
      {"malformed named escape", "A = '\\N'\n", "mod.py:1: malformed \\N character escape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      read(c.source);
      ADD_FAILURE() << "accepted";
    } catch (const LintError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(PythonConstants, RefusesFormattedLiteralsNestedWithoutEnd) {
  std::string deep = "A = ";
  for (int i = 0; i < 100000; ++i) deep += "f'{";
  try {
    read(deep);
    ADD_FAILURE() << "accepted";
  } catch (const LintError& e) {
    EXPECT_EQ(std::string(e.what()), "mod.py:1: too many nested f-strings");
  }
}

TEST(PythonConstants, ByteEscapesInByteLiteralsAreNotTextEscapes) {
  // \u means nothing in a byte literal, so this must not fail as truncated.
  EXPECT_EQ(read("A = b'\\u12'\nB = 'x'\n"), (Constants{{"B", "x"}}));
}

TEST(PythonConstants, ReadsFilesAsUtf8ReplacingUndecodableBytes) {
  testing::TempDir dir;
  const std::string path = dir / "config.py";
  testing::write_text(path, "PROP_A = 'caf\xE9'\nPROP_B = 'ok'\nOTHER = 'x'\n");
  EXPECT_EQ(lint::python_constants(path, "PROP_"),
            (Constants{{"PROP_A", "caf\xEF\xBF\xBD"}, {"PROP_B", "ok"}}));

  testing::write_text(path, "PROP_A = 'a'\n\nPROP_B = \"b\n");
  try {
    lint::python_constants(path, "PROP_");
    ADD_FAILURE() << "accepted";
  } catch (const LintError& e) {
    EXPECT_EQ(std::string(e.what()), path + ":3: unterminated string literal");
  }
  try {
    lint::python_constants(dir / "missing.py", "PROP_");
    ADD_FAILURE() << "accepted";
  } catch (const LintError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(dir / "missing.py: cannot read: ", 0), 0u) << e.what();
  }
}

TEST(DecodeUtf8Replacing, ReplacesEachMaximalIllFormedSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82"
       "x",
       r + "x"},                            // truncated sequence: one replacement
      {"\xED\xA0\x80", r + r + r},          // a surrogate is not UTF-8
      {"\xC0\xAF", r + r},                  // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xE2\x82", r},                      // cut off at the end
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lint::decode_utf8_replacing(in), out);
}

}  // namespace
}  // namespace quorvane::core
