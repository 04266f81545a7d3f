/*
 * Renders scores through render_take_wav into a scratch file, then checks the returned frame count
 * or error text against the bytes read back. render() does the file work and hands both halves to
 * the tests as a Rendered. Tests that need an insert pass a factory from delay_factory, whose
 * DelayInsert writes what it is told into an InsertLog that the test also holds, since the insert
 * itself is out of the test's reach once the factory has been handed over.
 */
#include "player-kit/performance_file/take_render.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <limits>

#include "player-core/session/worker/arrange.hpp"
#include "player-kit/performance_file/file_test_support.hpp"

namespace qz::player_kit {
namespace {

using testing::read_text;
using testing::ScratchFolder;
using testing::short_keys_part;

struct Rendered {
  Result<std::uint64_t, std::string> frames;
  std::string bytes;  // the whole file
  // Rebuilds the floats from little-endian bytes, so the result does not depend on the host's byte
  // order: 00 00 80 3F becomes 0x3F800000, which is 1.0. A file no longer than the header gives an
  // empty list, and a trailing piece under four bytes is dropped.
  std::vector<float> samples() const {
    std::vector<float> out;
    for (std::size_t at = kFloatWavHeaderBytes; at + 4 <= bytes.size(); at += 4) {
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        // The step through unsigned char matters where char is signed: 0x80 would otherwise widen
        // to 0xFFFFFF80 and fill the higher bytes with ones.
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
      }
      out.push_back(std::bit_cast<float>(v));
    }
    return out;
  }
};

Rendered render(const player::Score& score, float gain, std::optional<performance_file::OfflineInsertFactory> factory,
                player::Settings take = {}) {
  ScratchFolder dir;
  const auto path = dir / "take.wav";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  BufferedWriter out(fd);
  auto frames = render_take_wav(out, score, 48000, gain, take, std::move(factory));
  // Only a successful render is flushed here, so after a refusal the file shows just what the
  // renderer itself let through. The flush must come before the read below, which sees the file
  // and not the writer's buffer.
  if (frames) {
    EXPECT_TRUE(out.flush().has_value());
  }
  ::close(fd);
  return {std::move(frames), read_text(path)};
}

// What an insert was told over a render.
struct InsertLog {
  std::vector<std::uint8_t> note_ons;
  bool saw_stop = false;
};

// Delays the part by a fixed number of frames, as a plug-in with that
// latency would, and logs what it was told.
class DelayInsert : public player::InsertProcessing {
 public:
  // fail_at_block counts process calls from 1, so 3 lets two calls through and fails the third.
  // Without a value no call fails.
  DelayInsert(std::uint32_t delay, std::shared_ptr<InsertLog> log, std::optional<int> fail_at_block = std::nullopt)
      : left_(delay, 0.0F), right_(delay, 0.0F), log_(std::move(log)), fail_at_block_(fail_at_block) {}
  std::uint32_t latency() override { return static_cast<std::uint32_t>(left_.size()); }
  Result<void, std::string> process(const player::InsertEvents& events, std::span<float> left,
                                    std::span<float> right) noexcept override {
    for (std::uint64_t i = 0; i < events.count; ++i) {
      if (events.events[i].kind == player::kInsertNoteOn) log_->note_ons.push_back(events.events[i].key);
    }
    // Latches: one stopped block is enough, and later playing blocks do not clear it.
    if (events.playing == 0) log_->saw_stop = true;
    // Comes after the logging, so the notes of the failing block are still recorded.
    if (fail_at_block_ && --*fail_at_block_ == 0) return std::unexpected(std::string("Plug-in stopped"));
    // With no delay the audio passes unchanged; going on would take a remainder by zero and index
    // empty vectors.
    if (left_.empty()) return {};
    for (std::size_t i = 0; i < left.size(); ++i) {
      // The two vectors are a ring as long as the delay: each swap stores the new sample and hands
      // out the one stored that many frames ago. With a delay of 3, the input a b c d comes out as
      // 0 0 0 a. at_ lives on between calls, so the result does not depend on how the render is
      // cut into blocks.
      std::swap(left[i], left_[at_]);
      std::swap(right[i], right_[at_]);
      at_ = (at_ + 1) % left_.size();
    }
    return {};
  }

