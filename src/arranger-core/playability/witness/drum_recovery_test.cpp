// The drum recovery witness: building, checking and the bounded input.
#include "arranger-core/playability/witness/drum_recovery.hpp"

#include <gtest/gtest.h>

#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"

namespace qz::arranger::witness {
namespace {

using sequencer::DrumPiece;

// At 120 BPM and 480 ticks per quarter: 55 ms is 52.8 ticks, so a hand
// recovers after 53; 70 ms (67.2 ticks) lets a foot recover after 68.
constexpr std::uint64_t kHandTicks = 53;

// One bar of 4/4 at 120 BPM and 480 ticks per quarter.
sequencer::Song bar_at_120() { return testing::chart(4, 4, 480, 1920, {{"C", 0, 1920}}); }

PartEvent hit(std::uint64_t start, DrumPiece piece, std::uint64_t length = 10) {
  PartEvent e;
  e.start = start;
  e.length = length;
  e.role = drum_code(piece);
  e.velocity = 90;
  return e;
}

auto build(const std::vector<PartEvent>& events, float ceiling = 120.0f) {
  return build_drum_recovery_witness(55, 70, bar_at_120(), events, ceiling);
}

std::string refusal(const Result<DrumRecoveryWitness, AccompanimentError>& built) {
  return built ? std::string("built") : built.error().text();
}

TEST(DrumRecoveryWitness, InputIsBounded) {
  const sequencer::Song song = bar_at_120();
  const std::vector<PartEvent> one = {hit(0, DrumPiece::Snare)};
  for (auto [hand, foot] : {std::pair<std::uint16_t, std::uint16_t>{0, 70}, {1001, 70}, {55, 0}, {55, 1001}}) {
    auto refused = prepare_drum_recovery_input(hand, foot, song, one, 120.0f);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "invalid bounded drum recovery input");
  }
  EXPECT_TRUE(prepare_drum_recovery_input(1, 1000, song, one, 120.0f));
  const std::vector<PartEvent> too_many(kMaxDrumRecoveryEvents + 1, hit(0, DrumPiece::Snare));
  EXPECT_EQ(prepare_drum_recovery_input(55, 70, song, too_many, 120.0f).error().text(),
            "invalid bounded drum recovery input");
  // The tempo ceiling must cover the song.
  EXPECT_EQ(prepare_drum_recovery_input(55, 70, song, one, 100.0f).error().text(),
            "playability tempo ceiling must cover the song tempo and be at most 320 BPM");
}

TEST(DrumRecoveryWitness, EventsStayOnTheClock) {
  EXPECT_TRUE(build({hit(1900, DrumPiece::Snare, 20)}));  // ends exactly at the song's end
  constexpr const char* kOutside = "drum recovery event is outside the actual clock";
  EXPECT_EQ(refusal(build({hit(1900, DrumPiece::Snare, 21)})), kOutside);
  EXPECT_EQ(refusal(build({hit(1920, DrumPiece::Snare, 1)})), kOutside);
  EXPECT_EQ(refusal(build({hit(0, DrumPiece::Snare, 0)})), kOutside);
  EXPECT_EQ(refusal(build({hit(5, DrumPiece::Snare, std::numeric_limits<std::uint64_t>::max())})), kOutside);
}

TEST(DrumRecoveryWitness, TwoLimbsPerFamily) {
  auto two_hands_and_a_kick =
      build({hit(0, DrumPiece::Snare), hit(0, DrumPiece::ClosedHiHat), hit(0, DrumPiece::Kick)});
  ASSERT_TRUE(two_hands_and_a_kick) << refusal(two_hands_and_a_kick);
  EXPECT_EQ(two_hands_and_a_kick->limbs,
            (std::vector{DrumRecoveryLimb::FirstHand, DrumRecoveryLimb::SecondHand, DrumRecoveryLimb::FirstFoot}));
  EXPECT_EQ(
      refusal(build({hit(480, DrumPiece::Snare), hit(480, DrumPiece::ClosedHiHat), hit(480, DrumPiece::OpenHiHat)})),
      "drum recovery needs more than two hands at tick 480 (event 2)");
  EXPECT_EQ(refusal(build({hit(0, DrumPiece::Kick), hit(0, DrumPiece::PedalHiHat), hit(67, DrumPiece::Kick)})),
            "drum recovery needs more than two feet at tick 67 (event 2)");
  // One recovery apart a hand strikes again; one tick closer the other hand does.
  EXPECT_EQ(build({hit(0, DrumPiece::Snare), hit(kHandTicks, DrumPiece::Snare)})->limbs,
            (std::vector{DrumRecoveryLimb::FirstHand, DrumRecoveryLimb::FirstHand}));
  EXPECT_EQ(build({hit(0, DrumPiece::Snare), hit(kHandTicks - 1, DrumPiece::Snare)})->limbs,
            (std::vector{DrumRecoveryLimb::FirstHand, DrumRecoveryLimb::SecondHand}));
  // The tempo ceiling, not the song's tempo, sets the recovery: at 240 BPM
  // 55 ms is 106 ticks.
  EXPECT_EQ(build({hit(0, DrumPiece::Snare), hit(kHandTicks, DrumPiece::Snare)}, 240.0f)->limbs,
            (std::vector{DrumRecoveryLimb::FirstHand, DrumRecoveryLimb::SecondHand}));
}

TEST(DrumRecoveryWitness, CheckAcceptsAnyWitnessThatKeepsTheMinimum) {
  const sequencer::Song song = bar_at_120();
  // Listed out of time order: the check walks by start, piece, index.
  const std::vector<PartEvent> events = {hit(kHandTicks, DrumPiece::Snare), hit(0, DrumPiece::Snare),
                                         hit(0, DrumPiece::Kick)};
  auto built = build_drum_recovery_witness(55, 70, song, events, 120.0f);
  ASSERT_TRUE(built);
  EXPECT_TRUE(check_drum_recovery_witness(55, 70, song, events, 120.0f, *built));
  // Another witness that keeps the minimum: the second hand plays the first stroke.
  const DrumRecoveryWitness other{
      {DrumRecoveryLimb::FirstHand, DrumRecoveryLimb::SecondHand, DrumRecoveryLimb::SecondFoot}};
  EXPECT_TRUE(check_drum_recovery_witness(55, 70, song, events, 120.0f, other));

  const auto refused = [&](const DrumRecoveryWitness& witness, float ceiling = 120.0f) {
    auto checked = check_drum_recovery_witness(55, 70, song, events, ceiling, witness);
    return checked ? std::string("passed") : checked.error().text();
  };
  EXPECT_EQ(refused({{DrumRecoveryLimb::FirstHand, DrumRecoveryLimb::FirstFoot, DrumRecoveryLimb::FirstFoot}}),
            "drum recovery witness uses the wrong limb family");
  EXPECT_EQ(refused({{DrumRecoveryLimb::FirstHand, DrumRecoveryLimb::FirstHand}}),
            "drum recovery witness coverage differs");
  EXPECT_EQ(refused({{DrumRecoveryLimb::FirstHand, DrumRecoveryLimb::FirstHand, static_cast<DrumRecoveryLimb>(7)}}),
            "drum recovery witness uses the wrong limb family");
  // The stored witness against a higher ceiling: the same hand is now too soon.
  EXPECT_EQ(refused(*built, 240.0f), "drum recovery witness violates the declared minimum");
}

}  // namespace
}  // namespace qz::arranger::witness
