#pragma once
// One voice of a modular instrument: the runtime rows of every node of the
// program, the signal and input arrays, the voice envelope, gain and
// velocity smoothing, the pitch caches, the optional monophonic glide, the
// graph return that folds the oversampled sub-steps into one output frame,
// and the stop fade.
//
// A voice renders frame by frame: each output frame runs the whole graph
// once per oversampling sub-step in the compiled order (binary32 lane),
// then the envelope, the gain and the fade advance once. An untimed graph
// renders the same values node-major, in runs of frames (render_run). Everything is
// allocated when the voice is built; note start, release, stop, restart
// and render allocate nothing, lock nothing and never fail (a program the
// compiler admitted meets every precondition; the checks that remain are
// broken invariants and stop).
//
// Restart puts every node back to the state it had when the voice was
// built: each row keeps an untouched twin built with it, and the restart
// copies the twin's state over the row's (same alternatives, same array
// lengths, so no copy allocates).

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fx-core/oversample/stereo_output.hpp"
#include "synth-core/engine/transport_clock.hpp"
#include "synth-core/kernels/envelope/adsr.hpp"
#include "synth-core/kernels/performance/performance_signals.hpp"
#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/modular/runtime/node_dispatch.hpp"
#include "synth-core/engine/render_fault.hpp"
#include "synth-core/engine/staged_work.hpp"
#include "synth-core/voice/glide.hpp"
#include "synth-core/voice/input_wiring.hpp"
#include "synth-core/voice/operator_loop.hpp"
#include "synth-core/voice/voice_envelope.hpp"
#include "synth-core/voice/voice_storage.hpp"
#include "synth-core/voice/wide_transport.hpp"

namespace qz::synth {

// The output stage of a voice: the oversampled sub-steps of the Output
// node times the voice gain, decimated to one frame (the legacy stereo
// output's oversamplers), times the stop fade.
struct GraphReturn {
  std::size_t factor = 1;
  std::unique_ptr<fx::LegacyStereoOutput> stage;     // only when oversampled
  std::unique_ptr<fx::LegacyStereoOutput> pristine;  // the stage as built, for restarts

  static GraphReturn make(RenderQuality quality);
  // `left` and `right` hold `factor` sub-samples each.
  std::pair<float, float> render_frame(std::span<const float> left, std::span<const float> right, float gain,
                                       float fade) noexcept;
  void restart() noexcept;
};

// What the monophonic voice hands to a voice start.
struct VoiceNote {
  std::uint32_t expression = 0;  // 1 when the four per-note values are given
  std::array<float, 4> per_note{};
  float cents = 0.0f;
  float velocity = 0.0f;
  std::uint8_t key = 0;
};

// Start flags of lifecycle::start_voice.
inline constexpr std::uint32_t kLegatoRetrigger = 1u << 0;
inline constexpr std::uint32_t kOverlappingNote = 1u << 8;
inline constexpr std::uint32_t kKeepVelocity = 1u << 16;

template <class T>
struct OnePoleSmoother {
  T current = 0;
  T target = 0;
  T coefficient = 1;
  T step() noexcept {
    current = current + (target - current) * coefficient;
    return current;
  }
};

class ModularVoice;

namespace state_copy {
// Copies one node row's state into the same row of a twin voice. The rows
// must hold the same family ("checkpoint node kind"), an oscillator's twin
// the same numerics ("checkpoint oscillator numerics") and a native FM
// operator's twin the same source law ("checkpoint native FM law").
void copy_node_state(NodeState& twin, const NodeState& source) noexcept;
}  // namespace state_copy

namespace lifecycle {
// The monophonic start: a legato retrigger (flag bit 0) moves the sounding
// voice to the note; otherwise the full note start. The glide takes the
// note in both cases, with bit 8 as its overlap flag.
void start_voice(ModularVoice& voice, const VoiceNote& note, std::uint32_t flags) noexcept;
// The polyphonic start: a full note start without per-note values.
void start_pool_voice(ModularVoice& voice, std::uint8_t key, float cents, float velocity) noexcept;
}  // namespace lifecycle

// One sub-step's pair, or the fault of the node that failed.
struct EpochFrame {
  float left = 0.0f;
  float right = 0.0f;
};
using EpochResult = Result<EpochFrame, InstrumentRenderFault>;

// One epoch of a binary64 voice: without and with the history ring, for
// the ordinary loops and for the staged render (the checked dispatch
// route).
namespace wide_render {
EpochResult render_epoch(ModularVoice& voice, StagedWork& work) noexcept;
EpochResult render_epoch_b(ModularVoice& voice, StagedWork& work) noexcept;
EpochResult render_epoch_transport(ModularVoice& voice, StagedWork& work) noexcept;
EpochResult render_epoch_transport_b(ModularVoice& voice, StagedWork& work) noexcept;
}  // namespace wide_render

struct MomentResources;
struct StagedControls;

// One frame of the checked render path: whether the voice sounded (its
// pair then written to the two outputs), or the fault with its node, cause
// and sub-step; the caller names the voice.
using StagedFrameResult = Result<bool, InstrumentRenderFault>;

class ModularVoice {
 public:
  // Every row, array and block of the voice; the program must be the one
  // the plan was made from. `resolved` holds one row of parameter values
  // per node (the macro-resolved values at the graph rate).
  static ModularVoice make(const Program& program, float sample_rate, std::uint64_t voice_index,
                           std::span<const modular::parameters::ParameterValues> resolved,
                           const VoiceStoragePlan& plan);

