#pragma once
// Test and benchmark support: a two-operator FM voice whose carrier's
// phase law is chosen. A plain sine modulator at the key drives the
// carrier's phase input; the carrier, also at the key, carries the index
// and goes to the output. No factory program reads a phase through the
// reconstructed law, so the tests and the benchmark build this one.

#include <algorithm>
#include <cstdint>

#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth::testing {

// The three ways a voice runs an FM operator: binary32 graph, binary64
// graph narrowing the binary32 operator, binary64 graph with the native
// binary64 operator.
enum class FmLane : std::uint8_t { binary32, binary64_narrowed, binary64_native };

inline Patch fm_pair(PhaseSourceLaw carrier_law, float index, FmLane lane) {
  namespace presets = modular::presets;
  Patch p = presets::modular_warm_poly();
  p.name = "FM pair";
  p.macros.clear();
  p.schema_version = std::max<std::uint32_t>(p.schema_version, 32);  // the first to know the reconstructed law
  p.nodes = {presets::node(1, NodeKind::plain(NodeKindCode::fm_operator), {{"level", 1.0f}}),
             presets::node(2, NodeKind::plain(NodeKindCode::fm_operator),
                           {{"level", 0.5f}, {"phase_mod_depth", index}, {"retrigger", 1.0f}}),
             presets::node(3, NodeKind::plain(NodeKindCode::output))};
  p.nodes[1].phase_source_law = carrier_law;
  p.cables = {presets::cable(1, 0, 2, 3), presets::cable(2, 0, 3, 0), presets::cable(2, 0, 3, 1)};
  p.output = 3;
  if (lane == FmLane::binary32) return p;
  p.schema_version = std::max<std::uint32_t>(p.schema_version, 46);  // binary64 FM operation
  p.control_precision = ControlPrecision::precise;
  p.signal_precision = Precision::binary64;
  p.parameter_precision = Precision::binary64;
  p.target_precision = Precision::binary64;
  for (NodeSpec& n : p.nodes) {
    n.parameters.set_precision(Precision::binary64);
    if (lane == FmLane::binary64_native && n.kind.code == NodeKindCode::fm_operator) {
      n.fm_numerics = Numerics::binary64;
    }
  }
  return p;
}

}  // namespace qz::synth::testing
