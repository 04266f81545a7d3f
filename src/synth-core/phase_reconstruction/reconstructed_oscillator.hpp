#pragma once
// The reconstructed phase source: a window of the last 20 per-sample control
// records, from which each output sample's control trajectory is rebuilt at
// 32 sub-sample instants, the waveform read there and the 32 values
// decimated back to one sample. Fast phase or frequency modulation then no
// longer folds back into the audio band. The reconstructed interval lies
// between entries 9 and 10 of the window, so the source lags its controls
// by ten samples. States belong to one voice and its render thread; the
// plan is shared read-only. The steps allocate nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "dsp-core/memory/shared/shared_backing.hpp"
#include "dsp-core/reconstruction/decimator.hpp"
#include "dsp-core/reconstruction/interpolation.hpp"
#include "synth-core/phase_reconstruction/decimation.hpp"
#include "synth-core/phase_reconstruction/table_kernels.hpp"
#include "synth-core/modular/runtime/tuning.hpp"

namespace qz::synth {

inline constexpr std::size_t kReconstructionWindow = 20;

// One output sample's controls, every field sanitised.
struct ReconstructionControl {
  double phase_modulation = 0.0;  // radians, within +-64000000
  double level = 1.0;             // 0 ..= 4
  double fourth = 0.0;            // 0 ..= 1 (a wavetable's frame position; 0 for FM)
  double frequency = 0.0;         // hertz, within +-0.45 x the sample rate
  double phase = 0.0;             // cycles in [0, 1) at the start of the sample
  double increment = 0.0;         // frequency / sample rate
  friend bool operator==(const ReconstructionControl&, const ReconstructionControl&) = default;
};

// The controls of one step in the binary32-control form.
struct ReconstructionInput {
  double phase_modulation = 0.0;
  float frequency = 440.0f;
  float level = 1.0f;
  float fourth = 0.0f;
};

// The same in the native binary64 form.
struct WideReconstructionInput {
  double phase_modulation = 0.0;
  double frequency = 440.0;
  double level = 1.0;
  double fourth = 0.0;
};

struct ReconstructionHistory {
  double phase = 0.0;                                                 // the running source phase in [0, 1)
  std::array<ReconstructionControl, kReconstructionWindow> window{};  // oldest first
  bool filled = false;                                                // false after construction and every note start

  // Sanitises and records one sample's controls and advances the phase;
  // returns the increment. The first record after a clear fills the whole
  // window as if the source had always run at this frequency.
  static double push(ReconstructionHistory& history, float sample_rate, const ReconstructionInput& input) noexcept;
  static double push_wide(ReconstructionHistory& history, double sample_rate,
                          const WideReconstructionInput& input) noexcept;
  friend bool operator==(const ReconstructionHistory&, const ReconstructionHistory&) = default;
};

// The prepared plan of a reconstructed phase source: the interpolation
// basis, the waveform as a periodic table, both kernel kinds (fixed when
// the plan is prepared) and the 129-tap decimator's coefficients.
struct ReconstructedPhasePlan {
  dsp::CardinalWeightTable basis{};
  PeriodicTable table{};
  std::uint8_t table_kernel = 0;          // 0 scalar, 1 AVX2, 2 AVX-512F
  std::uint8_t interpolation_kernel = 0;  // 0 scalar, 1 AVX, 2 AVX-512F
  dsp::DecimatorCoefficients decimator{};

  // The sine operator's plan with the kernels this processor offers.
  static ReconstructedPhasePlan make();
  // The same tables with the given kinds (for comparing the kernels).
  static ReconstructedPhasePlan make_with_kinds(std::uint8_t table_kernel, std::uint8_t interpolation_kernel);
};

// A plan held either through the program's shared backing or as an
// ordinary counted reference; copying takes one more reference of its kind.
struct PhasePlanHolder {
  dsp::SharedBacking<ReconstructedPhasePlan> backed;
  std::shared_ptr<const ReconstructedPhasePlan> plain;

  const ReconstructedPhasePlan& get() const noexcept;
  explicit operator bool() const noexcept { return backed || plain; }

  // The plan `ReconstructedPhasePlan::make` gives, made once per process on
  // the first call (a building thread's) and held by counted reference by
  // every voice that hosts a reconstructed operator: it depends on nothing
  // but the processor.
  static const PhasePlanHolder& prepared();
};

struct ReconstructedPhaseState {
  PhasePlanHolder plan;
  // The decimator's own holder of the plan and its history.
  PhasePlanHolder decimator_plan;
  DecimatorState<double> decimator{};
  ReconstructionHistory history{};
  float sample_rate = 48000.0f;

  // Rate 48000 when not finite, else held to 8000 ..= 1536000; the start
  // phase wrapped (non-finite as 0); an empty window and a cleared
  // decimator. The holder must hold a plan.
  static ReconstructedPhaseState make(double sample_rate, double start_phase, const PhasePlanHolder& plan);

