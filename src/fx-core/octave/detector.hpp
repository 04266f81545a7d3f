#pragma once
// OctaveDetector: follows the pitch of a monophonic stereo signal for the
// octave synth. It band-limits and decimates the input to 3000..6000 Hz,
// keeps a short history with running sums per lag, evaluates a normalised
// square-difference function over a 36 ms window every 3.5 ms, picks the
// first strong peak with parabolic refinement, and prefers a clean
// multiple above the caller's lower limit to a pitch below it. Built on the
// preparing side; one frame per call, nothing allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "filter-core/num/svf.hpp"

namespace qz::fx {

struct PitchEstimate {
  static constexpr std::uint64_t kNoPitch = 0;
  static constexpr std::uint64_t kPitch = 1;
  static constexpr std::uint64_t kNoAnalysis = 2;
  std::uint64_t state = kNoAnalysis;
  double frequency = 0.0;
  double clarity = 0.0;
};

namespace octave {

struct HarmonicCandidate {
  bool valid = false;
  double frequency = 0.0;
  double strength = 0.0;
};

struct Harmonic {
  bool found = false;
  double frequency = 0.0;
  double strength = 0.0;
};

// The first valid candidate above `lower_bound` that is a whole multiple
// (at least about twice, within 0.05) of f0 with at least 0.965 of the
// reference strength; none once a valid candidate at or below the bound
// comes first.
[[nodiscard]] Harmonic find_harmonic(std::span<const HarmonicCandidate> candidates, double lower_bound, double f0,
                                     double reference) noexcept;

}  // namespace octave

class OctaveDetector {
 public:
  static constexpr std::size_t kRing = 512;
  static constexpr std::size_t kLags = 276;  // lags 1..275
  static constexpr double kButterworthQ = 0.7071067811865476;
  static constexpr std::array<double, 4> kLowPassQ = {0.5097955791041592, 0.6013448869350453, 0.8999762231364156,
                                                      2.5629154477415055};

  explicit OctaveDetector(float sample_rate);

  void reset() noexcept;
  // Filters the frame in place; answers at analysis instants only.
  [[nodiscard]] PitchEstimate push(double& left, double& right, double lower_limit_hz) noexcept;

  [[nodiscard]] std::uint64_t decimation() const noexcept { return decimation_; }
  [[nodiscard]] double analysis_rate() const noexcept { return analysis_rate_; }
  [[nodiscard]] std::uint64_t window() const noexcept { return window_; }
  [[nodiscard]] std::uint64_t hop() const noexcept { return hop_; }
  [[nodiscard]] std::uint64_t max_lag() const noexcept { return max_lag_; }
  [[nodiscard]] std::uint64_t guard() const noexcept { return guard_; }
  [[nodiscard]] double lowpass_cutoff() const noexcept { return lowpass_[0][0].cutoff(); }

 private:
  struct Sums {
    double cross = 0.0;
    double energy_now = 0.0;
    double energy_lagged = 0.0;
  };
  [[nodiscard]] double filtered(std::size_t channel, double x) noexcept;
  [[nodiscard]] const std::array<double, 2>& back(std::uint64_t places) const noexcept;
  [[nodiscard]] double nsdf(std::size_t tau) const noexcept;
  [[nodiscard]] PitchEstimate analyse(double lower_limit_hz) const noexcept;

  std::array<filter::SvfCoefficients, 2> highpass_;
  std::array<std::array<filter::SvfCoefficients, 4>, 2> lowpass_;
  std::array<std::array<double, 2>, kRing> ring_{};
  std::uint64_t write_index_ = 0;
  std::uint64_t stored_ = 0;
  std::array<Sums, kLags> sums_{};
  std::uint64_t decimation_ = 1;
  std::uint64_t decimation_countdown_ = 1;
  double analysis_rate_ = 48000.0;
  std::uint64_t window_ = 1;
  std::uint64_t hop_ = 1;
  std::uint64_t hop_countdown_ = 1;
  std::uint64_t max_lag_ = 1;
  std::uint64_t guard_ = 0;
};

}  // namespace qz::fx
