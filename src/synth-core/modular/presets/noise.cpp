// The colored noise patch with the physically scaled noise source.
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth::modular::presets {

Patch modular_physical_hz_noise() {
  Patch p = modular_colored_noise();
  p.name = "Modular physical-Hz noise";
  node_with_id(p, 1).kind = NodeKind::physical_noise(17);
  return p;
}

}  // namespace qz::synth::modular::presets
