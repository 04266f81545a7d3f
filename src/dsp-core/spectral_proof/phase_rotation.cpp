/*
 * Does arithmetic on rotations held as a rounded point with an error radius. The points are
 * computed in plain doubles, and interval arithmetic then measures how far each may lie from the
 * exact result, which goes into the radius. A phase interval enters through from_phase_interval,
 * which builds on from_enclosure; compose multiplies two rotations, and sincos_intervals turns one
 * back into intervals. Computed radii stop at kMaxRadius, where a NaN bound ends too.
 */
#include "dsp-core/spectral_proof/phase_rotation.hpp"

#include <cmath>

#include "base/check.hpp"
#include "dsp-core/interval/helpers.hpp"
#include "dsp-core/spectral_proof/trig.hpp"

namespace qz::dsp {

namespace {

RealInterval scalar_product(double x, const RealInterval& v) noexcept {
  if (!std::isfinite(x)) return interval::mul(RealInterval::point(x), v);
  return interval::scale(v, x);
}

// Subtracting an exact zero returns the other operand untouched, so the term picks up no widening
// from interval::sub.
RealInterval difference(const RealInterval& p, const RealInterval& q) noexcept {
  if (interval::is_zero(q)) return p;
  if (interval::is_zero(p)) return interval::neg(q);
  return interval::sub(p, q);
}

RealInterval sum(const RealInterval& p, const RealInterval& q) noexcept {
  if (interval::is_zero(q)) return p;
  if (interval::is_zero(p)) return q;
  return interval::add(p, q);
}

// A NaN fails both comparisons and comes back unchanged.
double clamp_unit_signed(double v) noexcept { return v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v); }

}  // namespace

std::pair<RealInterval, RealInterval> PhaseRotation::product_enclosure(double c, double s, const RealInterval& re,
                                                                       const RealInterval& im) noexcept {
  // Expands (c + i s)(re + i im): the real part is c re - s im, the imaginary part c im + s re.
  return {difference(scalar_product(c, re), scalar_product(s, im)), sum(scalar_product(c, im), scalar_product(s, re))};
}

std::pair<PhaseRotation, double> PhaseRotation::compose(const PhaseRotation& r1, const PhaseRotation& r2) noexcept {
  const auto [re, im] =
      product_enclosure(r1.cosine, r1.sine, RealInterval::point(r2.cosine), RealInterval::point(r2.sine));
  PhaseRotation out;
  // Rounding can push a component just past 1, so it is clamped first; dc and ds below are
  // measured from the clamped point and so include that shift.
  out.cosine = clamp_unit_signed(r1.cosine * r2.cosine - r1.sine * r2.sine);
  out.sine = clamp_unit_signed(r1.sine * r2.cosine + r1.cosine * r2.sine);
  const RealInterval e1 = RealInterval::point(r1.radius), e2 = RealInterval::point(r2.radius);
  const double dc = interval::magnitude(interval::sub(re, RealInterval::point(out.cosine)));
  const double ds = interval::magnitude(interval::sub(im, RealInterval::point(out.sine)));
  const RealInterval rounding = interval::add(RealInterval::point(dc), RealInterval::point(ds));
  const RealInterval radius = interval::add(interval::add(interval::add(e1, e2), interval::mul(e1, e2)), rounding);
  out.radius = radius.upper < kMaxRadius ? radius.upper : kMaxRadius;
  if (radius.upper != radius.upper) out.radius = kMaxRadius;
  return {out, radius.lower};
}

std::pair<RealInterval, RealInterval> PhaseRotation::sincos_intervals(const PhaseRotation& r) noexcept {
  QZ_CHECK(std::isfinite(r.radius) && r.radius >= 0.0, "phase rotation radius %g", r.radius);
  // At the cap of 4 the spread is [-4, 4], which around a cosine in [-1, 1] still covers all of
  // [-1, 1] after clamping.
  const RealInterval spread{-r.radius, r.radius};
  return {interval::shift_clamped_unit(spread, r.cosine), interval::shift_clamped_unit(spread, r.sine)};
}

std::pair<PhaseRotation, double> PhaseRotation::from_enclosure(const RealInterval& cosine,
                                                               const RealInterval& sine) noexcept {
  PhaseRotation r;
  // Halving before adding keeps two large endpoints from overflowing.
  r.cosine = 0.5 * cosine.upper + 0.5 * cosine.lower;
  r.sine = 0.5 * sine.upper + 0.5 * sine.lower;
  const double mc = interval::magnitude(interval::sub(cosine, RealInterval::point(r.cosine)));
  const double ms = interval::magnitude(interval::sub(sine, RealInterval::point(r.sine)));
  const RealInterval sum = interval::add(RealInterval::point(mc), RealInterval::point(ms));
  r.radius = sum.upper < kMaxRadius ? sum.upper : kMaxRadius;
  if (sum.upper != sum.upper) r.radius = kMaxRadius;
  return {r, sum.lower};
}

std::optional<PhaseRotation> PhaseRotation::from_phase_interval(double a, double b, double lower,
                                                                double upper) noexcept {
  const double m = 0.5 * upper + lower * 0.5;
  if (!std::isfinite(m)) return std::nullopt;
  const double r1 = interval::magnitude(interval::sub(RealInterval::point(m), RealInterval::point(lower)));
  const double r2 = interval::magnitude(interval::sub(RealInterval::point(upper), RealInterval::point(m)));
  // Rounding can leave m off centre, so the farther endpoint gives the phase radius.
  const double r = (r1 != r1 || r2 > r1) ? r2 : r1;
  const auto sc = trig::enclose_sincos_turns(m, m);
  if (!sc) return std::nullopt;
  PhaseRotation rot = from_enclosure(sc->cosine, sc->sine).first;
  const double z = rot.radius;
  // The cap stands unless r is finite and neither product is NaN.
  double t = kMaxRadius;
  if (std::isfinite(r)) {
    const double ar = a * r, br = b * r;
    if (ar == ar && br == br) {
      // The product is rounded to nearest and may fall below the exact value, so it is stepped up;
      // r = 0.01 with a = 6 and b = 7 gives just over 0.07.
      const double moved = interval::step_up(ar > br ? ar : br);
      t = moved < kMaxRadius ? moved : kMaxRadius;
    }
  }
  const double total = interval::add(RealInterval::point(z), RealInterval::point(t)).upper;
  rot.radius = total < kMaxRadius ? total : kMaxRadius;
  return rot;
}

}  // namespace qz::dsp
