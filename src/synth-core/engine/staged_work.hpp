#pragma once
// The work tally of the checked render path: 33 counters of the
// reconstruction work every attempted frame spent, and an overflow flag. A
// tally whose flag is set after a frame turns that frame into a work
// overflow fault. Render thread; plain value.

#include <array>
#include <cstdint>

namespace qz::synth {

struct PhaseMixtureWork;

inline constexpr std::size_t kStagedWorkCounters = 33;

struct StagedWork {
  std::array<std::uint64_t, kStagedWorkCounters> counters{};
  bool overflow = false;

  // Adds `other` counter by counter, saturating at 2^64 - 1; the flag is
  // set when either flag was or any addition saturated.
  static void merge(StagedWork& into, const StagedWork& other) noexcept;
  // One reconstruction step's compact work record, widened into a tally of
  // its own (position 0 counts the step) and merged the same way.
  static void merge_step(StagedWork& into, const PhaseMixtureWork& step) noexcept;

  friend bool operator==(const StagedWork&, const StagedWork&) = default;
};

}  // namespace qz::synth
