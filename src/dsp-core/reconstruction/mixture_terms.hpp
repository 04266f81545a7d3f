#pragma once
// Certified building blocks of the wavetable mixture classification: the
// two-frame blend, the reflected term, rounding and distance bounds and the
// Manhattan bound of an interval point. A non-finite point operand always
// enters as the whole line.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::dsp {

struct MixtureTerm {
  static constexpr std::uint8_t kAbsent = 2;

  std::uint64_t source = 0;  // frame index
  RealInterval offset{};
  RealInterval weight{};
  std::uint8_t kind = 0;  // 0 or 1, passed through; kAbsent marks no term

  // Frames a and b blended with weight t on b; the second term is absent
  // when one frame carries all the weight.
  static std::pair<MixtureTerm, MixtureTerm> blend_pair(std::uint64_t a, std::uint64_t b, std::uint8_t kind,
                                                        double t) noexcept;
  // The mirrored read: offset negated, weight 1 - W (1 for W = [0, 0]).
  static MixtureTerm reflect(const RealInterval& offset, const RealInterval& weight, std::uint8_t kind) noexcept;

  friend bool operator==(const MixtureTerm&, const MixtureTerm&) = default;
};

namespace WavetableReconstruction {
using Coefficient = std::pair<double, double>;  // (re, im)
// An upper bound of 2 sum_i (|re x_i - re y_i| + |im x_i - im y_i|), missing
// coefficients counting as zero: the largest difference of the two waveforms.
double sequence_distance_bound(std::span<const Coefficient> x, std::span<const Coefficient> y) noexcept;
}  // namespace WavetableReconstruction

namespace interval {

// Brackets 2^-53, the rounding of the normalised position's last step.
inline constexpr RealInterval kUnitRoundoffEnclosure{1.1102230246251564e-16, 1.1102230246251568e-16};

// [x, x] 2^-53 + 2^-1074 (exactly [2^-1074, 2^-1074] for x = 0).
RealInterval roundoff_bound(double x) noexcept;
// Bounds the rounding error of the normalised position (x - origin) / width
// for x in the interval.
RealInterval blend_weight_roundoff(const RealInterval& x, double origin, double width) noexcept;

struct ManhattanBound {
  double bound = 0.0;
  bool ok = false;
};
// |X - a| + |Y - b| at its largest, rounded up.
ManhattanBound manhattan_bound(const RealInterval& x, const RealInterval& y, double a, double b) noexcept;

}  // namespace interval
}  // namespace qz::dsp
