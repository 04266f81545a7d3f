#pragma once
// One node, one sample: the binary32 node render and the binary64 node
// entry, both driven by one table indexed by the node's family (adding a
// node kind means adding its row there). Each entry clears the node's
// outputs, runs the family's kernel and limits what it wrote: non-finite
// values become 0, others are held to +/-1000000, so nothing a kernel
// produces reaches a later node unbounded.
//
// The binary64 entry runs a native binary64 kernel where the family has one
// and otherwise narrows the inputs into the caller's binary32 scratch,
// renders the binary32 kernel and widens the outputs back.
//
// Runs on the voice's render thread; touches only the row and the caller's
// spans; allocates nothing, takes no lock.

#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include "synth-core/kernels/clock/musical_clock.hpp"
#include "synth-core/kernels/envelope/contour.hpp"
#include "synth-core/modular/runtime/additive_node.hpp"
#include "synth-core/kernels/envelope/envelope_adapter.hpp"
#include "synth-core/kernels/lfo/wide_lfo.hpp"
#include "synth-core/kernels/oscillator/basic_oscillator.hpp"
#include "synth-core/kernels/phase/phase.hpp"
#include "synth-core/kernels/slew/slew.hpp"
#include "synth-core/modular/runtime/event_adapters.hpp"
#include "synth-core/modular/runtime/filter_node.hpp"
#include "synth-core/modular/runtime/output_limit.hpp"
#include "synth-core/modular/runtime/fm_node.hpp"
#include "synth-core/modular/runtime/function_node.hpp"
#include "synth-core/modular/runtime/multi_wave_node.hpp"
#include "synth-core/modular/runtime/noise_adapter.hpp"
#include "synth-core/modular/runtime/performance_context.hpp"
#include "synth-core/modular/runtime/source_adapters.hpp"
#include "synth-core/modular/runtime/tuning.hpp"
#include "synth-core/modular/runtime/unison_node.hpp"
#include "synth-core/modular/runtime/utility_node.hpp"
#include "synth-core/modular/runtime/wavetable_node.hpp"
#include "synth-core/modular/runtime/wavefolder_node.hpp"
#include "synth-core/phase_reconstruction/reconstructed_oscillator.hpp"
#include "synth-core/voice/node_state.hpp"
#include "synth-core/voice/overlay.hpp"
#include "synth-core/voice/parameter_storage.hpp"

