// The warm poly through a state-variable filter whose normalized band-pass
// output is the right channel.
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth::modular::presets {

Patch modular_state_variable_voice() {
  Patch p = modular_warm_poly();
  p.name = "Modular state-variable voice";
  p.quality = RenderQuality::x4;
  // The id is unchanged, so the new filter takes the old one's place in the list and the warm
  // poly's cables at node 4 still apply.
  put_node(p, node(4, NodeKind::plain(NodeKindCode::state_variable_filter),
                   {{"cutoff", 850.0f},
                    {"key_tracking", 0.5f},
                    {"output_gain", -3.0f},
                    {"input_gain", -6.0f},
                    {"lowpass_gain", 0.75f},
                    {"bandpass_gain", -0.25f},
                    {"highpass_gain", 0.125f},
                    {"quality", 2.0f}}));
  p.cables.push_back(cable(4, 6, 6, 1));
  // Replaces the warm poly's macro. Added in full, the Response depths take lowpass_gain from 0.75
  // to 0 and highpass_gain from 0.125 to 1.
  p.macros = {macro(0, "Q", 0.0f, {{4, "quality", 8.0f}}),
              macro(1, "Response", 0.0f, {{4, "lowpass_gain", -0.75f}, {4, "highpass_gain", 0.875f}})};
  return p;
}

}  // namespace qz::synth::modular::presets
