#pragma once
// A plug-in's audio and event buses as read from it, the explicit audio
// layout a replacement instance carries over (the buses to use and the
// speaker arrangement wanted for each), its negotiation and the check after
// activation that the plug-in kept it, and the chosen event input buses.
// Everything here runs on the preparing thread, never on the audio thread.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "platform/vst3/vst3.hpp"
#include "vst3-host-core/com/output_capture.hpp"
#include "vst3-host-core/model/host_error.hpp"
#include "vst3-host-core/runtime/buses.hpp"

namespace qz::vst3_host {

inline constexpr std::int32_t kMaxAudioBusChannels = 64;

struct AudioBusInfo {
  std::optional<std::uint64_t> arrangement;  // absent when getBusArrangement did not answer
  std::string name;
  std::int32_t channels = 0;
  std::uint32_t index = 0;
  std::uint8_t bus_type = 0;  // 0 main, 1 aux
  bool default_active = false;
  bool control_voltage = false;
};

// One plug-in bus an explicit layout uses; negotiation writes the resolved
// arrangement back, so a prepared layout always carries a concrete one.
struct BusBinding {
  std::optional<std::uint64_t> arrangement;
  std::uint32_t index = 0;
  friend bool operator==(const BusBinding&, const BusBinding&) = default;
};

struct ExplicitLayout {
  std::vector<BusBinding> inputs;
  std::vector<BusBinding> outputs;
  friend bool operator==(const ExplicitLayout&, const ExplicitLayout&) = default;
};

// The stereo insert form: sidechain mode 1 uses the auxiliary input bus
// `sidechain_bus`, any other mode none.
struct DefaultBuses {
  std::uint32_t sidechain_mode = 0;
  std::uint32_t sidechain_bus = 0;
  friend bool operator==(const DefaultBuses&, const DefaultBuses&) = default;
};

using BusRequest = std::variant<DefaultBuses, ExplicitLayout>;

struct BoundBus {
  std::uint64_t channels = 0;
  bool bound = false;
  friend bool operator==(const BoundBus&, const BoundBus&) = default;
};

struct BoundLayout {
  std::vector<BoundBus> inputs;
  std::vector<BoundBus> outputs;
};

// The chosen event input buses (ascending, no duplicates) and, once
// prepared, their table as read from the plug-in.
struct EventBusSelection {
  std::vector<std::uint32_t> buses;
  std::vector<EventBusInfo> table;
};

namespace buses {
// The UTF-16 units up to the first zero (at most 128), ill-formed units
// replaced by U+FFFD.
[[nodiscard]] std::string name_from_string128(const vst3::String128& name);
[[nodiscard]] Result<AudioBusInfo, Vst3HostError> read_audio_bus(void* component, void* processor,
                                                                 BusDirection direction, std::uint32_t index);
[[nodiscard]] Result<std::vector<AudioBusInfo>, Vst3HostError> read_audio_buses(void* component, void* processor,
                                                                                BusDirection direction);
// The arrangements of a plan in bus order, or error 8 naming the first bus
// without one.
[[nodiscard]] Result<std::vector<vst3::SpeakerArrangement>, Vst3HostError> read_arrangements(
    const std::vector<std::optional<std::uint64_t>>& plan, BusDirection direction);
[[nodiscard]] Result<void, Vst3HostError> activate_audio_buses(void* component, const ExplicitLayout& layout);
[[nodiscard]] Result<EventBusSelection, Vst3HostError> normalise_event_selection(std::vector<std::uint32_t> indices);
}  // namespace buses

namespace topology {
[[nodiscard]] Result<std::pair<std::vector<AudioBusInfo>, std::vector<AudioBusInfo>>, Vst3HostError> read_audio_layout(
    void* component, void* processor);
[[nodiscard]] Result<std::vector<std::optional<std::uint64_t>>, Vst3HostError> apply_bindings(
    std::vector<BusBinding>& bindings, const std::vector<AudioBusInfo>& buses, BusDirection direction);
// (input bus count, output bus count); before setupProcessing.
[[nodiscard]] Result<std::pair<std::size_t, std::size_t>, Vst3HostError> negotiate_arrangements(void* component,
                                                                                                void* processor,
                                                                                                ExplicitLayout& layout);
[[nodiscard]] Result<void, Vst3HostError> check_bus_counts(const std::vector<AudioBusInfo>& inputs,
                                                           const std::vector<AudioBusInfo>& outputs,
                                                           const ExplicitLayout& layout, std::size_t input_count,
                                                           std::size_t output_count);
// After setActive(1): the layout the plug-in kept, to bind buffers to.
[[nodiscard]] Result<BoundLayout, Vst3HostError> verify_layout(void* component, void* processor,
                                                               const ExplicitLayout& layout, std::size_t input_count,
                                                               std::size_t output_count);
// The buffer plan of a verified layout: bound buses active.
[[nodiscard]] BusPlan plan_of(const BoundLayout& layout);
}  // namespace topology

}  // namespace qz::vst3_host
