// One FM operator through a wavefolder whose drive and bias are modulated.
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth::modular::presets {

Patch folded_sine_contours() {
  Patch p = modular_warm_poly();
  p.name = "Folded sine contours";
  put_node(p, node(1, NodeKind::plain(NodeKindCode::fm_operator), {{"level", 0.6f}}));
  p.nodes.push_back(node(7, NodeKind::plain(NodeKindCode::wavefolder),
                         {{"drive", 4.0f}, {"output_gain", 0.8f}, {"threshold", 0.7f}}));
  p.nodes.push_back(node(8, NodeKind::lfo(LfoShape::sine), {{"level", 0.15f}, {"rate", 0.23f}}));
  remove_node(p, 2);
  // The sound runs through nodes 1, 7, 3, 4 and 6, although the cable from 1 to 7 stands last.
  // Node 2 is gone, so no cable here may name it.
  p.cables = {cable(7, 0, 3, 0), cable(3, 0, 4, 0), cable(5, 0, 4, 1, 30.0f), cable(4, 0, 6, 0), cable(1, 0, 7, 0)};
  // Node 5 serves twice, feeding filter input 1 by cable and the folder's drive here, so a change
  // to its settings alters both.
  p.modulations = {modulation(5, 0, 7, "drive", 6.0f), modulation(8, 0, 7, "bias", 1.0f)};
  p.macros = {macro(0, "Brightness", 0.0f, {{4, "cutoff", 8000.0f}}),
              macro(1, "Fold intensity", 0.0f, {{7, "drive", 10.0f}})};
  return p;
}

}  // namespace qz::synth::modular::presets