  ModularVoice(ModularVoice&&) noexcept = default;
  ModularVoice& operator=(ModularVoice&&) noexcept = default;

  // The envelope runs (the legacy graph return keeps no tail).
  bool sounding() const noexcept { return envelope_.stage() != AdsrStage::Idle; }
  bool held() const noexcept { return sounding() && gate_ && !fading_; }

  // The full note start (node states keep running on a sounding voice).
  void start_note(std::uint8_t key, float cents, float velocity, const VoiceNote& note) noexcept;
  // Gate off, envelope to its release.
  void release() noexcept;
  // Gate off and a 60 dB fade over 3 ms, after which the voice restarts.
  void stop() noexcept;
  // Every node and the voice-level state back to their built state.
  void restart_nodes() noexcept;
  // A glide configuration for the mono glide (an invalid one changes nothing).
  void configure_glide(const MonoConfig& config) noexcept;
  // The transport of the instrument, in graph frames.
  void set_transport(const TransportClock& clock) noexcept;

  // Adds min(left, right) frames into both; a silent voice adds nothing.
  void render(std::span<float> left, std::span<float> right) noexcept;
  // Whether render_group can take the voice now: a sounding, unfading
  // voice of a plain binary64 graph that renders node-major and holds a
  // node whose runs several voices can render together (a precise ladder)
  // or a stepped segment, whose epochs several voices can interleave.
  bool groups() const noexcept;
  // render for each voice in turn, the voices (up to kGroupVoices, distinct,
  // of one program, each one that groups() takes) rendering their runs side
  // by side: each voice's values and what it adds are those of its own
  // render, added in the voices' order.
  static constexpr std::size_t kGroupVoices = 8;
  static void render_group(std::span<ModularVoice* const> voices, std::span<float> left,
                           std::span<float> right) noexcept;
  void render_plain(std::span<float> left, std::span<float> right) noexcept;
  void render_mono(std::span<float> left, std::span<float> right) noexcept;
  void render_timed(std::span<float> left, std::span<float> right) noexcept;
  void render_mono_timed(std::span<float> left, std::span<float> right) noexcept;
  // Exactly one frame on the checked route (every node through the checked
  // node step, the binary64 epochs in their staged forms), its work added
  // to `work`. A silent voice writes nothing. A fault stops the frame at
  // once and leaves the voice as the failed frame left it: putting it back
  // is the staged renderer's task.
  StagedFrameResult render_staged(float& left, float& right, StagedWork& work) noexcept;

  // Gives every moment-law wavetable source (and its restart twin) its
  // moment state over the instrument's prepared resources; a voice that
  // only holds a cold frame (`renders` false) needs no step record.
  // Preparing side.
  void attach_moment_sources(const MomentResources& resources, bool renders);

  // Whether `other` is this voice's twin: built from the same program
  // storage at the same rate, so that copying is a copy of values.
  bool twin_of(const ModularVoice& other) const noexcept;
  // Every node row and the voice-level state of the twin `source`, copied
  // without allocating. The rows must hold the same families.
  void copy_state_from(const ModularVoice& source) noexcept;
  // Only the transport position.
  void copy_transport_from(const ModularVoice& source) noexcept { transport_ = source.transport_; }

  // The voice pool's start, release and stop.
  void start(std::uint8_t key, float cents, float velocity) noexcept;

