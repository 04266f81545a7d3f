// The output renderer's cost per 256-frame block at 48,000 Hz for each role
// playing a dense 32-bar take. One iteration renders one whole loop of the
// take block by block and times every block: "mean" and "worst" are the mean
// and the slowest block as a share of the block's real-time deadline
// (5.33 ms; 1 would use all of it), since one late block is a dropout however
// fast the others are. "worst" is the slowest block of any loop run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
  const auto score = std::make_shared<const Score>(dense_take(role));
  // Ticks per second at the take's tempo, so that one loop's frame count
  // follows from its length.
  const double loop_seconds =
      static_cast<double>(score->loop_length) / (static_cast<double>(score->ticks_per_quarter) * score->tempo / 60.0);
  const auto blocks_per_loop = static_cast<std::size_t>(loop_seconds * kRate / static_cast<double>(kBlock) + 0.5);
  (void)made.link.instruments.publish(std::make_unique<InstrumentBundle>(std::move(*bundle)));
  (void)made.link.render_states.publish(std::make_unique<RenderState>(RenderState{{}, score, 1}));
  std::vector<float> left(kBlock), right(kBlock);
  const HostTransport playing{std::nullopt, std::nullopt, true};
  using Clock = std::chrono::steady_clock;
  Clock::duration total{}, worst{};
  std::size_t blocks = 0;
  for (auto _ : state) {
    for (std::size_t b = 0; b < blocks_per_loop; ++b) {
      const auto t0 = Clock::now();
      made.renderer.render_chunk(playing, left, right, true, nullptr, InsertMode::None);
      const auto spent = Clock::now() - t0;
      benchmark::DoNotOptimize(left.data());
      benchmark::DoNotOptimize(right.data());
      total += spent;
      worst = std::max(worst, spent);
    }
    blocks += blocks_per_loop;
  }
  const double deadline_ns = static_cast<double>(kBlock) / kRate * 1e9;
  const auto ns = [](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); };
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["mean"] = ns(total) / static_cast<double>(blocks) / deadline_ns;
  state.counters["worst"] = ns(worst) / deadline_ns;
}

void BM_RenderKeys(benchmark::State& s) { render_role(s, InstrumentRole::keys); }
void BM_RenderBass(benchmark::State& s) { render_role(s, InstrumentRole::bass); }
void BM_RenderDrums(benchmark::State& s) { render_role(s, InstrumentRole::drums); }
void BM_RenderGuitar(benchmark::State& s) { render_role(s, InstrumentRole::guitar); }

BENCHMARK(BM_RenderKeys)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RenderBass)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RenderDrums)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RenderGuitar)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
