#include "fx-core/oversample/stereo_output.hpp"

#include <algorithm>
#include <array>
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

namespace {

bool same_frame(std::span<const float> left, std::span<const float> right) noexcept {
  bool same = true;
  for (std::size_t i = 0; i < left.size(); ++i) {
    same = same && std::bit_cast<std::uint32_t>(left[i]) == std::bit_cast<std::uint32_t>(right[i]);
  }
  return same;
}

}  // namespace

void StereoHistory::output_run(LegacyStereoOutput& stage, std::span<const float> left, std::span<const float> right,
                               std::span<const float> gains, std::span<float> out_left,
                               std::span<float> out_right) noexcept {
  const std::size_t f = stage.factor_;
  const std::size_t n = std::min({left.size() / f, right.size() / f, gains.size(), out_left.size(), out_right.size()});
  if (f == 1) {
    for (std::size_t i = 0; i < n; ++i) {
      out_left[i] = left[i] * gains[i];
      out_right[i] = right[i] * gains[i];
    }
    return;
  }
  constexpr std::size_t kChunk = 64;
  std::array<float, kChunk> y{};
  std::array<float, kChunk> z{};
  std::size_t i = 0;
  while (i < n) {
    std::size_t end = std::min(n, i + kChunk);
    if (stage.shared_) {
      // The frames that still agree share the left decimator; the first
      // that differs hands its history to the right one.
      std::size_t d = i;
      while (d < end && same_frame(left.subspan(d * f, f), right.subspan(d * f, f))) ++d;
      if (d > i) {
        stage.left_.decimate_run(left.subspan(i * f, (d - i) * f), std::span(y).first(d - i));
        for (std::size_t k = i; k < d; ++k) out_left[k] = out_right[k] = y[k - i] * gains[k];
        i = d;
        continue;
      }
      (void)stage.right_.copy_state_from(stage.left_);
      stage.shared_ = false;
    }
    stage.left_.decimate_run(left.subspan(i * f, (end - i) * f), std::span(y).first(end - i));
    stage.right_.decimate_run(right.subspan(i * f, (end - i) * f), std::span(z).first(end - i));
    for (std::size_t k = i; k < end; ++k) {
      out_left[k] = y[k - i] * gains[k];
      out_right[k] = z[k - i] * gains[k];
    }
    i = end;
  }
}

}  // namespace qz::fx
