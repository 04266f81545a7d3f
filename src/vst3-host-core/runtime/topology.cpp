/*
 * Reads a plug-in's audio buses, fits a requested layout to them and confirms that the plug-in
 * kept to it. negotiate_arrangements reads both directions, merges the layout's bindings into a
 * plan with one entry per bus, and calls setBusArrangements when that plan differs from what was
 * reported. It then reads the buses again and compares, because the plug-in's own report decides,
 * not its status code. verify_layout repeats that comparison later with the bus counts negotiation
 * returned, and its result is what plan_of turns into a BusPlan. No state is kept between calls:
 * bindings resolved during negotiation are written back into the caller's layout, so negotiation
 * has to come first.
 */
#include "vst3-host-core/runtime/topology.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "vst3-host-core/bundle/inspect.hpp"
#include "vst3-host-core/com/com_object.hpp"

namespace qz::vst3_host {

using namespace vst3;

namespace {

const IComponentTable& component_table(void* c) { return com::table_of<IComponentTable>(c); }
const IAudioProcessorTable& processor_table(void* p) { return com::table_of<IAudioProcessorTable>(p); }

int32 dir_of(BusDirection d) { return d == BusDirection::Input ? kInput : kOutput; }
// The configuration texts write the direction capitalised.
std::string word(BusDirection d) { return d == BusDirection::Input ? "Input" : "Output"; }

std::string hex(std::uint64_t v, bool prefix) {
  // Large enough for the longest text: the two prefix characters, 16 hex digits and the terminator
  // make 19.
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, prefix ? "0x%llx" : "%llx", static_cast<unsigned long long>(v));
  return buffer;
}

// Writes the mask in hex without a prefix: 3 gives "Some(3)" and an absent one "None".
std::string optional_hex(const std::optional<std::uint64_t>& v) { return v ? "Some(" + hex(*v, false) + ")" : "None"; }

Vst3HostError config(std::string text) { return Vst3HostError::audio_configuration(std::move(text)); }

// The bus index travels in the first of the four counts, and the direction is set separately.
Vst3HostError bus_error(Vst3HostErrorKind kind, BusDirection d, std::uint32_t index) {
  Vst3HostError e = Vst3HostError::with_counts(kind, {index, 0, 0, 0});
  e.direction = d;
  return e;
}

// Two arrangements differ when exactly one is absent or both are present
// and unequal.
bool differ(const std::optional<std::uint64_t>& a, const std::optional<std::uint64_t>& b) { return a != b; }

}  // namespace

std::string buses::name_from_string128(const String128& name) { return text_of_char16(name, 128); }

// Reads one bus and checks the plug-in's answers against each other before they are used. An
// arrangement the plug-in doesn't report is no error: the field stays absent, and apply_bindings
// later decides whether one is needed.
Result<AudioBusInfo, Vst3HostError> buses::read_audio_bus(void* component, void* processor, BusDirection d,
                                                          std::uint32_t index) {
  BusInfo info{};
  const auto i = static_cast<int32>(index);
  const tresult r = component_table(component).getBusInfo(component, kAudio, dir_of(d), i, &info);
  if (r != kResultOk) return std::unexpected(Vst3HostError::abi_call("getBusInfo(audio)", r));
  // The media type and direction must echo what was asked. The unsigned cast lets one comparison
  // refuse negative channel counts too: -1 becomes 4294967295, far above the limit. A count of
  // zero passes.
  if (info.mediaType != kAudio || info.direction != dir_of(d) ||
      static_cast<std::uint32_t>(info.channelCount) > static_cast<std::uint32_t>(kMaxAudioBusChannels)) {
    return std::unexpected(config("invalid BusInfo for " + word(d) + " bus " + std::to_string(index)));
  }
  if (info.busType != kMain && info.busType != kAux) {
    return std::unexpected(config("unknown bus type " + std::to_string(info.busType) + " for " + word(d) + " bus " +
                                  std::to_string(index)));
  }
  AudioBusInfo bus;
  SpeakerArrangement arrangement = 0;
  if (processor_table(processor).getBusArrangement(processor, dir_of(d), i, &arrangement) == kResultOk) {
    // Each set bit of the mask is one speaker, so the bits must add up to the channel count. Mask
    // 0x3 has two bits and fits a bus of 2 channels; with 1 channel it is refused.
    if (std::popcount(arrangement) != info.channelCount) {
      return std::unexpected(config(word(d) + " bus " + std::to_string(index) + " reports " +
                                    std::to_string(info.channelCount) + " channels but its speaker mask is " +
                                    hex(arrangement, true)));
    }
    bus.arrangement = arrangement;
  }
  bus.name = name_from_string128(info.name);
  bus.channels = info.channelCount;
  bus.index = index;
  bus.bus_type = static_cast<std::uint8_t>(info.busType);
  bus.default_active = (info.flags & 1U) != 0;
  bus.control_voltage = (info.flags & 2U) != 0;
  return bus;
}

