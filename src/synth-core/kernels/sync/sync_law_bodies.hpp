#pragma once
// The sync laws' per-sample bodies, always inline: the laws' entry points in
// sync_laws.cpp and the sync block's tent sample (which steps the pair and
// integrates the path in one function) take them from here. Internal to the
// sync kernels.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "base/check.hpp"
#include "synth-core/kernels/numeric/double_double.hpp"
#include "synth-core/kernels/phase/phase.hpp"
#include "synth-core/kernels/phase/phase_body.hpp"
#include "synth-core/kernels/sync/sync_laws.hpp"

namespace qz::synth::sync_bodies {

inline constexpr double kTwoPi = 6.283185307179586;

[[gnu::always_inline]] inline double read_phase(const PhaseAccumulator& a) noexcept {
  const double q = a.position_hi / a.cycle_length;
  const double r = std::fma(-q, a.cycle_length, a.position_hi);
  return std::clamp((r + a.position_lo) / a.cycle_length + q, 0.0, kPhaseBelowOne);
}

[[gnu::always_inline]] inline void write_phase(PhaseAccumulator& a, double p) noexcept {
  a.position_hi = p * a.cycle_length;
  a.position_lo = std::fma(p, a.cycle_length, -a.position_hi);
}

// The phase steps of one sample, duration 1, with PhaseAccumulator's bits.
// For a finite position and rate, two_prod(rate, 1) is {rate, +0} and the
// two-sum of the low part with +0 is {lo + 0, +0} exactly, so the double-double
// sum reduces to one two-sum and two fast two-sums. The reduced sum of a
// non-finite input is never finite; such a step takes the accumulator's own.
[[gnu::always_inline]] inline dd::Dd step_sum(const dd::Dd& old, double rate) noexcept {
  const dd::Dd s = dd::two_sum(old.hi, rate);
  const dd::Dd r = dd::fast_two_sum(s.hi, s.lo + (old.lo + 0.0));
  return dd::fast_two_sum(r.hi, r.lo + 0.0);
}

using phase_body::divide_pair;

// PhaseAccumulator::advance(rate, 1) in its fused form: the same branches,
// and a NaN read redone in the plain form as the accumulator does. A
// non-finite position or sum always reads NaN, so the reduced sum stands
// wherever the step is kept. Inline in the fused law only (its multiply-adds
// are instructions there).
[[gnu::always_inline]] inline PhaseAdvance advance_unit(PhaseAccumulator& a, double rate) noexcept {
  const double l = a.cycle_length;
  const dd::Dd old{a.position_hi, a.position_lo};
  dd::Dd next = step_sum(old, rate);
  // A sum strictly inside the cycle crosses nothing.
  PhaseAdvance result;
  if (!(next.hi > 0.0 && next.hi < l)) result = phase_body::wrap_step(l, old, next, rate, 1.0);
  result.phase_before = std::clamp(divide_pair(old.hi, old.lo, l), 0.0, kPhaseBelowOne);
  result.phase_after = std::clamp(divide_pair(next.hi, next.lo, l), 0.0, kPhaseBelowOne);
  a.position_hi = next.hi;
  a.position_lo = next.lo;
  if (!std::isnan(result.crossing_time + result.phase_before + result.phase_after + next.hi + next.lo)) return result;
  a.position_hi = old.hi;
  a.position_lo = old.lo;
  return phase::advance_as(a, rate, 1.0, false);
}

// PhaseAccumulator::advance_one(rate), whose bits do not depend on the form.
[[gnu::always_inline]] inline void advance_unit_position(PhaseAccumulator& a, double rate) noexcept {
  const double l = a.cycle_length;
  const dd::Dd old{a.position_hi, a.position_lo};
  dd::Dd next = step_sum(old, rate);
  if (!std::isfinite(next.hi + next.lo)) {
    a.advance_one(rate);
    return;
  }
  if (!(next.hi > 0.0 && next.hi < l)) phase_body::wrap_position(l, old, next, rate);
  a.position_hi = next.hi;
  a.position_lo = next.lo;
}

// Inline selects the steps above (the fused form) or the accumulator's
// members (the plain form, their reference).
// known_following, when given, is read_phase(pair.following) already (the
// previous step's following_after on a pair nothing has moved since): the
// read is not made again.
template <bool Inline>
[[gnu::always_inline]] inline PhaseLawStep step(SyncPhasePair& pair, const SyncLaw& law, const SyncDrive& drive,
                                                const double* known_following = nullptr) noexcept {
  QZ_CHECK(!(pair.sample_rate < 0.0f), "sync phase law at a sample rate of %g", static_cast<double>(pair.sample_rate));
  QZ_CHECK(law.mode <= 3, "sync phase law mode %u", law.mode);
  const double rate = static_cast<double>(pair.sample_rate);
  const double ceiling = rate * 0.45;
  const auto frequency = [ceiling](double hz) { return std::clamp(std::isfinite(hz) ? hz : 440.0, -ceiling, ceiling); };
  const double leading_hz = frequency(drive.leading_hz);
  const double following_hz = frequency(drive.following_hz);

  // The step is built once, every field named, rather than cleared and then
  // filled: it is made every sample.
  const std::int8_t polarity_before = pair.polarity;
  const double following_before = known_following != nullptr ? *known_following : read_phase(pair.following);
  PhaseAdvance lead;
  if constexpr (Inline) {
    lead = advance_unit(pair.leading, leading_hz);
  } else {
    lead = pair.leading.advance(leading_hz, 1.0);
  }
  const bool cycle = lead.crossed != 0;

  bool event = false;
  double t = 0.0;
  if (drive.source == 2 && cycle) {
    event = true;
    t = lead.crossing_time;
  } else if (drive.source == 1 && drive.external_fraction >= 0.0 && drive.external_fraction <= 1.0) {
    event = true;  // -0 included; NaN, negative and larger fractions suppress it
    t = drive.external_fraction;
  }
  const double old_rate = following_hz / rate * static_cast<double>(pair.polarity);
  bool synced = false;
  double first_end = 1.0;
  double phi = 0.0;
  double after = 0.0;
  PhaseSegment second{};
  // The strength and the target are read at an event only.
  double s = 0.0;
  if (event && law.mode == 3) s = std::clamp(std::isfinite(law.strength) ? law.strength : 1.0, 0.0, 1.0);
  if (!event || law.mode == 0 || (law.mode == 3 && s == 0.0)) {
    const double hz = following_hz * static_cast<double>(pair.polarity);
    if constexpr (Inline) {
      advance_unit_position(pair.following, hz);
    } else {
      pair.following.advance_one(hz);
    }
  } else {
    const double target = phase::fraction(std::isfinite(law.target) ? law.target : 0.0);
    pair.following.advance(following_hz * static_cast<double>(pair.polarity), t);
    phi = sync_phase_law::wrap(read_phase(pair.following));
    after = phi;
    switch (law.mode) {
      case 1:
        pair.polarity = 1;
        after = target;
        write_phase(pair.following, after);
        break;
      case 2: pair.polarity = static_cast<std::int8_t>(-pair.polarity); break;
      default:
        if (s == 1.0) {
          after = target;
        } else {
          double d = sync_phase_law::wrap(target - phi);
          if (d > 0.5) d -= 1.0;
          after = sync_phase_law::wrap(phi + s * d);
        }
        write_phase(pair.following, after);
        break;
    }
    pair.following.advance(following_hz * static_cast<double>(pair.polarity), 1.0 - t);
    synced = true;
    first_end = t;
    second = {t, 1.0, after, following_hz / rate * static_cast<double>(pair.polarity)};
  }
  return PhaseLawStep{
      .cycle = static_cast<std::uint8_t>(cycle ? 1 : 0),
      .cycle_fraction = cycle ? lead.crossing_time : 0.0,
      .cycle_direction = cycle ? lead.direction : std::int8_t{0},
      .sync = static_cast<std::uint8_t>(synced ? 1 : 0),
      .sync_fraction = synced ? t : 0.0,
      .following_at_event = phi,
      .following_after_event = after,
      .polarity_before = polarity_before,
      .polarity_after = pair.polarity,
      .segment_count = static_cast<std::uint8_t>(synced ? 2 : 1),
      .path_polarity = pair.polarity,
      .leading_before = lead.phase_before,
      .leading_after = lead.phase_after,
      .following_before = following_before,
      .following_after = read_phase(pair.following),
      .path = {{{0.0, first_end, following_before, old_rate}, second}},
  };
}

// sinc(x) and (sin x - x cos x) / x^2, the even and odd parts' factors of
// a sine arc.
struct SineFactors {
  double even = 0.0;
  double odd = 0.0;
};

[[gnu::always_inline]] inline SineFactors sine_factors(double x) noexcept {
  SineFactors f;
  if (std::fabs(x) < 0.125) {
    const double x2 = x * x;
    f.even = 1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0)));
    f.odd = x / 3.0 * (1.0 - x2 / 10.0 * (1.0 - x2 / 28.0 * (1.0 - x2 / 54.0 * (1.0 - x2 / 88.0))));
  } else {
    const double sn = std::sin(x);
    f.even = sn / x;
    f.odd = (sn - x * std::cos(x)) / (x * x);
  }
  return f;
}

