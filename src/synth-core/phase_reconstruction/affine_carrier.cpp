/*
 * Integrates a carrier whose phase moves linearly while its other settings stay constant, giving
 * eight moments for each interval from a up to but not including c, out of 32. integrate checks
 * the preconditions, charges the budgets, gathers up to four weighted components and tries
 * AffineReader; if that declines, harmonic_series computes enclosures and finish tests them
 * against the tolerance. A result is a value, an empty optional meaning this method declines, or
 * an error for a spent budget or a bad interval. The shared work record keeps what was charged
 * even when a call declines or fails.
 */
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
  // Each end is halved before adding, so two very large ends cannot overflow. The midpoint is
  // itself rounded, so the radius is measured to both ends and the larger upper bound is kept: [1,
  // 3] gives 2 with a radius of about 1.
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

// The exact point lies within r of (x, y). One radius serves both coordinates, so rotations can be
// multiplied without carrying two separate errors.
struct Rotation {
  double x = 0.0, y = 0.0, r = 0.0;
};

// (cos, sin) of a phase interval in turns, as a point with a radius.
std::optional<Rotation> rotation(const RealInterval& turns) noexcept {
  const auto sc = dsp::trig::enclose_sincos_turns(turns.lower, turns.upper);
  if (!sc) return std::nullopt;
  const auto [x, rx] = centre(sc->cosine);
  const auto [y, ry] = centre(sc->sine);
  // The sum of the two coordinate errors is at least their Euclidean length, so it is a valid
  // radius for the point.
  const double r = iv::add(RealInterval::point(rx), RealInterval::point(ry)).upper;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r)) return std::nullopt;
  return Rotation{x, y, std::min(r, 4.0)};
}

}  // namespace

