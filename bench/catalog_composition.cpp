// Composing the catalog drum and bass events of a chart, and the finished
// section parts (fills, humanising, the drummer's recovery check, bass
// placement and the playability check at the style's tempo ceiling), one
// benchmark per built-in style (argument: the sub-genre code) at 32 and 256
// bars side by side: a composer whose cost per bar grows with the chart's
// length shows it in "growth" (see length_growth.hpp for the counters).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "arranger-core/accompaniment/generate/engine/bass_score.hpp"
#include "arranger-core/accompaniment/generate/engine/catalog_composition/bass.hpp"
#include "arranger-core/accompaniment/generate/engine/catalog_composition/score.hpp"
#include "arranger-core/accompaniment/generate/engine/policy_parts.hpp"
#include "arranger-core/style/registry.hpp"
#include "length_growth.hpp"

namespace {

using namespace qz::arranger;

// Bars of 4/4 at 960 ticks per quarter: a four-bar progression with a slash
// chord and a bar of two chords, in two sections.
qz::sequencer::Song chart_of(std::uint64_t bars) {
  constexpr std::uint64_t kBar = 3840;
  const char* progression[] = {"Cmaj7", "Am7", "Dm7", "G7/B", "Em7", "A7", "Dm7", "G7"};
  qz::sequencer::Song song;
  song.time_signature = {4, 4};
  song.ticks_per_quarter = 960;
  song.length_ticks = bars * kBar;
  song.sections.push_back({"A", "Verse", 0, bars / 2 * kBar, 1.0f, 0});
  song.sections.push_back({"B", "Chorus", bars / 2 * kBar, bars * kBar, 1.0f, 4});
  for (std::uint64_t bar = 0; bar < bars; ++bar) {
    const bool split = bar % 4 == 3;
    for (std::uint64_t half = 0; half < (split ? 2u : 1u); ++half) {
      qz::sequencer::SongChord chord;
      // Not "c" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on that.
      chord.id = std::string(1, 'c').append(std::to_string(song.chords.size()));
      chord.symbol = progression[(2 * bar + half) % 8];
      chord.start_tick = bar * kBar + half * kBar / 2;
      chord.length_ticks = split ? kBar / 2 : kBar;
      song.chords.push_back(std::move(chord));
    }
  }
  return song;
}

const StyleManifest* style_of(std::int64_t code) {
  for (const StyleManifest& m : registry::builtin_manifests()) {
    if (m.catalogRecipe && static_cast<std::int64_t>(*m.catalogRecipe) == code) return &m;
  }
  return nullptr;
}

// A chart and its chord indices, in order.
struct Chart {
  qz::sequencer::Song song;
  std::vector<std::uint64_t> indices;

  explicit Chart(std::uint64_t bars) : song(chart_of(bars)), indices(song.chords.size()) {
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
  }
};

constexpr std::uint64_t kShort = 32;
constexpr std::uint64_t kLong = 256;

void BM_ComposeCatalogDrumsAndBass(benchmark::State& state) {
  const StyleManifest* style = style_of(state.range(0));
  state.SetLabel(style->id);
  const Chart short_chart(kShort);
  const Chart long_chart(kLong);
  const GenerationOptions options;
  qz::bench::measure_growth(state, kShort, kLong, [&](std::uint64_t bars) -> std::string {
    const qz::sequencer::Song& song = (bars == kShort ? short_chart : long_chart).song;
    auto drums = catalog_composition::compose_catalog_drum_part(song, *style, options);
    auto bass = catalog_composition::compose_catalog_bass_part(song, *style, options);
    if (!drums || !bass) return "composition failed";
    benchmark::DoNotOptimize(drums->data());
    benchmark::DoNotOptimize(bass->data());
    return {};
  });
}
BENCHMARK(BM_ComposeCatalogDrumsAndBass)->DenseRange(0, 53)->Unit(benchmark::kMillisecond);

void BM_ComposeFinishedSectionParts(benchmark::State& state) {
  const StyleManifest* style = style_of(state.range(0));
  state.SetLabel(style->id);
  const Chart short_chart(kShort);
  const Chart long_chart(kLong);
  const GenerationOptions options;
  qz::bench::measure_growth(state, kShort, kLong, [&](std::uint64_t bars) -> std::string {
    const Chart& chart = bars == kShort ? short_chart : long_chart;
    auto drums = policy_parts::compose_section_parts(chart.song, chart.indices, *style, options, style->maximumBpm);
    auto bass = bass_score::score_bass(chart.song, chart.indices, *style, options, style->maximumBpm);
    if (!drums || !bass) return "composition failed";
    benchmark::DoNotOptimize(drums->data());
    benchmark::DoNotOptimize(bass->data());
    return {};
  });
}
BENCHMARK(BM_ComposeFinishedSectionParts)->DenseRange(0, 53)->Unit(benchmark::kMillisecond);

}  // namespace
