/*
 * Tests the note gates alone, then the whole processor around a fake plug-in. The gate tests feed
 * blocks one after another into the same `NoteGates`, so each expectation depends on the blocks
 * before it. The processor tests change the fake's outcome or the shared flags between blocks and
 * look at the mixed signal, the events the fake received and the number of calls. Unless a test
 * sets it otherwise, the fake plays 0.5 on both sides, which is easy to tell from the dry signal.
 */
#include "player-core/hosting/gates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qz::player {
namespace {

// The fields of an event are offset, channel, kind, key and velocity; a pedal event carries its
// value in the key's place.
InsertEvents input(std::vector<InsertEvent> events, bool overflow = false) {
  InsertEvents list;
  for (const InsertEvent& e : events) list.push(e);
  list.overflow = overflow ? 1 : 0;
  return list;
}

// Returns a copy, because the span points into `g.events`, which the next block overwrites.
std::vector<PluginNoteEvent> translate(NoteGates& g, const InsertEvents& in, std::size_t frames, bool active = true) {
  const auto events = gates::translate_events(g, in, frames, active);
  g.committed = g.sent;  // as a processed block does
  return {events.begin(), events.end()};
}

// The key appears twice, as note id and as pitch.
PluginNoteEvent on(std::int32_t offset, std::int16_t key, std::uint8_t velocity) {
  return {offset, static_cast<float>(velocity) / 127.0F, key, 0, key, 0};
}
PluginNoteEvent off(std::int32_t offset, std::int16_t key) { return {offset, 0.0F, key, 0, key, 1}; }

// The second strike comes from another channel while the first still holds the key, and it brings
// its own velocity.
TEST(NoteGates, RestrikeGivesOffThenOnAtOneOffset) {
  NoteGates g;
  EXPECT_EQ(translate(g, input({{3, 7, kInsertNoteOn, 60, 100}, {9, 15, kInsertNoteOn, 60, 50}}), 64),
            (std::vector<PluginNoteEvent>{on(3, 60, 100), off(9, 60), on(9, 60, 50)}));
}

TEST(NoteGates, AKeyHeldOnTwoChannelsOrUnderThePedalStaysOn) {
  NoteGates g;
  translate(g, input({{0, 7, kInsertNoteOn, 60, 100}, {0, 15, kInsertNoteOn, 60, 100}}), 64);
  // Channel 15 still holds key 60, so the first release sends nothing.
  EXPECT_TRUE(translate(g, input({{5, 7, kInsertNoteOff, 60, 0}}), 64).empty());
  EXPECT_EQ(translate(g, input({{6, 15, kInsertNoteOff, 60, 0}}), 64), (std::vector<PluginNoteEvent>{off(6, 60)}));

  // Released under the pedal: held until the pedal goes up; an auditioned
  // note (channel 15) is not held by the pedal.
  translate(g, input({{0, 7, kInsertPedal, 1, 0}, {0, 7, kInsertNoteOn, 62, 90}, {0, 15, kInsertNoteOn, 64, 90}}), 64);
  EXPECT_EQ(translate(g, input({{2, 7, kInsertNoteOff, 62, 0}, {3, 15, kInsertNoteOff, 64, 0}}), 64),
            (std::vector<PluginNoteEvent>{off(3, 64)}));
  // Key 62 has had no channel since the block before; the pedal alone kept it on.
  EXPECT_EQ(translate(g, input({{8, 7, kInsertPedal, 0, 0}}), 64), (std::vector<PluginNoteEvent>{off(8, 62)}));
}

// Offset 600 lies past the 512 frames: the first block only notes the key, and the second sends it
// at 0 with its velocity kept.
TEST(NoteGates, EventsPastTheBlockAreSentAtTheNextStart) {
  NoteGates g;
  EXPECT_TRUE(translate(g, input({{600, 7, kInsertNoteOn, 60, 100}}), 512).empty());
  EXPECT_EQ(translate(g, input({}), 512), (std::vector<PluginNoteEvent>{on(0, 60, 100)}));
}

TEST(NoteGates, OverflowEndsInAllNotesOff) {
  NoteGates g;
  translate(g, input({{0, 7, kInsertNoteOn, 60, 100}, {0, 7, kInsertNoteOn, 64, 100}}), 64);
  // Key 67 was never sent, so the reset forgets it without an event; only the two keys the plug-in
  // holds get a note-off.
  EXPECT_EQ(translate(g, input({{1, 7, kInsertNoteOn, 67, 100}}, true), 64),
            (std::vector<PluginNoteEvent>{off(0, 60), off(0, 64)}));
  // The 1,025th event queued in one block asks for the same reset.
  NoteGates full = g;
  // Setting the count stands in for queuing 1,024 events. The next one must leave the count alone,
  // or it would write past the array.
  full.count = kMaxPluginNoteEvents;
  full.queue(1, true, 0);
  EXPECT_EQ(full.reset, 1);
  EXPECT_EQ(full.count, kMaxPluginNoteEvents);
}

// No input arrives after the first block, so the note-offs and the later note-ons come from the
// gates alone. The second bypassed block is empty because the releases were already committed.
TEST(NoteGates, BypassReleasesThenResends) {
  NoteGates g;
  translate(g, input({{0, 7, kInsertNoteOn, 60, 100}, {0, 7, kInsertNoteOn, 62, 100}, {0, 7, kInsertNoteOn, 64, 100}}),
            64);
  EXPECT_EQ(translate(g, input({}), 64, false), (std::vector<PluginNoteEvent>{off(0, 60), off(0, 62), off(0, 64)}));
  EXPECT_TRUE(translate(g, input({}), 64, false).empty());
  EXPECT_EQ(translate(g, input({}), 64, true),
            (std::vector<PluginNoteEvent>{on(0, 60, 100), on(0, 62, 100), on(0, 64, 100)}));
}

// A plug-in that records its calls and plays a fixed signal.
class FakePlugin final : public InsertPlugin {
 public:
  bool instrument = true;
  PluginRender outcome = PluginRender::Processed;
  float value = 0.5F;
  // The frame whose left sample becomes NaN; when unset it equals no index, so the signal stays
  // finite.
  std::optional<std::size_t> nan_frame;
  int calls = 0;
  PluginTransport last_transport;
  std::vector<PluginNoteEvent> last_events;

