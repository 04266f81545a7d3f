#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "player-core/stream/renderer.hpp"
#include "player-core/stream/take_switch_test_support.hpp"

namespace qz::player {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kChunk = 256;
constexpr std::uint32_t kRate = 48000;

// An output as the device thread drives it: chunks of 256 frames through the
// device renderer, playing, no insert, no meter.
struct DeviceOutput {
  DeviceOutput(InstrumentRole role, const SharedScore& score) : made(OutputRenderer::make(role, kRate)) {
    auto inserts = sync::Mailbox<InsertHandoff>::create(sync::kPlayerMailboxSlots);
    insert_producer.emplace(std::move(inserts.producer));
    level->playing.store(1);
    made.renderer.attach_device(DeviceSetup{std::move(inserts.consumer), level, nullptr});
    auto bundle = InstrumentBundle::make(role, kRate, Sound{});
    EXPECT_TRUE(bundle.has_value());
    if (!bundle) return;
    EXPECT_TRUE(made.link.instruments.publish(std::make_unique<InstrumentBundle>(std::move(*bundle))).has_value());
    EXPECT_TRUE(made.link.render_states.publish(std::make_unique<RenderState>(RenderState{{}, score, 1})).has_value());
  }

  // Renders `frames` frames; `before(frame)` runs before the chunk that
  // starts at that frame, `after(frame)` once it is rendered.
  template <class Before, class After>
  void render(std::size_t frames, Before before, After after) {
    std::vector<float> l(kChunk), r(kChunk);
    for (std::size_t done = 0; done < frames; done += kChunk) {
      before(done);
      made.renderer.render(l, r);
      left.insert(left.end(), l.begin(), l.end());
      right.insert(right.end(), r.begin(), r.end());
      after(done);
    }
  }
  void render(std::size_t frames) {
    render(
        frames, [](std::size_t) {}, [](std::size_t) {});
  }

  OutputRenderer::Made made;
  std::optional<sync::MailboxProducer<InsertHandoff>> insert_producer;
  std::shared_ptr<sync::OutputLevel> level = sync::OutputLevel::create();
  std::vector<float> left;
  std::vector<float> right;
};

// The hand-over as it happens on a device: the device thread plays the old
// take while another thread (as the preparation worker does) publishes the
// new one at a moment the device thread does not know, and then waits for
// the replaced render state to come back so that it frees it itself.
// Whichever sub-block takes the new take, the output is the old take's up
// to it and the new take's from it, frame for frame.
TEST(OutputRendererThreads, ATakePublishedWhileTheDeviceThreadPlaysTakesOverWithoutAGap) {
  for (InstrumentRole role :
       {InstrumentRole::keys, InstrumentRole::bass, InstrumentRole::drums, InstrumentRole::guitar}) {
    SCOPED_TRACE(testing::Message() << "role " << static_cast<int>(role));
    const test::TwoTakes takes = test::two_takes(role);
    ASSERT_NE(takes.varied, nullptr);
    // The chunk boundary before the region: the new take must have arrived
    // by then, or the two takes' pasts differ.
    const std::size_t latest = takes.region_frame / kChunk * kChunk;
    const std::size_t frames = latest + 32 * kChunk;
    const std::size_t earliest = 40 * kChunk;

    test::season_synthesizers(role);
    const auto alone = [&](const SharedScore& score) {
      DeviceOutput output(role, score);
      output.render(frames);
      return std::pair{std::move(output.left), std::move(output.right)};
    };
    const auto [old_left, old_right] = alone(takes.first);
    const auto [new_left, new_right] = alone(takes.varied);

    DeviceOutput switched(role, takes.first);
    std::atomic<std::size_t> rendered{0};
    std::atomic<bool> published{false};
    std::size_t took_over = frames;  // device thread only until joined
    std::thread device([&] {
      switched.render(
          frames,
          [&](std::size_t frame) {
            while (frame >= latest && !published.load()) std::this_thread::yield();
          },
          [&](std::size_t frame) {
            rendered.store(frame + kChunk);
            if (took_over == frames && switched.made.link.audition_ring->generation.load() == 2) took_over = frame;
          });
    });

    while (rendered.load() < earliest) std::this_thread::yield();
    OutputLink& link = switched.made.link;
    link.reclaim();
    const bool sent =
        link.render_states.publish(std::make_unique<RenderState>(RenderState{{}, takes.varied, 2})).has_value();
    published.store(true);
    std::size_t returned = 0;
    for (int i = 0; i < 20000 && returned == 0; ++i) {
      returned = link.render_states.reclaim();
      if (returned == 0) std::this_thread::sleep_for(100us);
    }
    device.join();
    ASSERT_TRUE(sent);
    EXPECT_EQ(returned, 1u);  // the old take's state, freed here
    EXPECT_GE(took_over, earliest);
    EXPECT_LE(took_over, latest);

    EXPECT_EQ(test::first_difference(switched.left, old_left, 0, latest), latest);
    EXPECT_EQ(test::first_difference(switched.right, old_right, 0, latest), latest);
    EXPECT_EQ(test::first_difference(switched.left, new_left, latest, frames), frames);
    EXPECT_EQ(test::first_difference(switched.right, new_right, latest, frames), frames);
    // The takes do part after the latest boundary, so the comparison means something.
    EXPECT_LT(test::first_difference(old_left, new_left, latest, frames), frames);
  }
}

}  // namespace
}  // namespace qz::player
