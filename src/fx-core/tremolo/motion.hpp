#pragma once
// StereoMotion: the processor of the `stereo_tremolo` (mode 0) and
// `auto_pan` (mode 1) nodes: one shaped, warped LFO moves the gain of both
// channels (with a phase offset between them) or the pan position. Its
// only memory is the LFO phase; per frame or per block (same bits).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dsp-core/render/contract.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

class StereoMotion {
 public:
  // lfo_rate_hz, depth, wave_shape, pulse_width, stereo_phase (tremolo) or
  // pan (auto-pan), mix, cycle_beats.
  static constexpr std::size_t kValues = 7;
  static constexpr std::uint8_t kTremolo = 0;
  static constexpr std::uint8_t kAutoPan = 1;

  StereoMotion(float rate, std::span<const double> values, std::uint8_t mode) noexcept;

  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right, double tempo) noexcept;
  void process(dsp::ConstStereoBlock input, dsp::StereoBlock output, double tempo) noexcept;
  void reset() noexcept { phase_ = 0.0; }
  [[nodiscard]] static constexpr std::uint64_t latency() noexcept { return 0; }

  // The shaped wave at phase x (cycles, 0..1) for symmetry s: 1 at the
  // start of the cycle, squarer as `shape` goes to 1.
  [[nodiscard]] static double wave(double x, double symmetry, double shape) noexcept;
  // 1 + (wave - 1) x depth x 0.5: between 1 - depth and 1.
  [[nodiscard]] static float lfo_gain(double x, double symmetry, double shape, double depth) noexcept;
  // The LFO rate this frame: from cycle_beats at `tempo` when it is set.
  [[nodiscard]] double rate_hz(double tempo) const noexcept;

  [[nodiscard]] double phase() const noexcept { return phase_; }

 private:
  std::array<double, kValues> v_{};
  double phase_ = 0.0;
  float rate_;
  std::uint8_t mode_;
};

}  // namespace qz::fx
