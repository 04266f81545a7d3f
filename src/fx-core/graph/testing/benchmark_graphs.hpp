// The effect graphs the speed benchmarks run (bench/fx_graph), shared with
// the test that pins their output bits, so that both always run the same
// graphs.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include "fx-core/graph/document/document.hpp"

namespace qz::fx::benchmark_graphs {

inline constexpr std::uint32_t kPeaks = 63;

inline EffectNodeSpec node(std::uint32_t id, EffectKind kind, std::uint32_t source) {
  return EffectNodeSpec{id, kind, {}, {{source, 1.0}}};
}

// Every inline kind, in the order the 64-node graph takes them.
inline const EffectKind kInlineKinds[] = {
    EffectKind::plain(EffectKindCode::gain),
    EffectKind::plain(EffectKindCode::mixer),
    EffectKind::equalizer(EqMode::peak),
    EffectKind::echo(500.0f),
    EffectKind::plain(EffectKindCode::reverb),
    EffectKind::plain(EffectKindCode::stereo_width),
    EffectKind::plain(EffectKindCode::linked_bus_dynamics),
    EffectKind::plain(EffectKindCode::compressor),
    EffectKind::soft_clipper(ClipMode::tanh),
    EffectKind::plain(EffectKindCode::chorus),
    EffectKind::phaser(12),
};

// The input and `count` - 1 nodes in series, the kinds taken in turn.
inline EffectDocument series(std::span<const EffectKind> kinds, std::uint32_t count) {
  EffectDocument d{18, {EffectNodeSpec{0, EffectKind::plain(EffectKindCode::input), {}, {}}}, 0};
  for (std::uint32_t id = 1; id < count; ++id) d.nodes.push_back(node(id, kinds[(id - 1) % kinds.size()], id - 1));
  d.output = count - 1;
  return d;
}

// input -> equalizer -> compressor -> echo -> reverb -> output.
inline EffectDocument chain() {
  return {18,
          {EffectNodeSpec{0, EffectKind::plain(EffectKindCode::input), {}, {}},
           node(1, EffectKind::equalizer(EqMode::peak), 0), node(2, EffectKind::plain(EffectKindCode::compressor), 1),
           node(3, EffectKind::echo(500.0f), 2), node(4, EffectKind::plain(EffectKindCode::reverb), 3)},
          4};
}

// The input and 63 peaks in series, spread over the band with small gains.
inline EffectDocument peaks() {
  EffectDocument d = series(std::span(kInlineKinds + 2, 1), kPeaks + 1);
  for (std::uint32_t id = 1; id <= kPeaks; ++id) {
    auto& p = d.nodes[id].parameters;
    p[ParameterName::frequency] = 40.0 * std::pow(1.1, static_cast<double>(id));
    p[ParameterName::gain_db] = (id % 2 == 0 ? 0.5 : -0.5);
    p[ParameterName::q] = 1.2;
  }
  return d;
}

}  // namespace qz::fx::benchmark_graphs
