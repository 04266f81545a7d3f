#pragma once
// StereoWidth: the stereo_width node. A mid/side image tool: scales the side
// signal, makes the bass mono by high-passing the side signal, tilts the
// side's treble with a high shelf, trims the mid level, can monitor mid or
// side alone and trims the output. Switches (crossover on/off, slope,
// monitor) cross-fade linearly over 8 ms; continuous values arrive smoothed
// by the runtime. Built and updated on the control side of the audio thread,
// one frame at a time after that; binary64 inside, binary32 at the edges.

#include <cstdint>
#include <span>

#include "filter-core/num/svf.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

struct StereoWidthParams {
  static constexpr std::size_t kCount = 8;
  static constexpr double kDefaults[kCount] = {1, 0, 0, 0, 3500, 0, 0, 0};

  double width = 1.0;
  double image_bass_hz = 0.0;
  double image_bass_slope = 0.0;
  double mid_trim_db = 0.0;
  double side_shelf_hz = 3500.0;
  double side_shelf_db = 0.0;
  // The monitor mode as weights: stereo (1, 0), mid only (0, 0), side only (0, 1).
  double stereo_weight = 1.0;
  double side_weight = 0.0;
  double gain_db = 0.0;

  // Values in parameter order; missing ones take their defaults.
  [[nodiscard]] static StereoWidthParams from_values(std::span<const double> values, double sample_rate) noexcept;
};

// A linear ramp of up to two values sharing one frame count.
struct LinearRamp {
  double current[2] = {0.0, 0.0};
  double target[2] = {0.0, 0.0};
  std::uint32_t frames_left = 0;

  void step() noexcept;
  void settle() noexcept;
};

class StereoWidth {
 public:
  static constexpr double kButterworthK = 1.4142135623730951;
  static constexpr double kSlopeKB = 1.8477590650225735;
  static constexpr double kSlopeKC = 0.7653668647301795;
  static constexpr double kRampSeconds = 0.008;

  StereoWidth(float sample_rate, std::span<const double> values) noexcept;

  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  // process_frame over a block in place.
  void process_block(float* left, float* right, std::size_t frames) noexcept;
  void reset() noexcept;

  [[nodiscard]] const StereoWidthParams& parameters() const noexcept { return params_; }
  [[nodiscard]] std::uint32_t ramp_length() const noexcept { return ramp_length_; }
  [[nodiscard]] double crossover_amount() const noexcept { return crossover_.current[0]; }
  [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }

 private:
  static filter::SvfTaps<double> run(filter::SvfCoefficients& section, double x) noexcept;
  void start(LinearRamp& ramp) const noexcept { ramp.frames_left = ramp_length_; }

  StereoWidthParams params_;
  filter::SvfCoefficients section_a_;
  filter::SvfCoefficients section_b_;
  filter::SvfCoefficients section_c_;
  filter::SvfCoefficients shelf_;
  LinearRamp crossover_;
  LinearRamp slope_;
  LinearRamp monitor_;
  double mid_gain_ = 1.0;
  double output_gain_ = 1.0;
  double shelf_amplitude_ = 1.0;
  float sample_rate_;
  std::uint32_t ramp_length_;
  float width_ = 1.0f;
};

}  // namespace qz::fx
