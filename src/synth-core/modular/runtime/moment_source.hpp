#pragma once
// The wavetable source under the moment law, as a voice hosts it: the bank
// compiled for the moment step (its reconstruction bound to the graph's
// lookup rate and prepared as the mixture the step integrates, levels as
// components and frames as items), the resources every moment source of an
// instrument shares, and the source's own state.
//
// The banks and shared tables are built on the preparing side, once per
// instrument, and only read afterwards (the twin of the checked render
// path reads the owner's). The source's state and its step scratch are
// allocated with the voice; a sample renders through
// `MomentSource::process` on the checked path only, allocates nothing and
// changes the state only when the step succeeds.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/shared/shared_backing.hpp"
#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/phase_reconstruction/mixture_driver.hpp"
#include "synth-core/phase_reconstruction/moment_step.hpp"
#include "synth-core/phase_reconstruction/wavetable_reads.hpp"
#include "synth-core/wavetable/reconstruction/mixture/plan.hpp"

namespace qz::synth {

// One bank's reconstruction bound to one lookup rate (32 x the graph rate)
// and laid out as the mixture the moment step reads. The mixture's
// magnitude bound is the largest amplitude bound of the bank's Taylor
// records (a bound on every frame's waveform) and its error coefficient
// the reconstruction's template bound. Pinned in place: the mixture points
// into the bank's own arrays.
class CompiledMomentBank {
 public:
  // InvalidRate for a rate that is not positive and finite,
  // UnsupportedArithmetic outside the default floating-point environment,
  // TaylorPreparation when a frame's Taylor record cannot be prepared.
  [[nodiscard]] static Result<std::shared_ptr<const CompiledMomentBank>, MixturePreparationError> prepare(
      const dsp::SharedBacking<WavetableReconstruction>& reconstruction, double graph_rate);

  CompiledMomentBank(const CompiledMomentBank&) = delete;
  CompiledMomentBank& operator=(const CompiledMomentBank&) = delete;

  double lookup_rate() const noexcept { return plan_.rate; }
  const PreparedMixture& mixture() const noexcept { return mixture_; }
  const WavetableReadContext& reads() const noexcept { return reads_; }
  double graph_rate() const noexcept { return graph_rate_; }

 private:
  explicit CompiledMomentBank(MixturePlan plan) : plan_(std::move(plan)) {}

  MixturePlan plan_;
  std::vector<std::vector<std::vector<PreparedCellData>>> prepared_;  // level, frame, cell
  std::vector<std::vector<PreparedMixtureItem>> items_;
  std::vector<PreparedMixtureComponent> components_;
  PreparedMixture mixture_{};
  WavetableReadContext reads_{};
  double graph_rate_ = 0.0;
};

// A compiled moment bank, or why the bank could not be compiled (then
// every sample of a source reading it reports that cause).
struct MomentBankEntry {
  std::shared_ptr<const CompiledMomentBank> bank;
  MixturePreparationError failure = MixturePreparationError::InvalidRate;
};

// What the moment sources of one instrument share: per wavetable bank of
// the program, its entry when a node reads it through the moment law (none
// otherwise), and the decimator and prefilter tables of the step.
struct MomentResources {
  std::vector<std::optional<MomentBankEntry>> banks;
  std::shared_ptr<const DecimatorCoefficientTable> decimators;
  std::shared_ptr<const PrefilterCoefficients> prefilter;

  // None when the program has no moment-law source.
  static std::shared_ptr<const MomentResources> prepare(const Program& program, float graph_rate);
};

// The state a moment-law wavetable source owns.
struct MomentWavetable {
  MomentSourceState state;
  MomentBankEntry bank;
  MixtureIntegrationControls controls{};
  // The step's working record (about 48 KB; not state: checkpoints do not
  // copy it). Only a state that renders has one: restart twins and the
  // cold twin's voices only hold values.
  std::unique_ptr<MomentStepResult> result;

  // The prepared tables and the bank must be present (else the stops
  // "prepared source reconstruction", "prepared moment prefilter",
  // "compiled moment bank").
  static std::unique_ptr<MomentWavetable> make(const MomentResources& resources, std::uint64_t bank_position,
                                               float sample_rate, float start_phase, bool renders);
};

}  // namespace qz::synth
