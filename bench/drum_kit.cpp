// The drum-kit limb planner and its witness check over played drum controls:
// every strike copies its bar's kick and closed hi-hat, accented, so every
// stroke is required. 120 BPM, 960 ticks per quarter; 32 bars of eighth and
// sixteenth strikes, and 128 bars of sixteenths (4096 events, the limit).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "arranger-core/model/drum_kit.hpp"
#include "sequencer-core/drums/drum_piece.hpp"

namespace {

using qz::arranger::PartEvent;
using qz::arranger::Tick;
using qz::sequencer::DrumPiece;

constexpr Tick kBar = 3840;
// Used both for the song and for the planner and verifier calls, so the two tempos agree.
constexpr float kTempo = 120.0f;

// The events carry ticks of this song, so the two are built and passed on together.
struct Chart {
  qz::sequencer::Song song;
  std::vector<PartEvent> events;
};

// Builds strikes evenly spaced over one section and one chord that span the whole song. per_bar
// must divide 3840 exactly to keep the strikes on the bar lines: 8 gives a step of 480 ticks, 16
// gives 240.
Chart played(Tick bars, Tick per_bar) {
  Chart chart;
  chart.song.title = "played";
  chart.song.time_signature = {4, 4};
  chart.song.ticks_per_quarter = 960;
  chart.song.tempo_bpm = kTempo;
  chart.song.length_ticks = bars * kBar;
  chart.song.sections.push_back({"A", "Verse", 0, bars * kBar, 1.0f, 0});
  qz::sequencer::SongChord chord;
  // Strings, not literals, assigned: GCC 12 at -O3 warns falsely
  // (-Wrestrict) on assigning these literals here.
  chord.id = std::string("c0");
  chord.symbol = std::string("C");
  chord.length_ticks = bars * kBar;
  chart.song.chords.push_back(chord);
  const Tick step = kBar / per_bar;
  for (Tick t = 0; t < bars * kBar; t += step) {
    // Both pieces strike on the same tick, so each step adds two events: 32 bars of 16 steps make
    // 1024.
    for (const DrumPiece piece : {DrumPiece::Kick, DrumPiece::ClosedHiHat}) {
      PartEvent e;
      e.start = t;
      // The cap gives eighths and sixteenths the same length of 240 ticks, so the two charts
      // differ in spacing, not in note length.
      e.length = std::min<Tick>(step, 240);
      e.role = static_cast<std::uint8_t>(piece);
      e.accent = 1;
      e.velocity = 100;
      chart.events.push_back(e);
    }
  }
  return chart;
}

// Times planning alone; the chart and the kit profile are made once before the loop.
void plan(benchmark::State& state, Tick bars, Tick per_bar) {
  const Chart chart = played(bars, per_bar);
  const auto profile = qz::arranger::DrumKitProfile::default_profile();
  for (auto _ : state) {
    auto result = qz::arranger::planning::plan_drum_kit_limbs(profile, chart.song, chart.events, kTempo);
    if (!result) state.SkipWithError("planning failed");
    benchmark::DoNotOptimize(result);
  }
  // Counts events rather than plans, so the reported rate can be compared between charts of
  // different size.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(chart.events.size()));
}

// Plans once, untimed, and then checks that same plan in each iteration. The verifier gets the
// profile, song, events and tempo the plan was made from. If planning fails there is nothing to
// check, so it returns before the loop starts.
void verify(benchmark::State& state, Tick bars, Tick per_bar) {
  const Chart chart = played(bars, per_bar);
  const auto profile = qz::arranger::DrumKitProfile::default_profile();
  const auto planned = qz::arranger::planning::plan_drum_kit_limbs(profile, chart.song, chart.events, kTempo);
  if (!planned) {
    state.SkipWithError("planning failed");
    return;
  }
  for (auto _ : state) {
    auto result = qz::arranger::planning::verify_drum_kit_plan(profile, chart.song, chart.events, kTempo, *planned);
    if (!result) state.SkipWithError("verification failed");
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(chart.events.size()));
}

// The smallest load: 32 bars of 8 strikes with two events each, 512 in all.
void BM_DrumKitPlan32BarsEighths(benchmark::State& state) { plan(state, 32, 8); }
void BM_DrumKitPlan32BarsSixteenths(benchmark::State& state) { plan(state, 32, 16); }
// Four times the events of the 32-bar sixteenths at the same density, so a falling item rate
// between the two shows cost growing faster than the chart.
void BM_DrumKitPlan128BarsSixteenths(benchmark::State& state) { plan(state, 128, 16); }
void BM_DrumKitVerify32BarsSixteenths(benchmark::State& state) { verify(state, 32, 16); }
void BM_DrumKitVerify128BarsSixteenths(benchmark::State& state) { verify(state, 128, 16); }

BENCHMARK(BM_DrumKitPlan32BarsEighths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrumKitPlan32BarsSixteenths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrumKitPlan128BarsSixteenths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrumKitVerify32BarsSixteenths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrumKitVerify128BarsSixteenths)->Unit(benchmark::kMillisecond);

}  // namespace
