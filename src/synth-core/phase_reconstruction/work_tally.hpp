#pragma once
// The work of phase mixture integrations, summed without ever wrapping: a
// counter that would pass 2^64 - 1 stays there and sets a sticky overflow
// flag, so readers can tell exact totals from clipped ones.

#include <array>
#include <cstdint>

#include "synth-core/phase_reconstruction/integration_errors.hpp"

namespace qz::synth {

struct PhaseMixtureWorkTally {
  static constexpr std::size_t kCounters = 33;

  // Position 0: integrations summed; 1 to 32: the work counters in order.
  std::array<std::uint64_t, kCounters> counters{};
  bool overflow = false;

  static void add(PhaseMixtureWorkTally& tally, const PhaseMixtureWorkTally& other) noexcept;
  static void add_work(PhaseMixtureWorkTally& tally, const PhaseMixtureWork& work) noexcept;

  // One integration's work as a tally of its own.
  static PhaseMixtureWorkTally of(const PhaseMixtureWork& work) noexcept;

  friend bool operator==(const PhaseMixtureWorkTally&, const PhaseMixtureWorkTally&) = default;
};

}  // namespace qz::synth
