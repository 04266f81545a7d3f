/*
 * Turns oversampled left and right samples into gained base-rate pairs, running one decimator
 * until the channels first differ in their bits. From then on each decimator carries its own
 * filter history, so frames must reach a stage in time order. The frame form and the run form
 * apply the same rule; the queue collects short runs and passes them to the run form in one go,
 * then adds the results into the callers' buffers. At factor 1 there is nothing to decimate and
 * the sharing flag is left alone.
 */
#include "fx-core/oversample/stereo_output.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include <emmintrin.h>  // SSE2: the x86-64 baseline

#include "base/check.hpp"

namespace qz::fx {

// Both oversamplers get the same selector, hence the same factor, so the later copy_state_from()
// calls cannot be refused and their result is dropped.
LegacyStereoOutput::LegacyStereoOutput(std::uint8_t selector, std::size_t taps)
    : left_(selector, taps), right_(selector, taps), factor_(std::size_t{1} << selector) {}

Stereo<float> StereoHistory::output_pair(LegacyStereoOutput& stage, std::span<const float> left,
                                         std::span<const float> right, float gain) noexcept {
  const std::size_t n = stage.factor_;
  QZ_CHECK(left.size() >= n && right.size() >= n, "an output frame holds the factor's samples a channel");
  // Returns before the channels are compared, so at factor 1 shared() stays true even for
  // different channels.
  if (n == 1) return {left[0] * gain, right[0] * gain};
  if (stage.shared_) {
    bool same = true;
    for (std::size_t i = 0; i < n; ++i) {
      // Bits rather than values: 0.0 and -0.0 count as different, while a NaN with the same bits
      // on both sides keeps the sharing.
      same = same && std::bit_cast<std::uint32_t>(left[i]) == std::bit_cast<std::uint32_t>(right[i]);
    }
    if (same) {
      const float y = stage.left_.decimate_frame(left.first(n)) * gain;
      return {y, y};
    }
    (void)stage.right_.copy_state_from(stage.left_);
    // The copy has to come before either decimator takes this frame: the right one then holds the
    // past alone and adds its own samples to it.
    stage.shared_ = false;
  }
  return {stage.left_.decimate_frame(left.first(n)) * gain, stage.right_.decimate_frame(right.first(n)) * gain};
}

void StereoHistory::output_run(LegacyStereoOutput& stage, std::span<const float> left, std::span<const float> right,
                               std::span<const float> gains, float fade, std::span<float> out_left,
                               std::span<float> out_right) noexcept {
  const std::size_t n = stage.factor_;
  const std::size_t frames = gains.size();
  QZ_CHECK(left.size() == frames * n && right.size() == frames * n && out_left.size() >= frames &&
               out_right.size() >= frames,
           "an output run holds the factor's samples a channel a frame");
  if (n == 1) {
    for (std::size_t f = 0; f < frames; ++f) {
      const float g = gains[f] * fade;
      out_left[f] = left[f] * g;
      out_right[f] = right[f] * g;
    }
    return;
  }
  // While the channels stay bit-identical only the left decimator runs;
  // the first frame that differs hands its history to the right one.
  std::size_t shared_frames = 0;
  if (stage.shared_) {
    // The first sample whose bits differ, four at a time.
    const std::size_t samples = frames * n;
    std::size_t i = 0;
    for (; i + 4 <= samples; i += 4) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left.data() + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right.data() + i));
      // All 16 mask bits are set when the four samples match. On a mismatch i stays at the group's
      // start and the scalar loop below finds the exact sample; it also covers a tail of fewer
      // than four.
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, b)) != 0xffff) break;
    }
    while (i < samples && std::bit_cast<std::uint32_t>(left[i]) == std::bit_cast<std::uint32_t>(right[i])) ++i;
    // Rounded down to whole frames: at factor 4 a first difference at sample 19 gives 4 shared
    // frames, and frame 4 (samples 16 to 19) goes through both decimators.
    shared_frames = i / n;
    stage.left_.decimate_run(left.first(shared_frames * n), out_left.first(shared_frames));
    for (std::size_t f = 0; f < shared_frames; ++f) {
      // The gain and fade are multiplied first, as output_pair() takes them as one factor; another
      // order could round differently.
      out_left[f] = out_left[f] * (gains[f] * fade);
      out_right[f] = out_left[f];
    }
    // No difference found, or an empty run: the right decimator stays idle and the sharing goes
    // on.
    if (shared_frames == frames) return;
    (void)stage.right_.copy_state_from(stage.left_);
    stage.shared_ = false;
  }
  const std::size_t rest = frames - shared_frames;
  stage.left_.decimate_run(left.subspan(shared_frames * n), out_left.subspan(shared_frames, rest));
  stage.right_.decimate_run(right.subspan(shared_frames * n), out_right.subspan(shared_frames, rest));
  for (std::size_t f = shared_frames; f < frames; ++f) {
    const float g = gains[f] * fade;
    out_left[f] = out_left[f] * g;
    out_right[f] = out_right[f] * g;
  }
}

