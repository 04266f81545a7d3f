#include "player-core/stream/renderer.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "platform/soundfont/native_calls_test_support.hpp"
#include "player-core/stream/stream_test_support.hpp"
#include "player-core/stream/take_switch_test_support.hpp"

namespace qz::player {
namespace {

using test::note;

const HostTransport kPlaying{std::nullopt, std::nullopt, true};
constexpr InstrumentRole kRoles[] = {InstrumentRole::keys, InstrumentRole::bass, InstrumentRole::drums,
                                     InstrumentRole::guitar};

std::unique_ptr<InstrumentBundle> bundle(InstrumentRole role, std::uint32_t rate = 48000) {
  auto made = InstrumentBundle::make(role, rate, Sound{});
  EXPECT_TRUE(made.has_value()) << made.error();
  return std::make_unique<InstrumentBundle>(std::move(*made));
}

std::unique_ptr<RenderState> state(Score s, std::uint64_t generation) {
  return std::make_unique<RenderState>(RenderState{{}, std::make_shared<const Score>(std::move(s)), generation});
}

struct Rig {
  explicit Rig(InstrumentRole role) : made(OutputRenderer::make(role, 48000)) {}

  void publish(std::unique_ptr<InstrumentBundle> b, std::unique_ptr<RenderState> s) {
    ASSERT_TRUE(made.link.instruments.publish(std::move(b)).has_value());
    ASSERT_TRUE(made.link.render_states.publish(std::move(s)).has_value());
  }
  // Renders `frames` in blocks of 256 and returns the left channel.
  std::vector<float> render(std::size_t frames, bool audition = true, std::vector<float>* right_out = nullptr) {
    std::vector<float> out;
    std::vector<float> l(256), r(256);
    for (std::size_t done = 0; done < frames; done += 256) {
      made.renderer.render_chunk(kPlaying, l, r, audition, nullptr, InsertMode::None);
      out.insert(out.end(), l.begin(), l.end());
      if (right_out != nullptr) right_out->insert(right_out->end(), r.begin(), r.end());
    }
    return out;
  }

