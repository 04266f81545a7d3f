#pragma once
// MIDI controllers as parameter changes: the assignments a plug-in reports
// (IMidiMapping2, else IMidiMapping) read into a mapping that stays valid
// while the plug-in requests no restart, the controller messages of a block
// turned into sorted mapped changes, and those changes written chunk by
// chunk as steps into the input parameter queues.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "vst3-host-core/com/parameter_changes.hpp"
#include "vst3-host-core/model/host_error.hpp"
#include "vst3-host-core/runtime/automation.hpp"

namespace qz::vst3_host {

inline constexpr std::uint64_t kMaxMappingLimit = 2147483647;
inline constexpr std::uint32_t kMidi1Controllers = 130;  // 128 control changes, aftertouch, pitch bend
inline constexpr vst3::ParamID kNoParameter = 0xFFFFFFFF;

struct MappingSettings {
  std::vector<std::uint32_t> event_buses;
  std::uint64_t limit = kMaxMappingLimit;
};

// The address packs the controller: byte 0 the kind (0 MIDI 1, 1 registered
// MIDI 2, 2 assignable MIDI 2); a MIDI 1 controller number in bits 16 and
// up; a MIDI 2 bank in bits 8..14 and its index in bits 16..22.
struct ControllerAssignment {
  std::uint32_t address = 0;
  std::int32_t bus = 0;
  std::uint8_t channel = 0;
  vst3::ParamID parameter = 0;
  friend bool operator==(const ControllerAssignment&, const ControllerAssignment&) = default;
};

struct MidiControllerMapping {
  MappingSettings settings;
  std::vector<ControllerAssignment> assignments;  // by address, bus, channel; no exact duplicates
  std::size_t distinct_parameters = 0;
  std::uint32_t counter = 0;  // the handler's mapping-change counter when read
};

struct ControllerMessage {
  std::int64_t offset = 0;
  double value = 0.0;
  std::uint32_t address = 0;
  std::int32_t bus = 0;
  std::uint8_t channel = 0;
};

struct MappedChange {
  std::int64_t offset = 0;
  double value = 0.0;
  std::uint64_t message = 0;
  vst3::ParamID parameter = 0;
  friend bool operator==(const MappedChange&, const MappedChange&) = default;
};

// One event input bus of the mapping and its channel count.
struct MappedBus {
  std::int32_t bus = 0;
  std::int32_t channels = 0;
};

[[nodiscard]] constexpr std::uint32_t midi1_address(std::uint32_t controller) noexcept { return controller << 16; }

class PluginInstance;

namespace midimapping {
// Reads the assignments and keeps them in the instance (its lock held).
[[nodiscard]] Result<void, Vst3HostError> prepare_mapping(PluginInstance& instance, MappingSettings settings);
// One mapped event input bus of `count` and its channels (at most 16).
[[nodiscard]] Result<MappedBus, Vst3HostError> read_event_input_bus(void* component, std::int32_t count,
                                                                    std::uint32_t index);
[[nodiscard]] Result<MidiControllerMapping, Vst3HostError> read_controller_assignments(void* component,
                                                                                       void* controller,
                                                                                       MappingSettings settings,
                                                                                       std::uint32_t counter);
[[nodiscard]] Result<void, Vst3HostError> controller_assignment(void* midi_mapping, std::span<const MappedBus> buses,
                                                                std::uint64_t limit,
                                                                std::vector<ControllerAssignment>& list);
[[nodiscard]] Result<void, Vst3HostError> add_assignment(std::vector<ControllerAssignment>& list,
                                                         std::span<const MappedBus> buses, std::uint64_t limit,
                                                         std::int32_t bus, std::int32_t channel, std::uint32_t address,
                                                         vst3::ParamID parameter);
[[nodiscard]] std::span<const ControllerAssignment> assignments_for(const MidiControllerMapping& mapping,
                                                                    std::uint32_t address, std::int32_t bus,
                                                                    std::uint8_t channel);
// The block's changes in `out` (its size is the limit): none used when
// there are no messages. Never allocates.
struct Collected {
  bool used = false;
  std::uint32_t counter = 0;
  std::span<const MappedChange> changes;
};
[[nodiscard]] Result<Collected, Vst3HostError> collect_mapped_changes(const MidiControllerMapping* mapping,
                                                                      std::uint32_t counter_now,
                                                                      std::span<const ControllerMessage> messages,
                                                                      std::span<MappedChange> out, std::uint64_t frames,
                                                                      AutomationLanes lanes) noexcept;
}  // namespace midimapping

namespace midiinput {
[[nodiscard]] std::uint64_t limit_chunk_end(std::span<const MappedChange> changes, std::uint64_t start,
                                            std::uint64_t end) noexcept;
[[nodiscard]] Result<std::size_t, Vst3HostError> write_controller_changes(std::span<const MappedChange> changes,
                                                                          InputParameterChanges& input,
                                                                          std::uint64_t start,
                                                                          std::uint64_t end) noexcept;
[[nodiscard]] bool has_change_at_start(std::span<const MappedChange> changes, vst3::ParamID parameter) noexcept;
}  // namespace midiinput

}  // namespace qz::vst3_host
