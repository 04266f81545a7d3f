#include "synth-core/voice/modular_voice.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

#include "base/check.hpp"
#include "synth-core/modular/runtime/node_storage.hpp"
#include "synth-core/modular/runtime/source_states.hpp"

namespace qz::synth {

namespace {

constexpr float kNodeLimit = kNodeOutputLimit;
// 60 dB over 3 ms: ln(1000) / (0.003 x rate) per frame.
constexpr float kFadeNepers = 6.9077554f;
constexpr float kFadeFloor = 0.001f;
constexpr std::size_t kMaxFactor = 4;

float sanitised(float x) noexcept { return std::isfinite(x) ? std::clamp(x, -kNodeLimit, kNodeLimit) : 0.0f; }

float unit_velocity(float v) noexcept { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

float wrapped_phase(double p) noexcept {
  if (!std::isfinite(p)) return 0.0f;
  double w = p - std::floor(p);
  if (w >= 1.0) w = 0.0;
  return static_cast<float>(w);
}

// 1 - exp(-1 / (max(rate, 1) x seconds)), 1 for a vanishing time.
float one_pole_coefficient(float sample_rate, float seconds) noexcept {
  const float n = std::max(std::isfinite(sample_rate) ? sample_rate : 1.0f, 1.0f) * seconds;
  return n <= 0x1p-23f ? 1.0f : 1.0f - std::exp(-1.0f / n);
}

double one_pole_coefficient64(float sample_rate, double seconds) noexcept {
  const double n = std::max(std::isfinite(sample_rate) ? static_cast<double>(sample_rate) : 1.0, 1.0) * seconds;
  return n <= 0x1p-52 ? 1.0 : -std::expm1(-1.0 / n);
}

// Copies `source`'s runtime state over `target`'s; both were built from
// one node, so they hold the same alternative and the same array lengths.
void restore_state(NodeState& target, const NodeState& source) noexcept {
  QZ_CHECK(target.kernel.index() == source.kernel.index(), "node state twins share their family");
  std::visit(
      [&](auto& t) {
        using T = std::decay_t<decltype(t)>;
        const T& s = std::get<T>(source.kernel);
        if constexpr (std::is_same_v<T, std::monostate>) {
        } else if constexpr (requires { *t = *s; }) {
          if (t && s) *t = *s;
        } else {
          t = s;
        }
      },
      target.kernel);
}

void restore_parameters(ParameterRow& target, const ParameterRow& source) noexcept {
  std::copy(source.values32.begin(), source.values32.end(), target.values32.begin());
  std::copy(source.values64.begin(), source.values64.end(), target.values64.begin());
  std::visit(
      [&](auto& t) {
        using T = std::decay_t<decltype(t)>;
        const T& s = std::get<T>(source.smoothers);
        std::copy(s.begin(), s.end(), t.begin());
      },
      target.smoothers);
  target.active_mask = source.active_mask;
  std::copy(source.extended_masks.begin(), source.extended_masks.end(), target.extended_masks.begin());
  target.extended_active = source.extended_active;
}

// One step of every live smoother, writing its value; a lane whose value
// reached its target leaves the live set.
bool advance_active(ParameterRow& row) noexcept {
  if (row.active_mask == 0 && row.extended_active == 0) return false;
  const bool wide = !row.values64.empty();
  std::visit(
      [&](auto& smoothers) {
        using S = typename std::decay_t<decltype(smoothers)>::value_type;
        const auto step_lane = [&](std::size_t i) -> bool {
          S& s = smoothers[i];
          double v = 0;
          bool settled = false;
          if constexpr (std::is_same_v<S, OnePole32>) {
            s.current = s.current + (s.target - s.current) * s.coefficient;
            v = s.current;
            settled = !(s.current != s.target);
          } else if constexpr (std::is_same_v<S, ScaledSmoother>) {
            v = s.step();
            settled = !(v != s.target);
          } else {
            v = s.step();
            settled = !(s.current != s.target);
          }
          if (wide) {
            row.values64[i] = v;
            row.values32[i] = static_cast<float>(v);
          } else {
            row.values32[i] = static_cast<float>(v);
          }
          return settled;
        };
        const std::size_t n = smoothers.size();
        for (std::uint64_t bits = row.active_mask; bits != 0; bits &= bits - 1) {
          const auto i = static_cast<std::size_t>(std::countr_zero(bits));
          if (i < n && step_lane(i)) row.active_mask &= ~(std::uint64_t{1} << i);
        }
        for (std::uint64_t words = row.extended_active; words != 0; words &= words - 1) {
          const auto w = static_cast<std::size_t>(std::countr_zero(words));
          if (w >= row.extended_masks.size()) continue;
          std::uint64_t& mask = row.extended_masks[w];
          for (std::uint64_t bits = mask; bits != 0; bits &= bits - 1) {
            const std::size_t i = 64 * (w + 1) + static_cast<std::size_t>(std::countr_zero(bits));
            if (i < n && step_lane(i)) mask &= ~(std::uint64_t{1} << (i % 64));
          }
          if (mask == 0) row.extended_active &= ~(std::uint64_t{1} << w);
        }
      },
      row.smoothers);
  return true;
}

// A parameter read in the node's precision.
double parameter_at(const NodeStorageRow& row, std::size_t k) noexcept {
  if (!row.parameters.values64.empty()) return k < row.parameters.values64.size() ? row.parameters.values64[k] : 0.0;
  return k < row.parameters.values32.size() ? static_cast<double>(row.parameters.values32[k]) : 0.0;
}

bool restart_flag(const NodeStorageRow& row, std::size_t k) noexcept { return parameter_at(row, k) >= 0.5; }

bool wired(const ExecutableNode& node, std::size_t port) noexcept {
  return port < node.inputs.size() && !node.inputs[port].sources.empty();
}

}  // namespace

// ---- graph return ----------------------------------------------------------

GraphReturn GraphReturn::make(RenderQuality quality) {
  GraphReturn r;
  r.factor = static_cast<std::size_t>(compile::quality_factor(quality));
  if (r.factor > 1) {
    const auto selector = static_cast<std::uint8_t>(quality);
    r.stage = std::make_unique<fx::LegacyStereoOutput>(selector, 79);
    r.pristine = std::make_unique<fx::LegacyStereoOutput>(selector, 79);
  }
  return r;
}

std::pair<float, float> GraphReturn::render_frame(std::span<const float> left, std::span<const float> right, float gain,
                                                  float fade) noexcept {
  const float g = gain * fade;
  if (!stage) return {left[0] * g, right[0] * g};
  const fx::Stereo<float> out = fx::StereoHistory::output_pair(*stage, left.first(factor), right.first(factor), g);
  return {out.left, out.right};
}

void GraphReturn::restart() noexcept {
  if (stage) *stage = *pristine;
}

// ---- construction ----------------------------------------------------------

ModularVoice ModularVoice::make(const Program& program, float sample_rate, std::uint64_t voice_index,
                                std::span<const modular::parameters::ParameterValues> resolved,
                                const VoiceStoragePlan& plan) {
  const ProgramRecord& record = program.record();
  const DocumentCopy& document = record.document;
  const std::vector<ExecutableNode>& nodes = record.nodes.nodes;
  QZ_CHECK(plan.nodes == nodes.size(), "voice plan holds %llu nodes, the program %zu",
           static_cast<unsigned long long>(plan.nodes), nodes.size());
  QZ_CHECK(resolved.size() == nodes.size(), "compiled matrix row");
  QZ_CHECK(plan.signal_mode == SignalMode::binary32, "binary64 voice graphs render in the precise lane");
  QZ_CHECK(!record.transport.has_value(), "timed voice graphs render in the timed lane");

  ModularVoice v;
  v.program_ = program;
  v.record_ = &v.program_->record();
  v.sample_rate_ = sample_rate;
  const std::uint64_t factor = compile::quality_factor(document.quality);
  const float rate = std::isfinite(sample_rate) ? std::max(sample_rate, 8000.0f) : 48000.0f;
  v.graph_rate_ = rate * static_cast<float>(factor);

  v.envelope_ = document.voice_envelope_law == EnvelopeLaw::legacy_f32
                    ? AdsrEnvelope::make(rate, document.voice.envelope)
                    : AdsrEnvelope::make_wide(static_cast<double>(rate), document.voice.envelope);
  v.envelope_start_ = v.envelope_;

  v.rows_.reserve(nodes.size());
  v.pristine_.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    ExecutableNode node = nodes[i];
    node.parameters = resolved[i];
    // Odd per voice and node, so that no two voices' noise runs together.
    const std::uint32_t seed =
        ((node.stochastic_identity * 2654435761u) ^ (static_cast<std::uint32_t>(voice_index) * 40503u)) | 1u;
    const RowPlan row_plan = VoiceStoragePlan::row(plan, i);
    v.rows_.push_back(NodeStorage::build_row(node, v.graph_rate_, seed, row_plan));
    v.pristine_.push_back(NodeStorage::build_row(node, v.graph_rate_, seed, row_plan));
    if (row_plan.state.state_class == StateClass::sample_player || row_plan.state.state_class == StateClass::granular) {
      // The sample sources take the program's prepared sample bank entry.
      QZ_CHECK(node.bank_position < record.assets.samples.size(), "sample source bank %llu",
               static_cast<unsigned long long>(node.bank_position));
      const auto& entry = record.assets.samples[node.bank_position];
      for (NodeStorageRow* row : {&v.rows_.back(), &v.pristine_.back()}) {
        if (row_plan.state.state_class == StateClass::sample_player) {
          row->state = source_states::sample_player(entry, v.graph_rate_);
        } else {
          QZ_CHECK(row_plan.state.grains.has_value(), "planned grain storage");
          row->state = source_states::granular(node.kind.count, entry, static_cast<double>(v.graph_rate_), seed,
                                               *row_plan.state.grains, GrainWindowPlan{});
        }
      }
    }
    if (row_plan.state.state_class == StateClass::spectral_morph) {
      QZ_CHECK(node.bank_position < record.assets.spectra.size(), "spectral morph bank %llu",
               static_cast<unsigned long long>(node.bank_position));
      const PreparedSpectrum* bank = record.assets.spectra[node.bank_position].get();
      std::get<std::unique_ptr<SpectralBankAdapter>>(v.rows_.back().state.kernel)->bank = bank;
      std::get<std::unique_ptr<SpectralBankAdapter>>(v.pristine_.back().state.kernel)->bank = bank;
    }
    if (row_plan.state.state_class == StateClass::wavetable) {
      QZ_CHECK(node.bank_position < record.assets.wavetables.size(), "wavetable bank %llu",
               static_cast<unsigned long long>(node.bank_position));
      const WavetableBank* bank = record.assets.wavetables[node.bank_position].get();
      std::get<WavetableSource>(v.rows_.back().state.kernel).bank = bank;
      std::get<WavetableSource>(v.pristine_.back().state.kernel).bank = bank;
    }
  }
  v.signals_.assign(std::max<std::uint64_t>(plan.signals, record.nodes.signal_count), 0.0f);
  v.input_scratch_.assign(std::max<std::uint64_t>(plan.widest_inputs, record.widest_inputs), 0.0f);
  v.graph_return_ = GraphReturn::make(document.quality);
  v.wiring_.reserve(nodes.size());
  for (const ExecutableNode& node : nodes) {
    QZ_CHECK(node.first_output + node.output_count <= v.signals_.size(), "node outputs within signals");
    v.wiring_.push_back({static_cast<std::uint32_t>(v.ports_.size()), static_cast<std::uint32_t>(node.inputs.size()),
                         static_cast<std::uint32_t>(node.first_output), static_cast<std::uint32_t>(node.output_count),
                         node.sequencer_clock_input_used});
    for (const NodeInputPort& port : node.inputs) {
      v.ports_.push_back({static_cast<std::uint32_t>(v.terms_.size()), static_cast<std::uint32_t>(port.sources.size()),
                          port.unconnected, port.forwarded_input});
      for (const BoundSource& source : port.sources) {
        QZ_CHECK(source.signal < v.signals_.size(), "cable source within signals");
        v.terms_.push_back({static_cast<float>(source.scale.value), static_cast<float>(source.offset.value),
                            static_cast<std::uint32_t>(source.signal)});
      }
    }
  }

