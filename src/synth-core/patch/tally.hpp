#pragma once
// The counting record of the program storage planner: how many slots of
// each kind of runtime storage a compiled patch needs. The planner starts
// the counters (parameters at 1, value words at the node count, routes at
// the cable count) and then adds the patch's and each node's parameter
// tallies (Patch::tally_parameters, NodeSpec::tally_parameters) and the
// nodes' state tallies.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qz::synth {

inline constexpr std::size_t kProgramSizeCounters = 19;

struct ProgramSizeTally {
  // The counters the parameter tallies add to; the others belong to the
  // node-state tally.
  static constexpr std::size_t kParameters = 0;
  static constexpr std::size_t kValueWords = 1;
  static constexpr std::size_t kRoutes = 2;
  static constexpr std::size_t kMonophonicStates = 3;

  std::array<std::uint64_t, kProgramSizeCounters> counters{};

  // Every counter times a voice count, each saturating on its own at
  // 2^64 - 1 so that admission against the limits then fails.
  [[nodiscard]] static ProgramSizeTally scale(const ProgramSizeTally& tally, std::uint64_t factor) noexcept {
    ProgramSizeTally out;
    for (std::size_t i = 0; i < kProgramSizeCounters; ++i) {
      unsigned long long product = 0;
      out.counters[i] = __builtin_mul_overflow(tally.counters[i], factor, &product) ? ~std::uint64_t{0} : product;
    }
    return out;
  }

  friend bool operator==(const ProgramSizeTally&, const ProgramSizeTally&) = default;
};

}  // namespace qz::synth
