#include "synth-core/kernels/phase/phase.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <array>
#include <immintrin.h>
#include <utility>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/kernels/numeric/double_double.hpp"
#include "synth-core/kernels/phase/phase_body.hpp"

namespace qz::synth {

namespace phase {

double wrap_add_rate(double& phase, double frequency, float sample_rate) noexcept {
  return wrap_add(phase, frequency / static_cast<double>(sample_rate));
}

}  // namespace phase

namespace {

// Probed when the library loads, so that the render path reads a plain flag
// (no first-call guard on the render thread).
const bool kFused = cpu::features().fma;
const bool kWide = kFused && cpu::features().avx2;

}  // namespace

namespace {

using phase_body::clamp_phase;
using phase_body::divide_pair;

}  // namespace

void PhaseAccumulator::set_phase(double phase_value) noexcept {
  const double r = std::fmod(phase_value, 1.0);
  dd::Dd position = dd::two_prod(r, cycle_length);
  if (r < 0.0) position = dd::add_f64(position, cycle_length);
  position_hi = position.hi;
  position_lo = position.lo;
}

double PhaseAccumulator::phase() const noexcept {
  return clamp_phase(divide_pair(position_hi, position_lo, cycle_length));
}

namespace {

[[gnu::always_inline]] inline PhaseAdvance advance_body(PhaseAccumulator& a, double rate, double duration) noexcept {
  const double l = a.cycle_length;
  const dd::Dd old{a.position_hi, a.position_lo};
  dd::Dd next = dd::add(old, dd::two_prod(rate, duration));

  PhaseAdvance result = phase_body::wrap_step(l, old, next, rate, duration);
  result.phase_before = clamp_phase(divide_pair(old.hi, old.lo, l));
  result.phase_after = clamp_phase(divide_pair(next.hi, next.lo, l));
  a.position_hi = next.hi;
  a.position_lo = next.lo;
  return result;
}

// advance with the multiply-adds as instructions. The forms agree on every
// value but a NaN, whose sign may differ: a step that gives one is redone
// in the plain form.
[[gnu::target("fma")]] PhaseAdvance advance_fused(PhaseAccumulator& a, double rate, double duration) noexcept {
  return advance_body(a, rate, duration);
}

PhaseAdvance advance_with(PhaseAccumulator& a, double rate, double duration, bool fused) noexcept {
  if (fused) {
    const PhaseAccumulator before = a;
    const PhaseAdvance r = advance_fused(a, rate, duration);
    if (!std::isnan(r.crossing_time + r.phase_before + r.phase_after + a.position_hi + a.position_lo)) return r;
    a = before;
  }
  return advance_body(a, rate, duration);
}

}  // namespace

PhaseAdvance PhaseAccumulator::advance(double rate, double duration) noexcept {
  QZ_CHECK(duration >= 0.0, "phase advance: the crossing time's clamp needs 0 <= duration, got %g", duration);
  return advance_with(*this, rate, duration, kFused);
}

namespace {

// Wraps a step's end `next` from `old` into the cycle and stores it.
[[gnu::always_inline]] inline void store_wrapped(PhaseAccumulator& a, const dd::Dd& old, dd::Dd next,
                                                 double rate) noexcept {
  phase_body::wrap_position(a.cycle_length, old, next, rate);
  a.position_hi = next.hi;
  a.position_lo = next.lo;
}

// advance's position arithmetic and branches, duration 1.
[[gnu::always_inline]] inline void advance_position(PhaseAccumulator& a, double rate) noexcept {
  const dd::Dd old{a.position_hi, a.position_lo};
  store_wrapped(a, old, dd::add(old, dd::two_prod(rate, 1.0)), rate);
}

// advance_position for a finite position and rate. The product rate x 1 is
// {rate, +0}, and the two-sum of the low part with that +0 is {lo + 0, +0}
// exactly (lo + 0 only turns -0 into +0), so dd::add reduces to one two-sum
// and two fast two-sums with the same bits.
[[gnu::always_inline]] inline void advance_position_finite(PhaseAccumulator& a, double rate) noexcept {
  const double l = a.cycle_length;
  const dd::Dd old{a.position_hi, a.position_lo};
  const dd::Dd s = dd::two_sum(old.hi, rate);
  const dd::Dd r = dd::fast_two_sum(s.hi, s.lo + (old.lo + 0.0));
  const dd::Dd next = dd::fast_two_sum(r.hi, r.lo + 0.0);
  // Strictly inside (0, l) no wrap applies, whatever the rate: the usual
  // step stops here.
  if (next.hi > 0.0 && next.hi < l) {
    a.position_hi = next.hi;
    a.position_lo = next.lo;
    return;
  }
  store_wrapped(a, old, next, rate);
}

}  // namespace

void PhaseAccumulator::advance_one(double rate) noexcept { advance_position(*this, rate); }

PhaseState PhaseState::make(float sample_rate, std::uint8_t waveform_byte, float initial_phase) noexcept {
  PhaseState state;
  const float rate = std::isfinite(sample_rate) ? std::max(8000.0f, sample_rate) : 8000.0f;
  state.sample_rate = static_cast<double>(rate);
  state.accumulator = PhaseAccumulator{0.0, 0.0, state.sample_rate};
  state.frequency = std::min(frequency_ceiling(state.sample_rate), 440.0);
  state.derive_increment_and_leak();
  state.pulse_width = 0.5;
  state.triangle_integrator = -1.0;
  state.integrator_compensation = 0.0;
  state.waveform = 1;
  state.set_waveform(waveform_byte);
  state.set_phase(initial_phase);
  return state;
}

void PhaseState::derive_increment_and_leak() noexcept {
  increment = frequency / sample_rate;
  const double quarter = 0.25 * increment;
  const double bound = 1.0 / (0.15 * sample_rate);
  leak = std::isnan(quarter) ? bound : std::max(quarter, bound);
}

void PhaseState::set_frequency(float hz) noexcept {
  const float ceiling = static_cast<float>(frequency_ceiling(sample_rate));
  const float request = std::isfinite(hz) ? hz : 440.0f;
  frequency = static_cast<double>(std::clamp(request, 0.0f, ceiling));
  derive_increment_and_leak();
}

void PhaseState::set_triangle_at_phase() noexcept {
  const double d = accumulator.offset_from(0.5);
  if (d > 0.0 || std::isnan(d)) {
    triangle_integrator = -4.0 * accumulator.offset_from(0.75);
  } else {
    triangle_integrator = 4.0 * accumulator.offset_from(0.25);
  }
  integrator_compensation = 0.0;
}

void PhaseState::set_waveform(std::uint8_t waveform_byte) noexcept {
  if (waveform_byte == 3 && waveform != 3) set_triangle_at_phase();
  waveform = waveform_byte;
}

void PhaseState::set_phase(float phase_value) noexcept { set_phase_wide(static_cast<double>(phase_value)); }

void PhaseState::set_phase_wide(double phase_value) noexcept {
  accumulator.set_phase(std::isfinite(phase_value) ? phase_value : 0.0);
  set_triangle_at_phase();
}

namespace {

// offset_from(x) for a finite position and a cycle length of at least 1,
// where x is 0.5, 1 or -1: the product l x is then exact, its error term is
// +0, and adding -0 to a pair keeps its high part and gives {lo + 0, +0} for
// the two-sum, leaving one fast two-sum. The same bits as offset_from.
[[gnu::always_inline]] inline double offset_from_exact(const PhaseAccumulator& a, double x) noexcept {
  const double l = a.cycle_length;
  dd::Dd sum = dd::add_f64({a.position_hi, a.position_lo}, -(l * x));
  sum = dd::fast_two_sum(sum.hi, sum.lo + 0.0);
  return divide_pair(sum.hi, sum.lo, l);
}

// offset_from(0) under the same conditions: -(l x 0) is -0 for a positive l,
// so both sums are the renormalisation alone.
[[gnu::always_inline]] inline double offset_from_zero(const PhaseAccumulator& a) noexcept {
  dd::Dd sum = dd::fast_two_sum(a.position_hi, a.position_lo + 0.0);
  sum = dd::fast_two_sum(sum.hi, sum.lo + 0.0);
  return divide_pair(sum.hi, sum.lo, a.cycle_length);
}

// The offsets the render body reads: the general form, or the reduced ones
// where the state allows them (kReduced).
template <bool kReduced>
struct Offsets {
  const PhaseAccumulator& a;
  [[gnu::always_inline]] double at(double x) const noexcept { return a.offset_from(x); }
  [[gnu::always_inline]] double at_exact(double x) const noexcept {
    if constexpr (kReduced) return offset_from_exact(a, x);
    return a.offset_from(x);
  }
  [[gnu::always_inline]] double at_zero() const noexcept {
    if constexpr (kReduced) return offset_from_zero(a);
    return a.offset_from(0.0);
  }
  // Whether an offset x in (0.5, 1) lies so far below 1 that the offset one
  // cycle on, x - 1 to within a few ulps, is below -inc: then no edge
  // correction reads it and the reduced form leaves it unread (the margin
  // dwarfs the offsets' rounding). The plain form always reads it.
  [[gnu::always_inline]] static bool far_below_one(double x, double inc) noexcept {
    if constexpr (kReduced) return x < 1.0 - inc - 0x1p-30;
    return false;
  }
  // Whether a phase read some other way (an offset plus its point) lies so
  // far inside the cycle, at least inc from 0 and from 1 with the same
  // margin, that no correction at the cycle's edge applies.
  [[gnu::always_inline]] static bool clear_of_edge(double phase, double inc) noexcept {
    if constexpr (kReduced) return phase > inc + 0x1p-30 && phase < 1.0 - inc - 0x1p-30;
    return false;
  }
};

// The polynomial step correction at `x` cycles from an edge.
[[gnu::always_inline]] inline double step_correction(double x, double inc) noexcept {
  if (inc > 0.0 && x >= 0.0 && x < inc) {
    const double t = x / inc;
    return t * (2.0 - t) - 1.0;
  }
  if (inc > 0.0 && x > -inc && x < 0.0) {
    const double t = x / inc;
    return t * (2.0 + t) + 1.0;
  }
  return 0.0;
}

template <bool kReduced>
[[gnu::always_inline]] inline double pulse_value(Offsets<kReduced> o, double width, double inc) noexcept {
  const double c = o.at(width);
  // Far from the rising edge the offset from it is left unread: 0.5 stands
  // for it, where no correction applies either. An offset left unread
  // stays above 0.5 in magnitude, where neither correction applies, as for
  // the one it stands for.
  double d = 0.5;
  if (!(width >= 0.0 && width <= 1.0 && o.clear_of_edge(c + width, inc))) {
    d = o.at_zero();
    if (d > 0.5) {
      if (!o.far_below_one(d, inc)) d = o.at_exact(1.0);
    } else if (d < -0.5) {
      d = o.at_exact(-1.0);
    }
  }
  double e = c;
  if (c > 0.5) {
    if (!o.far_below_one(c, inc)) e = o.at(width + 1.0);
  } else if (c < -0.5) {
    if (!o.far_below_one(-c, inc)) e = o.at(width - 1.0);
  }
  return (c < 0.0 ? 1.0 : -1.0) + step_correction(d, inc) - step_correction(e, inc);
}

template <bool kReduced>
[[gnu::always_inline]] inline double render_body(PhaseState& state) noexcept {
  const Offsets<kReduced> o{state.accumulator};
  const double inc = state.increment;
  constexpr double kTwoPi = 6.283185307179586;
  double s = 0.0;
  switch (state.waveform) {
    case 0: {
      const double d = o.at_exact(0.5);
      s = std::abs(d) <= 0.25 ? std::sin(-kTwoPi * d) : std::sin(kTwoPi * (d < 0.0 ? o.at_zero() : o.at_exact(1.0)));
      break;
    }
    case 2: s = pulse_value(o, state.pulse_width, inc); break;
    case 3: {
      const double p = pulse_value(o, 0.5, inc);
      const double delta =
          std::fma(4.0 * inc, p, -(state.leak * state.triangle_integrator)) - state.integrator_compensation;
      const double old = state.triangle_integrator;
      const double y = old + delta;
      state.triangle_integrator = std::clamp(y, -2.0, 2.0);
      state.integrator_compensation = state.triangle_integrator == y ? (y - old) - delta : 0.0;
      s = state.triangle_integrator;
      break;
    }
    default: {  // saw
      // Far from the edge the ramp is all there is: its offset from 0.5
      // alone tells so.
      if constexpr (kReduced) {
        const double ramp = o.at_exact(0.5);
        if (!(inc > 0.0) || o.clear_of_edge(ramp + 0.5, inc)) {
          s = 2.0 * ramp;
          break;
        }
      }
      double x = o.at_zero();
      // Left unread, x stays above 0.5 and takes the plain ramp below, as
      // the offset it stands for does.
      if (x > 0.5 && !o.far_below_one(x, inc)) x = o.at_exact(1.0);
      if (inc > 0.0 && x >= 0.0 && x < inc) {
        const double t = x / inc;
        s = std::fma(t, t, 2.0 * (x - t));
      } else if (inc > 0.0 && x > -inc && x < 0.0) {
        const double t = x / inc;
        s = std::fma(-t, t, 2.0 * (x - t));
      } else {
        s = 2.0 * o.at_exact(0.5);
      }
      break;
    }
  }
  if (state.frequency != 0.0) {
    if constexpr (kReduced) {
      advance_position_finite(state.accumulator, state.frequency);
    } else {
      advance_position(state.accumulator, state.frequency);
    }
  }
  return std::clamp(s, -1.0, 1.0);
}

// The same operations with the multiply-adds as instructions in place of
// library calls: a fused multiply-add rounds once either way, so the two
// forms agree bit for bit on every value but a NaN (its sign may differ).
// A finite state gives none, so only a finite state takes this form; with a
// cycle length of at least 1 and a renormalised position (the offsets then
// hold within a few ulps of one another, as the shortcuts need) it also
// takes the reduced sums.
[[gnu::target("fma")]] double render_fused(PhaseState& state) noexcept { return render_body<true>(state); }

bool finite_state(const PhaseState& s) noexcept {
  const PhaseAccumulator& a = s.accumulator;
  return std::isfinite(a.position_hi + a.position_lo + a.cycle_length + s.frequency + s.increment + s.leak +
                       s.pulse_width + s.triangle_integrator + s.integrator_compensation) &&
         a.cycle_length >= 1.0 && a.position_hi + a.position_lo == a.position_hi;
}

double render_plain(PhaseState& state) noexcept { return render_body<false>(state); }

// The run loops: the per-sample calls and the form's dispatch inlined, each
// sample still choosing by its own state as render_sample does.
[[gnu::target("fma")]] void run_fused(PhaseState& state, std::span<const double> frequencies,
                                      std::span<const double> widths, std::span<double> out) noexcept {
  for (std::size_t i = 0; i < out.size(); ++i) {
    state.set_frequency_wide(frequencies[i]);
    state.pulse_width = widths[i];
    out[i] = finite_state(state) ? render_body<true>(state) : render_plain(state);
  }
}

void run_plain(PhaseState& state, std::span<const double> frequencies, std::span<const double> widths,
               std::span<double> out) noexcept {
  for (std::size_t i = 0; i < out.size(); ++i) {
    state.set_frequency_wide(frequencies[i]);
    state.pulse_width = widths[i];
    out[i] = render_plain(state);
  }
}

void run_with(PhaseState& state, std::span<const double> frequencies, std::span<const double> widths,
              std::span<double> out, bool fused) noexcept {
  QZ_CHECK(frequencies.size() == out.size() && widths.size() == out.size(),
           "phase run: %zu frequencies and %zu widths for %zu samples", frequencies.size(), widths.size(), out.size());
  if (fused) {
    run_fused(state, frequencies, widths, out);
  } else {
    run_plain(state, frequencies, widths, out);
  }
}

// run_fused for N states at once: sample i of each state in turn, then
// sample i + 1. The lanes' chains are independent, so the processor
// overlaps them where one state's chain alone would stall.
template <std::size_t N>
[[gnu::target("fma")]] void runs_fused(const PhaseRun* runs, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    [&]<std::size_t... K>(std::index_sequence<K...>) __attribute__((always_inline)) {
      ((runs[K].state->set_frequency_wide(runs[K].frequencies[i]), runs[K].state->pulse_width = runs[K].widths[i],
        runs[K].out[i] =
            finite_state(*runs[K].state) ? render_body<true>(*runs[K].state) : render_plain(*runs[K].state)),
       ...);
    }
    (std::make_index_sequence<N>{});
  }
}

// Four saw states' runs (or four sines', kSine) in the lanes of one
// vector. A lane's usual sample is its state's set_frequency_wide and
// render_body<true> on its usual branch, operation for operation: a finite
// state, for a saw a ramp clear of the edge (or no increment), and a step
// that stays strictly inside the cycle. A sine's lanes form the library
// sine's arguments side by side, and it is called for each lane in turn.
// Vector additions, divisions and multiply-adds round as the scalar ones
// do, so such a lane keeps the bits; a lane off that branch takes its
// scalar sample from the state it had, and is loaded again. The lanes hold
// the position, frequency, increment and leak; the states get them back at
// the end of the run.
template <bool kSine>
class PhaseLanes {
 public:
  static constexpr std::size_t kLanes = 4;

