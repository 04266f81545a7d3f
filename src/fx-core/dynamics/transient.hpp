#pragma once
// TransientShaper: the processor of the `transient_shaper` node. A fast and
// a slow envelope of each channel's rectified (optionally high-passed)
// signal are compared; their normalised difference raises or lowers the
// attacks (fast above slow) and the sustain (slow above fast). Built on the
// preparing side, stepped once per frame on the audio thread; nothing here
// allocates.

#include <array>
#include <cstddef>
#include <span>

#include "fx-core/history/stereo.hpp"

namespace qz::fx {

class TransientShaper {
 public:
  // attack_gain_db, sustain_gain_db, attack_ms, release_ms, stereo_link,
  // low_cut_hz, gain_db, mix.
  static constexpr std::size_t kValues = 8;

  TransientShaper(float rate, std::span<const double> values) noexcept;

  // Stores the values; the coefficients of attack_ms, release_ms,
  // low_cut_hz and gain_db are derived again only when those changed.
  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  // The six detector states become 0.
  void reset() noexcept;

  // The shaped sample of one channel (0 left, 1 right) from its own and the
  // linked (larger) envelopes.
  [[nodiscard]] float channel_gain(std::size_t channel, float x, float linked_fast, float linked_slow) const noexcept;

  [[nodiscard]] float fast_coefficient() const noexcept { return fast_c_; }
  [[nodiscard]] float slow_coefficient() const noexcept { return slow_c_; }
  [[nodiscard]] float low_cut_coefficient() const noexcept { return cut_c_; }
  [[nodiscard]] float output_gain() const noexcept { return out_gain_; }
  [[nodiscard]] float fast(std::size_t channel) const noexcept { return fast_[channel]; }
  [[nodiscard]] float slow(std::size_t channel) const noexcept { return slow_[channel]; }

 private:
  void derive(bool times, bool cut, bool gain) noexcept;

  std::array<double, kValues> v_{};
  float rate_ = 48000.0f;
  float fast_c_ = 0.0f;
  float slow_c_ = 0.0f;
  float cut_c_ = 0.0f;
  float out_gain_ = 1.0f;
  std::array<float, 2> cut_{};
  std::array<float, 2> fast_{};
  std::array<float, 2> slow_{};
};

}  // namespace qz::fx