  // Read by the legato start of the monophonic voice and by tests.
  float pitch() const noexcept { return pitch_; }
  float velocity() const noexcept { return velocity_; }
  bool gate() const noexcept { return gate_; }
  bool fading() const noexcept { return fading_; }
  std::uint64_t note_serial() const noexcept { return note_serial_; }
  const AdsrEnvelope& envelope() const noexcept { return envelope_; }
  bool has_glide() const noexcept { return mono_glide_ != nullptr; }
  std::span<const float> signals() const noexcept { return signals_; }
  // The binary64 carrier of a binary64 program, the delay lines of a timed
  // binary32 one.
  const WideTransport* wide_graph() const noexcept { return wide_graph_.get(); }
  const TimingState* timing() const noexcept { return timing_ ? &*timing_ : nullptr; }
  // Whether the graph renders in node-major runs (see render_run).
  bool node_major() const noexcept { return runs_; }

 private:
  ModularVoice() = default;

  template <bool Mono, bool Timed>
  void render_frames(std::span<float> left, std::span<float> right) noexcept;
  template <bool Mono, bool Timed>
  std::pair<float, float> sub_step() noexcept;
  template <bool Mono, bool Timed, bool Staged>
  auto frame_step(StagedControls* controls) noexcept;
  template <bool Timed>
  EpochResult epoch(StagedWork& work, bool staged) noexcept;
  template <bool Mono, bool Timed>
  Result<std::pair<float, float>, InstrumentRenderFault> staged_sub_step(StagedControls& controls) noexcept;
  StagedFrameResult staged_sub_steps(std::span<float> left, std::span<float> right, StagedWork& work) noexcept;
  // The performance values of the next binary64 epoch (the smoothers step).
  PerformanceContext64 wide_context() noexcept;
  // Whether the next wide_context() would give the last one's values and
  // leave the voice as it is (every smoother it steps settled, no glide).
  bool wide_context_settled() const noexcept;
  // Node-major frames of an untimed binary64 graph: up to kRunEpochs
  // epochs' worth of frames, each node (or each segment a delay's feedback
  // ties together, epoch by epoch) run over all of them before the next;
  // the same values in the same order for every node as the frame loop
  // gives. Returns the frames rendered (at least one; the
  // voice is sounding and not fading).
  std::size_t render_run(std::span<float> left, std::span<float> right) noexcept;
  // The same for an untimed binary32 graph.
  template <bool Mono>
  std::size_t render_run32(std::span<float> left, std::span<float> right) noexcept;
  // The performance values of the next binary32 sub-step (the smoothers and
  // the glide step).
  template <bool Mono>
  PerformanceContext32 narrow_context() noexcept;
  // Whether the next narrow_context<false>() would give the last one's
  // values and leave the voice as it is.
  bool narrow_context_settled() const noexcept;
  // The voice-level gains of up to `most` frames, each taken while the
  // envelope sounds at its start; returns how many.
  std::size_t run_gains(std::span<float> gains) noexcept;
  // Builds the run's segments and delays; false when the graph cannot run
  // node-major.
  bool plan_runs(std::size_t width);
  // The unit delay `d`'s held value in the graph's lane, and its update
  // from its input.
  double held_wide(std::uint64_t d) const noexcept;
  void hold_wide(std::uint64_t d, double x) noexcept;
  float held32(std::uint64_t d) const noexcept;
  void hold32(std::uint64_t d, float x) noexcept;
  // One node's epoch `e` of a binary64 or binary32 run, inputs gathered
  // from the epoch's row; and one delay taken from epoch `e`'s row, its
  // value written into the next row. A stepped node gathers the ports its
  // segment does not feed for all `epochs` at its first epoch (a binary32
  // one into its kept run rows).
  void run_node_epoch(std::uint64_t index, std::size_t e, std::size_t epochs, std::size_t width) noexcept;
  void run_delay_epoch(std::uint64_t d, std::size_t e, std::size_t epochs, std::size_t width) noexcept;
  void run_delay_gathered(std::uint64_t d, std::size_t e, std::size_t epochs, std::size_t width) noexcept;
  void run_node_epoch32(std::uint64_t index, std::size_t e, std::size_t epochs, std::size_t width) noexcept;
  void run_node_step32(std::uint64_t index, std::size_t e, std::size_t width, std::span<const float> in) noexcept;
  void run_delay_epoch32(std::uint64_t d, std::size_t e, std::size_t epochs, std::size_t width) noexcept;
  // The run's segments in order, in either width: each delay taken where
  // its segment says, a stepped segment's nodes and delays epoch by epoch,
  // any other segment's node handed to `still_node` for the whole run.
  // A stepped segment is first offered to `step_segment(s)`, which returns
  // true when it stepped the whole segment itself.
  template <class NodeEpoch, class DelayEpoch, class StillNode, class StepSegment>
  void walk_run(const std::vector<std::uint64_t>& evaluation, std::size_t epochs, NodeEpoch node_epoch,
                DelayEpoch delay_epoch, StillNode still_node, StepSegment step_segment, std::size_t from = 0,
                std::size_t to = std::numeric_limits<std::size_t>::max()) noexcept;
  const TransportClock* epoch_transport(std::size_t e) noexcept;
  void record_taps(std::size_t node) noexcept;
  void restore_bases(std::size_t node) noexcept;
  void start_note_as(std::uint8_t key, float cents, float velocity, bool overlapped) noexcept;
  float frequency_plain(float bend) noexcept;
  float frequency_mono(float bend) noexcept;
  float equal_tempered(float p) noexcept;
  template <bool Timed>
  void gather_inputs(std::size_t node, const PerformanceContext32& context) noexcept;
  template <bool Timed>
  void gather_wide(std::size_t node, const PerformanceContext64& context) noexcept;
  void note_start_rules() noexcept;
  void reset_common(std::size_t node) noexcept;
  void restore_voice_smoothers() noexcept;
  bool key_is_mapped(std::uint8_t key) const noexcept;
  void move_to_note(std::uint8_t key, float cents) noexcept;