// One invalid bus fails the whole direction. No bus is skipped, so a bus's position in the list
// equals its index, and the other functions rely on that when they index by a binding.
Result<std::vector<AudioBusInfo>, Vst3HostError> buses::read_audio_buses(void* component, void* processor,
                                                                         BusDirection d) {
  const int32 count = component_table(component).getBusCount(component, kAudio, dir_of(d));
  // Checked before the loop, where a negative count cast to unsigned would ask for billions of
  // buses.
  if (count < 0 || count > static_cast<int32>(kMaxBusesPerDirection)) {
    return std::unexpected(config("plugin reported " + std::to_string(count) + " " + word(d) + " buses (max " +
                                  std::to_string(kMaxBusesPerDirection) + ")"));
  }
  std::vector<AudioBusInfo> list;
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(count); ++i) {
    auto bus = read_audio_bus(component, processor, d, i);
    if (!bus) return std::unexpected(bus.error());
    list.push_back(std::move(*bus));
  }
  return list;
}

// Unwraps the plan into the plain array that setBusArrangements takes. That call covers all buses
// of a direction, so a single bus without an arrangement is an error, even if no binding names it.
Result<std::vector<SpeakerArrangement>, Vst3HostError> buses::read_arrangements(
    const std::vector<std::optional<std::uint64_t>>& plan, BusDirection d) {
  std::vector<SpeakerArrangement> out;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (!plan[i]) {
      return std::unexpected(
          config("plugin omitted the speaker arrangement for " + word(d) + " bus " + std::to_string(i)));
    }
    out.push_back(*plan[i]);
  }
  return out;
}

// Switches on the buses that the layout binds and leaves the others as they are. It stops at the
// first failure, and buses already switched on stay so.
Result<void, Vst3HostError> buses::activate_audio_buses(void* component, const ExplicitLayout& layout) {
  const auto& ct = component_table(component);
  for (const auto& [bindings, dir] : {std::pair{&layout.inputs, kInput}, std::pair{&layout.outputs, kOutput}}) {
    for (const BusBinding& b : *bindings) {
      const tresult r = ct.activateBus(component, kAudio, dir, static_cast<int32>(b.index), 1);
      if (r != kResultOk) return std::unexpected(Vst3HostError::abi_call("activateBus(audio)", r));
    }
  }
  return {};
}

Result<EventBusSelection, Vst3HostError> buses::normalise_event_selection(std::vector<std::uint32_t> indices) {
  // Sorting puts equal indexes side by side, which adjacent_find needs: 3, 1, 3 becomes 1, 3, 3
  // and is refused with 3 named. An empty list passes.
  std::sort(indices.begin(), indices.end());
  if (const auto twice = std::adjacent_find(indices.begin(), indices.end()); twice != indices.end()) {
    return std::unexpected(Vst3HostError::with_counts(Vst3HostErrorKind::EventInputBusRepeated, {*twice, 0, 0, 0}));
  }
  return EventBusSelection{std::move(indices), {}};
}

