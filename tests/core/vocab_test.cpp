#include "core/vocab.h"

#include <gtest/gtest.h>

#include "core/result.h"

namespace quorvane::core {
namespace {

template <class E>
void expect_round_trip() {
  for (const auto& text : vocab_values<E>()) {
    SCOPED_TRACE(text);
    EXPECT_EQ(to_text(from_text<E>(text)), text);
  }
}

TEST(Vocabulary, EveryValueRoundTripsThroughItsText) {
  expect_round_trip<SystemKind>();
  expect_round_trip<SourceKind>();
  expect_round_trip<TriggerKind>();
  expect_round_trip<Status>();
  expect_round_trip<Direction>();
  expect_round_trip<ValueType>();
  expect_round_trip<Method>();
  expect_round_trip<Confidence>();
  expect_round_trip<ReviewState>();
  expect_round_trip<ConsumerKind>();
  expect_round_trip<Completeness>();
}

TEST(Vocabulary, KeepsDeclaredOrderForMessages) {
  EXPECT_EQ(vocab_values<SystemKind>(),
            (std::vector<std::string>{"hubspot", "apps_script", "gcp", "python", "bigquery",
                                      "zapier", "n8n", "webapp", "other"}));
  EXPECT_EQ(vocab_values<ValueType>().front(), "static");
  EXPECT_EQ(to_text(ValueType::static_), "static");
}

TEST(Vocabulary, ConversionIsCaseSensitiveAndNamesTheChoices) {
  try {
    from_text<Method>("Parsed");
    ADD_FAILURE() << "accepted";
  } catch (const base::InvalidValueError& e) {
    EXPECT_EQ(std::string(e.what()),
              "'Parsed' is not one of ['declared', 'api', 'manual', 'parsed', 'inferred'] (Method)");
  }
  EXPECT_FALSE(try_from_text<Direction>("writes"));
  EXPECT_EQ(from_text(Direction::write), Direction::write);
}

TEST(Confidence, DerivesFromMethod) {
  const std::pair<const char*, Confidence> cases[] = {
      {"declared", Confidence::high}, {"api", Confidence::high},      {"manual", Confidence::high},
      {"parsed", Confidence::medium}, {"inferred", Confidence::low},
  };
  for (const auto& [method, confidence] : cases) {
    EXPECT_EQ(confidence_for(method), confidence) << method;
    EXPECT_EQ(confidence_for(from_text<Method>(method)), confidence) << method;
  }
  EXPECT_THROW(confidence_for("Parsed"), base::InvalidValueError);
}

TEST(Direction, ReadingAndReactiveSubsetsInOrder) {
  EXPECT_EQ(reading(), (std::vector<Direction>{Direction::read, Direction::trigger_on,
                                               Direction::enroll_on, Direction::filter_on}));
  EXPECT_EQ(reactive(), (std::vector<Direction>{Direction::trigger_on, Direction::enroll_on}));
  EXPECT_FALSE(is_reading(Direction::write));
  EXPECT_FALSE(is_reactive(Direction::read));
}

TEST(ConsumerLabels, MapToKindsAndKeepUnknownsAsOther) {
  const std::pair<const char*, ConsumerKind> cases[] = {
      {"report", ConsumerKind::report},
      {"sales view", ConsumerKind::view},
      {"inbounddb lists", ConsumerKind::list},
      {"properties v3 card", ConsumerKind::record_card},
      {"automation platform flow", ConsumerKind::flow},
      {"marketing event", ConsumerKind::other},
      {"Report", ConsumerKind::other},  // the caller lower-cases first
  };
  for (const auto& [label, kind] : cases) EXPECT_EQ(consumer_kind_for_label(label), kind) << label;
}

TEST(CollectorResult, FillsItsTwoDefaultsWhenMade) {
  CollectorResult r;
  r.system_kind = SystemKind::hubspot;
  r.system_name = "portal";
  r.method = Method::api;
  r.automations.resize(3);
  CollectorResult made = make_result(r);
  EXPECT_EQ(made.total_known, 3);
  EXPECT_EQ(made.source_key, "portal:api");

  r.total_known = 40;
  r.source_key = "manifest:ops/automation.yaml";
  made = make_result(r);
  EXPECT_EQ(made.total_known, 40);
  EXPECT_EQ(made.source_key, "manifest:ops/automation.yaml");
}

}  // namespace
}  // namespace quorvane::core
