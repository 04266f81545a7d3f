#pragma once
// The legacy stereo output stage of an oversampled modular voice: one
// decimating oversampler per channel, of which only the left one runs while
// the two channels have been bit-identical since the voice started. The
// first frame that differs hands the left history to the right decimator,
// so the right output continues without a jump. Built with the voice; one
// call per output frame on the audio thread, which never allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fx-core/history/stereo.hpp"
#include "fx-core/oversample/filters.hpp"

namespace qz::fx {

class LegacyStereoOutput {
 public:
  // Oversampling selector 0, 1 or 2 (factor 1, 2 or 4) and the
  // oversampler's lowpass tap count, passed to both oversamplers.
  LegacyStereoOutput(std::uint8_t selector, std::size_t taps);

  [[nodiscard]] std::size_t factor() const noexcept { return factor_; }
  [[nodiscard]] bool shared() const noexcept { return shared_; }
  // The frames queued by StereoHistory::queue_run and not yet flushed.
  [[nodiscard]] std::size_t queued() const noexcept { return queued_; }

  // The most frames a queue holds: at four times oversampling, two passes
  // of the half-band decimator's widest lanes.
  static constexpr std::size_t kQueueFrames = 32;

 private:
  friend struct StereoHistory;
  oversample::Oversampler left_;
  oversample::Oversampler right_;
  std::size_t factor_;
  bool shared_ = true;
  // Queued frames: their samples a channel, gains and fade, and where
  // their pairs are added.
  std::size_t queued_ = 0;
  float queued_fade_ = 0.0f;
  float* add_left_ = nullptr;
  float* add_right_ = nullptr;
  std::array<float, 4 * kQueueFrames> queued_left_{};
  std::array<float, 4 * kQueueFrames> queued_right_{};
  std::array<float, kQueueFrames> queued_gains_{};
};

struct StereoHistory {
  // One output frame from `factor` samples a channel (at most 4), times
  // the gain.
  [[nodiscard]] static Stereo<float> output_pair(LegacyStereoOutput& stage, std::span<const float> left,
                                                 std::span<const float> right, float gain) noexcept;
  // output_pair() for each frame f in order, with its bits: `factor`
  // samples a channel from f x factor, the gain gains[f] x fade, the
  // frame's pair into out_left[f] and out_right[f].
  static void output_run(LegacyStereoOutput& stage, std::span<const float> left, std::span<const float> right,
                         std::span<const float> gains, float fade, std::span<float> out_left,
                         std::span<float> out_right) noexcept;
  // output_run() of the frames, each frame's pair added into add_left[f]
  // and add_right[f] (the sum and its bits those of output_run() followed
  // by the additions), but the frames queued: runs that follow one another
  // in the outputs with one fade are decimated together, when the queue
  // has no room for the next run, when the next run does not follow, or at
  // flush(). Until then the outputs must stay where they are and nothing
  // else may add into them.
  static void queue_run(LegacyStereoOutput& stage, std::span<const float> left, std::span<const float> right,
                        std::span<const float> gains, float fade, std::span<float> add_left,
                        std::span<float> add_right) noexcept;
  // The queued frames decimated and added into their outputs.
  static void flush(LegacyStereoOutput& stage) noexcept;
};

}  // namespace qz::fx
