#pragma once
// Default negotiation of a plug-in's audio buses, the host's buffers for
// every bus, binding a chunk of the insert's stereo pair to them and taking
// the main output back. All buffers are sized when the instance is
// prepared; binding and copy-back only copy, add and zero samples.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "platform/vst3/vst3.hpp"
#include "vst3-host-core/model/host_error.hpp"

namespace qz::vst3_host {

inline constexpr std::size_t kMaxBusesPerDirection = 16;
inline constexpr std::uint64_t kMaxBusChannels = 8;

struct BusPlanEntry {
  std::uint64_t channels = 0;
  bool active = false;
  friend bool operator==(const BusPlanEntry&, const BusPlanEntry&) = default;
};

struct BusPlan {
  std::vector<BusPlanEntry> inputs;
  std::vector<BusPlanEntry> outputs;
  friend bool operator==(const BusPlan&, const BusPlan&) = default;
};

struct BusScratch {
  std::vector<std::vector<float>> channels;
  std::vector<float*> pointers;
  bool active = false;
};

struct BusBuffers {
  bool has_sidechain = false;
  std::uint64_t sidechain_bus = 0;
  std::vector<BusScratch> inputs;
  std::vector<BusScratch> outputs;
  std::vector<vst3::AudioBusBuffers> input_buffers;
  std::vector<vst3::AudioBusBuffers> output_buffers;
};

// A render call's sidechain: a left and a right slice, or one mono slice
// in `left`. The slices cover at least the rendered frames.
struct SidechainInput {
  std::span<const float> left;
  std::span<const float> right;
  bool mono = false;
};

struct BoundBuses {
  vst3::AudioBusBuffers* inputs = nullptr;
  vst3::int32 input_count = 0;
  vst3::AudioBusBuffers* outputs = nullptr;
  vst3::int32 output_count = 0;
};

namespace buses {

// A bus's arrangement: the processor's, else one made from its channel
// count; none when neither is given.
[[nodiscard]] std::optional<vst3::SpeakerArrangement> speaker_arrangement(void* component, void* processor,
                                                                          vst3::int32 direction, vst3::int32 index);
// A bus's channels: its arrangement's, else its BusInfo's, else the
// fallback arrangement's.
[[nodiscard]] std::uint64_t channel_count(void* component, void* processor, vst3::int32 direction, vst3::int32 index,
                                          vst3::SpeakerArrangement fallback);
[[nodiscard]] Result<BusPlan, Vst3HostError> negotiate_default(void* component, void* processor,
                                                               std::uint32_t sidechain_mode,
                                                               std::uint32_t sidechain_bus);
[[nodiscard]] Result<void, Vst3HostError> activate_planned(void* component, const BusPlan& plan);
void activate_first_event_input(void* component) noexcept;
[[nodiscard]] BusBuffers build_buffers(const BusPlan& plan, std::uint64_t max_block);
[[nodiscard]] bool plan_differs(const BusPlan& plan, const BusBuffers& buffers) noexcept;
void resize_buffers(BusBuffers& buffers, std::uint64_t max_block);
// The sidechain, when given, is already cut to the chunk.
[[nodiscard]] BoundBuses bind_chunk(BusBuffers& buffers, std::span<const float> left, std::span<const float> right,
                                    std::size_t frames, const SidechainInput* sidechain = nullptr) noexcept;
void copy_main_output(const BusBuffers& buffers, std::span<float> left, std::span<float> right,
                      std::size_t frames) noexcept;

}  // namespace buses

}  // namespace qz::vst3_host
