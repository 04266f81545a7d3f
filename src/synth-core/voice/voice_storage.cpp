#include "synth-core/voice/voice_storage.hpp"

#include <algorithm>

#include "base/check.hpp"
#include "dsp-core/memory/exact_layout.hpp"
#include "synth-core/modular/runtime/node_storage.hpp"
#include "synth-core/modular/runtime/source_states.hpp"

namespace qz::synth {
namespace {

using dsp::StorageLayoutError;
using dsp::StorageSize;
using Size = Result<StorageSize, StorageLayoutError>;

constexpr std::uint64_t k60 = std::uint64_t{1} << 60;
constexpr std::uint64_t k61 = std::uint64_t{1} << 61;

Size total_of(std::initializer_list<Size> parts) {
  StorageSize total;
  for (const Size& p : parts) {
    if (!p) return p;
    auto next = StorageSize::plus(total, *p);
    if (!next) return next;
    total = *next;
  }
  return total;
}

template <class T>
Size one() {
  return dsp::array_size<T>(1);
}

Size none() { return StorageSize{}; }

SmootherForm smoother_form(Precision store, ControlPrecision controls) noexcept {
  if (store == Precision::binary64) return SmootherForm::binary64_one_pole;
  return controls == ControlPrecision::precise ? SmootherForm::effect : SmootherForm::binary32_one_pole;
}

Size smoother_bytes(SmootherForm form, std::uint64_t n) {
  switch (form) {
    case SmootherForm::binary32_one_pole: return dsp::array_size<OnePole32>(n);
    case SmootherForm::effect: return dsp::array_size<fx::ParameterSmoother>(n);
    case SmootherForm::binary64_one_pole: return dsp::array_size<ScaledSmoother>(n);
  }
  QZ_UNREACHABLE("smoother form");
}

bool wide_control(const ExecutableNode& node) noexcept {
  switch (node.kind.code) {
    case NodeKindCode::sample_hold:
    case NodeKindCode::sample_hold_bank:
    case NodeKindCode::sequential_switch:
    case NodeKindCode::unit_delay: return node.binary64_signals;
    default: return false;
  }
}

// The reconstructed or moment source pieces: the record and the rest.
// One record per piece.
Size source_parts(std::uint8_t parts) { return StorageSize{parts * sizeof(ReconstructedSourcePart), parts}; }

Result<StatePlan, StorageLayoutError> plan_state(const ExecutableNode& node, float internal_rate) {
  StatePlan s;
  s.kind = node.kind;
  const std::uint64_t n = node.kind.count;
  const auto with = [&](StateClass c, Size size) -> Result<StatePlan, StorageLayoutError> {
    s.state_class = c;
    if (!size) return std::unexpected(size.error());
    s.size = *size;
    return s;
  };
  const auto invalid = [] { return std::unexpected(StorageLayoutError::InvalidShape); };
  if (wide_control(node)) {
    return with(StateClass::wide_control,
                node.kind.code == NodeKindCode::sample_hold_bank ? one<WideSampleHoldBank>() : none());
  }
  switch (node.kind.code) {
    case NodeKindCode::oscillator:
      s.sub = node.kind.selector;
      s.secondary = static_cast<std::uint8_t>(node.clock_mode);
      return with(StateClass::oscillator, none());
    case NodeKindCode::sync_oscillator: return with(StateClass::sync_oscillator, one<SyncOscillatorNode>());
    case NodeKindCode::multi_wave_oscillator: return with(StateClass::multi_wave, one<MultiWaveNode>());
    case NodeKindCode::wavefolder: return with(StateClass::wavefolder, none());
    case NodeKindCode::comb_resonator: {
      auto layout = CombLayout::make(internal_rate, node.kind.minimum_frequency_hz);
      if (!layout) return invalid();
      s.comb = *layout;
      return with(StateClass::comb, total_of({one<CombState>(), dsp::array_size<double>(layout->capacity)}));
    }
    case NodeKindCode::fm_operator: {
      s.sub = static_cast<std::uint8_t>(node.phase_source_law);
      const StateClass c = node.fm_numerics ? StateClass::fm_numerics : StateClass::fm_legacy;
      switch (node.phase_source_law) {
        case PhaseSourceLaw::legacy_point: return with(c, none());
        case PhaseSourceLaw::reconstructed20:
          // The reconstructed phase state, in a block of its own in either
          // arithmetic (its plan is the process's, held by reference).
          s.source_parts = 1;
          return with(c, one<ReconstructedPhaseState>());
        case PhaseSourceLaw::moment20: return invalid();
      }
      return invalid();
    }
    case NodeKindCode::additive: {
      if (n < 1 || n > kMaxPartials) return invalid();
      s.count = n;
      s.many_partials = n >= 4;
      return with(StateClass::additive, total_of({one<AdditivePartialAdapter>(), dsp::array_size<AdditivePartial>(n)}));
    }
    case NodeKindCode::wavetable: {
      if (!node.bank_bound) return invalid();
      s.bank_position = node.bank_position;
      s.sub = static_cast<std::uint8_t>(node.phase_source_law);
      switch (node.phase_source_law) {
        case PhaseSourceLaw::legacy_point: return with(StateClass::wavetable, none());
        case PhaseSourceLaw::moment20: s.source_parts = 4; return with(StateClass::wavetable, source_parts(4));
        case PhaseSourceLaw::reconstructed20: return invalid();
      }
      return invalid();
    }
    case NodeKindCode::lfo: s.secondary = node.lfo_phase_law ? 1 : 0; return with(StateClass::lfo, none());
    case NodeKindCode::envelope: s.sub = node.envelope_law ? 1 : 0; return with(StateClass::envelope, none());
    case NodeKindCode::filter: return with(StateClass::filter, one<SvfNode>());
    case NodeKindCode::state_variable_filter:
      return node.filter_numerics ? with(StateClass::state_variable_numerics, one<PreciseSvfNode>())
                                  : with(StateClass::state_variable, one<StateVariableNode>());
    case NodeKindCode::ladder_filter:
      return node.filter_numerics ? with(StateClass::ladder_numerics, one<PreciseLadderNode>())
                                  : with(StateClass::ladder, one<LadderNode>());
    case NodeKindCode::filter_bank: return with(StateClass::filter_bank, one<BankAdapter>());
    case NodeKindCode::noise: return with(StateClass::noise, none());
    case NodeKindCode::colored_noise: return with(StateClass::colored_noise, one<NoiseAdapter>());
    case NodeKindCode::physical_noise: s.secondary = 1; return with(StateClass::colored_noise, one<NoiseAdapter>());
    case NodeKindCode::sample_hold: return with(StateClass::sample_hold, none());
    case NodeKindCode::sample_hold_bank: return with(StateClass::sample_hold_bank, one<SampleHoldAdapter>());
    case NodeKindCode::slew: return with(StateClass::slew, none());
    case NodeKindCode::step_sequencer: return with(StateClass::step_sequencer, none());
    case NodeKindCode::musical_clock: return with(StateClass::musical_clock, none());
    case NodeKindCode::sequential_switch: return with(StateClass::sequential_switch, none());
    case NodeKindCode::control_sequencer: return with(StateClass::control_sequencer, one<ControlSequenceAdapter>());
    case NodeKindCode::trigger_delay: return with(StateClass::trigger_delay, one<TriggerDelayAdapter>());
    case NodeKindCode::unit_delay: return with(StateClass::unit_delay, none());
    case NodeKindCode::performance:
    case NodeKindCode::mixer:
    case NodeKindCode::vca:
    case NodeKindCode::math:
    case NodeKindCode::constant:
    case NodeKindCode::output: return with(StateClass::stateless, none());
    case NodeKindCode::contour_envelope: return with(StateClass::contour_envelope, one<ContourAdapter>());
    case NodeKindCode::function_generator: {
      if (n < 1 || n > kMaxFunctionSegments) return invalid();
      s.count = n;
      if (node.function_numerics) {
        return with(StateClass::function_generator_numerics, one<FunctionGeneratorState>());
      }
      return with(StateClass::function_generator, one<FunctionGeneratorState>());
    }
    case NodeKindCode::spectral_morph: {
      if (n < 1 || n > kMaxPartials || !node.bank_bound) return invalid();
      s.count = n;
      s.many_partials = n >= 4;
      s.bank_position = node.bank_position;
      return with(StateClass::spectral_morph,
                  total_of({one<SpectralBankAdapter>(), dsp::array_size<AdditivePartial>(n)}));
    }
    case NodeKindCode::sample_player:
      if (!node.bank_bound) return invalid();
      s.bank_position = node.bank_position;
      return with(StateClass::sample_player, one<SampleAdapter>());
    case NodeKindCode::granular: {
      auto layout = GrainSlotLayout::for_grains(n);
      if (!layout) return std::unexpected(layout.error());
      if (!node.bank_bound) return invalid();
      s.grains = *layout;
      s.count = n;
      s.bank_position = node.bank_position;
      return with(StateClass::granular, total_of({one<GrainAdapter>(), dsp::array_size<GrainSlot>(layout->grains),
                                                  dsp::array_size<GrainWindowKey>(layout->ordered_grains),
                                                  dsp::array_size<GrainMemoCell>(layout->ring_capacity)}));
    }
    case NodeKindCode::unison:
      if (n < 1 || n > kMaxUnisonOscillators) return invalid();
      s.count = n;
      return with(StateClass::unison, total_of({one<UnisonAdapter>(), dsp::array_size<UnisonVoice>(n)}));
  }
  return invalid();
}

Result<RowPlan, StorageLayoutError> plan_row(const ExecutableNode& node, ControlPrecision controls, float rate) {
  RowPlan row;
  auto state = plan_state(node, rate);
  if (!state) return std::unexpected(state.error());
  row.state = *state;

  ParameterStoragePlan& p = row.parameters;
  const Precision store = node.parameters.domain();
  if (store == Precision::binary64 && (!node.binary64_parameters || controls != ControlPrecision::precise)) {
    return std::unexpected(StorageLayoutError::InvalidShape);
  }
  p.domain = store;
  p.parameters = p.smoothers = node.kind.parameters().size();
  p.form = smoother_form(store, controls);
  // Every row keeps the binary32 values: the node states are built from
  // them and the binary32 kernels read them.
  p.values32 = p.parameters;
  p.extra_masks = p.parameters == 0 ? 0 : (p.parameters + 63) / 64 - 1;
  auto smoothers = smoother_bytes(p.form, p.smoothers);
  auto values32 = dsp::array_size<float>(p.values32);
  auto values64 = dsp::array_size<double>(node.binary64_parameters ? p.parameters : 0);
  auto masks = dsp::array_size<std::uint64_t>(p.extra_masks);
  if (!smoothers || !values32 || !values64 || !masks) return std::unexpected(StorageLayoutError::CapacityOverflow);
  p.smoother_size = *smoothers;
  p.values32_size = *values32;
  p.values64_size = *values64;
  p.masks_size = *masks;

  auto overlay = OverlayTopology::plan(node.modulation, node.binary64_parameters);
  if (!overlay) return std::unexpected(overlay.error());
  row.overlay = *overlay;
  auto size = total_of({row.state.size, p.smoother_size, p.values32_size, p.values64_size, p.masks_size,
                        row.overlay ? row.overlay->size() : none()});
  if (!size) return std::unexpected(size.error());
  row.size = *size;
  row.kind = node.kind;
  row.fm_numerics = node.fm_numerics;
  row.binary64_signals = node.binary64_signals;
  row.binary64_parameters = node.binary64_parameters;
  row.phase_source_law = node.phase_source_law;
  return row;
}

template <class T>
StorageSize held_array(const std::vector<T>& v) noexcept {
  return v.capacity() == 0 ? StorageSize{} : StorageSize{v.capacity() * sizeof(T), 1};
}

template <class T>
StorageSize held_record(const std::unique_ptr<T>& p) noexcept {
  return p ? StorageSize{sizeof(T), 1} : StorageSize{};
}

void add(StorageSize& total, StorageSize part) noexcept {
  total.bytes += part.bytes;
  total.allocations += part.allocations;
}

// The blocks of a node's kernel state: the record of a state held in a
// block of its own, and the arrays inside the states that keep them.
StorageSize held_inside(const AdditivePartialAdapter& s) noexcept { return held_array(s.partials); }
StorageSize held_inside(const SpectralBankAdapter& s) noexcept { return held_array(s.partials); }
StorageSize held_inside(const UnisonAdapter& s) noexcept { return held_array(s.voices); }
StorageSize held_inside(const CombState& s) noexcept { return held_array(s.node.resonator.history.frames); }
StorageSize held_inside(const GrainAdapter& s) noexcept {
  StorageSize t = held_array(s.cloud.slots);
  add(t, held_array(s.cloud.memo.keys));
  add(t, held_array(s.cloud.memo.cells));
  return t;
}
template <class T>
StorageSize held_inside(const T&) noexcept {
  return {};
}

template <class T>
StorageSize held_state(const T&) noexcept {
  return {};
}
template <class T>
StorageSize held_state(const std::unique_ptr<T>& p) noexcept {
  StorageSize t = held_record(p);
  if (p) add(t, held_inside(*p));
  return t;
}
StorageSize held_state(const WideValue& v) noexcept { return held_record(v.bank); }
StorageSize held_block(const ReconstructedBlock& b) noexcept {
  return b ? StorageSize{sizeof(ReconstructedPhaseState), 1} : StorageSize{};
}
StorageSize held_state(const FmOperatorSource& s) noexcept { return held_block(s.reconstructed); }
StorageSize held_state(const Fm64Source& s) noexcept { return held_block(s.reconstructed); }

}  // namespace

Result<VoiceStoragePlan, StorageLayoutError> VoiceStoragePlan::make(const Program& program, float internal_rate) {
  const ProgramRecord& record = program.record();
  const std::vector<ExecutableNode>& nodes = record.nodes.nodes;
  if (nodes.size() > kMaxVoiceNodes) return std::unexpected(StorageLayoutError::InvalidShape);
  VoiceStoragePlan plan;
  plan.nodes = nodes.size();
  plan.signals = record.nodes.signal_count;
  plan.widest_inputs = record.widest_inputs;
  for (const ExecutableNode& n : nodes) plan.widest_outputs = std::max(plan.widest_outputs, n.output_count);
  const bool wide = record.document.signal_precision == Precision::binary64;
  const bool mono = record.document.play_mode.is_monophonic();
  const std::uint64_t lines =
      record.transport ? record.transport->delay_lines + (record.transport->note_gate_line ? 1 : 0) : 0;
  const auto fail = [](StorageLayoutError e) { return std::unexpected(e); };

  if (wide) {
    if (plan.signals >= k60 || plan.widest_inputs >= k60 || plan.widest_outputs >= k61) {
      return fail(StorageLayoutError::CapacityOverflow);
    }
    plan.signal_mode = SignalMode::binary64;
    if (record.transport && lines > 0) {
      if (lines >= k60) return fail(StorageLayoutError::CapacityOverflow);
      plan.signal_mode = SignalMode::binary64_with_timing;
      plan.timing64_lines = lines;
      auto t = dsp::array_size<TimingLine64>(lines);
      if (!t) return fail(t.error());
      plan.timing64 = *t;
    }
    auto signals = dsp::array_size<double>(plan.signals);
    auto scratch = total_of({dsp::array_size<double>(plan.widest_inputs), dsp::array_size<float>(plan.widest_inputs),
                             dsp::array_size<float>(plan.widest_outputs)});
    if (!signals || !scratch) return fail(StorageLayoutError::CapacityOverflow);
    plan.signals64 = *signals;
    plan.scratch64 = *scratch;
    auto base =
        total_of({one<WideGraph>(), plan.signals64, plan.scratch64, mono ? one<WideGlide>() : none(), plan.timing64});
    if (!base) return fail(base.error());
    plan.base64 = *base;
  } else {
    if (plan.signals >= k61 || plan.widest_inputs >= k61) return fail(StorageLayoutError::CapacityOverflow);
    auto signals = dsp::array_size<float>(plan.signals);
    auto scratch = dsp::array_size<float>(plan.widest_inputs);
    if (!signals || !scratch) return fail(StorageLayoutError::CapacityOverflow);
    plan.signals32 = *signals;
    plan.scratch32 = *scratch;
    if (record.transport && lines > 0) {
      if (lines >= k61) return fail(StorageLayoutError::CapacityOverflow);
      plan.timing32_present = true;
      plan.timing32_lines = lines;
      auto t = dsp::array_size<TimingLine32>(lines);
      if (!t) return fail(t.error());
      plan.timing32 = *t;
    }
  }

  plan.reconstructed = std::any_of(nodes.begin(), nodes.end(), [](const ExecutableNode& n) {
    return n.phase_source_law != PhaseSourceLaw::legacy_point;
  });
  if (plan.reconstructed) {
    plan.transport_words = record.transport ? record.transport->ring_length : 0;
    auto t = total_of({one<ReconstructionTransport>(), dsp::array_size<std::uint64_t>(plan.transport_words)});
    if (!t) return fail(t.error());
    plan.transport = *t;
  } else {
    auto t = total_of({one<PlainTransport>(), dsp::array_size<TransportPart>(1), dsp::array_size<TransportPart>(1)});
    if (!t) return fail(t.error());
    plan.transport = *t;
  }

  auto rows = dsp::array_size<NodeStorageRow>(plan.nodes);
  if (!rows) return fail(rows.error());
  plan.node_rows = *rows;
  auto total = total_of({plan.node_rows, plan.signals32, plan.scratch32, plan.transport});
  if (!total) return fail(total.error());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    auto row = plan_row(nodes[i], record.document.control_precision, internal_rate);
    if (!row) return fail(row.error());
    plan.rows[i] = *row;
    total = StorageSize::plus(*total, row->size);
    if (!total) return fail(total.error());
  }
  if (!wide && mono) {
    auto glide = one<VoiceGlide>();
    plan.glide = *glide;
  }
  total = total_of({*total, plan.timing32, plan.base64, plan.glide});
  if (!total) return fail(total.error());
  plan.total = *total;
  return plan;
}

