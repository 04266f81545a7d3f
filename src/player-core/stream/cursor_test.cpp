#include "player-core/stream/cursor.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "player-core/stream/stream_test_support.hpp"

namespace qz::player {
namespace {

using test::note;

struct Played {
  std::uint64_t frame;  // absolute frame of the sub-block plus the offset
  InsertEvent event;
};

// Drives one cursor through sub-blocks of the given sizes and collects the
// insert events with their absolute frames.
class CursorRig {
 public:
  explicit CursorRig(Score s, InstrumentRole role = InstrumentRole::keys)
      : score_(std::move(s)), voice_(test::voice(role)) {}

  void play(std::size_t frames, const HostTransport& transport, std::uint64_t generation = 1) {
    std::vector<float> l(frames), r(frames);
    list_.count = 0;
    CursorStream::render(state_, voice_, score_, generation, transport, l, r, &list_);
    for (std::size_t i = 0; i < list_.count; ++i)
      played_.push_back({elapsed_ + list_.events[i].offset, list_.events[i]});
    elapsed_ += frames;
  }
  void play_blocks(std::size_t frames, std::size_t block, const HostTransport& transport) {
    for (std::size_t done = 0; done < frames; done += block) play(std::min(block, frames - done), transport);
  }

  std::vector<std::uint64_t> note_on_frames(std::uint8_t key) const {
    std::vector<std::uint64_t> out;
    for (const Played& p : played_) {
      if (p.event.kind == kInsertNoteOn && p.event.key == key) out.push_back(p.frame);
    }
    return out;
  }

