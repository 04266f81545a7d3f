#pragma once
// The plug-in's only VST3 object: processor component, audio processor,
// its own edit controller and the answer to IProcessContextRequirements,
// five interface tables on one reference count. The pointer handed out for
// an interface addresses that interface's table field; every entry finds the
// whole object from it. No failure unwinds across an entry.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/vst3/vst3.hpp"
#include "player-kit/vst/audio/processing.hpp"
#include "player-kit/vst/controller/bridge.hpp"
#include "player-kit/vst/controller/link.hpp"
#include "player-kit/vst/controller/poison_lock.hpp"

namespace qz::player_kit::vst {

inline constexpr std::uint32_t kVolumeId = 0;
inline constexpr double kDefaultVolume = 0.85;
inline constexpr std::int32_t kMaxBlockFrames = 1048576;

class PluginComponent {
 public:
  enum Face : std::size_t {
    plugin_base = 0,
    component = 1,
    audio_processor = 2,
    edit_controller = 3,
    requirements = 4
  };

  // Count 1, the construction reference.
  static PluginComponent* build(PluginEngineBridge::Made engine);

  // The position of an interface id among the five tables.
  static std::optional<std::size_t> interface_slot(vst3::TUID iid) noexcept;

  void* face(std::size_t slot) noexcept { return &tables_[slot]; }
  vst3::tresult query_interface(vst3::TUID iid, void** obj) noexcept;
  vst3::uint32 add_ref() noexcept;
  vst3::uint32 release() noexcept;

  // Entry bodies (each entry guards its own body).
  vst3::tresult initialize() noexcept;
  vst3::tresult terminate();
  vst3::tresult setup_processing(const vst3::ProcessSetup* setup);
  vst3::tresult set_active(bool state) noexcept;
  vst3::tresult set_processing(bool state) noexcept;
  vst3::tresult process(vst3::ProcessData* data) noexcept;
  vst3::tresult get_state(vst3::IBStream* stream);
  vst3::tresult set_state(vst3::IBStream* stream);
  vst3::tresult activate_bus(vst3::int32 type, vst3::int32 dir, vst3::int32 index, bool state) noexcept;
  vst3::uint32 tail_samples() const noexcept { return 2U * prepared_rate_.load(); }

  ControllerLink& link() noexcept { return *link_; }
  sync::OutputLevel& level() noexcept { return *links_.level; }
  std::optional<std::string> save_engine_state();
  bool restore_engine_state(std::string_view bytes);

 private:
  explicit PluginComponent(PluginEngineBridge::Made engine);
  ~PluginComponent();
  void stop_playing() noexcept;

  // Five table pointers first: the interface pointers address these.
  const void* tables_[5];
  std::atomic<std::int64_t> count_{1};
  std::shared_ptr<EngineSlot> engine_;
  EngineLinks links_;
  std::shared_ptr<ControllerLink> link_;
  PoisonLock slot_lock_;
  std::optional<ProcessingState> processing_;
  // Written by the host's main thread, read by its audio thread.
  std::atomic<std::uint32_t> max_block_{0};
  std::atomic<std::uint32_t> prepared_rate_{0};
  std::atomic<bool> active_{false};
  std::atomic<bool> processing_on_{false};
  std::atomic<bool> audio_bus_active_{true};
  std::atomic<bool> event_bus_active_{true};

  friend struct ComponentTables;
};

// The 16 bytes of the class id (Linux order) and its 32-digit text.
extern const vst3::Uid kClassId;
inline constexpr const char* kClassIdText = "566C6D72516E5A76417564696F303031";

// A new factory with count 1; the caller owns that reference.
void* make_plugin_factory();

}  // namespace qz::player_kit::vst
