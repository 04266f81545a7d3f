#pragma once
// The FM operator source: a binary64 phase in [0, 1) advanced by the
// key-tuned frequency (held to +/-0.45 x rate, so through-zero FM runs it
// backwards) and the sine of 2 pi phase plus the phase modulation input
// times the index, times the level. Under the reconstructed law the same
// controls go to a reconstructed phase state (held in a block of its own),
// which rebuilds each sample's trajectory at 32 sub-sample instants and
// decimates, so fast phase modulation no longer folds back; it lags its
// controls by ten samples.
//
// Controls: frequency ratio, transpose, fine tune, level, phase modulation
// index, note start phase, restart phase on note. Inputs: frequency,
// transpose, linear FM, phase modulation.
//
// Render thread; allocates nothing but when it is built.

#include <cstddef>
#include <numbers>
#include <span>

#include "synth-core/kernels/phase/phase.hpp"
#include "synth-core/modular/runtime/tuning.hpp"
#include "synth-core/phase_reconstruction/reconstructed_oscillator.hpp"

namespace qz::synth {

struct FmOperatorSource {
  double phase = 0.0;                // the plain law's
  ReconstructedBlock reconstructed;  // the reconstructed law's
  TuningCache tuning{};

  FmOperatorSource() = default;
  FmOperatorSource(const FmOperatorSource&) = default;
  FmOperatorSource(FmOperatorSource&&) noexcept = default;
  // The checkpoint copy; never allocates.
  FmOperatorSource& operator=(const FmOperatorSource& source) noexcept {
    copy_checkpoint(*this, source);
    return *this;
  }
  FmOperatorSource& operator=(FmOperatorSource&&) noexcept = default;
  ~FmOperatorSource() = default;

  // The plain law: the phase at the note start phase (wrapped into [0, 1)).
  static FmOperatorSource make(float start_phase) noexcept;
  // The reconstructed law over its own reference to `plan` (which must
  // hold one): the rate as its state takes it, the start phase wrapped
  // (non-finite as 0), an empty window.
  static FmOperatorSource make_reconstructed(double sample_rate, double start_phase, const PhasePlanHolder& plan);
  static float process(FmOperatorSource& state, std::span<const float> in, std::span<const float> c,
                       float sample_rate) noexcept;
  // process over a run of epochs whose controls stand still, bit for bit
  // epoch by epoch: epoch e's inputs at e x stride of `in`, its value in
  // out[e]. The plain law steps the run's phases first and takes their
  // sines together in the library's vector lanes.
  static void process_run(FmOperatorSource& state, std::span<const float> in, std::size_t stride,
                          std::span<const float> c, float sample_rate, std::span<float> out) noexcept;
  // One run of process_run: the source, its `epochs` epochs' inputs
  // `stride` apart, its still controls and where the run's values go,
  // epoch e's at out[e * out_stride].
  struct Run {
    FmOperatorSource* source = nullptr;
    std::span<const float> in;
    std::size_t stride = 0;
    std::span<const float> c;
    float sample_rate = 48000.0f;
    std::span<float> out;
    std::size_t epochs = 0;
    std::size_t out_stride = 1;
  };
  static constexpr std::size_t kGroupRuns = 4;
  // process_run of up to kGroupRuns runs of distinct sources, each value
  // held to the node output limit (output_limit::limited): each run's bits
  // as its own process_run and that limit give them. Four plain-law runs
  // step their phases side by side, four to a vector (AVX2 with FMA), over
  // the epochs they all take; the rest run alone. `four_lanes` false runs
  // every run alone.
  static void process_runs(std::span<const Run> runs) noexcept;
  static void process_runs(std::span<const Run> runs, bool four_lanes) noexcept;

  // The plain law's step of `phase` by a frequency already held to its
  // bounds, at `rate`: the phase wraps (a NaN frequency or a remainder
  // rounding up to 1 gives 0), and the value returned is the sine's
  // argument, the phase modulation times the index plus 2 pi times the
  // phase before. plain_advance takes the step by the frequency over the
  // rate and returns the phase before, plain_argument the argument at a
  // phase. Inline: every plain form steps through them.
  [[gnu::always_inline]] static double plain_advance(double& phase, double increment) noexcept {
    const double phi = phase;
    double next = phase::wrap(phi + increment);
    if (!(next < 1.0) || !(next >= 0.0)) next = 0.0;
    phase = next;
    return phi;
  }
  [[gnu::always_inline]] static double plain_argument(double phi, double index, float modulation) noexcept {
    return index * static_cast<double>(modulation) + 2.0 * std::numbers::pi * phi;
  }
  [[gnu::always_inline]] static double plain_step(double& phase, float frequency, double rate, double index,
                                                  float modulation) noexcept {
    return plain_argument(plain_advance(phase, static_cast<double>(frequency) / rate), index, modulation);
  }
  // The phase at `start_phase`; the reconstructed law also clears its
  // window and decimator history.
  static void start_note(FmOperatorSource& state, double start_phase) noexcept;
  // Both must have the same law: the phase or the reconstructed state, and
  // the tuning cache.
  static void copy_checkpoint(FmOperatorSource& twin, const FmOperatorSource& source) noexcept;

  friend bool operator==(const FmOperatorSource&, const FmOperatorSource&) = default;
};

}  // namespace qz::synth
