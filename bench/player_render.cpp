// The output renderer's cost per 256-frame block at 48,000 Hz for each role
// playing a dense 32-bar take, reported as "deadline": the fraction of the
// block's real-time deadline (5.33 ms) that rendering takes.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "player-core/stream/renderer.hpp"

namespace {

using namespace qz::player;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 256;
constexpr std::uint64_t kBars = 32;

ScoreEvent hit(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t velocity, std::uint8_t lane,
               std::uint8_t variant) {
  ScoreEvent e;
  e.start = start;
  e.end = end;
  e.key = key;
  e.velocity = velocity;
  e.lane = lane;
  e.variant = variant;
  return e;
}

// Sixteenth-note hats and kick/snare, eighth-note bass, six-string strums on
// every eighth, six-note keyboard chords on every eighth with pedalling.
Score dense_take(InstrumentRole role) {
  Score s;
  s.role = static_cast<std::uint8_t>(role);
  s.ticks_per_quarter = 960;
  s.loop_length = kBars * 3840;
  s.tempo = 120.0F;
  for (std::uint64_t step = 0; step < kBars * 16; ++step) {
    const std::uint64_t t = step * 240;
    const auto v = static_cast<std::uint8_t>(step % 4);
    switch (role) {
      case InstrumentRole::keys:
        if (step % 2 == 0) {
          for (std::uint8_t k : {std::uint8_t{48}, std::uint8_t{55}, std::uint8_t{60}, std::uint8_t{64},
                                 std::uint8_t{67}, std::uint8_t{71}}) {
            s.events.push_back(hit(t, t + 900, static_cast<std::uint8_t>(k + step % 5), 96,
                                   k < 60 ? std::uint8_t{0} : std::uint8_t{1}, 0));
          }
        }
        if (step % 16 == 0) s.timeline.push_back({kPedalDown, 0, t + 20});
        if (step % 16 == 15) s.timeline.push_back({kPedalUp, 0, t + 100});
        break;
      case InstrumentRole::bass:
        if (step % 2 == 0) s.events.push_back(hit(t, t + 420, static_cast<std::uint8_t>(33 + step % 12), 100, 0, v % 3));
        break;
      case InstrumentRole::drums:
        s.events.push_back(hit(t, t + 120, 42, static_cast<std::uint8_t>(70 + 10 * v), 42, v));
        if (step % 4 == 0) s.events.push_back(hit(t, t + 240, 36, 110, 36, v));
        if (step % 8 == 4) s.events.push_back(hit(t, t + 240, 38, 115, 38, v));
        if (step % 32 == 0) s.events.push_back(hit(t, t + 3000, 49, 110, 49, v));
        if (step % 16 == 12) s.events.push_back(hit(t, t + 240, 45, 100, 45, v));
        break;
      case InstrumentRole::guitar:
        if (step % 2 == 0) {
          for (std::uint8_t str = 0; str < kGuitarStrings; ++str) {
            ScoreEvent e = hit(t + str * 12, t + 460, static_cast<std::uint8_t>(40 + 5 * str + step % 3), 90, str, v % 3);
            e.lift = step % 8 == 6 ? 1 : 0;
            e.lift_variant = 3;
            s.events.push_back(e);
          }
        }
        break;
    }
  }
  return *Score::finish(std::move(s));
}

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
