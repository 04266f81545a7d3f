#include "dsp-core/spectral_proof/phase_rotation.hpp"

#include <cmath>

#include "dsp-core/spectral_proof/trig.hpp"

namespace qz::dsp {

std::pair<PhaseRotation, double> PhaseRotation::from_enclosure(const RealInterval& cosine,
                                                               const RealInterval& sine) noexcept {
  PhaseRotation r;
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
  const double r = (r1 != r1 || r2 > r1) ? r2 : r1;
  const auto sc = trig::enclose_sincos_turns(m, m);
  if (!sc) return std::nullopt;
  PhaseRotation rot = from_enclosure(sc->cosine, sc->sine).first;
  const double z = rot.radius;
  double t = kMaxRadius;
  if (std::isfinite(r)) {
    const double ar = a * r, br = b * r;
    if (ar == ar && br == br) {
      const double moved = interval::step_up(ar > br ? ar : br);
      t = moved < kMaxRadius ? moved : kMaxRadius;
    }
  }
  const double total = interval::add(RealInterval::point(z), RealInterval::point(t)).upper;
  rot.radius = total < kMaxRadius ? total : kMaxRadius;
  return rot;
}

}  // namespace qz::dsp