  // The window refills on the next sample.
  void clear_window() noexcept { history.filled = false; }
  // A note start: the phase at `start_phase` wrapped (non-finite as 0), the
  // window and the decimator history cleared.
  void start_note(double start_phase) noexcept;
  // The checkpoint copy: every field but the plan references.
  void copy_checkpoint(const ReconstructedPhaseState& source) noexcept;
};

// A reconstructed phase state in a block of its own, made when the voice
// is built (the state is several kilobytes; the node states stay small).
// Copying one makes a new block; assigning one copies the state into the
// block already held, as the checkpoint copy does, so restoring a voice's
// twin allocates nothing. Both sides of an assignment hold a block or
// neither does.
class ReconstructedBlock {
 public:
  ReconstructedBlock() = default;
  explicit ReconstructedBlock(ReconstructedPhaseState state);
  ReconstructedBlock(const ReconstructedBlock& other);
  ReconstructedBlock(ReconstructedBlock&&) noexcept = default;
  ReconstructedBlock& operator=(const ReconstructedBlock& other) noexcept;
  ReconstructedBlock& operator=(ReconstructedBlock&&) noexcept = default;
  ~ReconstructedBlock() = default;

  explicit operator bool() const noexcept { return state_ != nullptr; }
  ReconstructedPhaseState& operator*() const noexcept { return *state_; }
  ReconstructedPhaseState* operator->() const noexcept { return state_.get(); }

  // Equal when neither holds a block, or both hold states with the same
  // window, decimator history and rate.
  friend bool operator==(const ReconstructedBlock& a, const ReconstructedBlock& b) noexcept;

 private:
  std::unique_ptr<ReconstructedPhaseState> state_;
};

namespace reconstruction {

// The 20 x 3 trajectory (phase, phase modulation, level per entry) with the
// phases unwrapped around entry 9 unless every increment equals the newest.
struct Trajectory {
  std::array<double, kReconstructionWindow * 3> values{};
  bool constant_increment = false;
  double increment = 0.0;  // the newest entry's
};
Trajectory fm_trajectory(const ReconstructionHistory& history) noexcept;

// The three components at the 32 instants (j + 1) / 32 of the interval
// from entry 9 to entry 10, component after component.
void sub_sample_values(const ReconstructedPhasePlan& plan, const Trajectory& trajectory,
                       std::span<double, 3 * kSubSamples> out) noexcept;

}  // namespace reconstruction

struct ReconstructedFm {
  // One output sample of a reconstructed FM operator.
  static double step(ReconstructedPhaseState& state, const ReconstructionInput& input) noexcept;
};

// A native binary64 FM operator. Its plain form keeps a binary64 phase in
// cycles; the reconstructed form steps a reconstructed phase state held in
// a block of its own.
struct Fm64Source {
  static constexpr std::uint8_t kPlain = 0;
  static constexpr std::uint8_t kReconstructed = 1;

  std::uint8_t law = kPlain;
  double phase = 0.0;                // the plain form's
  ReconstructedBlock reconstructed;  // the reconstructed form's
  WideTuningCache tuning{};
  float sample_rate = 48000.0f;

  Fm64Source() = default;
  Fm64Source(const Fm64Source&) = default;
  Fm64Source(Fm64Source&&) noexcept = default;
  // The checkpoint copy; never allocates.
  Fm64Source& operator=(const Fm64Source& source) noexcept {
    copy_checkpoint(*this, source);
    return *this;
  }
  Fm64Source& operator=(Fm64Source&&) noexcept = default;
  ~Fm64Source() = default;

  // `initial_phase` not finite counts as 0. The plain form (law 0) starts
  // there modulo 1; the reconstructed form (law 1) needs `plan` and builds
  // its state block from the rate, the phase and its own reference to the
  // plan. Another law stops.
  static Fm64Source prepare(double sample_rate, double initial_phase, std::uint8_t law,
                            const PhasePlanHolder* plan = nullptr);
  // One sample: the binary64 tuning frequency (440 when not finite) held to
  // +/-0.45 x the rate, phase modulation in[3] x c[4] radians, level c[3];
  // the reconstructed form hands them to its step.
  static double process(Fm64Source& state, std::span<const double> in, std::span<const double> c) noexcept;
  // The plain form over a run of epochs with still controls `c`: epoch e's
  // inputs at e x stride of `inputs`, its sample to out[e], each with
  // process's bits; the phase steps epoch after epoch and the run's sines
  // are taken at once. The reconstructed form stops.
  static void plain_run(Fm64Source& state, std::span<const double> inputs, std::size_t stride,
                        std::span<const double> c, std::span<double> out) noexcept;
  // The phase at `phase` modulo 1 (not finite: 0); the reconstructed form
  // also clears its window and decimator history.
  static void restart(Fm64Source& state, double phase) noexcept;
  // Both must bind the same law: the phase or the reconstructed state, then
  // the tuning cache and the rate.
  static void copy_checkpoint(Fm64Source& twin, const Fm64Source& source) noexcept;

  // The native binary64 operator's step: binary64 controls, the state's
  // rate widened.
  static double step(ReconstructedPhaseState& state, const WideReconstructionInput& input) noexcept;

  friend bool operator==(const Fm64Source&, const Fm64Source&) = default;
};

}  // namespace qz::synth
