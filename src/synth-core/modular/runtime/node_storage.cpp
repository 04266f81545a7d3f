/*
 * Turns one executable node and its storage plan into the row of run-time data the node starts
 * from: parameter values, smoothers, live masks, kernel state and, where planned, a modulation
 * overlay. build_row first checks that plan and node agree, then fills the binary32 values and
 * passes them to build_state, which picks the kernel by the family named in the plan. Nothing is
 * kept between calls, so a row depends on the arguments and on prepared data such as the shared
 * phase plan. Some kernels leave here incomplete and are bound to their banks later by the voice.
 */
#include "synth-core/modular/runtime/node_storage.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/check.hpp"

namespace qz::synth {

namespace {

// Shared by the two function generator families, so the binary32 and binary64 forms decide gating
// by the same test.
bool gated(const NodeKind& kind) noexcept { return kind.function_generator_mode() == FunctionGeneratorMode::gated; }

}  // namespace

// Builds the starting kernel for one family. The span c holds the controls as binary32, in
// parameter order; cases that need full precision go back to node.parameters instead. Cases that
// index c directly check its length first, because a span does not check its bounds. The function
// is noexcept, so an exception from one of the allocations below would end the program rather than
// reach build_row.
NodeState NodeStorage::build_state(const ExecutableNode& node, NodeFamily family, float sample_rate,
                                   std::span<const float> c, std::uint32_t node_seed) noexcept {
  NodeState state;
  state.family = family;
  // A port past the end of the input list counts as unwired, so a caller may ask about an optional
  // port without knowing how many the node has: with three inputs, wired(8) is false and reads
  // nothing. The lambda refers to node, so a callee must not keep it after node is gone.
  const auto wired = [&node](std::size_t port) {
    return port < node.inputs.size() && !node.inputs[port].sources.empty();
  };
  switch (family) {
    case NodeFamily::oscillator: {
      OscillatorNodeState s;
      s.numerics = static_cast<OscillatorNumerics>(node.clock_mode);
      // Checked for every numerics mode, though only the phase-based ones read control 5, the
      // start phase.
      QZ_CHECK(c.size() >= 6, "oscillator node controls");
      if (s.numerics == OscillatorNumerics::ordinary) {
        s.oscillator = Oscillator::make(sample_rate, node.kind.selector);
      } else {
        s.phase = PhaseState::make(sample_rate, node.kind.selector, c[5]);
        // The binary64 form starts at the stored phase itself.
        if (s.numerics == OscillatorNumerics::wide)
          s.phase.set_phase_wide(parameter_reads::binary64_at(node.parameters, 5));
      }
      state.kernel = s;
      break;
    }
    case NodeFamily::lfo:
      QZ_CHECK(!c.empty(), "lfo node controls");
      state.kernel = LfoNode::make(sample_rate, node.kind.selector, c[0], node.lfo_phase_law);
      break;
    case NodeFamily::envelope: state.kernel = runtime::build_envelope_state(sample_rate, c, node.envelope_law); break;
    case NodeFamily::filter:
      state.kernel = std::make_unique<SvfNode>(SvfNode::make(sample_rate, node.kind.selector));
      break;
    case NodeFamily::fm_legacy:
      QZ_CHECK(node.phase_source_law != PhaseSourceLaw::moment20, "compiler restricts Moment20 to wavetables");
      QZ_CHECK(c.size() >= 7, "FM operator node controls");
      // Both forms start from the binary32 control 5; the reconstructed one merely widens it to
      // double and also needs the shared prepared phase plan. Compare fm_numerics below, which
      // reads the same parameter as binary64.
      state.kernel = node.phase_source_law == PhaseSourceLaw::reconstructed20
                         ? FmOperatorSource::make_reconstructed(static_cast<double>(sample_rate),
                                                                static_cast<double>(c[5]), PhasePlanHolder::prepared())
                         : FmOperatorSource::make(c[5]);
      break;
    case NodeFamily::wavetable:
      QZ_CHECK(c.size() >= 8, "wavetable node controls");
      // Bound to its prepared bank by the voice, which holds the program; a
      // moment-law source also takes its moment state there, from the
      // instrument's prepared moment resources.
      state.kernel = WavetableSource::make(c[5]);
      break;
    case NodeFamily::filter_bank: {
      auto bank = std::make_unique<BankAdapter>(BankAdapter::make(sample_rate));
      // Set while the local pointer still owns the bank, since the move on the next line leaves it
      // null.
      bank->sections_read = node.bank_sections_used;
      state.kernel = std::move(bank);
      break;
    }
    case NodeFamily::wavefolder: state.kernel = WavefolderNode{}; break;
    case NodeFamily::comb: {
      const auto layout = comb_memory::prepare_layout(node, sample_rate);
      // The layout is optional and is dereferenced on the next line, so this check has to come
      // first.
      QZ_CHECK(layout.has_value(), "prepared comb layout");
      state.kernel = std::make_unique<CombState>(CombNode::prepare({*layout, node.kind.comb_mode()}, 0, c));
      break;
    }
    case NodeFamily::spectral_morph:
      // Bound to its prepared bank by the voice, which holds the program.
      state.kernel = std::make_unique<SpectralBankAdapter>(SpectralBankAdapter::make(
          node.kind.count, sample_rate, c, node.kind.spectral_interpolation() == SpectralInterpolation::cartesian));
      break;
    case NodeFamily::contour_envelope:
      QZ_CHECK(c.size() >= 11, "contour envelope node controls");
      // Eleven controls are required, but only the first nine become contour settings.
      state.kernel = std::make_unique<ContourAdapter>(
          ContourAdapter::make(sample_rate, ContourSettings::from_controls(c.first(9))));
      break;
    case NodeFamily::additive:
      state.kernel =
          std::make_unique<AdditivePartialAdapter>(AdditivePartialAdapter::make(node.kind.count, sample_rate, c));
      break;
    case NodeFamily::sync_oscillator:
      state.kernel = std::make_unique<SyncOscillatorNode>(
          sync::new_sync_adapter(sample_rate, node.kind.selector, node.source_filter, c, wired(8)));
      break;
    case NodeFamily::multi_wave:
      state.kernel = std::make_unique<MultiWaveNode>(MultiWaveNode::make(sample_rate, node.source_filter, c, wired(8)));
      break;
    case NodeFamily::unison:
      state.kernel =
          std::make_unique<UnisonAdapter>(UnisonAdapter::make(node.kind.count, sample_rate, node.kind.selector, c));
      break;
    case NodeFamily::ladder:
      state.kernel = std::make_unique<LadderNode>(LadderNode::make(sample_rate, node.kind.selector));
      break;
    case NodeFamily::musical_clock: {
      MusicalClock clock;
      clock.quadrature = node.clock_outputs_used ? 1 : 0;
      state.kernel = clock;
      break;
    }
    case NodeFamily::state_variable:
      state.kernel = std::make_unique<StateVariableNode>(StateVariableNode::make(sample_rate));
      break;
    // The seed comes from the caller and matters only to this family and colored_noise; the other
    // cases ignore it.
    case NodeFamily::noise: state.kernel = WhiteNoiseState{node_seed}; break;
    case NodeFamily::sample_hold: state.kernel = SampleHoldState{}; break;
    case NodeFamily::slew: state.kernel = SlewAdapter::make(sample_rate, node.kind.selector, c); break;
    case NodeFamily::stateless: state.kernel = UtilityNode::make(node.kind, c); break;
    case NodeFamily::unit_delay: state.kernel = UnitDelayState{}; break;
    case NodeFamily::step_sequencer: state.kernel = StepClockState{}; break;
    case NodeFamily::trigger_delay:
      state.kernel =
          std::make_unique<TriggerDelayAdapter>(TriggerDelayAdapter::make(sample_rate, node.kind.count, wired));
      break;
    case NodeFamily::colored_noise:
      state.kernel = std::make_unique<NoiseAdapter>(NoiseAdapter::make(
          sample_rate, node.kind.count, node.kind.code == NodeKindCode::physical_noise, node_seed, c));
      break;
    case NodeFamily::function_generator:
      state.kernel =
          std::make_unique<FunctionGeneratorState>(MsegNode::make(sample_rate, gated(node.kind), node.kind.count, c));
      break;
    case NodeFamily::function_generator_numerics: {
      // Read as binary64 whatever the storage precision of the parameters.
      std::array<double, 10 + 3 * kMaxMsegSegments> wide{};
      // Limits the copy to the fixed array. Only the first count entries are handed on, so the
      // maker sees the parameters present and not the zeros that pad the rest of the array.
      const std::size_t count = std::min(node.parameters.size(), wide.size());
      for (std::size_t i = 0; i < count; ++i) wide[i] = parameter_reads::binary64_at(node.parameters, i);
      state.kernel = std::make_unique<FunctionGeneratorState>(
          MsegNode::make_wide(sample_rate, gated(node.kind), node.kind.count, std::span(wide).first(count)));
      break;
    }
    case NodeFamily::sample_hold_bank:
      state.kernel = std::make_unique<SampleHoldAdapter>(SampleHoldAdapter::make(node.kind.count, wired));
      break;
    case NodeFamily::control_sequencer:
      state.kernel = std::make_unique<ControlSequenceAdapter>(
          ControlSequenceAdapter::make(sample_rate, node.kind.count, c, node.inputs.size(), wired));
      break;
    case NodeFamily::sequential_switch: {
      SwitchAdapter s;
      // Restart runs before the wiring flags are written, so nothing it does to the adapter can
      // overwrite them.
      SwitchAdapter::restart(s, c);
      s.clock_wired = wired(0);
      s.reset_wired = wired(1);
      s.address_wired = wired(3);
      state.kernel = s;
      break;
    }
    case NodeFamily::fm_numerics: {
      QZ_CHECK(node.phase_source_law != PhaseSourceLaw::moment20, "native FM does not grant Moment20");
      const bool reconstructed = node.phase_source_law == PhaseSourceLaw::reconstructed20;
      // The plan pointer goes with the mode: the prepared plan for the reconstructed form, null
      // for the plain one. Change both choices together.
      state.kernel =
          Fm64Source::prepare(static_cast<double>(sample_rate), parameter_reads::binary64_at(node.parameters, 5),
                              reconstructed ? Fm64Source::kReconstructed : Fm64Source::kPlain,
                              reconstructed ? &PhasePlanHolder::prepared() : nullptr);
      break;
    }
    case NodeFamily::ladder_numerics:
      state.kernel = std::make_unique<PreciseLadderNode>(PreciseLadderNode::make(sample_rate, node.kind.selector));
      break;
    case NodeFamily::state_variable_numerics:
      state.kernel = std::make_unique<PreciseSvfNode>(PreciseSvfNode::make(sample_rate));
      break;
    case NodeFamily::wide_control:
      state.kernel = WideValueAdapter::make(
          node.kind.code, static_cast<std::uint8_t>(std::min<std::uint64_t>(node.kind.count, 255)), c, wired);
      break;
    // The family is already recorded, and the kernel keeps its default value. Because of this
    // default, a new family that does need a kernel gets no missing-case warning from the usual
    // switch check and ends up here.
    default: break;  // families whose kernels keep their state in the voice's state block
  }
  return state;
}

// Builds the complete row for one node and returns it by value; the row owns its heap parts,
// including the overlay.
NodeStorageRow NodeStorage::build_row(const ExecutableNode& node, float sample_rate, std::uint32_t node_seed,
                                      const RowPlan& plan) {
  // The plan must be the one made for this node.
  QZ_CHECK(plan.kind == node.kind, "node storage kind");
  // The plan chooses the family and the storage form, while the node supplies the selector, laws
  // and controls. If the two disagreed, a kernel could be built from controls meant for another
  // layout.
  QZ_CHECK(plan.phase_source_law == node.phase_source_law, "node storage source law");
  QZ_CHECK(plan.fm_numerics == node.fm_numerics, "node storage FM arithmetic law");
  QZ_CHECK(plan.binary64_signals == node.binary64_signals, "node storage signal law");
  QZ_CHECK(plan.binary64_parameters == node.binary64_parameters, "node storage parameter law");
  const ParameterStoragePlan& pp = plan.parameters;
  const std::size_t authored = node.parameters.size();
  // The plan counts binary64 parameters and binary32 values in separate fields, so the count to
  // compare depends on the storage form.
  const std::uint64_t planned = plan.binary64_parameters ? pp.parameters : pp.values32;
  QZ_CHECK(authored == planned, "complete control catalog");
  QZ_CHECK(authored == node.kind.parameters().size(), "complete smoother catalog");

  NodeStorageRow row;
  // The state builder sees binary32 values only (binary64 ones rounded).
  ParameterRow& params = row.parameters;
  params.values32 = parameter_reads::binary32_values(node.parameters);
  // Must follow the line that fills values32, because the state builder reads its controls from
  // there.
  row.state = build_state(node, plan.state.state_class, sample_rate, params.values32, node_seed);
  params.smoothers = smoothers::build(node.parameters, node.kind.parameters(), sample_rate, pp.form);
  // Kept in addition to the binary32 values, which are filled for every node; otherwise values64
  // stays as constructed.
  if (plan.binary64_parameters) params.values64 = parameter_reads::binary64_values(node.parameters);
  params.active_mask = live_mask_word(authored, 0);
  // Counts the 64-bit mask words needed beyond the first, rounding up: 64 parameters give 0, 65
  // give 1, 128 give 1 and 129 give 2. The guard matters for a node with no parameters, where the
  // unsigned subtraction would wrap and ask for a huge number of words.
  const std::uint64_t words = authored > 64 ? (authored - 64 + 63) / 64 : 0;
  params.extended_masks.resize(words);
  // Word 0 is already in active_mask, hence the shift by one. With 130 parameters there are two
  // extended words, filled from mask words 1 and 2.
  for (std::uint64_t j = 0; j < words; ++j) params.extended_masks[j] = live_mask_word(authored, j + 1);
  // Second level: the same helper is applied to the number of extended words, not parameters, so
  // that a reader can tell which of those words are in use.
  params.extended_active = live_mask_word(words, 0);
  if (plan.overlay) {
    auto overlay = EffectiveOverlay::build(node.modulation, node.kind.parameters(), sample_rate, *plan.overlay);
    // The build may yield nothing even when an overlay was planned. The row's pointer then stays
    // null, so readers must test the pointer and not the plan.
    if (overlay) row.overlay = std::make_unique<EffectiveOverlay>(std::move(*overlay));
  }
  return row;
}

}  // namespace qz::synth
