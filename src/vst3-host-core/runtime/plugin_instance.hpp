#pragma once
// One hosted plug-in: the component, its audio processor and edit
// controller made from a shared module's factory, the host objects handed
// to it, its preparation for a rate and block, rendering of host blocks in
// chunks, and its state. Dropping the instance tears it down in order and
// releases the module last.
//
// Used by one thread at a time: the insert keeps it behind its lock.
// Rendering never allocates: queues, the event list, the pending edits and
// the bus buffers are reserved at creation and preparation.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "player-core/hosting/gates.hpp"
#include "player-core/session/document/performance_file.hpp"
#include "vst3-host-core/bundle/registry.hpp"
#include "vst3-host-core/com/event_list.hpp"
#include "vst3-host-core/com/host_application.hpp"
#include "vst3-host-core/com/output_capture.hpp"
#include "vst3-host-core/com/parameter_changes.hpp"
#include "vst3-host-core/model/factory_class.hpp"
#include "vst3-host-core/model/host_error.hpp"
#include "vst3-host-core/runtime/automation.hpp"
#include "vst3-host-core/runtime/buses.hpp"
#include "vst3-host-core/runtime/midi_mapping.hpp"
#include "vst3-host-core/runtime/topology.hpp"

namespace qz::vst3_host {

inline constexpr std::uint64_t kMinBlock = 64;
inline constexpr std::uint64_t kMaxBlock = 8192;
inline constexpr double kMinRate = 8000.0;
inline constexpr double kMaxRate = 384000.0;
inline constexpr std::uint64_t kMaxStateBase64 = 178956972;

struct ProcessConfig {
  double sample_rate = 48000.0;
  std::uint64_t max_block = 512;
  bool offline = false;
};

struct SavedState {
  std::optional<std::vector<std::uint8_t>> component;
  std::optional<std::vector<std::uint8_t>> controller;
};

enum class TransportState : std::uint8_t { Stopped = 0, Playing = 1, None = 2, ProcessClock = 3 };

struct ChunkContext {
  std::optional<double> bar_position;              // quarter notes
  std::optional<std::pair<double, double>> cycle;  // start and end in quarter notes
  std::optional<std::int64_t> continuous_samples;
  double sample_rate = 0.0;
  double tempo = 120.0;
  std::int64_t project_samples = 0;
  double project_quarters = 0.0;
  std::int32_t numerator = 4;
  std::int32_t denominator = 4;
  bool playing = false;
  std::uint64_t frames = 0;
};

// The caller's clock for a transport in state 3, borrowed for the render
// call and asked on the audio thread: the context of a chunk (offset and
// length in the block) and the musical position at a block offset.
struct ProcessClock {
  void* context = nullptr;
  Result<ChunkContext, Vst3HostError> (*chunk)(void* context, std::uint64_t offset,
                                               std::uint64_t length) noexcept = nullptr;
  Result<double, Vst3HostError> (*position)(void* context, std::uint64_t offset) noexcept = nullptr;
};

// In state 3 the values are unused and the clock answers instead.
struct HostTransport {
  double sample_rate = 0.0;
  double tempo = 120.0;
  std::int64_t project_samples = 0;
  double project_quarters = 0.0;
  std::int32_t numerator = 4;
  std::int32_t denominator = 4;
  TransportState state = TransportState::None;
  const ProcessClock* clock = nullptr;
};

// What one stereo render carries: the note events (offsets in the block),
// the automation lanes and the transport.
struct RenderDescription {
  std::span<const player::PluginNoteEvent> notes;
  AutomationLanes lanes;
  HostTransport transport;
  // MIDI controller messages and the caller's room for their mapped
  // changes (its size is the limit).
  std::span<const ControllerMessage> controllers{};
  std::span<MappedChange> mapped{};
};

// The block the routed events came from: its rate and length must match
// the rendered block's.
struct EventRoutingSource {
  double sample_rate = 0.0;
  std::uint64_t frames = 0;
};

// One render call: everything borrowed for the call. Raw events are sorted
// by offset; an empty list still asks for the event input check.
struct HostBlock {
  std::optional<EventRoutingSource> routing;
  std::span<const player::PluginNoteEvent> notes;
  std::optional<std::span<const RawEvent>> raw_events;
  std::span<const ControllerMessage> controllers{};
  std::span<MappedChange> mapped{};
  HostTransport transport;
  AutomationLanes lanes;
};

// The slices a render call processes in place, and its sidechain.
struct RenderAudio {
  std::optional<SidechainInput> sidechain;
  std::span<float> left;
  std::span<float> right;
};

// What creation takes besides the buses: the output capture settings and
// the event input buses to use (none: bus 0 activated when there is one).
struct OutputSettings {
  OutputCaptureSettings capture;
  std::optional<std::vector<std::uint32_t>> event_buses;
};

namespace events {
// Empties the list, then adds the gates whose offset (limited to the block)
// lies in start..end - 1 as note events on bus 0; with a clock each gets
// its musical position, else it is flagged live. A full list drops events.
[[nodiscard]] Result<void, Vst3HostError> convert_note_gates(InputEventList& list,
                                                             std::span<const player::PluginNoteEvent> gates,
                                                             std::uint64_t start, std::uint64_t end,
                                                             std::uint64_t frames, const ProcessClock* clock) noexcept;
}  // namespace events

// The three state fields of a saved insert.
struct EncodedState {
  std::string uid;
  std::string component_base64;
  std::string controller_base64;
};

// What a running instance hands to a new one: the class, the host name its
// host application reports, a reference to the loaded module, its bus
// request (an explicit layout with the arrangements it resolved), event
// input buses, output capture and controller mapping settings.
struct InstanceSnapshot {
  FactoryClass cls;
  std::string host_name;
  std::shared_ptr<SharedModule> module;
  OutputCaptureSettings output{};
  BusRequest buses{};
  std::optional<std::vector<std::uint32_t>> event_buses{};
  std::optional<MappingSettings> mapping{};
};

// A captured instance: its snapshot, its state and, when it had one, its
// MIDI controller assignment table with the counter value it was read under.
struct ReplacementSource {
  InstanceSnapshot snapshot;
  SavedState state;
  std::optional<MidiControllerMapping> assignments{};
};

// The active preset a plug-in reports through its unit interface.
struct ActivePreset {
  enum class Kind : std::uint8_t { Unknown, NoPreset, Index };
  Kind kind = Kind::Unknown;
  std::uint32_t index = 0;  // with Index: 0 to 8191
  friend bool operator==(const ActivePreset&, const ActivePreset&) = default;
};

// One program of the plug-in's first program list.
struct PresetEntry {
  std::uint64_t index = 0;
  std::int32_t list_id = 0;
  std::string name;
  std::string category;  // empty when the program has none
  bool is_user = false;
  friend bool operator==(const PresetEntry&, const PresetEntry&) = default;
};

inline constexpr std::uint64_t kChildMaxPrograms = 8192;
inline constexpr std::uint64_t kHostMaxPrograms = 2147483647;
inline constexpr std::uint32_t kMaxActivePreset = 8192;
inline constexpr const char* kActivePresetAttribute = "VelmorActivePreset";
inline constexpr const char* kCategoryAttribute = "Category";

class PluginInstance {
 public:
  [[nodiscard]] static Result<std::unique_ptr<PluginInstance>, Vst3HostError> create(
      std::shared_ptr<SharedModule> module, FactoryClass cls, const std::string& host_name, BusRequest buses,
      ProcessConfig config, OutputSettings output, std::optional<SavedState> state);
  [[nodiscard]] static Result<std::unique_ptr<PluginInstance>, Vst3HostError> open(std::shared_ptr<SharedModule> module,
                                                                                   FactoryClass cls,
                                                                                   const std::string& host_name,
                                                                                   double sample_rate,
                                                                                   std::uint64_t max_block);
  [[nodiscard]] static Result<std::unique_ptr<PluginInstance>, Vst3HostError> open_with_state(
      std::shared_ptr<SharedModule> module, FactoryClass cls, const std::string& host_name, ProcessConfig config,
      const std::optional<player::InsertState>& saved);
  [[nodiscard]] static Result<std::unique_ptr<PluginInstance>, Vst3HostError> open_with_state(
      std::shared_ptr<SharedModule> module, FactoryClass cls, const std::string& host_name, BusRequest buses,
      ProcessConfig config, OutputSettings output, const std::optional<player::InsertState>& saved);

