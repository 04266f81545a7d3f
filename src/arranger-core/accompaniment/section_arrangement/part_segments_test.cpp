#include "arranger-core/accompaniment/section_arrangement/part_segments.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qz::arranger {
namespace {

constexpr std::string_view kTooMany = "section arrangement exceeds the supported total note count";

SectionOccurrence occurrence(std::string step, std::uint16_t repeat) {
  SectionOccurrence o;
  o.step_id = std::move(step);
  o.section_id = "A";
  o.source_end = 960;
  o.performance_end = 960;
  o.repeat_index = repeat;
  return o;
}

void expect_too_many(const Result<void, AccompanimentError>& outcome) {
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), AccompanimentErrorKind::InvalidGenerationOptions);
  EXPECT_EQ(outcome.error().text(), kTooMany);
}

TEST(SectionArrangementTest, TotalsStopAtTheLimits) {
  EXPECT_TRUE(SectionArrangement::check_total_counts(65'536, 262'144));
  expect_too_many(SectionArrangement::check_total_counts(65'537, 0));
  expect_too_many(SectionArrangement::check_total_counts(0, 262'145));
}

TEST(SectionArrangementTest, AddedCountsAreCheckedAndOverflowIsRefused) {
  auto sum = SectionArrangement::add_counts(65'000, 262'000, 536, 144);
  ASSERT_TRUE(sum);
  EXPECT_EQ(*sum, (SectionArrangement::Totals{65'536, 262'144}));
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (auto [bt, dt, bc, dc] : {std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>{65'536, 0, 1, 0},
                                {0, 262'144, 0, 1},
                                {1, 0, kMax, 0},  // wraps to 0 without the overflow check
                                {0, 1, 0, kMax}}) {
    auto added = SectionArrangement::add_counts(bt, dt, bc, dc);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), AccompanimentError::invalid_generation_options(std::string(kTooMany)));
  }
}

TEST(SectionArrangementTest, ReferenceTextsCarryStepAndRepetition) {
  const SectionOccurrence second = occurrence("verse-a", 1);
  EXPECT_EQ(section_plan::section_reference_text(second), "performance-section:verse-a:2");
  const auto prefixed = section_plan::prefix_chord_reference(second, std::string("c4"));
  EXPECT_EQ(prefixed, "performance-chord:verse-a:2:c4");
  EXPECT_EQ(section_plan::strip_chord_reference(second, prefixed), "c4");
  // Another repetition's prefix is not this occurrence's: the text stays whole.
  EXPECT_EQ(section_plan::strip_chord_reference(occurrence("verse-a", 0), prefixed), prefixed);
  EXPECT_EQ(section_plan::strip_chord_reference(second, std::string("c4")), "c4");
  EXPECT_EQ(section_plan::prefix_chord_reference(second, std::nullopt), std::nullopt);
  EXPECT_EQ(section_plan::strip_chord_reference(second, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace qz::arranger