  const ExecutableNode& output = nodes[record.nodes.output_position];
  QZ_CHECK(output.output_count >= 2 && output.first_output + 1 < v.signals_.size(), "output node pair in signals");
  v.output_slot_ = output.first_output;

  const TuningControls& controls = document.tuning_controls;
  const double reference = controls.reference_hz ? *controls.reference_hz : record.tuning.reference_hz;
  double base = static_cast<double>(controls.transpose_semitones) + static_cast<double>(controls.fine_cents) / 100.0;
  if (reference > 0.0 && record.tuning.reference_hz > 0.0 && reference != record.tuning.reference_hz) {
    base += 12.0 * std::log2(reference / record.tuning.reference_hz);
  }
  v.tuning_offset_base_ = base;

  if (document.play_mode.monophonic) {
    MonoConfig config = *document.play_mode.monophonic;
    v.mono_glide_ = std::make_unique<VoiceGlide>(VoiceGlide::make(v.graph_rate_, config));
    v.glide_start_ = std::make_unique<VoiceGlide>(*v.mono_glide_);
  }
  v.transport_ = TransportClock::voice_copy(TransportClock::make(rate), factor);
  v.has_musical_clock_ = std::any_of(
      nodes.begin(), nodes.end(), [](const ExecutableNode& n) { return n.kind.code == NodeKindCode::musical_clock; });
  v.tuning_offset_ = {base, base, one_pole_coefficient64(v.graph_rate_, 0.005)};
  v.tuning_offset_active_ = base != 0.0 || !record.tuning.is_equal_temperament;
  v.voice_config_ = document.voice;
  const float c10 = one_pole_coefficient(rate, 0.01f);
  v.gain_ = {document.voice.gain, document.voice.gain, c10};
  v.velocity_amount_ = {document.voice.velocity_amount, document.voice.velocity_amount, c10};
  v.fade_factor_ = std::exp(-kFadeNepers / (0.003f * rate));
  return v;
}

// ---- restart and note start -------------------------------------------------

void ModularVoice::reset_common(std::size_t i) noexcept {
  NodeStorageRow& row = rows_[i];
  if (row.overlay)
    EffectiveOverlay::load_bases(*row.overlay, row.parameters.values32, record_->nodes.nodes[i].modulation);
  restore_parameters(row.parameters, pristine_[i].parameters);
  SmootherStorage::snap_to_targets(row.parameters);
}

void ModularVoice::restore_voice_smoothers() noexcept {
  if (std::isfinite(voice_config_.gain)) gain_.current = gain_.target = voice_config_.gain;
  if (std::isfinite(voice_config_.velocity_amount)) {
    velocity_amount_.current = velocity_amount_.target = voice_config_.velocity_amount;
  }
  if (std::isfinite(tuning_offset_base_)) tuning_offset_.current = tuning_offset_.target = tuning_offset_base_;
  tuning_offset_active_ =
      tuning_offset_base_ != 0.0 || tuning_offset_.current != 0.0 || !record_->tuning.is_equal_temperament;
}

void ModularVoice::restart_nodes() noexcept {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    reset_common(i);
    restore_state(rows_[i].state, pristine_[i].state);
  }
  std::fill(signals_.begin(), signals_.end(), 0.0f);
  graph_return_.restart();
  envelope_ = envelope_start_;
  if (mono_glide_) *mono_glide_ = *glide_start_;
  gate_ = false;
  fading_ = false;
  fade_gain_ = 1.0f;
  restore_voice_smoothers();
  performance_ = PerformanceSignals{};
}

