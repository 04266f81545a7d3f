/*
 * Reads which parameters a plug-in ties to MIDI controllers and turns a block's controller
 * messages into parameter changes. read_controller_assignments validates the plug-in's answers
 * through add_assignment and returns a list sorted for binary search, stamped with the caller's
 * counter. Per block, collect_mapped_changes looks messages up in that list and fills the caller's
 * buffer with changes sorted by parameter and offset. For each chunk, limit_chunk_end picks an end
 * that lets the points of every parameter fit, and write_controller_changes then writes that
 * range. All the later steps rely on the two sort orders.
 */
#include "vst3-host-core/runtime/midi_mapping.hpp"

#include <algorithm>
#include <cmath>

#include "vst3-host-core/com/com_object.hpp"
#include "vst3-host-core/runtime/plugin_instance.hpp"

namespace qz::vst3_host {
namespace {

using namespace vst3;

Vst3HostError invalid() { return Vst3HostError::plain(Vst3HostErrorKind::InvalidMidiMapping); }

// Only the first count is used; it carries the configured limit into the error message.
Vst3HostError over_limit(std::uint64_t limit) {
  return Vst3HostError::with_counts(Vst3HostErrorKind::MidiMappingLimit, {limit, 0, 0, 0});
}

// Low byte 0 means a MIDI 1 controller, whose number must be below 130, so midi1_address(130)
// fails. For other kinds bits 15 and 23, just above the seven-bit bank and index, must be clear:
// 0x8001 fails on bit 15.
bool address_valid(std::uint32_t address) noexcept {
  if ((address & 0xFFU) == 0) return (address >> 16) < kMidi1Controllers;
  return (address & 0x8000U) == 0 && (address & 0x800000U) == 0;
}

// Address, bus and channel come first because assignments_for searches by exactly these three. The
// parameter as last key puts exact duplicates side by side, which the std::unique after the sort
// needs.
bool assignment_less(const ControllerAssignment& a, const ControllerAssignment& b) noexcept {
  if (a.address != b.address) return a.address < b.address;
  if (a.bus != b.bus) return a.bus < b.bus;
  if (a.channel != b.channel) return a.channel < b.channel;
  return a.parameter < b.parameter;
}

// Sort key of the block's changes: parameter, offset, then the later
// message first, so that the first of one parameter and offset is the last
// message.
bool change_less(const MappedChange& a, const MappedChange& b) noexcept {
  if (a.parameter != b.parameter) return a.parameter < b.parameter;
  if (a.offset != b.offset) return a.offset < b.offset;
  // `message` is the index in the block's message list, so the greater one came later.
  return a.message > b.message;
}

// Works inside the caller's buffer, so the noexcept collect step needs no extra memory.
void sort_changes(std::span<MappedChange> list) noexcept {
  // Insertion sort: no allocation, and a block rarely holds many changes.
  for (std::size_t i = 1; i < list.size(); ++i) {
    const MappedChange x = list[i];
    std::size_t j = i;
    // Elements greater than x move up one place until x fits; j > 0 guards the read of list[j -
    // 1].
    while (j > 0 && change_less(x, list[j - 1])) {
      list[j] = list[j - 1];
      --j;
    }
    list[j] = x;
  }
}

// The end of the parameter group that starts at `from`.
std::size_t group_end(std::span<const MappedChange> changes, std::size_t from) noexcept {
  // Returns one past the last change of the group. The list must be sorted by parameter, otherwise
  // one parameter would appear as several groups.
  std::size_t to = from;
  while (to < changes.size() && changes[to].parameter == changes[from].parameter) ++to;
  return to;
}

// The range must lie within one parameter's group, because offsets ascend only there. The result
// is an index into the whole list, and equals `to` when every change of the range lies before
// `offset`.
std::size_t first_at_or_after(std::span<const MappedChange> changes, std::size_t from, std::size_t to,
                              std::uint64_t offset) noexcept {
  const auto it = std::partition_point(
      changes.begin() + static_cast<std::ptrdiff_t>(from), changes.begin() + static_cast<std::ptrdiff_t>(to),
      [&](const MappedChange& c) { return static_cast<std::uint64_t>(c.offset) < offset; });
  return static_cast<std::size_t>(it - changes.begin());
}

}  // namespace

Result<void, Vst3HostError> midimapping::add_assignment(std::vector<ControllerAssignment>& list,
                                                        std::span<const MappedBus> buses, std::uint64_t limit,
                                                        std::int32_t bus, std::int32_t channel, std::uint32_t address,
                                                        ParamID parameter) {
  // These checks run before the bus lookup, so a malformed assignment fails the read even when its
  // bus is not mapped.
  if (bus < 0 || channel < 0 || channel > 15 || parameter == kNoParameter || !address_valid(address)) {
    return std::unexpected(invalid());
  }
  const auto found = std::find_if(buses.begin(), buses.end(), [&](const MappedBus& b) { return b.bus == bus; });
  // An assignment for a bus the settings do not name is skipped and counts as success.
  if (found == buses.end()) return {};
  if (channel >= found->channels) return std::unexpected(invalid());
  // Checked before the push, so the list never exceeds the limit. Duplicates still count here, as
  // they are removed only after everything is read.
  if (list.size() >= limit) return std::unexpected(over_limit(limit));
  list.push_back({address, bus, static_cast<std::uint8_t>(channel), parameter});
  return {};
}

// Asks for each controller of each channel in turn: a bus with two channels costs 2 * 130 = 260
// calls. On failure the entries added so far stay in `list`, and the caller drops it.
Result<void, Vst3HostError> midimapping::controller_assignment(void* midi_mapping, std::span<const MappedBus> buses,
                                                               std::uint64_t limit,
                                                               std::vector<ControllerAssignment>& list) {
  const auto& table = com::table_of<IMidiMappingTable>(midi_mapping);
  for (const MappedBus& bus : buses) {
    for (std::int32_t channel = 0; channel < bus.channels; ++channel) {
      for (std::uint32_t number = 0; number < kMidi1Controllers; ++number) {
        // Reset for every call: if the plug-in reports success without writing an id, kNoParameter
        // remains and add_assignment refuses it.
        ParamID id = kNoParameter;
        const tresult r = table.getMidiControllerAssignment(midi_mapping, bus.bus, static_cast<int16>(channel),
                                                            static_cast<int16>(number), &id);
        // These three results mean that the controller has no assignment. Any other failure ends
        // the whole read.
        if (r == kResultFalse || r == kNotImplemented || r == kInvalidArgument) continue;
        if (r != kResultOk) return std::unexpected(Vst3HostError::abi_call("getMidiControllerAssignment", r));
        if (auto added = add_assignment(list, buses, limit, bus.bus, channel, midi1_address(number), id); !added) {
          return added;
        }
      }
    }
  }
  return {};
}

Result<MappedBus, Vst3HostError> midimapping::read_event_input_bus(void* component, std::int32_t count,
                                                                   std::uint32_t index) {
  // The index is checked against the count before the plug-in is asked about the bus. A zero or
  // negative count refuses every index, which also makes the cast valid.
  if (count <= 0 || index >= static_cast<std::uint32_t>(count)) return std::unexpected(invalid());
  BusInfo info{};
  const tresult r =
      com::table_of<IComponentTable>(component).getBusInfo(component, kEvent, kInput, static_cast<int32>(index), &info);
  if (r != kResultOk) return std::unexpected(Vst3HostError::abi_call("getBusInfo(event input)", r));
  // A success status is not enough: the bus must describe itself as an event input. Zero channels
  // are accepted, and then any assignment naming that bus fails the channel check.
  if (info.mediaType != kEvent || info.direction != kInput || info.channelCount < 0) return std::unexpected(invalid());
  // MIDI has 16 channels, and add_assignment accepts channels 0 to 15.
  return MappedBus{static_cast<std::int32_t>(index), std::min<std::int32_t>(info.channelCount, 16)};
}

Result<MidiControllerMapping, Vst3HostError> midimapping::read_controller_assignments(void* component, void* controller,
                                                                                      MappingSettings settings,
                                                                                      std::uint32_t counter) {
  // Sorting brings repeated bus indices together for adjacent_find; a list such as {0, 0} is
  // refused. `settings` is the function's own copy, and the sorted form is what the mapping keeps.
  std::sort(settings.event_buses.begin(), settings.event_buses.end());
  if (settings.limit > kMaxMappingLimit ||
      std::adjacent_find(settings.event_buses.begin(), settings.event_buses.end()) != settings.event_buses.end()) {
    return std::unexpected(invalid());
  }
  std::vector<MappedBus> buses;
  // Without mapped buses neither the component nor the controller is called, and the result is a
  // valid empty mapping. A null controller also gives an empty one.
  if (!settings.event_buses.empty()) {
    const int32 count = com::table_of<IComponentTable>(component).getBusCount(component, kEvent, kInput);
    for (const std::uint32_t bus : settings.event_buses) {
      auto read = read_event_input_bus(component, count, bus);
      if (!read) return std::unexpected(read.error());
      buses.push_back(*read);
    }
  }
  std::vector<ControllerAssignment> list;
  if (!buses.empty() && controller != nullptr) {
    // The newer interface wins: once it is found, IMidiMapping is not tried, even if both counts
    // are zero.
    if (void* m2 = com::query_interface(controller, iid::IMidiMapping2)) {
      const auto& t = com::table_of<IMidiMapping2Table>(m2);
      // The reading sits in a lambda so that each early return inside it still reaches the one
      // release of m2 below.
      const auto result = [&]() -> Result<void, Vst3HostError> {
        const std::uint64_t m1 = t.getNumMidi1ControllerAssignments(m2, kInput);
        const std::uint64_t n2 = t.getNumMidi2ControllerAssignments(m2, kInput);
        // Summed in 64 bits and checked before the arrays are allocated, so a huge reported count
        // costs no memory. As the limit is at most 2147483647, the casts to uint32 below lose
        // nothing.
        if (m1 + n2 > settings.limit) return std::unexpected(over_limit(settings.limit));
        if (m1 > 0) {
          // Prefilled with values add_assignment refuses, so an entry the plug-in leaves unwritten
          // becomes an error and not a mapping to parameter 0.
          std::vector<Midi1ControllerParamIDAssignment> got(m1, {kNoParameter, -1, -1, -1});
          const Midi1ControllerParamIDAssignmentList l{static_cast<uint32>(m1), got.data()};
          if (const tresult r = t.getMidi1ControllerAssignments(m2, kInput, &l); r != kResultOk) {
            return std::unexpected(Vst3HostError::abi_call("getMidi1ControllerAssignments", r));
          }
          for (const auto& a : got) {
            // A negative number must be caught before the cast makes it a large unsigned one.
            if (a.controller < 0) return std::unexpected(invalid());
            auto added = add_assignment(list, buses, settings.limit, a.busIndex, a.channel,
                                        midi1_address(static_cast<std::uint32_t>(a.controller)), a.pId);
            if (!added) return added;
          }
        }
        if (n2 > 0) {
          std::vector<Midi2ControllerParamIDAssignment> got(n2, {kNoParameter, -1, -1, {0xFF, 0xFF}});
          const Midi2ControllerParamIDAssignmentList l{static_cast<uint32>(n2), got.data()};
          if (const tresult r = t.getMidi2ControllerAssignments(m2, kInput, &l); r != kResultOk) {
            return std::unexpected(Vst3HostError::abi_call("getMidi2ControllerAssignments", r));
          }
          for (const auto& a : got) {
            // The top bit of the first byte marks a registered controller and the lower seven bits
            // are the bank. Bytes 0x83, 0x05 give registered, bank 3, index 5, hence address
            // 0x050301.
            const std::uint32_t bank = a.controller.bank_registered & 0x7FU;
            const bool registered = (a.controller.bank_registered & 0x80U) != 0;
            const std::uint32_t index = a.controller.index_reserved & 0x7FU;
            const std::uint32_t address =
                (((bank << 8) & 0x7FFFU) | ((index << 16) & 0x7FFFFFU)) + (registered ? 1U : 2U);
            auto added = add_assignment(list, buses, settings.limit, a.busIndex, a.channel, address, a.pId);
            if (!added) return added;
          }
        }
        return {};
      }();
      com::release_interface(m2);
      if (!result) return std::unexpected(result.error());
    } else if (void* m1 = com::query_interface(controller, iid::IMidiMapping)) {
      auto result = controller_assignment(m1, buses, settings.limit, list);
      com::release_interface(m1);
      if (!result) return std::unexpected(result.error());
    }
  }
  // Must precede std::unique, which drops only neighbours, and it is the order assignments_for
  // searches.
  std::sort(list.begin(), list.end(), assignment_less);
  list.erase(std::unique(list.begin(), list.end()), list.end());
  std::vector<ParamID> ids;
  ids.reserve(list.size());
  // The parameters are counted on a sorted copy, because the list itself has to stay in address
  // order.
  for (const auto& a : list) ids.push_back(a.parameter);
  std::sort(ids.begin(), ids.end());
  const auto distinct = static_cast<std::size_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
  return MidiControllerMapping{std::move(settings), std::move(list), distinct, counter};
}

Result<void, Vst3HostError> midimapping::prepare_mapping(PluginInstance& instance, MappingSettings settings) {
  return instance.prepare_midi_mapping(std::move(settings));
}

std::span<const ControllerAssignment> midimapping::assignments_for(const MidiControllerMapping& mapping,
                                                                   std::uint32_t address, std::int32_t bus,
                                                                   std::uint8_t channel) {
  const auto key = [](const ControllerAssignment& a) { return std::tuple(a.address, a.bus, a.channel); };
  const auto wanted = std::tuple(address, bus, channel);
  // equal_range calls the comparison with the element on either side, so the type test finds which
  // argument needs its key taken. One controller may drive several parameters, so the result can
  // hold several entries; it is empty when nothing matches. The span points into `mapping`, which
  // must outlive it.
  const auto [first, last] = std::equal_range(
      mapping.assignments.begin(), mapping.assignments.end(), wanted, [&](const auto& x, const auto& y) {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, ControllerAssignment>) {
          return key(x) < y;
        } else {
          return x < key(y);
        }
      });
  return {first, last};
}

