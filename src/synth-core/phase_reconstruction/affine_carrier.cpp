#include "synth-core/phase_reconstruction/affine_carrier.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "dsp-core/periodic/moment_tree.hpp"
#include "dsp-core/spectral_proof/trig.hpp"
#include "synth-core/phase_reconstruction/mixture_controls.hpp"
#include "synth-core/phase_reconstruction/prefilter.hpp"
#include "synth-core/phase_reconstruction/wavetable_reads.hpp"

namespace qz::synth {

namespace iv = dsp::interval;
using dsp::RealInterval;

namespace {

double clamp_unit_signed(double v) noexcept { return std::clamp(v, -1.0, 1.0); }

// The midpoint of an enclosure and the distance bound to its ends.
std::pair<double, double> centre(const RealInterval& x) noexcept {
  const double m = x.upper * 0.5 + x.lower * 0.5;
  const double r = std::max(iv::sub(RealInterval::point(x.upper), RealInterval::point(m)).upper,
                            iv::sub(RealInterval::point(m), RealInterval::point(x.lower)).upper);
  return {m, r};
}

// The larger distance of the exact value enclosed by e from v.
double gap(const RealInterval& e, double v) noexcept {
  return std::max(iv::sub(RealInterval::point(e.upper), RealInterval::point(v)).upper,
                  iv::sub(RealInterval::point(v), RealInterval::point(e.lower)).upper);
}

struct Rotation {
  double x = 0.0, y = 0.0, r = 0.0;
};

// (cos, sin) of a phase interval in turns, as a point with a radius.
std::optional<Rotation> rotation(const RealInterval& turns) noexcept {
  const auto sc = dsp::trig::enclose_sincos_turns(turns.lower, turns.upper);
  if (!sc) return std::nullopt;
  const auto [x, rx] = centre(sc->cosine);
  const auto [y, ry] = centre(sc->sine);
  const double r = iv::add(RealInterval::point(rx), RealInterval::point(ry)).upper;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r)) return std::nullopt;
  return Rotation{x, y, std::min(r, 4.0)};
}

}  // namespace

