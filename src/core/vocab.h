// The closed vocabularies of the graph. Each is an enumeration converted to
// and from its text by exactly one table, kept in declared order (the order
// messages list the values in).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace quorvane::core {

enum class SystemKind { hubspot, apps_script, gcp, python, bigquery, zapier, n8n, webapp, other };
enum class SourceKind { local, git, apps_script_api, gcp_api, platform_api };
enum class TriggerKind { event, schedule, webhook, manual, on_edit, chained, unknown };
enum class Status { live, disabled, retired, unknown };
enum class Direction { read, write, trigger_on, enroll_on, filter_on };
// `static_` because the value's text, "static", is a keyword.
enum class ValueType { static_, cleared, append, property, timestamp, computed, unknown };
enum class Method { declared, api, manual, parsed, inferred };
enum class Confidence { high, medium, low };
enum class ReviewState { unreviewed, confirmed, rejected };
enum class ConsumerKind { report, view, list, form, email, record_card, flow, other };
enum class Completeness { complete, partial, unknown };

// One table per vocabulary.
template <class E>
struct Vocabulary;

#define QV_VOCAB(E, NAME, ...)                                                  \
  template <>                                                                   \
  struct Vocabulary<E> {                                                        \
    static constexpr std::string_view name = NAME;                              \
    static constexpr auto entries = std::to_array<std::pair<E, std::string_view>>({__VA_ARGS__}); \
  };

QV_VOCAB(SystemKind, "SystemKind", {SystemKind::hubspot, "hubspot"},
         {SystemKind::apps_script, "apps_script"}, {SystemKind::gcp, "gcp"},
         {SystemKind::python, "python"}, {SystemKind::bigquery, "bigquery"},
         {SystemKind::zapier, "zapier"}, {SystemKind::n8n, "n8n"}, {SystemKind::webapp, "webapp"},
         {SystemKind::other, "other"})
QV_VOCAB(SourceKind, "SourceKind", {SourceKind::local, "local"}, {SourceKind::git, "git"},
         {SourceKind::apps_script_api, "apps_script_api"}, {SourceKind::gcp_api, "gcp_api"},
         {SourceKind::platform_api, "platform_api"})
QV_VOCAB(TriggerKind, "TriggerKind", {TriggerKind::event, "event"},
         {TriggerKind::schedule, "schedule"}, {TriggerKind::webhook, "webhook"},
         {TriggerKind::manual, "manual"}, {TriggerKind::on_edit, "on_edit"},
         {TriggerKind::chained, "chained"}, {TriggerKind::unknown, "unknown"})
QV_VOCAB(Status, "Status", {Status::live, "live"}, {Status::disabled, "disabled"},
         {Status::retired, "retired"}, {Status::unknown, "unknown"})
QV_VOCAB(Direction, "Direction", {Direction::read, "read"}, {Direction::write, "write"},
         {Direction::trigger_on, "trigger_on"}, {Direction::enroll_on, "enroll_on"},
         {Direction::filter_on, "filter_on"})
QV_VOCAB(ValueType, "ValueType", {ValueType::static_, "static"}, {ValueType::cleared, "cleared"},
         {ValueType::append, "append"}, {ValueType::property, "property"},
         {ValueType::timestamp, "timestamp"}, {ValueType::computed, "computed"},
         {ValueType::unknown, "unknown"})
QV_VOCAB(Method, "Method", {Method::declared, "declared"}, {Method::api, "api"},
         {Method::manual, "manual"}, {Method::parsed, "parsed"}, {Method::inferred, "inferred"})
QV_VOCAB(Confidence, "Confidence", {Confidence::high, "high"}, {Confidence::medium, "medium"},
         {Confidence::low, "low"})
QV_VOCAB(ReviewState, "ReviewState", {ReviewState::unreviewed, "unreviewed"},
         {ReviewState::confirmed, "confirmed"}, {ReviewState::rejected, "rejected"})
QV_VOCAB(ConsumerKind, "ConsumerKind", {ConsumerKind::report, "report"},
         {ConsumerKind::view, "view"}, {ConsumerKind::list, "list"}, {ConsumerKind::form, "form"},
         {ConsumerKind::email, "email"}, {ConsumerKind::record_card, "record_card"},
         {ConsumerKind::flow, "flow"}, {ConsumerKind::other, "other"})
QV_VOCAB(Completeness, "Completeness", {Completeness::complete, "complete"},
         {Completeness::partial, "partial"}, {Completeness::unknown, "unknown"})
#undef QV_VOCAB

// The text of a member.
template <class E>
constexpr std::string_view to_text(E value) {
  for (const auto& [member, text] : Vocabulary<E>::entries)
    if (member == value) return text;
  return {};
}

// The member whose text is exactly `text` (case-sensitive), or nullopt.
template <class E>
constexpr std::optional<E> try_from_text(std::string_view text) {
  for (const auto& [member, t] : Vocabulary<E>::entries)
    if (t == text) return member;
  return std::nullopt;
}

// Every value's text in declared order.
template <class E>
std::vector<std::string> vocab_values() {
  std::vector<std::string> out;
  for (const auto& entry : Vocabulary<E>::entries) out.emplace_back(entry.second);
  return out;
}

// "'x' is not one of ['a', 'b'] (Name)": the one message of a failed conversion.
std::string not_one_of(std::string_view value, const std::vector<std::string>& values,
                       std::string_view vocabulary);

// The member whose text is `text`; anything else is an InvalidValueError.
template <class E>
E from_text(std::string_view text) {
  if (auto m = try_from_text<E>(text)) return *m;
  throw base::InvalidValueError(not_one_of(text, vocab_values<E>(), Vocabulary<E>::name));
}
// Accepts a member as well, so callers may pass either form.
template <class E>
constexpr E from_text(E member) {
  return member;
}

Confidence confidence_for(Method method);
Confidence confidence_for(std::string_view method);  // InvalidValueError outside the vocabulary

// reading: read, trigger_on, enroll_on, filter_on. reactive: trigger_on, enroll_on.
const std::vector<Direction>& reading();
const std::vector<Direction>& reactive();
bool is_reading(Direction d);
bool is_reactive(Direction d);

// The consumer kind of a property-export label (already trimmed and
// lower-cased by the caller); unrecognised labels are `other`.
ConsumerKind consumer_kind_for_label(std::string_view label);

}  // namespace quorvane::core
