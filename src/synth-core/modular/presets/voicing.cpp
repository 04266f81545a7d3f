// The warm poly's frame with another filter: the driven ladder and the
// fixed filter bank.
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth::modular::presets {

Patch modular_driven_ladder() {
  Patch p = modular_warm_poly();
  p.name = "Modular driven ladder";
  p.quality = RenderQuality::x4;
  // Filter and envelope are replaced under the ids 4 and 5, so the node list keeps the order 1 to
  // 6.
  put_node(p, node(4, NodeKind::ladder_filter(FilterSlope::lowpass),
                   {{"cutoff", 180.0f},
                    {"resonance", 0.7f},
                    {"key_tracking", 0.5f},
                    {"drive", 6.0f},
                    {"passband_compensation", 0.5f},
                    {"output_gain", -9.0f}}));
  put_node(p, node(5, NodeKind::plain(NodeKindCode::envelope),
                   {{"attack", 1.0f}, {"decay", 180.0f}, {"sustain", 0.08f}, {"release", 120.0f}}));
  // The warm poly's cable from node 5 to filter input 1 has scale 30; here it is 42, over a
  // starting cutoff of 180.
  p.cables = {cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(3, 0, 4, 0), cable(5, 0, 4, 1, 42.0f), cable(4, 0, 6, 0)};
  p.macros = {macro(0, "Open", 0.0f, {{4, "cutoff", 2400.0f}}), macro(1, "Drive", 0.0f, {{4, "drive", 12.0f}})};
  return p;
}

Patch modular_spectral_voice() {
  Patch p = modular_warm_poly();
  p.name = "Modular spectral voice";
  p.quality = RenderQuality::x4;
  put_node(p, node(4, NodeKind::plain(NodeKindCode::filter_bank),
                   {{"output_gain", -3.0f},
                    {"quality", 4.0f},
                    {"band01", 0.1f},
                    {"band02", 0.05f},
                    {"band03", 0.05f},
                    {"band04", 0.05f},
                    {"band05", 0.4f},
                    {"band06", 0.7f},
                    {"band07", 0.5f},
                    {"band08", 0.05f},
                    {"band09", 0.4f},
                    {"band10", 0.7f},
                    {"band11", 0.2f},
                    {"band12", 0.05f},
                    {"band13", 0.05f},
                    {"band14", 0.05f}}));
  // Node 5 is an LFO here, so the warm poly's scaled cable into filter input 1 is not carried
  // over: the list below sends node 5 to input 10 at the default scale of 1.
  put_node(p, node(5, NodeKind::lfo(LfoShape::sine), {{"level", 0.2f}, {"rate", 0.3f}}));
  p.cables = {cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(3, 0, 4, 0), cable(5, 0, 4, 10), cable(4, 0, 6, 0)};
  // Added in full, Shape takes band05 from 0.4 to 1, band06 from 0.7 to 0.3, band10 from 0.7 to
  // 1.3 and band11 from 0.2 to 0.05.
  p.macros = {
      macro(0, "Shape", 0.0f, {{4, "band05", 0.6f}, {4, "band06", -0.4f}, {4, "band10", 0.6f}, {4, "band11", -0.15f}}),
      macro(1, "Width", 0.0f, {{4, "quality", -3.0f}})};
  return p;
}

}  // namespace qz::synth::modular::presets
