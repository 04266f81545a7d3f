/*
 * Renders one voice of a compiled modular program: the node graph steps at the oversampled rate,
 * and its output pair is decimated, scaled by envelope, gain and velocity, and added into the
 * caller's buffers. The graph runs in binary32 or binary64. The frame loop steps all nodes once
 * per epoch, that is per sub-step; a run instead takes each node through many epochs, where
 * plan_runs finds the order allows it, and must give the same bits. A run ends by leaving signals
 * and held state as the frame loop would, so the two can alternate. Groups interleave runs of
 * several voices.
 */
#include "synth-core/voice/modular_voice.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/modular/runtime/node_storage.hpp"
#include "synth-core/modular/runtime/source_states.hpp"
#include "synth-core/modular/runtime/staged_controls.hpp"
#include "synth-core/voice/envelope_gains.hpp"
#include "synth-core/voice/lanes.hpp"

namespace qz::synth {

namespace {

constexpr float kNodeLimit = kNodeOutputLimit;
// 60 dB over 3 ms: ln(1000) / (0.003 x rate) per frame.
constexpr float kFadeNepers = 6.9077554f;
// This is 60 dB below full level, where a 3 ms fade ends; at or below it the render loops call
// restart_nodes.
constexpr float kFadeFloor = 0.001f;
// Sizes the sub-sample arrays of one frame. The render loops check the factor against it before
// they index them.
constexpr std::size_t kMaxFactor = 4;

// NaN and both infinities become 0 and not the limit, so one bad value does not turn into a
// full-scale one; finite values are clamped.
float sanitised(float x) noexcept { return std::isfinite(x) ? std::clamp(x, -kNodeLimit, kNodeLimit) : 0.0f; }

float unit_velocity(float v) noexcept { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// Keeps the fractional part, so -0.25 becomes 0.75. For a tiny negative p such as -1e-20, p -
// floor(p) rounds to exactly 1.0, which the second test turns into 0. A non-finite phase starts at
// 0.
float wrapped_phase(double p) noexcept {
  if (!std::isfinite(p)) return 0.0f;
  double w = p - std::floor(p);
  if (w >= 1.0) w = 0.0;
  return static_cast<float>(w);
}

// The same wrap without the final narrowing; the result lies in [0, 1).
double wrapped_phase64(double p) noexcept {
  if (!std::isfinite(p)) return 0.0;
  double w = p - std::floor(p);
  if (w >= 1.0) w = 0.0;
  return w;
}

// 1 - exp(-1 / (max(rate, 1) x seconds)), 1 for a vanishing time.
float one_pole_coefficient(float sample_rate, float seconds) noexcept {
  // The time constant counted in steps. A non-finite rate or one below 1 counts as 1, so n depends
  // on the seconds alone then.
  const float n = std::max(std::isfinite(sample_rate) ? sample_rate : 1.0f, 1.0f) * seconds;
  // A zero or negative time ends here with coefficient 1, a jump to the target, and the division
  // is skipped. At 48000 Hz and 0.01 s, n is 480 and the coefficient about 0.00208.
  return n <= 0x1p-23f ? 1.0f : 1.0f - std::exp(-1.0f / n);
}

double one_pole_coefficient64(float sample_rate, double seconds) noexcept {
  const double n = std::max(std::isfinite(sample_rate) ? static_cast<double>(sample_rate) : 1.0, 1.0) * seconds;
  // For a large n the exponential is close to 1, and subtracting it from 1 would cancel the
  // leading digits; expm1 computes the small difference directly. At 48000 Hz and 0.005 s, n is
  // 240 and the coefficient about 0.00416.
  return n <= 0x1p-52 ? 1.0 : -std::expm1(-1.0 / n);
}

// Copies `source`'s runtime state over `target`'s; both were built from
// one node, so they hold the same alternative and the same array lengths.
void restore_state(NodeState& target, const NodeState& source) noexcept {
  // std::get below needs the same alternative in both variants and this function is noexcept, so a
  // mismatch has to be caught before the visit.
  QZ_CHECK(target.kernel.index() == source.kernel.index(), "node state twins share their family");
  std::visit(
      [&](auto& t) {
        using T = std::decay_t<decltype(t)>;
        const T& s = std::get<T>(source.kernel);
        if constexpr (std::is_same_v<T, std::monostate>) {
        } else if constexpr (requires { *t = *s; }) {
          // Alternatives held through a pointer copy what they point to: each twin keeps its own
          // block, and pointers to it stay valid. Nothing happens if either side is null.
          if (t && s) *t = *s;
        } else {
          t = s;
        }
      },
      target.kernel);
}

// Copies into storage the target already has and runs over the source's lengths, so both rows must
// come from the same node. The row's overlay is not part of this: reset_common restores its bases
// first, and copy_state_from copies it separately.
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

// One step of every live smoother, writing its value in each width the row
// holds.
bool advance_active(ParameterRow& row) noexcept {
  return row.values64.empty() ? SmootherStorage::advance_active(row) : SmootherStorage::advance_active_wide(row);
}

// One epoch's parameter step of a binary64-graph node: the modulation
// overlay in the row's widths, else the live smoothers. The binary32 route
// of the dispatch reads the binary32 values. Every other writer of a row's
// binary64 values writes their rounding too (the row's build, the smoothers,
// the snap, the checkpoint copy, the bases' restore), so only the modulated
// targets need rounding here. Returns whether the node's parameters changed.
bool step_wide_parameters(NodeStorageRow& row, const ModulationPlans& plans, std::span<const double> signals) noexcept {
  ParameterRow& p = row.parameters;
  // Without an overlay a row at rest takes no step and reports no change, which lets the kernel
  // keep what it derived from the parameters. The overlay paths below report a change on each
  // epoch.
  if (!row.overlay) return (p.active_mask != 0 || p.extended_active != 0) && advance_active(p);
  if (p.values64.empty()) {
    // The order matters: the unmodulated bases go back first, the smoothers step from them, and
    // the offsets come last. Stepping on values that still held the last epoch's offsets would
    // feed the modulation into the smoothed parameter.
    EffectiveOverlay::load_bases(*row.overlay, p.values32, plans);
    advance_active(p);
    DenseTargets::apply_offsets(*row.overlay, p.values32, plans, signals);
    return true;
  }
  // With no live smoother, settled_epoch may take the whole epoch by itself; when it returns false
  // the full sequence below runs.
  if (p.active_mask == 0 && p.extended_active == 0 && OffsetStorage::settled_epoch(*row.overlay, p, plans, signals)) {
    return true;
  }
  PreciseParameters::project(*row.overlay, p.values64, plans);
  advance_active(p);
  OffsetStorage::apply_wide(*row.overlay, p.values64, plans, signals);
  // The smaller of the two lengths bounds both narrowing loops, so a target or run that reaches
  // past either array is cut off there.
  const std::size_t n = std::min(p.values32.size(), p.values64.size());
  for (const ModulationTarget& t : plans.targets) {
    if (t.parameter_position < n)
      p.values32[t.parameter_position] = static_cast<float>(p.values64[t.parameter_position]);
  }
  for (const ModulationRun& r : plans.runs) {
    for (std::size_t k = r.first_parameter; k < n && k < r.first_parameter + r.expressions.size(); ++k) {
      p.values32[k] = static_cast<float>(p.values64[k]);
    }
  }
  return true;
}

// The parameter steps of one node over a run whose parameters move: epoch
// e's modulation reads row e of the run's signals.
struct MovingParameters {
  // The state behind the callback that kernels call once per epoch. It holds references and a raw
  // pointer into the run's signal rows, so it must outlive the kernel call and the rows must not
  // be reallocated meanwhile.
  NodeStorageRow& row;
  const ModulationPlans& plans;
  const double* signals;
  std::size_t width;

  static bool step(void* state, std::size_t e) noexcept {
    const MovingParameters& m = *static_cast<const MovingParameters*>(state);
    // Rows lie end to end, width values each: with width 10, epoch 2 reads signals 20 to 29. The
    // earlier nodes must have filled that row.
    return step_wide_parameters(m.row, m.plans, std::span<const double>(m.signals + e * m.width, m.width));
  }
};

// The controls a run's parameter steps may move after its first epoch:
// the modulation targets and the live smoothers (which only settle within
// a run), one bit each. False for a row of more controls than the words
// hold.
constexpr std::size_t kMovingWordCount = 16;
bool moving_controls(const NodeStorageRow& row, const ModulationPlans& plans,
                     std::array<std::uint64_t, kMovingWordCount>& words) noexcept {
  const ParameterRow& p = row.parameters;
  const std::size_t n = p.values32.size();
  // 16 words hold 1024 controls. For a wider row the caller passes an empty list, which is
  // different from a list with no bit set.
  if (n > 64 * kMovingWordCount) return false;
  words.fill(0);
  // Positions past the row are dropped here, as the parameter step drops them; otherwise a bad
  // position could index beyond the words.
  const auto mark = [&](std::uint64_t i) {
    if (i < n) words[i / 64] |= std::uint64_t{1} << (i % 64);
  };
  if (row.overlay) {
    for (const ModulationTarget& t : plans.targets) mark(t.parameter_position);
    for (const ModulationRun& r : plans.runs) {
      for (std::size_t k = 0; k < r.expressions.size(); ++k) mark(r.first_parameter + k);
    }
  }
  // The smoothers' masks hold a bit per control in the same layout.
  words[0] |= p.active_mask;
  // Bit w of extended_active says that extended_masks[w] has live bits. That mask covers the
  // controls from 64 x (w + 1), so it goes to word w + 1: w = 0 covers controls 64 to 127. live &=
  // live - 1 clears the lowest set bit.
  for (std::uint64_t live = p.extended_active; live != 0; live &= live - 1) {
    const auto w = static_cast<std::size_t>(std::countr_zero(live));
    if (w < p.extended_masks.size() && w + 1 < kMovingWordCount) words[w + 1] |= p.extended_masks[w];
  }
  return true;
}

// A parameter read in the node's precision.
double parameter_at(const NodeStorageRow& row, std::size_t k) noexcept {
  // A position past the end reads as 0, so a restart flag that a node does not have counts as off.
  if (!row.parameters.values64.empty()) return k < row.parameters.values64.size() ? row.parameters.values64[k] : 0.0;
  return k < row.parameters.values32.size() ? static_cast<double>(row.parameters.values32[k]) : 0.0;
}

// Switch parameters are stored as numbers; 0.5 and above is on.
bool restart_flag(const NodeStorageRow& row, std::size_t k) noexcept { return parameter_at(row, k) >= 0.5; }

// A port the node does not have counts as not wired, so callers may ask about port 1 without first
// checking the port count.
bool wired(const ExecutableNode& node, std::size_t port) noexcept {
  return port < node.inputs.size() && !node.inputs[port].sources.empty();
}

}  // namespace

void state_copy::copy_node_state(NodeState& twin, const NodeState& source) noexcept {
  // These checks come before the copy because restore_state compares only the variant's
  // alternative, and two nodes may hold the same alternative under different numerics or laws.
  QZ_CHECK(twin.family == source.family, "checkpoint node kind");
  // An oscillator's numerics decide which phase state it holds, so a twin
  // built under other numerics cannot take the source's phase.
  if (const auto* osc = std::get_if<OscillatorNodeState>(&source.kernel)) {
    const auto* to = std::get_if<OscillatorNodeState>(&twin.kernel);
    QZ_CHECK(to != nullptr && to->numerics == osc->numerics, "checkpoint oscillator numerics");
  }
  if (const auto* fm = std::get_if<Fm64Source>(&source.kernel)) {
    const auto* to = std::get_if<Fm64Source>(&twin.kernel);
    QZ_CHECK(to != nullptr && to->law == fm->law, "checkpoint native FM law");
  }
  restore_state(twin, source);
}

// ---- graph return ----------------------------------------------------------

GraphReturn GraphReturn::make(RenderQuality quality) {
  // At factor 1 there is no stage, and its absence is what render_frame, return_run and
  // flush_return test. Otherwise the stage and its untouched copy are built from the same
  // arguments, so restart can copy one over the other without rebuilding anything.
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
  // Gain and fade are multiplied before they meet the samples. return_run forms the same product
  // in the same order for its frames, which keeps the two paths equal to the bit.
  const float g = gain * fade;
  if (!stage) return {left[0] * g, right[0] * g};
  const fx::Stereo<float> out = fx::StereoHistory::output_pair(*stage, left.first(factor), right.first(factor), g);
  return {out.left, out.right};
}

namespace {

// A run's frames through the output stage with render_frame's bits: frame
// f's `factor` sub-samples a channel from f x factor, its gain gains[f]
// times the fade, added into left[f] and right[f].
void return_run(GraphReturn& r, std::span<const float> sub_left, std::span<const float> sub_right,
                std::span<const float> gains, float fade, std::span<float> left, std::span<float> right) noexcept {
  // The gains set the number of frames. At factor 2, 8 gains need exactly 16 sub-samples a
  // channel, while the output spans may be longer.
  const std::size_t frames = gains.size();
  QZ_CHECK(sub_left.size() == frames * r.factor && sub_right.size() == frames * r.factor && left.size() >= frames &&
               right.size() >= frames,
           "output stage run spans");
  if (r.stage) {
    // The stage's run form: render_frame's bits frame by frame, the runs
    // queued so that the decimators take several at once (flush_return
    // adds the last ones in).
    fx::StereoHistory::queue_run(*r.stage, sub_left, sub_right, gains, fade, left.first(frames), right.first(frames));
  } else {
    // Without a stage the frames are added at once; nothing is queued, so flush_return has nothing
    // to do. The samples are added to what the buffers hold, since voices share them.
    for (std::size_t f = 0; f < frames; ++f) {
      const float g = gains[f] * fade;
      left[f] += sub_left[f * r.factor] * g;
      right[f] += sub_right[f * r.factor] * g;
    }
  }
}

// The frames return_run queued, added into their outputs.
void flush_return(GraphReturn& r) noexcept {
  // Must run before the caller's buffers go away and before a frame goes through render_frame, or
  // queued frames would come out late.
  if (r.stage) fx::StereoHistory::flush(*r.stage);
}

}  // namespace

void GraphReturn::restart() noexcept {
  // The assignment replaces the whole stage, its queue included. render_frames flushes before it
  // can get here, so no finished frame is lost.
  if (stage) *stage = *pristine;
}

// ---- construction ----------------------------------------------------------

[[gnu::always_inline]] inline std::span<float> ModularVoice::run_inputs32(std::uint64_t index) noexcept {
  // In the binary32 run each evaluated node owns its input rows, while still nodes of the binary64
  // run share one block. That is why constants written once in make, and note values kept from run
  // to run, can stay in place. The offsets are set only when make plans runs.
  const std::uint64_t first = run_input_first32_[index];
  const std::size_t size = kRunEpochs * wiring_[index].ports;
  QZ_CHECK(first + size <= run_inputs32_.size(), "node run rows within the run storage");
  return std::span<float>(run_inputs32_).subspan(first, size);
}

// Checks the compiled indices once, so that the render paths can use them with few checks of their
// own. Everything is built from the program, the rate, the plan and the resolved parameter values;
// no note is started here.
ModularVoice ModularVoice::make(const Program& program, float sample_rate, std::uint64_t voice_index,
                                std::span<const modular::parameters::ParameterValues> resolved,
                                const VoiceStoragePlan& plan) {
  const ProgramRecord& record = program.record();
  const DocumentCopy& document = record.document;
  const std::vector<ExecutableNode>& nodes = record.nodes.nodes;
  QZ_CHECK(plan.nodes == nodes.size(), "voice plan holds %llu nodes, the program %zu",
           static_cast<unsigned long long>(plan.nodes), nodes.size());
  QZ_CHECK(resolved.size() == nodes.size(), "compiled matrix row");

  ModularVoice v;
  v.program_ = program;
  // Taken from the voice's own copy of the program and not from the argument, so it does not
  // depend on the caller's object.
  v.record_ = &v.program_->record();
  // Stored as given, before the bounds below, because twin_of compares it bit for bit.
  v.sample_rate_ = sample_rate;
  const std::uint64_t factor = compile::quality_factor(document.quality);
  // A finite rate below 8000 is raised to 8000, and a non-finite one becomes 48000. The graph rate
  // is this times the factor: 48000 at factor 2 steps the nodes at 96000.
  const float rate = std::isfinite(sample_rate) ? std::max(sample_rate, 8000.0f) : 48000.0f;
  v.graph_rate_ = rate * static_cast<float>(factor);

  // The envelope steps once per output frame, so it takes the frame rate and not the graph rate.
  v.envelope_ = document.voice_envelope_law == EnvelopeLaw::legacy_f32
                    ? AdsrEnvelope::make(rate, document.voice.envelope)
                    : AdsrEnvelope::make_wide(static_cast<double>(rate), document.voice.envelope);
  v.envelope_start_ = v.envelope_;

  // The rows of the voice's storage, and their untouched twin.
  v.rows_ = VoiceStorage::build_rows(program, plan, voice_index, v.graph_rate_, resolved);
  // The same arguments as for the live rows, so a restore from this twin gives the state the voice
  // was built with.
  v.pristine_ = VoiceStorage::build_rows(program, plan, voice_index, v.graph_rate_, resolved);
  // Signals start at 0 and those that nothing writes stay 0. The run paths rely on this when they
  // skip copying signals into their rows.
  v.signals_.assign(std::max<std::uint64_t>(plan.signals, record.nodes.signal_count), 0.0f);
  v.input_scratch_.assign(std::max<std::uint64_t>(plan.widest_inputs, record.widest_inputs), 0.0f);
  v.graph_return_ = GraphReturn::make(document.quality);
  const SourceTransport* timing = record.transport ? &*record.transport : nullptr;
  QZ_CHECK(timing == nullptr || timing->nodes.size() == nodes.size(), "compiled transport metadata");
  v.wiring_.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ExecutableNode& node = nodes[i];
    QZ_CHECK(node.first_output + node.output_count <= v.signals_.size(), "node outputs within signals");
    // The first-port index is the list's size before this node's ports are added, so each node's
    // ports lie together; the terms of each port are laid out the same way.
    v.wiring_.push_back({static_cast<std::uint32_t>(v.ports_.size()), static_cast<std::uint32_t>(node.inputs.size()),
                         static_cast<std::uint32_t>(node.first_output), static_cast<std::uint32_t>(node.output_count),
                         node.sequencer_clock_input_used});
    const TransportNode* timed = timing ? &timing->nodes[i] : nullptr;
    QZ_CHECK(timed == nullptr || timed->inputs.size() == node.inputs.size(), "compiled transport metadata");
    for (std::size_t p = 0; p < node.inputs.size(); ++p) {
      const NodeInputPort& port = node.inputs[p];
      const TransportPort* timed_port = timed ? &timed->inputs[p] : nullptr;
      v.ports_.push_back({static_cast<std::uint32_t>(v.terms_.size()), static_cast<std::uint32_t>(port.sources.size()),
                          port.unconnected, port.forwarded_input,
                          timed_port ? timed_port->own_delay : std::uint16_t{0}});
      for (std::size_t t = 0; t < port.sources.size(); ++t) {
        const BoundSource& source = port.sources[t];
        QZ_CHECK(source.signal < v.signals_.size(), "cable source within signals");
        // The fields follow InputTerm's order: the mapping rounded to float, the signal, the delay
        // and line that the timing metadata fills in below, and the same mapping in double.
        InputTerm term{static_cast<float>(source.scale.value),
                       static_cast<float>(source.offset.value),
                       static_cast<std::uint32_t>(source.signal),
                       0,
                       0,
                       source.scale.value,
                       source.offset.value};
        if (timed_port != nullptr) {
          QZ_CHECK(t < timed_port->entries.size(), "compiled transport metadata");
          term.delay = timed_port->entries[t].delay;
          term.line = timed_port->entries[t].first_slot;
        }
        v.terms_.push_back(term);
      }
    }
    // One entry per node even without timing, so that taps_ can be indexed by node. The spans
    // point into the program record, not into this voice.
    v.taps_.push_back(timed ? std::span<const OutputTap>(timed->taps) : std::span<const OutputTap>());
  }
  v.native_mapping_ = document.mapping_precision == Precision::binary64;
  // The voice gets a binary64 graph, a binary32 graph with delay lines, or a plain binary32 graph.
  // Later code tells these apart by whether wide_graph_ and timing_ are set.
  if (plan.signal_mode != SignalMode::binary32) {
    v.wide_graph_ = std::make_unique<WideTransport>(WideTransport::make(program, v.graph_rate_, plan));
  } else if (plan.timing32_present) {
    QZ_CHECK(timing != nullptr, "compiled transport metadata");
    v.timing_ = TimingState::make(*timing, plan);
  }