bool ModularVoice::key_is_mapped(std::uint8_t key) const noexcept {
  return record_->tuning.key_frequencies_hz[std::min<std::size_t>(key, 127)] > 0.0;
}

void ModularVoice::move_to_note(std::uint8_t key, float cents) noexcept {
  float c = std::isfinite(cents) ? cents : 0.0f;
  c = std::clamp(c, -9600.0f, 9600.0f);
  const std::uint8_t k = std::min<std::uint8_t>(key, 127);
  pitch_ = c / 100.0f + static_cast<float>(k);
  note_offset_ = static_cast<double>(c) / 100.0;
  key_frequency_ = record_->tuning.key_frequencies_hz[k];
  QZ_CHECK(key_frequency_ > 0.0, "host accepts only mapped keys");
}

void ModularVoice::start_note(std::uint8_t key, float cents, float velocity, const VoiceNote& note) noexcept {
  ++note_serial_;
  if (note_serial_ == 0) note_serial_valid_ = false;
  (void)note;  // per-note expression values are not carried by this system's notes
  if (!sounding()) {
    for (std::size_t i = 0; i < rows_.size(); ++i) reset_common(i);
    restore_voice_smoothers();
  }
  move_to_note(key, cents);
  velocity_ = unit_velocity(velocity);
  gate_ = true;
  fading_ = false;
  fade_gain_ = 1.0f;
  envelope_.set_stage(AdsrStage::Attack);
  note_start_rules();
}