  // A new instance from a running one's snapshot, on the same module;
  // the source is released when the call returns.
  [[nodiscard]] static Result<std::unique_ptr<PluginInstance>, Vst3HostError> open_replacement(ReplacementSource source,
                                                                                               double sample_rate,
                                                                                               std::uint64_t max_block);
  [[nodiscard]] static Result<std::unique_ptr<PluginInstance>, Vst3HostError> build_replacement(
      const ReplacementSource& source, ProcessConfig config, const SavedState& state);

  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;
  ~PluginInstance();

  [[nodiscard]] Result<void, Vst3HostError> prepare(double sample_rate, std::uint64_t max_block);
  [[nodiscard]] Result<void, Vst3HostError> ready_status() const noexcept;
  [[nodiscard]] Result<void, Vst3HostError> render_stereo(std::span<float> left, std::span<float> right,
                                                          const RenderDescription& block) noexcept;
  // The description's block rendered as `render_captured` does.
  [[nodiscard]] Result<void, Vst3HostError> render(std::uint64_t frames, const RenderDescription& block,
                                                   std::span<float> left, std::span<float> right) noexcept;
  // With an output capture the capture is reset before and completed for
  // the call's frames after; a failed render leaves it reset.
  [[nodiscard]] Result<void, Vst3HostError> render_captured(std::uint64_t frames, const HostBlock& block,
                                                            const RenderAudio& audio) noexcept;
  [[nodiscard]] Result<void, Vst3HostError> render(std::uint64_t frames, const HostBlock& block,
                                                   const RenderAudio& audio) noexcept;
  [[nodiscard]] Result<ChunkContext, Vst3HostError> chunk_context(const HostTransport& transport, std::uint64_t offset,
                                                                  std::uint64_t length) const noexcept;

