#pragma once
// DynamicEq: the processor of the `dynamic_equalizer` node, one bell band
// per channel whose gain is a static gain plus a dynamic amount that follows
// the level of the same band in the channel's sidechain (a negative range
// cuts, a positive one boosts as the level rises), with ratio, soft knee,
// attack, release and stereo link. One record; nothing here allocates.

#include <array>
#include <cstddef>
#include <span>

#include "filter-core/num/svf.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

class DynamicEq {
 public:
  // frequency, q, gain_db, range_db, threshold_db, ratio, knee_db,
  // attack_ms, release_ms, rms_blend, detector_ms, stereo_link, listen_key.
  static constexpr std::size_t kValues = 13;

  DynamicEq(float rate, std::span<const double> values) noexcept;

  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  // Filter states, mean squares and envelopes to 0.
  void reset() noexcept;

  // The wanted movement (dB, 0 or more) of a band level.
  [[nodiscard]] float target_amount(double level) const noexcept;
  // The bell of one channel with its smoothed amount and the larger one;
  // the detector band sample is what listening plays.
  [[nodiscard]] float channel_output(std::size_t channel, double x, float amount, float larger, double band) noexcept;

  [[nodiscard]] float envelope(std::size_t c) const noexcept { return envelope_[c]; }
  [[nodiscard]] float amount_factor() const noexcept { return amount_factor_; }

 private:
  std::array<filter::SvfCoefficients, 2> sidechain_;
  std::array<filter::SvfCoefficients, 2> bell_;
  std::array<double, 2> mean_square_{};
  std::array<float, 2> envelope_{};
  float amount_factor_ = 0.0f;
  float attack_c_ = 0.0f;
  float release_c_ = 0.0f;
  float rms_c_ = 0.0f;
  float rate_;
  std::array<double, kValues> stored_{};
};

}  // namespace qz::fx
