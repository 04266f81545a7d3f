// Songs, chords and meter maps are used from several threads at once: every
// operation must give the same result on any thread at any time.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "harmony-core/chord/chord_symbol.hpp"
#include "sequencer-core/model/performance.hpp"

namespace qz::sequencer {
namespace {

// Everything one run produces; the defaulted comparison covers the performed song and its
// occurrences too.
struct Outcome {
  std::vector<std::string> spellings;
  CompiledPerformance performance;
  std::vector<MeterPoint> sliced_points;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome work() {
  Outcome out;
  // A failed parse adds its message instead of a spelling, so error texts are compared across
  // threads as well.
  for (const char* text : {"Bb7", "C6/9/G", "Ebmaj7(#11)", "C-7", "H7", "F#m7b5/C"}) {
    const auto chord = harmony::ChordSymbol::parse(text);
    out.spellings.push_back(chord ? chord->text : harmony::message(chord.error()));
  }
  Song song = *Song::four_chord_session({"C", "Am7", "Fmaj7", "G7sus4"}, 100.0f);
  // Meter points and playback instructions are refused below schema 3.
  song.schema_version = 3;
  song.meter_points = {{{}, 7680, 0, {3, 4}}, {{2, 3}, 10560, 0, {5, 8}}};
  song.sections = {{"a", "A", 0, 7680}, {"b", "B", 7680, 15360}};
  song.playback_instructions = {{0, 7680, 2, InstructionPart::Drums}};
  // Two passes of b and three of a, each 7680 ticks long, give 38400 performed ticks, so the slice
  // up to 30000 below lies inside the performance.
  const PerformanceSequence sequence{{{"s1", "b", 2}, {"s2", "a", 3}}};
  out.performance = *Song::compile_performance(song, sequence);
  out.sliced_points = Song::meter_map(out.performance.song)->slice(1000, 30000)->significant_points();
  return out;
}

TEST(Concurrency, SongOperationsAgreeAcrossThreads) {
  const Outcome expected = work();
  constexpr int kThreads = 8;
  // Sized before the threads start: each thread writes only its own element and the vector never
  // reallocates under them.
  std::vector<Outcome> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&results, i] {
      for (int round = 0; round < 20; ++round) results[static_cast<std::size_t>(i)] = work();
    });
  }
  // Joining first makes the threads' writes visible here, so the results need no lock.
  for (auto& t : threads) t.join();
  for (const Outcome& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace qz::sequencer