Result<std::pair<std::vector<AudioBusInfo>, std::vector<AudioBusInfo>>, Vst3HostError> topology::read_audio_layout(
    void* component, void* processor) {
  auto inputs = buses::read_audio_buses(component, processor, BusDirection::Input);
  if (!inputs) return std::unexpected(inputs.error());
  auto outputs = buses::read_audio_buses(component, processor, BusDirection::Output);
  if (!outputs) return std::unexpected(outputs.error());
  return std::pair{std::move(*inputs), std::move(*outputs)};
}

// Starts from the reported arrangements and overwrites those of the bound buses. A binding without
// an arrangement takes the bus's own, and the result is also stored in the binding, so later
// checks have a definite value to compare. On an error, bindings handled earlier have already been
// changed.
Result<std::vector<std::optional<std::uint64_t>>, Vst3HostError> topology::apply_bindings(
    std::vector<BusBinding>& bindings, const std::vector<AudioBusInfo>& buses, BusDirection d) {
  std::vector<std::optional<std::uint64_t>> plan;
  for (const auto& bus : buses) plan.push_back(bus.arrangement);
  std::vector<bool> named(buses.size(), false);
  for (BusBinding& b : bindings) {
    // Must come before the two lookups below, which use the index without a check.
    if (b.index >= buses.size()) return std::unexpected(bus_error(Vst3HostErrorKind::BusUnavailable, d, b.index));
    if (named[b.index]) return std::unexpected(bus_error(Vst3HostErrorKind::BusBoundTwice, d, b.index));
    named[b.index] = true;
    const std::optional<std::uint64_t> resolved = b.arrangement ? b.arrangement : plan[b.index];
    // A bound bus must end up with at least one speaker, so both an absent mask and a zero one are
    // refused. Buses that aren't bound may stay without an arrangement.
    if (!resolved || *resolved == 0) {
      return std::unexpected(
          config(word(d) + " bus " + std::to_string(b.index) + " needs a nonempty speaker arrangement"));
    }
    plan[b.index] = resolved;
    b.arrangement = resolved;
  }
  return plan;
}

// Returns the input and output bus counts, which the caller passes to verify_layout later. The
// layout is changed even when no call to the plug-in turns out to be needed.
Result<std::pair<std::size_t, std::size_t>, Vst3HostError> topology::negotiate_arrangements(void* component,
                                                                                            void* processor,
                                                                                            ExplicitLayout& layout) {
  auto read = read_audio_layout(component, processor);
  if (!read) return std::unexpected(read.error());
  const auto& [inputs, outputs] = *read;
  auto in_plan = apply_bindings(layout.inputs, inputs, BusDirection::Input);
  if (!in_plan) return std::unexpected(in_plan.error());
  auto out_plan = apply_bindings(layout.outputs, outputs, BusDirection::Output);
  if (!out_plan) return std::unexpected(out_plan.error());
  const std::pair counts{inputs.size(), outputs.size()};
  bool changed = false;
  for (std::size_t i = 0; i < inputs.size(); ++i) changed = changed || differ((*in_plan)[i], inputs[i].arrangement);
  for (std::size_t i = 0; i < outputs.size(); ++i) changed = changed || differ((*out_plan)[i], outputs[i].arrangement);
  // With nothing to change the plug-in is not asked at all. This also lets a plug-in pass that
  // reports no arrangement for an unbound bus, which read_arrangements would refuse.
  if (!changed) return counts;
  auto in_array = buses::read_arrangements(*in_plan, BusDirection::Input);
  if (!in_array) return std::unexpected(in_array.error());
  auto out_array = buses::read_arrangements(*out_plan, BusDirection::Output);
  if (!out_array) return std::unexpected(out_array.error());
  // An empty direction is passed as a null pointer with a count of zero.
  const tresult r = processor_table(processor).setBusArrangements(
      processor, in_array->empty() ? nullptr : in_array->data(), static_cast<int32>(in_array->size()),
      out_array->empty() ? nullptr : out_array->data(), static_cast<int32>(out_array->size()));
  // A refusal or a missing implementation is not final here. The buses are read again below, and a
  // bound bus whose arrangement isn't the requested one fails there, with a message showing both
  // masks.
  if (r != kResultOk && r != kResultFalse && r != kNotImplemented) {
    return std::unexpected(Vst3HostError::abi_call("setBusArrangements", r));
  }
  auto again = read_audio_layout(component, processor);
  if (!again) return std::unexpected(again.error());
  if (auto kept = check_bus_counts(again->first, again->second, layout, counts.first, counts.second); !kept) {
    return std::unexpected(kept.error());
  }
  return counts;
}