 private:
  std::vector<float> left_, right_;
  std::size_t at_ = 0;
  std::shared_ptr<InsertLog> log_;
  std::optional<int> fail_at_block_;
};

performance_file::OfflineInsertFactory delay_factory(std::uint32_t delay,
                                                     std::shared_ptr<InsertLog> log = std::make_shared<InsertLog>(),
                                                     std::optional<int> fail_at_block = std::nullopt) {
  // Captures by value, so the factory may outlive this call. Each insert it makes gets its own
  // failure countdown but shares the one log.
  return [=](std::uint32_t rate) -> Result<std::unique_ptr<player::InsertProcessing>, std::string> {
    EXPECT_EQ(rate, 48000U);
    return std::make_unique<DelayInsert>(delay, log, fail_at_block);
  };
}

TEST(TakeRender, TheOpeningChartRendersAudibleFramesOfThePartsLength) {
  const player::ChartRequest& request = player::ChartRequest::program();
  const player::Settings take = player::Settings::from_request(request);
  auto score = player::worker::arrange_take(take, request, 0);
  ASSERT_TRUE(score.has_value()) << score.error();
  const Rendered r = render(*score, player::kDefaultLevel, std::nullopt, take);
  ASSERT_TRUE(r.frames.has_value()) << r.frames.error();
  // Ticks to frames: 960 ticks at 480 per quarter and tempo 120 give 48000 * 960 * 60 / (480 *
  // 120) = 48000 frames.
  const auto expected = static_cast<std::uint64_t>(std::llround(
      48000.0 * static_cast<double>(score->loop_length) * 60.0 / (score->ticks_per_quarter * double{score->tempo})));
  EXPECT_EQ(*r.frames, expected);
  const auto samples = r.samples();
  // Each frame holds two samples, one per channel.
  ASSERT_EQ(samples.size(), expected * 2);
  float peak = 0.0F;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  EXPECT_GT(peak, 0.01F);
  EXPECT_LE(peak, 1.0F);
}

TEST(TakeRender, LatencyIsRenderedOnAndDroppedFromTheFront) {
  const auto part = short_keys_part();
  const Rendered dry = render(*part, 1.0F, std::nullopt);
  ASSERT_TRUE(dry.frames.has_value()) << dry.frames.error();
  EXPECT_EQ(*dry.frames, 24000U);
  auto log = std::make_shared<InsertLog>();
  const Rendered delayed = render(*part, 1.0F, delay_factory(300, log));
  ASSERT_TRUE(delayed.frames.has_value()) << delayed.frames.error();
  EXPECT_EQ(*delayed.frames, 24000U);
  // The insert puts 300 silent frames before the part, so exact equality holds only if just those
  // are cut and 300 more are rendered to bring out the end of the part.
  EXPECT_EQ(delayed.samples(), dry.samples());
  // The exact list also fails if the extra frames bring further note-ons.
  EXPECT_EQ(log->note_ons, (std::vector<std::uint8_t>{60, 67}));
  EXPECT_TRUE(log->saw_stop);  // the latency frames after the part are rendered stopped
}

TEST(TakeRender, RefusalsComeBeforeAnyContent) {
  const auto part = short_keys_part();
  struct Case {
    std::string what;
    float gain;
    // Without a value the case renders with no insert at all, not with one of zero delay.
    std::optional<std::uint32_t> latency;
    std::string failure;  // empty: renders
  };
  // The limits are tested from both sides: gain 1 and a delay of 131072 frames render, while
  // 1.0001 and 131073 are refused.
  const Case cases[] = {
      {"gain 0", 0.0F, std::nullopt, ""},
      {"gain 1", 1.0F, std::nullopt, ""},
      {"gain above 1", 1.0001F, std::nullopt, "Invalid output gain"},
      {"negative gain", -0.1F, std::nullopt, "Invalid output gain"},
      {"NaN gain", std::numeric_limits<float>::quiet_NaN(), std::nullopt, "Invalid output gain"},
      {"largest delay", 1.0F, 131072, ""},
      {"delay too long", 1.0F, 131073, "Unsupported plug-in delay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<performance_file::OfflineInsertFactory> factory;
    if (c.latency) factory = delay_factory(*c.latency);
    const Rendered r = render(*part, c.gain, std::move(factory));
    if (!c.failure.empty()) {
      ASSERT_FALSE(r.frames.has_value());
      EXPECT_EQ(r.frames.error(), c.failure);
      // Not even a header may reach the file when the settings are refused.
      EXPECT_TRUE(r.bytes.empty());
      continue;
    }
    ASSERT_TRUE(r.frames.has_value()) << r.frames.error();
    const auto samples = r.samples();
    // 24000 frames of two samples, also for the largest delay, which is more than five times as
    // long as the part and must leave no trace in the length.
    ASSERT_EQ(samples.size(), 48000U);
    float peak = 0.0F;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    // Gain 0 is a valid setting: the file keeps its full length and is silent.
    if (c.gain == 0.0F) {
      EXPECT_EQ(peak, 0.0F);
    } else {
      EXPECT_GT(peak, 0.01F);
    }
  }
}

TEST(TakeRender, FactoryAndInsertFailuresEndTheRenderWithTheirText) {
  const auto part = short_keys_part();
  using Made = Result<std::unique_ptr<player::InsertProcessing>, std::string>;
  auto refused = render(
      *part, 1.0F, [](std::uint32_t) -> Made { return std::unexpected(std::string("Plug-in cannot render offline")); });
  ASSERT_FALSE(refused.frames.has_value());
  EXPECT_EQ(refused.frames.error(), "Plug-in cannot render offline");

  // A factory that succeeds with a null pointer means no insert, so the output must equal the dry
  // render.
  auto none = render(*part, 1.0F, [](std::uint32_t) -> Made { return std::unique_ptr<player::InsertProcessing>(); });
  ASSERT_TRUE(none.frames.has_value());
  EXPECT_EQ(none.samples(), render(*part, 1.0F, std::nullopt).samples());

  // Fails in the middle of a render, on the third block, where the refused factory above fails
  // before the first.
  auto stops = render(*part, 1.0F, delay_factory(0, std::make_shared<InsertLog>(), 3));
  ASSERT_FALSE(stops.frames.has_value());
  EXPECT_EQ(stops.frames.error(), "Plug-in stopped");
}

}  // namespace
}  // namespace qz::player_kit
