#pragma once
// Size limits of node shapes, checked before a patch is compiled, and the
// slot layout of a granular node's grains. NodeKind::validate_shape is
// declared with NodeKind; its limits are here.

#include <cstdint>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"

namespace qz::synth {

inline constexpr std::uint8_t kMaxUnisonOscillators = 16;
inline constexpr std::uint8_t kMaxPartials = 64;
inline constexpr std::uint8_t kMaxNoiseSections = 32;
inline constexpr std::uint8_t kMaxSampleHoldChannels = 32;
inline constexpr std::uint8_t kMaxTriggerDelayChannels = 32;
inline constexpr std::uint8_t kMaxSwitchChannels = 16;
inline constexpr std::uint8_t kMaxSequencerSteps = 32;
inline constexpr std::uint8_t kMaxFunctionSegments = 64;
inline constexpr std::uint8_t kMaxGrains = 64;
inline constexpr std::uint16_t kCombMinimumHzRange[2] = {20, 1000};
inline constexpr std::uint64_t kCombHighestRateHz = 1'536'000;
inline constexpr std::uint64_t kCombMaxHistory = (std::uint64_t{1} << 61) - 5;
inline constexpr std::size_t kMaxNodePorts = 256;

// Where a granular node keeps its grains; all counts unsigned 64-bit.
struct GrainSlotLayout {
  std::uint64_t grains = 0;
  std::uint64_t grain_record_bytes = 0;  // 152 per grain
  std::uint64_t ordered_grains = 0;      // the grains, from 4 grains on
  std::uint64_t ordered_bytes = 0;       // 32 per ordered grain
  std::uint64_t spare_units = 0;         // 16-byte units left in the 40 x P byte block
  std::uint64_t spare_bytes = 0;
  std::uint64_t ring_mask = 0;
  std::uint64_t ring_capacity = 0;  // largest power of two within the spare units

  // InvalidShape outside 1 ..= 64 grains.
  [[nodiscard]] static Result<GrainSlotLayout, dsp::StorageLayoutError> for_grains(std::uint64_t grains) noexcept;

  friend bool operator==(const GrainSlotLayout&, const GrainSlotLayout&) = default;
};

}  // namespace qz::synth
