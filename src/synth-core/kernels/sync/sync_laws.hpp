#pragma once
// The sync oscillator's laws. The phase law steps a leading and a following
// phase by one sample and applies hard, reverse or soft sync at the event (a
// leading cycle or an external fraction), giving the following phase's
// exact path as one or two linear segments. The wave laws integrate the
// naive waveforms along such a path in closed form: break points, the
// integral against a linear weight, and the two-sample tent-filtered output.
// Per sample, allocation-free.

#include <array>
#include <cstdint>
#include <optional>

#include "synth-core/kernels/phase/phase.hpp"

namespace qz::synth {

struct SyncPhasePair {
  PhaseAccumulator leading{0.0, 0.0, 48000.0};
  PhaseAccumulator following{0.0, 0.0, 48000.0};
  float sample_rate = 48000.0f;
  std::int8_t polarity = 1;
  friend bool operator==(const SyncPhasePair&, const SyncPhasePair&) = default;
};

// "Sync mode: free / hard / reverse / soft".
struct SyncLaw {
  double target = 0.0;
  double strength = 1.0;
  std::uint8_t mode = 0;  // 0 free, 1 hard, 2 reverse, 3 soft
};

struct SyncDrive {
  std::uint8_t source = 0;  // 0 none, 1 external, 2 internal leading cycle
  double external_fraction = 0.0;
  double leading_hz = 440.0;
  double following_hz = 440.0;
};

struct PhaseSegment {
  double start = 0.0;
  double end = 0.0;
  double start_phase = 0.0;  // cycles, not wrapped within the segment
  double rate = 0.0;         // cycles per sample
  friend bool operator==(const PhaseSegment&, const PhaseSegment&) = default;
};

// segment_count and path_polarity sit beside the polarities, where padding
// would be: the tent filter keeps a step in its history, and the voice's
// storage is counted in bytes.
struct PhaseLawStep {
  std::uint8_t cycle = 0;
  double cycle_fraction = 0.0;
  std::int8_t cycle_direction = 0;
  std::uint8_t sync = 0;
  double sync_fraction = 0.0;
  double following_at_event = 0.0;
  double following_after_event = 0.0;
  std::int8_t polarity_before = 1;
  std::int8_t polarity_after = 1;
  std::uint8_t segment_count = 1;
  std::int8_t path_polarity = 1;
  double leading_before = 0.0;
  double leading_after = 0.0;
  double following_before = 0.0;
  double following_after = 0.0;
  std::array<PhaseSegment, 2> path{};
  friend bool operator==(const PhaseLawStep&, const PhaseLawStep&) = default;
};

namespace sync_phase_law {
PhaseLawStep step(SyncPhasePair& pair, const SyncLaw& law, const SyncDrive& drive) noexcept;
// step through the form with fused multiply-add instructions or the plain
// one (the tests compare them; step takes the processor's).
PhaseLawStep step_as(SyncPhasePair& pair, const SyncLaw& law, const SyncDrive& drive, bool fused) noexcept;
// The laws' phase wrap: non-finite 0, remainder modulo 1 into [0, 1).
// Inline: the wave laws call it several times per sample, mostly with a
// phase already in [0, 1) (-0 included), which it returns first.
inline double wrap(double phase) noexcept {
  if (phase >= 0.0 && phase < 1.0) return phase;
  if (!std::isfinite(phase)) return 0.0;
  double r = phase::fraction(phase);
  if (r < 0.0) r += 1.0;
  return r >= 1.0 ? 0.0 : r;
}
}  // namespace sync_phase_law

namespace sine_segment {
// The integral over [a, b] of (p + q t) sin(2 pi (phase_mid + (t - m) rate)),
// m the midpoint, in closed form (Taylor series for short arcs).
double integral(double a, double b, double phase_mid, double rate, double p, double q) noexcept;
// The weights (1 - t) and t at once: the same values, bit for bit, as
// integral(..., 1, -1) and integral(..., 0, 1).
struct TentPair {
  double falling = 0.0;
  double rising = 0.0;
};
TentPair tent_integrals(double a, double b, double phase_mid, double rate) noexcept;
}  // namespace sine_segment

// Four moments of a piece against a table of four cubic polynomials of the
// time in the sample (rows of coefficients of t^0..t^3).
using MomentTable = std::array<std::array<double, 4>, 4>;
using Moments = std::array<double, 4>;

namespace moments {
// A linear piece on [u, v] with its value at the midpoint and its slope per
// sample, integrated exactly about the midpoint.
Moments linear_piece(double u, double v, double mid_value, double slope, const MomentTable& table) noexcept;
// A sine piece sin(2 pi (phase_mid + (t - m) rate)) on [start, end].
Moments sine_piece(double start, double end, double phase_mid, double rate, const MomentTable& table) noexcept;
}  // namespace moments

struct SyncBreakpoints {
  std::array<double, 7> times{};
  std::size_t count = 0;
};

// A previous step with the width and offset it was rendered with.
struct SyncHistory {
  PhaseLawStep step{};
  double width = 0.5;
  double offset = 0.0;
};

namespace sync_wave_law {
// The naive waveform at a phase in [0, 1).
double waveform_value(std::uint8_t waveform, double phase, double width) noexcept;
SyncBreakpoints breakpoints(double width, std::uint8_t waveform, const PhaseSegment& segment,
                            double start_phase) noexcept;
double weighted_integral(double width, double offset, std::uint8_t waveform, const PhaseLawStep& step, double b,
                         double c) noexcept;
Moments path_moments(double width, double offset, std::uint8_t waveform, const PhaseLawStep& step,
                     const MomentTable& table) noexcept;
double tent_sample(const std::optional<SyncHistory>& previous, double width, double offset, const PhaseLawStep& step,
                   std::uint8_t waveform) noexcept;
double value_at(double width, double offset, const PhaseLawStep& step, std::uint8_t waveform) noexcept;
}  // namespace sync_wave_law

}  // namespace qz::synth