void ModularVoice::note_start_rules() noexcept {
  const std::vector<ExecutableNode>& nodes = record_->nodes.nodes;
  for (std::size_t i = 0; i < rows_.size() && i < nodes.size(); ++i) {
    NodeStorageRow& row = rows_[i];
    const ExecutableNode& node = nodes[i];
    if (row.overlay) EffectiveOverlay::load_bases(*row.overlay, row.parameters.values32, node.modulation);
    auto& kernel = row.state.kernel;
    switch (row.state.family) {
      case NodeFamily::oscillator:
        if (restart_flag(row, 6))
          std::get<OscillatorNodeState>(kernel).oscillator.phase = wrapped_phase(parameter_at(row, 5));
        break;
      case NodeFamily::spectral_morph:
        if (restart_flag(row, 6)) {
          auto& spectral = *std::get<std::unique_ptr<SpectralBankAdapter>>(kernel);
          spectral.start_phase = static_cast<float>(parameter_at(row, 5));
          spectral.restart_pending = true;
        }
        break;
      case NodeFamily::additive:
        if (restart_flag(row, 6)) {
          AdditivePartialAdapter::reset(*std::get<std::unique_ptr<AdditivePartialAdapter>>(kernel),
                                        static_cast<float>(parameter_at(row, 5)), row.parameters.values32);
        }
        break;
      case NodeFamily::wavefolder:
        if (restart_flag(row, 6)) WavefolderNode::clear(std::get<WavefolderNode>(kernel));
        break;
      case NodeFamily::comb:
        if (restart_flag(row, CombNode::kRetriggerParameter))
          CombNode::clear(std::get<std::unique_ptr<CombState>>(kernel)->node);
        break;
      case NodeFamily::sync_oscillator:
        if (restart_flag(row, 6)) {
          OscillatorPhase::reset(std::get<std::unique_ptr<SyncOscillatorNode>>(kernel)->block, parameter_at(row, 5),
                                 parameter_at(row, 10));
        }
        break;
      case NodeFamily::multi_wave:
        if (restart_flag(row, 6)) {
          MultiWavePhase::reset(std::get<std::unique_ptr<MultiWaveNode>>(kernel)->block, parameter_at(row, 10),
                                parameter_at(row, 5));
        }
        break;
      case NodeFamily::fm_legacy:
        if (restart_flag(row, 6))
          FmOperatorSource::start_note(std::get<FmOperatorSource>(kernel), parameter_at(row, 5));
        break;
      case NodeFamily::wavetable:
        if (restart_flag(row, 6)) WavetableSource::start_note(std::get<WavetableSource>(kernel), parameter_at(row, 5));
        break;
      case NodeFamily::lfo:
        if (restart_flag(row, 3)) std::get<LfoNodeState>(kernel).phase = 0.0f;
        break;
      case NodeFamily::envelope:
        if (!wired(node, 0)) std::get<EnvelopeAdapter>(kernel).envelope.set_stage(AdsrStage::Attack);
        break;
      case NodeFamily::step_sequencer: std::get<StepClockState>(kernel) = StepClockState{}; break;
      case NodeFamily::colored_noise:
        if (restart_flag(row, 6))
          NoiseAdapter::restart(*std::get<std::unique_ptr<NoiseAdapter>>(kernel), row.parameters.values32);
        break;
      case NodeFamily::sample_hold_bank:
        if (restart_flag(row, 0)) SampleHoldAdapter::reset(*std::get<std::unique_ptr<SampleHoldAdapter>>(kernel));
        break;
      case NodeFamily::slew:
        if (restart_flag(row, 3)) {
          if (row.parameters.values64.empty()) {
            SlewAdapter::restart(std::get<SlewAdapter>(kernel), row.parameters.values32);
          } else {
            SlewAdapter::restart_wide(std::get<SlewAdapter>(kernel), row.parameters.values64);
          }
        }
        break;
      case NodeFamily::sequential_switch:
        if (restart_flag(row, 5)) SwitchAdapter::restart(std::get<SwitchAdapter>(kernel), row.parameters.values32);
        break;
      case NodeFamily::function_generator:
      case NodeFamily::function_generator_numerics:
        if (!wired(node, 0) && !wired(node, 1))
          std::get<std::unique_ptr<FunctionGeneratorState>>(kernel)->engine.launch();
        break;
      default: break;
    }
  }
}

