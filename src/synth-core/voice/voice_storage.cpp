#include "synth-core/voice/voice_storage.hpp"

#include <algorithm>

#include "base/check.hpp"
#include "dsp-core/memory/exact_layout.hpp"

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

// Where an additive node's partial controls start among its parameters.
std::uint64_t partial_family_start(const NodeKind& kind) noexcept {
  const auto parameters = kind.parameters();
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (parameters[i].code == ParameterCode::partial_ratio) return i;
  }
  return parameters.size();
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
                node.kind.code == NodeKindCode::sample_hold_bank ? one<WideControlBankState>() : none());
  }
  switch (node.kind.code) {
    case NodeKindCode::oscillator:
      s.sub = node.kind.selector;
      s.secondary = static_cast<std::uint8_t>(node.clock_mode);
      return with(StateClass::oscillator, none());
    case NodeKindCode::sync_oscillator: return with(StateClass::sync_oscillator, one<SyncWaveBlock>());
    case NodeKindCode::multi_wave_oscillator: return with(StateClass::multi_wave, one<MultiWaveBlock>());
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
        case PhaseSourceLaw::legacy_point: return with(c, node.fm_numerics ? one<FmState>() : none());
        case PhaseSourceLaw::reconstructed20:
          s.source_parts = node.fm_numerics ? 3 : 2;
          return with(c, source_parts(s.source_parts));
        case PhaseSourceLaw::moment20: return invalid();
      }
      return invalid();
    }
    case NodeKindCode::additive: {
      if (n < 1 || n > kMaxPartials) return invalid();
      s.count = n;
      s.many_partials = n >= 4;
      return with(StateClass::additive, total_of({dsp::array_size<PartialControl>(n),
                                                  s.many_partials ? dsp::array_size<AdditiveLaneBlock>(n) : none()}));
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
    case NodeKindCode::filter: return with(StateClass::filter, none());
    case NodeKindCode::state_variable_filter:
      return node.filter_numerics ? with(StateClass::state_variable_numerics, one<StateVariableState64>())
                                  : with(StateClass::state_variable, one<StateVariableState32>());
    case NodeKindCode::ladder_filter:
      return with(node.filter_numerics ? StateClass::ladder_numerics : StateClass::ladder, none());
    case NodeKindCode::filter_bank: return with(StateClass::filter_bank, one<FilterBankState>());
    case NodeKindCode::noise: return with(StateClass::noise, none());
    case NodeKindCode::colored_noise: return with(StateClass::colored_noise, one<NoiseRng>());
    case NodeKindCode::physical_noise: s.secondary = 1; return with(StateClass::colored_noise, one<NoiseRng>());
    case NodeKindCode::sample_hold: return with(StateClass::sample_hold, none());
    case NodeKindCode::sample_hold_bank: return with(StateClass::sample_hold_bank, one<SampleHoldBankState>());
    case NodeKindCode::slew: return with(StateClass::slew, none());
    case NodeKindCode::step_sequencer: return with(StateClass::step_sequencer, none());
    case NodeKindCode::musical_clock: return with(StateClass::musical_clock, none());
    case NodeKindCode::sequential_switch: return with(StateClass::sequential_switch, none());
    case NodeKindCode::control_sequencer: return with(StateClass::control_sequencer, one<ControlSequenceState>());
    case NodeKindCode::trigger_delay: return with(StateClass::trigger_delay, one<TriggerDelayLanes>());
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
        return with(StateClass::function_generator_numerics,
                    total_of({one<FunctionGeneratorState>(), dsp::array_size<MsegSegmentWide>(n)}));
      }
      return with(StateClass::function_generator,
                  total_of({one<FunctionGeneratorState>(), dsp::array_size<MsegSegment>(n)}));
    }
    case NodeKindCode::spectral_morph: {
      if (n < 1 || n > kMaxPartials || !node.bank_bound) return invalid();
      s.count = n;
      s.many_partials = n >= 4;
      s.bank_position = node.bank_position;
      return with(StateClass::spectral_morph,
                  total_of({one<SpectralMorphState>(), dsp::array_size<SpectralPartial32>(n),
                            s.many_partials ? dsp::array_size<SpectralLaneBlock>(n) : none()}));
    }
    case NodeKindCode::sample_player:
      if (!node.bank_bound) return invalid();
      s.bank_position = node.bank_position;
      return with(StateClass::sample_player, one<SamplePlayerState>());
    case NodeKindCode::granular: {
      auto layout = GrainSlotLayout::for_grains(n);
      if (!layout) return std::unexpected(layout.error());
      if (!node.bank_bound) return invalid();
      s.grains = *layout;
      s.count = n;
      s.bank_position = node.bank_position;
      return with(StateClass::granular, total_of({one<GranularState>(), dsp::array_size<GrainSlot>(layout->grains),
                                                  dsp::array_size<std::byte>(layout->ordered_bytes),
                                                  dsp::array_size<std::byte>(layout->spare_bytes)}));
    }
    case NodeKindCode::unison:
      if (n < 1 || n > kMaxUnisonOscillators) return invalid();
      s.count = n;
      return with(StateClass::unison, total_of({one<UnisonState>(), dsp::array_size<UnisonVoice>(n)}));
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
  p.values32 = NodeLaneClassification::classify(node).granted_parameters ? 0 : p.parameters;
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

  auto rows = dsp::array_size<NodeRow>(plan.nodes);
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

