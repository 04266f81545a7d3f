#pragma once
// One reconstruction step of a wavetable read through the moment law, from
// its trajectory to the 32 interval results: the trajectory checked and
// turned into its four control columns, the controls validated, the affine
// carrier tried over the whole step and, when it declines, the panel
// partition over every interval on tables seeded from the same cells. The
// integrator is the entry: it zeroes the work record and reports a step
// whose controls cannot be validated as an invalid trajectory. Fixed
// records on the caller's stack; nothing allocates, locks or waits.

#include <cstdint>
#include <optional>
#include <variant>

#include "base/result.hpp"
#include "synth-core/phase_reconstruction/affine_reader.hpp"
#include "synth-core/phase_reconstruction/control_channels.hpp"
#include "synth-core/phase_reconstruction/integration/moment_rows.hpp"
#include "synth-core/phase_reconstruction/integration_errors.hpp"
#include "synth-core/phase_reconstruction/mixture_cell.hpp"
#include "synth-core/phase_reconstruction/mixture_controls.hpp"

namespace qz::synth {

struct WavetableReadContext;

// A step's checked trajectory: twenty records (nodes -9 .. 10, record 9
// at the step's start) of phase (cycles), phase modulation (radians),
// level, frame position and frequency (the first blend coordinate), the
// affine flag with the phase's slope over the step, and the cardinal
// rounding bound of each control column.
struct Trajectory {
  ChannelSamples samples;
  std::array<double, 4> errors{};
  std::array<bool, kStepChannels> constant{};

  // None when a value (or, for an affine phase, the slope) or a bound is
  // not finite.
  [[nodiscard]] static std::optional<Trajectory> prepare(const ChannelSamples& samples) noexcept;
  // The four control columns (phase with its modulation over 2 pi,
  // frequency, level, position) in the midpoint basis with the columns'
  // rounding bounds; none when a coefficient is not finite.
  [[nodiscard]] static std::optional<ControlColumns> columns(const Trajectory& trajectory) noexcept;
};

// What a step reads besides its trajectory: the prepared mixture, the
// integration controls, the flag byte of the shared controls (1: the vector
// kernels may run), and for boundary panels the bank's read context and
// the sample rate.
struct MixtureStepContext {
  const PreparedMixture* mixture = nullptr;
  MixtureIntegrationControls controls{};
  std::uint8_t flags = 0;
  const WavetableReadContext* reads = nullptr;
  double sample_rate = 0.0;
};

namespace mixture {

struct InvalidStep {
  friend bool operator==(const InvalidStep&, const InvalidStep&) = default;
};
using DriverResult = std::variant<StepIntegral, PhaseMixtureIntegrationError, InvalidStep>;

// Invalid when the controls cannot be validated or one of the first item's
// 25 bound coefficients is not finite and non-negative.
DriverResult drive_step(const Trajectory& trajectory, const PreparedMixtureItem& first,
                        const MixtureStepContext& context, PhaseMixtureWork& work) noexcept;

}  // namespace mixture

struct MixtureIntegrator {
  // An empty mixture gives zero moments. Every error carries the work as
  // far as the step got; an invalid trajectory carries a zeroed work over
  // [0, 1] of interval 0.
  static Result<StepIntegral, PhaseMixtureIntegrationError> integrate(const MixtureStepContext& context,
                                                                      const ChannelSamples& trajectory,
                                                                      PhaseMixtureWork& work) noexcept;
};

}  // namespace qz::synth