namespace AffineCarrier {

// Sums, harmonic by harmonic, the coefficient times the carrier's rotation at the start of each
// interval times the Fourier moments over that interval. Every quantity is an enclosure, and
// anything that stops being finite makes the function decline. Entries of the result outside a ..
// c stay zero.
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
                                        RealInterval::point(magnitude_bound))
                          .upper;
  if (!std::isfinite(amax)) return declined;
  const RealInterval scaled = iv::mul(RealInterval::point(tolerance), {0.0625, 0.0625});
  // The series tolerance is a sixteenth of the caller's, divided by the largest possible amplitude
  // but never by less than 1. A tolerance of 1.6e-6 with amax 4 gives about 2.5e-8, and with amax
  // 0.5 about 1e-7. A zero, negative or NaN tolerance fails the next test.
  const double tau = iv::div(scaled, RealInterval::point(std::max(amax, 1.0))).lower;
  if (!(tau > 0.0) || !std::isfinite(tau)) return declined;
  const RealInterval two_pi = dsp::trig::two_pi();
  if (!iv::is_finite(two_pi)) return declined;
  const RealInterval f = RealInterval::point(carrier.rate);
  // Turns per interval: a rate of 8 gives 0.25, hence a theta of about a quarter circle in
  // radians. A zero rate stays an exact zero, so no width is added.
  const RealInterval step = carrier.rate == 0.0 ? RealInterval{0.0, 0.0} : iv::div(f, {32.0, 32.0});
  const RealInterval theta = iv::mul_skip_zero(two_pi, step);
  if (!iv::is_finite(theta)) return declined;
  std::uint64_t harmonics = 0;
  // Components may have tables of different lengths; the longest sets the loop, and shorter ones
  // are skipped past their end.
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
    // A harmonic that cancels or is absent is passed over before any work is charged for it.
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
    // Starts at 0 even when a is larger, because the rotation is reached by repeated
    // multiplication. With a = 2 and c = 4, intervals 0 and 1 only advance it, and 2 and 3 add
    // moments. The rotation at interval n is therefore the same whatever a is.
    for (std::uint64_t n = 0; n < c; ++n) {
      if (n >= a) {
        if (!(p.r >= 0.0) || !std::isfinite(p.r)) return declined;
        // The box around the point is rounded outwards and then cut to [-1, 1], which no sine or
        // cosine leaves.
        const RealInterval cosine{clamp_unit_signed(iv::step_down(p.x - p.r)),
                                  clamp_unit_signed(iv::step_up(p.x + p.r))};
        const RealInterval sine{clamp_unit_signed(iv::step_down(p.y - p.r)), clamp_unit_signed(iv::step_up(p.y + p.r))};
        const RealInterval wre = iv::sub(iv::mul_skip_zero(z.re, cosine), iv::mul_skip_zero(z.im, sine));
        const RealInterval wim = iv::add(iv::mul_skip_zero(z.re, sine), iv::mul_skip_zero(z.im, cosine));
        for (std::size_t m = 0; m < 8; ++m) {
          const dsp::ComplexInterval& k = kernels->moments[m];
          // Twice the real part of the product equals the product plus its conjugate, so only
          // positive harmonics need a loop.
          const RealInterval term = iv::mul({2.0, 2.0}, iv::sub(iv::mul(wre, k.re), iv::mul(wim, k.im)));
          out[n][m] = iv::add_skip_zero(out[n][m], term);
          if (!iv::is_finite(out[n][m])) return declined;
        }
      }
      if (n + 1 < c) {
        // Both coordinates are computed from the old p, which must stay unchanged until the new
        // radius is known.
        const double x = clamp_unit_signed(s.x * p.x - s.y * p.y);
        const double y = clamp_unit_signed(p.y * s.x + p.x * s.y);
        const RealInterval ere = iv::sub(iv::mul(RealInterval::point(s.x), RealInterval::point(p.x)),
                                         iv::mul(RealInterval::point(s.y), RealInterval::point(p.y)));
        const RealInterval eim = iv::add(iv::mul(RealInterval::point(p.y), RealInterval::point(s.x)),
                                         iv::mul(RealInterval::point(p.x), RealInterval::point(s.y)));
        // Bounds how far the rounded and clamped point lies from the exact product of the two
        // stored points.
        const double g = iv::add(RealInterval::point(gap(ere, x)), RealInterval::point(gap(eim, y))).upper;
        // The new radius is the sum of both radii, their product and that gap, so it grows with
        // each interval: radii of 1e-15 and 2e-15 give about 3e-15 plus the gap.
        const RealInterval grown =
            iv::add(iv::add(RealInterval::point(p.r), RealInterval::point(s.r)),
                    iv::add(iv::mul(RealInterval::point(p.r), RealInterval::point(s.r)), RealInterval::point(g)));
        if (!std::isfinite(grown.upper) || grown.upper < 0.0) return declined;
        // From any point in [-1, 1] a radius of 2 already covers the whole range, so the cap at 4
        // loses nothing and keeps the radius from growing without end.
        p = {x, y, std::min(grown.upper, 4.0)};
      }
    }
  }
  return std::optional<IntervalMoments>(out);
}

// Turns the cell entries that can sound into amplitude enclosures paired with their harmonics.
// Entries whose first bound is zero are only counted. Since only weight offsets are used, the
// caller must have ruled out slopes first, as integrate does.
Result<std::optional<Components>, PhaseMixtureIntegrationError> components(const CarrierContext& context,
                                                                           double amplitude,
                                                                           std::span<const CarrierCellEntry> cell,
                                                                           std::uint64_t a,
                                                                           PhaseMixtureWork& work) noexcept {
  const auto error = [&](PhaseMixtureFailure f) {
    return std::unexpected(PhaseMixtureIntegrationError{f, a, 0.0, 1.0, work});
  };
  QZ_CHECK(cell.size() <= 4, "affine carrier cell of %zu entries", cell.size());
  Components out;
  for (std::size_t e = 0; e < cell.size(); ++e) {
    const CarrierCellEntry& entry = cell[e];
    if (entry.item->bounds[0] == 0.0) {
      if (work.zero_components == UINT64_MAX) return error(PhaseMixtureFailure::WorkBudgetExceeded);
      ++work.zero_components;
      continue;
    }
    // Widened to 64 bits so the sum cannot wrap. A kept component raises it by two, once as an
    // attempt and once through out.count: with the work counters at 0 and a budget of 3, the
    // totals tested are 0, 2 and 4, and the third entry is refused.
    const std::uint64_t used = std::uint64_t{work.component_attempts} + work.reader_hull_calls + out.count;
    if (used >= context.controls.component_budget || work.component_attempts == UINT32_MAX ||
        work.affine_component_attempts == UINT32_MAX) {
      return error(PhaseMixtureFailure::ComponentBudgetExceeded);
    }
    ++work.component_attempts;
    ++work.affine_component_attempts;
    const RealInterval w = iv::mul_skip_zero(iv::mul_skip_zero(RealInterval::point(amplitude), entry.weights[0].offset),
                                             entry.weights[1].offset);
    if (!iv::is_finite(w)) return std::optional<Components>();
    out.components[out.count] = {entry.harmonics, w};
    // Remembers the place in the cell, as skipped entries shift the numbering: if entry 1 of three
    // is silent, entries holds 0 and 2.
    out.entries[out.count] = e;
    ++out.count;
  }
  return std::optional<Components>(out);
}