// sine_segment::tent_integrals with the factors of its arc x from
// factors_of(x) (sine_factors or a cache of its values).
template <class FactorsOf>
[[gnu::always_inline]] inline sine_segment::TentPair sine_tent(double a, double b, double phase_mid, double rate,
                                                               FactorsOf&& factors_of) noexcept {
  const double h = (b - a) / 2.0;
  const double m = (a + b) / 2.0;
  const double x = kTwoPi * rate * h;
  const double theta = kTwoPi * phase_mid;
  const SineFactors f = factors_of(x);
  const double st = std::sin(theta);
  const double ct = std::cos(theta);
  // integral's two terms with (p, q) = (1, -1) and (0, 1), in its order.
  const double falling = (1.0 + -1.0 * m) * 2.0 * h * st * f.even + -1.0 * 2.0 * h * h * ct * f.odd;
  const double rising = (0.0 + 1.0 * m) * 2.0 * h * st * f.even + 1.0 * 2.0 * h * h * ct * f.odd;
  return {falling, rising};
}

// waveform_value.
[[gnu::always_inline]] inline double value_of(std::uint8_t waveform, double phase, double width) noexcept {
  switch (waveform) {
    case 0: return std::sin(phase * kTwoPi);
    case 1: return (phase + phase) - 1.0;
    case 2: return phase < width ? 1.0 : -1.0;
    default: return std::fabs(phase - 0.5) * -4.0 + 1.0;
  }
}