  [[nodiscard]] Result<SavedState, Vst3HostError> read_state() const;
  [[nodiscard]] Result<InstanceSnapshot, Vst3HostError> snapshot() const;
  // The snapshot and the component's (and a separate controller's) state.
  [[nodiscard]] Result<ReplacementSource, Vst3HostError> capture() const;
  [[nodiscard]] Result<EncodedState, Vst3HostError> encode_state() const;
  [[nodiscard]] static Result<SavedState, Vst3HostError> decode_saved_state(const std::string& class_uid,
                                                                            const player::InsertState& saved);
  [[nodiscard]] static Result<void, Vst3HostError> restore_state(const SavedState& state, void* component,
                                                                 void* controller, bool separate);
  [[nodiscard]] static Result<std::optional<std::vector<std::uint8_t>>, Vst3HostError> read_component_state(
      void* component);
  [[nodiscard]] static Result<std::optional<std::vector<std::uint8_t>>, Vst3HostError> read_controller_state(
      void* controller, bool strict);

  // Presets through the unit interface: the controller's (when separate)
  // first, else the component's; `find_unit_info` hands out a reference.
  [[nodiscard]] static void* find_unit_info(void* component, void* separate_controller);
  [[nodiscard]] static std::optional<std::string> program_attribute(void* unit_info, std::int32_t list_id,
                                                                    const char* attribute);
  [[nodiscard]] static ActivePreset read_active_preset(void* component, void* separate_controller);
  [[nodiscard]] static Result<std::vector<PresetEntry>, Vst3HostError> list_presets(void* component,
                                                                                    void* separate_controller,
                                                                                    std::uint64_t max_programs);
  [[nodiscard]] static std::vector<PresetEntry> presets_or_empty(void* component, void* separate_controller);
  // This instance's (the caller holds the insert's lock).
  [[nodiscard]] ActivePreset active_preset() const;
  [[nodiscard]] std::vector<PresetEntry> presets() const;

