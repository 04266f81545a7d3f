/*
 * Expands, for each i from 0 to 7, a product of seven linear factors, i of them taken at b and the
 * rest at a, and adds up the coefficients over i. Scaling the sums by an enclosure of (b - a) / 8
 * gives the weights. Clamping after every factor keeps partial results in [0, 1], which is also
 * what tames a NaN end.
 */
#include "synth-core/phase_reconstruction/integration/mass/weights.hpp"

#include <cmath>

namespace qz::synth::mass_weights {
namespace {

using dsp::RealInterval;
namespace iv = dsp::interval;

constexpr RealInterval kZero{0.0, 0.0};

// A factor whose upper bound is exactly 0 makes the product exactly 0.
RealInterval product(const RealInterval& p, const RealInterval& q) noexcept {
  // Relies on non-negative factors: an upper bound of 0 then pins the lower bound to 0 too.
  if (p.upper == 0.0 || q.upper == 0.0) return kZero;
  return iv::mul(p, q);
}

RealInterval clamp(const RealInterval& x, double hi) noexcept {
  RealInterval r = iv::clamp_unit(x);
  if (r.lower > hi) r.lower = hi;
  if (r.upper > hi) r.upper = hi;
  return r;
}

RealInterval end_of(double x) noexcept { return std::isnan(x) ? RealInterval::whole() : RealInterval{x, x}; }

}  // namespace

MassWeights of_interval(double a, double b) noexcept {
  MassWeights out;
  if (a == b) return out;  // NaN compares unequal
  if (a == 0.0 && b == 1.0) {
    out.weights.fill({0.125, 0.125});
    return out;
  }
  const RealInterval lo = end_of(a);
  const RealInterval hi = end_of(b);
  std::array<RealInterval, 8> sums{};
  for (std::size_t i = 0; i < 8; ++i) {
    std::array<RealInterval, 8> p{};
    p[0] = {1.0, 1.0};
    for (std::size_t j = 0; j < 7; ++j) {
      const RealInterval x = j < i ? hi : lo;
      const RealInterval y = iv::clamp_unit(iv::sub({1.0, 1.0}, x));
      if (iv::is_zero(y)) {
        // Only the shift by x remains.
        for (std::size_t k = j + 1; k >= 1; --k) p[k] = product(p[k - 1], x);
        p[0] = kZero;
      } else if (iv::is_zero(x)) {
        for (std::size_t k = j + 1; k >= 1; --k) p[k] = product(p[k], y);
        p[0] = product(p[0], y);
      } else {
        // Runs downward so that p[k - 1] is still the value from before this factor. For a = 0, b
        // = 0.5 and i = 1, the one factor at b gives p[0] = p[1] = 0.5 and the six at a leave that
        // unchanged.
        for (std::size_t k = j + 1; k >= 1; --k) p[k] = iv::add_skip_zero(product(p[k], y), product(p[k - 1], x));
        p[0] = product(p[0], y);
      }
      for (RealInterval& v : p) v = iv::clamp_unit(v);
    }
    for (std::size_t k = 0; k < 8; ++k) {
      if (sums[k].upper == 0.0) {
        sums[k] = p[k];
      } else if (p[k].upper != 0.0) {
        sums[k] = iv::add(sums[k], p[k]);
      }
    }
  }
  const RealInterval span = iv::clamp_unit(iv::sub(hi, lo));
  RealInterval width{span.lower * 0.125, span.upper * 0.125};
  // The scaling above is plain double arithmetic, so each bound moves one step outward to stay an
  // enclosure.
  width = std::isnan(width.lower) || std::isnan(width.upper)
              ? RealInterval::whole()
              : RealInterval{iv::step_down(width.lower), iv::step_up(width.upper)};
  for (std::size_t k = 0; k < 8; ++k) out.weights[k] = clamp(product(sums[k], width), 0.125);
  return out;
}

}  // namespace qz::synth::mass_weights
