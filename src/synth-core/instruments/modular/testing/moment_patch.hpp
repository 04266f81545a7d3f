#pragma once
// Test and benchmark support: the smallest patch whose wavetable is read
// through the moment law (one 256-sample sine frame at half scale straight
// into the output, x1, fast attack, gain 1, no velocity response), with an
// optional LFO on the source's transpose input so that its pitch moves with
// every sample, and the promotion of a patch to binary64 signals,
// parameters and mappings as the sound library plays its programs.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "synth-core/modular/presets/presets.hpp"

namespace qz::synth::testing {

inline WavetableSpec moment_sine_bank() {
  WavetableSpec bank{9, {std::vector<float>(256)}};
  for (std::size_t i = 0; i < 256; ++i) {
    bank.frames[0][i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 256.0));
  }
  return bank;
}

inline Patch moment_patch(bool sweep = false) {
  namespace presets = modular::presets;
  Patch p = presets::modular_warm_poly();
  p.name = sweep ? "Moment sine sweep" : "Moment sine";
  p.schema_version = std::max<std::uint32_t>(p.schema_version, 33);  // the first to know the law
  p.quality = RenderQuality::x1;
  p.voice = VoiceConfig{AdsrConfig{1.0f, 50.0f, 1.0f, 20.0f}, 0.0f, 1.0f};
  NodeSpec source = presets::node(1, NodeKind::wavetable(WavetableId{9}), {{"level", 1.0f}});
  source.phase_source_law = PhaseSourceLaw::moment20;
  p.nodes = {std::move(source), presets::node(2, NodeKind::plain(NodeKindCode::output))};
  p.cables = {presets::cable(1, 0, 2, 0)};
  if (sweep) {
    p.nodes.push_back(presets::node(3, NodeKind::lfo(LfoShape::sine), {{"level", 1.0f}, {"rate", 20.0f}}));
    p.cables.push_back(presets::cable(3, 0, 1, 1));
  }
  p.output = 2;
  p.macros.clear();
  p.wavetables = {moment_sine_bank()};
  return p;
}

inline Patch binary64(Patch p) {
  p.control_precision = ControlPrecision::precise;
  p.signal_precision = Precision::binary64;
  p.parameter_precision = Precision::binary64;
  p.target_precision = Precision::binary64;
  p.schema_version = std::max<std::uint32_t>(p.schema_version, 44);
  for (NodeSpec& node : p.nodes) node.parameters.set_precision(Precision::binary64);
  p.set_mapping_precision(true);
  return p;
}

}  // namespace qz::synth::testing
