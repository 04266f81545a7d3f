// The band guitar of a 32-bar chart: four eight-bar sections (verse,
// chorus, verse, bridge) captured per section with the catalog builder,
// their boundaries admitted, the performed part assembled and the plan
// finished and validated; and the re-check a stored plan's guitar gets.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>
#include <vector>

#include "arranger-core/accompaniment/band/guitar_capture.hpp"
#include "arranger-core/guitar/builder.hpp"
#include "arranger-core/guitar/capture.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace {

using qz::arranger::Tick;
constexpr Tick kBar = 3840;  // 4/4 at 960 ticks per quarter

// One symbol stands for one bar. The length 8 is also fixed in the parameter type of add and in
// its section end, so all three have to change together.
constexpr std::array<std::string_view, 8> kVerse = {"C", "G/B", "Am", "F", "C/G", "Dm7", "G7", "C"};
constexpr std::array<std::string_view, 8> kChorus = {"F", "G", "Em", "Am", "Dm", "G", "C", "C"};
constexpr std::array<std::string_view, 8> kBridge = {"Am", "Em", "F", "C", "Dm", "Am", "G7", "G"};

// Lays the sections end to end: at is the running tick, moved on one bar per chord, so the order
// of the add calls is the order of the song.
qz::sequencer::Song chart() {
  qz::sequencer::Song song;
  song.tempo_bpm = 100.0f;
  Tick at = 0;
  int n = 0;
  auto add = [&](const char* id, const std::array<std::string_view, 8>& symbols) {
    // Pushed before the loop, while at is still the section's first tick; the chorus, for example,
    // gets 30720 to 61440.
    song.sections.push_back({id, id, at, at + 8 * kBar, 1.0f, 10});
    for (const std::string_view symbol : symbols) {
      // The result is used without a test, so the tables may hold only symbols that the parser
      // accepts.
      const auto parsed = qz::harmony::ChordSymbol::parse(symbol);
      qz::sequencer::SongChord chord;
      chord.id = "chord-" + std::to_string(++n);
      chord.source = "user";
      chord.symbol = parsed->text;
      chord.root = parsed->root;
      chord.bass = parsed->bass;
      chord.quality = qz::sequencer::chord_quality_code(parsed->quality);
      chord.start_tick = at;
      chord.length_ticks = kBar;
      song.chords.push_back(chord);
      at += kBar;
    }
  };
  // The two verses share their chords but need distinct ids, because Band keys its settings map by
  // section id and equal ids would fall into one entry.
  add("verse-1", kVerse);
  add("chorus", kChorus);
  add("verse-2", kVerse);
  add("bridge", kBridge);
  // By now at is one past the last chord: 4 sections of 8 bars of 3840 ticks, 122880.
  song.length_ticks = at;
  return song;
}

// Holds the inputs that both benchmarks prepare before timing. The song is built by its member
// initializer, so it is complete when the constructor body compiles it.
struct Band {
  qz::sequencer::Song song = chart();
  qz::sequencer::CompiledPerformance performance;
  qz::arranger::SectionSettings band;
  std::map<std::string, qz::arranger::SectionSettings> sections;
  qz::arranger::Accompaniment plan;

  Band() {
    performance = *qz::sequencer::Song::compile_performance(song, qz::sequencer::Song::default_sequence(song));
    band.style_id = "pop";
    qz::arranger::GuitarConfig config;
    config.revision = qz::arranger::GuitarConfig::kCatalogRevision;
    band.generation_options.guitar = config;
    // Copies the settings, so band has to be filled in before this loop.
    for (const auto& s : song.sections) sections[s.id] = band;
    plan.schema_version = 2;
    plan.tempo = song.tempo_bpm;
    plan.ticks_per_quarter = song.ticks_per_quarter;
    plan.timeline_length = song.length_ticks;
    plan.occurrences = performance.occurrences;
    plan.section_settings = sections;
  }

  // Captures the sections first, then hands the sources over to the finisher with the plan header.
  // Being const, it starts from the same inputs on each call.
  qz::arranger::Accompaniment generate() const {
    auto sources = qz::arranger::guitar_capture::capture_band_guitar(song, performance, band, sections, false, nullptr);
    return *qz::arranger::guitar_finish::finish_guitar(
        {performance, band, sections, false, std::move(*sources), nullptr, plan});
  }
};

// Building the chart and compiling it stay outside the loop; capture, finish and the release of
// each plan are timed.
void BandGuitar32Bars(benchmark::State& state) {
  const Band b;
  for (auto _ : state) {
    auto plan = b.generate();
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BandGuitar32Bars)->Unit(benchmark::kMillisecond);

// Generates one plan up front and times only the two checks on it. The second check reads the
// plan's captured guitar, so the finisher must have set it.
void StoredGuitarRecheck32Bars(benchmark::State& state) {
  const Band b;
  const auto plan = b.generate();
  for (auto _ : state) {
    auto checked = qz::arranger::Accompaniment::validate(plan);
    auto composed = qz::arranger::guitar_capture::check_captured_performance(*plan.guitar_capture, b.performance.song);
    benchmark::DoNotOptimize(checked);
    benchmark::DoNotOptimize(composed);
  }
}
BENCHMARK(StoredGuitarRecheck32Bars)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
