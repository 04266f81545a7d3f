#pragma once
// The shared handle through which the player engine runs one hosted plug-in
// as the insert on its stereo output. Every operation goes through the
// plugin mutex around the instance; the audio thread only ever tries it and
// reports a busy block, keeping the dry signal.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "base/result.hpp"
#include "player-core/hosting/gates.hpp"
#include "vst3-host-core/model/factory_class.hpp"
#include "vst3-host-core/model/host_error.hpp"
#include "vst3-host-core/runtime/plugin_instance.hpp"

namespace qz::vst3_host {

enum class RenderStatus : std::uint8_t { Rendered = 0, Skipped = 1, Busy = 2 };

inline constexpr float kFullyWetMix = 0.9999F;

struct InsertShared {
  std::mutex lock;
  bool poisoned = false;
  std::unique_ptr<PluginInstance> instance;
};

class PluginInsert final : public player::InsertPlugin {
 public:
  [[nodiscard]] static std::shared_ptr<PluginInsert> create(std::unique_ptr<PluginInstance> instance);

  [[nodiscard]] const FactoryClass& factory_class() const noexcept { return class_; }
  std::atomic<bool>& bypassed() noexcept { return *bypassed_; }
  std::atomic<float>& mix() noexcept { return *mix_; }
  // For tests and for failures inside the plug-in: the lock stays poisoned.
  void poison() noexcept;

  // The player engine's view of the insert.
  bool is_instrument() const noexcept override { return FactoryClass::is_instrument(class_); }
  [[nodiscard]] std::optional<std::uint32_t> latency_samples() override;
  player::PluginRender render_mix(std::span<const player::PluginNoteEvent> events,
                                  const player::PluginTransport& transport, std::span<float> left,
                                  std::span<float> right, bool wait) noexcept override;

  InsertShared& shared() noexcept { return *shared_; }

 private:
  PluginInsert() = default;
  FactoryClass class_;
  std::shared_ptr<InsertShared> shared_;
  std::shared_ptr<std::atomic<bool>> bypassed_;
  std::shared_ptr<std::atomic<float>> mix_;
};

namespace insert {
void mix_wet_dry(std::span<float> wet_left, std::span<float> wet_right, std::span<const float> dry_left,
                 std::span<const float> dry_right, float mix) noexcept;
// The player's transport record in the host's form.
[[nodiscard]] HostTransport host_transport(const player::PluginTransport& transport) noexcept;
}  // namespace insert

// The insert operations; each takes the plugin mutex.
[[nodiscard]] Result<void, Vst3HostError> lock_and_prepare(PluginInsert& insert, double sample_rate,
                                                           std::uint64_t max_block);
[[nodiscard]] Result<EncodedState, Vst3HostError> save_state(PluginInsert& insert);
[[nodiscard]] Result<ReplacementSource, Vst3HostError> capture_state(PluginInsert& insert);
[[nodiscard]] Result<std::uint32_t, Vst3HostError> latency_samples(PluginInsert& insert);
// Unknown and no presets while the lock is poisoned.
[[nodiscard]] ActivePreset active_preset(PluginInsert& insert);
[[nodiscard]] std::vector<PresetEntry> presets(PluginInsert& insert);
[[nodiscard]] Result<RenderStatus, Vst3HostError> try_render_mix(PluginInsert& insert, std::span<float> left,
                                                                 std::span<float> right, std::span<float> scratch_left,
                                                                 std::span<float> scratch_right,
                                                                 const RenderDescription& block) noexcept;
[[nodiscard]] Result<void, Vst3HostError> render_mix(PluginInsert& insert, std::span<float> left,
                                                     std::span<float> right, const RenderDescription& block);

}  // namespace qz::vst3_host
