#pragma once
// Finding the plug-in for the insert slot on a thread of its own,
// "instrument-plug-in-discovery", since every bundle is probed in a child
// process and a scan can take seconds. With a path the user chose, the
// first class found there; without one, the maker's companion plug-in for
// the part's role in a few fixed places. A saved insert state narrows both
// to the class it names. The thread sends one result over a one-slot
// channel and wakes the interface.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio-output/insert/insert_host.hpp"
#include "base/result.hpp"
#include "player-core/session/document/document.hpp"
#include "player-core/session/document/performance_file.hpp"
#include "player-core/session/repaint_notifier.hpp"
#include "vst3-host-core/bundle/probe.hpp"
#include "vst3-host-core/model/factory_class.hpp"

namespace qz::vst3_host {

inline constexpr std::string_view kDiscoveryThreadName = "instrument-plug-in-discovery";
inline constexpr std::string_view kCompanionVendor = "Velmor Software";

// One of the maker's companion products.
struct CompanionProduct {
  std::uint8_t kind;
  std::string_view product_id;
  std::array<std::string_view, 2> plugin_names;  // with a space and run together

  // Vendor and name (each trimmed, ASCII case ignored) are the product's.
  [[nodiscard]] bool owns(std::string_view vendor, std::string_view name) const;
  // owns() and a product id that is absent or this product's.
  [[nodiscard]] bool is_companion(const FactoryClass& c) const;
  [[nodiscard]] static std::span<const CompanionProduct> table();
  // The first record of the role's kind; none for drums.
  [[nodiscard]] static const CompanionProduct* for_role(player::InstrumentRole role);
};

// The class a saved insert state names.
struct PluginIdentity {
  std::string uid;
  std::string vendor;
  [[nodiscard]] bool matches(const FactoryClass& c) const;
};

using DiscoveryResult = Result<FactoryClass, audio_output::InsertStatus>;

// The receiving end of the one-slot channel. Dropping it makes the
// thread's result go nowhere.
class DiscoveryReceiver {
 public:
  struct Slot {
    std::mutex lock;
    std::optional<DiscoveryResult> value;
  };
  explicit DiscoveryReceiver(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  // The result once the thread has sent it; never waits.
  [[nodiscard]] std::optional<DiscoveryResult> try_receive();

 private:
  std::shared_ptr<Slot> slot_;
};

namespace hosting {
[[nodiscard]] Result<DiscoveryReceiver, audio_output::InsertStatus> start_plugin_discovery(
    player::InstrumentRole role, std::optional<std::filesystem::path> path, std::optional<player::InsertState> saved,
    std::shared_ptr<player::RepaintNotifier> repaint);
// The same with the probe settings given; none takes this program's.
[[nodiscard]] Result<DiscoveryReceiver, audio_output::InsertStatus> start_plugin_discovery(
    player::InstrumentRole role, std::optional<std::filesystem::path> path, std::optional<player::InsertState> saved,
    std::shared_ptr<player::RepaintNotifier> repaint, std::optional<ProbeSettings> settings);
[[nodiscard]] DiscoveryResult discover_plugin(const CompanionProduct& record,
                                              const std::optional<std::filesystem::path>& path,
                                              const std::optional<PluginIdentity>& identity);
// The same with the probe settings given.
[[nodiscard]] DiscoveryResult discover_plugin(const CompanionProduct& record,
                                              const std::optional<std::filesystem::path>& path,
                                              const std::optional<PluginIdentity>& identity,
                                              const ProbeSettings& settings);
}  // namespace hosting

}  // namespace qz::vst3_host