// Compares the counts and the arrangements of the bound buses; a change to an unbound bus's
// arrangement goes unnoticed. The layout must already have been through apply_bindings, which
// keeps its indexes below these counts.
Result<void, Vst3HostError> topology::check_bus_counts(const std::vector<AudioBusInfo>& inputs,
                                                       const std::vector<AudioBusInfo>& outputs,
                                                       const ExplicitLayout& layout, std::size_t input_count,
                                                       std::size_t output_count) {
  // Has to come first: the lambda below indexes the new lists by bindings that were checked
  // against the old counts.
  if (inputs.size() != input_count || outputs.size() != output_count) {
    return std::unexpected(config("plugin changed its audio bus counts during preparation"));
  }
  const auto check = [](const std::vector<BusBinding>& bindings, const std::vector<AudioBusInfo>& buses,
                        BusDirection d) -> Result<void, Vst3HostError> {
    for (const BusBinding& b : bindings) {
      // The bindings were checked against the same counts when applied.
      const auto& reported = buses[b.index].arrangement;
      if (differ(b.arrangement, reported)) {
        return std::unexpected(config(word(d) + " bus " + std::to_string(b.index) + " requested speaker arrangement " +
                                      optional_hex(b.arrangement) + ", plugin reports " + optional_hex(reported)));
      }
    }
    return {};
  };
  if (auto in = check(layout.inputs, inputs, BusDirection::Input); !in) return in;
  return check(layout.outputs, outputs, BusDirection::Output);
}

// Reads the buses afresh, so it sees changes the plug-in made since negotiation. The result has an
// entry for unbound buses too, marked as not bound, with the channel counts just read.
Result<BoundLayout, Vst3HostError> topology::verify_layout(void* component, void* processor,
                                                           const ExplicitLayout& layout, std::size_t input_count,
                                                           std::size_t output_count) {
  auto read = read_audio_layout(component, processor);
  if (!read) return std::unexpected(read.error());
  if (auto kept = check_bus_counts(read->first, read->second, layout, input_count, output_count); !kept) {
    return std::unexpected(kept.error());
  }
  const auto bound = [](const std::vector<AudioBusInfo>& buses, const std::vector<BusBinding>& bindings) {
    std::vector<BoundBus> out;
    for (const auto& bus : buses) {
      const bool named =
          std::any_of(bindings.begin(), bindings.end(), [&](const BusBinding& b) { return b.index == bus.index; });
      out.push_back({static_cast<std::uint64_t>(bus.channels), named});
    }
    return out;
  };
  return BoundLayout{bound(read->first, layout.inputs), bound(read->second, layout.outputs)};
}

// Keeps the order of the buses, so a position in the plan is still the bus index.
BusPlan topology::plan_of(const BoundLayout& layout) {
  BusPlan plan;
  for (const auto& b : layout.inputs) plan.inputs.push_back({b.channels, b.bound});
  for (const auto& b : layout.outputs) plan.outputs.push_back({b.channels, b.bound});
  return plan;
}

}  // namespace qz::vst3_host