  OutputRenderer::Made made;
};

float peak(const std::vector<float>& v) {
  float p = 0.0F;
  for (float x : v) p = std::max(p, std::fabs(x));
  return p;
}

float max_step(const std::vector<float>& v, std::size_t from, std::size_t to) {
  float m = 0.0F;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i < v.size(); ++i)
    m = std::max(m, std::fabs(v[i] - v[i - 1]));
  return m;
}

TEST(OutputRenderer, SilentUntilTheFirstRenderState) {
  Rig rig(InstrumentRole::keys);
  EXPECT_EQ(peak(rig.render(1024)), 0.0F);
  // An instrument alone is not picked up.
  ASSERT_TRUE(rig.made.link.instruments.publish(bundle(InstrumentRole::keys)).has_value());
  EXPECT_EQ(peak(rig.render(1024)), 0.0F);
  ASSERT_TRUE(rig.made.link.render_states.publish(state(test::score(kKeysRole, {note(0, 3840, 60)}), 1)).has_value());
  EXPECT_GT(peak(rig.render(4096)), 0.01F);
}

TEST(OutputRenderer, EveryRolePlaysItsScoreWithinTheLimiterBound) {
  for (InstrumentRole role : kRoles) {
    Rig rig(role);
    // At 240 BPM the bar loops after 48000 frames.
    rig.publish(bundle(role), state(test::dense_score(role, 1, 240.0F), 1));
    std::vector<float> right;
    const std::vector<float> left = rig.render(48000 + 4096, true, &right);
    EXPECT_GT(peak(left), 0.01F) << static_cast<int>(role);
    for (const std::vector<float>* ch : {&left, static_cast<const std::vector<float>*>(&right)}) {
      for (float x : *ch) {
        ASSERT_TRUE(std::isfinite(x));
        ASSERT_LE(std::fabs(x), kLimiterCeiling);
      }
    }
  }
}

TEST(OutputRenderer, LoudClustersStayWithinTheLimiter) {
  for (InstrumentRole role : kRoles) {
    std::vector<ScoreEvent> cluster;
    const std::uint8_t lanes = role == InstrumentRole::guitar ? 6 : 1;
    for (std::uint8_t k = 0; k < 36; ++k) {
      const auto key = static_cast<std::uint8_t>(role == InstrumentRole::drums ? 35 + k % 25 : 40 + k);
      cluster.push_back(
          note(0, 3000, key, 127, role == InstrumentRole::drums ? key : static_cast<std::uint8_t>(k % lanes)));
    }
    Rig rig(role);
    rig.publish(bundle(role), state(test::score(role_code(role), cluster), 1));
    std::vector<float> right;
    const std::vector<float> left = rig.render(48000, false, &right);
    EXPECT_GT(peak(left), 0.5F) << static_cast<int>(role);
    EXPECT_LE(peak(left), kLimiterCeiling);
    EXPECT_LE(peak(right), kLimiterCeiling);
  }
}

TEST(OutputRenderer, TheLoopWrapsWithoutAClick) {
  // A whole-bar chord: its notes end at the loop end and strike again at the
  // start. No step across the wrap is larger than the chord's own onset.
  Rig rig(InstrumentRole::keys);
  rig.publish(bundle(InstrumentRole::keys),
              state(test::score(kKeysRole, {note(0, 3840, 48, 90), note(0, 3840, 55, 90), note(0, 3840, 64, 90)}), 1));
  const std::vector<float> out = rig.render(96000 * 2 + 4096);
  const float onset = max_step(out, 0, 4096);
  EXPECT_GT(onset, 0.0F);
  EXPECT_LE(max_step(out, 96000 - 4096, 96000 + 4096), onset);
  EXPECT_LE(max_step(out, 192000 - 4096, 192000 + 4096), onset);
}

TEST(OutputRenderer, AuditionNotesMixIn) {
  Rig rig(InstrumentRole::keys);
  rig.publish(bundle(InstrumentRole::keys), state(test::score(kKeysRole, {}), 1));
  EXPECT_EQ(peak(rig.render(1024)), 0.0F);
  ASSERT_TRUE(AuditionHandle::send(rig.made.link, {200, 60, 0, 100, 0}));
  EXPECT_FALSE(AuditionHandle::send(rig.made.link, {200, 120, 0, 100, 0}));  // no piano key
  EXPECT_GT(peak(rig.render(4096)), 0.01F);
  // With audition off the queue is drained instead.
  ASSERT_TRUE(AuditionHandle::send(rig.made.link, {200, 64, 0, 100, 0}));
  rig.render(256, false);
  EXPECT_EQ(rig.made.link.audition_ring->read_count(), rig.made.link.audition_ring->write_count());
  EXPECT_EQ(peak(rig.render(1024, false)), 0.0F);
}

TEST(OutputRenderer, ANewInstrumentHearsTheHeldKeysOnlyWhilePlaying) {
  Rig rig(InstrumentRole::keys);
  rig.publish(bundle(InstrumentRole::keys), state(test::score(kKeysRole, {note(0, 3840, 60)}), 1));
  rig.render(1024);
  auto next = bundle(InstrumentRole::keys);
  const InstrumentBundle* seen = next.get();
  rig.publish(std::move(next), state(test::score(kKeysRole, {note(0, 3840, 60)}), 1));
  rig.render(256);
  EXPECT_TRUE(seen->cursor.piano()->key_down(60));

  // Stopped: the next instrument receives nothing.
  std::vector<float> l(256), r(256);
  rig.made.renderer.render_chunk({std::nullopt, std::nullopt, false}, l, r, true, nullptr, InsertMode::None);
  auto quiet = bundle(InstrumentRole::keys);
  const InstrumentBundle* quiet_seen = quiet.get();
  rig.publish(std::move(quiet), state(test::score(kKeysRole, {note(0, 3840, 60)}), 2));
  rig.made.renderer.render_chunk({std::nullopt, std::nullopt, false}, l, r, true, nullptr, InsertMode::None);
  EXPECT_FALSE(quiet_seen->cursor.piano()->key_down(60));
}

TEST(OutputRenderer, DroppingTheRendererClosesItsLink) {
  auto made = OutputRenderer::make(InstrumentRole::keys, 48000);
  { OutputRenderer gone = std::move(made.renderer); }
  EXPECT_FALSE(made.link.render_states.publish(state(test::score(kKeysRole, {}), 1)).has_value());
  EXPECT_FALSE(made.link.instruments.publish(bundle(InstrumentRole::keys)).has_value());
  EXPECT_FALSE(AuditionHandle::send(made.link, {200, 60, 0, 100, 0}));
}

// An insert that records what it is given.
class RecordingInsert final : public InsertProcessing {
 public:
  explicit RecordingInsert(std::vector<std::size_t>* frames, std::vector<InsertEvent>* first_events)
      : frames_(frames), first_events_(first_events) {}
  std::uint32_t latency() override { return 0; }
  Result<void, std::string> process(const InsertEvents& events, std::span<float> left,
                                    std::span<float> right) noexcept override {
    frames_->push_back(std::min(left.size(), right.size()));
    if (first_events_->empty()) {
      first_events_->assign(events.events.begin(), events.events.begin() + static_cast<std::ptrdiff_t>(events.count));
    }
    return {};
  }

