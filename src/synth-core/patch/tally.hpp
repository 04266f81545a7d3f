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

  friend bool operator==(const ProgramSizeTally&, const ProgramSizeTally&) = default;
};

}  // namespace qz::synth