Result<midimapping::Collected, Vst3HostError> midimapping::collect_mapped_changes(
    const MidiControllerMapping* mapping, std::uint32_t counter_now, std::span<const ControllerMessage> messages,
    std::span<MappedChange> out, std::uint64_t frames, AutomationLanes lanes) noexcept {
  // Comes before the mapping checks, so a block without messages succeeds with no mapping or an
  // outdated one.
  if (messages.empty()) return Collected{};
  if (mapping == nullptr) return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::MidiMappingNotPrepared));
  if (counter_now != mapping->counter)
    return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::MidiMappingChanged));
  std::size_t n = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const ControllerMessage& m = messages[i];
    // Checked even for unmapped controllers. The sign of the offset is tested before its cast, and
    // a NaN value fails both comparisons and is refused.
    const bool valid = m.bus >= 0 && m.channel <= 15 && address_valid(m.address) && m.offset >= 0 &&
                       static_cast<std::uint64_t>(m.offset) < frames && m.value >= 0.0 && m.value <= 1.0;
    if (!valid)
      return std::unexpected(Vst3HostError::with_counts(Vst3HostErrorKind::InvalidControllerEvent, {i, 0, 0, 0}));
    for (const ControllerAssignment& a : assignments_for(*mapping, m.address, m.bus, m.channel)) {
      // A parameter with an automation lane ignores its controllers, and the skipped change takes
      // no room in `out`.
      if (automation::has_lane(lanes, a.parameter)) continue;
      // The limit applies before changes at the same offset are merged, so a block may fail
      // although its merged list would fit.
      if (n == out.size()) {
        return std::unexpected(
            Vst3HostError::with_counts(Vst3HostErrorKind::MidiControllerBlockLimit, {out.size(), 0, 0, 0}));
      }
      out[n++] = {m.offset, m.value, i, a.parameter};
    }
  }
  std::span<MappedChange> list = out.first(n);
  sort_changes(list);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Compacts in place; `kept` never passes i, so no unread entry is overwritten. Messages 0 and
    // 1 both setting parameter 5 at offset 10 leave only message 1, which sorted first.
    if (kept > 0 && list[kept - 1].parameter == list[i].parameter && list[kept - 1].offset == list[i].offset) continue;
    list[kept++] = list[i];
  }
  // Within one offset the kept change is the last message; the list stays
  // sorted by parameter and offset.
  return Collected{true, mapping->counter, list.first(kept)};
}

