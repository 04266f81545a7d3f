#pragma once
// The node states of the sample player and granular families, built from
// the program's sample bank entry (the node's bank position) with the
// voice's sample rate; the granular state also takes the node's seed, its
// planned grain storage and the window plan of the resources plan.
// Preparing thread only.

#include <cstdint>

#include "synth-core/modular/runtime/node_dispatch.hpp"

namespace qz::synth::source_states {

NodeState sample_player(const dsp::SharedBacking<PreparedSample>& entry, float sample_rate);
NodeState granular(std::uint64_t grains, const dsp::SharedBacking<PreparedSample>& entry, double sample_rate,
                   std::uint32_t node_seed, const GrainSlotLayout& storage, GrainWindowPlan window);

}  // namespace qz::synth::source_states