namespace qz::synth {

// The node families, in the order of the voice storage plan's state classes.
using NodeFamily = StateClass;
inline constexpr std::size_t kNodeFamilies = 37;

// 0 ordinary phase, 1 accurate phase, 2 binary64 tuning at binary32
// precision, 3 binary64 tuning at binary64 precision.
enum class OscillatorNumerics : std::uint32_t { ordinary = 0, accurate = 1, wide_narrow = 2, wide = 3 };

// Numerics 0 run the basic oscillator; 1 to 3 the binary64 phase state
// (1 tuned in binary32, 2 and 3 through the binary64 tuning cache).
struct OscillatorNodeState {
  OscillatorNumerics numerics = OscillatorNumerics::ordinary;
  TuningCache tuning{};
  Oscillator oscillator{};
  WideTuningCache wide_tuning{};
  PhaseState phase{};
  friend bool operator==(const OscillatorNodeState&, const OscillatorNodeState&) = default;
};

// The binary32 form of the LFO state (form byte 2).
// The LFO in one of two forms: the binary32 form (form 2: phase, increment
// and sample rate in binary32) or the accurate form (form 1: the binary64
// law, its accumulator one sample rate long, so its rate is in Hz).
struct LfoNodeState {
  static constexpr std::uint8_t kBinary32 = 2;
  static constexpr std::uint8_t kAccurate = 1;
  std::uint8_t form = kBinary32;
  float sample_rate = 8000.0f;
  float phase = 0.0f;  // 0 <= phase < 1
  float increment = 0.0f;
  std::uint8_t shape = 0;  // 0 sine, 1 triangle
  WideLfo accurate{};      // the accurate form's state
  friend bool operator==(const LfoNodeState&, const LfoNodeState&) = default;
};

struct WhiteNoiseState {
  std::uint32_t word = 1;  // seeded odd, so it never becomes 0
  friend bool operator==(const WhiteNoiseState&, const WhiteNoiseState&) = default;
};

struct SampleHoldState {
  float held = 0.0f;
  bool previous_gate = false;
  friend bool operator==(const SampleHoldState&, const SampleHoldState&) = default;
};

// Read and written by the voice's render loop, not by the dispatch.
struct UnitDelayState {
  float delayed = 0.0f;
  friend bool operator==(const UnitDelayState&, const UnitDelayState&) = default;
};

struct NodeState {
  NodeFamily family = NodeFamily::stateless;
  std::variant<std::monostate, OscillatorNodeState, LfoNodeState, WhiteNoiseState, SampleHoldState, SlewAdapter,
               UtilityNode, UnitDelayState, StepClockState, SwitchAdapter, std::unique_ptr<TriggerDelayAdapter>,
               std::unique_ptr<ControlSequenceAdapter>, std::unique_ptr<SampleHoldAdapter>,
               std::unique_ptr<FunctionGeneratorState>, std::unique_ptr<NoiseAdapter>, std::unique_ptr<SampleAdapter>,
               std::unique_ptr<GrainAdapter>, EnvelopeAdapter, std::unique_ptr<SvfNode>,
               std::unique_ptr<StateVariableNode>, MusicalClock, std::unique_ptr<LadderNode>,
               std::unique_ptr<UnisonAdapter>, FmOperatorSource, std::unique_ptr<BankAdapter>,
               std::unique_ptr<MultiWaveNode>, std::unique_ptr<SyncOscillatorNode>, WavefolderNode,
               std::unique_ptr<AdditivePartialAdapter>, std::unique_ptr<ContourAdapter>,
               std::unique_ptr<SpectralBankAdapter>, WavetableSource, std::unique_ptr<CombState>, WideValue,
               std::unique_ptr<PreciseSvfNode>, std::unique_ptr<PreciseLadderNode>, Fm64Source>
      kernel;
};

// Everything the per-sample render of one node touches.
struct NodeStorageRow {
  ParameterRow parameters;  // smoothers, binary32 (and binary64) control values, masks
  NodeState state;
  std::unique_ptr<EffectiveOverlay> overlay;
};

// Success, or a render fault whose cause the node left in the staged
// controls (only a checked moment-law wavetable source can fail).
struct NodeRenderResult {
  bool failed = false;
  friend bool operator==(const NodeRenderResult&, const NodeRenderResult&) = default;
};

// The voice's staged control record (staged_controls.hpp): the frame's work
// tally and the slot for a failing node's cause. Present only on the
// checked route.
struct StagedControls;

struct Lfo {
  // One LFO step: sine or triangle at the current phase, then the phase
  // advances (wrapping once); the accurate form steps the binary64 law.
  static float step(LfoNodeState& state) noexcept;
  // The rate control read before each step: 1 Hz when not finite, then
  // 0 .. 40 Hz, stored as the binary32 form's increment or the accurate
  // form's rate.
  static void set_rate(LfoNodeState& state, float rate) noexcept;
  // Note start: the phase back to 0.
  static void restart(LfoNodeState& state) noexcept;
};

struct LfoNode {
  // Sample rate at least 8000 (8000 when not finite); the rate as
  // `Lfo::set_rate`; phase 0; the accurate form when `accurate`.
  static LfoNodeState make(float sample_rate, std::uint8_t shape, float rate, bool accurate) noexcept;
  // Both must have the same law.
  static void copy_checkpoint(LfoNodeState& target, const LfoNodeState& source) noexcept;
};

namespace runtime {
// The most epochs of a voice's node-major run: the runs' rows and the
// scratch of the kernels that take a run whole hold that many.
inline constexpr std::size_t kRunEpochs = 128;

// Whether the binary32 render has a kernel for the family (a node of a
// family without one stops the render).
bool renders_binary32(NodeFamily family) noexcept;
// Whether the binary64 entry has a route for the family: a native kernel
// or the binary32 one.
bool renders_binary64(NodeFamily family) noexcept;
NodeRenderResult render_node(NodeStorageRow& row, std::span<const float> in, bool program_flag,
                             const PerformanceContext32& context, bool external_clock, float sample_rate,
                             std::span<float> out, StagedControls* staged) noexcept;
// One node over `epochs` epochs whose parameters stand still, as
// render_node renders each of them in turn with the program flag false and
// no staged controls: epoch e reads its inputs at e x in_stride and its
// context, and writes its outputs at e x width + first_output of `signals`.
void render_run(NodeStorageRow& row, std::size_t epochs, std::span<const float> inputs, std::size_t in_stride,
                std::span<const PerformanceContext32> contexts, bool external_clock, float sample_rate,
                std::span<float> signals, std::size_t width, std::size_t first_output, std::size_t outputs) noexcept;
// render_run of a run whose transports are stepped if its node is a
// musical clock: each epoch's is the one before it advanced by a frame
// (TransportClock::advance(1)), as a voice's run steps them, so that the
// clock reads only the first.
void render_stepped_run(NodeStorageRow& row, std::size_t epochs, std::span<const float> inputs, std::size_t in_stride,
                        std::span<const PerformanceContext32> contexts, bool external_clock, float sample_rate,
                        std::span<float> signals, std::size_t width, std::size_t first_output,
                        std::size_t outputs) noexcept;

// One node over `epochs` epochs whose parameters move, as render_node
// renders each of them in turn after moves.step moves its parameters to
// that epoch (and gives its program flag; moves.first is ignored, the step
// takes the run's epoch): the additive source's moving run, or the block
// kernel of a family that has one, the epochs' controls stepped first. A
// step may read any signal but the node's own outputs. False, with nothing
// rendered or stepped, for a family without either kernel, a node of more
// outputs than a block holds or controls wider than a block row.
bool render_moving_run(NodeStorageRow& row, std::size_t epochs, std::span<const float> inputs, std::size_t in_stride,
                       std::span<const PerformanceContext32> contexts, float sample_rate, std::span<float> signals,
                       std::size_t width, std::size_t first_output, std::size_t outputs,
                       const ControlMoves& moves) noexcept;

// One voice's run of a node on the binary32 route, as render_run takes it;
// with `step` set the parameters move: step(state, e) moves them to epoch e
// before its kernel (and returns that epoch's program flag), as the voice's
// own epoch loop does.
struct NodeRun32 {
  NodeStorageRow* row = nullptr;
  std::size_t epochs = 0;
  std::span<const float> inputs;
  std::size_t in_stride = 0;
  std::span<const PerformanceContext32> contexts;
  std::span<float> signals;
  std::size_t width = 0;
  std::size_t first_output = 0;
  std::size_t outputs = 0;
  bool (*step)(void* state, std::size_t e) noexcept = nullptr;
  void* state = nullptr;
  float sample_rate = 48000.0f;  // the graph rate render_run is given
};
// Whether render_groups can take the row: a ladder, a state-variable
// filter, a filter node, an envelope or a sync oscillator its group step
// takes, of the binary32 route.
bool groups(const NodeStorageRow& row) noexcept;
// For each run, what render_run (or, for moving parameters, render_node
// epoch by epoch after each step) gives, the rows distinct, of one family
// and each one groups takes: every row and its signals as its own render
// leaves them, bit for bit (epoch e of every ladder rendered together; the
// still state-variable filters', filter nodes' and sync oscillators' steps
// side by side, and the still envelopes' decays and releases).
void render_groups(std::span<const NodeRun32> runs) noexcept;
// Whether render_operator_groups can take the row: a plain-law FM operator
// of the binary32 route whose parameters stand still.
bool operator_groups(const NodeStorageRow& row) noexcept;
// For each run (still parameters, one output, the rows distinct and each
// one operator_groups takes), what render_run gives, bit for bit: the
// operators' phases four runs side by side.
void render_operator_groups(std::span<const NodeRun32> runs) noexcept;
}  // namespace runtime

namespace wide_dispatch {
// Moves a node's parameters to epoch `e` of a run; true when they changed
// (that epoch's program flag).
// `moving_words` holds a bit for each control (bit i of word i / 64) the
// step may move after the run's first epoch; empty, any control may move.
struct EpochStep {
  bool (*step)(void* state, std::size_t e) noexcept = nullptr;
  void* state = nullptr;
  std::span<const std::uint64_t> moving_words{};
};

NodeRenderResult render_node(NodeStorageRow& row, std::span<const double> in, bool program_flag,
                             const PerformanceContext64& context, bool external_clock, float sample_rate,
                             std::span<double> out, std::span<float> scratch_in, std::span<float> scratch_out,
                             StagedControls* staged, bool checked_route) noexcept;
// What the binary32 route of render_epoch reads besides the ports and
// outputs.
struct EpochRoute {
  bool program_flag = false;
  bool external_clock = false;
  float sample_rate = 0.0f;
  std::span<float> scratch_in{};
  std::span<float> scratch_out{};
};
// render_node on the ordinary route (no staged controls, no checked
// source), with its bits: the row's family kernels are called directly,
// not looked up and called through pointers. For the loops that render a
// node one epoch at a time.
void render_epoch(NodeStorageRow& row, std::span<const double> in, const PerformanceContext64& context,
                  std::span<double> out, const EpochRoute& route) noexcept;
// One node over `epochs` epochs whose parameters stand still (no overlay,
// no smoothing lane active), as render_node renders each of them in turn
// with the program flag false on the ordinary route: epoch e reads its
// inputs at e x in_stride and its context, and writes its outputs at
// e x width + first_output of `signals`. The family's kernel is looked up
// once for the run. With `moving` set the parameters move instead: before
// each epoch's kernel moving.step moves them, and the epoch renders as
// render_node renders it with the flag that returns; a step may read any
// signal but the node's own outputs.
void render_run(NodeStorageRow& row, std::size_t epochs, std::span<const double> inputs, std::size_t in_stride,
                std::span<const PerformanceContext64> contexts, bool external_clock, float sample_rate,
                std::span<double> signals, std::size_t width, std::size_t first_output, std::size_t outputs,
                std::span<float> scratch_in, std::span<float> scratch_out, EpochStep moving = {}) noexcept;

// One voice's run of a node, as render_run takes it.
struct NodeRun {
  NodeStorageRow* row = nullptr;
  std::size_t epochs = 0;
  std::span<const double> inputs;
  std::size_t in_stride = 0;
  std::span<const PerformanceContext64> contexts;
  std::span<double> signals;
  std::size_t width = 0;
  std::size_t first_output = 0;
  std::size_t outputs = 0;
  EpochStep moving{};
};
// Whether render_groups can take the row: a precise ladder whose binary64
// kernel renders it, or an oscillator of numerics 2 or 3 (the binary64
// phase).
bool groups(const NodeStorageRow& row) noexcept;
// render_run for each run, the rows distinct, of one family and each one
// render_groups takes: every row and its signals as its own render_run
// leaves them, bit for bit, the runs rendered side by side (epoch e of
// every ladder together; the oscillators' phases stepped together).
void render_groups(std::span<const NodeRun> runs) noexcept;
}  // namespace wide_dispatch

}  // namespace qz::synth