RowPlan VoiceStoragePlan::row(const VoiceStoragePlan& plan, std::uint64_t index) noexcept {
  QZ_CHECK(index < kMaxVoiceNodes, "index out of range: row %llu of 128", static_cast<unsigned long long>(index));
  const RowPlan& row = plan.rows[index];
  QZ_CHECK(row.parameters.domain.has_value(), "compiled node storage row");
  return row;
}

std::vector<NodeStorageRow> VoiceStorage::build_rows(const Program& program, const VoiceStoragePlan& plan,
                                                     std::uint64_t voice, float sample_rate,
                                                     std::span<const modular::parameters::ParameterValues> values) {
  const ProgramRecord& record = program.record();
  const std::vector<ExecutableNode>& nodes = record.nodes.nodes;
  QZ_CHECK(nodes.size() == plan.nodes, "voice storage plan of %llu nodes for %zu",
           static_cast<unsigned long long>(plan.nodes), nodes.size());
  QZ_CHECK(values.empty() || values.size() == nodes.size(), "compiled matrix row");
  std::vector<NodeStorageRow> rows;
  rows.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const RowPlan row_plan = VoiceStoragePlan::row(plan, i);
    const std::uint32_t seed = node_seed(nodes[i].stochastic_identity, voice);
    // A node with other values is a copy (built beside the voice's storage).
    std::optional<ExecutableNode> resolved;
    if (!values.empty()) {
      resolved = nodes[i];
      resolved->parameters = values[i];
    }
    const ExecutableNode& node = resolved ? *resolved : nodes[i];
    NodeStorageRow& row = rows.emplace_back(NodeStorage::build_row(node, sample_rate, seed, row_plan));
    switch (row_plan.state.state_class) {
      case StateClass::sample_player:
      case StateClass::granular: {
        // The sample sources take the program's prepared sample bank entry.
        QZ_CHECK(node.bank_position < record.assets.samples.size(), "sample source bank %llu",
                 static_cast<unsigned long long>(node.bank_position));
        const auto& entry = record.assets.samples[node.bank_position];
        if (row_plan.state.state_class == StateClass::sample_player) {
          row.state = source_states::sample_player(entry, sample_rate);
        } else {
          QZ_CHECK(row_plan.state.grains.has_value(), "planned grain storage");
          row.state = source_states::granular(node.kind.count, entry, static_cast<double>(sample_rate), seed,
                                              *row_plan.state.grains, GrainWindowPlan{});
        }
        break;
      }
      case StateClass::spectral_morph:
        QZ_CHECK(node.bank_position < record.assets.spectra.size(), "spectral morph bank %llu",
                 static_cast<unsigned long long>(node.bank_position));
        std::get<std::unique_ptr<SpectralBankAdapter>>(row.state.kernel)->bank =
            record.assets.spectra[node.bank_position].get();
        break;
      case StateClass::wavetable:
        QZ_CHECK(node.bank_position < record.assets.wavetables.size(), "wavetable bank %llu",
                 static_cast<unsigned long long>(node.bank_position));
        std::get<WavetableSource>(row.state.kernel).bank = record.assets.wavetables[node.bank_position].get();
        break;
      default: break;
    }
  }
  return rows;
}