  // Reads the plug-in's MIDI controller assignments for the settings' event
  // buses; a restart request while reading fails it and keeps the old one.
  [[nodiscard]] Result<void, Vst3HostError> prepare_midi_mapping(MappingSettings settings);
  // Takes over a captured assignment table instead of reading one; fails
  // if the plug-in reports an assignment change meanwhile.
  [[nodiscard]] Result<void, Vst3HostError> restore_controller_assignments(const MidiControllerMapping& captured);
  // What the plug-in wrote to its outputs in the last render call; none
  // without output capture settings.
  [[nodiscard]] const OutputCapture* output_capture() const noexcept { return capture_ ? &*capture_ : nullptr; }
  [[nodiscard]] const BusRequest& bus_request() const noexcept { return bus_request_; }
  [[nodiscard]] const EventBusSelection* event_selection() const noexcept {
    return event_selection_ ? &*event_selection_ : nullptr;
  }
  [[nodiscard]] const MidiControllerMapping* midi_mapping() const noexcept { return mapping_ ? &*mapping_ : nullptr; }

  [[nodiscard]] std::uint32_t latency_samples() const noexcept;
  [[nodiscard]] const FactoryClass& factory_class() const noexcept { return class_; }
  [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
  [[nodiscard]] std::uint64_t max_block() const noexcept { return max_block_; }
  [[nodiscard]] bool has_controller() const noexcept { return controller_ != nullptr; }
  // IEditController::createView("editor"): the view with its one
  // reference, or null when the plug-in has no editor.
  [[nodiscard]] void* create_editor_view() const noexcept;
  [[nodiscard]] bool controller_is_separate() const noexcept { return separate_; }
  [[nodiscard]] bool processing() const noexcept { return processing_; }
  [[nodiscard]] ComponentHandler& handler() noexcept { return *handler_; }
  [[nodiscard]] void* controller() const noexcept { return controller_; }
  [[nodiscard]] void* component() const noexcept { return component_; }

 private:
  PluginInstance() = default;
  void connect_controller();
  void stop() noexcept;
  [[nodiscard]] Result<void, Vst3HostError> check_input_events(std::uint64_t frames,
                                                               const HostBlock& block) const noexcept;
  [[nodiscard]] Result<void, Vst3HostError> fill_events(const HostBlock& block, std::uint64_t frames,
                                                        std::uint64_t start, std::uint64_t end) noexcept;
  [[nodiscard]] Result<void, Vst3HostError> process_block(const ChunkContext& context, std::uint64_t start,
                                                          std::uint64_t end, const BoundBuses& bound) noexcept;
  void take_edits() noexcept;
  [[nodiscard]] Result<void, Vst3HostError> install_mapping(MidiControllerMapping mapping, std::uint32_t counter);

  BusBuffers buffers_;
  FactoryClass class_;
  std::vector<PendingEdit> pending_;
  std::optional<MidiControllerMapping> mapping_;
  std::optional<OutputCapture> capture_;
  BusRequest bus_request_;
  std::optional<EventBusSelection> event_selection_;
  void* component_ = nullptr;
  void* processor_ = nullptr;
  HostApplication* host_ = nullptr;
  ComponentHandler* handler_ = nullptr;
  InputParameterChanges* changes_ = nullptr;
  InputEventList* events_ = nullptr;
  std::shared_ptr<SharedModule> module_;
  void* controller_ = nullptr;
  double sample_rate_ = 0.0;
  std::uint64_t max_block_ = 0;
  std::uint32_t reload_seen_ = 0;
  std::uint16_t max_lanes_ = kMaxAutomationLanes;
  bool separate_ = false;
  bool connected_ = false;
  bool active_ = false;
  bool processing_ = false;
  bool offline_ = false;
};

}  // namespace qz::vst3_host