  // Lanes from `used` on are spare: their samples are left unwritten.
  [[gnu::target("avx2,fma")]] static void run(const PhaseRun* runs, std::size_t count,
                                              std::size_t used = kLanes) noexcept {
    PhaseLanes lanes;
    for (std::size_t k = 0; k < kLanes; ++k) lanes.load(k, *runs[k].state);
    __m256d hi = _mm256_load_pd(lanes.hi_.data());
    __m256d lo = _mm256_load_pd(lanes.lo_.data());
    __m256d rate = _mm256_load_pd(lanes.rate_.data());
    __m256d inc = _mm256_load_pd(lanes.inc_.data());
    __m256d leak = _mm256_load_pd(lanes.leak_.data());
    const __m256d l = _mm256_load_pd(lanes.l_.data());
    const __m256d half_back = _mm256_load_pd(lanes.half_back_.data());
    const __m256d sample_rate = _mm256_load_pd(lanes.sample_rate_.data());
    const __m256d ceiling = _mm256_load_pd(lanes.ceiling_.data());
    const __m256d bound = _mm256_load_pd(lanes.bound_.data());
    const __m256d long_enough = _mm256_cmp_pd(l, _mm256_set1_pd(1.0), _CMP_GE_OQ);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d largest = _mm256_set1_pd(std::numeric_limits<double>::max());
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    const __m256d margin = _mm256_set1_pd(0x1p-30);
    for (std::size_t i = 0; i < count; ++i) {
      const __m256d f = _mm256_setr_pd(runs[0].frequencies[i], runs[1].frequencies[i], runs[2].frequencies[i],
                                       runs[3].frequencies[i]);
      const __m256d w = _mm256_setr_pd(runs[0].widths[i], runs[1].widths[i], runs[2].widths[i], runs[3].widths[i]);
      // set_frequency_wide: 440 for a request that is not finite, clamped
      // to [0, ceiling]; a frequency of other bits derives the increment
      // and the leak.
      const __m256d request =
          _mm256_blendv_pd(_mm256_set1_pd(440.0), f, _mm256_cmp_pd(_mm256_and_pd(f, magnitude), largest, _CMP_LE_OQ));
      __m256d next = _mm256_blendv_pd(request, ceiling, _mm256_cmp_pd(ceiling, request, _CMP_LT_OQ));
      next = _mm256_blendv_pd(next, zero, _mm256_cmp_pd(request, zero, _CMP_LT_OQ));
      const __m256d changed =
          _mm256_xor_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_castpd_si256(next), _mm256_castpd_si256(rate))),
                        _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
      if (_mm256_movemask_pd(changed) != 0) {
        const __m256d derived = _mm256_div_pd(next, sample_rate);
        const __m256d quarter = _mm256_mul_pd(_mm256_set1_pd(0.25), derived);
        // isnan(quarter) ? bound : std::max(quarter, bound).
        const __m256d kept = _mm256_blendv_pd(quarter, bound, _mm256_cmp_pd(quarter, bound, _CMP_LT_OQ));
        const __m256d derived_leak = _mm256_blendv_pd(kept, bound, _mm256_cmp_pd(quarter, quarter, _CMP_UNORD_Q));
        rate = _mm256_blendv_pd(rate, next, changed);
        inc = _mm256_blendv_pd(inc, derived, changed);
        leak = _mm256_blendv_pd(leak, derived_leak, changed);
      }
      // finite_state: the fields' sum in its order, and a renormalised
      // position.
      __m256d sum = _mm256_add_pd(hi, lo);
      const __m256d renormalised = _mm256_cmp_pd(sum, hi, _CMP_EQ_OQ);
      sum = _mm256_add_pd(sum, l);
      sum = _mm256_add_pd(sum, rate);
      sum = _mm256_add_pd(sum, inc);
      sum = _mm256_add_pd(sum, leak);
      sum = _mm256_add_pd(sum, w);
      sum = _mm256_add_pd(sum, _mm256_load_pd(lanes.triangle_.data()));
      sum = _mm256_add_pd(sum, _mm256_load_pd(lanes.compensation_.data()));
      const __m256d finite = _mm256_cmp_pd(_mm256_and_pd(sum, magnitude), largest, _CMP_LE_OQ);
      // offset_from_exact(0.5): the ramp.
      __m256d s_hi = _mm256_add_pd(hi, half_back);
      __m256d bb = _mm256_sub_pd(s_hi, hi);
      __m256d s_lo = _mm256_add_pd(_mm256_sub_pd(hi, _mm256_sub_pd(s_hi, bb)), _mm256_sub_pd(half_back, bb));
      s_lo = _mm256_add_pd(s_lo, lo);
      __m256d t_hi = _mm256_add_pd(s_hi, s_lo);
      __m256d t_lo = _mm256_sub_pd(s_lo, _mm256_sub_pd(t_hi, s_hi));
      t_lo = _mm256_add_pd(t_lo, zero);
      s_hi = _mm256_add_pd(t_hi, t_lo);
      s_lo = _mm256_sub_pd(t_lo, _mm256_sub_pd(s_hi, t_hi));
      const __m256d q = _mm256_div_pd(s_hi, l);
      const __m256d r = _mm256_fnmadd_pd(q, l, s_hi);
      const __m256d ramp = _mm256_add_pd(_mm256_div_pd(_mm256_add_pd(r, s_lo), l), q);
      __m256d sample;
      __m256d clear = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
      if constexpr (kSine) {
        // The sine's argument: -2 pi d for |d| <= 0.25, else 2 pi x, x the
        // offset from 0 below the middle and from 1 above it
        // (offset_from_zero and offset_from_exact(1)).
        const __m256d d = ramp;
        const __m256d lo_zero = _mm256_add_pd(lo, zero);
        const __m256d z_hi = _mm256_add_pd(hi, lo_zero);
        const __m256d z_lo = _mm256_add_pd(_mm256_sub_pd(lo_zero, _mm256_sub_pd(z_hi, hi)), zero);
        const __m256d zs_hi = _mm256_add_pd(z_hi, z_lo);
        const __m256d zs_lo = _mm256_sub_pd(z_lo, _mm256_sub_pd(zs_hi, z_hi));
        const __m256d zq = _mm256_div_pd(zs_hi, l);
        const __m256d zr = _mm256_fnmadd_pd(zq, l, zs_hi);
        const __m256d from_zero = _mm256_add_pd(_mm256_div_pd(_mm256_add_pd(zr, zs_lo), l), zq);
        const __m256d whole_back = _mm256_load_pd(lanes.whole_back_.data());
        const __m256d o_hi = _mm256_add_pd(hi, whole_back);
        const __m256d o_bb = _mm256_sub_pd(o_hi, hi);
        __m256d o_lo = _mm256_add_pd(_mm256_sub_pd(hi, _mm256_sub_pd(o_hi, o_bb)), _mm256_sub_pd(whole_back, o_bb));
        o_lo = _mm256_add_pd(o_lo, lo);
        const __m256d u_hi = _mm256_add_pd(o_hi, o_lo);
        const __m256d u_lo = _mm256_add_pd(_mm256_sub_pd(o_lo, _mm256_sub_pd(u_hi, o_hi)), zero);
        const __m256d v_hi = _mm256_add_pd(u_hi, u_lo);
        const __m256d v_lo = _mm256_sub_pd(u_lo, _mm256_sub_pd(v_hi, u_hi));
        const __m256d oq = _mm256_div_pd(v_hi, l);
        const __m256d orr = _mm256_fnmadd_pd(oq, l, v_hi);
        const __m256d from_one = _mm256_add_pd(_mm256_div_pd(_mm256_add_pd(orr, v_lo), l), oq);
        const __m256d near = _mm256_cmp_pd(_mm256_and_pd(d, magnitude), _mm256_set1_pd(0.25), _CMP_LE_OQ);
        const __m256d far = _mm256_blendv_pd(from_one, from_zero, _mm256_cmp_pd(d, zero, _CMP_LT_OQ));
        sample = _mm256_blendv_pd(_mm256_mul_pd(_mm256_set1_pd(6.283185307179586), far),
                                  _mm256_mul_pd(_mm256_set1_pd(-6.283185307179586), d), near);
      } else {
        // Offsets::clear_of_edge(ramp + 0.5, inc).
        const __m256d phase = _mm256_add_pd(ramp, _mm256_set1_pd(0.5));
        const __m256d low_edge = _mm256_add_pd(inc, margin);
        const __m256d high_edge = _mm256_sub_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), inc), margin);
        clear = _mm256_and_pd(_mm256_cmp_pd(phase, low_edge, _CMP_GT_OQ), _mm256_cmp_pd(phase, high_edge, _CMP_LT_OQ));
        sample = _mm256_add_pd(ramp, ramp);
        // std::clamp(sample, -1, 1).
        const __m256d one = _mm256_set1_pd(1.0);
        const __m256d minus_one = _mm256_set1_pd(-1.0);
        sample = _mm256_blendv_pd(sample, one, _mm256_cmp_pd(one, sample, _CMP_LT_OQ));
        sample = _mm256_blendv_pd(sample, minus_one, _mm256_cmp_pd(sample, minus_one, _CMP_LT_OQ));
      }
      const __m256d no_increment = kSine ? clear : _mm256_cmp_pd(inc, zero, _CMP_NGT_UQ);
      // advance_position_finite, where the frequency is not 0.
      const __m256d a_hi = _mm256_add_pd(hi, rate);
      const __m256d a_bb = _mm256_sub_pd(a_hi, hi);
      const __m256d a_lo = _mm256_add_pd(_mm256_sub_pd(hi, _mm256_sub_pd(a_hi, a_bb)), _mm256_sub_pd(rate, a_bb));
      const __m256d b_lo_in = _mm256_add_pd(a_lo, _mm256_add_pd(lo, zero));
      const __m256d b_hi = _mm256_add_pd(a_hi, b_lo_in);
      __m256d b_lo = _mm256_sub_pd(b_lo_in, _mm256_sub_pd(b_hi, a_hi));
      b_lo = _mm256_add_pd(b_lo, zero);
      const __m256d n_hi = _mm256_add_pd(b_hi, b_lo);
      const __m256d n_lo = _mm256_sub_pd(b_lo, _mm256_sub_pd(n_hi, b_hi));
      const __m256d still = _mm256_cmp_pd(rate, zero, _CMP_EQ_OQ);
      const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(n_hi, zero, _CMP_GT_OQ), _mm256_cmp_pd(n_hi, l, _CMP_LT_OQ));
      const __m256d next_hi = _mm256_blendv_pd(n_hi, hi, still);
      const __m256d next_lo = _mm256_blendv_pd(n_lo, lo, still);
      const __m256d usual =
          _mm256_and_pd(_mm256_and_pd(finite, _mm256_and_pd(long_enough, renormalised)),
                        _mm256_and_pd(_mm256_or_pd(no_increment, clear), _mm256_or_pd(still, inside)));
      const int mask = _mm256_movemask_pd(usual);
      if (mask == 0xf) [[likely]] {
        alignas(32) std::array<double, kLanes> out;
        _mm256_store_pd(out.data(), sample);
        for (std::size_t k = 0; k < used; ++k)
          runs[k].out[i] = kSine ? std::clamp(std::sin(out[k]), -1.0, 1.0) : out[k];
        hi = next_hi;
        lo = next_lo;
        continue;
      }
      // The lanes off the usual branch take their scalar sample from the
      // position they had (and the frequency this sample sets, which the
      // setter then keeps).
      _mm256_store_pd(lanes.hi_.data(), hi);
      _mm256_store_pd(lanes.lo_.data(), lo);
      _mm256_store_pd(lanes.rate_.data(), rate);
      _mm256_store_pd(lanes.inc_.data(), inc);
      _mm256_store_pd(lanes.leak_.data(), leak);
      alignas(32) std::array<double, kLanes> out, moved_hi, moved_lo;
      _mm256_store_pd(out.data(), sample);
      _mm256_store_pd(moved_hi.data(), next_hi);
      _mm256_store_pd(moved_lo.data(), next_lo);
      for (std::size_t k = 0; k < kLanes; ++k) {
        if ((mask >> k) & 1) {
          if (k < used) runs[k].out[i] = kSine ? std::clamp(std::sin(out[k]), -1.0, 1.0) : out[k];
          lanes.hi_[k] = moved_hi[k];
          lanes.lo_[k] = moved_lo[k];
          continue;
        }
        PhaseState& state = *runs[k].state;
        lanes.store(k, state);
        state.set_frequency_wide(runs[k].frequencies[i]);
        state.pulse_width = runs[k].widths[i];
        runs[k].out[i] = finite_state(state) ? render_body<true>(state) : render_plain(state);
        lanes.load(k, state);
      }
      hi = _mm256_load_pd(lanes.hi_.data());
      lo = _mm256_load_pd(lanes.lo_.data());
      rate = _mm256_load_pd(lanes.rate_.data());
      inc = _mm256_load_pd(lanes.inc_.data());
      leak = _mm256_load_pd(lanes.leak_.data());
    }
    _mm256_store_pd(lanes.hi_.data(), hi);
    _mm256_store_pd(lanes.lo_.data(), lo);
    _mm256_store_pd(lanes.rate_.data(), rate);
    _mm256_store_pd(lanes.inc_.data(), inc);
    _mm256_store_pd(lanes.leak_.data(), leak);
    for (std::size_t k = 0; k < kLanes; ++k) {
      PhaseState& state = *runs[k].state;
      lanes.store(k, state);
      if (count > 0) state.pulse_width = runs[k].widths[count - 1];
    }
  }

 private:
  // A lane's fields from its state, and what its rate implies.
  void load(std::size_t k, const PhaseState& state) noexcept {
    const PhaseAccumulator& a = state.accumulator;
    hi_[k] = a.position_hi;
    lo_[k] = a.position_lo;
    l_[k] = a.cycle_length;
    half_back_[k] = -(a.cycle_length * 0.5);
    whole_back_[k] = -(a.cycle_length * 1.0);
    rate_[k] = state.frequency;
    inc_[k] = state.increment;
    leak_[k] = state.leak;
    triangle_[k] = state.triangle_integrator;
    compensation_[k] = state.integrator_compensation;
    sample_rate_[k] = state.sample_rate;
    ceiling_[k] = frequency_ceiling(state.sample_rate);
    bound_[k] = 1.0 / (0.15 * state.sample_rate);
  }

  // The fields the lanes move, back into the state.
  void store(std::size_t k, PhaseState& state) const noexcept {
    state.accumulator.position_hi = hi_[k];
    state.accumulator.position_lo = lo_[k];
    state.frequency = rate_[k];
    state.increment = inc_[k];
    state.leak = leak_[k];
  }

  using Lane = std::array<double, kLanes>;
  alignas(32) Lane hi_{}, lo_{}, l_{}, half_back_{}, whole_back_{}, rate_{}, inc_{}, leak_{}, triangle_{},
      compensation_{}, sample_rate_{}, ceiling_{}, bound_{};
};