void ModularVoice::start(std::uint8_t key, float cents, float velocity) noexcept {
  lifecycle::start_pool_voice(*this, key, cents, velocity);
}

void ModularVoice::release() noexcept {
  gate_ = false;
  if (envelope_.stage() != AdsrStage::Idle) envelope_.set_stage(AdsrStage::Release);
}

void ModularVoice::stop() noexcept {
  gate_ = false;
  fading_ = true;
}

bool ModularVoice::twin_of(const ModularVoice& other) const noexcept {
  return record_ != nullptr && record_ == other.record_ &&
         std::bit_cast<std::uint32_t>(sample_rate_) == std::bit_cast<std::uint32_t>(other.sample_rate_) &&
         rows_.size() == other.rows_.size();
}

void ModularVoice::copy_state_from(const ModularVoice& source) noexcept {
  const std::size_t n = std::min(rows_.size(), source.rows_.size());
  for (std::size_t i = 0; i < n; ++i) {
    NodeStorageRow& to = rows_[i];
    const NodeStorageRow& from = source.rows_[i];
    QZ_CHECK(to.parameters.smoothers.index() == from.parameters.smoothers.index(), "checkpoint construction precision");
    QZ_CHECK(to.parameters.values64.size() == from.parameters.values64.size(), "checkpoint parameter domain");
    QZ_CHECK((to.overlay == nullptr) == (from.overlay == nullptr), "checkpoint construction shape");
    QZ_CHECK(to.state.family == from.state.family, "checkpoint node kind");
    restore_parameters(to.parameters, from.parameters);
    if (to.overlay) EffectiveOverlay::copy_checkpoint(*to.overlay, *from.overlay);
    restore_state(to.state, from.state);
  }
  note_serial_valid_ = source.note_serial_valid_;
  note_serial_ = source.note_serial_;
  if (graph_return_.stage && source.graph_return_.stage) *graph_return_.stage = *source.graph_return_.stage;
  transport_ = source.transport_;
  envelope_ = source.envelope_;
  std::copy(source.signals_.begin(), source.signals_.end(), signals_.begin());
  performance_ = source.performance_;
  et_pitch_bits_ = source.et_pitch_bits_;
  et_frequency_ = source.et_frequency_;
  if (mono_glide_ && source.mono_glide_) *mono_glide_ = *source.mono_glide_;
  pitch_cache_ = source.pitch_cache_;
  tuning_offset_ = source.tuning_offset_;
  key_frequency_ = source.key_frequency_;
  note_offset_ = source.note_offset_;
  gain_ = source.gain_;
  velocity_amount_ = source.velocity_amount_;
  pitch_ = source.pitch_;
  velocity_ = source.velocity_;
  fade_gain_ = source.fade_gain_;
  tuning_offset_active_ = source.tuning_offset_active_;
  gate_ = source.gate_;
  fading_ = source.fading_;
}

