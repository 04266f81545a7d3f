/*
 * Prepares wavetable banks for the moment law and renders samples from them.
 * MomentResources::prepare compiles the program's reconstructions and builds the shared tables,
 * MomentWavetable::make gives a source its own state plus a reference to one compiled bank, and
 * MomentSource::process runs one step per sample. Failures to compile a bank are kept as data and
 * surface when a source using it is processed. start_note and copy_checkpoint rewrite the source's
 * state in place, leaving its bank and step record as they are.
 */
#include "synth-core/modular/runtime/moment_source.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/check.hpp"
#include "dsp-core/periodic/harmonic_table.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/kernels/phase/phase.hpp"
#include "synth-core/modular/runtime/wavetable_node.hpp"
#include "synth-core/phase_reconstruction/reconstructed_oscillator.hpp"

namespace qz::synth {

// ---- the compiled bank -------------------------------------------------------

Result<std::shared_ptr<const CompiledMomentBank>, MixturePreparationError> CompiledMomentBank::prepare(
    const dsp::SharedBacking<WavetableReconstruction>& reconstruction, double graph_rate) {
  QZ_CHECK(reconstruction.get() != nullptr, "compiled moment bank reads a reconstruction");
  // The lookup rate is fixed here at 32 times the graph rate, for example 1,536,000 for 48,000.
  // process later demands this exact value, so the factor has to agree in both places.
  auto geometry = MixtureGeometry::make(reconstruction, 32.0 * graph_rate);
  if (!geometry) return std::unexpected(geometry.error());
  auto plan = MixturePlan::bind_rate(*geometry, {});
  if (!plan) return std::unexpected(plan.error());
  // The bank goes to its final heap address before it is filled, because the mixture keeps a
  // pointer to plan_ inside it. The constructor is private, which rules out std::make_shared. An
  // early error return below drops this pointer and frees the half-built bank.
  std::shared_ptr<CompiledMomentBank> bank(new CompiledMomentBank(std::move(*plan)));
  const WavetableReconstruction& r = *reconstruction;
  // The cells prepared once here, so the reader path takes the fast
  // projection for each piece.
  bank->prepared_.resize(r.taylor_levels.size());
  for (std::size_t l = 0; l < r.taylor_levels.size(); ++l) {
    for (std::size_t j = 0; j < r.taylor_levels[l].records.size(); ++j) {
      // Levels and frames go in here in the order of the Taylor records, because the item loop
      // below picks up its cells by the same [l][j].
      bank->prepared_[l].push_back(PreparedCell::prepare(r.storage->levels[l].tables.frames[j].rows));
    }
  }
  bank->items_.reserve(r.taylor_levels.size());
  for (std::size_t l = 0; l < r.taylor_levels.size(); ++l) {
    std::vector<PreparedMixtureItem> level;
    level.reserve(r.taylor_levels[l].records.size());
    for (std::size_t j = 0; j < r.taylor_levels[l].records.size(); ++j) {
      const auto& coefficients = r.taylor_levels[l].records[j].coefficients;
      const auto taylor = dsp::taylor::prepare_coefficients(coefficients, r.harmonic_work, coefficients.size());
      if (!taylor) return std::unexpected(MixturePreparationError::TaylorPreparation);
      PreparedMixtureItem item;
      item.item.harmonic_count = coefficients.size();
      item.item.bounds = taylor->bounds;
      item.cells = r.storage->levels[l].tables.frames[j].rows;
      item.prepared = bank->prepared_[l][j];
      level.push_back(item);
    }
    bank->items_.push_back(std::move(level));
  }
  bank->components_.reserve(bank->items_.size());
  // Components are made once items_ has its last level, and the mixture is pointed at them after
  // that. None of these arrays may grow or be reassigned later, since the mixture refers to the
  // bank's own storage.
  for (const auto& level : bank->items_) bank->components_.push_back({level});
  bank->mixture_.plan = &bank->plan_;
  bank->mixture_.components = bank->components_;
  bank->mixture_.magnitude_bound = r.taylor_bound_a;
  bank->mixture_.error_coefficient = r.template_bound;
  bank->reads_ = {r.levels, r.hulls};
  bank->graph_rate_ = graph_rate;
  return std::shared_ptr<const CompiledMomentBank>(std::move(bank));
}

std::shared_ptr<const MomentResources> MomentResources::prepare(const Program& program, float graph_rate) {
  const ProgramRecord& record = program.record();
  const std::vector<ExecutableNode>& nodes = record.nodes.nodes;
  const bool any = std::any_of(nodes.begin(), nodes.end(),
                               [](const ExecutableNode& n) { return n.phase_source_law == PhaseSourceLaw::moment20; });
  // A null result means that no node uses the moment law, so neither banks nor tables are built.
  if (!any) return nullptr;
  auto out = std::make_shared<MomentResources>();
  const auto& reconstructions = record.assets.reconstructions;
  out->banks.resize(reconstructions.size());
  for (std::size_t i = 0; i < reconstructions.size(); ++i) {
    // The slot stays empty but is kept, so a bank's position in the program is also its index in
    // banks.
    if (!reconstructions[i]) continue;
    auto bank = CompiledMomentBank::prepare(reconstructions[i], static_cast<double>(graph_rate));
    // A bank that fails to compile does not stop the others. On success the InvalidRate value is a
    // filler: process reads the failure only when the bank pointer is null.
    out->banks[i] = bank ? MomentBankEntry{std::move(*bank), MixturePreparationError::InvalidRate}
                         : MomentBankEntry{nullptr, bank.error()};
  }
  out->decimators = std::make_shared<const DecimatorCoefficientTable>(
      DecimatorCoefficientTable{ReconstructedPhasePlan::make().decimator});
  out->prefilter = std::make_shared<const PrefilterCoefficients>(PrefilterCoefficients::make());
  return out;
}

std::unique_ptr<MomentWavetable> MomentWavetable::make(const MomentResources& resources, std::uint64_t bank_position,
                                                       float sample_rate, float start_phase, bool renders) {
  QZ_CHECK(resources.decimators != nullptr, "prepared source reconstruction");
  QZ_CHECK(resources.prefilter != nullptr, "prepared moment prefilter");
  // An entry must exist, but it may be one that holds a failure. The source is still built then,
  // and process returns the stored cause.
  QZ_CHECK(bank_position < resources.banks.size() && resources.banks[bank_position].has_value(),
           "compiled moment bank");
  auto m = std::make_unique<MomentWavetable>(
      MomentWavetable{MomentSource::build_state(static_cast<double>(sample_rate), static_cast<double>(start_phase), 0,
                                                resources.decimators, resources.prefilter),
                      *resources.banks[bank_position], moment_integration_controls(cpu::features().avx2), nullptr});
  // process stops on a source without this record, so a source that will be rendered has to be
  // made with renders set.
  if (renders) m->result = std::make_unique<MomentStepResult>();
  return m;
}

// ---- the source ----------------------------------------------------------------

void MomentSource::start_note(MomentSourceState& s, double start_phase) noexcept {
  // The whole window is replaced first; setting the phase before this would lose it.
  s.window = ReconstructionHistory{};
  s.window.phase = std::isfinite(start_phase) ? phase::wrap(start_phase) : 0.0;
  // Written as a negated comparison so that NaN is caught as well as a wrap result of exactly 1.0.
  // The phase stored is therefore below 1.
  if (!(s.window.phase < 1.0)) s.window.phase = 0.0;
  s.window.filled = false;
  *s.decimator.state = DecimatorState<double>{};
  s.prefilter_history = PrefilterHistory{};
  s.prefilter_ring = PrefilterRing{};
  // The optional parts are reset through their pointers, so a source that has them keeps its
  // storage and one without them is left without.
  if (s.dense) *s.dense = DecimatorState<dsp::RealInterval>{};
  if (s.alignment) *s.alignment = AlignmentHistory{};
}

void MomentSource::copy_checkpoint(WavetableSource& target, const WavetableSource& source) noexcept {
  // Both sources must be of the same kind, because the moment state is copied into storage the
  // target already owns; nothing is allocated to make up a difference. The alignment check below
  // serves the same end.
  QZ_CHECK((target.moment == nullptr) == (source.moment == nullptr), "checkpoint program binds source law");
  target.phase = source.phase;
  target.tuning = source.tuning;
  target.bank = source.bank;
  if (!source.moment) return;
  MomentSourceState& t = target.moment->state;
  const MomentSourceState& s = source.moment->state;
  QZ_CHECK((t.alignment == nullptr) == (s.alignment == nullptr), "checkpoint alignment: %d != %d",
           t.alignment != nullptr, s.alignment != nullptr);
  *t.decimator.state = *s.decimator.state;
  t.window = s.window;
  t.prefilter_history = s.prefilter_history;
  t.prefilter_ring = s.prefilter_ring;
  *t.dense = *s.dense;
  if (t.alignment) *t.alignment = *s.alignment;
  t.sample_rate = s.sample_rate;
}

// Clears the possible refusals first, then renders into the step record, and commits that record
// to the state only if the render succeeded. A source without moment state takes the ordinary
// wavetable path and leaves work untouched.
Result<float, InstrumentRenderFault::Cause> MomentSource::process(WavetableSource& source, std::span<const float> in,
                                                                  std::span<const float> c, float sample_rate,
                                                                  StagedWork& work) noexcept {
  if (!source.moment) return WavetableSource::process(source, in, c, sample_rate);
  MomentWavetable& m = *source.moment;
  if (!m.bank.bank) return std::unexpected(InstrumentRenderFault::Cause{m.bank.failure});
  QZ_CHECK(in.size() >= 5 && c.size() >= 8, "wavetable node ports");
  // The limits are symmetric, so negative frequencies pass: at 48,000 the range is -21,600 to
  // 21,600. std::clamp needs lo <= hi, which the check below enforces; a negative or NaN sample
  // rate stops there.
  const float lo = -0.45f * sample_rate;
  const float hi = 0.45f * sample_rate;
  QZ_CHECK(lo <= hi, "wavetable frequency bounds");
  const float f = std::clamp(tuning::key_frequency(source.tuning, in, c), lo, hi);
  const MomentStepInput input{static_cast<double>(in[3]) * static_cast<double>(c[7]), f, c[3], c[4] + in[4]};
  using E = PhaseReconstructionError;
  const double expected = 32.0 * static_cast<double>(m.state.sample_rate);
  const double actual = m.bank.bank->lookup_rate();
  // Exact comparison works because scaling by 32 only shifts the exponent, so equal sample rates
  // give equal products. A bank compiled for 44,100 and a source at 48,000 yield 1,411,200 against
  // 1,536,000 and are refused.
  if (actual != expected) {
    StagedWork::merge_step(work, PhaseMixtureWork{});
    return std::unexpected(InstrumentRenderFault::Cause{E{E::LookupRateMismatch{expected, actual}}});
  }
  if (!mixture::default_arithmetic()) {
    return std::unexpected(InstrumentRenderFault::Cause{E{E::UnsupportedArithmetic{}}});
  }
  const MixtureStepContext context{&m.bank.bank->mixture(), m.controls, m.controls.flags, &m.bank.bank->reads(),
                                   static_cast<double>(m.state.sample_rate)};
  QZ_CHECK(m.result != nullptr, "a rendering moment source holds its step record");
  MomentStepResult& r = *m.result;
  auto step = moment_reconstruction::render(m.state, input, context, r);
  // Merged before the result is examined, so the work of a failed step is counted too.
  StagedWork::merge_step(work, r.work);
  if (!step) return std::unexpected(InstrumentRenderFault::Cause{std::move(step.error())});
  moment_reconstruction::commit(m.state, r);
  const auto sample = static_cast<float>(r.value);
  // Tested after narrowing, since a finite double such as 1e39 lies outside the range of float.
  if (!std::isfinite(sample))
    return std::unexpected(InstrumentRenderFault::Cause{InstrumentRenderFault::NonfiniteSample{}});
  return sample;
}

}  // namespace qz::synth
