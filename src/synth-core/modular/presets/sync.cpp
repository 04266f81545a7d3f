// The warm poly led by a sync oscillator at a fractional follower ratio.
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth::modular::presets {

Patch fractional_sync_lead() {
  Patch p = modular_warm_poly();
  p.name = "Fractional sync lead";
  p.quality = RenderQuality::x4;
  put_node(p, node(1, NodeKind::sync_oscillator(Waveform::saw),
                   {{"level", 0.5f}, {"phase_mod_depth", 0.5f}, {"follower_ratio", 2.5f}}));
  p.nodes.push_back(node(7, NodeKind::plain(NodeKindCode::performance)));
  p.cables.push_back(cable(5, 0, 1, 10, 0.3f));
  p.macros = {macro(0, "Brightness", 0.0f, {{4, "cutoff", 8000.0f}}),
              macro(1, "Sync formant", 0.0f, {{1, "follower_ratio", 5.0f}})};
  return p;
}

}  // namespace qz::synth::modular::presets