[[gnu::always_inline]] inline double slope(std::uint8_t waveform, double phase, double rate) noexcept {
  switch (waveform) {
    case 1: return 2.0 * rate;
    case 3: return phase < 0.5 ? 4.0 * rate : -4.0 * rate;
    default: return 0.0;
  }
}

[[gnu::always_inline]] inline SyncBreakpoints segment_breakpoints(double width, std::uint8_t waveform,
                                                                  const PhaseSegment& seg, double p0) noexcept {
  SyncBreakpoints out;
  out.times[out.count++] = seg.start;
  out.times[out.count++] = seg.end;
  if (seg.rate != 0.0 && waveform != 0) {
    const double x = waveform == 2 ? width : 0.5;
    const std::array<double, 5> edged{0.0, 1.0, x - 1.0, x, x + 1.0};
    const std::size_t candidates = waveform == 1 ? 2 : 5;
    const bool rising = seg.rate > 0.0;
    const bool falling = seg.rate < 0.0;
    for (std::size_t k = 0; k < candidates; ++k) {
      const double distance = edged[k] - p0;
      // An edge behind the phase's motion gives a time at or before the
      // start, which the test below would drop: skip its division.
      if ((rising && distance <= 0.0) || (falling && distance >= 0.0)) continue;
      const double time = distance / seg.rate + seg.start;
      if (time > seg.start && time < seg.end) out.times[out.count++] = time;
    }
  }
  // At most seven times: an insertion sort.
  for (std::size_t i = 1; i < out.count; ++i) {
    const double t = out.times[i];
    std::size_t j = i;
    for (; j > 0 && out.times[j - 1] > t; --j) out.times[j] = out.times[j - 1];
    out.times[j] = t;
  }
  return out;
}

