#pragma once
// One output sample of a wavetable source read through the moment law: the
// sample's controls enter the 20-record window, the step's trajectory is
// integrated against the compiled moment bank, prefiltered, aligned against
// the source's history of enclosures and decimated to one binary64 sample
// with a rigorous lower and upper bound. Every stage works on copies: a
// step hands back a complete new state in its result record, or the error
// with the work as far as it got, and the state is changed only when the
// caller commits. The state's blocks are allocated once, when it is built;
// a step allocates, locks and waits for nothing. One voice's render thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/result.hpp"
#include "synth-core/engine/staged_work.hpp"
#include "synth-core/modular/compile/law_matching.hpp"
#include "synth-core/modular/compile/phase_diagnostics.hpp"
#include "synth-core/phase_reconstruction/decimation.hpp"
#include "synth-core/phase_reconstruction/dense_alignment.hpp"
#include "synth-core/phase_reconstruction/mixture_driver.hpp"
#include "synth-core/phase_reconstruction/prefilter.hpp"
#include "synth-core/phase_reconstruction/reconstructed_oscillator.hpp"

namespace qz::synth {

using AlignmentHistory = std::array<dsp::RealInterval, kDenseAlignmentHistory>;

// The integration settings of every moment source: tolerance, boundary
// fraction, work, component and boundary budgets, depth limit, and the
// vector kernels when the processor has AVX2.
MixtureIntegrationControls moment_integration_controls(bool avx2) noexcept;

struct MomentSourceState {
  DecimatorHandle decimator;  // the decimator's coefficients and its point history
  ReconstructionHistory window{};
  float sample_rate = 48000.0f;
  std::shared_ptr<const PrefilterCoefficients> prefilter;
  PrefilterHistory prefilter_history{};
  PrefilterRing prefilter_ring{};
  std::unique_ptr<DecimatorState<dsp::RealInterval>> dense;  // the interval decimator's history
  std::unique_ptr<AlignmentHistory> alignment;               // present in every built state
};

struct WavetableSource;

struct MomentSource {
  // Rate 48000 when not finite, else held to 8000 ..= 1536000; the window's
  // phase the wrapped start phase (0 when not finite), not yet filled; every
  // history cleared. `slot` names the decimator's entry of `decimators`.
  static MomentSourceState build_state(double sample_rate, double start_phase, std::uint64_t slot,
                                       std::shared_ptr<const DecimatorCoefficientTable> decimators,
                                       std::shared_ptr<const PrefilterCoefficients> prefilter);

  // One sample of a wavetable source on the checked render path (a plain
  // source renders its plain read): the bank's stored failure, a lookup
  // rate other than 32 x the source's rate, a floating-point environment
  // other than the default one, a failed step or a sample that is not a
  // finite binary32 is the cause returned, the state left as it was. The
  // step's work is merged into `work` (a zero record for a rate mismatch).
  // Defined with the wavetable source (modular/runtime/moment_source.cpp).
  [[nodiscard]] static Result<float, InstrumentRenderFault::Cause> process(WavetableSource& source,
                                                                           std::span<const float> in,
                                                                           std::span<const float> c, float sample_rate,
                                                                           StagedWork& work) noexcept;
  // The phase at the wrapped start phase (0 when not finite), every
  // history and the alignment buffer cleared, the window to refill.
  static void start_note(MomentSourceState& state, double start_phase) noexcept;
  // Every history, the window, the phase and the alignment buffer of a
  // twin's state; both plain or both moment states.
  static void copy_checkpoint(WavetableSource& target, const WavetableSource& source) noexcept;
};

struct MomentStepInput {
  double phase_modulation = 0.0;
  float frequency = 440.0f;
  float level = 1.0f;
  float position = 0.0f;  // the frame position
};

// Everything a successful step produces; large, so it lives in the
// caller's storage rather than on the render thread's stack.
struct MomentStepResult {
  ReconstructionHistory window{};
  ChannelSamples trajectory{};
  StepIntegral integral{};
  std::array<SourceFrame, kPrefilterBlockFrames> frames{};
  PrefilterOutput prefiltered{};
  bool aligned = false;
  DenseAlignmentRecord alignment{};
  AlignmentHistory alignment_history{};
  CertifiedDecimation decimation{};
  PhaseMixtureWork work{};
  double value = 0.0;
  double lower = 0.0;
  double upper = 0.0;
  double lower_out = 0.0;  // min(lower, value), the value when lower is NaN
  double upper_out = 0.0;  // max(upper, value), the value when upper is NaN
  double radius = 0.0;
};

namespace moment_reconstruction {

// The step; `result` holds the new state on success, and its work record
// on failure too.
[[nodiscard]] Result<void, PhaseReconstructionError> render(const MomentSourceState& state,
                                                            const MomentStepInput& input,
                                                            const MixtureStepContext& bank,
                                                            MomentStepResult& result) noexcept;
// Takes a successful step's window, histories and prefilter data.
void commit(MomentSourceState& state, const MomentStepResult& result) noexcept;

}  // namespace moment_reconstruction

}  // namespace qz::synth
