/*
 * Builds the weighted terms of a frame blend, mirrors a term, and bounds distances and rounding
 * errors. The functions hold no state and do not call each other; they share point_or_whole and
 * leave directed rounding to the interval operations. Where one number is wanted, it is the upper
 * end of the last interval, so it errs on the high side.
 */
#include "dsp-core/reconstruction/mixture_terms.hpp"

#include <cmath>

namespace qz::dsp {

namespace {

constexpr double kTiny = 4.9406564584124654e-324;    // 2^-1074
constexpr double kHalfUlp = 1.1102230246251565e-16;  // 2^-53
constexpr RealInterval kOne{1.0, 1.0};

RealInterval point_or_whole(double x) noexcept { return std::isfinite(x) ? RealInterval{x, x} : RealInterval::whole(); }

}  // namespace

std::pair<MixtureTerm, MixtureTerm> MixtureTerm::blend_pair(std::uint64_t a, std::uint64_t b, std::uint8_t kind,
                                                            double t) noexcept {
  const MixtureTerm absent{0, {0.0, 0.0}, {0.0, 0.0}, kAbsent};
  // The sole frame gets exactly [1, 1], which a subtraction could widen. With a == b either choice
  // names the same frame. A NaN t fails all three tests and gets the whole line as its weight
  // below.
  if (a == b || t == 0.0 || t == 1.0) {
    return {MixtureTerm{t == 0.0 ? a : b, {0.0, 0.0}, kOne, kind}, absent};
  }
  const RealInterval w = point_or_whole(t);
  // The first offset is a negative zero, which operator== cannot tell from 0.0. For t = 0.25 the
  // second weight is exactly [0.25, 0.25] and the first a bracket around 0.75.
  return {MixtureTerm{a, {-0.0, -0.0}, interval::sub(kOne, w), kind}, MixtureTerm{b, {0.0, 0.0}, w, kind}};
}

MixtureTerm MixtureTerm::reflect(const RealInterval& offset, const RealInterval& weight, std::uint8_t kind) noexcept {
  if (!std::isfinite(offset.lower) || !std::isfinite(offset.upper) || !(offset.upper >= offset.lower)) {
    return MixtureTerm{0, {0.0, 0.0}, {0.0, 0.0}, kAbsent};
  }
  const RealInterval w = interval::is_zero(weight) ? kOne : interval::sub(kOne, weight);
  // Negation swaps the ends to keep lower <= upper: [1, 2] becomes [-2, -1].
  return MixtureTerm{0, {-offset.upper, -offset.lower}, w, kind};
}

namespace WavetableReconstruction {

double sequence_distance_bound(std::span<const Coefficient> x, std::span<const Coefficient> y) noexcept {
  RealInterval sum{0.0, 0.0};
  const auto accumulate = [&](double p, double q) {
    if (p == q) return;  // equal parts add nothing; a NaN never compares equal
    const RealInterval d = interval::abs(interval::sub(point_or_whole(p), point_or_whole(q)));
    sum = interval::add_skip_zero(sum, d);
  };
  const std::size_t n = x.size() > y.size() ? x.size() : y.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Coefficient a = i < x.size() ? x[i] : Coefficient{0.0, 0.0};
    const Coefficient b = i < y.size() ? y[i] : Coefficient{0.0, 0.0};
    accumulate(a.first, b.first);
    accumulate(a.second, b.second);
  }
  // Sequences whose parts all compare equal return exactly 0, with no rounding on top.
  if (interval::is_zero(sum)) return 0.0;
  return interval::mul({2.0, 2.0}, sum).upper;
}

}  // namespace WavetableReconstruction

namespace interval {

RealInterval roundoff_bound(double x) noexcept {
  if (x == 0.0) return {kTiny, kTiny};
  return add(mul(point_or_whole(x), {kHalfUlp, kHalfUlp}), {kTiny, kTiny});
}

RealInterval blend_weight_roundoff(const RealInterval& x, double origin, double width) noexcept {
  const RealInterval e = sub(x, point_or_whole(origin));
  // The interval lies wholly at or below the origin, or at least a full width past it, as [0, 1]
  // does for origin 2.
  if (x.upper <= origin || width <= e.lower) return {0.0, 0.0};
  const double f = magnitude(e);
  const RealInterval r =
      f == 0.0 ? RealInterval{kTiny, kTiny} : add(mul(point_or_whole(f), {kHalfUlp, kHalfUlp}), {kTiny, kTiny});
  // The error of the subtraction is scaled by 1 / width; u then adds the rounding of the division
  // itself.
  const RealInterval q = div(r, point_or_whole(width));
  const RealInterval u = add(kUnitRoundoffEnclosure, {kTiny, kTiny});
  return clamp_unit(add(q, u));
}

ManhattanBound manhattan_bound(const RealInterval& x, const RealInterval& y, double a, double b) noexcept {
  const double dx = magnitude(sub(x, point_or_whole(a)));
  const double dy = magnitude(sub(y, point_or_whole(b)));
  // An infinite dx or dy enters as the whole line, so the bound becomes infinite and ok false.
  const double bound = add(point_or_whole(dx), point_or_whole(dy)).upper;
  return {bound, std::isfinite(bound) && bound >= 0.0};
}

}  // namespace interval
}  // namespace qz::dsp