void ModularVoice::configure_glide(const MonoConfig& config) noexcept {
  if (mono_glide_) {
    mono_glide_->update(config);
    *glide_start_ = *mono_glide_;
  }
}

void ModularVoice::set_transport(const TransportClock& clock) noexcept {
  transport_ = TransportClock::voice_copy(clock, graph_return_.factor);
}

void lifecycle::start_voice(ModularVoice& voice, const VoiceNote& note, std::uint32_t flags) noexcept {
  if ((flags & kLegatoRetrigger) != 0) {
    ++voice.note_serial_;
    if (voice.note_serial_ == 0) voice.note_serial_valid_ = false;
    voice.move_to_note(note.key, note.cents);
    if ((flags & kKeepVelocity) == 0) voice.velocity_ = unit_velocity(note.velocity);
  } else {
    voice.start_note(note.key, note.cents, note.velocity, note);
  }
  if (voice.mono_glide_) {
    voice.mono_glide_->set_target_note(voice.key_frequency_, voice.note_offset_, (flags & kOverlappingNote) != 0);
  }
}

void lifecycle::start_pool_voice(ModularVoice& voice, std::uint8_t key, float cents, float velocity) noexcept {
  voice.start_note(key, cents, velocity, VoiceNote{0, {}, cents, velocity, key});
}

