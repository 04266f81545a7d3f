/*
 * Steps a pair of phases by one sample and integrates the naive waveforms exactly along the path
 * the following phase took. A caller first gets a PhaseLawStep from step, which moves the pair on,
 * then hands it to the wave laws, which only read it, so several waveforms can share one step.
 * Waveform 0, the sine, goes segment by segment through a closed form; the others are first cut at
 * their break points into straight pieces.
 */
#include "synth-core/kernels/sync/sync_laws.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/kernels/sync/sync_law_bodies.hpp"

namespace qz::synth {

using sync_bodies::kTwoPi;

namespace sync_phase_law {

namespace {

// The law with its multiply-adds (the phase reads' remainders) as
// instructions rather than library calls; the same bits.
[[gnu::target("fma")]] PhaseLawStep step_fused(SyncPhasePair& pair, const SyncLaw& law,
                                               const SyncDrive& drive) noexcept {
  return sync_bodies::step<true>(pair, law, drive);
}

PhaseLawStep step_plain(SyncPhasePair& pair, const SyncLaw& law, const SyncDrive& drive) noexcept {
  return sync_bodies::step<false>(pair, law, drive);
}

// Another static initialiser that steps before this one has run may read false here, and then
// takes the plain form.
const bool kFused = cpu::features().fma;

}  // namespace

PhaseLawStep step(SyncPhasePair& pair, const SyncLaw& law, const SyncDrive& drive) noexcept {
  return kFused ? step_fused(pair, law, drive) : step_plain(pair, law, drive);
}

// With fused true on a processor without the instructions this would execute an illegal one, so
// the caller must ask cpu::features() first.
PhaseLawStep step_as(SyncPhasePair& pair, const SyncLaw& law, const SyncDrive& drive, bool fused) noexcept {
  return fused ? step_fused(pair, law, drive) : step_plain(pair, law, drive);
}

}  // namespace sync_phase_law

namespace sine_segment {

// With t = m + h s, s in [-1, 1], the weight becomes level + q h s and the sine splits into
// sin(theta) cos(x s) + cos(theta) sin(x s). Products odd in s integrate to zero, leaving level
// with the even factor and q with the odd one.
double integral(double a, double b, double phase_mid, double rate, double p, double q) noexcept {
  const double h = (b - a) / 2.0;
  const double m = (a + b) / 2.0;
  const double x = kTwoPi * rate * h;
  const double theta = kTwoPi * phase_mid;
  const sync_bodies::SineFactors f = sync_bodies::sine_factors(x);
  const double level = p + q * m;
  return level * 2.0 * h * std::sin(theta) * f.even + q * 2.0 * h * h * std::cos(theta) * f.odd;
}

TentPair tent_integrals(double a, double b, double phase_mid, double rate) noexcept {
  return sync_bodies::sine_tent(a, b, phase_mid, rate, sync_bodies::sine_factors);
}

}  // namespace sine_segment

namespace moments {

namespace {

// The Taylor coefficients about m, scaled by powers of h, of a table row:
// K(m + h s) = d0 + d1 s + d2 s^2 + d3 s^3.
std::array<double, 4> about(const std::array<double, 4>& c, double m, double h) noexcept {
  const double d0 = c[0] + m * (c[1] + m * (c[2] + m * c[3]));
  const double d1 = (c[1] + m * (2.0 * c[2] + m * 3.0 * c[3])) * h;
  const double d2 = (c[2] + m * 3.0 * c[3]) * h * h;
  const double d3 = c[3] * h * h * h;
  return {d0, d1, d2, d3};
}

}  // namespace

// Only even powers of s survive, with integrals 2, 2/3 and 2/5 for s^0, s^2 and s^4; so mid_value
// meets d0 and d2, and slope meets d1 and d3.
Moments linear_piece(double u, double v, double mid_value, double slope, const MomentTable& table) noexcept {
  const double m = (u + v) / 2.0;
  const double h = (v - u) / 2.0;
  Moments out{};
  for (std::size_t j = 0; j < 4; ++j) {
    const std::array<double, 4> d = about(table[j], m, h);
    // The integral over s in [-1, 1] of (f + g h s)(d0 + d1 s + d2 s^2 + d3 s^3), times h.
    out[j] = h * (mid_value * (2.0 * d[0] + 2.0 * d[2] / 3.0) + slope * h * (2.0 * d[1] / 3.0 + 2.0 * d[3] / 5.0));
  }
  return out;
}

Moments sine_piece(double start, double end, double phase_mid, double rate, const MomentTable& table) noexcept {
  const double m = (start + end) / 2.0;
  const double h = (end - start) / 2.0;
  const double x = kTwoPi * rate * h;
  // The integrals over s in [-1, 1] of s^n cos(x s) (n = 0, 2) and
  // s^n sin(x s) (n = 1, 3); their series below |x| = 1, where the closed
  // forms lose digits.
  double c0 = 0.0, c2 = 0.0, s1 = 0.0, s3 = 0.0;
  // The series also covers x = 0, a phase standing still, where the closed forms would divide by
  // zero. Below 1 the last of the 24 terms is under 1/23!, about 4e-23, far beyond double
  // precision.
  if (std::fabs(x) < 1.0) {
    double term = 1.0;  // x^k / k!
    for (int k = 0; k < 24; ++k) {
      // The signs run + + - -: k = 0 and 2 give the cosine's 1 and -x^2/2, k = 1 and 3 the sine's
      // x and -x^3/6.
      const double sign = (k / 2) % 2 == 0 ? 1.0 : -1.0;
      if (k % 2 == 0) {
        c0 += sign * term * 2.0 / (k + 1);
        c2 += sign * term * 2.0 / (k + 3);
      } else {
        s1 += sign * term * 2.0 / (k + 2);
        s3 += sign * term * 2.0 / (k + 4);
      }
      term *= x / (k + 1);
    }
  } else {
    const double sn = std::sin(x);
    const double cs = std::cos(x);
    const double x2 = x * x;
    c0 = 2.0 * sn / x;
    c2 = 2.0 * ((x2 - 2.0) * sn + 2.0 * x * cs) / (x2 * x);
    s1 = 2.0 * (sn - x * cs) / x2;
    s3 = 2.0 * ((3.0 * x2 - 6.0) * sn - (x2 * x - 6.0 * x) * cs) / (x2 * x2);
  }
  const double theta = kTwoPi * phase_mid;
  const double st = std::sin(theta);
  const double ct = std::cos(theta);
  Moments out{};
  for (std::size_t j = 0; j < 4; ++j) {
    const std::array<double, 4> d = about(table[j], m, h);
    out[j] = h * (st * (d[0] * c0 + d[2] * c2) + ct * (d[1] * s1 + d[3] * s3));
  }
  return out;
}

}  // namespace moments

namespace sync_wave_law {

using sync_bodies::slope;
using sync_bodies::value_of;

double waveform_value(std::uint8_t waveform, double phase, double width) noexcept {
  return value_of(waveform, phase, width);
}

SyncBreakpoints breakpoints(double width, std::uint8_t waveform, const PhaseSegment& seg, double p0) noexcept {
  return sync_bodies::segment_breakpoints(width, waveform, seg, p0);
}

double weighted_integral(double width, double offset, std::uint8_t waveform, const PhaseLawStep& step, double b,
                         double c) noexcept {
  // Adding to negative zero keeps the first addend's bits, even those of -0.0; a path with nothing
  // to integrate returns it as it is.
  double sum = -0.0;
  for (std::size_t i = 0; i < step.segment_count; ++i) {
    const PhaseSegment& seg = step.path[i];
    // The negated test skips a segment with a NaN bound as well as an empty one.
    if (!(seg.start < seg.end)) continue;
    const double p0 = sync_phase_law::wrap(seg.start_phase + offset);
    if (waveform == 0) {
      const double mid = (seg.start + seg.end) / 2.0;
      sum += sine_segment::integral(seg.start, seg.end, p0 + (mid - seg.start) * seg.rate, seg.rate, b, c);
      continue;
    }
    const SyncBreakpoints points = breakpoints(width, waveform, seg, p0);
    for (std::size_t k = 0; k + 1 < points.count; ++k) {
      const double u = points.times[k];
      const double v = points.times[k + 1];
      const double m = (u + v) / 2.0;
      // Between break points the waveform is a straight line, so value and slope at the midpoint
      // describe the whole piece, and the midpoint keeps clear of the jumps at its ends.
      const double phase = sync_phase_law::wrap((m - seg.start) * seg.rate + p0);
      const double f = waveform_value(waveform, phase, width);
      const double g = slope(waveform, phase, seg.rate);
      // A saw from 0.95 at rate 0.1 with b = 1, c = 0 breaks at 0.5; its midpoint values 0.95 and
      // -0.95 give 0.475 - 0.475 = 0.
      sum += (g * c * (v - u) * (v - u) / 12.0 + (b + c * m) * f) * (v - u);
    }
  }
  return sum;
}

// Cuts the path and takes its phases as weighted_integral does, so a change to that walk belongs
// in both.
Moments path_moments(double width, double offset, std::uint8_t waveform, const PhaseLawStep& step,
                     const MomentTable& table) noexcept {
  Moments sum{};
  const auto add = [&sum](const Moments& m) {
    for (std::size_t j = 0; j < 4; ++j) sum[j] += m[j];
  };
  for (std::size_t i = 0; i < step.segment_count; ++i) {
    const PhaseSegment& seg = step.path[i];
    if (!(seg.start < seg.end)) continue;
    const double p0 = sync_phase_law::wrap(seg.start_phase + offset);
    if (waveform == 0) {
      const double mid = (seg.start + seg.end) / 2.0;
      add(moments::sine_piece(seg.start, seg.end, p0 + (mid - seg.start) * seg.rate, seg.rate, table));
      continue;
    }
    const SyncBreakpoints points = breakpoints(width, waveform, seg, p0);
    for (std::size_t k = 0; k + 1 < points.count; ++k) {
      const double u = points.times[k];
      const double v = points.times[k + 1];
      const double m = (u + v) / 2.0;
      const double phase = sync_phase_law::wrap((m - seg.start) * seg.rate + p0);
      add(moments::linear_piece(u, v, waveform_value(waveform, phase, width), slope(waveform, phase, seg.rate), table));
    }
  }
  return sum;
}

// The weight rises over the previous sample and falls over this one, each half with area 0.5, so a
// constant waveform keeps its value. The previous half uses the width and offset it was rendered
// with; without a history the waveform counts as constant at its entry phase.
double tent_sample(const std::optional<SyncHistory>& previous, double width, double offset, const PhaseLawStep& step,
                   std::uint8_t waveform) noexcept {
  const double rising =
      previous ? weighted_integral(previous->width, previous->offset, waveform, previous->step, 0.0, 1.0)
               : 0.5 * waveform_value(waveform, sync_phase_law::wrap(offset + step.following_before), width);
  const double falling = weighted_integral(width, offset, waveform, step, 1.0, -1.0);
  return std::clamp(rising + falling, -1.0, 1.0);
}

// An event at fraction zero (-0.0 compares equal) has already moved the phase at the sample's
// instant, so the value is read after it; a later event leaves the entry phase in force.
double value_at(double width, double offset, const PhaseLawStep& step, std::uint8_t waveform) noexcept {
  const double p = (step.sync != 0 && step.sync_fraction == 0.0) ? step.following_after_event : step.following_before;
  return value_of(waveform, sync_phase_law::wrap(offset + p), width);
}

}  // namespace sync_wave_law

}  // namespace qz::synth