 private:
  std::vector<std::size_t>* frames_;
  std::vector<InsertEvent>* first_events_;
};

struct DeviceRig {
  explicit DeviceRig(InstrumentRole role = InstrumentRole::keys) : made(OutputRenderer::make(role, 48000)) {
    auto inserts = sync::Mailbox<InsertHandoff>::create(sync::kPlayerMailboxSlots);
    insert_producer.emplace(std::move(inserts.producer));
    level->playing.store(1);
    made.renderer.attach_device(DeviceSetup{std::move(inserts.consumer), level,
                                            std::make_shared<const MeterSignal>([this] { ++meter_calls; })});
  }
  OutputRenderer::Made made;
  std::optional<sync::MailboxProducer<InsertHandoff>> insert_producer;
  std::shared_ptr<sync::OutputLevel> level = sync::OutputLevel::create();
  int meter_calls = 0;
};

TEST(OutputRenderer, DeviceChunksSplitIntoSubBlocksForTheInsert) {
  DeviceRig rig;
  ASSERT_TRUE(rig.made.link.instruments.publish(bundle(InstrumentRole::keys)).has_value());
  ASSERT_TRUE(
      rig.made.link.render_states.publish(state(test::score(kKeysRole, {note(0, 3840, 60)}, {{kPedalDown, 0, 0}}), 1))
          .has_value());
  std::vector<float> l(1024), r(1024);
  rig.made.renderer.render(l, r);  // the cursor now holds key 60 and the pedal

  std::vector<std::size_t> frames;
  std::vector<InsertEvent> first;
  ASSERT_TRUE(
      rig.insert_producer
          ->publish(std::make_unique<InsertHandoff>(InsertHandoff{std::make_unique<RecordingInsert>(&frames, &first)}))
          .has_value());
  std::vector<float> l2(1000), r2(1000);
  rig.made.renderer.render(l2, r2);
  EXPECT_EQ(frames, (std::vector<std::size_t>{512, 488}));
  EXPECT_EQ(first, (std::vector<InsertEvent>{{0, 7, kInsertPedal, 1, 0}, {0, 7, kInsertNoteOn, 60, 100}}));
  std::vector<float> empty;
  rig.made.renderer.render(empty, empty);
  EXPECT_EQ(frames.size(), 2u);
}

TEST(OutputRenderer, MeterCadence) {
  DeviceRig rig;
  rig.level->playing.store(0);
  std::vector<float> none;
  rig.level->peak.store(5e-4F);
  rig.made.renderer.render(none, none);  // no frames: the peak does not decay
  EXPECT_EQ(rig.meter_calls, 0);
  rig.level->peak.store(6e-4F);
  rig.made.renderer.render(none, none);
  EXPECT_EQ(rig.meter_calls, 1);
  EXPECT_EQ(rig.made.renderer.meter_countdown(), 1066u);
  std::vector<float> l(1000), r(1000);
  rig.made.renderer.render(l, r);
  EXPECT_EQ(rig.meter_calls, 1);
  EXPECT_EQ(rig.made.renderer.meter_countdown(), 66u);
}

TEST(OutputRenderer, RenderingAllocatesFreesAndLocksNothing) {
  for (InstrumentRole role : kRoles) {
    Rig rig(role);
    // At 400 BPM the bar loops after 28800 frames.
    rig.publish(bundle(role), state(test::dense_score(role, 1, 400.0F), 1));
    rig.render(4096);  // leases taken
    auto next = bundle(role);
    auto next_state = state(test::dense_score(role, 1, 400.0F), 2);
    ASSERT_TRUE(rig.made.link.instruments.publish(std::move(next)).has_value());
    ASSERT_TRUE(rig.made.link.render_states.publish(std::move(next_state)).has_value());
    const std::uint8_t key = role == InstrumentRole::drums ? 38 : (role == InstrumentRole::bass ? 40 : 60);
    ASSERT_TRUE(AuditionHandle::send(rig.made.link, {300, key, 0, 100, 0}));

    std::vector<float> l(256), r(256);
    InsertEvents list;
    std::size_t allocations = 0, frees = 0, heap = 0, blocking = 0;
    {
      base::testing::AllocationScope counted(base::testing::Counted::ThisThread);
      soundfont::testing::NativeCallScope native;
      // Swaps to the new bundle and render state, plays notes and the
      // audition across a loop wrap.
      for (int i = 0; i < 120; ++i) {
        rig.made.renderer.render_chunk(kPlaying, l, r, true, &list,
                                       i == 0 ? InsertMode::Fresh : InsertMode::Continuing);
      }
      allocations = counted.allocations();
      frees = counted.frees();
      heap = native.heap_calls();
      blocking = native.blocking_calls();
    }
    EXPECT_EQ(allocations, 0u) << static_cast<int>(role);
    EXPECT_EQ(frees, 0u) << static_cast<int>(role);
    EXPECT_EQ(heap, 0u) << static_cast<int>(role);
    EXPECT_EQ(blocking, 0u) << static_cast<int>(role);
    // The replaced bundle and render state wait for the preparing side.
    EXPECT_EQ(rig.made.link.instruments.reclaim(), 1u);
    EXPECT_EQ(rig.made.link.render_states.reclaim(), 1u);
  }
}

TEST(OutputRenderer, PreparingOverAndOverKeepsTheHeapFlat) {
  if (!soundfont::testing::native_hooks_available()) GTEST_SKIP() << "the sanitizer owns the heap";
  for (InstrumentRole role : kRoles) {
    Rig rig(role);
    const auto prepare = [&](std::uint64_t generation) {
      rig.publish(bundle(role), state(test::score(role_code(role), {}), generation));
      rig.render(256);
      rig.made.link.reclaim();
    };
    for (std::uint64_t g = 1; g <= 20; ++g) prepare(g);
    malloc_trim(0);
    const std::size_t before = mallinfo2().uordblks;
    const std::size_t made = library::PooledSynthesizer::made_count();
    for (std::uint64_t g = 21; g <= 1020; ++g) prepare(g);
    malloc_trim(0);
    const std::size_t after = mallinfo2().uordblks;
    // FluidSynth keeps a little heap for every synthesizer made and deleted
    // (and takes tens of milliseconds to make one): after the first few
    // preparations every synthesizer comes off the shelf.
    EXPECT_EQ(library::PooledSynthesizer::made_count(), made) << static_cast<int>(role);
    EXPECT_LT(after, before + 16 * 1024) << static_cast<int>(role) << ": " << before << " -> " << after;
  }
}

// A new take replaces the sounding one at a sub-block boundary (the takes:
// take_switch_test_support.hpp).
using test::first_difference;
using test::two_takes;
using test::TwoTakes;

// How the renderer is driven, and so where its sub-blocks begin.
enum class Driving : std::uint8_t {
  Blocks,        // render_chunk in blocks of 256, the new take published between blocks
  DeviceChunks,  // device chunks of 1000 frames (sub-blocks 512 + 488), published between chunks
  InsideAChunk,  // device chunks of 1024 frames, published while the first sub-block renders
};

std::size_t block_frames(Driving driving) {
  switch (driving) {
    case Driving::Blocks: return 256;
    case Driving::DeviceChunks: return 1000;
    case Driving::InsideAChunk: return 1024;
  }
  return 0;
}

// The sub-block boundary before `frame` where the new take is to arrive, and
// the end of the sub-block that begins there. Beat 2 lies at frame 70244: 244
// frames into a chunk of 1000 and 612 frames into one of 1024, so each way of
// driving has a sub-block that begins before it and ends after it.
std::pair<std::uint64_t, std::uint64_t> switch_block(Driving driving, std::uint64_t frame) {
  const std::uint64_t block = block_frames(driving);
  const std::uint64_t chunk = frame / block * block;
  switch (driving) {
    case Driving::Blocks: return {chunk, chunk + block};
    case Driving::DeviceChunks: return {chunk, chunk + kMaxSubBlockFrames};
    case Driving::InsideAChunk: return {chunk + kMaxSubBlockFrames, chunk + block};
  }
  return {0, 0};
}

// A pass-through insert that, when asked, publishes a render state once the
// sub-block ending at a given frame has been processed: the state then
// arrives while the device chunk is still being rendered.
class PublishingInsert final : public InsertProcessing {
 public:
  PublishingInsert(OutputLink* link, std::unique_ptr<RenderState> state, std::uint64_t at)
      : link_(link), state_(std::move(state)), at_(at) {}
  std::uint32_t latency() override { return 0; }
  Result<void, std::string> process(const InsertEvents&, std::span<float> left,
                                    std::span<float> right) noexcept override {
    frames_ += std::min(left.size(), right.size());
    if (state_ && frames_ == at_) {
      published_ = link_->render_states.publish(std::move(state_)).has_value();
    }
    return {};
  }
  bool published() const { return published_; }

