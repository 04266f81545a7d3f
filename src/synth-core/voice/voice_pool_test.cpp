#include "synth-core/voice/voice_pool.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <vector>

namespace qz::synth {
namespace {

using Keys = std::initializer_list<std::uint8_t>;

// A voice whose state the test moves by hand; "silent" stands for a voice
// whose sound has ended on its own.
struct FakeVoice {
  enum class State { Idle, Held, Releasing, Stopping };
  State state = State::Idle;
  std::uint8_t key = 0;
  float cents = 0.0f;
  float velocity = 0.0f;
  int starts = 0;

  bool sounding() const { return state != State::Idle; }
  bool held() const { return state == State::Held; }
  void start(std::uint8_t k, float c, float v) {
    state = State::Held;
    key = k;
    cents = c;
    velocity = v;
    ++starts;
  }
  void release() { state = State::Releasing; }
  void stop() { state = State::Stopping; }
  void render(std::span<float> left, std::span<float> right) {
    for (float& x : left) x += 1.0f;
    for (float& x : right) x += 2.0f;
  }
};
using State = FakeVoice::State;

VoicePool<FakeVoice> make_pool(std::uint64_t slots) {
  return VoicePool<FakeVoice>(std::vector<FakeVoice>(slots), VoicePoolLayout::for_voices<FakeVoice>(slots));
}

std::size_t slot_of(const VoicePool<FakeVoice>& pool, std::uint8_t key) {
  for (std::size_t i = 0; i < pool.size(); ++i) {
    if (pool.voice(i).sounding() && pool.key(i) == key) return i;
  }
  return pool.size();
}

TEST(VoicePool, StealsTheOldestVoiceWhenNoneIsFreeOrReleasing) {
  auto pool = make_pool(4);
  for (std::uint8_t key : Keys{60, 62, 64, 65}) pool.note_on(key, 0.0f, 0.5f);
  pool.note_on(67, 0.0f, 0.5f);
  EXPECT_EQ(slot_of(pool, 67), 0u);
  EXPECT_EQ(pool.age_stamp(0), 5u);
  EXPECT_EQ(pool.voice(0).starts, 2);
  EXPECT_EQ(pool.note_counter(), 5u);
}

TEST(VoicePool, RepeatedKeyReStrikesItsOwnVoiceWhileSlotsAreFree) {
  auto pool = make_pool(4);
  pool.note_on(60, 10.0f, 0.25f);
  pool.note_on(60, -5.0f, 0.75f);
  EXPECT_EQ(pool.voice(0).starts, 2);
  EXPECT_EQ(pool.age_stamp(0), 2u);
  EXPECT_EQ(pool.voice(0).cents, -5.0f);
  EXPECT_EQ(pool.voice(0).velocity, 0.75f);
  EXPECT_EQ(pool.sounding_count(), 1u);
}

TEST(VoicePool, PrefersTheReleasingVoiceOverAnOlderHeldOne) {
  auto pool = make_pool(4);
  pool.note_on(60, 0.0f, 0.5f);
  pool.note_on(62, 0.0f, 0.5f);
  pool.release_key(62);
  pool.note_on(64, 0.0f, 0.5f);
  pool.note_on(65, 0.0f, 0.5f);
  pool.note_on(67, 0.0f, 0.5f);
  EXPECT_EQ(slot_of(pool, 67), 1u);
  EXPECT_EQ(pool.voice(0).state, State::Held);
}

TEST(VoicePool, SilentVoiceOfAKeyCountsAsFreeNotAsSameKey) {
  auto pool = make_pool(4);
  pool.note_on(60, 0.0f, 0.5f);  // slot 0, stamp 1
  pool.note_on(62, 0.0f, 0.5f);  // slot 1, stamp 2
  pool.release_key(60);
  pool.voice(0).state = State::Idle;  // its release has ended
  pool.note_on(60, 0.0f, 0.5f);
  EXPECT_EQ(slot_of(pool, 60), 2u);  // stamp 0 is older than slot 0's stamp 1
}

TEST(VoicePool, HoldPedalKeepsReleasedKeysUntilItGoesUp) {
  auto pool = make_pool(4);
  pool.set_hold(true);
  pool.note_on(60, 0.0f, 0.5f);
  pool.note_on(64, 0.0f, 0.5f);
  pool.release_newest(60);
  pool.release_newest(64);
  EXPECT_FALSE(pool.key_down(0));
  EXPECT_EQ(pool.voice(0).state, State::Held);
  pool.note_on(64, 0.0f, 0.5f);  // pressed again before pedal up: same voice
  EXPECT_EQ(slot_of(pool, 64), 1u);
  EXPECT_TRUE(pool.key_down(1));
  pool.set_hold(false);
  EXPECT_EQ(pool.voice(0).state, State::Releasing);
  EXPECT_EQ(pool.voice(1).state, State::Held);
  pool.release_newest(64);
  EXPECT_EQ(pool.voice(1).state, State::Releasing);
}

TEST(VoicePool, AllNotesOffSparesStoppingVoicesAndPanicStopsReleasingOnes) {
  auto pool = make_pool(4);
  for (std::uint8_t key : Keys{60, 62, 64}) pool.note_on(key, 0.0f, 0.5f);
  pool.voice(2).state = State::Stopping;
  pool.set_hold(true);
  pool.release_all();
  EXPECT_FALSE(pool.pedal());
  EXPECT_EQ(pool.voice(0).state, State::Releasing);
  EXPECT_EQ(pool.voice(1).state, State::Releasing);
  EXPECT_EQ(pool.voice(2).state, State::Stopping);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(pool.key_down(i));

  pool.note_on(65, 0.0f, 0.5f);  // takes free slot 3
  pool.set_hold(true);
  pool.stop_all();
  EXPECT_FALSE(pool.pedal());
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pool.voice(i).state, State::Stopping) << i;
    EXPECT_FALSE(pool.key_down(i));
  }
}

