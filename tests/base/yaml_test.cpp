/*
 * Tests the YAML layer. It covers plain scalars resolved by YAML 1.1 rules, mapping order and
 * nesting, aliases, merge keys and duplicate keys. It also covers empty and multi-document
 * streams, error messages with a position, and truthiness. quoted_form gives the canonical
 * rendering the cases compare against: single-quoted text, true or false, null, and lists and
 * mappings in brackets.
 */
#include "base/yaml.h"

#include <gtest/gtest.h>

namespace quorvane::base {
namespace {

struct ScalarCase {
  const char* yaml;
  YamlNode::Kind kind;
  const char* quoted;
};

TEST(Yaml, ResolvesPlainScalarsAsYaml11) {
  using K = YamlNode::Kind;
  // Under YAML 1.1, yes, no, on and off in any case are booleans but y is text, and a leading 0
  // means octal (017 is 15). Colon-separated digits are base 60: 190*3600 + 20*60 + 30 = 685230. A
  // float needs a dot, so 1e3 stays text, and dates stay text.
  const ScalarCase cases[] = {
      {"v: 2", K::integer, "2"},
      {"v: '2'", K::text, "'2'"},
      {"v: \"2\"", K::text, "'2'"},
      {"v: yes", K::boolean, "true"},
      {"v: No", K::boolean, "false"},
      {"v: on", K::boolean, "true"},
      {"v: OFF", K::boolean, "false"},
      {"v: y", K::text, "'y'"},
      {"v: ~", K::null, "null"},
      {"v:", K::null, "null"},
      {"v: Null", K::null, "null"},
      {"v: 0x1F", K::integer, "31"},
      {"v: 017", K::integer, "15"},
      {"v: 0b101", K::integer, "5"},
      {"v: 1_000", K::integer, "1000"},
      {"v: 190:20:30", K::integer, "685230"},
      {"v: -3", K::integer, "-3"},
      {"v: 1.5", K::floating, "1.5"},
      {"v: 2.", K::floating, "2.0"},
      {"v: .5", K::floating, "0.5"},
      {"v: 1.0e+3", K::floating, "1000.0"},
      {"v: 1e3", K::text, "'1e3'"},
      {"v: .inf", K::floating, "inf"},
      {"v: -.Inf", K::floating, "-inf"},
      {"v: .NaN", K::floating, "nan"},
      {"v: !!str 12", K::text, "'12'"},
      {"v: 2026-01-02", K::text, "'2026-01-02'"},
      {"v: hubspot:contact.x", K::text, "'hubspot:contact.x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    YamlNode doc = parse_yaml(c.yaml);
    const YamlNode* v = doc.find("v");
    // ASSERT, because dereferencing v below would be invalid if the key were missing.
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind(), c.kind);
    EXPECT_EQ(v->quoted_form(), c.quoted);
  }
}

TEST(Yaml, KeepsMappingKeyOrderAndNesting) {
  YamlNode doc = parse_yaml("zeta: 1\nalpha:\n  - a\n  - {b: [1, 'x']}\nmid: text\n");
  ASSERT_TRUE(doc.is_mapping());
  ASSERT_EQ(doc.entries().size(), 3u);
  EXPECT_EQ(doc.entries()[0].first.text(), "zeta");
  EXPECT_EQ(doc.entries()[1].first.text(), "alpha");
  EXPECT_EQ(doc.entries()[2].first.text(), "mid");
  EXPECT_EQ(doc.find("alpha")->quoted_form(), "['a', {'b': [1, 'x']}]");
  // The sequence under alpha starts on the third line, the line of its first item, not the line of
  // its key.
  EXPECT_EQ(doc.find("alpha")->line(), 3);
}

TEST(Yaml, AliasesMergeKeysAndDuplicateKeys) {
  YamlNode doc = parse_yaml(
      "base: &b {x: 1, y: 2}\n"
      "copy: *b\n"
      "merged:\n  <<: *b\n  y: 3\n"
      "dup: 1\ndup: 2\n");
  EXPECT_EQ(doc.find("copy")->quoted_form(), "{'x': 1, 'y': 2}");
  // Keys written in the mapping come first and are not overridden by the merge, so y stays 3, and
  // x is added after it.
  EXPECT_EQ(doc.find("merged")->quoted_form(), "{'y': 3, 'x': 1}");
  // A repeated key keeps one entry with its last value, so the mapping holds four keys.
  EXPECT_EQ(doc.find("dup")->as_int(), 2);
  EXPECT_EQ(doc.entries().size(), 4u);
}

TEST(Yaml, EmptyStreamIsNullAndOnlyTheFirstDocumentCounts) {
  EXPECT_TRUE(parse_yaml("").is_null());
  EXPECT_TRUE(parse_yaml("# only a comment\n").is_null());
  // Only the first document is returned; the one after --- is ignored.
  EXPECT_EQ(parse_yaml("a: 1\n---\nb: 2\n").quoted_form(), "{'a': 1}");
}

TEST(Yaml, SyntaxErrorsNameSourceLineAndColumn) {
  try {
    parse_yaml("a: 1\nb: [1, 2\nc: 3\n", "tenants/acme/config.yaml");
    FAIL() << "accepted";
  } catch (const YamlError& e) {
    std::string m = e.what();
    // rfind at position 0 checks that the message starts with the source name, followed by the
    // line text.
    EXPECT_EQ(m.rfind("tenants/acme/config.yaml: invalid YAML at line ", 0), 0u) << m;
    EXPECT_NE(m.find("column"), std::string::npos) << m;
  }
  // An undefined alias and an unreadable file both raise YamlError, the same type as a syntax
  // error.
  EXPECT_THROW(parse_yaml("a: *missing\n"), YamlError);
  EXPECT_THROW(load_yaml_file("/nonexistent/qv/config.yaml"), YamlError);
}

TEST(Yaml, Truthiness) {
  YamlNode doc = parse_yaml("a: 0\nb: ''\nc: []\nd: x\ne: {}\nf: false\ng: 0.0\n");
  // Zero, 0.0, empty text, an empty list, an empty mapping and false all count as false.
  for (const char* k : {"a", "b", "c", "e", "f", "g"}) EXPECT_FALSE(doc.find(k)->truthy()) << k;
  EXPECT_TRUE(doc.find("d")->truthy());
}

}  // namespace
}  // namespace quorvane::base
