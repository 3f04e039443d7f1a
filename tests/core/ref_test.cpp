#include "core/ref.h"

#include <gtest/gtest.h>

namespace quorvane::core {
namespace {

struct ParseCase {
  const char* text;
  const char* namespace_;
  const char* object_path;
  const char* name;
};

TEST(ParseRef, KeepsTheNameExactlyAndLowerCasesTheRest) {
  const ParseCase cases[] = {
      {"  hubspot:contact.Lead_Source__  ", "hubspot", "contact", "Lead_Source__"},
      {"hubspot:Contact.x", "hubspot", "contact", "x"},
      {"hubspot:contact.address.city", "hubspot", "contact.address", "city"},
      {"bq:dataset.table.Col", "bq", "dataset.table", "Col"},
      {"my_ns2:obj.NAME", "my_ns2", "obj", "NAME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Ref r = parse_ref(c.text);
    EXPECT_EQ(r.namespace_, c.namespace_);
    EXPECT_EQ(r.object_path, c.object_path);
    EXPECT_EQ(r.name, c.name);
  }
}

struct ErrorCase {
  const char* text;
  const char* message;
};

TEST(ParseRef, RefusesWithTheExactMessage) {
  const ErrorCase cases[] = {
      {"HubSpot:contact.x", "not a datapoint ref: 'HubSpot:contact.x'"},
      {"hubspot:contact", "ref needs an object path and a name: 'hubspot:contact'"},
      {"hubspot:contact.first name", "name must not contain whitespace or '|': 'first name'"},
      {"hubspot:a:b.c", "only the namespace separator may contain ':'"},
      {"hubspot:contact.", "name must not be empty"},
      {"hubspot:.x", "object_path must not be empty"},
      {"hubspot:", "not a datapoint ref: 'hubspot:'"},
      {":contact.x", "not a datapoint ref: ':contact.x'"},
      {"contact.x", "not a datapoint ref: 'contact.x'"},
      {"hubspot:con|tact.x", "object_path must not contain whitespace or '|': 'con|tact'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_ref(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const RefError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(MakeRef, LowerCasesACapitalisedNamespaceThatParsingRefuses) {
  Ref r = make_ref("HubSpot", " Contact ", "x");
  EXPECT_EQ(r.text(), "hubspot:contact.x");
  EXPECT_THROW(parse_ref("HubSpot:contact.x"), RefError);
}

template <class F>
std::string message_of(F f) {
  try {
    f();
  } catch (const RefError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(MakeRef, ChecksPartsInOrderAndRefusesADotInTheName) {
  EXPECT_EQ(message_of([] { make_ref("", "", ""); }), "namespace must not be empty");
  EXPECT_EQ(message_of([] { make_ref("hub spot", "", ""); }),
            "namespace must not contain whitespace or '|': 'hub spot'");
  EXPECT_EQ(message_of([] { make_ref("hubspot", "contact", "a.b"); }),
            "name must not contain '.': 'a.b'");
  EXPECT_EQ(message_of([] { make_ref("hubspot", "contact", " x"); }),
            "name must not contain whitespace or '|': ' x'");
}

TEST(RefError, IsAnInvalidValueError) {
  EXPECT_THROW(parse_ref("nope"), base::InvalidValueError);
  EXPECT_THROW(parse_ref("nope"), std::invalid_argument);
}

TEST(Identifiers, SystemAutomationAndDatapointIds) {
  EXPECT_EQ(system_id("Acme", "HubSpot", "My Portal"), "acme|hubspot|my-portal");
  EXPECT_EQ(system_id("Acme", "HubSpot", "my--portal"), "acme|hubspot|my-portal");
  EXPECT_EQ(system_id("acme", SystemKind::gcp, "prod.eu_1"), "acme|gcp|prod.eu_1");
  EXPECT_EQ(automation_id("acme", "hubspot", "portal", "Flow #12"), "acme|hubspot|portal|flow-12");
  EXPECT_EQ(datapoint_id("acme", "hubspot:contact.Email"), "acme|hubspot:contact.Email");
  EXPECT_EQ(datapoint_id(" ACME ", parse_ref("hubspot:contact.Email")), "acme|hubspot:contact.Email");
}

TEST(Identifiers, RefuseWhatCannotBeBuilt) {
  const ErrorCase cases[] = {
      {"", "bad tenant id: ''"},
      {"ac me", "bad tenant id: 'ac me'"},
      {"a|b", "bad tenant id: 'a|b'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      system_id(c.text, "hubspot", "portal");
      ADD_FAILURE() << "accepted";
    } catch (const RefError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  try {
    automation_id("acme", "hubspot", "portal", "#!?");
    ADD_FAILURE() << "accepted";
  } catch (const RefError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot slug: '#!?'");
  }
}

TEST(Slug, CollapsesRunsAndTrimsDashes) {
  const std::pair<const char*, const char*> cases[] = {
      {"My Portal", "my-portal"},   {"  --a  b--  ", "a-b"}, {"v1.2_beta", "v1.2_beta"},
      {"Ünïcode name", "n-code-name"}, {"a///b", "a-b"},    {"X", "x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(slug(in), out) << in;
}

}  // namespace
}  // namespace quorvane::core