TEST(VoicePool, NoteOffWithoutAHeldVoiceChangesNothing) {
  auto pool = make_pool(2);
  pool.note_on(60, 0.0f, 0.5f);
  pool.release_key(61);
  pool.release_newest(61);
  EXPECT_EQ(pool.voice(0).state, State::Held);
  EXPECT_TRUE(pool.key_down(0));
  pool.release_key(60);
  pool.release_key(60);  // second note-off of the same key
  EXPECT_EQ(pool.voice(0).state, State::Releasing);
  EXPECT_EQ(pool.note_counter(), 1u);
}

TEST(VoicePool, RendersOnlySoundingVoicesOverTheCommonLength) {
  auto pool = make_pool(3);
  pool.note_on(60, 0.0f, 0.5f);
  pool.note_on(62, 0.0f, 0.5f);
  std::vector<float> left(4, 0.0f), right(3, 0.0f);
  pool.render(left, right);
  EXPECT_EQ(left, (std::vector<float>{2.0f, 2.0f, 2.0f, 0.0f}));
  EXPECT_EQ(right, (std::vector<float>{4.0f, 4.0f, 4.0f}));
}

TEST(VoicePool, LayoutBoundsPolyphonyAndFootprintSumsItsArrays) {
  EXPECT_EQ(VoicePoolLayout::for_voices<FakeVoice>(0).voices.count, 1u);
  EXPECT_EQ(VoicePoolLayout::for_voices<FakeVoice>(200).voices.count, 64u);
  const auto layout = VoicePoolLayout::for_voices<FakeVoice>(24);
  EXPECT_EQ(layout.age_stamps, (VoicePoolLayout::Array{24, 24 * 8}));
  const auto footprint = VoicePool<FakeVoice>::storage_footprint(layout);
  ASSERT_TRUE(footprint);
  EXPECT_EQ(*footprint, (dsp::StorageSize{24 * sizeof(FakeVoice) + 24 + 24 * 8 + 24 * sizeof(bool), 4}));

  VoicePoolLayout empty_flags = layout;
  empty_flags.key_down.bytes = 0;
  EXPECT_EQ(VoicePool<FakeVoice>::storage_footprint(empty_flags)->allocations, 3u);

  VoicePoolLayout huge = layout;
  huge.voices.bytes = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(VoicePool<FakeVoice>::storage_footprint(huge), std::unexpected(dsp::StorageLayoutError::CapacityOverflow));
}

TEST(VoicePoolDeathTest, LayoutMustMatchTheVoices) {
  EXPECT_DEATH(VoicePool<FakeVoice>(std::vector<FakeVoice>(3), VoicePoolLayout::for_voices<FakeVoice>(4)),
               "voice pool layout matches its voice count");
}

}  // namespace
}  // namespace qz::synth
