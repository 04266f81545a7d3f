// The output bits of the graphs the speed benchmarks run (bench/fx_graph),
// pinned by a hash: the kernels are tuned for speed under the promise that
// not one output bit changes. Each graph runs 200 blocks of 256 frames with
// its parameters standing still, then, freshly built, 300 blocks with seeded
// random parameter moves between blocks (targets anywhere in their domains,
// so smoothing, refreshes and every mode a parameter selects are crossed).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fx-core/graph/compile/compile.hpp"
#include "fx-core/graph/runtime/runtime.hpp"

namespace qz::fx {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kFrames = 256;
constexpr std::size_t kSourceFrames = 4096;

// The benchmarks' source: two mixed sines a channel.
struct Source {
  std::vector<float> left = std::vector<float>(kSourceFrames);
  std::vector<float> right = std::vector<float>(kSourceFrames);
  Source() {
    for (std::size_t i = 0; i < kSourceFrames; ++i) {
      const double t = static_cast<double>(i);
      left[i] = static_cast<float>(0.7 * std::sin(0.031 * t) + 0.2 * std::sin(0.37 * t));
      right[i] = static_cast<float>(0.6 * std::cos(0.027 * t) - 0.25 * std::sin(0.41 * t));
    }
  }
};

EffectNodeSpec node(std::uint32_t id, EffectKind kind, std::uint32_t source) {
  return EffectNodeSpec{id, kind, {}, {{source, 1.0}}};
}

const EffectKind kInlineKinds[] = {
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

EffectDocument series(std::span<const EffectKind> kinds, std::uint32_t count) {
  EffectDocument d{18, {EffectNodeSpec{0, EffectKind::plain(EffectKindCode::input), {}, {}}}, 0};
  for (std::uint32_t id = 1; id < count; ++id) d.nodes.push_back(node(id, kinds[(id - 1) % kinds.size()], id - 1));
  d.output = count - 1;
  return d;
}

EffectDocument chain() {
  return {18,
          {EffectNodeSpec{0, EffectKind::plain(EffectKindCode::input), {}, {}},
           node(1, EffectKind::equalizer(EqMode::peak), 0), node(2, EffectKind::plain(EffectKindCode::compressor), 1),
           node(3, EffectKind::echo(500.0f), 2), node(4, EffectKind::plain(EffectKindCode::reverb), 3)},
          4};
}

EffectDocument peaks() {
  EffectDocument d = series(std::span(kInlineKinds + 2, 1), 64);
  for (std::uint32_t id = 1; id <= 63; ++id) {
    auto& p = d.nodes[id].parameters;
    p[ParameterName::frequency] = 40.0 * std::pow(1.1, static_cast<double>(id));
    p[ParameterName::gain_db] = (id % 2 == 0 ? 0.5 : -0.5);
    p[ParameterName::q] = 1.2;
  }
  return d;
}

// SplitMix64: the moves are the same on every platform.
struct Draws {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
};

// FNV-1a over the output bits of `blocks` blocks; with `moves`, up to three
// targets move between blocks.
std::uint64_t output_hash(const EffectDocument& document, std::size_t blocks, bool moves, std::uint64_t seed) {
  auto compiled = compile::compile_graph(document, kRate);
  EXPECT_TRUE(compiled.has_value());
  if (!compiled) return 0;
  EffectRuntime runtime(std::move(*compiled));
  const Source source;
  Draws draws{seed};
  std::vector<float> left(kFrames), right(kFrames);
  std::uint64_t h = 0xcbf29ce484222325u;
  const auto mix = [&h](float x) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    for (int b = 0; b < 4; ++b, bits >>= 8) h = (h ^ (bits & 0xffu)) * 0x100000001b3u;
  };
  std::size_t at = 0;
  for (std::size_t block = 0; block < blocks; ++block) {
    runtime.process({std::span(source.left).subspan(at, kFrames), std::span(source.right).subspan(at, kFrames)},
                    {left, right});
    for (std::size_t i = 0; i < kFrames; ++i) mix(left[i]), mix(right[i]);
    at = (at + kFrames) % kSourceFrames;
    if (!moves) continue;
    for (std::uint64_t m = draws.next() % 4; m > 0; --m) {
      const std::size_t n = draws.next() % runtime.nodes().size();
      const auto& parameters = runtime.nodes()[n].parameters;
      if (parameters.empty()) continue;
      const std::size_t p = draws.next() % parameters.size();
      const ParameterDomain& d = parameters[p].domain;
      EXPECT_TRUE(runtime.set_parameter_target(n, p, d.minimum + (d.maximum - d.minimum) * draws.unit()));
    }
  }
  return h;
}

struct Pinned {
  std::string_view name;
  std::uint64_t still;
  std::uint64_t moving;
};

// Recorded before any of the kernels' speed work; a change here is a change
// of sound.
constexpr Pinned kPinned[] = {
    {"chain", 0x44fd8dbef44498a3u, 0x10bae03f1ac90f79u},
    {"inline64", 0xb72c41c241049fbdu, 0xe5cb417360bb4415u},
    {"peaks63", 0x98768fd8a24bd51du, 0x7eb960d33ee31902u},
    {"gain", 0xe0b68b73c27d1b70u, 0x357720eca3726025u},
    {"mixer", 0xe0b68b73c27d1b70u, 0xe4ee5b8933807b8cu},
    {"equalizer", 0xa6ee50ee73bd72f0u, 0x48f4a49785e1c319u},
    {"echo", 0x28e48ab633614d8eu, 0xf18644950ca28ce8u},
    {"reverb", 0xbcfa891956771b7fu, 0x9cadef8af94ea531u},
    {"stereo_width", 0x757441b3d67d1982u, 0xd8bc639aba90d235u},
    {"linked_bus_dynamics", 0xe0b68b73c27d1b70u, 0x76b531a76bc96edbu},
    {"compressor", 0x89665bb94e410d5bu, 0x4e4638c4b17bcad7u},
    {"soft_clipper", 0x79e3667ea05a9889u, 0x7bdbfecf7f72010bu},
    {"chorus", 0x7cc0bc2db510d40cu, 0x024788a8e9df4a9fu},
    {"phaser", 0x1170b1f8f1021490u, 0x403ea5620d5ce625u},
};

EffectDocument document_of(std::string_view name) {
  if (name == "chain") return chain();
  if (name == "inline64") return series(kInlineKinds, 64);
  if (name == "peaks63") return peaks();
  for (const EffectKind& kind : kInlineKinds) {
    if (kind.name() == name) return series(std::span(&kind, 1), 12);
  }
  ADD_FAILURE() << "no graph " << name;
  return chain();
}

TEST(EffectRuntimePinnedOutput, BenchmarkGraphsKeepTheirBits) {
  std::uint64_t seed = 49;
  for (const Pinned& p : kPinned) {
    const EffectDocument document = document_of(p.name);
    EXPECT_EQ(output_hash(document, 200, false, 0), p.still) << p.name << " with its parameters still";
    EXPECT_EQ(output_hash(document, 300, true, ++seed), p.moving) << p.name << " with moving parameters";
  }
}

}  // namespace
}  // namespace qz::fx
