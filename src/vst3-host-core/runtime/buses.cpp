/*
 * Agrees an audio bus layout with a plug-in and carries samples in and out of it.
 * negotiate_default yields a plan, activate_planned switches the buses to match, and build_buffers
 * allocates scratch channels for it. For each chunk bind_chunk fills that scratch and hands out
 * the bus arrays for the process call, after which copy_main_output reads the result. The arrays
 * hold raw pointers into the scratch vectors, so any change of their storage must be followed by
 * refresh_arrays.
 */
#include "vst3-host-core/runtime/buses.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string>

#include "vst3-host-core/com/com_object.hpp"

namespace qz::vst3_host {

using namespace vst3;

namespace {

const IComponentTable& component_table(void* c) { return com::table_of<IComponentTable>(c); }
const IAudioProcessorTable& processor_table(void* p) { return com::table_of<IAudioProcessorTable>(p); }

SpeakerArrangement lowest_bits(std::uint64_t n) {
  // The cap keeps the shift below the 64-bit width, where it would be undefined. Otherwise n = 3
  // gives binary 111, used both as a set of three speakers and as one silence flag per channel.
  if (n >= 63) return (SpeakerArrangement{1} << 63) - 1;
  return (SpeakerArrangement{1} << n) - 1;
}

BusScratch make_scratch(const BusPlanEntry& entry, std::uint64_t max_block) {
  BusScratch scratch;
  scratch.active = entry.active;
  // All channels get their full block length up front, so binding a chunk allocates nothing.
  scratch.channels.assign(entry.channels, std::vector<float>(max_block, 0.0F));
  for (auto& channel : scratch.channels) scratch.pointers.push_back(channel.data());
  return scratch;
}

// Rebuilds every pointer from the scratch storage, channel data first and then the bus arrays over
// it. It also resets the silence flags: none on an active bus, one per channel on an inactive bus,
// so 3 for an inactive stereo bus.
void refresh_arrays(BusBuffers& b) {
  const auto fill = [](std::vector<BusScratch>& scratch, std::vector<AudioBusBuffers>& arrays) {
    arrays.resize(scratch.size());
    for (std::size_t i = 0; i < scratch.size(); ++i) {
      auto& s = scratch[i];
      for (std::size_t c = 0; c < s.channels.size(); ++c) s.pointers[c] = s.channels[c].data();
      arrays[i].numChannels = static_cast<int32>(s.channels.size());
      arrays[i].silenceFlags = s.active ? 0 : lowest_bits(s.channels.size());
      arrays[i].channelBuffers32 = s.pointers.empty() ? nullptr : s.pointers.data();
    }
  };
  fill(b.inputs, b.input_buffers);
  fill(b.outputs, b.output_buffers);
}

// Main-bus fill: a mono bus gets the average, a wider one left and right.
void fill_from_pair(BusScratch& bus, std::span<const float> left, std::span<const float> right, std::size_t n) {
  if (bus.channels.empty()) return;
  // Averaging keeps the level in range: 0.5 and 1.0 give 0.75.
  if (bus.channels.size() == 1) {
    for (std::size_t i = 0; i < n; ++i) bus.channels[0][i] = (left[i] + right[i]) * 0.5F;
    return;
  }
  std::copy_n(left.begin(), n, bus.channels[0].begin());
  std::copy_n(right.begin(), n, bus.channels[1].begin());
  // Channels past the pair are cleared because the scratch still holds the previous chunk.
  for (std::size_t c = 2; c < bus.channels.size(); ++c) std::fill_n(bus.channels[c].begin(), n, 0.0F);
}

void zero(BusScratch& bus, std::size_t n) {
  for (auto& channel : bus.channels) std::fill_n(channel.begin(), n, 0.0F);
}

}  // namespace

// Asks the processor first and takes an empty arrangement as no answer, then falls back to the
// component's channel count. With neither, the caller chooses the default.
std::optional<SpeakerArrangement> buses::speaker_arrangement(void* component, void* processor, int32 dir, int32 index) {
  SpeakerArrangement arrangement = 0;
  if (processor_table(processor).getBusArrangement(processor, dir, index, &arrangement) == kResultOk &&
      arrangement != 0) {
    return arrangement;
  }
  BusInfo info{};
  if (component_table(component).getBusInfo(component, kAudio, dir, index, &info) == kResultOk &&
      info.channelCount > 0) {
    if (info.channelCount == 1) return kMono;
    if (info.channelCount == 2) return kStereo;
    // Other widths have no named layout here, so 4 channels become the lowest four speaker bits;
    // what counts is the number of bits.
    return lowest_bits(static_cast<std::uint64_t>(info.channelCount));
  }
  return std::nullopt;
}

// Counts the speakers in the processor's arrangement, then tries the component's bus info, then
// the fallback. Unlike speaker_arrangement it accepts a reported count of zero, so a bus without
// channels stays in the plan.
std::uint64_t buses::channel_count(void* component, void* processor, int32 dir, int32 index,
                                   SpeakerArrangement fallback) {
  SpeakerArrangement arrangement = 0;
  if (processor_table(processor).getBusArrangement(processor, dir, index, &arrangement) == kResultOk &&
      arrangement != 0) {
    return static_cast<std::uint64_t>(std::popcount(arrangement));
  }
  BusInfo info{};
  if (component_table(component).getBusInfo(component, kAudio, dir, index, &info) == kResultOk &&
      info.channelCount >= 0) {
    return static_cast<std::uint64_t>(info.channelCount);
  }
  return static_cast<std::uint64_t>(std::popcount(fallback));
}

// Asks for stereo on the main buses, leaves the others as they are, and plans from what the
// plug-in reports afterwards. A sidechain is planned when mode is 1; with another mode the
// sidechain index is ignored.
Result<BusPlan, Vst3HostError> buses::negotiate_default(void* component, void* processor, std::uint32_t mode,
                                                        std::uint32_t sidechain) {
  const auto& ct = component_table(component);
  // A negative count is treated as no buses.
  const int32 in_count = std::max(0, ct.getBusCount(component, kAudio, kInput));
  const int32 out_count = std::max(0, ct.getBusCount(component, kAudio, kOutput));
  if (in_count > 16 || out_count > 16) {
    return std::unexpected(Vst3HostError::audio_configuration("plugin declares unsupported audio bus count (" +
                                                              std::to_string(in_count) + " in, " +
                                                              std::to_string(out_count) + " out)"));
  }
  const bool use_sidechain = mode == 1;
  if (use_sidechain) {
    // Bus 0 is the main input, so a sidechain index runs from 1 to the bus count minus one.
    if (sidechain == 0 || sidechain >= static_cast<std::uint32_t>(in_count)) {
      return std::unexpected(
          Vst3HostError::audio_configuration("no auxiliary audio input bus " + std::to_string(sidechain)));
    }
    BusInfo info{};
    const tresult r = ct.getBusInfo(component, kAudio, kInput, static_cast<int32>(sidechain), &info);
    if (r != kResultOk) return std::unexpected(Vst3HostError::abi_call("getBusInfo(sidechain)", r));
    if (info.busType != kAux) {
      return std::unexpected(
          Vst3HostError::audio_configuration("audio input bus " + std::to_string(sidechain) + " is not auxiliary"));
    }
  }
  // The present layout is read before anything is changed, so that it can be put back after a
  // refusal. A bus that reports nothing is taken as stereo.
  std::vector<SpeakerArrangement> current_in, current_out;
  for (int32 i = 0; i < in_count; ++i)
    current_in.push_back(speaker_arrangement(component, processor, kInput, i).value_or(kStereo));
  for (int32 i = 0; i < out_count; ++i)
    current_out.push_back(speaker_arrangement(component, processor, kOutput, i).value_or(kStereo));
  auto wanted_in = current_in;
  auto wanted_out = current_out;
  if (!wanted_in.empty()) wanted_in[0] = kStereo;
  if (!wanted_out.empty()) wanted_out[0] = kStereo;
  if (in_count + out_count > 0) {
    const auto& pt = processor_table(processor);
    const tresult r = pt.setBusArrangements(processor, wanted_in.data(), in_count, wanted_out.data(), out_count);
    // Restores the earlier layout after a refusal, unless the call is not implemented or the
    // request matched that layout anyway. The result is ignored because the counts are read back
    // below.
    if (r != kResultOk && r != kNotImplemented && (wanted_in != current_in || wanted_out != current_out)) {
      (void)pt.setBusArrangements(processor, current_in.data(), in_count, current_out.data(), out_count);
    }
  }
  BusPlan plan;
  for (int32 i = 0; i < in_count; ++i) {
    // Read after the request, so a plug-in that kept a mono main bus is planned with 1 channel and
    // not the 2 asked for.
    const std::uint64_t n = channel_count(component, processor, kInput, i, current_in[static_cast<std::size_t>(i)]);
    if (n > kMaxBusChannels) {
      return std::unexpected(Vst3HostError::audio_configuration("audio input bus " + std::to_string(i) + " requires " +
                                                                std::to_string(n) + " channels (max 8)"));
    }
    const bool is_sidechain = use_sidechain && static_cast<std::uint32_t>(i) == sidechain;
    // SidechainInput supplies a mono or a left and right signal, so wider buses are refused.
    if (is_sidechain && n != 1 && n != 2) {
      return std::unexpected(Vst3HostError::audio_configuration("sidechain bus " + std::to_string(i) + " has " +
                                                                std::to_string(n) + " channels"));
    }
    // The main input and the chosen sidechain are active; other inputs keep their place in the
    // plan but are switched off.
    plan.inputs.push_back({n, i == 0 || is_sidechain});
  }
  for (int32 i = 0; i < out_count; ++i) {
    const std::uint64_t n = channel_count(component, processor, kOutput, i, current_out[static_cast<std::size_t>(i)]);
    if (n > kMaxBusChannels) {
      return std::unexpected(Vst3HostError::audio_configuration("audio output bus " + std::to_string(i) + " requires " +
                                                                std::to_string(n) + " channels (max 8)"));
    }
    plan.outputs.push_back({n, i == 0});
  }
  return plan;
}

// Tells the plug-in the state of each planned bus, the inactive ones included. A failure counts
// just for an active input after the first, the sidechain; results for the main input and the
// outputs are ignored.
Result<void, Vst3HostError> buses::activate_planned(void* component, const BusPlan& plan) {
  const auto& ct = component_table(component);
  for (std::size_t i = 0; i < plan.inputs.size(); ++i) {
    const tresult r = ct.activateBus(component, kAudio, kInput, static_cast<int32>(i), plan.inputs[i].active ? 1 : 0);
    if (i > 0 && plan.inputs[i].active && r != kResultOk) {
      return std::unexpected(Vst3HostError::abi_call("activateBus(sidechain)", r));
    }
  }
  for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
    (void)ct.activateBus(component, kAudio, kOutput, static_cast<int32>(i), plan.outputs[i].active ? 1 : 0);
  }
  return {};
}

