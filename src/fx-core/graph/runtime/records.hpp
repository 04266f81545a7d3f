#pragma once
// The records of a running effect graph. Each is one planned allocation:
// the compiler sizes the storage plan from these types, and the runtime
// builds exactly them.

#include <array>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "filter-core/num/eq_band.hpp"
#include "fx-core/delay/echo.hpp"
#include "fx-core/delay/pattern_delay.hpp"
#include "fx-core/delay/stereo_delay.hpp"
#include "fx-core/loudness/true_peak_limiter.hpp"
#include "fx-core/octave/synth.hpp"
#include "fx-core/resonance/suppressor.hpp"
#include "fx-core/spatial/chorus.hpp"
#include "fx-core/spatial/detune.hpp"
#include "fx-core/spatial/flanger.hpp"
#include "fx-core/spatial/phaser.hpp"
#include "fx-core/spatial/room.hpp"
#include "fx-core/spatial/rotary.hpp"
#include "fx-core/tremolo/harmonic.hpp"
#include "fx-core/tremolo/motion.hpp"
#include "fx-core/dynamics/dynamic_eq.hpp"
#include "fx-core/dynamics/envelope.hpp"
#include "fx-core/dynamics/sibilance.hpp"
#include "fx-core/dynamics/transient.hpp"
#include "fx-core/gate/lookahead.hpp"
#include "fx-core/graph/compile/compile.hpp"
#include "fx-core/graph/compressor/compressor_node.hpp"
#include "fx-core/graph/document/kind.hpp"
#include "fx-core/graph/document/parameter_domain.hpp"
#include "fx-core/graph/modulation/nodes.hpp"
#include "fx-core/graph/stereobus/linked_bus.hpp"
#include "fx-core/graph/stereobus/stereo_width.hpp"
#include "fx-core/history/smoother.hpp"
#include "fx-core/history/stereo.hpp"
#include "fx-core/multiband/compressor.hpp"
#include "fx-core/multiband/drive.hpp"
#include "fx-core/reverb/dattorro.hpp"
#include "fx-core/saturation/saturation.hpp"

namespace qz::fx {

// Frames of each node's block buffer (binary32, left then right); longer
// blocks run in parts this long. The runtime also keeps one binary64 sum
// buffer of this many frames a channel.
inline constexpr std::size_t kRuntimeBlockFrames = 256;

// The row of a node in the kind table: the kinds up to phaser by their own
// code; every kind after it is a studio processor.
enum class RuntimeKind : std::uint8_t {
  input,
  gain,
  mixer,
  equalizer,
  echo,
  reverb,
  stereo_width,
  linked_bus_dynamics,
  compressor,
  soft_clipper,
  chorus,
  phaser,
  studio,
};

[[nodiscard]] RuntimeKind runtime_kind(EffectKindCode code) noexcept;

// One parameter of a node: its smoother, the value it was built with and
// the domain it was resolved in (processing reads only the smoother).
struct ParameterRecord {
  ParameterSmoother smoother;
  double configured = 0.0;
  double smoothing_ms = 0.0;
  ParameterDomain domain;
};

// The delay of one input connection: the source's frames of `length`
// calls ago. No storage for a connection that is not delayed.
struct CompensationDelay {
  std::unique_ptr<Stereo<float>[]> frames;
  std::uint64_t length = 0;
  std::uint64_t position = 0;       // slot read and then overwritten next
  std::uint64_t nonzero_count = 0;  // slots holding a frame that is not (0, 0)
  std::uint32_t source = 0;         // id of the connection's source node

  // The frame of `length` calls ago; `in` takes its place.
  [[nodiscard]] Stereo<float> exchange(Stereo<float> in) noexcept;
  void clear() noexcept;
};

// The echo and the reverb keep the control values last applied, compared
// bit for bit on every refresh.
struct EchoNode {
  static constexpr std::size_t kValues = 10;
  EchoEngine engine;
  std::array<double, kValues> applied;
};

struct ReverbNode {
  static constexpr std::size_t kValues = 9;
  DattorroReverb reverb;
  std::array<double, kValues> applied;
};

using ProcessorState =
    std::variant<std::monostate, std::unique_ptr<filter::EqBandFilter>, std::unique_ptr<EchoNode>,
                 std::unique_ptr<ReverbNode>, std::unique_ptr<StereoWidth>, std::unique_ptr<LinkedBus>,
                 std::unique_ptr<Compressor>, std::unique_ptr<ClipperNode>, std::unique_ptr<ChorusNode>,
                 std::unique_ptr<PhaserNode>, std::unique_ptr<TransientShaper>, std::unique_ptr<Expander>,
                 std::unique_ptr<Saturation>, std::unique_ptr<EnvelopeFilter>, std::unique_ptr<DeEsser>,
                 std::unique_ptr<DynamicEq>, std::unique_ptr<MultibandCompressor>, std::unique_ptr<HarmonicDrive>,
                 std::unique_ptr<StereoDelay>, std::unique_ptr<PatternDelay>, std::unique_ptr<Room>,
                 std::unique_ptr<AcousticRoom>, std::unique_ptr<StereoMotion>, std::unique_ptr<Flanger>,
                 std::unique_ptr<StereoChorus>, std::unique_ptr<ResonanceSuppressor>, std::unique_ptr<OctaveSynth>,
                 std::unique_ptr<StereoDetune>, std::unique_ptr<HarmonicTremolo>, std::unique_ptr<TruePeakLimiter>,
                 std::unique_ptr<RotarySpeaker>, std::unique_ptr<StereoPhaser>>;

struct KindDescriptor;

struct RuntimeNode {
  RuntimeKind kind = RuntimeKind::input;
  ProcessorState state;
  std::vector<ParameterRecord> parameters;      // catalogue order
  std::vector<CompensationDelay> compensation;  // one per input connection, or none
  ProcessorLayout layout;                       // what was planned for the processor
  std::uint32_t id = 0;
  EffectKind spec;
  // The node's row of the kind table (set when the node is built).
  const KindDescriptor* row = nullptr;
  // The tempo the studio processors with tempo-locked times follow (the
  // runtime's, fixed while it lives).
  double tempo_bpm = 120.0;
  // Every smoother stands still and the controls hold its values: the
  // per-frame refresh would change nothing and is skipped until a target
  // moves.
  bool settled = false;
};

}  // namespace qz::fx