  const ExecutableNode& output = nodes[record.nodes.output_position];
  // The left and right outputs must be two neighbouring signals, because rendering reads
  // output_slot_ and the one after it.
  QZ_CHECK(output.output_count >= 2 && output.first_output + 1 < v.signals_.size(), "output node pair in signals");
  v.output_slot_ = output.first_output;

  const TuningControls& controls = document.tuning_controls;
  const double reference = controls.reference_hz ? *controls.reference_hz : record.tuning.reference_hz;
  // The tuning offset is in semitones: transpose 2 and fine 50 cents give 2.5. A reference of 432
  // Hz against a table built for 440 Hz adds 12 x log2(432 / 440), about -0.318.
  double base = static_cast<double>(controls.transpose_semitones) + static_cast<double>(controls.fine_cents) / 100.0;
  if (reference > 0.0 && record.tuning.reference_hz > 0.0 && reference != record.tuning.reference_hz) {
    base += 12.0 * std::log2(reference / record.tuning.reference_hz);
  }
  v.tuning_offset_base_ = base;

  // Only a binary32 graph gets its glide here; in a binary64 graph the pitch delivery inside the
  // carrier handles it.
  if (document.play_mode.monophonic && !v.wide_graph_) {
    // A copy, because VoiceGlide::make may rewrite the configuration it is given.
    MonoConfig config = *document.play_mode.monophonic;
    v.mono_glide_ = std::make_unique<VoiceGlide>(VoiceGlide::make(v.graph_rate_, config));
    v.glide_start_ = std::make_unique<VoiceGlide>(*v.mono_glide_);
  }
  v.transport_ = TransportClock::voice_copy(TransportClock::make(rate), factor);
  v.has_musical_clock_ = std::any_of(
      nodes.begin(), nodes.end(), [](const ExecutableNode& n) { return n.kind.code == NodeKindCode::musical_clock; });
  // Delay lines need the ring to move after each epoch, which a node-major run does not do, so
  // runs are planned only for graphs without history.
  const bool untimed = v.wide_graph_ ? !v.wide_graph_->has_history : !v.timing_.has_value();
  if (untimed) {
    const std::size_t width = v.wide_graph_ ? v.wide_graph_->signals.size() : v.signals_.size();
    const bool forward = v.plan_runs(width);
    if (forward) v.run_transports_.assign(kRunEpochs, v.transport_);
    if (forward && v.wide_graph_) {
      v.runs_ = true;
      v.run_signals_.assign(kRunEpochs * width, 0.0);
      v.run_contexts_.assign(kRunEpochs, PerformanceContext64{});
      v.run_defaults_.assign(kRunEpochs, InputDefaults<double>{});
      v.run_inputs_.assign(kRunEpochs * v.wide_graph_->inputs.size(), 0.0);
    } else if (forward) {
      v.runs_ = true;
      v.run_signals32_.assign(kRunEpochs * width, 0.0f);
      v.run_contexts32_.assign(kRunEpochs, PerformanceContext32{});
      v.run_defaults32_.assign(kRunEpochs, InputDefaults<float>{});
      v.run_input_first32_.assign(nodes.size(), 0);
      // Offsets are handed out in evaluation order: a node with 3 ports takes 3 x kRunEpochs
      // values. The rows are filled in a second loop because the storage has its size only once
      // all offsets are known.
      std::uint64_t inputs = 0;
      for (const std::uint64_t index : record.evaluation) {
        v.run_input_first32_[index] = inputs;
        inputs += kRunEpochs * v.wiring_[index].ports;
      }
      v.run_inputs32_.assign(inputs, 0.0f);
      for (const std::uint64_t index : record.evaluation) {
        const NodeWiring& w = v.wiring_[index];
        state::fill_constant_rows(std::span<const InputPort>(v.ports_).subspan(w.first_port, w.ports),
                                  v.run_inputs32(index));
      }
    }
  }
  // Stepped with each sub-step, so its 5 ms coefficient uses the graph rate. Gain and velocity
  // amount below step once per frame and use the frame rate.
  v.tuning_offset_ = {base, base, one_pole_coefficient64(v.graph_rate_, 0.005)};
  // An unequal tuning counts as active even with offset 0, because its pitch must come from the
  // key's own frequency and not from the equal-tempered shortcut.
  v.tuning_offset_active_ = base != 0.0 || !record.tuning.is_equal_temperament;
  v.voice_config_ = document.voice;
  const float c10 = one_pole_coefficient(rate, 0.01f);
  v.gain_ = {document.voice.gain, document.voice.gain, c10};
  v.velocity_amount_ = {document.voice.velocity_amount, document.voice.velocity_amount, c10};
  // The product over 0.003 x rate frames is exp(-6.9077554) = 0.001. At 48000 Hz that takes 144
  // frames.
  v.fade_factor_ = std::exp(-kFadeNepers / (0.003f * rate));
  return v;
}

// ---- restart and note start -------------------------------------------------

// The segments of a run. Every cable reads a signal of an earlier node, of
// a unit delay or of no node. A unit delay whose first reader comes after
// every node that feeds it is a plain delay line within the run (its value
// for epoch e + 1 is taken once epoch e's input is known); one that feeds
// back (a reader at or before a node that feeds it) ties the nodes between
// them into a segment that steps epoch by epoch, its delays taken after
// each epoch. A delay that reads another delay keeps the frame loop.
bool ModularVoice::plan_runs(std::size_t width) {
  // Returns false when some read cannot be met node by node, and the voice then keeps the frame
  // loop. On success it has filled the segments, the delays per segment, the list of fed ports and
  // the shortcuts for simple delays and operator loops. A rank is a node's place in the evaluation
  // order.
  const ProgramRecord& record = (*record_);
  const std::vector<ExecutableNode>& nodes = record.nodes.nodes;
  const std::size_t n = record.evaluation.size();
  constexpr std::uint64_t kNone = ~std::uint64_t{0};
  // The rank in the evaluation order of the node that writes each signal,
  // and the unit delay (by slot) that writes it.
  std::vector<std::uint64_t> writer(width, kNone), delay_of(width, kNone);
  for (std::size_t r = 0; r < n; ++r) {
    const NodeWiring& w = wiring_[record.evaluation[r]];
    for (std::uint32_t o = 0; o < w.outputs; ++o) writer[w.first_output + o] = r;
  }
  for (std::size_t k = 0; k < record.unit_delays.size(); ++k) {
    const NodeWiring& w = wiring_[record.unit_delays[k]];
    for (std::uint32_t o = 0; o < w.outputs; ++o) delay_of[w.first_output + o] = k;
  }
  std::vector<std::uint64_t> first_reader(record.unit_delays.size(), kNone);
  const auto read = [&](std::uint64_t signal, std::size_t r) {
    // A writer at the same or a later rank means the reader would see the value of the epoch
    // before. In a run the later node has not filled any row yet, so such a graph is refused.
    if (writer[signal] != kNone && writer[signal] >= r) return false;
    // kNone is the largest value, so min also takes the first rank that is found.
    if (delay_of[signal] != kNone) first_reader[delay_of[signal]] = std::min(first_reader[delay_of[signal]], r);
    return true;
  };
  for (std::size_t r = 0; r < n; ++r) {
    const std::uint64_t index = record.evaluation[r];
    const NodeWiring& w = wiring_[index];
    for (std::uint32_t p = 0; p < w.ports; ++p) {
      const InputPort& port = ports_[w.first_port + p];
      for (std::uint32_t t = 0; t < port.terms; ++t) {
        if (!read(terms_[port.first_term + t].signal, r)) return false;
      }
    }
    // Modulation reads signals as cables do, so it is held to the same order and also counts as a
    // reader of delays.
    for (const ModulationExpression& x : nodes[index].modulation.expressions) {
      for (const ModulationTerm& t : x.terms) {
        if (t.signal >= width || !read(t.signal, r)) return false;
      }
    }
  }
  // Each feedback delay's span of ranks, merged where they overlap.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (std::size_t k = 0; k < record.unit_delays.size(); ++k) {
    const NodeWiring& w = wiring_[record.unit_delays[k]];
    // The highest rank among the nodes that feed this delay; it stays kNone if only unwritten
    // signals feed it.
    std::uint64_t last_writer = kNone;
    for (std::uint32_t p = 0; p < w.ports; ++p) {
      const InputPort& port = ports_[w.first_port + p];
      for (std::uint32_t t = 0; t < port.terms; ++t) {
        const std::uint32_t signal = terms_[port.first_term + t].signal;
        if (delay_of[signal] != kNone) return false;
        if (writer[signal] != kNone)
          last_writer = last_writer == kNone ? writer[signal] : std::max(last_writer, writer[signal]);
      }
    }
    // A delay read at rank 2 and fed from rank 5 ties ranks 2 to 5 together. One fed from rank 1
    // and first read at rank 3 ties nothing, since its input is complete before the reader runs.
    if (first_reader[k] != kNone && last_writer != kNone && last_writer >= first_reader[k]) {
      spans.push_back({first_reader[k], last_writer});
    }
  }
  // Sorted by first rank, overlapping spans come one after the other, and the merge below can work
  // in a single pass.
  std::sort(spans.begin(), spans.end());
  run_segments_.clear();
  std::size_t next_span = 0;
  for (std::uint64_t r = 0; r < n;) {
    if (next_span < spans.size() && spans[next_span].first == r) {
      // The end grows while spans are taken in, so 2..5 and 4..7 become one segment 2..7, and a
      // span starting at 7 would still join it.
      std::uint64_t last = spans[next_span].second;
      while (next_span < spans.size() && spans[next_span].first <= last)
        last = std::max(last, spans[next_span++].second);
      run_segments_.push_back({static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(last), true});
      r = last + 1;
    } else {
      // A rank outside the spans is a segment of its own that can run all its epochs at once.
      run_segments_.push_back({static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(r), false});
      ++r;
    }
  }
  // Each delay taken in the segment of its first reader (a delay nobody
  // reads after the last).
  run_delays_.clear();
  for (std::size_t k = 0; k < record.unit_delays.size(); ++k) {
    // Starts as the count, one past the last segment; a delay without a reader keeps it. The walks
    // therefore go up to and including the count.
    std::uint32_t segment = static_cast<std::uint32_t>(run_segments_.size());
    for (std::size_t g = 0; g < run_segments_.size() && first_reader[k] != kNone; ++g) {
      if (run_segments_[g].first <= first_reader[k] && first_reader[k] <= run_segments_[g].last) {
        segment = static_cast<std::uint32_t>(g);
      }
    }
    run_delays_.push_back({record.unit_delays[k], segment});
  }
  // The walks move through this list once and stop at the first later segment, so it must be in
  // segment order. The stable sort keeps the delays of one segment in their original order.
  std::stable_sort(run_delays_.begin(), run_delays_.end(),
                   [](const RunDelay& a, const RunDelay& b) { return a.segment < b.segment; });
  // The stepped nodes' ports that their segment feeds: a cable
  // from a node of the segment or from a delay taken in it, or a port that
  // repeats such a port. All other sources are complete before the segment
  // steps.
  stepped_nodes_.clear();
  stepped_ports_.clear();
  std::size_t stepped_inputs = 0;
  stepped_nodes_.assign(nodes.size(), SteppedNode{});
  for (std::size_t g = 0; g < run_segments_.size(); ++g) {
    const RunSegment segment = run_segments_[g];
    if (!segment.stepped) continue;
    const auto fed_signal = [&](std::uint32_t signal) {
      // True for a signal that changes while the segment steps: one written by a node of the
      // segment, or by a delay whose first reader is in it.
      if (writer[signal] != kNone) return writer[signal] >= segment.first && writer[signal] <= segment.last;
      if (delay_of[signal] == kNone) return false;
      const std::uint64_t reader = first_reader[delay_of[signal]];
      return reader != kNone && segment.first <= reader && reader <= segment.last;
    };
    for (std::uint32_t r = segment.first; r <= segment.last; ++r) {
      const std::uint64_t index = record.evaluation[r];
      const NodeWiring& w = wiring_[index];
      SteppedNode& node = stepped_nodes_[index];
      // The fed ports of all nodes share one list; each node keeps its start and count in it.
      node.first_fed = static_cast<std::uint32_t>(stepped_ports_.size());
      // Only the binary64 run needs separate input rows for stepped nodes; the binary32 run uses
      // the node's own rows.
      if (wide_graph_) {
        node.first_input = stepped_inputs;
        stepped_inputs += kRunEpochs * w.ports;
      }
      for (std::uint32_t p = 0; p < w.ports; ++p) {
        const InputPort& port = ports_[w.first_port + p];
        bool fed = false;
        for (std::uint32_t t = 0; t < port.terms; ++t) fed = fed || fed_signal(terms_[port.first_term + t].signal);
        if (port.terms == 0 && port.unconnected == Unconnected::earlier_input && port.forwarded < p) {
          // Ports are taken in ascending order, so the repeated port has already been judged, and
          // repeats of repeats are found too.
          fed = std::find(stepped_ports_.begin() + node.first_fed, stepped_ports_.end(), port.forwarded) !=
                stepped_ports_.end();
        }
        if (!fed) continue;
        stepped_ports_.push_back(p);
        // The mask keeps the bulk gather from reading ports that are not ready. A fed port past
        // the 64th has no bit, but it still stands in the list, so run_node_epoch gathers it anew
        // in each epoch.
        if (p < 64) node.fed_mask |= std::uint64_t{1} << p;
      }
      node.fed = static_cast<std::uint32_t>(stepped_ports_.size()) - node.first_fed;
    }
  }
  stepped_inputs_.assign(stepped_inputs, 0.0);
  plain_delays_.clear();
  if (wide_graph_) plain_delays_.assign(nodes.size(), PlainDelay{});
  // Picks the delays that run_delay_epoch can take without the gatherer: a binary64 value, a
  // binary64 mapping, a single cable and no offset. The entries of the others keep their default,
  // which marks them as not plain.
  for (std::size_t k = 0; k < record.unit_delays.size() && wide_graph_ && native_mapping_; ++k) {
    const std::uint64_t d = record.unit_delays[k];
    const NodeWiring& w = wiring_[d];
    if (w.ports != 1 || !std::holds_alternative<WideValue>(rows_[d].state.kernel)) continue;
    const InputPort& port = ports_[w.first_port];
    if (port.terms != 1 || terms_[port.first_term].offset64 != 0.0) continue;
    const InputTerm& term = terms_[port.first_term];
    QZ_CHECK(term.signal < width && !wide_graph_->inputs.empty() && w.first_output + w.outputs <= width,
             "unit delay within the run storage");
    plain_delays_[d] = {term.signal, term.scale64};
  }
  // The binary32 operator loops.
  for (std::size_t g = 0; g < run_segments_.size() && !wide_graph_; ++g) {
    RunSegment& segment = run_segments_[g];
    // The operator loop takes a segment made of one node whose feedback enters at port 3 alone.
    // Any further fed port or extra output would need the general stepping, so those segments keep
    // it.
    if (!segment.stepped || segment.first != segment.last) continue;
    const std::uint64_t index = record.evaluation[segment.first];
    const NodeWiring& w = wiring_[index];
    const SteppedNode& node = stepped_nodes_[index];
    if (rows_[index].state.family != NodeFamily::fm_legacy ||
        !std::holds_alternative<FmOperatorSource>(rows_[index].state.kernel) || w.ports < 4 || w.outputs != 1 ||
        node.fed != 1 || stepped_ports_[node.first_fed] != 3 || ports_[w.first_port + 3].terms == 0) {
      continue;
    }
    std::size_t delays = 0;
    bool plain = true;
    for (const RunDelay& d : run_delays_) {
      if (d.segment != g) continue;
      const NodeWiring& dw = wiring_[d.node];
      ++delays;
      plain = plain && dw.ports == 1 && ports_[dw.first_port].terms > 0 &&
              std::holds_alternative<UnitDelayState>(rows_[d.node].state.kernel);
    }
    // Each delay of the segment must be a single cabled binary32 delay, and there may be no more
    // than a lane has room for.
    segment.operator_loop = plain && delays <= operator_loop::kDelays;
  }
  return true;
}

