#include "audio-output/device/callback/buffer.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "audio-output/output/stream.hpp"
#include "base/testing/allocation_counter.hpp"
#include "platform/soundfont/native_calls_test_support.hpp"

namespace qz::audio_output::buffer {
namespace {

// Checks both ends and the middle of one format's range, and that silence is the converted zero,
// which is not the number 0 in unsigned formats.
template <class T>
void expect_scale(T minus_one, T zero, T plus_one) {
  EXPECT_EQ(convert<T>(-1.0F), minus_one);
  EXPECT_EQ(convert<T>(0.0F), zero);
  EXPECT_EQ(silence<T>(), zero);
  EXPECT_EQ(convert<T>(1.0F), plus_one);
}

TEST(SampleConversion, FullScaleIsAsymmetricInEveryFormat) {
  expect_scale<float>(-1.0F, 0.0F, 1.0F);
  expect_scale<double>(-1.0, 0.0, 1.0);
  // -1 scales to -128 exactly, but +1 scales to 128, which does not fit and is held at 127. The
  // wider signed formats follow the same pattern, and the unsigned ones are these values shifted
  // up by half the range.
  expect_scale<std::int8_t>(-128, 0, 127);
  expect_scale<std::uint8_t>(0, 128, 255);
  expect_scale<std::int16_t>(-32768, 0, 32767);
  expect_scale<std::uint16_t>(0, 32768, 65535);
  expect_scale<std::int32_t>(std::numeric_limits<std::int32_t>::min(), 0, std::numeric_limits<std::int32_t>::max());
  expect_scale<std::uint32_t>(0, 2147483648U, 4294967295U);
  expect_scale<std::int64_t>(std::numeric_limits<std::int64_t>::min(), 0, std::numeric_limits<std::int64_t>::max());
  expect_scale<std::uint64_t>(0, std::uint64_t{1} << 63, std::numeric_limits<std::uint64_t>::max());
  // Rounding toward zero.
  EXPECT_EQ(convert<std::int16_t>(0.5F / 32768.0F * 3.0F), 1);
  // The input is -1.5 steps of 1/32768. Rounding down would give -2; truncation gives -1.
  EXPECT_EQ(convert<std::int16_t>(-0.5F / 32768.0F * 3.0F), -1);
  // 0.999 * 128 is 127.872, which truncates to 127 without reaching the clamp.
  EXPECT_EQ(convert<std::int8_t>(0.999F), 127);
}

// A device buffer through a stand-in renderer that writes known samples and
// records the chunk lengths it was asked for.
struct Fake {
  // One entry per call, holding the number of frames requested.
  std::vector<std::size_t> chunks;
  float left = 0.25F;
  float right = -0.75F;
  void operator()(std::span<float> l, std::span<float> r) {
    chunks.push_back(l.size());
    std::fill(l.begin(), l.end(), left);
    std::fill(r.begin(), r.end(), right);
  }
};

// The scratch size and the chunk size are equal. The promote flag is 0, so filling a buffer leaves
// the priority of the test thread alone.
DeviceFields fields(std::uint64_t channels, std::size_t frames = 256) {
  return DeviceFields{std::vector<float>(frames), std::vector<float>(frames), channels, frames, 0, 0, 0};
}

TEST(FillDeviceBuffer, ChunksOfAtMostTheBufferSize) {
  DeviceFields d = fields(2);
  Fake fake;
  std::vector<float> out(700 * 2);
  fill_chunks(std::span<float>(out), d, std::ref(fake));
  // 700 stereo frames split as 256 + 256 + 188. The last sample, 1399, is a right one, so the
  // short final chunk was written through to its end.
  EXPECT_EQ(fake.chunks, (std::vector<std::size_t>{256, 256, 188}));
  EXPECT_EQ(out[0], 0.25F);
  EXPECT_EQ(out[1399], -0.75F);
}

TEST(FillDeviceBuffer, ChannelLayouts) {
  Fake fake;
  DeviceFields mono = fields(1);
  std::vector<std::int16_t> m(4);
  fill_chunks(std::span<std::int16_t>(m), mono, std::ref(fake));
  // The mean of 0.25 and -0.75 is -0.25, and -0.25 * 32768 is -8192.
  EXPECT_EQ(m, (std::vector<std::int16_t>(4, -8192)));

  DeviceFields six = fields(6);
  std::vector<float> s(12);
  fill_chunks(std::span<float>(s), six, std::ref(fake));
  EXPECT_EQ(s, (std::vector<float>{0.25F, -0.75F, 0, 0, 0, 0, 0.25F, -0.75F, 0, 0, 0, 0}));

  // A trailing partial frame is silence of the format.
  DeviceFields stereo = fields(2);
  std::vector<std::uint8_t> u(5);
  fill_chunks(std::span<std::uint8_t>(u), stereo, std::ref(fake));
  // 0.25 becomes 32 + 128 = 160 and -0.75 becomes -96 + 128 = 32. Five samples hold two stereo
  // frames, so the fifth is filled with 128, the unsigned silence.
  EXPECT_EQ(u, (std::vector<std::uint8_t>{160, 32, 160, 32, 128}));
}

TEST(FillDeviceBuffer, NonFiniteAndOverRangeSamples) {
  struct Case {
    float in;
    std::uint8_t u8;
    float f32;
  };
  // Infinity gives silence, not full scale, because the finite test comes before the clamp. Finite
  // values beyond the range are clamped: 1.5 becomes 1.0, which is 127 + 128 = 255.
  const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 128, 0.0F},
                        {std::numeric_limits<float>::infinity(), 128, 0.0F},
                        {1.5F, 255, 1.0F},
                        {-1.5F, 0, -1.0F}};
  for (const Case& c : cases) {
    Fake fake;
    fake.left = c.in;
    fake.right = c.in;
    DeviceFields d = fields(2);
    std::vector<std::uint8_t> u(2);
    fill_chunks(std::span<std::uint8_t>(u), d, std::ref(fake));
    EXPECT_EQ(u[0], c.u8);
    std::vector<float> f(2);
    fill_chunks(std::span<float>(f), d, std::ref(fake));
    EXPECT_EQ(f[1], c.f32);
  }
}

