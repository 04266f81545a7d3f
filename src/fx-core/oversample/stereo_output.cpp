#include "fx-core/oversample/stereo_output.hpp"

#include <bit>
#include <cstdint>

#include "base/check.hpp"

namespace qz::fx {

LegacyStereoOutput::LegacyStereoOutput(std::uint8_t selector, std::size_t taps)
    : left_(selector, taps), right_(selector, taps), factor_(std::size_t{1} << selector) {}

Stereo<float> StereoHistory::output_pair(LegacyStereoOutput& stage, std::span<const float> left,
                                         std::span<const float> right, float gain) noexcept {
  const std::size_t n = stage.factor_;
  QZ_CHECK(left.size() >= n && right.size() >= n, "an output frame holds the factor's samples a channel");
  if (n == 1) return {left[0] * gain, right[0] * gain};
  if (stage.shared_) {
    bool same = true;
    for (std::size_t i = 0; i < n; ++i) {
      same = same && std::bit_cast<std::uint32_t>(left[i]) == std::bit_cast<std::uint32_t>(right[i]);
    }
    if (same) {
      const float y = stage.left_.decimate_frame(left.first(n)) * gain;
      return {y, y};
    }
    (void)stage.right_.copy_state_from(stage.left_);
    stage.shared_ = false;
  }
  return {stage.left_.decimate_frame(left.first(n)) * gain, stage.right_.decimate_frame(right.first(n)) * gain};
}

}  // namespace qz::fx
