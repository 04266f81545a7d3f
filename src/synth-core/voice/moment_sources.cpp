// The voice's half of hosting moment-law wavetable sources: each such row
// and its restart twin get their own moment state over the instrument's
// prepared resources, started at the node's note start phase.
#include "base/check.hpp"
#include "synth-core/modular/runtime/moment_source.hpp"
#include "synth-core/voice/modular_voice.hpp"

namespace qz::synth {

void ModularVoice::attach_moment_sources(const MomentResources& resources, bool renders) {
  const std::vector<ExecutableNode>& nodes = record_->nodes.nodes;
  QZ_CHECK(nodes.size() == rows_.size() && nodes.size() == pristine_.size(), "node index within the node states");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].phase_source_law != PhaseSourceLaw::moment20) continue;
    for (NodeStorageRow* row : {&rows_[i], &pristine_[i]}) {
      auto* source = std::get_if<WavetableSource>(&row->state.kernel);
      QZ_CHECK(source != nullptr, "compiler restricts Moment20 to wavetables");
      const std::span<const float> c = row->parameters.values32;
      QZ_CHECK(c.size() >= 8, "wavetable node controls");
      source->moment =
          MomentWavetable::make(resources, nodes[i].bank_position, graph_rate_, c[5], renders && row == &rows_[i]);
    }
  }
}

}  // namespace qz::synth