void ModularVoice::restore_bases(std::size_t i) noexcept {
  NodeStorageRow& row = rows_[i];
  // Undoes the offsets that the last epoch left in the parameter values, so that code outside an
  // epoch reads the unmodulated ones. A row without an overlay holds no offsets.
  if (!row.overlay) return;
  const ModulationPlans& plans = record_->nodes.nodes[i].modulation;
  ParameterRow& p = row.parameters;
  if (p.values64.empty()) {
    EffectiveOverlay::load_bases(*row.overlay, p.values32, plans);
    return;
  }
  PreciseParameters::project(*row.overlay, p.values64, plans);
  // The binary32 values must follow the binary64 ones, because several note-start rules read
  // values32 even in a binary64 row.
  SmootherStorage::round_into_binary32(p);
}

void ModularVoice::reset_common(std::size_t i) noexcept {
  // Resets a row's parameters only; the kernel's phases and filter memories are left alone.
  // Snapping comes last so that no smoother moves at the start of a note.
  NodeStorageRow& row = rows_[i];
  restore_bases(i);
  restore_parameters(row.parameters, pristine_[i].parameters);
  SmootherStorage::snap_to_targets(row.parameters);
}

void ModularVoice::restore_voice_smoothers() noexcept {
  // Non-finite settings are skipped, and the smoother then keeps its present value. Setting
  // current and target together leaves nothing to smooth.
  if (std::isfinite(voice_config_.gain)) gain_.current = gain_.target = voice_config_.gain;
  if (std::isfinite(voice_config_.velocity_amount)) {
    velocity_amount_.current = velocity_amount_.target = voice_config_.velocity_amount;
  }
  if (std::isfinite(tuning_offset_base_)) tuning_offset_.current = tuning_offset_.target = tuning_offset_base_;
  // A finished offset may have switched this off, so it is worked out again from the restored
  // values.
  tuning_offset_active_ =
      tuning_offset_base_ != 0.0 || tuning_offset_.current != 0.0 || !record_->tuning.is_equal_temperament;
}

void ModularVoice::restart_nodes() noexcept {
  // Returns the voice to its built state after a fade: parameters, kernels, signals, delay lines,
  // output stage, envelope and glide. The transport, the note serial, the pitch and the velocity
  // stay as they are.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    reset_common(i);
    restore_state(rows_[i].state, pristine_[i].state);
  }
  std::fill(signals_.begin(), signals_.end(), 0.0f);
  if (wide_graph_) wide_graph_->reset();
  if (timing_) {
    // The ring's contents and position are reset together; old contents would be heard as delayed
    // sound of the previous note.
    std::fill(timing_->history.begin(), timing_->history.end(), 0.0f);
    timing_->pos = 0;
  }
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
  // An unmapped key has a frequency of 0 or less in the table. Hosts ask this first, because
  // move_to_note stops on such a key.
  return record_->tuning.key_frequencies_hz[std::min<std::size_t>(key, 127)] > 0.0;
}

void ModularVoice::move_to_note(std::uint8_t key, float cents) noexcept {
  float c = std::isfinite(cents) ? cents : 0.0f;
  // 9600 cents are 96 semitones, the largest offset the glide accepts.
  c = std::clamp(c, -9600.0f, 9600.0f);
  const std::uint8_t k = std::min<std::uint8_t>(key, 127);
  // Key 60 with 50 cents gives pitch_ 60.5 and note_offset_ 0.5. key_frequency_ stays that of the
  // bare key, so whoever uses it must add the offset itself.
  pitch_ = c / 100.0f + static_cast<float>(k);
  note_offset_ = static_cast<double>(c) / 100.0;
  key_frequency_ = record_->tuning.key_frequencies_hz[k];
  QZ_CHECK(key_frequency_ > 0.0, "host accepts only mapped keys");
}

void ModularVoice::start_note(std::uint8_t key, float cents, float velocity, const VoiceNote& note) noexcept {
  (void)note;  // per-note expression values are not carried by this system's notes
  start_note_as(key, cents, velocity, false);
}

// Starts a note from its beginning: gate, fade, envelope and node restarts. The legato branch of
// lifecycle::start_voice bypasses this and changes little more than the pitch.
void ModularVoice::start_note_as(std::uint8_t key, float cents, float velocity, bool overlapped) noexcept {
  ++note_serial_;
  // When the serial wraps to 0 its numbers start to repeat, so it is marked as no longer valid.
  if (note_serial_ == 0) note_serial_valid_ = false;
  // Only a silent voice has its parameters put back to the start. In a sounding voice a jump of
  // the smoothed values would click, so they continue from where they are.
  if (!sounding()) {
    for (std::size_t i = 0; i < rows_.size(); ++i) reset_common(i);
    restore_voice_smoothers();
  }
  move_to_note(key, cents);
  if (wide_graph_) {
    // Must follow move_to_note, which sets the key frequency and the offset handed over here.
    wide_graph_->pitch_delivery.start_note(std::min<std::uint8_t>(key, 127), key_frequency_, note_offset_, overlapped);
  }
  velocity_ = unit_velocity(velocity);
  gate_ = true;
  // A voice taken over in the middle of a fade returns to full level at once.
  fading_ = false;
  fade_gain_ = 1.0f;
  envelope_.set_stage(AdsrStage::Attack);
  note_start_rules();
}