 private:
  OutputLink* link_;
  std::unique_ptr<RenderState> state_;
  std::uint64_t at_;
  std::uint64_t frames_ = 0;
  bool published_ = false;
};

struct Played {
  std::vector<float> left;
  std::vector<float> right;
  bool published = false;  // the second take went out where it was asked to
};

// Plays `first` for `frames` frames; with `then`, publishes it (a new
// generation, no new instrument: the sound is unchanged) so that the
// renderer takes it at frame `at`.
Played play(InstrumentRole role, Driving driving, const SharedScore& first, const SharedScore& then, std::uint64_t at,
            std::size_t frames) {
  Played out;
  DeviceRig device(role);
  OutputRenderer::Made& made = device.made;
  EXPECT_TRUE(made.link.instruments.publish(bundle(role)).has_value());
  EXPECT_TRUE(made.link.render_states.publish(std::make_unique<RenderState>(RenderState{{}, first, 1})).has_value());
  auto next = then ? std::make_unique<RenderState>(RenderState{{}, then, 2}) : nullptr;

  PublishingInsert* insert = nullptr;
  if (driving != Driving::Blocks) {
    auto made_insert = std::make_unique<PublishingInsert>(
        &made.link, driving == Driving::InsideAChunk ? std::move(next) : nullptr, at);
    insert = made_insert.get();
    EXPECT_TRUE(device.insert_producer->publish(std::make_unique<InsertHandoff>(InsertHandoff{std::move(made_insert)}))
                    .has_value());
  }
  const std::size_t block = block_frames(driving);
  std::vector<float> l(block), r(block);
  for (std::size_t done = 0; done < frames; done += block) {
    if (next && done == at) out.published = made.link.render_states.publish(std::move(next)).has_value();
    if (driving == Driving::Blocks) {
      made.renderer.render_chunk(kPlaying, l, r, true, nullptr, InsertMode::None);
    } else {
      made.renderer.render(l, r);
    }
    out.left.insert(out.left.end(), l.begin(), l.end());
    out.right.insert(out.right.end(), r.begin(), r.end());
  }
  if (insert != nullptr && driving == Driving::InsideAChunk) out.published = insert->published();
  return out;
}

float peak_in(const std::vector<float>& v, std::size_t from, std::size_t to) {
  float p = 0.0F;
  for (std::size_t i = from; i < to; ++i) p = std::max(p, std::fabs(v[i]));
  return p;
}

std::size_t longest_silence(const std::vector<float>& v, std::size_t from, std::size_t to) {
  std::size_t longest = 0, run = 0;
  for (std::size_t i = from; i < to; ++i) {
    run = v[i] == 0.0F ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST(OutputRenderer, ANewTakeTakesOverAtASubBlockBoundaryWithoutAGap) {
  for (InstrumentRole role : kRoles) {
    const TwoTakes takes = two_takes(role);
    ASSERT_NE(takes.varied, nullptr);
    test::season_synthesizers(role);
    for (Driving driving : {Driving::Blocks, Driving::DeviceChunks, Driving::InsideAChunk}) {
      SCOPED_TRACE(testing::Message() << "role " << static_cast<int>(role) << ", driving "
                                      << static_cast<int>(driving));
      const auto [at, block_end] = switch_block(driving, takes.region_frame);
      // Whole blocks, some 8192 frames past the switch.
      const std::size_t frames = ((block_end + 8192) / block_frames(driving) + 1) * block_frames(driving);
      const Played old_alone = play(role, driving, takes.first, nullptr, at, frames);
      const Played new_alone = play(role, driving, takes.varied, nullptr, at, frames);
      const Played switched = play(role, driving, takes.first, takes.varied, at, frames);
      ASSERT_TRUE(switched.published);
      // The fixture: the takes part inside the first sub-block after the
      // switch (so a late switch shows), and both sound around it.
      ASSERT_LT(first_difference(old_alone.left, new_alone.left, at, block_end), block_end);
      ASSERT_EQ(first_difference(old_alone.left, new_alone.left, 0, at), at);
      EXPECT_GT(peak_in(old_alone.left, at - 512, at), 1e-4F);
      EXPECT_GT(peak_in(new_alone.left, at, block_end), 1e-4F);

      // Frame for frame: the old take's up to the boundary, the new take's
      // from it on, with no silent run where both sound.
      for (const auto& [out, old_take, new_take] : {std::tuple{&switched.left, &old_alone.left, &new_alone.left},
                                                    std::tuple{&switched.right, &old_alone.right, &new_alone.right}}) {
        EXPECT_EQ(first_difference(*out, *old_take, 0, at), at);
        EXPECT_EQ(first_difference(*out, *new_take, at, frames), frames);
        EXPECT_EQ(longest_silence(*out, at - 256, at + 256), 0u);
      }
    }
  }
}

// With the new take comes a new instrument (the sound was edited): from the
// boundary on the output is that of a new output given the new take and
// placed at the same loop position, frame for frame: the new instrument
// sounds the held notes at once and the old one's tails end there.
TEST(OutputRenderer, ANewInstrumentWithTheTakeTakesOverAtTheBoundary) {
  for (InstrumentRole role : kRoles) {
    SCOPED_TRACE(testing::Message() << "role " << static_cast<int>(role));
    const TwoTakes takes = two_takes(role);
    ASSERT_NE(takes.varied, nullptr);
    test::season_synthesizers(role);
    const auto [at, block_end] = switch_block(Driving::Blocks, takes.region_frame);
    const std::size_t after = 8192;

    Rig switched(role);
    switched.publish(bundle(role), state(Score(*takes.first), 1));
    std::vector<float> switched_right;
    (void)switched.render(at);
    switched.publish(bundle(role), state(Score(*takes.varied), 2));
    const std::vector<float> out = switched.render(after, true, &switched_right);

    // The new output starts at the switch's loop position, in quarter notes.
    Rig placed(role);
    placed.publish(bundle(role), state(Score(*takes.varied), 1));
    const double frames_per_quarter = 48000.0 * 60.0 / static_cast<double>(takes.varied->tempo);
    std::vector<float> l(256), r(256), placed_left, placed_right;
    for (std::size_t done = 0; done < after; done += 256) {
      HostTransport transport = kPlaying;
      if (done == 0) transport.position = static_cast<double>(at) / frames_per_quarter;
      placed.made.renderer.render_chunk(transport, l, r, true, nullptr, InsertMode::None);
      placed_left.insert(placed_left.end(), l.begin(), l.end());
      placed_right.insert(placed_right.end(), r.begin(), r.end());
    }
    EXPECT_EQ(placed.made.renderer.cursor().frame, at + after);
    EXPECT_GT(peak_in(placed_left, 0, block_end - at), 1e-4F);
    EXPECT_EQ(first_difference(out, placed_left, 0, after), after);
    EXPECT_EQ(first_difference(switched_right, placed_right, 0, after), after);
  }
}

}  // namespace
}  // namespace qz::player

namespace qz::player {
namespace {

// The plug-in's chunk step: the notes go into the sink after what it holds,
// and a reset sends the release of every sounding key at offset 0.
TEST(OutputRendererHosted, ChunksAddTheirNotesToTheSinkAndAResetReleasesThem) {
  Rig rig(InstrumentRole::keys);
  rig.publish(bundle(InstrumentRole::keys), state(test::score(kKeysRole, {note(0, 3840, 60), note(0, 3840, 64)}), 1));
  auto sink = std::make_unique<InsertEvents>();
  std::vector<float> l(256), r(256);
  const HostTransport at_start{0.0, 120.0, true};
  rig.made.renderer.render_hosted_chunk(at_start, true, sink.get(), l, r);
  ASSERT_EQ(sink->count, 2U);
  EXPECT_EQ(sink->events[0].kind, kInsertNoteOn);
  EXPECT_EQ(sink->events[0].offset, 0U);
  EXPECT_GT(peak(l), 0.0F);
  EXPECT_TRUE(rig.made.renderer.cursor().sounding);

  sink->count = 0;
  rig.made.renderer.reset_playback(sink.get());
  ASSERT_EQ(sink->count, 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(sink->events[i].kind, kInsertNoteOff);
    EXPECT_EQ(sink->events[i].offset, 0U);
  }
  const CursorState& cursor = rig.made.renderer.cursor();
  EXPECT_FALSE(cursor.sounding);
  EXPECT_EQ(cursor.frame, 0U);
  EXPECT_FALSE(cursor.cursor_bound);
  for (const KeySlot& slot : cursor.hands.slots()) EXPECT_FALSE(slot.held);

  // The next chunk starts the part again from its first note.
  rig.made.renderer.render_hosted_chunk(at_start, true, sink.get(), l, r);
  ASSERT_EQ(sink->count, 4U);
  EXPECT_EQ(sink->events[2].kind, kInsertNoteOn);
}

TEST(OutputRendererHosted, SilentWithoutLeasesAndAResetWithoutAnInstrumentDoesNothing) {
  Rig rig(InstrumentRole::keys);
  auto sink = std::make_unique<InsertEvents>();
  std::vector<float> l(64, 1.0F), r(64, 1.0F);
  rig.made.renderer.reset_playback(sink.get());
  rig.made.renderer.render_hosted_chunk(HostTransport{0.0, 120.0, true}, false, sink.get(), l, r);
  EXPECT_EQ(sink->count, 0U);
  EXPECT_EQ(peak(l), 0.0F);
  EXPECT_EQ(peak(r), 0.0F);
}

}  // namespace
}  // namespace qz::player