VoiceStorage VoiceStorage::build(const Program& program, const VoiceStoragePlan& plan, std::uint64_t voice,
                                 float sample_rate) {
  const ProgramRecord& record = program.record();
  VoiceStorage v;
  v.rows = build_rows(program, plan, voice, sample_rate);

  v.signals32.assign(plan.signals32.allocations ? plan.signals : 0, 0.0f);
  v.inputs32.assign(plan.scratch32.allocations ? plan.widest_inputs : 0, 0.0f);
  if (plan.reconstructed) {
    v.reconstruction_transport = std::make_unique<ReconstructionTransport>();
    v.transport_words.assign(plan.transport_words, 0);
  } else {
    v.plain_transport = std::make_unique<PlainTransport>();
    for (auto& part : v.transport_parts) part = std::make_unique<TransportPart>();
  }
  v.timing32.resize(plan.timing32_lines);
  if (plan.signal_mode != SignalMode::binary32) {
    v.wide_graph = std::make_unique<WideGraph>();
    v.signals64.assign(plan.signals, 0.0);
    v.inputs64.assign(plan.widest_inputs, 0.0);
    v.wide_inputs32.assign(plan.widest_inputs, 0.0f);
    v.wide_outputs32.assign(plan.widest_outputs, 0.0f);
    if (record.document.play_mode.is_monophonic()) {
      v.wide_glide = std::make_unique<WideGlide>(WideGlide::make(sample_rate, *record.document.play_mode.monophonic));
    }
    v.timing64.resize(plan.timing64_lines);
  } else if (record.document.play_mode.is_monophonic()) {
    MonoConfig config = *record.document.play_mode.monophonic;
    v.glide = std::make_unique<VoiceGlide>(VoiceGlide::make(sample_rate, config));
  }
  return v;
}

