#pragma once
// The storage plan of one modular voice and the storage built from it.
// Every voice of an instrument holds the same heap blocks: its signal
// arrays, its node rows and, per node, a state block, parameter values,
// smoothers, live-parameter masks and a modulation overlay. The plan fixes
// the size of each block and of the whole voice from the compiled program
// at the instrument's internal rate (nothing is allocated while planning);
// VoiceStorage::build carves exactly those blocks, so that the resources
// plan can pay for voices before they exist. A node row is the row the
// voice renders (NodeStorageRow, with the kernels' own states): the plan
// sizes each row's state from those types, and the voice takes its rows
// from VoiceStorage::build_rows, so what is planned is what plays.
//
// Planned and built on the building thread; the render thread only uses
// the built arrays. The transport and wide-graph records are the voice
// runtime's; until it brings their fields they are empty records that hold
// their planned place.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/modular/runtime/node_dispatch.hpp"
#include "synth-core/voice/glide.hpp"
#include "synth-core/voice/lanes.hpp"
#include "synth-core/voice/node_state.hpp"
#include "synth-core/voice/overlay.hpp"
#include "synth-core/voice/parameter_storage.hpp"

namespace qz::synth {

inline constexpr std::size_t kMaxVoiceNodes = 128;

// Records of the voice runtime (fields with it).
struct TimingLine32 {};
struct TimingLine64 {};
struct ReconstructionTransport {};
struct PlainTransport {};
struct TransportPart {};
struct WideGraph {};

struct ParameterStoragePlan {
  std::optional<Precision> domain;  // none for a row without a node
  std::uint64_t parameters = 0;     // p
  SmootherForm form = SmootherForm::binary32_one_pole;
  std::uint64_t smoothers = 0;    // p
  std::uint64_t values32 = 0;     // q
  std::uint64_t extra_masks = 0;  // x
  dsp::StorageSize smoother_size;
  dsp::StorageSize values32_size;
  dsp::StorageSize values64_size;
  dsp::StorageSize masks_size;
  friend bool operator==(const ParameterStoragePlan&, const ParameterStoragePlan&) = default;
};

struct StatePlan {
  StateClass state_class = StateClass::stateless;
  std::uint8_t sub = 0;
  std::uint8_t secondary = 0;
  // The class values the node builders need.
  std::optional<CombLayout> comb;
  std::uint64_t count = 0;     // partials, oscillators or segments
  bool many_partials = false;  // count >= 4
  std::uint64_t bank_position = 0;
  std::optional<GrainSlotLayout> grains;
  std::uint8_t source_parts = 0;  // pieces of a reconstructed or moment source
  NodeKind kind;
  dsp::StorageSize size;
  friend bool operator==(const StatePlan&, const StatePlan&) = default;
};

struct RowPlan {
  ParameterStoragePlan parameters;
  std::optional<OverlayTopology> overlay;
  StatePlan state;
  dsp::StorageSize size;
  // The node's law and law bytes the row was planned for, which building
  // the row checks against the node it is given.
  NodeKind kind{};
  bool fm_numerics = false;
  bool binary64_signals = false;
  bool binary64_parameters = false;
  PhaseSourceLaw phase_source_law = PhaseSourceLaw::legacy_point;
  friend bool operator==(const RowPlan&, const RowPlan&) = default;
};

enum class SignalMode : std::uint8_t { binary32, binary64, binary64_with_timing };

struct VoiceStoragePlan {
  bool timing32_present = false;
  std::uint64_t timing32_lines = 0;
  dsp::StorageSize timing32;
  bool reconstructed = false;
  std::uint64_t transport_words = 0;
  dsp::StorageSize transport;
  std::array<RowPlan, kMaxVoiceNodes> rows{};
  SignalMode signal_mode = SignalMode::binary32;
  std::uint64_t timing64_lines = 0;
  dsp::StorageSize timing64;
  std::uint64_t signals = 0;         // S
  std::uint64_t widest_inputs = 0;   // P
  std::uint64_t widest_outputs = 0;  // L
  dsp::StorageSize signals64;
  dsp::StorageSize scratch64;
  dsp::StorageSize base64;
  std::uint64_t nodes = 0;  // K
  dsp::StorageSize node_rows;
  dsp::StorageSize signals32;
  dsp::StorageSize scratch32;
  dsp::StorageSize glide;
  dsp::StorageSize total;

  // InvalidShape for shapes no voice can hold; CapacityOverflow for a size
  // beyond 64 bits.
  [[nodiscard]] static Result<VoiceStoragePlan, dsp::StorageLayoutError> make(const Program& program,
                                                                              float internal_rate);
  // Node `index`'s row plan; above 127 or an empty row stops.
  static RowPlan row(const VoiceStoragePlan& plan, std::uint64_t index) noexcept;

  friend bool operator==(const VoiceStoragePlan&, const VoiceStoragePlan&) = default;
};

// One voice's storage, built from its plan.
struct VoiceStorage {
  std::vector<NodeStorageRow> rows;
  std::vector<float> signals32;
  std::vector<float> inputs32;
  std::unique_ptr<ReconstructionTransport> reconstruction_transport;
  std::vector<std::uint64_t> transport_words;
  std::unique_ptr<PlainTransport> plain_transport;
  std::array<std::unique_ptr<TransportPart>, 2> transport_parts;
  std::vector<TimingLine32> timing32;
  std::unique_ptr<WideGraph> wide_graph;
  std::vector<double> signals64;
  std::vector<double> inputs64;
  std::vector<float> wide_inputs32;
  std::vector<float> wide_outputs32;
  std::unique_ptr<WideGlide> wide_glide;
  std::vector<TimingLine64> timing64;
  std::unique_ptr<VoiceGlide> glide;

  // Exactly the plan's blocks, for voice `voice` at `sample_rate`.
  [[nodiscard]] static VoiceStorage build(const Program& program, const VoiceStoragePlan& plan, std::uint64_t voice,
                                          float sample_rate);
  // Every node row of voice `voice`, in node order, each built from its row
  // plan with its bank bound (sample sources, spectral and wavetable
  // banks). `values` holds one parameter store per node (the resolved
  // values a voice plays); empty, each node's own stored values.
  [[nodiscard]] static std::vector<NodeStorageRow> build_rows(
      const Program& program, const VoiceStoragePlan& plan, std::uint64_t voice, float sample_rate,
      std::span<const modular::parameters::ParameterValues> values = {});
  // Bytes and allocations of every block held (for checks against the plan).
  dsp::StorageSize held() const noexcept;
};

}  // namespace qz::synth
