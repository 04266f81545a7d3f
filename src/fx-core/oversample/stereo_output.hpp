#pragma once
// The legacy stereo output stage of an oversampled modular voice: one
// decimating oversampler per channel, of which only the left one runs while
// the two channels have been bit-identical since the voice started. The
// first frame that differs hands the left history to the right decimator,
// so the right output continues without a jump. Built with the voice; one
// call per output frame on the audio thread, which never allocates.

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

 private:
  friend struct StereoHistory;
  oversample::Oversampler left_;
  oversample::Oversampler right_;
  std::size_t factor_;
  bool shared_ = true;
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
};

}  // namespace qz::fx