// Does nothing for a plug-in without event inputs, and a refusal is not reported.
void buses::activate_first_event_input(void* component) noexcept {
  const auto& ct = component_table(component);
  if (ct.getBusCount(component, kEvent, kInput) > 0) (void)ct.activateBus(component, kEvent, kInput, 0, 1);
}

BusBuffers buses::build_buffers(const BusPlan& plan, std::uint64_t max_block) {
  BusBuffers b;
  for (const auto& entry : plan.inputs) b.inputs.push_back(make_scratch(entry, max_block));
  for (const auto& entry : plan.outputs) b.outputs.push_back(make_scratch(entry, max_block));
  // The search starts at 1 because bus 0 is the main input; the first active one after it becomes
  // the sidechain.
  for (std::size_t i = 1; i < plan.inputs.size(); ++i) {
    if (plan.inputs[i].active) {
      b.has_sidechain = true;
      b.sidechain_bus = i;
      break;
    }
  }
  // Comes after the last push_back, since the arrays point into the finished scratch lists.
  // Returning b moves the vectors at most, which leaves those pointers valid.
  refresh_arrays(b);
  return b;
}

// Compares the number of buses, their channel counts and active flags, so a sidechain going from
// stereo to mono differs. Block length is not compared; resize_buffers changes that on its own.
bool buses::plan_differs(const BusPlan& plan, const BusBuffers& b) noexcept {
  const auto differs = [](const std::vector<BusPlanEntry>& entries, const std::vector<BusScratch>& scratch) {
    if (entries.size() != scratch.size()) return true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].channels != scratch[i].channels.size() || entries[i].active != scratch[i].active) return true;
    }
    return false;
  };
  return differs(plan.inputs, b.inputs) || differs(plan.outputs, b.outputs);
}