  friend void lifecycle::start_voice(ModularVoice&, const VoiceNote&, std::uint32_t) noexcept;
  friend EpochResult wide_render::render_epoch(ModularVoice&, StagedWork&) noexcept;
  friend EpochResult wide_render::render_epoch_b(ModularVoice&, StagedWork&) noexcept;
  friend EpochResult wide_render::render_epoch_transport(ModularVoice&, StagedWork&) noexcept;
  friend EpochResult wide_render::render_epoch_transport_b(ModularVoice&, StagedWork&) noexcept;

  bool note_serial_valid_ = true;
  std::uint64_t note_serial_ = 0;
  GraphReturn graph_return_;
  TransportClock transport_;
  AdsrEnvelope envelope_;
  AdsrEnvelope envelope_start_;  // idle at level 0, for restarts
  std::vector<NodeStorageRow> rows_;
  std::vector<NodeStorageRow> pristine_;  // each row as built
  std::vector<float> signals_;
  std::vector<float> input_scratch_;
  std::vector<NodeWiring> wiring_;
  std::vector<InputPort> ports_;
  std::vector<InputTerm> terms_;
  PerformanceSignals performance_;
  // The voice's own counted reference to the program; the record it points
  // to lives in the program's shared block, so it stays put however the
  // voice or its instrument move.
  std::optional<Program> program_;
  const ProgramRecord* record_ = nullptr;
  std::uint32_t et_pitch_bits_ = 0xFFFFFFFFu;
  float et_frequency_ = 440.0f;
  std::unique_ptr<WideTransport> wide_graph_;
  std::optional<TimingState> timing_;
  // Per node, the delay-line taps of its outputs (timed programs only).
  std::vector<std::span<const OutputTap>> taps_;
  bool native_mapping_ = false;  // binary64 cable mappings as they are
  // Node-major runs: every cable reads a signal written earlier in the
  // same epoch (or never written), no unit delay, no timing. One signal row,
  // one context and one transport position per epoch of a run, in the
  // graph's lane.
  static constexpr std::size_t kRunEpochs = runtime::kRunEpochs;
  bool runs_ = false;
  std::vector<double> run_signals_;
  std::vector<PerformanceContext64> run_contexts_;
  std::vector<InputDefaults<double>> run_defaults_;
  std::vector<double> run_inputs_;  // one row of the widest inputs per epoch
  // The binary32 lane's rows of a run. Each node of the evaluation order
  // keeps its own input rows (kRunEpochs rows of its ports from
  // run_input_first32_[node]) from run to run: their constant ports are
  // written once, when the voice is built, and the note defaults only when
  // they change (`run_notes32_` says how this run writes them; once a run's
  // contexts all stand at one value, `kept_notes32_` holds the bits every
  // row was given).
  std::vector<float> run_signals32_;
  std::vector<PerformanceContext32> run_contexts32_;
  std::vector<InputDefaults<float>> run_defaults32_;
  std::vector<float> run_inputs32_;
  std::vector<std::uint64_t> run_input_first32_;
  struct KeptNotes {
    bool kept = false;
    std::uint32_t frequency = 0;
    std::uint32_t gate = 0;
  };
  KeptNotes kept_notes32_{};
  state::KeptRun run_notes32_{};
  // Whether every row of run_contexts32_ and run_defaults32_ holds the
  // context of these values (that of a run whose epochs all took them).
  bool kept_context32_ = false;
  std::array<float, 8> kept_values32_{};
  // Per epoch of a run, the transport its musical clocks read.
  std::vector<TransportClock> run_transports_;
  // The evaluation order in segments: one node rendered over the run, or
  // (`stepped`) nodes tied by a unit delay's feedback, stepped epoch by
  // epoch. Each delay is taken in one segment, before its nodes (or, for a
  // stepped one, after each epoch); segment == the count: after the last.
  // A binary32 `operator_loop` segment is a stepped one that
  // operator_loop::run may step: one FM operator whose only fed port is
  // its phase modulation, its delays each of one cabled port.
  struct RunSegment {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool stepped = false;
    bool operator_loop = false;
  };
  struct RunDelay {
    std::uint64_t node = 0;
    std::uint32_t segment = 0;
  };
  std::vector<RunSegment> run_segments_;
  std::vector<RunDelay> run_delays_;
  // Per node of a stepped segment, its inputs over a run: a row of its
  // ports per epoch (binary64: from `first_input` in stepped_inputs_;
  // binary32: the node's kept run rows), and its `fed` ports (from
  // `first_fed` in stepped_ports_, ascending), which read a signal of the
  // segment itself (a node of it or a delay taken in it) and are gathered
  // epoch by epoch; the others are gathered for the whole run at once.
  struct SteppedNode {
    std::uint64_t first_input = 0;
    std::uint32_t first_fed = 0;
    std::uint32_t fed = 0;
    std::uint64_t fed_mask = 0;  // bit p for a fed port p below 64
  };
  std::vector<SteppedNode> stepped_nodes_;  // by node index
  // Per node of a binary64 graph, for a binary64 unit delay fed by one
  // plain cable (no offset, the native law): that cable's source signal
  // and scale; `source` is ~0 for any other node.
  struct PlainDelay {
    std::uint32_t source = ~std::uint32_t{0};
    double scale = 1.0;
  };
  std::vector<PlainDelay> plain_delays_;
  std::vector<std::uint32_t> stepped_ports_;
  std::vector<double> stepped_inputs_;
  // render_run in its three parts: the voice-level values and the rows of
  // a run of up to `most` frames, the walk (all of it, or one segment
  // whose still node, with `gather_only`, only gathers its inputs), and the
  // return of the run's frames into left and right.
  struct RunFrames {
    std::array<float, kRunEpochs> gains{};
    std::size_t frames = 0;
    std::size_t epochs = 0;
  };
  void start_run(std::size_t most, RunFrames& run) noexcept;
  void walk_segments(std::size_t epochs, std::size_t from, std::size_t to, bool gather_only) noexcept;
  std::size_t finish_run(const RunFrames& run, std::span<float> left, std::span<float> right) noexcept;
  // A still node of a binary64 run: its inputs gathered for every epoch,
  // then its kernel over the run.
  void gather_still(std::uint64_t index, std::size_t epochs, std::size_t width) noexcept;
  void run_still_node(std::uint64_t index, std::size_t epochs, std::size_t width) noexcept;
  // The first segment a node group may render: not stepped, its node one
  // wide_dispatch::groups takes; the segment count when there is none.
  std::size_t group_segment() const noexcept;
  // Whether a segment of the run is stepped.
  bool steps_epochs() const noexcept;
  // Stepped segment `s` of every voice of a group, epoch by epoch across
  // the voices: each voice's nodes and delays of the segment in the order
  // its own walk takes them, so that the voices' feedback loops, each a
  // chain of dependent steps, overlap.
  static void step_together(std::span<ModularVoice* const> voices, std::span<const RunFrames> runs,
                            std::size_t s) noexcept;
  // The binary32 route's group: a voice of an untimed binary32 graph that
  // renders node-major and holds a node runtime::groups takes; render_group
  // hands such voices to render_group32. The run's three parts as for the
  // binary64 one, and the first segment from `from` on a node group may
  // render.
  bool groups32() const noexcept;
  static void render_group32(std::span<ModularVoice* const> voices, std::span<float> left,
                             std::span<float> right) noexcept;
  template <bool Mono>
  void start_run32(std::size_t most, RunFrames& run) noexcept;
  void walk_segments32(std::size_t epochs, std::size_t from, std::size_t to, bool gather_only) noexcept;
  // Node `index`'s own run rows.
  std::span<float> run_inputs32(std::uint64_t index) noexcept;
  std::size_t finish_run32(const RunFrames& run, std::span<float> left, std::span<float> right) noexcept;
  std::size_t group_segment32(std::size_t from) const noexcept;
  // Node `index`'s parameters moved to epoch `e` of a binary32 run; true
  // when they changed (the epoch's program flag). With its row, for a group
  // step's callback.
  bool step_parameters32(std::uint64_t index, std::size_t e, std::size_t width) noexcept;
  bool render_moving_run32(std::uint64_t index, std::size_t epochs, std::size_t width) noexcept;
  // Operator loop segment `s`'s lane over epochs `from` ..< `epochs` of a
  // run, the operator's other ports gathered (by the epoch steps before
  // `from` when it is not 0); `from` is what loop_start32 left, so the
  // controls stand still and the law is not the reconstructed one.
  void loop_lane32(std::size_t s, std::size_t epochs, operator_loop::Lane& lane, std::size_t from) noexcept;
  // The epochs of operator loop segment `s` that the loop cannot take,
  // stepped one by one: those whose controls still move when they start (a
  // note's first epochs, while its smoothers settle), or all of them for
  // an overlay or the reconstructed law. Returns the first epoch left.
  std::size_t loop_start32(std::size_t s, std::size_t epochs) noexcept;
  // Operator loop segment `s` of every voice of a group, the voices whose
  // lanes it takes stepped together.
  static void step_loops32(std::span<ModularVoice* const> voices, std::span<const RunFrames> runs,
                           std::size_t s) noexcept;
  // Whether still segment `s` of every voice of a group is an FM operator
  // whose phases step side by side: if so each voice's inputs are gathered
  // and its run put in `nodes`; else nothing is done.
  static bool operators_group32(std::span<ModularVoice* const> voices, std::span<const RunFrames> runs, std::size_t s,
                                std::span<runtime::NodeRun32> nodes) noexcept;
  // A moving node's parameter steps over one run. Once an epoch leaves its
  // overlay applied over settled smoothers, the later epochs of the run
  // apply the held overlay alone.
  struct MovingRow32 {
    ModularVoice* voice = nullptr;
    std::uint64_t index = 0;
    std::size_t width = 0;
    HeldNarrowOverlay held{};
    const float* signals = nullptr;    // the run's signal rows, once held
    std::span<std::uint64_t> words{};  // the run's moving control words, narrowed to the targets once held
    static bool step(void* state, std::size_t e) noexcept;
    // ControlMoves::rows: the held overlay's epochs at once.
    static bool rows(void* state, std::size_t e, std::size_t count, const ControlRows& out) noexcept;
    // An epoch's step while nothing is held.
    static bool step_unheld(MovingRow32& m, std::size_t e) noexcept;
  };
  std::unique_ptr<VoiceGlide> mono_glide_;
  std::unique_ptr<VoiceGlide> glide_start_;  // the glide as built, for restarts
  PitchCache pitch_cache_{};
  OnePoleSmoother<double> tuning_offset_{};
  double tuning_offset_base_ = 0.0;
  double key_frequency_ = 440.0;
  double note_offset_ = 0.0;
  VoiceConfig voice_config_{};
  float sample_rate_ = 48000.0f;
  float graph_rate_ = 48000.0f;
  OnePoleSmoother<float> gain_{};
  OnePoleSmoother<float> velocity_amount_{};
  float pitch_ = 69.0f;
  float velocity_ = 0.0f;
  float fade_gain_ = 1.0f;
  float fade_factor_ = 1.0f;
  bool has_musical_clock_ = false;
  bool tuning_offset_active_ = false;
  bool gate_ = false;
  bool fading_ = false;
  std::size_t output_slot_ = 0;
};
}  // namespace qz::synth
