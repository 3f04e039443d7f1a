/*
 * Implements the vocabulary helpers that are not templates. It builds the one "not one of" message
 * used by from_text, maps a Method to a Confidence, and keeps the two fixed direction groups. It
 * also looks up a consumer kind from an export label. The text overload of confidence_for converts
 * through from_text first, so text outside the vocabulary throws InvalidValueError before any
 * mapping happens.
 */
#include "core/vocab.h"

#include "base/text.h"

namespace quorvane::core {

// Both the value and each allowed text go through base::quoted, so text such as it's or a line
// break cannot make the list ambiguous.
std::string not_one_of(std::string_view value, const std::vector<std::string>& values,
                       std::string_view vocabulary) {
  return base::quoted(value) + " is not one of " + base::quoted_list(values) + " (" +
         std::string(vocabulary) + ")";
}

Confidence confidence_for(Method method) {
  // Declared, api and manual give high, parsed gives medium and inferred gives low.
  switch (method) {
    case Method::declared:
    case Method::api:
    case Method::manual: return Confidence::high;
    case Method::parsed: return Confidence::medium;
    case Method::inferred: return Confidence::low;
  }
  // Reached only for a value outside the enumerators, for example one cast from an integer, which
  // then gets the lowest confidence.
  return Confidence::low;
}

Confidence confidence_for(std::string_view method) {
  return confidence_for(from_text<Method>(method));
}

const std::vector<Direction>& reading() {
  // Function-local statics are built once, on the first call, and returned by reference, so a
  // caller may keep the reference.
  static const std::vector<Direction> v = {Direction::read, Direction::trigger_on,
                                           Direction::enroll_on, Direction::filter_on};
  return v;
}

const std::vector<Direction>& reactive() {
  static const std::vector<Direction> v = {Direction::trigger_on, Direction::enroll_on};
  return v;
}

// Every direction except write is reading, which matches the four listed in reading(); the two
// lists and the two predicates must be kept in step by hand.
bool is_reading(Direction d) { return d != Direction::write; }
bool is_reactive(Direction d) { return d == Direction::trigger_on || d == Direction::enroll_on; }

ConsumerKind consumer_kind_for_label(std::string_view label) {
  static const std::pair<std::string_view, ConsumerKind> kLabels[] = {
      {"report", ConsumerKind::report},
      {"sales view", ConsumerKind::view},
      {"view", ConsumerKind::view},
      {"inbounddb lists", ConsumerKind::list},
      {"list", ConsumerKind::list},
      {"form", ConsumerKind::form},
      {"email", ConsumerKind::email},
      {"properties v3 card", ConsumerKind::record_card},
      {"automation platform flow", ConsumerKind::flow},
  };
  // Labels are compared whole and case-sensitively, so order does not matter; "sales view" and
  // "view" both give view, and any other label falls through to other.
  for (const auto& [text, kind] : kLabels)
    if (text == label) return kind;
  return ConsumerKind::other;
}

}  // namespace quorvane::core