void ModularVoice::note_start_rules() noexcept {
  const std::vector<ExecutableNode>& nodes = record_->nodes.nodes;
  // Decides for each node whether a note start restarts its kernel. In most families a restart
  // switch in the parameters decides, and its position differs from family to family. The position
  // must match the family's parameter layout.
  for (std::size_t i = 0; i < rows_.size() && i < nodes.size(); ++i) {
    NodeStorageRow& row = rows_[i];
    const ExecutableNode& node = nodes[i];
    // The switches and start phases below are read without modulation; otherwise the last epoch's
    // offsets could flip a switch near 0.5.
    restore_bases(i);
    auto& kernel = row.state.kernel;
    switch (row.state.family) {
      case NodeFamily::oscillator:
        if (restart_flag(row, 6)) {
          auto& osc = std::get<OscillatorNodeState>(kernel);
          // The numerics decide which of the two phase states the kernel runs on, so only that one
          // is set. The start phase is wrapped first: 1.25 starts at 0.25.
          if (osc.numerics == OscillatorNumerics::ordinary) {
            osc.oscillator.phase = wrapped_phase(parameter_at(row, 5));
          } else {
            osc.phase.set_phase_wide(wrapped_phase64(parameter_at(row, 5)));
          }
        }
        break;
      case NodeFamily::fm_numerics:
        if (restart_flag(row, 6)) Fm64Source::restart(std::get<Fm64Source>(kernel), parameter_at(row, 5));
        break;
      case NodeFamily::spectral_morph:
        if (restart_flag(row, 6)) {
          auto& spectral = *std::get<std::unique_ptr<SpectralBankAdapter>>(kernel);
          // The restart is only noted here with its phase; the flag leaves the work to the kernel.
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
          // The two parameters go in the order 5, 10 here, and in the order 10, 5 for the
          // multi-wave oscillator below.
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
      case NodeFamily::unison:
        if (restart_flag(row, 6)) {
          UnisonAdapter::restart_from_targets(*std::get<std::unique_ptr<UnisonAdapter>>(kernel),
                                              row.parameters.smoothers);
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
        if (restart_flag(row, 3)) Lfo::restart(std::get<LfoNodeState>(kernel));
        break;
      case NodeFamily::envelope:
        // With a cable on port 0 the envelope is left alone here; without one the note itself
        // starts it.
        if (!wired(node, 0)) std::get<EnvelopeAdapter>(kernel).envelope.set_stage(AdsrStage::Attack);
        break;
      // Cleared on each note start, without a switch.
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
          // A row with binary64 values restarts from those, so the slew does not begin at a
          // rounded position.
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
      case NodeFamily::wide_control: {
        auto& value = std::get<WideValue>(kernel);
        // This family holds several kinds of node in one value, so the form has to be checked
        // before position 5 means a restart switch.
        if (value.form == WideValue::Form::sequential_switch && restart_flag(row, 5)) {
          SwitchAdapter::restart(value.sequential_switch, row.parameters.values32);
        }
        break;
      }
      case NodeFamily::function_generator:
      case NodeFamily::function_generator_numerics:
        // Launched by the note only if neither port 0 nor port 1 is cabled.
        if (!wired(node, 0) && !wired(node, 1))
          std::get<std::unique_ptr<FunctionGeneratorState>>(kernel)->engine.launch();
        break;
      default: break;
    }
  }
}

void ModularVoice::start(std::uint8_t key, float cents, float velocity) noexcept {
  // Takes the pool route, so the note counts as detached.
  lifecycle::start_pool_voice(*this, key, cents, velocity);
}

void ModularVoice::release() noexcept {
  gate_ = false;
  // An idle envelope must stay idle; setting its release stage would change the stage of a silent
  // voice.
  if (envelope_.stage() != AdsrStage::Idle) envelope_.set_stage(AdsrStage::Release);
}

// Only marks the fade. The render loops lower the level frame by frame, through the frame loop and
// not through runs, and restart the voice at the floor.
void ModularVoice::stop() noexcept {
  gate_ = false;
  fading_ = true;
}

bool ModularVoice::twin_of(const ModularVoice& other) const noexcept {
  // Two voices are twins when they share the program record, the rate and the number of rows.
  // Comparing bits makes a NaN rate equal to itself, which == would not.
  return record_ != nullptr && record_ == other.record_ &&
         std::bit_cast<std::uint32_t>(sample_rate_) == std::bit_cast<std::uint32_t>(other.sample_rate_) &&
         rows_.size() == other.rows_.size();
}

// Takes over the playing state of a twin without replacing this voice's storage. The built parts,
// such as the wiring, the plan and the untouched rows, are not copied. Neither are the run's kept
// rows, which describe this voice's own memory.
void ModularVoice::copy_state_from(const ModularVoice& source) noexcept {
  const std::size_t n = std::min(rows_.size(), source.rows_.size());
  for (std::size_t i = 0; i < n; ++i) {
    NodeStorageRow& to = rows_[i];
    const NodeStorageRow& from = source.rows_[i];
    // The copies below write into existing arrays and variants, so each difference in shape is
    // caught first.
    QZ_CHECK(to.parameters.smoothers.index() == from.parameters.smoothers.index(), "checkpoint construction precision");
    QZ_CHECK(to.parameters.values64.size() == from.parameters.values64.size(), "checkpoint parameter domain");
    QZ_CHECK((to.overlay == nullptr) == (from.overlay == nullptr), "checkpoint construction shape");
    QZ_CHECK(to.state.family == from.state.family, "checkpoint node kind");
    restore_parameters(to.parameters, from.parameters);
    if (to.overlay) EffectiveOverlay::copy_checkpoint(*to.overlay, *from.overlay);
    state_copy::copy_node_state(to.state, from.state);
  }
  note_serial_valid_ = source.note_serial_valid_;
  note_serial_ = source.note_serial_;
  // At factor 1 neither voice has a stage, and there is nothing to copy.
  if (graph_return_.stage && source.graph_return_.stage) *graph_return_.stage = *source.graph_return_.stage;
  transport_ = source.transport_;
  envelope_ = source.envelope_;
  // Runs over the source's length, so both voices must hold the same number of signals.
  std::copy(source.signals_.begin(), source.signals_.end(), signals_.begin());
  QZ_CHECK((wide_graph_ == nullptr) == (source.wide_graph_ == nullptr), "checkpoint signal precision");
  if (wide_graph_) WideCarrier::copy_checkpoint(*wide_graph_, *source.wide_graph_);
  QZ_CHECK(timing_.has_value() == source.timing_.has_value(), "checkpoint timing storage");
  if (timing_) timing_->copy_from(*source.timing_);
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
  // Returns false when the delivery has no glide, which is no error here.
  if (wide_graph_) (void)wide_graph_->pitch_delivery.reconfigure(config);
  if (mono_glide_) {
    // The start copy follows the live glide, so that a later restart_nodes does not bring the
    // former settings back.
    mono_glide_->update(config);
    *glide_start_ = *mono_glide_;
  }
}

void ModularVoice::set_transport(const TransportClock& clock) noexcept {
  // Sets the clock to the voice's sub-step rate. frame_step and the run paths then advance it by
  // one per epoch.
  transport_ = TransportClock::voice_copy(clock, graph_return_.factor);
}

void lifecycle::start_voice(ModularVoice& voice, const VoiceNote& note, std::uint32_t flags) noexcept {
  // With this flag the gate, the envelope, the parameters and the kernels keep running; only the
  // serial, the pitch and perhaps the velocity change. Without it the note starts from its
  // beginning.
  if ((flags & kLegatoRetrigger) != 0) {
    ++voice.note_serial_;
    if (voice.note_serial_ == 0) voice.note_serial_valid_ = false;
    voice.move_to_note(note.key, note.cents);
    if (voice.wide_graph_) {
      voice.wide_graph_->pitch_delivery.start_note(std::min<std::uint8_t>(note.key, 127), voice.key_frequency_,
                                                   voice.note_offset_, (flags & kOverlappingNote) != 0);
    }
    if ((flags & kKeepVelocity) == 0) voice.velocity_ = unit_velocity(note.velocity);
  } else {
    voice.start_note_as(note.key, note.cents, note.velocity, (flags & kOverlappingNote) != 0);
  }
  // Comes after both branches because it needs the frequency and offset that move_to_note has just
  // set. In a binary64 graph the branches have already told the pitch delivery.
  if (voice.mono_glide_) {
    voice.mono_glide_->set_target_note(voice.key_frequency_, voice.note_offset_, (flags & kOverlappingNote) != 0);
  }
}

void lifecycle::start_pool_voice(ModularVoice& voice, std::uint8_t key, float cents, float velocity) noexcept {
  voice.start_note(key, cents, velocity, VoiceNote{0, {}, cents, velocity, key});
}

// ---- rendering ---------------------------------------------------------------

float ModularVoice::equal_tempered(float p) noexcept {
  // A cache of one entry, keyed on the bits of the pitch, so a held note computes no exponential
  // and a NaN pitch also finds its entry again.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(p);
  if (bits == et_pitch_bits_) return et_frequency_;
  et_pitch_bits_ = bits;
  // A non-finite pitch counts as note 69, which gives 440 Hz. The result for 81 is 440 x 2^(12 /
  // 12) = 880.
  float q = std::isfinite(p) ? p : 69.0f;
  q = std::clamp(q, -150.0f, 150.0f);
  et_frequency_ = 440.0f * std::exp2((q - 69.0f) / 12.0f);
  return et_frequency_;
}

float ModularVoice::frequency_plain(float bend) noexcept {
  // The short way for an equal-tempered voice without an offset: no smoother is stepped and one
  // cache is asked.
  if (!tuning_offset_active_) return equal_tempered(pitch_ + bend);
  // Each call moves the offset by one step, so this must be called once per sub-step. A
  // coefficient of 1 sets the target directly.
  const double o =
      tuning_offset_.coefficient == 1.0 ? (tuning_offset_.current = tuning_offset_.target) : tuning_offset_.step();
  if (record_->tuning.is_equal_temperament) {
    const float f = equal_tempered(pitch_ + bend);
    if (o == 0.0) {
      // Once the offset has come to rest at 0, later calls take the short way. With a base other
      // than 0 the smoother stays active.
      if (tuning_offset_base_ == 0.0) tuning_offset_active_ = false;
      return f;
    }
    return pitch_cache_.frequency(static_cast<double>(f), o).hz32;
  }
  // Other tunings start from the key's own frequency and add the note's cents here, since
  // key_frequency_ does not contain them.
  return pitch_cache_.frequency(key_frequency_, o + static_cast<double>(bend) + note_offset_).hz32;
}

float ModularVoice::frequency_mono(float bend) noexcept {
  QZ_CHECK(mono_glide_ != nullptr, "mono topology constructs one glide");
  // The glide's pitch counts semitones from 440 Hz and already holds the note's offset, so only
  // bend and tuning are added. The read also moves the glide on by a step.
  const double q = mono_glide_->current_pitch();
  double o = 0.0;
  if (tuning_offset_active_) o = tuning_offset_.step();
  return pitch_cache_.frequency(440.0, q + static_cast<double>(bend) + o).hz32;
}

// Fills the start of input_scratch_ with one value per port. The next node overwrites it, so a
// node has to be rendered before the next gather.
template <bool Timed>
void ModularVoice::gather_inputs(std::size_t node, const PerformanceContext32& context) noexcept {
  const NodeWiring wiring = wiring_[node];
  QZ_CHECK(wiring.ports <= input_scratch_.size(), "node inputs within the input scratch");
  const std::span<const InputPort> ports(ports_.data() + wiring.first_port, wiring.ports);
  // Values 0 and 2 of the context are the frequency and the gate, the two note values that an
  // unconnected port can take.
  const InputDefaults<float> defaults{context.values[0], context.values[2]};
  const std::span<float> out(input_scratch_.data(), wiring.ports);
  if constexpr (Timed) {
    TimingState::gather_inputs(ports, terms_, signals_, defaults, timing_->view(*record_->transport), out);
  } else {
    state::gather_inputs(ports, terms_, signals_, defaults, out);
  }
}

// The binary64 counterpart, gathering into the carrier's scratch. native_mapping_ tells the
// gatherer whether the cables' scales and offsets apply in binary64.
template <bool Timed>
void ModularVoice::gather_wide(std::size_t node, const PerformanceContext64& context) noexcept {
  WideTransport& carrier = *wide_graph_;
  const NodeWiring wiring = wiring_[node];
  QZ_CHECK(wiring.ports <= carrier.inputs.size(), "node inputs within the input scratch");
  const std::span<const InputPort> ports(ports_.data() + wiring.first_port, wiring.ports);
  const InputDefaults<double> defaults{context.values[0], context.values[2]};
  const std::span<double> out(carrier.inputs.data(), wiring.ports);
  if constexpr (Timed) {
    wide::gather_timed_inputs(ports, terms_, carrier.signals, defaults, native_mapping_,
                              carrier.history_view(*record_->transport), out);
  } else {
    wide::gather_inputs(ports, terms_, carrier.signals, defaults, native_mapping_, out);
  }
}

// Every output tap of the node writes its signal into its delay line at
// the ring's current position.
void ModularVoice::record_taps(std::size_t node) noexcept {
  // Called right after a node has written its outputs and before the ring moves on. Called later,
  // it would store the value under the next epoch's position.
  for (const OutputTap& tap : taps_[node]) {
    if (wide_graph_) {
      WideTransport& c = *wide_graph_;
      const std::uint64_t at = tap.first_slot + c.history_pos;
      QZ_CHECK(at < c.history.size() && tap.signal < c.signals.size(), "history slot within the ring");
      c.history[at] = c.signals[tap.signal];
    } else {
      TimingState& t = *timing_;
      const std::uint64_t at = tap.first_slot + t.pos;
      QZ_CHECK(at < t.history.size() && tap.signal < signals_.size(), "history slot within the ring");
      t.history[at] = signals_[tap.signal];
    }
  }
}

template <bool Mono>
PerformanceContext32 ModularVoice::narrow_context() noexcept {
  std::array<float, 4> perf{};
  // Reading steps the performance smoothers, so a context may be built only once per sub-step. The
  // first value is the bend, which goes into the frequency as well as into slot 6.
  for (std::size_t s = 0; s < perf.size(); ++s) perf[s] = performance_.smooth_pair(s);
  const float frequency = Mono ? frequency_mono(perf[0]) : frequency_plain(perf[0]);
  const float gate = gate_ ? 1.0f : 0.0f;
  return PerformanceContext32{&transport_, {frequency, pitch_, gate, velocity_, perf[1], perf[2], perf[0], perf[3]}};
}

// One sub-step of the binary32 graph. The staged route passes its controls
// and stops at the first node that fails; the block loops pass none and
// never fail.
template <bool Mono, bool Timed, bool Staged>
auto ModularVoice::frame_step(StagedControls* controls) noexcept {
  // One order serves each epoch: context, held values of the delays, nodes in evaluation order,
  // new inputs of the delays, then ring and clock. The runs regroup this work but have to
  // reproduce its result.
  const ProgramRecord& record = (*record_);
  const std::vector<ExecutableNode>& nodes = record.nodes.nodes;
  const PerformanceContext32 context = narrow_context<Mono>();
  const float gate = context.values[2];
  if constexpr (Timed) {
    QZ_CHECK(timing_.has_value(), "timed loop owns transport");
    QZ_CHECK(record.transport.has_value(), "compiled transport");
    const SourceTransport& t = *record.transport;
    if (t.note_gate_line) {
      // The gate has a line of its own behind all the delay lines: with 3 lines of 64 slots and
      // position 5 it is slot 197. It is written before any node gathers, so that a port reading
      // it finds this epoch's gate.
      const std::uint64_t at = t.delay_lines * t.ring_length + timing_->pos;
      QZ_CHECK(at < timing_->history.size(), "history slot within the ring");
      timing_->history[at] = gate;
    }
  }
  // The delays publish the value kept from the last epoch before any node runs, so readers at each
  // rank see the same one.
  for (const std::uint64_t d : record.unit_delays) {
    const ExecutableNode& node = nodes[d];
    if (node.output_count > 0) signals_[node.first_output] = held32(d);
    if constexpr (Timed) record_taps(d);
  }
  for (const std::uint64_t index : record.evaluation) {
    QZ_CHECK(index < rows_.size(), "node index within the node states");
    const NodeWiring& wiring = wiring_[index];
    NodeStorageRow& row = rows_[index];
    gather_inputs<Timed>(index, context);
    bool changed = false;
    // An overlay moves its targets with the signals, so the kernel is told of a change each time.
    // The step reads signals_, which already hold this epoch's outputs of the earlier nodes.
    if (row.overlay) {
      SmootherStorage::step_overlay32(row.parameters, *row.overlay, nodes[index].modulation, signals_);
      changed = true;
    } else if (row.parameters.active_mask != 0 || row.parameters.extended_active != 0) {
      changed = advance_active(row.parameters);
    }
    // Every span lies within the signals (checked when the voice was built).
    const std::span<float> out(signals_.data() + wiring.first_output, wiring.outputs);
    const std::span<const float> in(input_scratch_.data(), wiring.ports);
    const NodeRenderResult r =
        runtime::render_node(row, in, changed, context, wiring.external_clock, graph_rate_, out, controls);
    if constexpr (Staged) {
      // A fault leaves in the middle of the sub-step: later nodes, the delays' new inputs, the
      // ring and the clock are not stepped.
      if (r.failed)
        return Result<std::pair<float, float>, InstrumentRenderFault>(
            std::unexpected(InstrumentRenderFault{std::nullopt, nodes[index].id, std::nullopt, controls->cause}));
    } else {
      (void)r;
    }
    if constexpr (Timed) record_taps(index);
  }
  // Taken after all nodes, so feedback is late by exactly one epoch. hold32 changes the kernel and
  // not signals_, so a delay fed by another delay still reads the value published at the start of
  // this epoch.
  for (const std::uint64_t d : record.unit_delays) {
    const ExecutableNode& node = nodes[d];
    QZ_CHECK(!node.inputs.empty(), "unit delay has an input");
    gather_inputs<Timed>(d, context);
    hold32(d, input_scratch_[0]);
  }
  // The mask wraps the position: with a ring of 8 slots and mask 7, position 7 goes back to 0.
  if constexpr (Timed) timing_->pos = (timing_->pos + 1) & timing_->mask;
  // The clock moves only if the graph has a musical clock node to read it.
  if (has_musical_clock_) transport_.advance(1);
  const std::pair<float, float> frame{signals_[output_slot_], signals_[output_slot_ + 1]};
  if constexpr (Staged) {
    return Result<std::pair<float, float>, InstrumentRenderFault>(frame);
  } else {
    return frame;
  }
}

template <bool Mono, bool Timed>
std::pair<float, float> ModularVoice::sub_step() noexcept {
  // The block loops' form: nothing can fail, and the pair comes back without a result wrapper.
  return frame_step<Mono, Timed, false>(nullptr);
}

namespace {

void step_tuning_offset(OnePoleSmoother<double>& t) noexcept {
  // With coefficient 1 the value is set outright, so it lands exactly and without rounding.
  if (t.coefficient == 1.0) {
    t.current = t.target;
  } else if (std::isfinite(t.target - t.current)) {
    t.current = t.current + t.coefficient * (t.target - t.current);
  } else {
    // Used when target and current lie so far apart that their difference overflows; weighting
    // each value by itself keeps the terms finite.
    t.current = t.target * t.coefficient + (1.0 - t.coefficient) * t.current;
  }
}

// Whether one more step leaves the value exactly as it is.
bool step_keeps(const SmoothedSlot& slot) noexcept {
  // Steps a copy, so asking does not move the real smoother. The comparison is on bits, because
  // the epochs that follow reuse the value as it stands.
  SmoothedSlot next = slot;
  return std::bit_cast<std::uint64_t>(performance_detail::step(next)) == std::bit_cast<std::uint64_t>(slot.value);
}

}  // namespace

PerformanceContext64 ModularVoice::wide_context() noexcept {
  const ProgramRecord& record = (*record_);
  std::array<double, 4> perf{};
  // As in the binary32 context, each call steps the smoothers, the tuning offset and the pitch
  // delivery by one epoch.
  for (std::size_t s = 0; s < perf.size(); ++s) perf[s] = performance_.smooth(s);
  double offset = 0.0;
  if (tuning_offset_active_) {
    OnePoleSmoother<double>& t = tuning_offset_;
    step_tuning_offset(t);
    offset = t.current;
    // At rest on 0 with nothing to add, the offset is switched off. start_run notices the flag
    // changing and builds one more context before it calls the context settled.
    if (offset == 0.0 && tuning_offset_base_ == 0.0 && record.tuning.is_equal_temperament) {
      tuning_offset_active_ = false;
    }
  }
  QZ_CHECK(wide_graph_ != nullptr, "construction bound wide graph");
  WideTransport& carrier = *wide_graph_;
  const double frequency = carrier.pitch_delivery.pitch_at_epoch(perf[0], offset);
  const double gate = gate_ ? 1.0 : 0.0;
  return PerformanceContext64{&transport_,
                              {frequency, carrier.pitch_delivery.note_pitch, gate, static_cast<double>(velocity_),
                               perf[1], perf[2], perf[0], perf[3]}};
}

// The context is a function of the smoothers' stepped values and the pitch
// delivery's inputs; once every step it takes leaves its smoother as it
// was (and no glide moves the pitch), the next epoch's context is this
// one's, bit for bit.
bool ModularVoice::wide_context_settled() const noexcept {
  // With a glide present the pitch is asked for in each epoch, even after the glide has arrived.
  if (wide_graph_->pitch_delivery.glide) return false;
  const PerformanceSignals& p = performance_;
  // Counts the layers in use: one, two if second_layer is set, three if third_layer is set too.
  // Slots of unused layers are not looked at.
  const std::size_t layers = p.second_layer == 0 ? 1 : (p.third_layer == 0 ? 2 : 3);
  for (std::size_t l = 0; l < layers; ++l) {
    for (const SmoothedSlot& slot : p.layers[l]) {
      if (!step_keeps(slot)) return false;
    }
  }
  if (tuning_offset_active_) {
    // A copy again, stepped by the function wide_context uses, so the test and the real step
    // cannot drift apart.
    OnePoleSmoother<double> t = tuning_offset_;
    step_tuning_offset(t);
    if (std::bit_cast<std::uint64_t>(t.current) != std::bit_cast<std::uint64_t>(tuning_offset_.current)) return false;
  }
  return true;
}

// The binary32 context of a voice without a glide is a function of the
// smoothers' stepped values and, with a tuning offset, of its smoother;
// once no step moves a smoother and no offset is active, the next epoch's
// context is this one's, bit for bit.
bool ModularVoice::narrow_context_settled() const noexcept {
  // An active offset rules this out even when it stands still. Here all layers are tested, whether
  // they are in use or not.
  if (mono_glide_ || tuning_offset_active_) return false;
  for (const auto& layer : performance_.layers) {
    for (const SmoothedSlot& slot : layer) {
      if (!step_keeps(slot)) return false;
    }
  }
  return true;
}

template <bool Timed>
EpochResult ModularVoice::epoch(StagedWork& work, bool staged) noexcept {
  // The binary64 form of the sub-step, in the same order as frame_step. The staged flag chooses
  // the checked node route and whether the nodes get the controls.
  const ProgramRecord& record = (*record_);
  const std::vector<ExecutableNode>& nodes = record.nodes.nodes;
  const PerformanceContext64 context = wide_context();
  WideTransport& carrier = *wide_graph_;
  const double gate = gate_ ? 1.0 : 0.0;
  std::vector<double>& signals = carrier.signals;
  StagedControls controls{&work};  // the checked sources count their work
  const SourceTransport* timing = nullptr;
  if constexpr (Timed) {
    QZ_CHECK(carrier.has_history, "wide transport");
    QZ_CHECK(record.transport.has_value(), "compiled wide timing");
    timing = &*record.transport;
    if (timing->note_gate_line) {
      const std::uint64_t at = timing->delay_lines * timing->ring_length + carrier.history_pos;
      QZ_CHECK(at < carrier.history.size(), "history slot within the ring");
      carrier.history[at] = gate;
    }
  }
  // Held values go out before any node reads them, and the taps record them in the same epoch.
  for (const std::uint64_t d : record.unit_delays) {
    const ExecutableNode& node = nodes[d];
    if (node.output_count > 0) signals[node.first_output] = held_wide(d);
    if constexpr (Timed) record_taps(d);
  }
  for (const std::uint64_t index : record.evaluation) {
    QZ_CHECK(index < rows_.size(), "node index within the node states");
    const NodeWiring& wiring = wiring_[index];
    NodeStorageRow& row = rows_[index];
    gather_wide<Timed>(index, context);
    // Steps the parameters after the inputs are gathered and before the kernel runs, from the
    // outputs the earlier nodes have already written in this epoch.
    const bool changed = step_wide_parameters(row, nodes[index].modulation, signals);
    const std::span<double> out(signals.data() + wiring.first_output, wiring.outputs);
    const std::span<const double> in(carrier.inputs.data(), wiring.ports);
    const NodeRenderResult r =
        wide_dispatch::render_node(row, in, changed, context, wiring.external_clock, graph_rate_, out, carrier.work_a,
                                   carrier.work_b, staged ? &controls : nullptr, staged);
    // Stops at the first failing node and leaves the rest of the epoch undone; the caller adds the
    // lane.
    if (r.failed) {
      return std::unexpected(InstrumentRenderFault{std::nullopt, nodes[index].id, std::nullopt, controls.cause});
    }
    if constexpr (Timed) record_taps(index);
  }
  for (const std::uint64_t d : record.unit_delays) {
    const ExecutableNode& node = nodes[d];
    QZ_CHECK(!node.inputs.empty(), "unit delay has an input");
    gather_wide<Timed>(d, context);
    hold_wide(d, carrier.inputs[0]);
  }
  if constexpr (Timed) carrier.history_pos = (carrier.history_pos + 1) & carrier.history_mask;
  if (has_musical_clock_) transport_.advance(1);
  // The graph stays in binary64 up to here; only the output pair is rounded to float.
  return EpochFrame{static_cast<float>(signals[output_slot_]), static_cast<float>(signals[output_slot_ + 1])};
}

// The second argument is the staged flag. This one and render_epoch_transport_b are the block
// loops' forms.
EpochResult wide_render::render_epoch(ModularVoice& voice, StagedWork& work) noexcept {
  return voice.epoch<false>(work, false);
}

EpochResult wide_render::render_epoch_b(ModularVoice& voice, StagedWork& work) noexcept {
  return voice.epoch<false>(work, true);
}

// Checked, like render_epoch_b. The suffix does not mean the same in both pairs: with history the
// plain name is the staged form.
EpochResult wide_render::render_epoch_transport(ModularVoice& voice, StagedWork& work) noexcept {
  return voice.epoch<true>(work, true);
}

EpochResult wide_render::render_epoch_transport_b(ModularVoice& voice, StagedWork& work) noexcept {
  return voice.epoch<true>(work, false);
}

// The transport epoch `e` of a run reads: the voice's own when it stands
// still, else a copy of its position at that epoch (the clock then moves
// on by the epoch, as the frame loop moves it after each one).
const TransportClock* ModularVoice::epoch_transport(std::size_t e) noexcept {
  if (!has_musical_clock_) return &transport_;
  // Copied before the clock advances, so row e holds the position at which epoch e starts.
  run_transports_[e] = transport_;
  transport_.advance(1);
  return &run_transports_[e];
}

double ModularVoice::held_wide(std::uint64_t d) const noexcept {
  // In a binary64 graph a unit delay may still hold a binary32 state, hence the two forms. Any
  // other kernel reads as 0.
  const auto& kernel = rows_[d].state.kernel;
  if (const auto* wide = std::get_if<WideValue>(&kernel)) return wide->held;
  if (const auto* narrow = std::get_if<UnitDelayState>(&kernel)) return static_cast<double>(narrow->delayed);
  return 0.0;
}

void ModularVoice::hold_wide(std::uint64_t d, double x) noexcept {
  auto& kernel = rows_[d].state.kernel;
  if (auto* wide = std::get_if<WideValue>(&kernel)) {
    // The kept value is bounded here, so a feedback loop cannot grow beyond 1e6 in size or carry a
    // NaN from epoch to epoch.
    wide->held = std::isfinite(x) ? std::clamp(x, -1000000.0, 1000000.0) : 0.0;
  } else if (auto* narrow = std::get_if<UnitDelayState>(&kernel)) {
    narrow->delayed = sanitised(static_cast<float>(x));
  }
}

float ModularVoice::held32(std::uint64_t d) const noexcept {
  const auto* held = std::get_if<UnitDelayState>(&rows_[d].state.kernel);
  return held ? held->delayed : 0.0f;
}

void ModularVoice::hold32(std::uint64_t d, float x) noexcept {
  // Does nothing for a kernel of another kind, matching held32, which reads those as 0.
  if (auto* held = std::get_if<UnitDelayState>(&rows_[d].state.kernel)) held->delayed = sanitised(x);
}

// Steps one node of a feedback segment by one epoch. The epochs must be called in order from 0,
// because the first call gathers the ports from outside the segment for the whole run and the
// later calls rely on those rows.
void ModularVoice::run_node_epoch(std::uint64_t index, std::size_t e, std::size_t epochs, std::size_t width) noexcept {
  WideTransport& carrier = *wide_graph_;
  const NodeWiring& wiring = wiring_[index];
  const SteppedNode& stepped = stepped_nodes_[index];
  const InputPort* const ports = ports_.data() + wiring.first_port;
  double* const rows = stepped_inputs_.data() + stepped.first_input;
  if (e == 0) {
    QZ_CHECK(index < rows_.size() && index < stepped_nodes_.size() && wiring.ports <= carrier.inputs.size() &&
                 stepped.first_input + epochs * wiring.ports <= stepped_inputs_.size() &&
                 stepped.first_fed + stepped.fed <= stepped_ports_.size() && epochs * width <= run_signals_.size(),
             "stepped node within the run storage");
    // Every source of the ports the segment does not feed is complete.
    wide::gather_run(std::span<const InputPort>(ports, wiring.ports), terms_,
                     std::span<const double>(run_signals_).first(epochs * width), width,
                     std::span<const InputDefaults<double>>(run_defaults_).first(epochs), native_mapping_,
                     std::span<double>(rows, epochs * wiring.ports), stepped.fed_mask);
  }
  const std::span<double> signals(run_signals_.data() + e * width, width);
  // This epoch's inputs: with 3 ports, epoch 2 starts at entry 6 of the node's rows.
  double* const in = rows + e * wiring.ports;
  const std::uint32_t* fed = stepped_ports_.data() + stepped.first_fed;
  // The list is ascending, so a repeated port finds the earlier port's value already written for
  // this epoch.
  for (std::uint32_t k = 0; k < stepped.fed; ++k) {
    const InputPort& port = ports[fed[k]];
    // A repeat of an earlier fed port, or a cable.
    in[fed[k]] = port.terms == 0 ? in[port.forwarded] : wide::gather_port(port, terms_, signals, native_mapping_);
  }
  // The input scratch holds the last epoch's inputs, as the frame loop's.
  if (e + 1 == epochs) std::copy(in, in + wiring.ports, carrier.inputs.begin());
  NodeStorageRow& row = rows_[index];
  // Parameters without an overlay or a live smoother take no step.
  const ParameterRow& p = row.parameters;
  // Testing here spares a node at rest the call and reports no change to its kernel.
  const bool still = !row.overlay && p.active_mask == 0 && p.extended_active == 0;
  const bool changed = !still && step_wide_parameters(row, record_->nodes.nodes[index].modulation, signals);
  wide_dispatch::render_epoch(row, std::span<const double>(in, wiring.ports), run_contexts_[e],
                              signals.subspan(wiring.first_output, wiring.outputs),
                              {changed, wiring.external_clock, graph_rate_, carrier.work_a, carrier.work_b});
}

void ModularVoice::run_delay_epoch(std::uint64_t d, std::size_t e, std::size_t epochs, std::size_t width) noexcept {
  const PlainDelay plain = plain_delays_[d];
  // All bits set marks a delay that plan_runs did not find plain.
  if (plain.source != ~std::uint32_t{0}) {
    // One plain cable into a binary64 delay (the most common one): the
    // gatherer's value of it, the held value hold_wide keeps, inline.
    double* const rows = run_signals_.data();
    const double x = wide::plain_cable(rows[e * width + plain.source], plain.scale);
    wide_graph_->inputs[0] = x;
    WideValue& value = *std::get_if<WideValue>(&rows_[d].state.kernel);
    value.held = std::isfinite(x) ? std::clamp(x, -1000000.0, 1000000.0) : 0.0;
    const NodeWiring& w = wiring_[d];
    // The value kept in epoch e is what readers see in epoch e + 1, so it goes into the next row.
    // After the last epoch it stays in the kernel, from where start_run puts it into row 0 of the
    // next run.
    if (e + 1 < epochs && w.outputs > 0) rows[(e + 1) * width + w.first_output] = value.held;
    return;
  }
  run_delay_gathered(d, e, epochs, width);
}

// Any other delay, through the gatherer and hold_wide.
[[gnu::noinline]] void ModularVoice::run_delay_gathered(std::uint64_t d, std::size_t e, std::size_t epochs,
                                                        std::size_t width) noexcept {
  WideTransport& carrier = *wide_graph_;
  const NodeWiring& w = wiring_[d];
  QZ_CHECK(w.ports >= 1 && w.ports <= carrier.inputs.size(), "unit delay has an input");
  const std::span<double> in(carrier.inputs.data(), w.ports);
  // Gathers from row e, the epoch just finished, with that epoch's note defaults.
  wide::gather_inputs(std::span<const InputPort>(ports_).subspan(w.first_port, w.ports), terms_,
                      std::span<const double>(run_signals_).subspan(e * width, width), run_defaults_[e],
                      native_mapping_, in);
  hold_wide(d, in[0]);
  if (e + 1 < epochs && w.outputs > 0) run_signals_[(e + 1) * width + w.first_output] = held_wide(d);
}

void ModularVoice::run_node_epoch32(std::uint64_t index, std::size_t e, std::size_t epochs,
                                    std::size_t width) noexcept {
  // The binary32 counterpart of run_node_epoch, with the same rule that epoch 0 comes first. The
  // inputs go into the node's own rows, where constant and repeated note values may already stand
  // from an earlier run.
  const NodeWiring wiring = wiring_[index];
  const SteppedNode& stepped = stepped_nodes_[index];
  const InputPort* const ports = ports_.data() + wiring.first_port;
  const std::span<float> rows = run_inputs32(index);
  if (e == 0) {
    QZ_CHECK(index < rows_.size() && index < stepped_nodes_.size() &&
                 stepped.first_fed + stepped.fed <= stepped_ports_.size() && epochs * width <= run_signals32_.size(),
             "stepped node within the run storage");
    // Every source of the ports the segment does not feed is complete.
    state::gather_kept_run(std::span<const InputPort>(ports, wiring.ports), terms_,
                           std::span<const float>(run_signals32_).first(epochs * width), width,
                           std::span<const InputDefaults<float>>(run_defaults32_).first(epochs), run_notes32_, rows,
                           stepped.fed_mask);
  }
  const std::span<const float> signals(run_signals32_.data() + e * width, width);
  float* const in = rows.data() + e * wiring.ports;
  const std::uint32_t* fed = stepped_ports_.data() + stepped.first_fed;
  for (std::uint32_t k = 0; k < stepped.fed; ++k) {
    const InputPort& port = ports[fed[k]];
    // A repeat of an earlier fed port, or a cable.
    in[fed[k]] = port.terms == 0 ? in[port.forwarded] : state::gather_port(port, terms_, signals);
  }
  run_node_step32(index, e, width, std::span<const float>(in, wiring.ports));
}

[[gnu::always_inline]] inline bool ModularVoice::step_parameters32(std::uint64_t index, std::size_t e,
                                                                   std::size_t width) noexcept {
  NodeStorageRow& row = rows_[index];
  ParameterRow& p = row.parameters;
  // The same choice as in frame_step, but the modulation reads row e of the run in place of
  // signals_.
  if (row.overlay) {
    const std::span<float> signals(run_signals32_.data() + e * width, width);
    SmootherStorage::step_overlay32(p, *row.overlay, record_->nodes.nodes[index].modulation, signals);
    return true;
  }
  if (p.active_mask != 0 || p.extended_active != 0) return advance_active(p);
  return false;
}

// The parameter step and the kernel of one node's epoch `e`, its inputs in
// `in`.
void ModularVoice::run_node_step32(std::uint64_t index, std::size_t e, std::size_t width,
                                   std::span<const float> in) noexcept {
  const NodeWiring wiring = wiring_[index];
  NodeStorageRow& row = rows_[index];
  const std::span<float> signals(run_signals32_.data() + e * width, width);
  // The parameters step first, since the kernel reads them; the flag tells it whether they
  // changed.
  const bool changed = step_parameters32(index, e, width);
  runtime::render_node(row, in, changed, run_contexts32_[e], wiring.external_clock, graph_rate_,
                       signals.subspan(wiring.first_output, wiring.outputs), nullptr);
}

// Node `index`'s run over its gathered inputs with moving parameters,
// handed to a kernel that takes moving runs (an additive source learns
// which controls its steps may move); false when its family has none.
bool ModularVoice::render_moving_run32(std::uint64_t index, std::size_t epochs, std::size_t width) noexcept {
  const NodeWiring wiring = wiring_[index];
  NodeStorageRow& row = rows_[index];
  std::array<std::uint64_t, kMovingWordCount> words;
  const std::span<const std::uint64_t> moving_words =
      row.state.family == NodeFamily::additive && moving_controls(row, record_->nodes.nodes[index].modulation, words)
          ? std::span<const std::uint64_t>(words)
          : std::span<const std::uint64_t>{};
  MovingRow32 moving{this, index, width};
  // Both spans refer to the same array: the kernel reads it through moving_words, while
  // step_unheld may later narrow it through moving.words.
  if (!moving_words.empty()) moving.words = words;
  return runtime::render_moving_run(row, epochs, run_inputs32(index), wiring.ports, run_contexts32_, graph_rate_,
                                    run_signals32_, width, wiring.first_output, wiring.outputs,
                                    ControlMoves{&MovingRow32::step, &moving, 0, moving_words, &MovingRow32::rows});
}

std::size_t ModularVoice::loop_start32(std::size_t s, std::size_t epochs) noexcept {
  const RunSegment segment = run_segments_[s];
  // Finds the first epoch from which the closed operator loop can take over, and steps the epochs
  // before it in the ordinary way. A live smoother in its last two epochs of motion gives 2; a
  // node that cannot use the loop is stepped to the end and gives the full count.
  const NodeStorageRow& row = rows_[record_->evaluation[segment.first]];
  const ParameterRow& p = row.parameters;
  const auto* const source = std::get_if<FmOperatorSource>(&row.state.kernel);
  const bool loops = row.overlay == nullptr && source != nullptr && !source->reconstructed;
  const std::size_t width = signals_.size();
  std::size_t e = 0;
  // p is a reference, so the test sees the masks as each step leaves them, and the loop ends as
  // soon as the smoothers have settled.
  for (; e < epochs && !(loops && p.active_mask == 0 && p.extended_active == 0); ++e) {
    for (std::uint32_t r = segment.first; r <= segment.last; ++r)
      run_node_epoch32(record_->evaluation[r], e, epochs, width);
    // The delays taken in the segment (the list is in segment order).
    for (const RunDelay& d : run_delays_) {
      // A delay of the segment is taken after the node in each epoch, because its value feeds the
      // next one.
      if (d.segment > s) break;
      if (d.segment == s) run_delay_epoch32(d.node, e, epochs, width);
    }
  }
  return e;
}

void ModularVoice::loop_lane32(std::size_t s, std::size_t epochs, operator_loop::Lane& lane,
                               std::size_t from) noexcept {
  static_assert(kRunEpochs <= operator_loop::kEpochs && kGroupVoices <= operator_loop::kLanes);
  const std::uint64_t index = record_->evaluation[run_segments_[s].first];
  NodeStorageRow& row = rows_[index];
  const ParameterRow& p = row.parameters;
  auto* const source = std::get_if<FmOperatorSource>(&row.state.kernel);
  // loop_start32 must have returned an epoch below the count for this voice; the loop itself steps
  // no parameters.
  QZ_CHECK(!row.overlay && p.active_mask == 0 && p.extended_active == 0 && source != nullptr && !source->reconstructed,
           "an operator loop takes the epochs after its start");
  const NodeWiring wiring = wiring_[index];
  const std::size_t width = signals_.size();
  QZ_CHECK(epochs * width <= run_signals32_.size() && from < epochs, "operator loop within the run storage");
  const std::span<float> rows = run_inputs32(index);
  const InputPort* const ports = ports_.data() + wiring.first_port;
  // Every source of the ports the loop does not feed is complete.
  if (from == 0) {
    state::gather_kept_run(std::span<const InputPort>(ports, wiring.ports), terms_,
                           std::span<const float>(run_signals32_).first(epochs * width), width,
                           std::span<const InputDefaults<float>>(run_defaults32_).first(epochs), run_notes32_, rows,
                           stepped_nodes_[index].fed_mask);
  }
  // Port 3 is the fed port that plan_runs required for an operator loop.
  const InputPort& fed = ports[3];
  // All row pointers start at epoch `from` and the count is what is left: 16 epochs from 3 make a
  // lane of 13.
  lane = {source,
          p.values32,
          graph_rate_,
          rows.data() + from * wiring.ports,
          wiring.ports,
          terms_.data() + fed.first_term,
          fed.terms,
          run_signals32_.data() + from * width,
          width,
          epochs - from,
          wiring.first_output};
  for (const RunDelay& d : run_delays_) {
    if (d.segment != s) continue;
    const NodeWiring& w = wiring_[d.node];
    const InputPort& port = ports_[w.first_port];
    // The lane works on the delays' kept values in place, so they are current when the loop ends.
    // A delay without outputs has no signal to write.
    lane.delays[lane.delay_count++] = {terms_.data() + port.first_term, port.terms,
                                       &std::get_if<UnitDelayState>(&rows_[d.node].state.kernel)->delayed,
                                       w.outputs > 0 ? w.first_output : operator_loop::kNoSignal};
  }
}

bool ModularVoice::MovingRow32::step(void* state, std::size_t e) noexcept {
  MovingRow32& m = *static_cast<MovingRow32*>(state);
  // Until the overlay can be held, each epoch takes the full parameter step. Afterwards only the
  // modulation targets are computed from the epoch's signals.
  if (m.held.count == 0) return step_unheld(m, e);
  HeldNarrowOverlay::apply(m.held, m.signals + e * m.width);
  return true;
}

bool ModularVoice::MovingRow32::rows(void* state, std::size_t e, std::size_t count, const ControlRows& out) noexcept {
  MovingRow32& m = *static_cast<MovingRow32*>(state);
  // Refused until the overlay is held; the kernel then has to step epoch by epoch. No control has
  // been changed at that point.
  if (m.held.count == 0 || count == 0) return false;
  const std::span<float> c = m.voice->rows_[m.index].parameters.values32;
  const float* const signals = m.signals + e * m.width;
  // A null list asks for all controls, one row per epoch. Otherwise only the listed controls are
  // wanted, each in a column of its own.
  if (out.controls == nullptr) {
    // Every control: the held epochs move none but the targets.
    QZ_CHECK(out.columns == c.size(), "moving control rows of the node's width");
    // (The rows lie apart from the node's controls.)
    const float* __restrict const from = c.data();
    const std::size_t width = c.size();
    if (out.epoch_stride == width && width > 0) {
      // Rows end to end: the first row, then the rows written so far
      // copied after themselves, doubling.
      std::memcpy(out.values, from, width * sizeof(float));
      // The copied part doubles: for 5 rows the count goes 1, 2, 4, 5, so few large copies replace
      // many small ones. Source and destination do not overlap, because at most `done` rows are
      // copied at a time.
      for (std::size_t done = 1; done < count;) {
        const std::size_t more = std::min(done, count - done);
        std::memcpy(out.values + done * width, out.values, more * width * sizeof(float));
        done += more;
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        float* __restrict const row = out.values + i * out.epoch_stride;
        for (std::size_t k = 0; k < width; ++k) row[k] = from[k];
      }
    }
  }
  // Columns already filled are tracked in one 64-bit word, which bounds the list.
  QZ_CHECK(out.controls == nullptr || out.columns <= 64, "at most 64 moving control columns");
  std::uint64_t taken = 0;  // the listed columns the targets fill
  for (std::size_t j = 0; j < m.held.count; ++j) {
    // (A copy, which the column's stores cannot reach.)
    const HeldNarrowOverlay::Target t = m.held.targets[j];
    // The target points into the node's own values, so the distance from their start is the
    // control's position.
    const auto control = static_cast<std::size_t>(t.value - c.data());
    float* column = nullptr;
    // Overwrites the resting value copied into this column above; the targets therefore have to
    // come second.
    if (out.controls == nullptr) {
      column = out.values + control * out.column_stride;
    } else {
      for (std::size_t i = 0; i < out.columns && column == nullptr; ++i) {
        if (out.controls[i] != control) continue;
        column = out.values + i * out.column_stride;
        taken |= std::uint64_t{1} << i;
      }
    }
    if (column != nullptr) {
      // Writes the column for all epochs and then leaves the last epoch's value in the control
      // itself, as single steps would have done. A target that no column asks for still gets that
      // last value.
      HeldNarrowOverlay::values(t, signals, m.width, count, column, out.epoch_stride);
      *t.value = column[(count - 1) * out.epoch_stride];
    } else {
      *t.value = HeldNarrowOverlay::value(t, signals + (count - 1) * m.width);
    }
  }
  // A listed control no target sets (one a smoother moved before it
  // settled) stands still through the held epochs.
  if (out.controls != nullptr) {
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. Three columns give the
    // bits 0, 1 and 2.
    const std::uint64_t listed = out.columns == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << out.columns) - 1;
    for (std::uint64_t left = listed & ~taken; left != 0; left &= left - 1) {
      const auto i = static_cast<std::size_t>(std::countr_zero(left));
      float* const column = out.values + i * out.column_stride;
      for (std::size_t k = 0; k < count; ++k) column[k * out.epoch_stride] = c[out.controls[i]];
    }
  }
  return true;
}

// Out of line, so that the held epochs save no registers.
[[gnu::noinline]] bool ModularVoice::MovingRow32::step_unheld(MovingRow32& m, std::size_t e) noexcept {
  ModularVoice& v = *m.voice;
  // This epoch is stepped in full either way; a hold made below applies from the next epoch on.
  const bool changed = v.step_parameters32(m.index, e, m.width);
  NodeStorageRow& row = v.rows_[m.index];
  // The hold can succeed only for a row with an overlay. Once it does, held.count is what step and
  // rows test.
  if (row.overlay && HeldNarrowOverlay::hold(m.held, row.parameters, *row.overlay, m.width)) {
    m.signals = v.run_signals32_.data();
    // The held steps move the targets alone.
    if (!m.words.empty()) {
      // Smoothers that moved before have settled by now, so the kernel's list shrinks to the
      // targets; it sees this because the words are shared with it.
      std::fill(m.words.begin(), m.words.end(), std::uint64_t{0});
      for (std::size_t j = 0; j < m.held.count; ++j) {
        const auto i = static_cast<std::size_t>(m.held.targets[j].value - row.parameters.values32.data());
        m.words[i / 64] |= std::uint64_t{1} << (i % 64);
      }
    }
  }
  return changed;
}

void ModularVoice::run_delay_epoch32(std::uint64_t d, std::size_t e, std::size_t epochs, std::size_t width) noexcept {
  // Takes the delay's input from row e, once all nodes that feed it have written that row.
  const NodeWiring& w = wiring_[d];
  QZ_CHECK(w.ports >= 1 && w.ports <= input_scratch_.size(), "unit delay has an input");
  const std::span<float> in(input_scratch_.data(), w.ports);
  const std::span<const float> signals = std::span<const float>(run_signals32_).subspan(e * width, width);
  const InputPort& port = ports_[w.first_port];
  if (w.ports == 1 && port.terms > 0) {
    // A delay of one cabled port (every factory delay): that port alone.
    in[0] = state::gather_port(port, terms_, signals);
  } else {
    state::gather_inputs(std::span<const InputPort>(ports_).subspan(w.first_port, w.ports), terms_, signals,
                         run_defaults32_[e], in);
  }
  hold32(d, in[0]);
  // Readers see the kept value one epoch later; after the last epoch it waits in the kernel for
  // the next run.
  if (e + 1 < epochs && w.outputs > 0) run_signals32_[(e + 1) * width + w.first_output] = held32(d);
}

namespace {

// Asked once when the program starts, so a run only tests a constant.
const bool kAvxGains = cpu::features().avx;

// envelope_gains::run in the AVX encoding of its scalar operations (the
// same operations, so the same bits), whose three operands spare the
// register copies the loops otherwise make at each frame.
template <class Law>
[[gnu::target("avx")]] std::size_t gains_avx(Law& law, OnePoleSmoother<float>& gain, OnePoleSmoother<float>& amount,
                                             float square, std::span<float> gains) noexcept {
  return envelope_gains::run(law, gain, amount, square, gains);
}

template <class Law>
std::size_t gains_of(Law& law, OnePoleSmoother<float>& gain, OnePoleSmoother<float>& amount, float square,
                     std::span<float> gains) noexcept {
  // The AVX form may run only where the processor has it; both forms give the same bits.
  if (kAvxGains) return gains_avx(law, gain, amount, square, gains);
  return envelope_gains::run(law, gain, amount, square, gains);
}

}  // namespace

// The voice-level values come first in a run: they do not read the graph.
// A frame is rendered only while the envelope sounds at its start.
std::size_t ModularVoice::run_gains(std::span<float> gains) noexcept {
  // The velocity does not change within a run, so its square is taken once. With v = 0.5 and
  // amount 1 the response is 1 x (0.25 - 1) + 1 = 0.25, as in the frame loop.
  const float v = unit_velocity(velocity_);
  const float square = v * v - 1.0f;
  // The envelope holds one of two laws, and each gets a loop of its own type. The returned count
  // is smaller than the span when the envelope ends on the way.
  if (auto* narrow = std::get_if<AdsrNarrow>(&envelope_.law)) {
    return gains_of(*narrow, gain_, velocity_amount_, square, gains);
  }
  return gains_of(*std::get_if<AdsrWide>(&envelope_.law), gain_, velocity_amount_, square, gains);
}

// The order shared by both precisions and by the groups, with the work passed in as callables.
// step_segment may take a whole stepped segment by returning true; otherwise it is stepped here,
// epoch by epoch. Segments have to be walked in ascending order.
template <class NodeEpoch, class DelayEpoch, class StillNode, class StepSegment>
[[gnu::always_inline]] inline void ModularVoice::walk_run(const std::vector<std::uint64_t>& evaluation,
                                                          std::size_t epochs, NodeEpoch node_epoch,
                                                          DelayEpoch delay_epoch, StillNode still_node,
                                                          StepSegment step_segment, std::size_t from,
                                                          std::size_t to) noexcept {
  // Segments from .. to, the count standing for the delays after the last.
  std::size_t delay = 0;
  while (delay < run_delays_.size() && run_delays_[delay].segment < from) ++delay;
  for (std::size_t s = from; s <= std::min(to, run_segments_.size()); ++s) {
    // The delays that feed this segment from earlier ones first.
    const bool stepped = s < run_segments_.size() && run_segments_[s].stepped;
    // Marks this segment's part of the delay list, which is sorted by segment, so one index moves
    // through it without going back.
    const std::size_t first_delay = delay;
    while (delay < run_delays_.size() && run_delays_[delay].segment == s) ++delay;
    // The nodes feeding these delays have run all their epochs, so each delay can be taken through
    // the whole run before its first reader.
    if (!stepped) {
      for (std::size_t k = first_delay; k < delay; ++k) {
        for (std::size_t e = 0; e < epochs; ++e) delay_epoch(run_delays_[k].node, e);
      }
    }
    // Past the last segment only the delays that nobody reads are left; they still have to keep
    // their value for the next run.
    if (s == run_segments_.size()) break;
    const RunSegment segment = run_segments_[s];
    if (stepped) {
      if (step_segment(s)) continue;
      for (std::size_t e = 0; e < epochs; ++e) {
        // Nodes first, then the delays of the segment, in each epoch: epoch e + 1 reads what the
        // delays have just kept.
        for (std::uint32_t r = segment.first; r <= segment.last; ++r) node_epoch(evaluation[r], e);
        for (std::size_t k = first_delay; k < delay; ++k) delay_epoch(run_delays_[k].node, e);
      }
      continue;
    }
    still_node(evaluation[segment.first]);
  }
}

[[gnu::always_inline]] inline void ModularVoice::start_run(std::size_t most, RunFrames& run) noexcept {
  WideTransport& carrier = *wide_graph_;
  const std::size_t factor = graph_return_.factor;
  const std::size_t width = carrier.signals.size();
  QZ_CHECK(most >= 1 && run_signals_.size() == kRunEpochs * width, "node-major run storage");

  // The envelope decides how many of the wanted frames are rendered: 3 frames at factor 4 make 12
  // epochs. Gain, velocity amount and envelope are now ahead of the graph, so the run must be
  // finished.
  run.frames = run_gains(std::span(run.gains).first(most));
  run.epochs = run.frames * factor;
  const std::size_t epochs = run.epochs;
  bool settled = false;
  for (std::size_t e = 0; e < epochs; ++e) {
    if (settled) {
      run_contexts_[e] = run_contexts_[e - 1];
    } else {
      const bool offset_active = tuning_offset_active_;
      run_contexts_[e] = wide_context();
      // The flag is compared because an offset that switched itself off in this epoch changes how
      // the next one is computed.
      settled = offset_active == tuning_offset_active_ && wide_context_settled();
    }
    // Each epoch gets its own transport pointer, also when the values are copied, since a musical
    // clock moves on while the rest stands still.
    run_contexts_[e].transport = has_musical_clock_ ? epoch_transport(e) : &transport_;
    run_defaults_[e] = {run_contexts_[e].values[0], run_contexts_[e].values[2]};
  }
  // The rows need no copy of the signals: every signal a node or a delay
  // writes is written in each row before anything reads it there (the plan
  // holds no other reads), and a signal nothing writes is 0 in the carrier
  // and in every row alike.

  for (const RunDelay& d : run_delays_) {
    const NodeWiring& w = wiring_[d.node];
    // Only row 0 is filled here; the later rows are written as the delays are taken.
    if (w.outputs > 0) run_signals_[w.first_output] = held_wide(d.node);
  }
}

[[gnu::always_inline]] inline void ModularVoice::walk_segments(std::size_t epochs, std::size_t from, std::size_t to,
                                                               bool gather_only) noexcept {
  const std::size_t width = wide_graph_->signals.size();
  const auto node_epoch = [&](std::uint64_t index, std::size_t e) { run_node_epoch(index, e, epochs, width); };
  const auto delay_epoch = [&](std::uint64_t d, std::size_t e) { run_delay_epoch(d, e, epochs, width); };
  // The last callable declines each segment, so the binary64 walk steps all feedback segments
  // epoch by epoch. With gather_only a still node's inputs are prepared and its kernel is left to
  // the group.
  walk_run(
      record_->evaluation, epochs, node_epoch, delay_epoch,
      [&](std::uint64_t index) __attribute__((always_inline)) {
        if (gather_only) {
          gather_still(index, epochs, width);
        } else {
          run_still_node(index, epochs, width);
        }
      },
      [](std::size_t) { return false; }, from, to);
}

// Every earlier node has run all the epochs: the inputs of all of them are
// gathered at once, port by port.
[[gnu::always_inline]] inline void ModularVoice::gather_still(std::uint64_t index, std::size_t epochs,
                                                              std::size_t width) noexcept {
  QZ_CHECK(index < rows_.size(), "node index within the node states");
  const NodeWiring wiring = wiring_[index];
  QZ_CHECK(wiring.ports <= wide_graph_->inputs.size(), "node inputs within the input scratch");
  const std::span<const InputPort> ports = std::span<const InputPort>(ports_).subspan(wiring.first_port, wiring.ports);
  // The rows go to the start of run_inputs_, which all still nodes of the voice share; they are
  // good only until the next node gathers.
  wide::gather_run(ports, terms_, std::span<const double>(run_signals_).first(epochs * width), width,
                   std::span<const InputDefaults<double>>(run_defaults_).first(epochs), native_mapping_, run_inputs_);
}

[[gnu::always_inline]] inline void ModularVoice::run_still_node(std::uint64_t index, std::size_t epochs,
                                                                std::size_t width) noexcept {
  gather_still(index, epochs, width);
  WideTransport& carrier = *wide_graph_;
  const NodeWiring wiring = wiring_[index];
  NodeStorageRow& row = rows_[index];
  ParameterRow& p = row.parameters;
  const std::size_t stride = wiring.ports;
  // With nothing to step, the kernel gets the whole run and no step callback.
  if (!row.overlay && p.active_mask == 0 && p.extended_active == 0) {
    // Parameters that stand still for the whole run: one kernel lookup.
    wide_dispatch::render_run(row, epochs, run_inputs_, stride, run_contexts_, wiring.external_clock, graph_rate_,
                              run_signals_, width, wiring.first_output, wiring.outputs, carrier.work_a, carrier.work_b);
    return;
  }
  // Moving parameters: each epoch's step reads that epoch's signals of the
  // earlier nodes.
  const auto& modulation = record_->nodes.nodes[index].modulation;
  MovingParameters moving{row, modulation, run_signals_.data(), width};
  // (Only the additive source reads which controls move.)
  std::array<std::uint64_t, kMovingWordCount> words;
  const std::span<const std::uint64_t> moving_words =
      row.state.family == NodeFamily::additive && moving_controls(row, modulation, words)
          ? std::span<const std::uint64_t>(words)
          : std::span<const std::uint64_t>{};
  // The kernel calls the step before each epoch, so the parameters follow the signals as in the
  // frame loop. `moving` and `words` live on this stack and only need to last for the call.
  wide_dispatch::render_run(row, epochs, run_inputs_, stride, run_contexts_, wiring.external_clock, graph_rate_,
                            run_signals_, width, wiring.first_output, wiring.outputs, carrier.work_a, carrier.work_b,
                            {&MovingParameters::step, &moving, moving_words});
}

[[gnu::always_inline]] inline std::size_t ModularVoice::finish_run(const RunFrames& run, std::span<float> left,
                                                                   std::span<float> right) noexcept {
  const ProgramRecord& record = (*record_);
  WideTransport& carrier = *wide_graph_;
  const std::size_t width = carrier.signals.size();
  const std::size_t frames = run.frames;
  const std::size_t epochs = run.epochs;
  const std::span<const InputPort> all_ports(ports_);
  // The input scratch as the frame loop leaves it: the last node's inputs
  // of the last epoch.
  if (!record.unit_delays.empty()) {
    // The frame loop gathers the unit delays after the nodes, so with delays present the scratch
    // last held the inputs of the last delay.
    const std::uint64_t d = record.unit_delays.back();
    const NodeWiring& w = wiring_[d];
    wide::gather_inputs(all_ports.subspan(w.first_port, w.ports), terms_,
                        std::span<const double>(run_signals_).subspan((epochs - 1) * width, width),
                        run_defaults_[epochs - 1], native_mapping_, std::span(carrier.inputs).first(w.ports));
  } else if (!record.evaluation.empty()) {
    const std::size_t stride = wiring_[record.evaluation.back()].ports;
    const auto from = run_inputs_.begin() + static_cast<std::ptrdiff_t>((epochs - 1) * stride);
    std::copy(from, from + static_cast<std::ptrdiff_t>(stride), carrier.inputs.begin());
  }
  std::array<float, kRunEpochs> sub_left;
  std::array<float, kRunEpochs> sub_right;
  // The output pair of each epoch is rounded to float here, where epoch() rounds it too.
  for (std::size_t e = 0; e < epochs; ++e) {
    const double* row = run_signals_.data() + e * width;
    sub_left[e] = static_cast<float>(row[output_slot_]);
    sub_right[e] = static_cast<float>(row[output_slot_ + 1]);
  }
  return_run(graph_return_, std::span(sub_left).first(epochs), std::span(sub_right).first(epochs),
             std::span(run.gains).first(frames), fade_gain_, left, right);
  // The last row becomes the carrier's signals, so that a frame loop that follows, for example
  // when a fade begins, starts from the same values.
  const auto last = run_signals_.begin() + static_cast<std::ptrdiff_t>((epochs - 1) * width);
  std::copy(last, last + static_cast<std::ptrdiff_t>(width), carrier.signals.begin());
  return frames;
}

// The parts above are inlined into render_run and render_group, so that a
// voice's run costs what it cost as one function.
std::size_t ModularVoice::render_run(std::span<float> left, std::span<float> right) noexcept {
  RunFrames run;
  // A run is limited by both buffers and by the epochs its storage holds; at factor 4 it has a
  // quarter as many frames as epochs.
  start_run(std::min(std::min(left.size(), right.size()), kRunEpochs / graph_return_.factor), run);
  walk_segments(run.epochs, 0, run_segments_.size(), false);
  return finish_run(run, left, right);
}

std::size_t ModularVoice::group_segment() const noexcept {
  // Returns the first still segment whose kernel can render several voices together, or the number
  // of segments if there is none. Stepped segments are passed over, since step_together handles
  // them.
  for (std::size_t s = 0; s < run_segments_.size(); ++s) {
    const RunSegment& segment = run_segments_[s];
    if (segment.stepped) continue;
    if (wide_dispatch::groups(rows_[record_->evaluation[segment.first]])) return s;
  }
  return run_segments_.size();
}

bool ModularVoice::steps_epochs() const noexcept {
  // Feedback alone also makes grouping possible, because the voices can step such segments side by
  // side.
  return std::any_of(run_segments_.begin(), run_segments_.end(), [](const RunSegment& s) { return s.stepped; });
}

bool ModularVoice::groups() const noexcept {
  if (!wide_graph_) return groups32();
  // Grouping needs planned runs and a voice that is not fading, since a fade changes the level
  // frame by frame. There must also be at least one segment to share.
  return sounding() && runs_ && !fading_ && wide_graph_ && !mono_glide_ && !timing_ &&
         (group_segment() < run_segments_.size() || steps_epochs());
}

void ModularVoice::step_together(std::span<ModularVoice* const> voices, std::span<const RunFrames> runs,
                                 std::size_t s) noexcept {
  std::size_t epochs = 0;
  // Voices may have different lengths when an envelope ends inside the run, so the loop covers the
  // longest and passes over those that are done.
  for (const RunFrames& r : runs) epochs = std::max(epochs, r.epochs);
  for (std::size_t e = 0; e < epochs; ++e) {
    for (std::size_t j = 0; j < voices.size(); ++j) {
      if (e >= runs[j].epochs) continue;
      ModularVoice& v = *voices[j];
      const RunSegment segment = v.run_segments_[s];
      const std::size_t width = v.wide_graph_->signals.size();
      // Within one voice the order is that of walk_run: the nodes of the segment, then its delays.
      // The voices only take turns between epochs and write to their own storage.
      for (std::uint32_t r = segment.first; r <= segment.last; ++r) {
        v.run_node_epoch(v.record_->evaluation[r], e, runs[j].epochs, width);
      }
      // The delays taken in the segment (the list is in segment order).
      for (const RunDelay& d : v.run_delays_) {
        if (d.segment > s) break;
        if (d.segment == s) v.run_delay_epoch(d.node, e, runs[j].epochs, width);
      }
    }
  }
}

void ModularVoice::render_group(std::span<ModularVoice* const> voices, std::span<float> left,
                                std::span<float> right) noexcept {
  // The voices must share one program and each must pass groups(); the arrays below hold
  // kGroupVoices entries. Their samples are added into the same two buffers.
  QZ_CHECK(!voices.empty() && voices.size() <= kGroupVoices, "voice group size");
  const ModularVoice& lead = *voices.front();
  if (!lead.wide_graph_) {
    render_group32(voices, left, right);
    return;
  }
  for (const ModularVoice* v : voices) {
    QZ_CHECK(v->record_ == lead.record_ && v->groups(), "a voice group holds voices of one program that group");
  }
  const std::size_t n = std::min(left.size(), right.size());
  const std::size_t segments = lead.run_segments_.size();
  const std::size_t factor = lead.graph_return_.factor;
  std::array<ModularVoice*, kGroupVoices> active{};
  std::array<RunFrames, kGroupVoices> runs;
  std::array<wide_dispatch::NodeRun, kGroupVoices> nodes;
  std::array<std::optional<MovingParameters>, kGroupVoices> moving;
  // The voices' queued output frames, flushed together in voice order so
  // that each output frame takes the voices' samples in that order: while
  // the same voices sound, their queues fill and flush in step.
  const auto flush_all = [voices] {
    // Runs over all voices and not only the active ones, because a voice that has just ended may
    // still have frames queued.
    for (ModularVoice* v : voices) flush_return(v->graph_return_);
  };
  std::size_t sounding = 0;
  std::size_t i = 0;
  while (i < n) {
    // A voice whose envelope ended stays silent for the rest of the block;
    // the others are all at frame i. A voice left alone renders the rest
    // by itself.
    std::size_t count = 0;
    for (ModularVoice* v : voices) {
      if (v->sounding()) active[count++] = v;
    }
    // One voice left gains nothing from a group. The queues are emptied first, so that its further
    // frames are added after the ones already waiting.
    if (count < 2) {
      flush_all();
      if (count == 1) active[0]->render_plain(left.subspan(i), right.subspan(i));
      return;
    }
    const std::size_t most = std::min(n - i, kRunEpochs / factor);
    // Tells whether this voice's queue lacks room for the next run. One full queue flushes all,
    // which keeps the voices' samples in the same order in each output frame.
    const auto full = [most](const ModularVoice* v) {
      return v->graph_return_.stage && v->graph_return_.stage->queued() + most > fx::LegacyStereoOutput::kQueueFrames;
    };
    if (count != sounding || std::any_of(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(count), full)) {
      flush_all();
    }
    sounding = count;
    for (std::size_t j = 0; j < count; ++j) active[j]->start_run(most, runs[j]);
    // The grouped segments of every voice are the same: the voices share
    // the program.
    const ModularVoice& first = *active[0];
    // The last pass has no segment of its own; it takes the delays that nobody reads.
    for (std::size_t s = 0; s <= segments; ++s) {
      if (s < segments && lead.run_segments_[s].stepped) {
        step_together(std::span<ModularVoice* const>(active).first(count),
                      std::span<const RunFrames>(runs).first(count), s);
        continue;
      }
      const bool grouped =
          s < segments && wide_dispatch::groups(first.rows_[first.record_->evaluation[first.run_segments_[s].first]]);
      // In a grouped segment each voice takes its delays and gathers its inputs into its own
      // storage; otherwise it renders the segment by itself.
      for (std::size_t j = 0; j < count; ++j) active[j]->walk_segments(runs[j].epochs, s, s, grouped);
      if (!grouped) continue;
      for (std::size_t j = 0; j < count; ++j) {
        ModularVoice& v = *active[j];
        const std::uint64_t index = v.record_->evaluation[v.run_segments_[s].first];
        const NodeWiring wiring = v.wiring_[index];
        NodeStorageRow& row = v.rows_[index];
        const ParameterRow& p = row.parameters;
        const std::size_t width = v.wide_graph_->signals.size();
        // Moving parameters step before each epoch's kernel, as the
        // voice's own run steps them.
        wide_dispatch::EpochStep step{};
        if (row.overlay || p.active_mask != 0 || p.extended_active != 0) {
          // The struct holds references and cannot be assigned, so it is built anew in place for
          // each segment. The step keeps its address, which is why it lives in an array outside
          // the loop.
          moving[j].emplace(row, v.record_->nodes.nodes[index].modulation, v.run_signals_.data(), width);
          step = {&MovingParameters::step, &*moving[j]};
        }
        nodes[j] = {&row,           runs[j].epochs, v.run_inputs_,       wiring.ports,   v.run_contexts_,
                    v.run_signals_, width,          wiring.first_output, wiring.outputs, step};
      }
      // One call renders this segment for all voices; each voice brings its own epoch count, rows
      // and step.
      wide_dispatch::render_groups(std::span<const wide_dispatch::NodeRun>(nodes).first(count));
    }
    for (std::size_t j = 0; j < count; ++j) active[j]->finish_run(runs[j], left.subspan(i), right.subspan(i));
    // Moves on by the full length even if a voice made fewer frames: its envelope has ended, and
    // it is left out in the next pass.
    i += most;
  }
  flush_all();
}

namespace {

// Epoch by epoch, the clock's position into `rows` and the clock moved on
// by a frame after each, as epoch_transport moves it: a running clock
// that cannot pass its count on the way takes the frames one by one.
void step_transports(TransportClock& clock, std::span<TransportClock> rows) noexcept {
  // A stopped clock, or one whose count would reach its limit within these rows, has to go through
  // advance, which handles both cases. Otherwise adding 1 is all that a step does.
  if (!clock.running || kLargestFrameCount - clock.frames < rows.size()) {
    for (TransportClock& t : rows) {
      t = clock;
      clock.advance(1);
    }
    return;
  }
  for (TransportClock& t : rows) {
    t = clock;
    clock.frames += 1;
  }
}

}  // namespace

// The binary32 counterpart of start_run. It also tries to reuse the context and note rows of the
// run before, so that a held note does not rewrite equal values; the kept_ fields record what the
// rows hold.
template <bool Mono>
[[gnu::always_inline]] inline void ModularVoice::start_run32(std::size_t most, RunFrames& run) noexcept {
  const std::size_t factor = graph_return_.factor;
  const std::size_t width = signals_.size();
  QZ_CHECK(most >= 1 && run_signals32_.size() == kRunEpochs * width, "node-major run storage");

  run.frames = run_gains(std::span(run.gains).first(most));
  run.epochs = run.frames * factor;
  const std::size_t epochs = run.epochs;
  // Each epoch's context until the contexts stand still, then that one's
  // values for the rest.
  bool settled = false;
  std::size_t e = 0;
  for (; e < epochs && !settled; ++e) {
    const bool offset_active = tuning_offset_active_;
    PerformanceContext32& c = run_contexts32_[e];
    c = narrow_context<Mono>();
    // A gliding voice does not count as settled. Without a glide, the first epoch after which
    // nothing moves ends the loop.
    settled = !Mono && offset_active == tuning_offset_active_ && narrow_context_settled();
    c.transport = has_musical_clock_ ? epoch_transport(e) : &transport_;
    run_defaults32_[e] = {c.values[0], c.values[2]};
  }
  // Every epoch of the run takes the first one's values: written into
  // every row (musical clocks aside, whose transports move), so that the
  // runs after it that take the same bits leave the rows as they are.
  const bool uniform = e == 1;
  const PerformanceContext32 first = run_contexts32_[0];
  // One context was enough, either because it had settled at once or because the run has a single
  // epoch.
  if (uniform) {
    // Musical clocks read each epoch's own copy of the transport, whose
    // place stays from run to run: only the copies move.
    if (has_musical_clock_) {
      QZ_CHECK(epochs <= run_transports_.size(), "run transports per epoch");
      step_transports(transport_, std::span(run_transports_).subspan(e, epochs - e));
    }
    // (A moved voice's rows point to the transport it had.)
    const TransportClock* const last = has_musical_clock_ ? &run_transports_.back() : first.transport;
    // The rows are rewritten only if they hold something else: no uniform run before, another
    // transport address, or other value bits. Comparing bytes tells 0 from -0, so the reused rows
    // are equal to the bit.
    if (!kept_context32_ || run_contexts32_.back().transport != last ||
        std::memcmp(first.values.data(), kept_values32_.data(), sizeof kept_values32_) != 0) {
      QZ_CHECK(!has_musical_clock_ || run_transports_.size() == run_contexts32_.size(), "run transports per epoch");
      // Fills all rows and not only those of this run, so that a longer run later on can use them
      // too.
      for (std::size_t k = 1; k < run_contexts32_.size(); ++k) {
        run_contexts32_[k] = first;
        if (has_musical_clock_) run_contexts32_[k].transport = &run_transports_[k];
      }
      std::fill(run_defaults32_.begin() + 1, run_defaults32_.end(), run_defaults32_[0]);
      kept_context32_ = true;
      std::copy(first.values.begin(), first.values.end(), kept_values32_.begin());
    }
  } else if (e > 0 && e < epochs) {
    // Rows of this run now differ from one another, so the next run must not take them as uniform.
    kept_context32_ = false;
    // From a copy held aside: reading back the row just written (its
    // transport written over part of it) would stall on every epoch.
    PerformanceContext32 c = run_contexts32_[e - 1];
    const InputDefaults<float> defaults = run_defaults32_[e - 1];
    if (has_musical_clock_) {
      QZ_CHECK(epochs <= run_transports_.size(), "run transports per epoch");
      step_transports(transport_, std::span(run_transports_).subspan(e, epochs - e));
    }
    for (; e < epochs; ++e) {
      c.transport = has_musical_clock_ ? &run_transports_[e] : &transport_;
      run_contexts32_[e] = c;
      run_defaults32_[e] = defaults;
    }
  } else {
    kept_context32_ = false;
  }
  // The rows need no copy of the signals, as in the binary64 run: every
  // signal is written in each row before anything reads it there.

  // The note defaults of the nodes' kept rows: a run whose epochs share
  // one value writes it into every row, and the runs after it that share
  // the same bits leave the rows as they are.
  const std::uint32_t frequency = std::bit_cast<std::uint32_t>(run_defaults32_[0].frequency);
  // The comparison is on bits, so a NaN equals itself and does not force the rows to be written
  // again.
  const std::uint32_t gate = std::bit_cast<std::uint32_t>(run_defaults32_[0].gate);
  const auto how = [&](bool same) {
    // Epochs that differ are written row by row. Equal epochs write one value into all rows, or
    // leave the rows alone if the last run put the same bits there.
    return !uniform ? state::NoteRows::per_epoch : (same ? state::NoteRows::kept : state::NoteRows::uniform);
  };
  run_notes32_ = {how(kept_notes32_.kept && kept_notes32_.frequency == frequency),
                  how(kept_notes32_.kept && kept_notes32_.gate == gate)};
  // Replaced only after run_notes32_ has been worked out, because that compares with the former
  // record.
  kept_notes32_ = {uniform, frequency, gate};

  for (const RunDelay& d : run_delays_) {
    const NodeWiring& w = wiring_[d.node];
    // The value kept by the last run or by the frame loop becomes epoch 0 of this one.
    if (w.outputs > 0) run_signals32_[w.first_output] = held32(d.node);
  }
}

[[gnu::always_inline]] inline void ModularVoice::walk_segments32(std::size_t epochs, std::size_t from, std::size_t to,
                                                                 bool gather_only) noexcept {
  const std::size_t width = signals_.size();
  const std::span<const InputPort> all_ports(ports_);
  const auto node_epoch = [&](std::uint64_t index, std::size_t e) { run_node_epoch32(index, e, epochs, width); };
  const auto delay_epoch = [&](std::uint64_t d, std::size_t e) { run_delay_epoch32(d, e, epochs, width); };
  walk_run(
      record_->evaluation, epochs, node_epoch, delay_epoch,
      [&](std::uint64_t index) __attribute__((always_inline)) {
        QZ_CHECK(index < rows_.size(), "node index within the node states");
        const NodeWiring wiring = wiring_[index];
        NodeStorageRow& row = rows_[index];
        const ParameterRow& p = row.parameters;
        QZ_CHECK(wiring.ports <= input_scratch_.size(), "node inputs within the input scratch");
        const std::size_t stride = wiring.ports;
        const std::span<float> inputs = run_inputs32(index);
        // Gathers all epochs of the node at once into its own rows. run_notes32_ tells which note
        // values are already there.
        state::gather_kept_run(all_ports.subspan(wiring.first_port, wiring.ports), terms_,
                               std::span<const float>(run_signals32_).first(epochs * width), width,
                               std::span<const InputDefaults<float>>(run_defaults32_).first(epochs), run_notes32_,
                               inputs);
        // A group renders the kernel itself and needs only the inputs from here.
        if (gather_only) return;
        // A musical clock's transports are stepped: with one in the graph,
        // start_run32 copies each epoch's from the clock moved on a frame at
        // a time.
        if (!row.overlay && p.active_mask == 0 && p.extended_active == 0) {
          runtime::render_stepped_run(row, epochs, inputs, stride, run_contexts32_, wiring.external_clock, graph_rate_,
                                      run_signals32_, width, wiring.first_output, wiring.outputs);
          return;
        }
        // Moving parameters. Under an overlay, a kernel that takes a moving
        // run takes it whole, the others run epoch by epoch over their
        // gathered inputs.
        if (row.overlay) {
          // True means that the kernel took all epochs; only on false are they stepped one by one
          // below.
          if (render_moving_run32(index, epochs, width)) return;
          for (std::size_t e = 0; e < epochs; ++e) {
            run_node_step32(index, e, width, std::span<const float>(inputs).subspan(e * stride, stride));
          }
          return;
        }
        // Smoothers settle in the step that finds them at their targets (a
        // note's first one): the run's other epochs are still. (Out of
        // line: the still nodes' loop stays as small as it was.)
        const auto settle = [&]() __attribute__((noinline)) {
          for (std::size_t e = 0; e < epochs; ++e) {
            // Tested from the second epoch on, since the caller has just found a live smoother. If
            // the first step settles them, a run of 16 takes one single step and then 15 epochs in
            // one call.
            if (e > 0 && p.active_mask == 0 && p.extended_active == 0) {
              runtime::render_stepped_run(
                  row, epochs - e, inputs.subspan(e * stride), stride,
                  std::span<const PerformanceContext32>(run_contexts32_).subspan(e), wiring.external_clock, graph_rate_,
                  std::span(run_signals32_).subspan(e * width), width, wiring.first_output, wiring.outputs);
              return;
            }
            run_node_step32(index, e, width, std::span<const float>(inputs).subspan(e * stride, stride));
          }
        };
        settle();
      },
      [&](std::size_t s) {
        // Other feedback segments are left to walk_run, which steps them epoch by epoch.
        if (!run_segments_[s].operator_loop) return false;
        const std::size_t start = loop_start32(s, epochs);
        operator_loop::Lane lane;
        // The start equals the count when all epochs were already stepped, and then there is no
        // lane to run.
        if (start < epochs) {
          loop_lane32(s, epochs, lane, start);
          operator_loop::run(std::span<const operator_loop::Lane>(&lane, 1));
        }
        return true;
      },
      from, to);
}

namespace {

// Each epoch's output pair (rows `width` apart) into the channels'
// sub-samples, four rows at a time.
[[gnu::always_inline]] inline void output_pairs(const float* pair, std::size_t width, std::size_t epochs, float* left,
                                                float* right) noexcept {
  const auto load = [pair, width](std::size_t e) {
    std::uint64_t bits;
    // Copies the two floats as 8 bytes; memcpy allows any alignment and reads nothing beyond the
    // pair.
    std::memcpy(&bits, pair + e * width, sizeof bits);
    return _mm_castsi128_ps(_mm_cvtsi64_si128(static_cast<long long>(bits)));
  };
  std::size_t e = 0;
  for (; e + 4 <= epochs; e += 4) {
    // low holds L0 R0 L1 R1 and high holds L2 R2 L3 R3. The first shuffle picks the even places,
    // L0 to L3, and the second the odd ones, R0 to R3.
    const __m128 low = _mm_movelh_ps(load(e), load(e + 1));
    const __m128 high = _mm_movelh_ps(load(e + 2), load(e + 3));
    _mm_storeu_ps(left + e, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(right + e, _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  // The rows left over when the count is no multiple of four: with 6 epochs the loop above takes 4
  // and this one 2.
  for (; e < epochs; ++e) {
    left[e] = pair[e * width];
    right[e] = pair[e * width + 1];
  }
}

}  // namespace

[[gnu::always_inline]] inline std::size_t ModularVoice::finish_run32(const RunFrames& run, std::span<float> left,
                                                                     std::span<float> right) noexcept {
  const ProgramRecord& record = (*record_);
  const std::size_t width = signals_.size();
  const std::size_t frames = run.frames;
  const std::size_t epochs = run.epochs;
  const std::span<const InputPort> all_ports(ports_);
  // The input scratch as the frame loop leaves it: the last node's inputs
  // of the last epoch.
  if (!record.unit_delays.empty()) {
    // As in the binary64 run, the last delay was the last to use the scratch in the frame loop;
    // without delays it was the last evaluated node.
    const std::uint64_t d = record.unit_delays.back();
    const NodeWiring& w = wiring_[d];
    state::gather_inputs(all_ports.subspan(w.first_port, w.ports), terms_,
                         std::span<const float>(run_signals32_).subspan((epochs - 1) * width, width),
                         run_defaults32_[epochs - 1], std::span(input_scratch_).first(w.ports));
  } else if (!record.evaluation.empty()) {
    const std::uint64_t last = record.evaluation.back();
    const std::size_t stride = wiring_[last].ports;
    const auto from = run_inputs32(last).begin() + static_cast<std::ptrdiff_t>((epochs - 1) * stride);
    std::copy(from, from + static_cast<std::ptrdiff_t>(stride), input_scratch_.begin());
  }
  std::array<float, kRunEpochs> sub_left;
  std::array<float, kRunEpochs> sub_right;
  // output_pairs uses raw pointers and checks nothing, so the slot pair and the rows are checked
  // here.
  QZ_CHECK(output_slot_ + 2 <= width && epochs <= kRunEpochs && epochs * width <= run_signals32_.size(),
           "graph output within the run rows");
  output_pairs(run_signals32_.data() + output_slot_, width, epochs, sub_left.data(), sub_right.data());
  return_run(graph_return_, std::span(sub_left).first(epochs), std::span(sub_right).first(epochs),
             std::span(run.gains).first(frames), fade_gain_, left, right);
  const auto last = run_signals32_.begin() + static_cast<std::ptrdiff_t>((epochs - 1) * width);
  // Hands the last epoch's signals back to signals_, from which the frame loop or a state copy
  // goes on.
  std::copy(last, last + static_cast<std::ptrdiff_t>(width), signals_.begin());
  return frames;
}

// The parts above are inlined into render_run32 and render_group32, as the
// binary64 run's are.
template <bool Mono>
std::size_t ModularVoice::render_run32(std::span<float> left, std::span<float> right) noexcept {
  RunFrames run;
  start_run32<Mono>(std::min(std::min(left.size(), right.size()), kRunEpochs / graph_return_.factor), run);
  // The walk goes up to and including the segment count, for the delays that have no reader.
  walk_segments32(run.epochs, 0, run_segments_.size(), false);
  return finish_run32(run, left, right);
}

std::size_t ModularVoice::group_segment32(std::size_t from) const noexcept {
  // As group_segment, but starting at a given segment, so that render_group32 can move from one
  // grouped segment to the next.
  for (std::size_t s = from; s < run_segments_.size(); ++s) {
    const RunSegment& segment = run_segments_[s];
    if (segment.stepped) continue;
    if (runtime::groups(rows_[record_->evaluation[segment.first]])) return s;
  }
  return run_segments_.size();
}

bool ModularVoice::groups32() const noexcept {
  // Like groups(), with one difference: a feedback segment counts only if it is an operator loop,
  // because the other stepped segments are not shared in binary32.
  return sounding() && runs_ && !fading_ && !wide_graph_ && !mono_glide_ && !timing_ &&
         (group_segment32(0) < run_segments_.size() ||
          std::any_of(run_segments_.begin(), run_segments_.end(), [](const RunSegment& s) { return s.operator_loop; }));
}

void ModularVoice::step_loops32(std::span<ModularVoice* const> voices, std::span<const RunFrames> runs,
                                std::size_t s) noexcept {
  std::array<operator_loop::Lane, kGroupVoices> lanes;
  std::size_t count = 0;
  for (std::size_t j = 0; j < voices.size(); ++j) {
    ModularVoice& v = *voices[j];
    const std::size_t epochs = runs[j].epochs;
    // The smoothers of each voice may settle at a different epoch, so each one has its own start.
    // Voices that have no epochs left get no lane, and the lanes are packed without gaps.
    const std::size_t start = v.loop_start32(s, epochs);
    if (start < epochs) {
      v.loop_lane32(s, epochs, lanes[count], start);
      ++count;
    }
  }
  if (count > 0) operator_loop::run(std::span<const operator_loop::Lane>(lanes).first(count));
}

bool ModularVoice::operators_group32(std::span<ModularVoice* const> voices, std::span<const RunFrames> runs,
                                     std::size_t s, std::span<runtime::NodeRun32> nodes) noexcept {
  // All voices must qualify or none is taken. The test comes before any gathering, so on false
  // nothing has changed and the caller can render the segment in another way.
  for (const ModularVoice* v : voices) {
    const RunSegment& segment = v->run_segments_[s];
    const std::uint64_t index = v->record_->evaluation[segment.first];
    if (segment.stepped || v->wiring_[index].outputs != 1 || !runtime::operator_groups(v->rows_[index])) return false;
  }
  // Each voice's inputs gathered (and the delays before the segment
  // taken), as its own run gathers them.
  for (std::size_t j = 0; j < voices.size(); ++j) {
    ModularVoice& v = *voices[j];
    // Also takes the delays due before this segment, so the caller must not walk it again.
    v.walk_segments32(runs[j].epochs, s, s, true);
    const std::uint64_t index = v.record_->evaluation[v.run_segments_[s].first];
    const NodeWiring wiring = v.wiring_[index];
    // The final 1 is the number of outputs, which the test above requires.
    nodes[j] = {&v.rows_[index],   runs[j].epochs,      v.run_inputs32(index),
                wiring.ports,      v.run_contexts32_,   v.run_signals32_,
                v.signals_.size(), wiring.first_output, 1};
    nodes[j].sample_rate = v.graph_rate_;
  }
  return true;
}

void ModularVoice::render_group32(std::span<ModularVoice* const> voices, std::span<float> left,
                                  std::span<float> right) noexcept {
  // Follows render_group in its passes, its flushing and its handling of ended voices. It differs
  // in the segments: they may be operator loops, operator nodes taken together, grouped segments,
  // or stretches that each voice walks alone.
  QZ_CHECK(!voices.empty() && voices.size() <= kGroupVoices, "voice group size");
  const ModularVoice& lead = *voices.front();
  for (const ModularVoice* v : voices) {
    QZ_CHECK(v->record_ == lead.record_ && v->groups32(), "a voice group holds voices of one program that group");
  }
  const std::size_t n = std::min(left.size(), right.size());
  const std::size_t segments = lead.run_segments_.size();
  const std::size_t factor = lead.graph_return_.factor;
  std::array<ModularVoice*, kGroupVoices> active{};
  std::array<RunFrames, kGroupVoices> runs;
  std::array<runtime::NodeRun32, kGroupVoices> nodes;
  std::array<MovingRow32, kGroupVoices> moving;
  // The voices' queued output frames, flushed together in voice order so
  // that each output frame takes the voices' samples in that order: while
  // the same voices sound, their queues fill and flush in step.
  const auto flush_all = [voices] {
    for (ModularVoice* v : voices) flush_return(v->graph_return_);
  };
  std::size_t sounding = 0;
  std::size_t i = 0;
  while (i < n) {
    // A voice whose envelope ended stays silent for the rest of the block;
    // the others are all at frame i. A voice left alone renders the rest
    // by itself.
    std::size_t count = 0;
    for (ModularVoice* v : voices) {
      if (v->sounding()) active[count++] = v;
    }
    if (count < 2) {
      // Empties the queues before the remaining voice renders by itself, which keeps the order of
      // the added samples.
      flush_all();
      if (count == 1) active[0]->render_plain(left.subspan(i), right.subspan(i));
      return;
    }
    const std::size_t most = std::min(n - i, kRunEpochs / factor);
    const auto full = [most](const ModularVoice* v) {
      return v->graph_return_.stage && v->graph_return_.stage->queued() + most > fx::LegacyStereoOutput::kQueueFrames;
    };
    if (count != sounding || std::any_of(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(count), full)) {
      flush_all();
    }
    sounding = count;
    // No voice here has a glide, since groups32 rules it out; hence the form without one.
    for (std::size_t j = 0; j < count; ++j) active[j]->start_run32<false>(most, runs[j]);
    // The grouped segments of every voice are the same: the voices share
    // the program. `grouped` is the next one from segment s on.
    const ModularVoice& first = *active[0];
    std::size_t grouped = first.group_segment32(0);
    // Whether no voice renders segment s beside the others' (neither an
    // operator loop, nor a grouped segment, nor a node operator groups
    // could take), from what the program fixes: each voice walks a stretch
    // of these at once, its bits its own whatever order the voices take.
    const auto alone = [&first, &grouped, segments](std::size_t s) {
      // The end of the graph belongs to a stretch too, because its delays concern one voice only.
      if (s == segments) return true;
      const RunSegment& segment = first.run_segments_[s];
      if (s == grouped || segment.operator_loop) return false;
      if (segment.stepped) return true;
      const std::uint64_t index = first.record_->evaluation[segment.first];
      // A node with a single output and this family might be taken by operators_group32, so a
      // stretch stops before it.
      return first.wiring_[index].outputs != 1 || first.rows_[index].state.family != NodeFamily::fm_legacy;
    };
    for (std::size_t s = 0; s <= segments; ++s) {
      // Stepped segments of this kind are handled whole, their delays included.
      if (s < segments && lead.run_segments_[s].operator_loop) {
        step_loops32(std::span<ModularVoice* const>(active).first(count), std::span<const RunFrames>(runs).first(count),
                     s);
        continue;
      }
      // Tried for each segment that is not the next grouped one; if a voice does not qualify, the
      // segment falls through to the stretch below.
      if (s < segments && s != grouped &&
          operators_group32(std::span<ModularVoice* const>(active).first(count),
                            std::span<const RunFrames>(runs).first(count), s, nodes)) {
        runtime::render_operator_groups(std::span<const runtime::NodeRun32>(nodes).first(count));
        continue;
      }
      // Walks s itself in any case and adds the following segments while they are alone. With
      // segments 3 to 6 alone, each voice walks 3..6 in one call, and s continues at 7.
      if (s != grouped || s == segments) {
        std::size_t last = s;
        while (last < segments && alone(last + 1)) ++last;
        for (std::size_t j = 0; j < count; ++j) active[j]->walk_segments32(runs[j].epochs, s, last, false);
        s = last;
        continue;
      }
      for (std::size_t j = 0; j < count; ++j) active[j]->walk_segments32(runs[j].epochs, s, s, true);
      for (std::size_t j = 0; j < count; ++j) {
        ModularVoice& v = *active[j];
        const std::uint64_t index = v.record_->evaluation[v.run_segments_[s].first];
        const NodeWiring wiring = v.wiring_[index];
        NodeStorageRow& row = v.rows_[index];
        const ParameterRow& p = row.parameters;
        const std::size_t width = v.signals_.size();
        nodes[j] = {&row,         runs[j].epochs,      v.run_inputs32(index),
                    wiring.ports, v.run_contexts32_,   v.run_signals32_,
                    width,        wiring.first_output, wiring.outputs};
        // Moving parameters step before each epoch's kernel, as the
        // voice's own run steps them.
        if (row.overlay || p.active_mask != 0 || p.extended_active != 0) {
          // The assignment also puts the remaining fields back to their defaults, so an overlay
          // held for an earlier segment is not carried over.
          moving[j] = {&v, index, width};
          nodes[j].step = &MovingRow32::step;
          nodes[j].state = &moving[j];
        }
      }
      runtime::render_groups(std::span<const runtime::NodeRun32>(nodes).first(count));
      // Looks for the next grouped segment only now that this one is done; `grouped` must stay
      // ahead of s for the tests above.
      grouped = first.group_segment32(s + 1);
    }
    for (std::size_t j = 0; j < count; ++j) active[j]->finish_run32(runs[j], left.subspan(i), right.subspan(i));
    i += most;
  }
  flush_all();
}

template <bool Mono, bool Timed>
void ModularVoice::render_frames(std::span<float> left, std::span<float> right) noexcept {
  // The common loop of the four render forms. Each pass takes a whole run where one is planned and
  // no fade is going on, and a single frame otherwise.
  const std::size_t n = std::min(left.size(), right.size());
  const std::size_t factor = graph_return_.factor;
  QZ_CHECK(factor >= 1 && factor <= kMaxFactor, "oversampling factor");
  // The plain epochs count no work; one record serves the block.
  StagedWork work{};
  for (std::size_t i = 0; i < n; ++i) {
    // The rest of the block is left as it is; the output is added to, so silence needs no writing.
    if (!sounding()) break;
    if (runs_ && !fading_) {
      if (wide_graph_) {
        // The run returns its frames; one is subtracted because the for loop adds it again. A run
        // of 8 from frame 0 continues at frame 8.
        i += render_run(left.subspan(i), right.subspan(i)) - 1;
      } else {
        i += render_run32<Mono>(left.subspan(i), right.subspan(i)) - 1;
      }
      continue;
    }
    std::array<float, kMaxFactor> sub_left{};
    std::array<float, kMaxFactor> sub_right{};
    for (std::size_t j = 0; j < factor; ++j) {
      if (wide_graph_) {
        // Both calls are the forms without checked sources, so a fault here would mean a broken
        // graph and stops the program.
        const EpochResult r = wide_graph_->has_history ? wide_render::render_epoch_transport_b(*this, work)
                                                       : wide_render::render_epoch(*this, work);
        QZ_CHECK(r.has_value(), "ordinary graphs contain no checked source");
        sub_left[j] = r->left;
        sub_right[j] = r->right;
      } else {
        const auto [l, r] = sub_step<Mono, Timed>();
        sub_left[j] = l;
        sub_right[j] = r;
      }
    }
    // Once per frame, the amount, the envelope and the gain each take a step. With velocity 0.5
    // and amount 0.5 the response is 0.5 x (0.25 - 1) + 1 = 0.625.
    const float amount = velocity_amount_.step();
    const float v = unit_velocity(velocity_);
    const float response = amount * (v * v - 1.0f) + 1.0f;
    const float e = envelope_.next();
    const float g = gain_.step() * e * response;
    // The runs' queued frames go through the stage first.
    flush_return(graph_return_);
    const auto [l, r] = graph_return_.render_frame(std::span(sub_left).first(factor),
                                                   std::span(sub_right).first(factor), g, fade_gain_);
    // The level drops after the frame has used it, so the first frame of a fade still has its full
    // level. At the floor the voice is reset, and the next pass asks sounding() again.
    if (fading_) {
      fade_gain_ *= fade_factor_;
      if (fade_gain_ <= kFadeFloor) restart_nodes();
    }
    left[i] += l;
    right[i] += r;
  }
  // The queued frames belong to this call's buffers, so none may be left when it returns.
  flush_return(graph_return_);
}

void ModularVoice::render_plain(std::span<float> left, std::span<float> right) noexcept {
  render_frames<false, false>(left, right);
}

void ModularVoice::render_mono(std::span<float> left, std::span<float> right) noexcept {
  render_frames<true, false>(left, right);
}

void ModularVoice::render_timed(std::span<float> left, std::span<float> right) noexcept {
  render_frames<false, true>(left, right);
}

void ModularVoice::render_mono_timed(std::span<float> left, std::span<float> right) noexcept {
  render_frames<true, true>(left, right);
}

void ModularVoice::render(std::span<float> left, std::span<float> right) noexcept {
  // Chooses once per block which of the four forms applies, so the loops test neither glide nor
  // timing. A binary64 voice has neither of these members and takes the plain form, which tells
  // its graph apart inside.
  if (mono_glide_) {
    if (timing_) {
      render_mono_timed(left, right);
    } else {
      render_mono(left, right);
    }
  } else if (timing_) {
    render_timed(left, right);
  } else {
    render_plain(left, right);
  }
}

// ---- the checked staged frame ------------------------------------------------
// The staged renderer's route: one frame at a time, every node through the
// checked node step, stopping at the first fault. Kept apart from the
// block loops above, which never fail.

template <bool Mono, bool Timed>
Result<std::pair<float, float>, InstrumentRenderFault> ModularVoice::staged_sub_step(
    StagedControls& controls) noexcept {
  // The controls must not be null here: frame_step reads their cause when a node fails.
  return frame_step<Mono, Timed, true>(&controls);
}

// Every sub-step of one frame; a fault names its sub-step as the lane.
StagedFrameResult ModularVoice::staged_sub_steps(std::span<float> left, std::span<float> right,
                                                 StagedWork& work) noexcept {
  StagedControls controls{&work};
  // The span's length is the oversampling factor. The sub-steps before a fault have already
  // changed the voice's state and are not undone.
  for (std::size_t j = 0; j < left.size(); ++j) {
    Result<std::pair<float, float>, InstrumentRenderFault> pair = std::pair{0.0f, 0.0f};
    if (wide_graph_) {
      // Both are the checked forms, although their suffixes differ.
      const EpochResult r = wide_graph_->has_history ? wide_render::render_epoch_transport(*this, work)
                                                     : wide_render::render_epoch_b(*this, work);
      if (r) {
        pair = std::pair{r->left, r->right};
      } else {
        pair = std::unexpected(r.error());
      }
    } else if (mono_glide_) {
      pair = timing_ ? staged_sub_step<true, true>(controls) : staged_sub_step<true, false>(controls);
    } else {
      pair = timing_ ? staged_sub_step<false, true>(controls) : staged_sub_step<false, false>(controls);
    }
    if (!pair) {
      InstrumentRenderFault fault = std::move(pair.error());
      // In an oversampled frame the lane tells which sub-step failed: 0 for the first, 3 for the
      // last at factor 4.
      fault.lane = static_cast<std::uint8_t>(j);
      return std::unexpected(std::move(fault));
    }
    left[j] = pair->first;
    right[j] = pair->second;
  }
  return true;
}

StagedFrameResult ModularVoice::render_staged(float& left, float& right, StagedWork& work) noexcept {
  // A silent voice returns false and leaves left, right and the work record untouched; true means
  // that a frame was made.
  if (!sounding()) return false;
  const std::size_t factor = graph_return_.factor;
  QZ_CHECK(factor >= 1 && factor <= kMaxFactor, "oversampling factor");
  std::array<float, kMaxFactor> sub_left{};
  std::array<float, kMaxFactor> sub_right{};
  const StagedFrameResult steps =
      staged_sub_steps(std::span(sub_left).first(factor), std::span(sub_right).first(factor), work);
  // On a fault the frame ends before envelope, gain and fade have moved, and nothing goes through
  // the output stage.
  if (!steps) return steps;
  // The frame's end, as in the block loops.
  const float amount = velocity_amount_.step();
  const float v = unit_velocity(velocity_);
  const float response = amount * (v * v - 1.0f) + 1.0f;
  const float e = envelope_.next();
  const float g = gain_.step() * e * response;
  const auto [l, r] =
      graph_return_.render_frame(std::span(sub_left).first(factor), std::span(sub_right).first(factor), g, fade_gain_);
  if (fading_) {
    fade_gain_ *= fade_factor_;
    // The frame that reaches the floor is still delivered; the reset takes effect from the next
    // one.
    if (fade_gain_ <= kFadeFloor) restart_nodes();
  }
  // Assigned and not added, unlike in the block loops, so the caller has to mix the pair itself.
  left = l;
  right = r;
  return true;
}

}  // namespace qz::synth
