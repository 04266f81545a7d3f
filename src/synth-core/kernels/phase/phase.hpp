#pragma once
// Oscillator phases. The free functions advance a binary64 phase in cycles
// and wrap it into [0, 1). `PhaseAccumulator` holds a position as a
// double-double against a cycle length (the sample rate), so that a phase
// advanced by the frequency once per sample stays exact for hours;
// `PhaseState` is the binary64 band-limited oscillator state around it.
// Everything here is allocation-free and runs per sample.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "synth-core/kernels/numeric/double_double.hpp"

namespace qz::synth {

namespace phase {

// The wrap of a sum into [0, 1); a non-finite sum gives NaN. Inline, with
// wrap_add: the operators wrap every sample.
inline double wrap(double x) noexcept {
  // The usual sums fall within (-1, 2) and need one addition at most.
  if (x >= 0.0 && x < 1.0) return x;
  if (x >= 1.0 && x < 2.0) return x - 1.0;
  if (x > -1.0 && x < 0.0) return x + 1.0;
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  double r = std::fmod(x, 1.0);
  if (r < 0.0) r += 1.0;
  return r + 0.0;  // -1 and -2 give +0, not -0
}
// Stores the wrapped phase + increment and returns the phase before.
inline double wrap_add(double& phase, double increment) noexcept {
  const double before = phase;
  phase = wrap(phase + increment);
  return before;
}
// The same with increment = frequency / sample rate (the rate widened first).
double wrap_add_rate(double& phase, double frequency, float sample_rate) noexcept;

// std::fmod(x, 1) bit for bit, without the library call where it is plain:
// x itself below 1 in magnitude, x - 1 (exact) from 1 to 2. The phase
// kernels call it every sample.
template <class T>
inline T fraction(T x) noexcept {
  if (x > T(-1) && x < T(1)) return x;
  if (x >= T(1) && x < T(2)) return x - T(1);
  return std::fmod(x, T(1));
}

}  // namespace phase

// The result of one advance; the crossing time and direction mean something
// only when crossed is 1.
struct PhaseAdvance {
  std::uint8_t crossed = 0;
  double crossing_time = 0.0;
  std::int8_t direction = 0;
  double phase_before = 0.0;
  double phase_after = 0.0;
  friend bool operator==(const PhaseAdvance&, const PhaseAdvance&) = default;
};

struct PhaseAccumulator {
  double position_hi = 0.0;
  double position_lo = 0.0;
  double cycle_length = 1.0;

  // phase - x, signed, not wrapped.
  [[nodiscard]] double offset_from(double x) const noexcept;
  // Moves the position to the fractional part of the phase.
  void set_phase(double phase) noexcept;
  // Adds rate x duration to the position, wrapping at most once. The duration
  // must not be negative (an invariant of the callers).
  PhaseAdvance advance(double rate, double duration) noexcept;
  // The position `advance(rate, 1)` leaves, without the crossing and phase
  // reads it returns (the oscillators step once per sample and read none).
  void advance_one(double rate) noexcept;
  // The phase read from the position, in [0, 1) (0.9999999999999999 at most).
  [[nodiscard]] double phase() const noexcept;

  friend bool operator==(const PhaseAccumulator&, const PhaseAccumulator&) = default;
};

// The largest binary64 below 1, the top of every phase read.
inline constexpr double kPhaseBelowOne = 0.99999999999999988898;

// The frequency ceiling of a rate, 0.45 x rate formed in binary32.
inline double frequency_ceiling(double sample_rate) noexcept {
  const float ceiling = static_cast<float>(sample_rate) * 0.45f;
  return static_cast<double>(ceiling);
}

// Inline: the oscillators read it two or three times per sample.
[[gnu::always_inline]] inline double PhaseAccumulator::offset_from(double x) const noexcept {
  const double l = cycle_length;
  const double p = -(l * x);
  const double e = std::fma(x, l, p);  // -l x = p - e exactly
  dd::Dd sum{position_hi, position_lo};
  sum = dd::add_f64(sum, p);
  sum = dd::add_f64(sum, -e);
  const double q = sum.hi / l;
  const double r = std::fma(-q, l, sum.hi);
  return (r + sum.lo) / l + q;
}

struct PhaseState {
  double sample_rate = 48000.0;
  PhaseAccumulator accumulator{0.0, 0.0, 48000.0};
  double frequency = 440.0;
  double increment = 440.0 / 48000.0;
  double pulse_width = 0.5;
  double triangle_integrator = -1.0;
  double integrator_compensation = 0.0;
  double leak = 0.0;
  std::uint8_t waveform = 1;

  // The state of a source node: rate at least 8000 (non-finite 8000),
  // 440 Hz or the ceiling, then the waveform and the initial phase.
  static PhaseState make(float sample_rate, std::uint8_t waveform, float initial_phase) noexcept;

  void set_frequency(float hz) noexcept;
  void set_frequency_wide(double hz) noexcept;
  void set_waveform(std::uint8_t waveform) noexcept;
  void set_phase(float phase) noexcept;
  void set_phase_wide(double phase) noexcept;
  // One band-limited sample at the phase, in [-1, 1], then the phase moves
  // on by one sample (not at 0 Hz): sine, saw or pulse with a polynomial
  // step at each edge, or the leaky integral of the pulse as triangle.
  double render_sample() noexcept;
  // out.size() samples in one call, sample i after set_frequency_wide(
  // frequencies[i]) and pulse_width = widths[i], with render_sample's bits
  // (the spans are as long as out).
  void render_run(std::span<const double> frequencies, std::span<const double> widths, std::span<double> out) noexcept;
  // +1 below the width, -1 above it, with a rising step at 0 and a
  // falling step at the width, each one increment wide.
  double pulse_sample(double width, double inc) const noexcept;

  friend bool operator==(const PhaseState&, const PhaseState&) = default;

 private:
  void set_triangle_at_phase() noexcept;
  void derive_increment_and_leak() noexcept;
};

// Inline: the oscillator nodes set the pitch every sample.
inline void PhaseState::set_frequency_wide(double hz) noexcept {
  const double request = std::isfinite(hz) ? hz : 440.0;
  const double next = std::clamp(request, 0.0, frequency_ceiling(sample_rate));
  // A held pitch sets the same frequency every sample: the increment and
  // leak already derived from it stay.
  if (std::bit_cast<std::uint64_t>(next) == std::bit_cast<std::uint64_t>(frequency)) return;
  frequency = next;
  derive_increment_and_leak();
}

// One state's run for phase::render_runs, its spans as render_run takes
// them.
struct PhaseRun {
  PhaseState* state = nullptr;
  std::span<const double> frequencies;
  std::span<const double> widths;
  std::span<double> out;
};

namespace phase {
// render_run of each run, the states distinct: every state and its samples
// as its own render_run leaves them, bit for bit. The runs step side by
// side, sample by sample (each state's operations its own, in its order),
// so that the steps' dependent chains overlap.
void render_runs(std::span<const PhaseRun> runs) noexcept;
// render_sample and PhaseAccumulator::advance through the form with fused
// multiply-add instructions or the plain one (the tests compare them; the
// members take the processor's).
double render_sample_as(PhaseState& state, bool fused) noexcept;
void render_run_as(PhaseState& state, std::span<const double> frequencies, std::span<const double> widths,
                   std::span<double> out, bool fused) noexcept;
void render_runs_as(std::span<const PhaseRun> runs, bool fused) noexcept;
PhaseAdvance advance_as(PhaseAccumulator& accumulator, double rate, double duration, bool fused) noexcept;
}  // namespace phase

}  // namespace qz::synth