// ---- rendering ---------------------------------------------------------------

float ModularVoice::equal_tempered(float p) noexcept {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(p);
  if (bits == et_pitch_bits_) return et_frequency_;
  et_pitch_bits_ = bits;
  float q = std::isfinite(p) ? p : 69.0f;
  q = std::clamp(q, -150.0f, 150.0f);
  et_frequency_ = 440.0f * std::exp2((q - 69.0f) / 12.0f);
  return et_frequency_;
}

float ModularVoice::frequency_plain(float bend) noexcept {
  if (!tuning_offset_active_) return equal_tempered(pitch_ + bend);
  const double o =
      tuning_offset_.coefficient == 1.0 ? (tuning_offset_.current = tuning_offset_.target) : tuning_offset_.step();
  if (record_->tuning.is_equal_temperament) {
    const float f = equal_tempered(pitch_ + bend);
    if (o == 0.0) {
      if (tuning_offset_base_ == 0.0) tuning_offset_active_ = false;
      return f;
    }
    return pitch_cache_.frequency(static_cast<double>(f), o).hz32;
  }
  return pitch_cache_.frequency(key_frequency_, o + static_cast<double>(bend) + note_offset_).hz32;
}

float ModularVoice::frequency_mono(float bend) noexcept {
  QZ_CHECK(mono_glide_ != nullptr, "mono topology constructs one glide");
  const double q = mono_glide_->current_pitch();
  double o = 0.0;
  if (tuning_offset_active_) o = tuning_offset_.step();
  return pitch_cache_.frequency(440.0, q + static_cast<double>(bend) + o).hz32;
}

void ModularVoice::gather_inputs(std::size_t node, const PerformanceContext32& context) noexcept {
  const NodeWiring wiring = wiring_[node];
  QZ_CHECK(wiring.ports <= input_scratch_.size(), "node inputs within the input scratch");
  const InputPort* ports = ports_.data() + wiring.first_port;
  const float* signals = signals_.data();
  for (std::uint32_t p = 0; p < wiring.ports; ++p) {
    const InputPort& port = ports[p];
    float value = 0.0f;
    if (port.terms == 0) {
      switch (port.unconnected) {
        case Unconnected::zero: value = 0.0f; break;
        case Unconnected::note_frequency: value = context.values[0]; break;
        case Unconnected::note_gate: value = context.values[2]; break;
        case Unconnected::one: value = 1.0f; break;
        case Unconnected::earlier_input: value = port.forwarded < p ? input_scratch_[port.forwarded] : 0.0f; break;
      }
    } else {
      const InputTerm* term = terms_.data() + port.first_term;
      double sum = 0.0;
      for (std::uint32_t t = 0; t < port.terms; ++t) {
        sum += static_cast<double>(term[t].scale * signals[term[t].signal] + term[t].offset);
      }
      value = sanitised(static_cast<float>(sum));
    }
    input_scratch_[p] = value;
  }
}