Result<std::optional<StepIntegral>, PhaseMixtureIntegrationError> integrate(
    const CarrierContext& context, const AffineTrajectory& trajectory,
    std::optional<std::span<const CarrierCellEntry>> cell, std::optional<double> rounding, std::uint64_t a,
    std::uint64_t c, PhaseMixtureWork& work) noexcept {
  const std::optional<StepIntegral> declined;
  const auto error = [&](PhaseMixtureFailure f, std::uint64_t interval) {
    return std::unexpected(PhaseMixtureIntegrationError{f, interval, 0.0, 1.0, work});
  };
  // This has to come first: later code indexes 32 intervals by n, and harmonic_series treats a bad
  // range as a failed check instead of an error.
  if (!(a < c && c <= 32)) return error(PhaseMixtureFailure::InvalidInterval, a);
  if (!ToleranceSplit::from_controls(context.controls)) return declined;
  if (!trajectory.affine || !std::isfinite(trajectory.rate)) return declined;
  // Record 9 is the reference. Fields 1 to 4 must equal it in every record, while field 0, the
  // phase, may differ.
  const auto& r9 = trajectory.records[9];
  for (const auto& record : trajectory.records) {
    for (double v : record) {
      if (!std::isfinite(v)) return declined;
    }
    for (std::size_t j = 1; j < 5; ++j) {
      if (!(record[j] == r9[j])) return declined;
    }
  }
  const RealInterval offset = RealInterval::point(r9[1]);
  // The offset is in radians and the phase in turns: a phase of 0.25 and an offset of half a
  // circle start at about 0.75. A zero offset skips the division and stays exact.
  const RealInterval turns = iv::is_zero(offset) ? offset : iv::div(offset, {6.283185307179586, 6.283185307179586});
  const RealInterval start = iv::add_skip_zero(RealInterval::point(r9[0]), turns);
  if (!iv::is_finite(start)) return declined;
  if (!cell) return declined;
  QZ_CHECK(cell->size() <= 4, "affine carrier cell of %zu entries", cell->size());
  bool audible = false;
  for (const CarrierCellEntry& e : *cell) {
    for (const WeightRecord& w : e.weights) {
      // A weight that changes during the step would make the amplitude vary, which the constant
      // component amplitudes cannot express.
      if (!iv::is_zero(w.slope) || !iv::is_finite(w.offset)) return declined;
    }
    audible = audible || !(e.item->bounds[0] == 0.0);
  }
  // Also covers an empty cell. Up to here nothing has been charged to work; from the next line on,
  // a decline leaves its charges behind.
  if (!audible) return declined;
  if (mixture_work::saturating_add(work.affine_attempts, 1)) return error(PhaseMixtureFailure::WorkBudgetExceeded, a);
  // One panel is charged per interval before any integration. If the budget ends midway, the error
  // names that interval and the earlier charges remain.
  for (std::uint64_t n = a; n < c; ++n) {
    if (work.candidate_panels >= context.controls.work_budget || work.stable_panels == UINT32_MAX) {
      return error(PhaseMixtureFailure::WorkBudgetExceeded, n);
    }
    ++work.candidate_panels;
    ++work.stable_panels;
  }
  const double amplitude = r9[2];
  auto parts = components(context, amplitude, *cell, a, work);
  if (!parts) return std::unexpected(parts.error());
  if (!*parts) return declined;
  if (!rounding) return declined;
  std::array<AffineReaderSlot, 4> slots{};
  for (std::size_t k = 0; k < (*parts)->count; ++k) {
    // Slots follow the compacted component order, so the cell entry has to be looked up through
    // entries.
    const CarrierCellEntry& e = (*cell)[(*parts)->entries[k]];
    slots[k] = {e.reader, e.item, e.tree, (*parts)->components[k].amplitude, e.prepared};
  }
  const AffineReaderContext reader_context{context.error_coefficient, context.second_coefficient,
                                           context.controls.tolerance, context.vector};
  const AffinePhase phase{start, trajectory.rate, amplitude};
  const auto read = AffineReader::integrate_intervals(
      reader_context, phase, std::span<const AffineReaderSlot>(slots.data(), (*parts)->count), a, c, *rounding, work);
  if (!read) return std::unexpected(read.error());
  // The reader's answer is final when there is one; the harmonic series runs only after it
  // declines.
  if (*read) return *read;
  // An eighth of the rounding allowance goes to each moment, so 8e-9 gives 1e-9. A NaN allowance
  // passes through and is declined below.
  const double rho = *rounding == 0.0 ? 0.0 : 0.125 * *rounding;
  if (!std::isfinite(rho) || rho < 0.0) return declined;
  const CarrierSummary summary{start, trajectory.rate, amplitude, r9[3], r9[4]};
  const auto series =
      harmonic_series(context.magnitude_bound, context.controls.tolerance, summary,
                      std::span<const CarrierComponent>((*parts)->components.data(), (*parts)->count), a, c, work);
  if (!series) return std::unexpected(series.error());
  if (!*series) return declined;
  return finish(**series, a, c, rho, context.controls.tolerance, work);
}

