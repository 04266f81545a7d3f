// Chord-symbol parsing and bar walks over a meter map of the largest size.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>
#include <vector>

#include "harmony-core/chord/chord_symbol.hpp"
#include "rhythm-core/timing/entry/clock.hpp"

namespace {

// Times three operations: parsing a fixed list of chord symbols, walking a meter map from end to
// end, and looking up single ticks in it. Both map benchmarks get the same map from large_map
// before their timed loop, so building it is not measured.
constexpr std::array<std::string_view, 12> kSymbols = {
    "Bb7", "F#m7b5/C", "C6/9", "Ebmaj7(#11)", "C7(b9, #11)", "Am", "G/B", "Dm9", "C-7", "Ch", "Fmaj13#11", "E7alt"};

void BM_ParseChordSymbols(benchmark::State& state) {
  std::size_t parsed = 0;
  for (auto _ : state) {
    for (std::string_view symbol : kSymbols) {
      auto chord = qz::harmony::ChordSymbol::parse(symbol);
      benchmark::DoNotOptimize(chord);
      // Adds 1 for a symbol that parsed and 0 otherwise, so the item rate counts successful
      // parses, not attempts.
      parsed += chord.has_value();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(parsed));
}
BENCHMARK(BM_ParseChordSymbols);

// 65536 segments alternating 4/4 and 7/8 (the first at tick 0), each two bars long.
qz::rhythm::MeterMap large_map() {
  using namespace qz::rhythm;
  std::vector<MeterPoint> points;
  points.reserve(kMaxMeterPoints);
  Tick tick = 0;
  for (std::size_t i = 0; i < kMaxMeterPoints; ++i) {
    const TimeSignature meter = (i % 2 == 0) ? TimeSignature{4, 4} : TimeSignature{7, 8};
    points.push_back(MeterPoint{{}, tick, 0, meter});
    // Two bars: at 960 ticks a quarter, 4/4 takes 4 * 960 = 3840 ticks and 7/8 takes 7 * 480 =
    // 3360.
    tick += (i % 2 == 0) ? 2 * 3840 : 2 * 3360;
  }
  return *MeterMap::make({4, 4}, 960, tick, points, 0);
}

void BM_WalkBarsOfLargeMeterMap(benchmark::State& state) {
  const qz::rhythm::MeterMap map = large_map();
  std::size_t pieces = 0;
  for (auto _ : state) {
    qz::rhythm::BarPositions walk(map, 0, map.length_ticks());
    qz::rhythm::Tick sum = 0;
    while (auto piece = walk.next()) {
      sum += piece->position.bar;
      ++pieces;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(pieces));
}
BENCHMARK(BM_WalkBarsOfLargeMeterMap)->Unit(benchmark::kMillisecond);

void BM_PositionAtInLargeMeterMap(benchmark::State& state) {
  const qz::rhythm::MeterMap map = large_map();
  qz::rhythm::Tick tick = 0;
  // For 65536 segments the length is 471859200 ticks and step 115115. 4099 steps end 2815 ticks
  // short, so the wrap lands on 112300 and the next pass probes other ticks.
  const qz::rhythm::Tick step = map.length_ticks() / 4099;
  for (auto _ : state) {
    auto position = map.position_at(tick);
    benchmark::DoNotOptimize(position);
    tick = (tick + step) % map.length_ticks();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PositionAtInLargeMeterMap);

}  // namespace