// weighted_integral against (1 - t) and against t in one pass over the
// path, sharing its break points: bit for bit the two separate integrals.
// tent_step calls it with each waveform as a constant.
[[gnu::always_inline]] inline sine_segment::TentPair tent_pair(double width, double offset, std::uint8_t waveform,
                                                               const PhaseLawStep& step) noexcept {
  double falling = -0.0;
  double rising = -0.0;
  for (std::size_t i = 0; i < step.segment_count; ++i) {
    const PhaseSegment& seg = step.path[i];
    if (!(seg.start < seg.end)) continue;
    const double p0 = sync_phase_law::wrap(seg.start_phase + offset);
    if (waveform == 0) {
      const double mid = (seg.start + seg.end) / 2.0;
      const sine_segment::TentPair piece =
          sine_segment::tent_integrals(seg.start, seg.end, p0 + (mid - seg.start) * seg.rate, seg.rate);
      falling += piece.falling;
      rising += piece.rising;
      continue;
    }
    const auto piece = [&](double u, double v) {
      const double m = (u + v) / 2.0;
      const double phase = sync_phase_law::wrap((m - seg.start) * seg.rate + p0);
      const double f = value_of(waveform, phase, width);
      const double g = slope(waveform, phase, seg.rate);
      // weighted_integral's piece with (b, c) = (1, -1) and (0, 1).
      falling += (g * -1.0 * (v - u) * (v - u) / 12.0 + (1.0 + -1.0 * m) * f) * (v - u);
      rising += (g * 1.0 * (v - u) * (v - u) / 12.0 + (0.0 + 1.0 * m) * f) * (v - u);
    };
    if (waveform == 1) {
      // The saw's one edge ahead of a phase in [0, 1) is 1 going up, 0 going
      // down (the break points skip the other): at most one time inside, so
      // the pieces need no sort.
      double u = seg.start;
      if (seg.rate != 0.0) {
        const bool up = seg.rate > 0.0;
        const double distance = (up ? 1.0 : 0.0) - p0;
        if (!((up && distance <= 0.0) || (seg.rate < 0.0 && distance >= 0.0))) {
          const double time = distance / seg.rate + seg.start;
          if (time > seg.start && time < seg.end) {
            piece(u, time);
            u = time;
          }
        }
      }
      piece(u, seg.end);
      continue;
    }
    const SyncBreakpoints points = segment_breakpoints(width, waveform, seg, p0);
    for (std::size_t k = 0; k + 1 < points.count; ++k) piece(points.times[k], points.times[k + 1]);
  }
  return {falling, rising};
}

// The tent law's share of one step: tent_pair's integrals and value_at's
// naive value.
struct TentStep {
  double falling = 0.0;
  double rising = 0.0;
  double naive = 0.0;
};

[[gnu::always_inline]] inline TentStep tent_step(double width, double offset, std::uint8_t waveform,
                                                 const PhaseLawStep& step) noexcept {
  sine_segment::TentPair pair;
  switch (waveform) {
    case 0: pair = tent_pair(width, offset, 0, step); break;
    case 1: pair = tent_pair(width, offset, 1, step); break;
    case 2: pair = tent_pair(width, offset, 2, step); break;
    default: pair = tent_pair(width, offset, waveform, step); break;
  }
  // value_at's read.
  const double p = (step.sync != 0 && step.sync_fraction == 0.0) ? step.following_after_event : step.following_before;
  return {pair.falling, pair.rising, value_of(waveform, sync_phase_law::wrap(offset + p), width)};
}

}  // namespace qz::synth::sync_bodies
