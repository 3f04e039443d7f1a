/*
 * Tests the .env reader against a table of texts and the maps they must parse to. It also checks
 * reading a file that may be missing, and the line-splitting and quote-stripping helpers. Each
 * table row runs under SCOPED_TRACE with its title, so a failing expectation names its row.
 */
#include "base/dotenv.h"

#include <gtest/gtest.h>

#include "support.h"

namespace quorvane::base {
namespace {

using Env = std::map<std::string, std::string>;

struct Case {
  const char* title;
  std::string text;
  Env expected;
};

const Case kCases[] = {
    {"blanks around key, '=' and value", "  HUBSPOT_TOKEN  =  abc  \n", {{"HUBSPOT_TOKEN", "abc"}}},
    {"quotes stripped, single and double", "A='x y'\nB=\"z\"\n", {{"A", "x y"}, {"B", "z"}}},
    {"a run of quotes, not only a matching pair",
     "A=\"'v'\"\nB='w\nC=\"\"\n",
     {{"A", "v"}, {"B", "w"}, {"C", ""}}},
    {"comment lines skipped even with '='", "# A=1\n  #B=2\nC=3\n", {{"C", "3"}}},
    {"blank lines and lines without '=' skipped", "\n   \nnothing here\nA=1\n", {{"A", "1"}}},
    {"'=' inside the value kept",
     "URL=postgres://u:p@h/db?sslmode=require\n",
     {{"URL", "postgres://u:p@h/db?sslmode=require"}}},
    {"the later of two lines wins", "A=1\nA=2\n", {{"A", "2"}}},
    {"empty value kept", "HUBSPOT_TOKEN=\n", {{"HUBSPOT_TOKEN", ""}}},
    {"every line terminator",
     "A=1\r\nB=2\rC=3\fD=4\x1e"
     "E=5",
     {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}}},
    {"no export prefix, no escapes, no trailing comments",
     "export A=1\nB=x\\ny # note\n",
     {{"export A", "1"}, {"B", "x\\ny # note"}}},
    {"a key-less line names nothing", "=orphan\n", {}},
};

TEST(Dotenv, ParsesByTheReadRules) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(parse_dotenv(c.text), c.expected);
  }
}

TEST(Dotenv, MissingFileReadsAsEmpty) {
  testing::TempDir dir;
  // A file that does not exist gives an empty map, not an error; the same path read again after
  // writing it gives its one entry.
  EXPECT_TRUE(read_dotenv(dir / ".env").empty());
  testing::write_text(dir / ".env", "K=v\n");
  EXPECT_EQ(read_dotenv(dir / ".env"), (Env{{"K", "v"}}));
}

TEST(Dotenv, SplitLinesDropsTerminatorsAndKeepsEmptyLines) {
  EXPECT_EQ(split_lines("a\n\nb\r\nc"), (std::vector<std::string>{"a", "", "b", "c"}));
  // A final terminator adds no empty last line, while an empty line between two terminators is
  // kept, and \r\n counts as a single terminator.
  EXPECT_EQ(split_lines("a\n"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(split_lines("a\xe2\x80\xa8"
                        "b\xc2\x85"
                        "c"),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(split_lines("").empty());
}

TEST(Dotenv, StripQuotes) {
  EXPECT_EQ(strip_quotes("  '\"tok\"'  "), "tok");
  // An apostrophe inside the text stays; only quote characters at the ends are removed.
  EXPECT_EQ(strip_quotes("it's"), "it's");
  EXPECT_EQ(strip_quotes("''"), "");
}

}  // namespace
}  // namespace quorvane::base