// Accepts or declines the whole range together: one moment that is not finite or is too wide
// discards every interval.
Result<std::optional<StepIntegral>, PhaseMixtureIntegrationError> finish(const IntervalMoments& moments,
                                                                         std::uint64_t a, std::uint64_t c, double rho,
                                                                         double tolerance,
                                                                         PhaseMixtureWork& work) noexcept {
  const std::optional<StepIntegral> declined;
  StepIntegral out;
  for (std::uint64_t n = a; n < c; ++n) {
    IntervalIntegral& r = out.intervals[n];
    // Widened before the radii are taken, so rounding counts against the tolerance: a radius of
    // 3e-7 with rho 1e-7 is tested as about 4e-7.
    r.moments = moments::add_interval(moments[n], {-rho, rho});
    for (const RealInterval& x : r.moments) {
      if (!iv::is_finite(x)) return declined;
    }
    r.error_bounds = moments::radii(r.moments);
    for (double e : r.error_bounds) {
      // Written as a negated comparison so that a NaN tolerance declines as well.
      if (!std::isfinite(e) || !(e <= tolerance)) return declined;
    }
    const auto phase = lanes::finite8(moments::midpoints(r.moments));
    if (!phase) return declined;
    r.phase_output = *phase;
    r.candidate_panels = 1;
  }
  // Counted only after every interval has passed, so declined ranges never appear as admitted.
  if (mixture_work::saturating_add(work.affine_admitted_intervals, static_cast<std::uint32_t>(c - a))) {
    return std::unexpected(PhaseMixtureIntegrationError{PhaseMixtureFailure::WorkBudgetExceeded, a, 0.0, 1.0, work});
  }
  // This is the running total from work, which may include panels charged by earlier calls, not
  // just c - a.
  out.candidate_panels = work.candidate_panels;
  return std::optional<StepIntegral>(out);
}

}  // namespace AffineCarrier

}  // namespace qz::synth