void StereoHistory::flush(LegacyStereoOutput& stage) noexcept {
  const std::size_t frames = stage.queued_;
  if (frames == 0) return;
  stage.queued_ = 0;
  const std::size_t n = stage.factor_;
  // Left uninitialised, since output_run() fills the first `frames` entries and no others are
  // read.
  std::array<float, LegacyStereoOutput::kQueueFrames> out_left;
  std::array<float, LegacyStereoOutput::kQueueFrames> out_right;
  output_run(stage, std::span<const float>(stage.queued_left_).first(frames * n),
             std::span<const float>(stage.queued_right_).first(frames * n),
             std::span<const float>(stage.queued_gains_).first(frames), stage.queued_fade_,
             std::span(out_left).first(frames), std::span(out_right).first(frames));
  for (std::size_t f = 0; f < frames; ++f) {
    stage.add_left_[f] += out_left[f];
    stage.add_right_[f] += out_right[f];
  }
}

// The samples and gains are copied, so those spans may be reused on return; the output pointers
// are kept. output_pair() and output_run() do not look at the queue, so flush before calling
// either on the same stage, or frames reach the decimators out of order.
void StereoHistory::queue_run(LegacyStereoOutput& stage, std::span<const float> left, std::span<const float> right,
                              std::span<const float> gains, float fade, std::span<float> add_left,
                              std::span<float> add_right) noexcept {
  const std::size_t n = stage.factor_;
  const std::size_t frames = gains.size();
  QZ_CHECK(left.size() == frames * n && right.size() == frames * n && add_left.size() >= frames &&
               add_right.size() >= frames,
           "an output run holds the factor's samples a channel a frame");
  if (frames == 0) return;
  // With 5 frames queued a run of 30 would make 35, over 32, so the 5 go out first.
  if (stage.queued_ > 0 &&
      (stage.queued_ + frames > LegacyStereoOutput::kQueueFrames ||
       add_left.data() != stage.add_left_ + stage.queued_ || add_right.data() != stage.add_right_ + stage.queued_ ||
       std::bit_cast<std::uint32_t>(fade) != std::bit_cast<std::uint32_t>(stage.queued_fade_))) {
    flush(stage);
  }
  for (std::size_t first = 0; first < frames; first += LegacyStereoOutput::kQueueFrames) {
    if (first > 0) flush(stage);  // a run longer than the queue
    // A queue that still holds frames here has room for the whole run, so at + m never passes 32.
    // A run of 40 queues 32, flushes, then queues 8.
    const std::size_t m = std::min(LegacyStereoOutput::kQueueFrames, frames - first);
    if (stage.queued_ == 0) {
      stage.add_left_ = add_left.data() + first;
      stage.add_right_ = add_right.data() + first;
      stage.queued_fade_ = fade;
    }
    const std::size_t at = stage.queued_;
    std::copy_n(left.data() + first * n, m * n, stage.queued_left_.data() + at * n);
    std::copy_n(right.data() + first * n, m * n, stage.queued_right_.data() + at * n);
    std::copy_n(gains.data() + first, m, stage.queued_gains_.data() + at);
    stage.queued_ = at + m;
  }
}

}  // namespace qz::fx
