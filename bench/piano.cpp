// Real-time factor of the piano: seconds of 48 kHz audio rendered per second
// of CPU time with 24 voices sounding, in device-sized blocks.
#include "synth-core/instruments/piano/instrument.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using qz::synth::PianoInstrument;

constexpr float kRate = 48000.0f;
constexpr std::uint32_t kVoices = PianoInstrument::kKeysRolePolyphony;

// Keys 36 to 82: every voice keeps all 20 partials at 48 kHz.
void strike_all(PianoInstrument& piano) {
  for (std::uint32_t i = 0; i < kVoices; ++i) {
    piano.note(static_cast<std::uint8_t>(36 + 2 * i), 0.0f, 0.8f);
  }
}

void BM_PianoRealTimeFactor(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  auto piano = PianoInstrument::build(kRate, kVoices);
  piano.set_sustain(true);
  strike_all(piano);
  std::vector<float> left(block, 0.0f), right(block, 0.0f);
  std::size_t since_strike = 0;
  bool all_sounding = true;
  for (auto _ : state) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    piano.render(left, right);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    benchmark::ClobberMemory();
    // Re-strike twice a second so that no voice decays away mid-run.
    since_strike += block;
    if (since_strike >= 24000) {
      all_sounding = all_sounding && piano.pool().sounding_count() == kVoices;
      strike_all(piano);
      since_strike = 0;
    }
  }
  if (!all_sounding || piano.pool().sounding_count() != kVoices) {
    state.SkipWithError("not every voice was sounding");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(block));
  state.counters["realtime_factor"] = benchmark::Counter(
      static_cast<double>(block) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_PianoRealTimeFactor)->Arg(256)->Arg(1024);

}  // namespace
