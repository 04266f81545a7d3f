// One multi-wave oscillator's four shapes, sharing one phase, into the
// mixer's four inputs.
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth::modular::presets {

Patch shared_phase_wave_blend() {
  Patch p = modular_warm_poly();
  p.name = "Shared-phase wave blend";
  put_node(p, node(1, NodeKind::plain(NodeKindCode::multi_wave_oscillator), {{"level", 0.6f}, {"pulse_width", 0.3f}}));
  remove_node(p, 2);
  p.cables = {cable(1, 0, 3, 0, 0.35f), cable(3, 0, 4, 0),        cable(5, 0, 4, 1, 30.0f), cable(4, 0, 6, 0),
              cable(1, 1, 3, 1, 0.25f), cable(1, 2, 3, 2, 0.15f), cable(1, 3, 3, 3, 0.25f)};
  p.macros = {macro(0, "Brightness", 0.0f, {{4, "cutoff", 8000.0f}}),
              macro(1, "Pulse color", 0.0f, {{1, "pulse_width", 0.4f}})};
  return p;
}

}  // namespace qz::synth::modular::presets
