// The output renderer's cost per 256-frame block at 48,000 Hz for each role
// playing a dense 32-bar take, reported as "deadline": the fraction of the
// block's real-time deadline (5.33 ms) that rendering takes.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dense_take.hpp"
#include "player-core/stream/renderer.hpp"

namespace {

using namespace qz::player;
using qz::bench::dense_take;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 256;

void render_role(benchmark::State& state, InstrumentRole role) {
  auto made = OutputRenderer::make(role, kRate);
  auto bundle = InstrumentBundle::make(role, kRate, Sound{});
  if (!bundle) {
    state.SkipWithError(bundle.error().c_str());
    return;
  }
  (void)made.link.instruments.publish(std::make_unique<InstrumentBundle>(std::move(*bundle)));
  (void)made.link.render_states.publish(
      std::make_unique<RenderState>(RenderState{{}, std::make_shared<const Score>(dense_take(role)), 1}));
  std::vector<float> left(kBlock), right(kBlock);
  const HostTransport playing{std::nullopt, std::nullopt, true};
  for (auto _ : state) {
    made.renderer.render_chunk(playing, left, right, true, nullptr, InsertMode::None);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  const double block_seconds = static_cast<double>(kBlock) / kRate;
  state.counters["deadline"] = benchmark::Counter(static_cast<double>(state.iterations()) * block_seconds,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RenderKeys(benchmark::State& s) { render_role(s, InstrumentRole::keys); }
void BM_RenderBass(benchmark::State& s) { render_role(s, InstrumentRole::bass); }
void BM_RenderDrums(benchmark::State& s) { render_role(s, InstrumentRole::drums); }
void BM_RenderGuitar(benchmark::State& s) { render_role(s, InstrumentRole::guitar); }

BENCHMARK(BM_RenderKeys);
BENCHMARK(BM_RenderBass);
BENCHMARK(BM_RenderDrums);
BENCHMARK(BM_RenderGuitar);

}  // namespace

BENCHMARK_MAIN();
