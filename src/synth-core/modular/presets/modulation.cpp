// A 64-partial additive source whose top partial two retriggered LFOs move
// through parameter modulations.
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth::modular::presets {

// The additive source takes over node 1 and its cable to the mixer, while the saw at node 2 keeps
// sounding beside it. LFO 7 moves both the phase of partial 64 and the filter cutoff; LFO 8 moves
// that partial's ratio.
Patch modulated_partial_contours() {
  Patch p = modular_warm_poly();
  p.name = "Modulated partial contours";
  // Replaces the warm poly's 250.
  p.voice.envelope.release_ms = 1200.0f;
  p.quality = RenderQuality::x2;
  put_node(p, node(1, NodeKind::additive(64),
                   {{"level", 0.4f},
                    {"retrigger", 1.0f},
                    {"partial_ratio_64", 1.5f},
                    {"partial_level_01", 0.5f},
                    {"partial_level_64", 0.35f},
                    {"partial_envelope_amount_64", 1.0f},
                    {"partial_attack_64", 40.0f},
                    {"partial_decay_64", 450.0f},
                    {"partial_sustain_64", 0.4f},
                    {"partial_release_64", 600.0f},
                    {"partial_release_curve_64", -2.0f}}));
  // The warm poly uses ids 1 to 6, so the LFOs start at 7.
  p.nodes.push_back(node(7, NodeKind::lfo(LfoShape::sine), {{"retrigger", 1.0f}, {"rate", 0.8f}}));
  p.nodes.push_back(node(8, NodeKind::lfo(LfoShape::triangle), {{"retrigger", 1.0f}, {"rate", 1.3f}}));
  p.modulations = {modulation(7, 0, 1, "partial_phase_64", 0.08f), modulation(8, 0, 1, "partial_ratio_64", 0.25f),
                   modulation(7, 0, 4, "cutoff", 600.0f)};
  // Assigning drops the inherited macros, so brightness is spelled out again with id 0.
  p.macros = {macro(0, "Brightness", 0.0f, {{4, "cutoff", 8000.0f}}),
              macro(1, "Partial color", 0.0f, {{1, "partial_level_64", 0.3f}})};
  return p;
}

}  // namespace qz::synth::modular::presets
