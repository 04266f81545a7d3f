#pragma once
// Which frames and mip levels a reconstructed wavetable read touches over
// one step, and with what weights: at most two frame terms (the morph
// between neighbouring frames) times at most two level terms (the fade to
// the next coarser level), each weight affine in the position or the
// frequency. A read the plan cannot serve in one piece has no class, and
// the caller splits the step. Pure reads of a bound plan; no allocation.

#include <array>
#include <cstdint>
#include <optional>

#include "dsp-core/interval/real_interval.hpp"
#include "synth-core/wavetable/reconstruction/mixture/plan.hpp"

namespace qz::synth {

struct MixtureCombination {
  std::uint64_t level = 0;
  std::uint64_t frame = 0;
  dsp::RealInterval frame_slope{};
  dsp::RealInterval frame_intercept{};
  std::uint8_t frame_kind = 0;
  dsp::RealInterval level_slope{};
  dsp::RealInterval level_intercept{};
  std::uint8_t level_kind = 1;
  friend bool operator==(const MixtureCombination&, const MixtureCombination&) = default;
};

struct MixtureClass {
  dsp::RealInterval frequency_magnitude{};  // |X2|
  std::uint64_t count = 0;                  // 1..4 valid combinations
  std::uint64_t level = 0;
  const MixturePlan* plan = nullptr;
  std::array<MixtureCombination, 4> combinations{};
  std::uint8_t point_position = 0;
  std::uint8_t point_frequency = 0;

  // Position interval [a, b]; frequency intervals X1 = [c, d], X2 = [e, f];
  // a point position h and a point frequency m when their flags are set.
  [[nodiscard]] static std::optional<MixtureClass> classify(const MixturePlan& plan, double a, double b, double c,
                                                            double d, double e, double f, bool point_position, double h,
                                                            bool point_frequency, double m) noexcept;
  // Whether the certified error bound of the read is finite and not
  // negative, for the read's non-negative magnitudes a, b and c.
  static bool error_bound_finite(const MixturePlan& plan, const MixtureClass& mixture, double a, double b,
                                 double c) noexcept;
  // That bound's upper end, or none when it is not finite or negative.
  static std::optional<double> error_bound(const MixturePlan& plan, const MixtureClass& mixture, double a, double b,
                                           double c) noexcept;
};

}  // namespace qz::synth
