// The warm poly whose cutoff follows a six-segment function generator.
#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth::modular::presets {

// Builds on the warm poly and puts the generator in the place of its envelope, node 5. The
// inherited cable from node 5 port 0 to the filter's input 1, scale 30, stays and now carries the
// generator's output. The mode changes the node kind and the name only.
Patch multi_segment_motion(FunctionGeneratorMode mode) {
  Patch p = modular_warm_poly();
  p.name = mode == FunctionGeneratorMode::gated ? "Modular Gated multi-segment motion"
                                                : "Modular OneShot multi-segment motion";
  // put_node swaps the whole node, so the envelope's decay and sustain values go with it.
  put_node(p, node(5, NodeKind::function_generator(6, mode),
                   {{"loop_mode", 1.0f},         {"loop_start", 1.0f},        {"loop_end", 3.0f},
                    {"sustain_point", 5.0f},     {"release_start", 5.0f},     {"segment_time_01", 25.0f},
                    {"segment_time_02", 75.0f},  {"segment_time_03", 40.0f},  {"segment_time_04", 140.0f},
                    {"segment_time_05", 90.0f},  {"segment_time_06", 150.0f}, {"segment_value_01", 1.0f},
                    {"segment_value_02", 0.35f}, {"segment_value_03", 0.8f},  {"segment_value_04", 0.15f},
                    {"segment_value_05", 0.5f},  {"segment_value_06", 0.0f},  {"segment_curve_01", -3.0f},
                    {"segment_curve_02", 2.0f},  {"segment_curve_03", -1.0f}, {"segment_curve_04", 3.0f},
                    {"segment_curve_05", -2.0f}, {"segment_curve_06", -2.0f}}));
  // Appended after the inherited brightness macro, which holds id 0, so these take ids 1 and 2.
  p.macros.push_back(macro(1, "Time stretch", 0.0f, {{5, "time_scale", 4.0f}}));
  p.macros.push_back(
      macro(2, "Curve bend", 0.0f,
            {{5, "segment_curve_02", 3.0f}, {5, "segment_curve_03", 3.0f}, {5, "segment_curve_04", 3.0f}}));
  return p;
}

}  // namespace qz::synth::modular::presets