// Only ever moves `end` earlier, by checking each parameter's group in turn. The smallest end
// found so far bounds the count for the next group.
std::uint64_t midiinput::limit_chunk_end(std::span<const MappedChange> changes, std::uint64_t start,
                                         std::uint64_t end) noexcept {
  for (std::size_t g = 0; g < changes.size();) {
    const std::size_t g_end = group_end(changes, g);
    // A parameter whose first change lies after the start has no earlier change to hold from, so
    // the chunk ends there and the next one begins on it.
    if (static_cast<std::uint64_t>(changes[g].offset) > start) {
      end = std::min(end, static_cast<std::uint64_t>(changes[g].offset));
    } else {
      std::size_t points = 0;
      for (std::size_t i = first_at_or_after(changes, g, g_end, start);
           i < g_end && static_cast<std::uint64_t>(changes[i].offset) < end; ++i) {
        const auto at = static_cast<std::uint64_t>(changes[i].offset);
        // A change needs a second point, holding the old value one sample before it, unless it is
        // at the chunk's start or directly follows the previous change. With 32 points and changes
        // 10 apart from 0, offset 150 brings the total to 31 and 160 would make 33, so the chunk
        // ends at 160.
        const bool two = i > g && at > start && static_cast<std::uint64_t>(changes[i - 1].offset) + 1 < at;
        points += two ? 2 : 1;
        if (points > kQueuePoints) {
          end = at;
          break;
        }
      }
    }
    g = g_end;
  }
  return end;
}