namespace AffineCarrier {

Result<std::optional<IntervalMoments>, PhaseMixtureIntegrationError> harmonic_series(
    double magnitude_bound, double tolerance, const CarrierSummary& carrier,
    std::span<const CarrierComponent> components, std::uint64_t a, std::uint64_t c, PhaseMixtureWork& work) noexcept {
  const std::optional<IntervalMoments> declined;
  const auto budget_error = [&] {
    return std::unexpected(PhaseMixtureIntegrationError{PhaseMixtureFailure::WorkBudgetExceeded, a, 0.0, 1.0, work});
  };
  QZ_CHECK(a < c && c <= 32, "affine carrier intervals %llu .. %llu", static_cast<unsigned long long>(a),
           static_cast<unsigned long long>(c));
  const double amax = iv::mul_skip_zero(RealInterval::point(iv::magnitude(RealInterval::point(carrier.amplitude))),
                                        RealInterval::point(magnitude_bound)).upper;
  if (!std::isfinite(amax)) return declined;
  const RealInterval scaled = iv::mul(RealInterval::point(tolerance), {0.0625, 0.0625});
  const double tau = iv::div(scaled, RealInterval::point(std::max(amax, 1.0))).lower;
  if (!(tau > 0.0) || !std::isfinite(tau)) return declined;
  const RealInterval two_pi = dsp::trig::two_pi();
  if (!iv::is_finite(two_pi)) return declined;
  const RealInterval f = RealInterval::point(carrier.rate);
  const RealInterval step = carrier.rate == 0.0 ? RealInterval{0.0, 0.0} : iv::div(f, {32.0, 32.0});
  const RealInterval theta = iv::mul_skip_zero(two_pi, step);
  if (!iv::is_finite(theta)) return declined;
  std::uint64_t harmonics = 0;
  for (const CarrierComponent& k : components) harmonics = std::max<std::uint64_t>(harmonics, k.harmonics.size());
  IntervalMoments out{};
  for (std::uint64_t h = 1; h <= harmonics; ++h) {
    dsp::ComplexInterval z{{0.0, 0.0}, {0.0, 0.0}};
    for (const CarrierComponent& k : components) {
      if (k.harmonics.size() < h) continue;
      const auto [re, im] = k.harmonics[h - 1];
      z.re = iv::add_skip_zero(z.re, iv::mul_skip_zero(k.amplitude, RealInterval::point(re)));
      z.im = iv::add_skip_zero(z.im, iv::mul_skip_zero(k.amplitude, RealInterval::point(im)));
    }
    if (!iv::is_finite(z.re) || !iv::is_finite(z.im)) return declined;
    if (iv::is_zero(z.re) && iv::is_zero(z.im)) continue;
    if (mixture_work::saturating_add(work.affine_harmonics, 1)) return budget_error();
    const RealInterval hh = RealInterval::point(static_cast<double>(h));
    const auto kernels = dsp::bernstein::fourier_moments(iv::mul_skip_zero(hh, theta), tau);
    if (!kernels) return declined;
    if (mixture_work::saturating_add(work.affine_series_terms, kernels->terms)) return budget_error();
    auto start = rotation(iv::mul_skip_zero(hh, carrier.start_phase));
    const auto advance = rotation(iv::mul_skip_zero(hh, step));
    if (!start || !advance) return declined;
    Rotation p = *start;
    const Rotation s = *advance;
    for (std::uint64_t n = 0; n < c; ++n) {
      if (n >= a) {
        if (!(p.r >= 0.0) || !std::isfinite(p.r)) return declined;
        const RealInterval cosine{clamp_unit_signed(iv::step_down(p.x - p.r)), clamp_unit_signed(iv::step_up(p.x + p.r))};
        const RealInterval sine{clamp_unit_signed(iv::step_down(p.y - p.r)), clamp_unit_signed(iv::step_up(p.y + p.r))};
        const RealInterval wre = iv::sub(iv::mul_skip_zero(z.re, cosine), iv::mul_skip_zero(z.im, sine));
        const RealInterval wim = iv::add(iv::mul_skip_zero(z.re, sine), iv::mul_skip_zero(z.im, cosine));
        for (std::size_t m = 0; m < 8; ++m) {
          const dsp::ComplexInterval& k = kernels->moments[m];
          const RealInterval term = iv::mul({2.0, 2.0}, iv::sub(iv::mul(wre, k.re), iv::mul(wim, k.im)));
          out[n][m] = iv::add_skip_zero(out[n][m], term);
          if (!iv::is_finite(out[n][m])) return declined;
        }
      }
      if (n + 1 < c) {
        const double x = clamp_unit_signed(s.x * p.x - s.y * p.y);
        const double y = clamp_unit_signed(p.y * s.x + p.x * s.y);
        const RealInterval ere = iv::sub(iv::mul(RealInterval::point(s.x), RealInterval::point(p.x)),
                                         iv::mul(RealInterval::point(s.y), RealInterval::point(p.y)));
        const RealInterval eim = iv::add(iv::mul(RealInterval::point(p.y), RealInterval::point(s.x)),
                                         iv::mul(RealInterval::point(p.x), RealInterval::point(s.y)));
        const double g = iv::add(RealInterval::point(gap(ere, x)), RealInterval::point(gap(eim, y))).upper;
        const RealInterval grown = iv::add(iv::add(RealInterval::point(p.r), RealInterval::point(s.r)),
                                           iv::add(iv::mul(RealInterval::point(p.r), RealInterval::point(s.r)),
                                                   RealInterval::point(g)));
        if (!std::isfinite(grown.upper) || grown.upper < 0.0) return declined;
        p = {x, y, std::min(grown.upper, 4.0)};
      }
    }
  }
  return std::optional<IntervalMoments>(out);
}

Result<std::optional<StepIntegral>, PhaseMixtureIntegrationError> finish(const IntervalMoments& moments,
                                                                         std::uint64_t a, std::uint64_t c, double rho,
                                                                         double tolerance,
                                                                         PhaseMixtureWork& work) noexcept {
  const std::optional<StepIntegral> declined;
  StepIntegral out;
  for (std::uint64_t n = a; n < c; ++n) {
    IntervalIntegral& r = out.intervals[n];
    r.moments = moments::add_interval(moments[n], {-rho, rho});
    for (const RealInterval& x : r.moments) {
      if (!iv::is_finite(x)) return declined;
    }
    r.error_bounds = moments::radii(r.moments);
    for (double e : r.error_bounds) {
      if (!std::isfinite(e) || !(e <= tolerance)) return declined;
    }
    const auto phase = lanes::finite8(moments::midpoints(r.moments));
    if (!phase) return declined;
    r.phase_output = *phase;
    r.candidate_panels = 1;
  }
  if (mixture_work::saturating_add(work.affine_admitted_intervals, static_cast<std::uint32_t>(c - a))) {
    return std::unexpected(PhaseMixtureIntegrationError{PhaseMixtureFailure::WorkBudgetExceeded, a, 0.0, 1.0, work});
  }
  out.candidate_panels = work.candidate_panels;
  return std::optional<StepIntegral>(out);
}

}  // namespace AffineCarrier

}  // namespace qz::synth
