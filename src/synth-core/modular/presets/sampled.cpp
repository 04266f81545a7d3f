// The two patches that play the synthetic stereo sample: a crossfaded loop
// and a grain cloud.
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth::modular::presets {

// Keeps the warm poly's frame but replaces its envelope, nodes, cables and samples. The name and
// macro list are still the warm poly's on return, so both callers below set their own.
Patch synthetic_sample(NodeKind kind) {
  Patch p = modular_warm_poly();
  p.voice.envelope = AdsrConfig{5.0f, 100.0f, 0.8f, 200.0f};
  // The node list is replaced whole on the next line, so the output has to name one of the two new
  // ids.
  p.output = 2;
  p.nodes = {node(1, kind), node(2, NodeKind::plain(NodeKindCode::output))};
  p.cables = {cable(1, 0, 2, 0), cable(1, 1, 2, 1)};
  p.samples = {synthetic_sample_asset()};
  return p;
}

Patch modular_stereo_sample_loop() {
  Patch p = synthetic_sample(NodeKind::sample_player(SampleId{1}));
  p.name = "Modular stereo sample loop";
  // Node 1 was made without values, so these two entries are all it stores and its other
  // parameters stay at their defaults.
  set_values(node_with_id(p, 1), {{"loop_mode", 1.0f}, {"crossfade", 12.0f}});
  p.macros = {macro(0, "Read position", 0.0f, {{1, "position", 0.2f}})};
  return p;
}

Patch modular_stereo_grain_cloud() {
  Patch p = synthetic_sample(NodeKind::granular(SampleId{1}, 16));
  p.name = "Modular stereo grain cloud";
  set_values(node_with_id(p, 1), {{"level", 0.25f},
                                  {"rate", 32.0f},
                                  {"grain_size", 100.0f},
                                  {"grain_position_spread", 0.08f},
                                  {"grain_pitch_spread", 35.0f},
                                  {"grain_pan_spread", 0.5f},
                                  {"grain_size_spread", 0.15f},
                                  {"grain_timing_spread", 0.2f},
                                  {"grain_boundary_mode", 1.0f},
                                  {"random_seed", 314159.0f},
                                  {"scan_rate", 0.07f}});
  p.macros = {macro(0, "Scan", 0.0f, {{1, "position", 0.4f}})};
  return p;
}

}  // namespace qz::synth::modular::presets