void check_run(const PhaseRun& r) noexcept {
  QZ_CHECK(r.state != nullptr && r.frequencies.size() == r.out.size() && r.widths.size() == r.out.size(),
           "phase run: %zu frequencies and %zu widths for %zu samples", r.frequencies.size(), r.widths.size(),
           r.out.size());
}

// Two or three runs of saws or of sines in a vector's lanes, the rest of
// the lanes filled by still states of the same waveform (0 Hz, their
// samples left unwritten), which never leave the usual branch; in chunks
// of the spare lanes' length.
template <bool kSine>
void padded_lanes(std::span<const PhaseRun> lanes, std::size_t common) noexcept {
  constexpr std::size_t kVector = PhaseLanes<kSine>::kLanes;
  constexpr std::size_t kChunk = 64;
  static constexpr std::array<double, kChunk> kStill{};
  static constexpr auto kWidths = [] {
    std::array<double, kChunk> w{};
    w.fill(0.5);
    return w;
  }();
  std::array<PhaseState, kVector> spare;
  std::array<std::array<double, kChunk>, kVector> sink;
  for (std::size_t k = lanes.size(); k < kVector; ++k) {
    spare[k] = PhaseState::make(48000.0f, kSine ? 0 : 1, 0.25f);
    spare[k].set_frequency_wide(0.0);
  }
  std::array<PhaseRun, kVector> padded;
  for (std::size_t first = 0; first < common; first += kChunk) {
    const std::size_t n = std::min(kChunk, common - first);
    for (std::size_t k = 0; k < kVector; ++k) {
      if (k < lanes.size()) {
        const PhaseRun& r = lanes[k];
        padded[k] = {r.state, r.frequencies.subspan(first, n), r.widths.subspan(first, n), r.out.subspan(first, n)};
      } else {
        padded[k] = {&spare[k], std::span(kStill).first(n), std::span(kWidths).first(n), std::span(sink[k]).first(n)};
      }
    }
    PhaseLanes<kSine>::run(padded.data(), n, lanes.size());
  }
}