template <bool Mono>
std::pair<float, float> ModularVoice::sub_step() noexcept {
  const ProgramRecord& record = (*record_);
  const std::vector<ExecutableNode>& nodes = record.nodes.nodes;
  std::array<float, 4> perf{};
  for (std::size_t s = 0; s < perf.size(); ++s) perf[s] = performance_.smooth_pair(s);
  const float frequency = Mono ? frequency_mono(perf[0]) : frequency_plain(perf[0]);
  const PerformanceContext32 context{
      &transport_, {frequency, pitch_, gate_ ? 1.0f : 0.0f, velocity_, perf[1], perf[2], perf[0], perf[3]}};
  for (const std::uint64_t d : record.unit_delays) {
    const ExecutableNode& node = nodes[d];
    const auto* held = std::get_if<UnitDelayState>(&rows_[d].state.kernel);
    if (node.output_count > 0) signals_[node.first_output] = held ? held->delayed : 0.0f;
  }
  for (const std::uint64_t index : record.evaluation) {
    QZ_CHECK(index < rows_.size(), "node index within the node states");
    const NodeWiring& wiring = wiring_[index];
    NodeStorageRow& row = rows_[index];
    gather_inputs(index, context);
    bool changed = false;
    if (row.overlay) {
      const ModulationPlans& plans = nodes[index].modulation;
      EffectiveOverlay::load_bases(*row.overlay, row.parameters.values32, plans);
      advance_active(row.parameters);
      DenseTargets::apply_offsets_binary32(*row.overlay, row.parameters.values32, plans, signals_);
      changed = true;
    } else if (row.parameters.active_mask != 0 || row.parameters.extended_active != 0) {
      changed = advance_active(row.parameters);
    }
    // Every span lies within the signals (checked when the voice was built).
    const std::span<float> out(signals_.data() + wiring.first_output, wiring.outputs);
    const std::span<const float> in(input_scratch_.data(), wiring.ports);
    runtime::render_node(row, in, changed, context, wiring.external_clock, graph_rate_, out, nullptr);
  }
  for (const std::uint64_t d : record.unit_delays) {
    const ExecutableNode& node = nodes[d];
    QZ_CHECK(!node.inputs.empty(), "unit delay has an input");
    gather_inputs(d, context);
    if (auto* held = std::get_if<UnitDelayState>(&rows_[d].state.kernel)) held->delayed = sanitised(input_scratch_[0]);
  }
  if (has_musical_clock_) transport_.advance(1);
  return {signals_[output_slot_], signals_[output_slot_ + 1]};
}

template <bool Mono>
void ModularVoice::render_frames(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = std::min(left.size(), right.size());
  const std::size_t factor = graph_return_.factor;
  QZ_CHECK(factor >= 1 && factor <= kMaxFactor, "oversampling factor");
  for (std::size_t i = 0; i < n; ++i) {
    if (!sounding()) return;
    std::array<float, kMaxFactor> sub_left{};
    std::array<float, kMaxFactor> sub_right{};
    for (std::size_t j = 0; j < factor; ++j) {
      const auto [l, r] = sub_step<Mono>();
      sub_left[j] = l;
      sub_right[j] = r;
    }
    const float amount = velocity_amount_.step();
    const float v = unit_velocity(velocity_);
    const float response = amount * (v * v - 1.0f) + 1.0f;
    const float e = envelope_.next();
    const float g = gain_.step() * e * response;
    const auto [l, r] = graph_return_.render_frame(std::span(sub_left).first(factor),
                                                   std::span(sub_right).first(factor), g, fade_gain_);
    if (fading_) {
      fade_gain_ *= fade_factor_;
      if (fade_gain_ <= kFadeFloor) restart_nodes();
    }
    left[i] += l;
    right[i] += r;
  }
}

void ModularVoice::render_plain(std::span<float> left, std::span<float> right) noexcept {
  render_frames<false>(left, right);
}

void ModularVoice::render_mono(std::span<float> left, std::span<float> right) noexcept {
  render_frames<true>(left, right);
}

void ModularVoice::render(std::span<float> left, std::span<float> right) noexcept {
  if (mono_glide_) {
    render_mono(left, right);
  } else {
    render_plain(left, right);
  }
}

}  // namespace qz::synth