void buses::resize_buffers(BusBuffers& b, std::uint64_t max_block) {
  for (auto* list : {&b.inputs, &b.outputs}) {
    for (auto& bus : *list) {
      for (auto& channel : bus.channels) channel.resize(max_block, 0.0F);
    }
  }
  // Growing a channel can move its samples, which would leave the old pointers dangling.
  refresh_arrays(b);
}

// Fills the scratch for n frames and returns pointers into b, which hold until its storage
// changes. n must not exceed the block length the buffers were built for, nor the length of the
// given spans; neither is checked here.
BoundBuses buses::bind_chunk(BusBuffers& b, std::span<const float> left, std::span<const float> right, std::size_t n,
                             const SidechainInput* sidechain) noexcept {
  for (std::size_t i = 0; i < b.inputs.size(); ++i) {
    if (i == 0) {
      fill_from_pair(b.inputs[0], left, right, n);
    } else if (sidechain != nullptr && b.has_sidechain && i == b.sidechain_bus) {
      auto& bus = b.inputs[i];
      if (sidechain->mono) {
        // A mono sidechain goes to the first channel at full level and the others are silent. It
        // reads left alone, where fill_from_pair would also read right.
        zero(bus, n);
        if (!bus.channels.empty()) std::copy_n(sidechain->left.begin(), n, bus.channels[0].begin());
      } else {
        fill_from_pair(bus, sidechain->left, sidechain->right, n);
      }
    } else {
      zero(b.inputs[i], n);
    }
  }
  for (std::size_t i = 0; i < b.outputs.size(); ++i) {
    if (i == 0) {
      // The main output starts as a copy of the input, so a processor that writes nothing there
      // passes the sound through.
      fill_from_pair(b.outputs[0], left, right, n);
    } else {
      zero(b.outputs[i], n);
    }
  }
  // Without a sidechain input the sidechain bus is zero and says so.
  if (b.has_sidechain) {
    // Set again for each chunk because the flags persist: a stereo sidechain gets 3 without input
    // and must return to 0 once input arrives.
    b.input_buffers[b.sidechain_bus].silenceFlags =
        sidechain != nullptr ? 0 : lowest_bits(b.inputs[b.sidechain_bus].channels.size());
  }
  BoundBuses bound;
  bound.input_count = static_cast<int32>(b.input_buffers.size());
  bound.inputs = b.input_buffers.empty() ? nullptr : b.input_buffers.data();
  bound.output_count = static_cast<int32>(b.output_buffers.size());
  bound.outputs = b.output_buffers.empty() ? nullptr : b.output_buffers.data();
  return bound;
}

void buses::copy_main_output(const BusBuffers& b, std::span<float> left, std::span<float> right,
                             std::size_t n) noexcept {
  // Without a main output the destination keeps what it held.
  if (b.outputs.empty() || b.outputs[0].channels.empty()) return;
  // NaN and infinities become silence, so they do not spread into later mixing.
  const auto clean = [](float v) { return std::isfinite(v) ? v : 0.0F; };
  const auto& main = b.outputs[0].channels;
  const auto& l = main[0];
  // A mono output feeds both sides; channels beyond the second are dropped.
  const auto& r = main.size() > 1 ? main[1] : main[0];
  for (std::size_t i = 0; i < n; ++i) {
    left[i] = clean(l[i]);
    right[i] = clean(r[i]);
  }
}

}  // namespace qz::vst3_host
