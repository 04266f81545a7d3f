#pragma once
// HarmonicTremolo: the processor of the `harmonic_tremolo` node. Each
// channel is split by a one-pole crossover; each band is modulated by its
// own shaped LFO (the high band's offset by the band phase, the right
// channel's by the stereo phase), smoothed by an asymmetric "optical"
// lamp, and a pick detector takes depth away on hard attacks. Per frame or
// per block (same bits); nothing allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dsp-core/render/contract.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

class HarmonicTremolo {
 public:
  // lfo_rate_hz, tremolo_low_depth, tremolo_high_depth, mix, the timing
  // division's length in beats (0 = use Hz), wave_shape, pulse_width,
  // tremolo_lamp_ms, tremolo_band_phase, stereo_phase, low_crossover_hz,
  // tremolo_low_trim_db, tremolo_high_trim_db, gain_db,
  // tremolo_protection, threshold_db, release_ms.
  static constexpr std::size_t kValues = 17;

  HarmonicTremolo(float sample_rate, std::span<const double> values) noexcept;

  // Nothing happens for unchanged values; each coefficient is derived again
  // only when its own inputs changed.
  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right, double tempo) noexcept;
  void process(dsp::ConstStereoBlock input, dsp::StereoBlock output, double tempo) noexcept;
  void reset() noexcept;
  [[nodiscard]] static constexpr std::uint64_t latency() noexcept { return 0; }

  // The LFO value (-1..1) at phase + offset cycles.
  [[nodiscard]] static double lfo(double phase, double offset, double symmetry, double shape) noexcept;

  struct BandControls {
    double coefficient;  // crossover G = g / (1 + g)
    double low_lfo;
    double high_lfo;
    double low_trim;
    double high_trim;
    double low_depth;
    double high_depth;
    double depth_scale;  // 1 - pick protection
    double mix;
  };
  // One channel's band split and modulation of input x; `state` is the
  // channel's crossover state.
  [[nodiscard]] static double channel(double x, double& state, const BandControls& c) noexcept;

  [[nodiscard]] double rate_hz(double tempo) const noexcept;
  [[nodiscard]] double phase() const noexcept { return phase_; }
  [[nodiscard]] double duck() const noexcept;
  [[nodiscard]] const std::array<double, 4>& lamp() const noexcept { return lamp_; }
  [[nodiscard]] double lamp_rise() const noexcept { return lamp_rise_; }
  [[nodiscard]] double lamp_fall() const noexcept { return lamp_fall_; }
  [[nodiscard]] double crossover_coefficient() const noexcept { return crossover_coefficient_; }

 private:
  void fixed_poles() noexcept;

  std::array<double, kValues> stored_{};
  double phase_ = 0.0;
  bool started_ = false;
  std::array<double, 4> lamp_{};
  double lamp_rise_ = 1.0;
  double lamp_fall_ = 1.0;
  std::array<double, 2> crossover_state_{};
  double crossover_coefficient_ = 0.0;
  double low_gain_ = 1.0;
  double high_gain_ = 1.0;
  double fast_ = 0.0;
  double slow_ = 0.0;
  double hold_ = 0.0;
  double fast_pole_ = 0.0;
  double slow_coefficient_ = 0.0;
  double floor_gain_ = 0.0;
  double recovery_pole_ = 0.0;
  float sample_rate_;
};

}  // namespace qz::fx