  CursorState state_;
  Score score_;
  InstrumentVoice voice_;
  InsertEvents list_;
  std::vector<Played> played_;
  std::uint64_t elapsed_ = 0;
};

const HostTransport kPlaying{std::nullopt, std::nullopt, true};

TEST(CursorStream, NotesSoundAtTheirFrameWhateverTheBlocks) {
  // 120 BPM, 960 ticks a quarter, one bar at 48 kHz: 24000 frames a
  // quarter, 96000 frames a loop.
  for (std::size_t block : {512u, 333u, 24000u, 1u << 16}) {
    CursorRig rig(test::score(kKeysRole, {note(960, 1000, 60)}));
    rig.play_blocks(200000, block, kPlaying);
    EXPECT_EQ(rig.note_on_frames(60), (std::vector<std::uint64_t>{24000, 120000})) << block;
    EXPECT_DOUBLE_EQ(rig.state_.frames_per_quarter, 24000.0);
  }
}

TEST(CursorStream, TicksAtTheLoopEndAndStartAroundTheWrap) {
  // A pedal change at the last tick is applied before the wrap; the note at
  // tick 0 sounds again after every wrap, from its own entry.
  CursorRig rig(test::score(kKeysRole, {note(0, 100, 60)}, {{kPedalDown, 0, 3840}}));
  rig.play_blocks(96000 * 3, 500, kPlaying);
  EXPECT_EQ(rig.note_on_frames(60), (std::vector<std::uint64_t>{0, 96000, 192000}));
  std::vector<std::uint64_t> pedal_downs;
  for (const Played& p : rig.played_) {
    if (p.event.kind == kInsertPedal && p.event.key == 1) pedal_downs.push_back(p.frame);
  }
  EXPECT_EQ(pedal_downs.front(), 96000u);
}

TEST(CursorStream, RoleMismatchIsSilentAndStill) {
  CursorRig rig(test::score(kBassRole, {note(0, 100, 40)}));
  rig.play(512, kPlaying);
  EXPECT_TRUE(rig.played_.empty());
  EXPECT_FALSE(rig.state_.cursor_bound);
  EXPECT_EQ(rig.state_.frame, 0u);
}

TEST(CursorStream, HostTempoInRangeOnly) {
  const std::pair<double, double> rows[] = {{9.9, 24000.0}, {501.0, 24000.0}, {500.0, 5760.0}, {10.0, 288000.0}};
  for (auto [tempo, fpq] : rows) {
    CursorRig rig(test::score(kKeysRole, {note(0, 100, 60)}));
    rig.play(256, HostTransport{std::nullopt, tempo, true});
    EXPECT_DOUBLE_EQ(rig.state_.frames_per_quarter, fpq) << tempo;
  }
}

TEST(CursorStream, HostJumpsOfTwoFramesRelocate) {
  CursorRig rig(test::score(kKeysRole, {note(0, 3000, 60)}));
  rig.play(4800, HostTransport{0.0, std::nullopt, true});
  ASSERT_EQ(rig.note_on_frames(60).size(), 1u);
  // The cursor stands at frame 4800; a host one frame behind is no jump.
  rig.played_.clear();
  rig.play(256, HostTransport{4799.0 / 24000.0, std::nullopt, true});
  EXPECT_TRUE(rig.played_.empty());
  EXPECT_EQ(rig.state_.frame, 5056u);
  // Two frames off: a hard stop and a chase to the host's place.
  rig.play(256, HostTransport{5058.0 / 24000.0, std::nullopt, true});
  ASSERT_EQ(rig.played_.size(), 2u);
  EXPECT_EQ(rig.played_[0].event.kind, kInsertNoteOff);
  EXPECT_EQ(rig.played_[1].event.kind, kInsertNoteOn);
  EXPECT_EQ(rig.state_.frame, 5058u + 256u);
}

TEST(CursorStream, FirstAndLastFrameOfTheLoopAreNoJump) {
  CursorRig rig(test::score(kKeysRole, {note(0, 3000, 60)}));
  rig.play(96000 - 1, HostTransport{0.0, std::nullopt, true});
  rig.played_.clear();
  // Cursor at frame 95999, host at frame 0: d = N - 1.
  rig.play(1, HostTransport{0.0, std::nullopt, true});
  EXPECT_TRUE(rig.played_.empty());
}

TEST(CursorStream, DrumsRelocatedByAJumpAreNotStruckAgain) {
  CursorRig rig(test::score(kDrumsRole, {note(0, 20000, 49, 100, 49)}), InstrumentRole::drums);
  rig.play(256, HostTransport{0.0, std::nullopt, true});
  rig.played_.clear();
  rig.play(256, HostTransport{0.5, std::nullopt, true});
  ASSERT_EQ(rig.played_.size(), 1u);
  EXPECT_EQ(rig.played_[0].event.kind, kInsertNoteOff);
}

TEST(CursorStream, TempoChangeKeepsTheMusicalPosition) {
  CursorRig rig(test::score(kKeysRole, {note(0, 3000, 60)}));
  rig.play(12000, HostTransport{std::nullopt, 120.0, true});  // half a quarter
  rig.played_.clear();
  rig.play(256, HostTransport{std::nullopt, 60.0, true});
  EXPECT_EQ(rig.state_.frame, 24000u + 256u);
  // The held note is chased: it keeps sounding without a new strike.
  EXPECT_TRUE(rig.played_.empty());
  EXPECT_TRUE(rig.state_.hands.slots()[60].held);
}

TEST(CursorStream, StopReleasesOnceAndRestartsAtZero) {
  CursorRig rig(test::score(kKeysRole, {note(0, 3000, 60)}, {{kPedalDown, 0, 10}}));
  rig.play(4800, kPlaying);
  rig.played_.clear();
  const HostTransport stopped{std::nullopt, std::nullopt, false};
  rig.play(256, stopped);
  rig.play(256, stopped);
  ASSERT_EQ(rig.played_.size(), 2u);
  EXPECT_EQ(rig.played_[0].event, (InsertEvent{0, 7, kInsertPedal, 0, 0}));
  EXPECT_EQ(rig.played_[1].event.kind, kInsertNoteOff);
  EXPECT_EQ(rig.state_.frame, 0u);
  rig.played_.clear();
  rig.play(256, kPlaying);
  // The note at tick 0 comes from its own entry, once.
  EXPECT_EQ(rig.note_on_frames(60).size(), 1u);
}

}  // namespace
}  // namespace qz::player