TEST(FillDeviceBuffer, NoScratchGivesSilence) {
  Fake fake;
  DeviceFields d = fields(2, 0);
  // Prefilled with 1 so that untouched samples would show. Empty scratch makes the chunk size 0,
  // and the whole buffer is silenced without calling the renderer.
  std::vector<std::uint16_t> out(6, 1);
  fill_chunks(std::span<std::uint16_t>(out), d, std::ref(fake));
  EXPECT_TRUE(fake.chunks.empty());
  EXPECT_EQ(out, std::vector<std::uint16_t>(6, 32768));
}

// The data callback on a render state made here, driven by this thread.
TEST(DataCallback, SilenceUntilClaimedThenRendersWithoutHeapOrLocks) {
  auto level = sync::OutputLevel::create();
  level->playing.store(1);
  player::OutputRenderer::Made made = player::OutputRenderer::make(player::InstrumentRole::keys, 48000);
  auto insert = sync::Mailbox<player::InsertHandoff>::create(4);
  made.renderer.attach_device(player::DeviceSetup{std::move(insert.consumer), level, nullptr});
  auto bundle = player::InstrumentBundle::make(player::InstrumentRole::keys, 48000, player::Sound{});
  ASSERT_TRUE(bundle.has_value());
  player::Score score;
  score.role = player::kKeysRole;
  score.ticks_per_quarter = 960;
  // Four quarters of 960 ticks, which last two seconds at 120 beats per minute. The note ends at
  // tick 1920, one second in.
  score.loop_length = 3840;
  score.tempo = 120.0F;
  player::ScoreEvent e;
  e.end = 1920;
  e.key = 60;
  e.velocity = 100;
  score.events.push_back(e);
  auto finished = player::Score::finish(std::move(score));
  ASSERT_TRUE(finished.has_value());

  auto cell = std::make_shared<RendererCell>();
  cell->claimed.store(1);  // claimed elsewhere: this callback never gets it
  output::DataCallback late(cell);
  // Starts at full scale, so the zeros expected afterwards must have been written by the callback.
  std::vector<float> out(512, 1.0F);
  late(out);
  EXPECT_EQ(out, std::vector<float>(512, 0.0F));

  auto own = std::make_shared<RendererCell>();
  own->state = std::make_unique<DeviceRenderState>(DeviceRenderState{std::move(made.renderer), fields(2)});
  output::DataCallback callback(own);
  // Both the instrument and the score are published before the first callback, so that call can
  // pick them up outside the measured scope below.
  ASSERT_TRUE(made.link.instruments.publish(std::make_unique<player::InstrumentBundle>(std::move(*bundle))));
  ASSERT_TRUE(made.link.render_states.publish(std::make_unique<player::RenderState>(
      player::RenderState{{}, std::make_shared<const player::Score>(std::move(*finished)), 1})));
  callback(out);  // takes the cell and the first values
  // The callback has moved the render state out of the cell and now owns it.
  EXPECT_EQ(own->state, nullptr);
  float peak = 0.0F;
  {
    soundfont::testing::NativeCallScope native;
    // Counts this thread only, which is the one driving the callback. The 100 calls of 256 frames
    // cover about 0.53 seconds at 48000 Hz, so they stay within the note.
    base::testing::AllocationScope heap(base::testing::Counted::ThisThread);
    for (int i = 0; i < 100; ++i) {
      callback(out);
      for (float x : out) peak = std::max(peak, std::abs(x));
    }
    EXPECT_EQ(heap.allocations(), 0u);
    EXPECT_EQ(heap.frees(), 0u);
    // The native counters mean something only where the hooks are available; elsewhere this part
    // is skipped.
    if (soundfont::testing::native_hooks_available()) {
      EXPECT_EQ(native.heap_calls(), 0u);
      EXPECT_EQ(native.blocking_calls(), 0u);
    }
  }
  // Without this, a callback that rendered nothing would pass the allocation checks. The second
  // check confirms that the peak also reaches the shared level object.
  EXPECT_GT(peak, 0.01F);
  EXPECT_GT(level->peak.load(), 0.01F);
}

}  // namespace
}  // namespace qz::audio_output::buffer
