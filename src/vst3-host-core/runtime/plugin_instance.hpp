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
#include <vector>

#include "base/result.hpp"
#include "player-core/hosting/gates.hpp"
#include "player-core/session/document/performance_file.hpp"
#include "vst3-host-core/bundle/registry.hpp"
#include "vst3-host-core/com/event_list.hpp"
#include "vst3-host-core/com/host_application.hpp"
#include "vst3-host-core/com/parameter_changes.hpp"
#include "vst3-host-core/model/factory_class.hpp"
#include "vst3-host-core/model/host_error.hpp"
#include "vst3-host-core/runtime/automation.hpp"
#include "vst3-host-core/runtime/buses.hpp"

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

enum class TransportState : std::uint8_t { Stopped = 0, Playing = 1, None = 2 };

struct HostTransport {
  double sample_rate = 0.0;
  double tempo = 120.0;
  std::int64_t project_samples = 0;
  double project_quarters = 0.0;
  std::int32_t numerator = 4;
  std::int32_t denominator = 4;
  TransportState state = TransportState::None;
};

struct ChunkContext {
  double sample_rate = 0.0;
  double tempo = 120.0;
  std::int64_t project_samples = 0;
  double project_quarters = 0.0;
  std::int32_t numerator = 4;
  std::int32_t denominator = 4;
  bool playing = false;
  std::uint64_t frames = 0;
};

// What one stereo render carries: the note events (offsets in the block),
// the automation lanes and the transport.
struct RenderDescription {
  std::span<const player::PluginNoteEvent> notes;
  AutomationLanes lanes;
  HostTransport transport;
};

// The three state fields of a saved insert.
struct EncodedState {
  std::string uid;
  std::string component_base64;
  std::string controller_base64;
};

class PluginInstance {
 public:
  [[nodiscard]] static Result<std::unique_ptr<PluginInstance>, Vst3HostError> create(
      std::shared_ptr<SharedModule> module, FactoryClass cls, const std::string& host_name, ProcessConfig config,
      std::optional<SavedState> state);
  [[nodiscard]] static Result<std::unique_ptr<PluginInstance>, Vst3HostError> open(
      std::shared_ptr<SharedModule> module, FactoryClass cls, const std::string& host_name, double sample_rate,
      std::uint64_t max_block);
  [[nodiscard]] static Result<std::unique_ptr<PluginInstance>, Vst3HostError> open_with_state(
      std::shared_ptr<SharedModule> module, FactoryClass cls, const std::string& host_name, ProcessConfig config,
      const std::optional<player::InsertState>& saved);

  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;
  ~PluginInstance();

  [[nodiscard]] Result<void, Vst3HostError> prepare(double sample_rate, std::uint64_t max_block);
  [[nodiscard]] Result<void, Vst3HostError> ready_status() const noexcept;
  [[nodiscard]] Result<void, Vst3HostError> render_stereo(std::span<float> left, std::span<float> right,
                                                          const RenderDescription& block) noexcept;
  [[nodiscard]] Result<void, Vst3HostError> render(std::uint64_t frames, const RenderDescription& block,
                                                   std::span<float> left, std::span<float> right) noexcept;
  [[nodiscard]] Result<ChunkContext, Vst3HostError> chunk_context(const HostTransport& transport, std::uint64_t offset,
                                                                  std::uint64_t length) const noexcept;

  [[nodiscard]] Result<SavedState, Vst3HostError> read_state() const;
  [[nodiscard]] Result<EncodedState, Vst3HostError> encode_state() const;
  [[nodiscard]] static Result<SavedState, Vst3HostError> decode_saved_state(const std::string& class_uid,
                                                                            const player::InsertState& saved);
  [[nodiscard]] static Result<void, Vst3HostError> restore_state(const SavedState& state, void* component,
                                                                 void* controller, bool separate);
  [[nodiscard]] static Result<std::optional<std::vector<std::uint8_t>>, Vst3HostError> read_component_state(
      void* component);
  [[nodiscard]] static Result<std::optional<std::vector<std::uint8_t>>, Vst3HostError> read_controller_state(
      void* controller, bool strict);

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

 private:
  PluginInstance() = default;
  void connect_controller();
  void stop() noexcept;
  [[nodiscard]] Result<void, Vst3HostError> process_block(const ChunkContext& context, std::uint64_t start,
                                                          std::uint64_t end, const BoundBuses& bound) noexcept;
  void take_edits() noexcept;

  BusBuffers buffers_;
  FactoryClass class_;
  std::vector<PendingEdit> pending_;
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
