// Keyboard comping of the opening chart (C, Am, F, G at 90 BPM) and of a
// 32-bar chart (four eight-bar sections, two chords a bar, played AABA with
// a repeated last A): building the capture (voicing, phrasing, part checks
// and the plan's validation, which projects again), projecting it alone, and
// the voicer over the 32-bar section sources.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/model/keyboard_part.hpp"
#include "arranger-core/comp/keys/voicing.hpp"
#include "sequencer-core/model/performance.hpp"

namespace {

using namespace qz;
using arranger::Accompaniment;
using arranger::KeyboardPart;

// What one benchmark needs ready before timing: the song as written, its compiled performance, the
// settings, and a plan that so far holds only timing and occurrences.
// KeyboardPart::build_for_section takes all four.
struct Chart {
  sequencer::Song song;
  sequencer::CompiledPerformance performed;
  arranger::SectionSettings settings;
  Accompaniment plan;
};

// Compiles the song and starts the plan from the result. The song is moved into the chart first
// and compiled from there, since the parameter is empty of use after the move.
Chart prepare(sequencer::Song song, sequencer::PerformanceSequence sequence) {
  Chart c;
  c.song = std::move(song);
  c.performed = *sequencer::Song::compile_performance(c.song, sequence);
  c.settings.style_id = "pop";
  c.settings.generation_options.keyboard = arranger::KeyboardSettings{2, 0, 0};
  c.plan.schema_version = 2;
  // Tempo, meter, resolution and length come from the compiled performance, not from the written
  // song, so that they agree with the occurrences copied below when sections are repeated or
  // reordered.
  c.plan.tempo = c.performed.song.tempo_bpm;
  c.plan.time_signature = c.performed.song.time_signature;
  c.plan.ticks_per_quarter = c.performed.song.ticks_per_quarter;
  c.plan.timeline_length = c.performed.song.length_ticks;
  c.plan.occurrences = c.performed.occurrences;
  return c;
}

// The empty sequence names no section order, unlike the 32-bar chart below.
Chart opening() { return prepare(*sequencer::Song::four_chord_session({"C", "Am", "F", "G"}, 90.0f), {}); }

// Writes 64 half-bar chords in four sections of 16. The table holds 32 symbols, so sections C and
// D take the same chords as A and B.
Chart thirty_two_bars() {
  constexpr std::array<const char*, 32> kChords = {"Cmaj7",  "A7",     "Dm7",   "G7",  "Em7", "A7b9", "Dm9",   "G13",
                                                   "Cmaj7",  "C7",     "Fmaj7", "Bb7", "Em7", "A7",   "Dm7",   "G7",
                                                   "F#m7b5", "B7",     "Em7",   "A7",  "Dm7", "G7",   "Cmaj7", "Ebdim7",
                                                   "Dm7",    "G7sus4", "Em7",   "A7",  "Dm7", "G7",   "C6/9",  "C6/9"};
  sequencer::Song song;
  song.title = "Thirty-two bars";
  song.tempo_bpm = 132.0f;
  song.ticks_per_quarter = 960;
  // Two quarter notes at 960 ticks each, half of a four-quarter bar.
  constexpr std::uint64_t kHalfBar = 1920;
  for (std::size_t s = 0; s < 4; ++s) {
    // Gives "A" to "D" for s = 0 to 3. The sequence passed to prepare() refers to the sections by
    // these letters, so the two must change together.
    const std::string id(1, static_cast<char>('A' + s));
    song.sections.push_back(
        {id, id, s * 8 * 2 * kHalfBar, (s + 1) * 8 * 2 * kHalfBar, 1.0f, static_cast<std::uint8_t>(s)});
    for (std::size_t i = 0; i < 16; ++i) {
      sequencer::SongChord chord;
      // Numbered through the whole song, chord-0 to chord-63, so that ids do not repeat from
      // section to section.
      chord.id = "chord-" + std::to_string(s * 16 + i);
      chord.source = "user";
      // Chords follow each other without gaps: the first of section B (s = 1, i = 0) starts at 16
      // * 1920 = 30720, exactly where section A ends.
      chord.start_tick = (s * 16 + i) * kHalfBar;
      chord.length_ticks = kHalfBar;
      (void)chord.set_symbol_text(kChords[(s * 16 + i) % kChords.size()]);
      song.chords.push_back(chord);
    }
  }
  // 64 half bars, 122880 ticks, which is also the end of section D.
  song.length_ticks = 4 * 16 * kHalfBar;
  return prepare(std::move(song), {{{"a1", "A", 2}, {"b", "B", 1}, {"c", "C", 1}, {"d", "D", 1}, {"a2", "A", 1}}});
}

// Untimed helper for charts known to build: it unwraps the result without a test. The timed loop
// in run_build makes the call itself so that it can report an error.
Accompaniment build(const Chart& c) {
  return *KeyboardPart::build_for_section(c.song, c.performed, c.settings, {}, nullptr, c.plan);
}

void run_build(benchmark::State& state, const Chart& c) {
  for (auto _ : state) {
    auto plan = KeyboardPart::build_for_section(c.song, c.performed, c.settings, {}, nullptr, c.plan);
    if (!plan) state.SkipWithError(message(plan.error()).c_str());
    benchmark::DoNotOptimize(plan);
  }
  // Builds once more after the loop, so that counting notes adds nothing to the measured time.
  const Accompaniment plan = build(c);
  std::size_t notes = 0;
  // Sums the notes stored in the capture's parts; run_project counts the notes of the projected
  // events instead, under another counter name.
  for (const auto& [id, part] : plan.keyboard_capture->parts) notes += part.performance.notes.size();
  state.counters["part_notes"] = static_cast<double>(notes);
}

void run_project(benchmark::State& state, const Chart& c) {
  // The capture is built once outside the loop, leaving only the projection to be timed.
  const Accompaniment plan = build(c);
  std::size_t notes = 0;
  for (auto _ : state) {
    auto events = KeyboardPart::project_events(*plan.keyboard_capture);
    if (!events) state.SkipWithError(events.error().c_str());
    // Overwritten, not added up, so the counter is the note count of one projection.
    notes = events->notes.size();
    benchmark::DoNotOptimize(events);
  }
  state.counters["performed_notes"] = static_cast<double>(notes);
}

void BM_BuildOpeningChart(benchmark::State& state) { run_build(state, opening()); }
void BM_ProjectOpeningChart(benchmark::State& state) { run_project(state, opening()); }
void BM_Build32Bars(benchmark::State& state) { run_build(state, thirty_two_bars()); }
void BM_Project32Bars(benchmark::State& state) { run_project(state, thirty_two_bars()); }

void BM_Validate32BarsPlan(benchmark::State& state) {
  const Accompaniment plan = build(thirty_two_bars());
  for (auto _ : state) benchmark::DoNotOptimize(Accompaniment::validate(plan));
}

// Splits the written song into one source per section before timing, then voices all four in each
// iteration.
void BM_Voice32BarsSources(benchmark::State& state) {
  const Chart c = thirty_two_bars();
  std::vector<sequencer::Song> sources;
  for (const auto& section : c.song.sections) {
    // Copies the whole song to keep its tempo, resolution and sections, then replaces the chords.
    sequencer::Song source = c.song;  // the section's chords only
    source.chords.clear();
    for (const auto& chord : c.song.chords) {
      // The end is exclusive, so the chord at tick 30720 goes to section B and not to A as well;
      // each chord lands in one source.
      if (chord.start_tick >= section.start_tick && chord.start_tick < section.end_tick) source.chords.push_back(chord);
    }
    sources.push_back(std::move(source));
  }
  for (auto _ : state) {
    for (const auto& source : sources) benchmark::DoNotOptimize(arranger::harmony::voice_keyboard_part(source));
  }
  // Counts written chords, 64 per iteration; repeats in the performance do not add to it.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(c.song.chords.size()));
}

BENCHMARK(BM_BuildOpeningChart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectOpeningChart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Build32Bars)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Project32Bars)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Validate32BarsPlan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Voice32BarsSources)->Unit(benchmark::kMicrosecond);

}  // namespace