void runs_with(std::span<const PhaseRun> runs, bool fused) noexcept {
  for (const PhaseRun& r : runs) check_run(r);
  if (!fused) {
    for (const PhaseRun& r : runs) run_plain(*r.state, r.frequencies, r.widths, r.out);
    return;
  }
  constexpr std::size_t kLanes = 4;
  for (std::size_t first = 0; first < runs.size(); first += kLanes) {
    const std::span<const PhaseRun> lanes = runs.subspan(first, std::min(kLanes, runs.size() - first));
    // The samples every lane has side by side, then each lane's rest.
    std::size_t common = lanes[0].out.size();
    for (const PhaseRun& r : lanes) common = std::min(common, r.out.size());
    // Saws or sines fill a vector's lanes (two or three of them beside
    // spare ones). Interleaved, a sine's library call spills whatever else
    // the lanes hold, so a sine among other waveforms steps alone.
    const auto all = [&](auto wave) {
      return std::all_of(lanes.begin(), lanes.end(), [&](const PhaseRun& r) { return wave(r.state->waveform); });
    };
    constexpr std::size_t kVector = PhaseLanes<false>::kLanes;
    const bool saws = all([](std::uint8_t w) { return w != 0 && w != 2 && w != 3; });
    const bool sines = all([](std::uint8_t w) { return w == 0; });
    if ((saws || sines) && lanes.size() >= 2 && kWide) {
      if (lanes.size() == kVector) {
        (saws ? PhaseLanes<false>::run : PhaseLanes<true>::run)(lanes.data(), common, kVector);
      } else {
        (saws ? padded_lanes<false> : padded_lanes<true>)(lanes, common);
      }
    } else if (!all([](std::uint8_t w) { return w != 0; })) {
      common = 0;
    } else
      switch (lanes.size()) {
        case 4: runs_fused<4>(lanes.data(), common); break;
        case 3: runs_fused<3>(lanes.data(), common); break;
        case 2: runs_fused<2>(lanes.data(), common); break;
        default: common = 0; break;
      }
    for (const PhaseRun& r : lanes) {
      run_fused(*r.state, r.frequencies.subspan(common), r.widths.subspan(common), r.out.subspan(common));
    }
  }
}

}  // namespace

