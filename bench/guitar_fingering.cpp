// Catalog fingering planning for a 32-bar chart: one voicing search per
// distinct chord text, then the physically checked phrase arrangement over
// all 32 spans; and the same chart as a looping part.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>
#include <vector>

#include "arranger-core/guitar/fingerings.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace {

using qz::arranger::Tick;

// Four eight-bar phrases mixing open, barre, slash and extended chords.
constexpr std::array<std::string_view, 32> kChart = {
    "C",  "G/B", "Am", "F",    "C/G", "Dm7", "G7",  "C",   "E", "A",   "B7", "F#m",   "D/F#",  "Bm", "C#m", "E",
    "A7", "D9",  "A7", "E7#9", "D13", "A7",  "Em9", "A13", "G", "G/B", "C",  "Cadd9", "Dsus4", "D",  "Em",  "G"};

// Lays the chord texts end to end, one per bar with no gaps, inside a single section. Each text
// has to be one the parser accepts, because the result is read without a test.
qz::sequencer::Song chart() {
  qz::sequencer::Song song;
  constexpr Tick kBar = 3840;
  for (std::size_t n = 0; n < kChart.size(); ++n) {
    const auto parsed = qz::harmony::ChordSymbol::parse(kChart[n]);
    qz::sequencer::SongChord chord;
    // Numbered by position from 1, so repeated symbols stay distinct: the three "A7" bars become
    // chord-17, chord-19 and chord-22.
    chord.id = "chord-" + std::to_string(n + 1);
    chord.symbol = parsed->text;
    chord.root = parsed->root;
    chord.bass = parsed->bass;
    chord.quality = qz::sequencer::chord_quality_code(parsed->quality);
    chord.start_tick = n * kBar;
    chord.length_ticks = kBar;
    song.chords.push_back(chord);
  }
  // The section and the song end at the same tick, 32 * 3840 = 122880, where the last chord,
  // starting at 119040, also ends.
  song.sections.push_back({"section-a", "A", 0, kChart.size() * kBar, 1.0f, 10});
  song.length_ticks = kChart.size() * kBar;
  return song;
}

// Song, anchors and config are made before the loop, so only the planning is timed. `loops` is the
// one input that differs between the two benchmarks.
void plan(benchmark::State& state, std::uint8_t loops) {
  const auto song = chart();
  std::vector<Tick> anchors;
  // One anchor per chord, at its start: 0, 3840, 7680 and so on.
  for (const auto& c : song.chords) anchors.push_back(c.start_tick);
  qz::arranger::GuitarConfig config;
  config.revision = qz::arranger::GuitarConfig::kCatalogRevision;
  config.loops = loops;
  for (auto _ : state) {
    auto entries = qz::arranger::catalog::plan_catalog_fingerings(song, config, 320.0f, anchors);
    if (!entries) state.SkipWithError("planning failed");
    benchmark::DoNotOptimize(entries);
  }
  // An item is a chord, so ten iterations count as 320 items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kChart.size()));
}

void BM_CatalogFingerings32Bars(benchmark::State& state) { plan(state, 0); }
void BM_CatalogFingerings32BarsLooped(benchmark::State& state) { plan(state, 1); }

BENCHMARK(BM_CatalogFingerings32Bars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogFingerings32BarsLooped)->Unit(benchmark::kMillisecond);

}  // namespace
