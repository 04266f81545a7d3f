#pragma once
// The work tally of the checked render path: 33 counters of the
// reconstruction work every attempted frame spent, and an overflow flag. A
// tally whose flag is set after a frame turns that frame into a work
// overflow fault. Render thread; plain value.

#include <array>
#include <cstdint>

namespace qz::synth {

inline constexpr std::size_t kStagedWorkCounters = 33;

struct StagedWork {
  std::array<std::uint64_t, kStagedWorkCounters> counters{};
  bool overflow = false;

  // Adds `other` counter by counter, saturating at 2^64 - 1; the flag is
  // set when either flag was or any addition saturated.
  static void merge(StagedWork& into, const StagedWork& other) noexcept;

  friend bool operator==(const StagedWork&, const StagedWork&) = default;
};

}  // namespace qz::synth