  bool is_instrument() const noexcept override { return instrument; }
  std::optional<std::uint32_t> latency_samples() override { return std::nullopt; }
  PluginRender render_mix(std::span<const PluginNoteEvent> events, const PluginTransport& transport,
                          std::span<float> left, std::span<float> right, bool) noexcept override {
    ++calls;
    last_transport = transport;
    last_events.assign(events.begin(), events.end());
    for (std::size_t i = 0; i < left.size(); ++i) {
      left[i] = nan_frame == i ? NAN : value;
      right[i] = value;
    }
    // The buffers are filled whatever the outcome, so a skipped or failed block shows whether the
    // processor keeps that output out of the mix.
    return outcome;
  }
};

// The plug-in and the flags are made before the processor, which reads `is_instrument()` and the
// bypass flag once in its constructor. The processor is a live one, at 48000 Hz.
struct ProcessorRig {
  std::shared_ptr<FakePlugin> plugin = std::make_shared<FakePlugin>();
  SharedFlag bypass = std::make_shared<std::atomic<std::uint8_t>>(0);
  SharedFlag fault = std::make_shared<std::atomic<std::uint8_t>>(0);
  std::unique_ptr<InsertProcessor> processor;

  ProcessorRig() { processor = std::make_unique<InsertProcessor>(plugin, 48000, bypass, fault, false); }
};

// 1 and 512 frames are the ends of the accepted range; 0 and 513 lie just outside it.
TEST(InsertProcessor, BlockLengths) {
  ProcessorRig rig;
  for (std::size_t frames : {0u, 513u}) {
    std::vector<float> l(frames), r(frames);
    auto result = rig.processor->process(InsertEvents{}, l, r);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Unexpected insert block length");
  }
  for (std::size_t frames : {1u, 512u}) {
    std::vector<float> l(frames), r(frames);
    EXPECT_TRUE(rig.processor->process(InsertEvents{}, l, r).has_value());
  }
  std::vector<float> l(100), r(60);
  ASSERT_TRUE(rig.processor->process(InsertEvents{}, l, r).has_value());
  EXPECT_EQ(l[59], 0.5F);
  EXPECT_EQ(l[60], 0.0F);  // only the shorter length is processed
}

TEST(InsertProcessor, TransportRecord) {
  ProcessorRig rig;
  std::vector<float> l(64), r(64);
  ASSERT_TRUE(rig.processor->process(InsertEvents{}, l, r).has_value());
  // Without a tempo or a position in the input, the record falls back to tempo 120 and position 0.
  EXPECT_EQ(rig.plugin->last_transport.tempo, 120.0);
  EXPECT_EQ(rig.plugin->last_transport.position_samples, 0);
  InsertEvents header;
  header.transport = 1;
  header.position = 8.0;
  header.playing = 1;
  ASSERT_TRUE(rig.processor->process(header, l, r).has_value());
  // 8 quarters at tempo 120 last 4 seconds, which is 4 * 48000 samples.
  EXPECT_EQ(rig.plugin->last_transport.position_samples, 192000);
  EXPECT_TRUE(rig.plugin->last_transport.playing);
}

TEST(InsertProcessor, BypassFadesOutThenStopsCalling) {
  ProcessorRig rig;
  std::vector<float> l(256), r(256);  // a little over the 5 ms (240 frames) of the fade
  const InsertEvents held =
      input({{0, 7, kInsertNoteOn, 60, 100}, {0, 7, kInsertNoteOn, 62, 100}, {0, 7, kInsertNoteOn, 64, 100}});
  ASSERT_TRUE(rig.processor->process(held, l, r).has_value());
  rig.bypass->store(1);
  // The fade falls by 1/240 a frame from 1, so it reaches 0 within these 256 frames and is held
  // there exactly.
  ASSERT_TRUE(rig.processor->process(InsertEvents{}, l, r).has_value());
  EXPECT_EQ(rig.plugin->last_events, (std::vector<PluginNoteEvent>{off(0, 60), off(0, 62), off(0, 64)}));
  EXPECT_EQ(rig.processor->wet(), 0.0F);
  const int calls = rig.plugin->calls;
  std::fill(l.begin(), l.end(), 0.25F);
  // With the mix at 0 and no note-offs left to send, the plug-in is not called and the signal
  // passes untouched.
  ASSERT_TRUE(rig.processor->process(InsertEvents{}, l, r).has_value());
  EXPECT_EQ(rig.plugin->calls, calls);
  EXPECT_EQ(l[0], 0.25F);
  rig.bypass->store(0);
  // The keys come back although this block's input is empty: the gates kept them, with their
  // velocities, through the bypass.
  ASSERT_TRUE(rig.processor->process(InsertEvents{}, l, r).has_value());
  EXPECT_EQ(rig.plugin->last_events, (std::vector<PluginNoteEvent>{on(0, 60, 100), on(0, 62, 100), on(0, 64, 100)}));
}

TEST(InsertProcessor, FailuresAndNonFiniteOutput) {
  ProcessorRig rig;
  std::vector<float> l(64, 0.1F), r(64, 0.1F);
  rig.plugin->nan_frame = 3;
  // A bad frame does not fail the block; it only raises the fault flag.
  ASSERT_TRUE(rig.processor->process(InsertEvents{}, l, r).has_value());
  EXPECT_EQ(rig.fault->load(), 1);
  EXPECT_EQ(l[3], 0.1F);  // that frame stays dry
  EXPECT_EQ(r[3], 0.1F);
  // The frame after the bad one is fully wet again: 0.1 + (0.5 - 0.1) * 1.
  EXPECT_EQ(l[4], 0.5F);

  rig.fault->store(0);
  rig.plugin->outcome = PluginRender::Failed;
  std::fill(l.begin(), l.end(), 0.1F);
  auto failed = rig.processor->process(InsertEvents{}, l, r);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Plug-in processing failed");
  EXPECT_EQ(rig.fault->load(), 1);
  // A failed render leaves the signal dry, although the fake has written 0.5 to its buffers.
  EXPECT_EQ(l[10], 0.1F);
}

TEST(InsertProcessor, SkippedBlocksSendTheirChangesAgain) {
  ProcessorRig rig;
  std::vector<float> l(64), r(64);
  rig.plugin->outcome = PluginRender::Skipped;
  ASSERT_TRUE(rig.processor->process(input({{5, 7, kInsertNoteOn, 60, 100}}), l, r).has_value());
  EXPECT_EQ(l[0], 0.0F);  // dry
  rig.plugin->outcome = PluginRender::Processed;
  ASSERT_TRUE(rig.processor->process(InsertEvents{}, l, r).has_value());
  // The note-on had offset 5 in the skipped block and arrives at 0 now, as a difference found at
  // the start of the block.
  EXPECT_EQ(rig.plugin->last_events, (std::vector<PluginNoteEvent>{on(0, 60, 100)}));
}

TEST(InsertProcessor, EffectsGetTheSignalAndNoEvents) {
  ProcessorRig rig;
  rig.plugin->instrument = false;
  // The processor is made anew because the one from the rig has already taken the fake for an
  // instrument.
  rig.processor = std::make_unique<InsertProcessor>(rig.plugin, 48000, rig.bypass, rig.fault, false);
  std::vector<float> l(64, 0.2F), r(64, 0.2F);
  ASSERT_TRUE(rig.processor->process(input({{0, 7, kInsertNoteOn, 60, 100}}), l, r).has_value());
  // An effect's input events are not translated at all, so the note-on in the input goes nowhere.
  EXPECT_TRUE(rig.plugin->last_events.empty());
  EXPECT_EQ(l[0], 0.5F);
}

}  // namespace
}  // namespace qz::player