VoiceStorage VoiceStorage::build(const Program& program, const VoiceStoragePlan& plan, std::uint64_t voice,
                                 float sample_rate) {
  const ProgramRecord& record = program.record();
  const std::vector<ExecutableNode>& nodes = record.nodes.nodes;
  QZ_CHECK(nodes.size() == plan.nodes, "voice storage plan of %llu nodes for %zu",
           static_cast<unsigned long long>(plan.nodes), nodes.size());
  VoiceStorage v;
  v.rows.reserve(plan.nodes);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ExecutableNode& node = nodes[i];
    const RowPlan row = VoiceStoragePlan::row(plan, i);
    NodeRow& r = v.rows.emplace_back();
    r.seed = node_seed(node.stochastic_identity, voice);

    // State block, piece by piece as planned.
    NodeStateBlock& s = r.state;
    const std::uint64_t n = row.state.count;
    switch (row.state.state_class) {
      case StateClass::sync_oscillator: s.record = std::make_unique<SyncWaveBlock>(); break;
      case StateClass::multi_wave: s.record = std::make_unique<MultiWaveBlock>(); break;
      case StateClass::comb:
        s.record = std::make_unique<CombState>();
        s.comb_history.assign(row.state.comb->capacity, 0.0);
        break;
      case StateClass::fm_numerics:
        if (row.state.source_parts == 0) s.record = std::make_unique<FmState>();
        break;
      case StateClass::additive:
        s.additive_partials = partial_controls(node.parameters, partial_family_start(node.kind), n, sample_rate);
        if (row.state.many_partials) s.additive_lanes.resize(n);
        break;
      case StateClass::state_variable: s.record = std::make_unique<StateVariableState32>(); break;
      case StateClass::state_variable_numerics: s.record = std::make_unique<StateVariableState64>(); break;
      case StateClass::filter_bank: s.record = std::make_unique<FilterBankState>(); break;
      case StateClass::colored_noise: s.record = std::make_unique<NoiseRng>(); break;
      case StateClass::sample_hold_bank: s.record = std::make_unique<SampleHoldBankState>(); break;
      case StateClass::control_sequencer: s.record = std::make_unique<ControlSequenceState>(); break;
      case StateClass::trigger_delay: s.record = std::make_unique<TriggerDelayLanes>(); break;
      case StateClass::wide_control:
        if (node.kind.code == NodeKindCode::sample_hold_bank) s.record = std::make_unique<WideControlBankState>();
        break;
      case StateClass::contour_envelope: s.record = std::make_unique<ContourAdapter>(); break;
      case StateClass::function_generator:
        s.record = std::make_unique<FunctionGeneratorState>(FunctionGeneratorState{n, {}});
        s.segments32 = segments32(node.parameters, n);
        break;
      case StateClass::function_generator_numerics:
        s.record = std::make_unique<FunctionGeneratorState>(FunctionGeneratorState{n, {}});
        s.segments64 = segments64(node.parameters, n);
        break;
      case StateClass::spectral_morph:
        s.record = std::make_unique<SpectralMorphState>();
        s.spectral_partials.resize(n);
        if (row.state.many_partials) s.spectral_lanes.resize(n);
        break;
      case StateClass::sample_player: s.record = std::make_unique<SamplePlayerState>(); break;
      case StateClass::granular:
        s.record = std::make_unique<GranularState>();
        s.grain_slots.assign(row.state.grains->grains, GrainSlot::idle());
        s.ordered_grains.resize(row.state.grains->ordered_bytes);
        s.spare_grains.resize(row.state.grains->spare_bytes);
        break;
      case StateClass::unison:
        s.record = std::make_unique<UnisonState>();
        s.unison_oscillators = lane_records(sample_rate, node.kind.selector, n);
        break;
      case StateClass::oscillator:
      case StateClass::wavefolder:
      case StateClass::fm_legacy:
      case StateClass::wavetable:
      case StateClass::lfo:
      case StateClass::envelope:
      case StateClass::filter:
      case StateClass::ladder:
      case StateClass::ladder_numerics:
      case StateClass::noise:
      case StateClass::sample_hold:
      case StateClass::slew:
      case StateClass::step_sequencer:
      case StateClass::musical_clock:
      case StateClass::sequential_switch:
      case StateClass::unit_delay:
      case StateClass::stateless: break;
    }
    for (std::uint8_t p = 0; p < row.state.source_parts; ++p)
      s.source_parts[p] = std::make_unique<ReconstructedSourcePart>();

    // Parameters: smoothers, values and the further mask words.
    const ParameterStoragePlan& pp = row.parameters;
    QZ_CHECK(node.parameters.size() == pp.parameters, "planned parameter count %llu for %zu",
             static_cast<unsigned long long>(pp.parameters), node.parameters.size());
    ParameterRow& params = r.parameters;
    params.smoothers = smoothers::build(node.parameters, node.kind.parameters(), sample_rate, pp.form);
    if (pp.values32 > 0) params.values32 = parameter_reads::binary32_values(node.parameters);
    if (row.binary64_parameters) params.values64 = parameter_reads::binary64_values(node.parameters);
    params.active_mask = live_mask_word(pp.parameters, 0);
    params.extended_masks = further_mask_words(pp.parameters, pp.extra_masks);
    params.extended_active = live_mask_word(pp.extra_masks, 0);

    if (row.overlay) {
      auto overlay = EffectiveOverlay::build(node.modulation, node.kind.parameters(), sample_rate, *row.overlay);
      r.overlay = std::make_unique<EffectiveOverlay>(std::move(*overlay));
    }
  }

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
  for (const NodeRow& r : rows) {
    const NodeStateBlock& s = r.state;
    std::visit(
        [&](const auto& record) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(record)>, std::monostate>) add(t, held_record(record));
        },
        s.record);
    for (const auto& part : s.source_parts) add(t, held_record(part));
    add(t, held_array(s.comb_history));
    add(t, held_array(s.additive_partials));
    add(t, held_array(s.additive_lanes));
    add(t, held_array(s.segments32));
    add(t, held_array(s.segments64));
    add(t, held_array(s.spectral_partials));
    add(t, held_array(s.spectral_lanes));
    add(t, held_array(s.unison_oscillators));
    add(t, held_array(s.grain_slots));
    add(t, held_array(s.ordered_grains));
    add(t, held_array(s.spare_grains));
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
