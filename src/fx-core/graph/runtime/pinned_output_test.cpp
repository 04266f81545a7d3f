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
#include "fx-core/graph/testing/benchmark_graphs.hpp"

namespace qz::fx {
namespace {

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

using namespace benchmark_graphs;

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
std::uint64_t output_hash(const EffectDocument& document, float rate, std::size_t blocks, bool moves,
                          std::uint64_t seed) {
  auto compiled = compile::compile_graph(document, rate);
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
  float rate;
  std::uint64_t still;
  std::uint64_t moving;
};

// Recorded before any of the kernels' speed work; a change here is a change
// of sound.
constexpr Pinned kPinned[] = {
    {"chain", 48000.0f, 0x44fd8dbef44498a3u, 0x10bae03f1ac90f79u},
    {"inline64", 48000.0f, 0xb72c41c241049fbdu, 0xe5cb417360bb4415u},
    {"peaks63", 48000.0f, 0x98768fd8a24bd51du, 0x7eb960d33ee31902u},
    {"gain", 48000.0f, 0xe0b68b73c27d1b70u, 0x357720eca3726025u},
    {"mixer", 48000.0f, 0xe0b68b73c27d1b70u, 0xe4ee5b8933807b8cu},
    {"equalizer", 48000.0f, 0xa6ee50ee73bd72f0u, 0x48f4a49785e1c319u},
    {"echo", 48000.0f, 0x28e48ab633614d8eu, 0xf18644950ca28ce8u},
    {"reverb", 48000.0f, 0xbcfa891956771b7fu, 0x9cadef8af94ea531u},
    {"stereo_width", 48000.0f, 0x757441b3d67d1982u, 0xd8bc639aba90d235u},
    {"linked_bus_dynamics", 48000.0f, 0xe0b68b73c27d1b70u, 0x76b531a76bc96edbu},
    {"compressor", 48000.0f, 0x89665bb94e410d5bu, 0x4e4638c4b17bcad7u},
    {"soft_clipper", 48000.0f, 0x79e3667ea05a9889u, 0x7bdbfecf7f72010bu},
    {"chorus", 48000.0f, 0x7cc0bc2db510d40cu, 0x024788a8e9df4a9fu},
    {"reverb_short_predelay", 48000.0f, 0xc0a662f55a6b53d1u, 0x161cad5d90ab3659u},
    {"reverb", 8000.0f, 0x7870c972613392b7u, 0x0e228a0068183844u},
    {"reverb", 384000.0f, 0xd02f09bb9cd56e6eu, 0x938c795b6fb31290u},
    {"echo", 8000.0f, 0x27ee65b40e88dc12u, 0x7754793094c936d1u},
    {"echo", 384000.0f, 0xc1a2b3885d664b5bu, 0x664b93a126e5b0c1u},
    {"compressor", 44100.0f, 0xf24c08204c71f0f1u, 0x2ed85b3eee6bf878u},
    {"soft_clipper", 8000.0f, 0x79e3667ea05a9889u, 0x6ee9d8286c30bf85u},
    {"chorus", 8000.0f, 0xde4895bacff3eb64u, 0xf8a8154635569338u},
    {"chorus", 384000.0f, 0x24b4c075c2afbc11u, 0xae9fa6bf1d88ac9fu},
    {"phaser", 8000.0f, 0x57b93dd4b9945bf1u, 0x93fa005d65b86635u},
    {"phaser", 384000.0f, 0xc72f93fdeb97a7d8u, 0xe9798a7337720b00u},
    {"phaser", 48000.0f, 0x1170b1f8f1021490u, 0x6f90949141b1530bu},
};

EffectDocument document_of(std::string_view name) {
  if (name == "chain") return chain();
  if (name == "reverb_short_predelay") {
    // Pre-delays shorter than a block part, and none.
    EffectDocument d = series(std::span(kInlineKinds + 4, 1), 3);
    d.nodes[1].parameters[ParameterName::predelay_ms] = 0.5;
    d.nodes[2].parameters[ParameterName::predelay_ms] = 0.0;
    return d;
  }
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
    EXPECT_EQ(output_hash(document, p.rate, 200, false, 0), p.still) << p.name << " at " << p.rate << " Hz, still";
    EXPECT_EQ(output_hash(document, p.rate, 300, true, ++seed), p.moving)
        << p.name << " at " << p.rate << " Hz, with moving parameters";
  }
}

}  // namespace
}  // namespace qz::fx