double PhaseState::pulse_sample(double width, double inc) const noexcept {
  return pulse_value(Offsets<false>{accumulator}, width, inc);
}

double PhaseState::render_sample() noexcept {
  return kFused && finite_state(*this) ? render_fused(*this) : render_plain(*this);
}

void PhaseState::render_run(std::span<const double> frequencies, std::span<const double> widths,
                            std::span<double> out) noexcept {
  run_with(*this, frequencies, widths, out, kFused);
}

void phase::render_run_as(PhaseState& state, std::span<const double> frequencies, std::span<const double> widths,
                          std::span<double> out, bool fused) noexcept {
  run_with(state, frequencies, widths, out, fused);
}

void phase::render_runs(std::span<const PhaseRun> runs) noexcept { runs_with(runs, kFused); }

void phase::render_runs_as(std::span<const PhaseRun> runs, bool fused) noexcept { runs_with(runs, fused); }

PhaseAdvance phase::advance_as(PhaseAccumulator& accumulator, double rate, double duration, bool fused) noexcept {
  return advance_with(accumulator, rate, duration, fused);
}

double phase::render_sample_as(PhaseState& state, bool fused) noexcept {
  return fused && finite_state(state) ? render_fused(state) : render_plain(state);
}

}  // namespace qz::synth
