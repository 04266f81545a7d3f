#pragma once
// Compilation of an effect graph document for one sample rate: the
// validated order and connections, the latency plan, one NodeLayout per
// node (processor layout, resolved parameters, compensation delays, storage)
// and the exact storage plan of the runtime built from it. Every record and
// buffer the runtime will allocate is counted here first, one allocation
// each; the runtime then allocates exactly that.
//
// The compiled graph holds copies of everything the runtime reads of the
// document (ids, kinds with their configuration, resolved parameters), so
// the document may be dropped as soon as compile_graph returns.
//
// Pure; for any preparing thread, never the audio thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "fx-core/graph/compile/validate.hpp"
#include "fx-core/graph/document/document.hpp"
#include "fx-core/graph/document/parameter_domain.hpp"
#include "fx-core/graph/error.hpp"
#include "fx-core/graph/latency/plan.hpp"
#include "fx-core/reverb/dattorro.hpp"

namespace qz::fx {

// History bytes a graph may hold, compensation storage included.
inline constexpr std::uint64_t kMaxHistoryBytes = 67'108'864;

// The processor layout tags: the studio variants by their numbers (0 to
// 21), then the inline kinds.
enum class ProcessorTag : std::uint8_t {
  stereo_delay = 0,
  pattern_delay = 1,
  room = 2,
  acoustic_room = 3,
  de_esser = 4,
  transient_shaper = 5,
  stereo_motion = 6,
  flanger = 7,
  stereo_chorus = 8,
  saturation = 9,
  harmonic_drive = 10,
  resonance = 11,
  octave = 12,
  stereo_detune = 13,
  harmonic_tremolo = 14,
  envelope_filter = 15,
  limiter = 16,
  dynamic_equalizer = 17,
  multiband = 18,
  expander = 19,
  rotary_speaker = 20,
  stereo_phaser = 21,
  none = 22,  // input, gain, mixer
  equalizer = 23,
  echo = 24,
  reverb = 25,
  stereo_width = 26,
  linked_bus_dynamics = 27,
  compressor = 28,
  soft_clipper = 29,
  chorus = 30,
  phaser = 31,
};

// What the runtime builds for a node; the sizes of the buffers it owns.
struct ProcessorLayout {
  ProcessorTag tag = ProcessorTag::none;
  std::uint64_t echo_history = 0;  // echo: frames per history ring
  PlateReverbLayout reverb{};      // reverb: its line lengths
  std::uint64_t chorus_ring = 0;   // chorus: samples per ring
  std::uint64_t phaser_stages = 0;
  std::uint8_t mode = 0;     // expander: its lookahead mode; stereo motion: auto-pan
  float sample_rate = 0.0f;  // studio rings and analysis buffers: the rate they are sized for
  friend bool operator==(const ProcessorLayout&, const ProcessorLayout&) = default;
};

// One catalogue entry resolved for the node at the sample rate.
struct NodeParameter {
  double value = 0.0;
  double smoothing_ms = 0.0;
  ParameterDomain domain;  // adapted to the sample rate
};

struct NodeLayout {
  std::uint32_t id = 0;
  EffectKind kind;
  ProcessorLayout processor;
  std::vector<NodeParameter> parameters;    // catalogue order
  std::vector<std::uint64_t> compensation;  // empty, or one delay per input connection
  dsp::StorageSize storage;                 // processor, smoothers, compensation lines
};

struct CompiledGraph {
  ValidatedGraph graph;
  LatencyPlan latency;
  std::vector<NodeLayout> layouts;  // document order
  std::uint32_t schema_version = 1;
  // Element counts of the runtime's shared vectors.
  std::size_t node_count = 0;
  std::size_t order_length = 0;
  std::size_t connection_lists = 0;
  dsp::StorageSize storage;  // everything the runtime allocates
  std::uint64_t history_bytes = 0;
  float sample_rate = 0.0f;
};

namespace storage {

// The history bytes of a graph at a rate, starting from `start` (the
// compensation storage): SampleRate for a rate that is not finite or
// outside 8000..=384000 Hz, Limit once the total passes 64 MiB, Storage
// for a history without an addressable layout.
[[nodiscard]] Result<std::uint64_t, EffectGraphError> estimate_graph(std::span<const EffectNodeSpec> nodes,
                                                                     float sample_rate, std::uint64_t start);

// The history bytes of one node at an accepted rate.
[[nodiscard]] Result<std::uint64_t, EffectGraphError> node_history_bytes(const EffectKind& kind, float sample_rate);

}  // namespace storage

namespace compile {

// Validation, latency plan, history budget, base storage, then every node's
// parameters, smoothers, compensation and processor.
[[nodiscard]] Result<CompiledGraph, EffectGraphError> compile_graph(const EffectDocument& document, float sample_rate);

}  // namespace compile
}  // namespace qz::fx