// Handles the changes in [start, end) and returns how many parameters were written, not how many
// points. On failure the parameters written before stay in `input`.
Result<std::size_t, Vst3HostError> midiinput::write_controller_changes(std::span<const MappedChange> changes,
                                                                       InputParameterChanges& input,
                                                                       std::uint64_t start,
                                                                       std::uint64_t end) noexcept {
  std::size_t written = 0;
  for (std::size_t g = 0; g < changes.size();) {
    const std::size_t g_end = group_end(changes, g);
    const std::size_t from = first_at_or_after(changes, g, g_end, start);
    const std::size_t to = first_at_or_after(changes, from, g_end, end);
    if (from < to) {
      // The range and the change before it, as controller points.
      std::array<params::ControllerPoint, kQueuePoints + 2> points{};
      std::size_t n = 0;
      // One change before the range goes along when the parameter has one; it supplies the value
      // to hold up to the first step.
      const std::size_t first = from > g ? 1 : 0;
      // Keeps the copy within the array. If the range held more than that, `fits` turns false
      // before the lane is written, and the call fails instead of dropping changes.
      const std::size_t take = std::min(to - from, points.size() - 1);
      for (std::size_t i = from - first; i < from + take; ++i) {
        points[n++] = {static_cast<std::uint64_t>(changes[i].offset), changes[i].value};
      }
      const bool fits = to - from <= take && params::write_controller_lane(input, changes[g].parameter,
                                                                           std::span(points.data(), n), first, start);
      if (!fits) {
        return std::unexpected(
            Vst3HostError::of_automation(AutomationError{AutomationErrorKind::QueueUnavailable, 0, 0, 0}));
      }
      ++written;
    }
    g = g_end;
  }
  return written;
}

// Start means offset 0 of the block, not of a chunk. The search compares only parameter and
// offset, the order the list is sorted in; value and message are ignored.
bool midiinput::has_change_at_start(std::span<const MappedChange> changes, ParamID parameter) noexcept {
  return std::binary_search(changes.begin(), changes.end(), MappedChange{0, 0.0, 0, parameter},
                            [](const MappedChange& a, const MappedChange& b) {
                              return std::tuple(a.parameter, a.offset) < std::tuple(b.parameter, b.offset);
                            });
}

}  // namespace qz::vst3_host