dsp::StorageSize VoiceStorage::held() const noexcept {
  StorageSize t = held_array(rows);
  for (const NodeStorageRow& r : rows) {
    std::visit([&](const auto& kernel) { add(t, held_state(kernel)); }, r.state.kernel);
    std::visit([&](const auto& smoothers) { add(t, held_array(smoothers)); }, r.parameters.smoothers);
    add(t, held_array(r.parameters.values32));
    add(t, held_array(r.parameters.values64));
    add(t, held_array(r.parameters.extended_masks));
    if (r.overlay) {
      const EffectiveOverlay& o = *r.overlay;
      add(t, held_record(r.overlay));
      add(t, held_array(o.binary32_bases));
      add(t, held_array(o.bounds));
      if (o.wide_bases) add(t, held_array(*o.wide_bases));
      if (o.legacy_table) add(t, held_array(*o.legacy_table));
      if (o.native_table) add(t, held_array(*o.native_table));
      add(t, held_array(o.lone_targets));
      add(t, held_array(o.narrow_targets));
    }
  }
  for (StorageSize part :
       {held_array(signals32), held_array(inputs32), held_record(reconstruction_transport), held_array(transport_words),
        held_record(plain_transport), held_record(transport_parts[0]), held_record(transport_parts[1]),
        held_array(timing32), held_record(wide_graph), held_array(signals64), held_array(inputs64),
        held_array(wide_inputs32), held_array(wide_outputs32), held_record(wide_glide), held_array(timing64),
        held_record(glide)}) {
    add(t, part);
  }
  return t;
}

}  // namespace qz::synth
