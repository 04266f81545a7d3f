/*
 * Each builder tags a fresh NodeState with its family and gives it a heap-allocated adapter as its
 * kernel, so tag and adapter type must change together.
 */
#include "synth-core/modular/runtime/source_states.hpp"

#include <memory>

namespace qz::synth::source_states {

NodeState sample_player(const dsp::SharedBacking<PreparedSample>& entry, float sample_rate) {
  NodeState s;
  s.family = NodeFamily::sample_player;
  s.kernel = std::make_unique<SampleAdapter>(SampleAdapter::make(entry, sample_rate));
  return s;
}

NodeState granular(std::uint64_t grains, const dsp::SharedBacking<PreparedSample>& entry, double sample_rate,
                   std::uint32_t node_seed, const GrainSlotLayout& storage, GrainWindowPlan window) {
  NodeState s;
  s.family = NodeFamily::granular;
  // The window plan is this function's own by-value parameter and is moved on here, so `window`
  // must not be read afterwards.
  s.kernel = std::make_unique<GrainAdapter>(
      GrainAdapter::make(grains, entry, sample_rate, node_seed, storage, std::move(window)));
  return s;
}

}  // namespace qz::synth::source_states
