// Standard MIDI File export of 262,144 notes over 128 tracks, with the track
// chunks encoded on the task pool and in order.
#include <benchmark/benchmark.h>

#include <vector>

#include "midi-core/files/write/encode.hpp"

namespace {

using namespace qz::midi;

struct Performance {
  SmfExport header{0, 500000, 480};
  std::vector<SmfTrack> tracks;
  std::vector<SmfControl> controls;
  SmfTempoInfo tempo;
  std::vector<SmfMeterChange> meters;
};

// Makes the same notes at every call, so the parallel and sequential runs encode equal input.
Performance build() {
  constexpr std::size_t kTracks = 128;
  // 262144 / 128 = 2048 notes per track. The rate counters below repeat the total as a literal and
  // must follow any change here.
  constexpr std::size_t kNotes = 262144 / kTracks;
  Performance p;
  p.tracks.resize(kTracks);
  Tick length = 0;
  for (std::size_t t = 0; t < kTracks; ++t) {
    SmfTrack& track = p.tracks[t];
    track.name = "track " + std::to_string(t);
    // MIDI has 16 channels, so tracks share them: track 17 is on channel 1 again.
    track.channel = static_cast<std::uint8_t>(t % 16);
    track.program = static_cast<std::uint8_t>(t % 128);
    track.notes.reserve(kNotes);
    for (std::size_t n = 0; n < kNotes; ++n) {
      // A note every 120 ticks, shifted by 0 to 4 ticks so that neighbouring tracks do not start
      // together.
      const Tick start = n * 120 + (t % 5);
      // Lengths cycle through 90, 150 and 210 ticks, so some notes overlap the next. Pitches stay
      // within 24 to 103 and return only after 16 notes, so overlapping notes of a track differ in
      // pitch. Velocity runs from 1 to 127, since a MIDI note-on with velocity 0 means note-off.
      track.notes.push_back(SmfNote{start, start + 90 + (n % 3) * 60, static_cast<std::uint8_t>(24 + (n * 5 + t) % 80),
                                    static_cast<std::uint8_t>(1 + (n * 11) % 127)});
      // 210 is the longest note, so the length covers every note's end; it comes to 2047 * 120 + 4
      // + 210 = 245854.
      length = std::max(length, start + 210);
    }
  }
  p.header.length = length;
  // Microseconds per quarter note: 120 BPM, then 150 BPM from the middle.
  p.tempo.tempo_map = {{0, 500000}, {length / 2, 400000}};
  p.tempo.initial_time_signature = SmfTimeSignature{4, 4};
  p.meters = {{length / 3, 7, 8}};
  return p;
}

void encode(benchmark::State& state, qz::codec::SmfWriteMode mode) {
  const Performance p = build();
  for (auto _ : state) {
    auto bytes = SmfExport::encode(p.header, p.tracks, p.controls, p.tempo, p.meters, mode);
    if (!bytes) state.SkipWithError(message(bytes.error()).c_str());
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["notes_per_second"] =
      benchmark::Counter(262144.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The chunk writer alone, over the event lists the export hands it.
void write_chunks(benchmark::State& state, qz::codec::SmfWriteMode mode) {
  const Performance p = build();
  std::vector<std::vector<qz::codec::SmfEvent>> lists;
  // The tempo track goes first, as a format 1 file expects, followed by 128 part tracks: 129
  // lists.
  lists.push_back(SmfExport::tempo_track(p.header, p.tempo, p.meters));
  for (const SmfTrack& track : p.tracks) lists.push_back(SmfExport::part_track(p.header, track, {}));
  for (auto _ : state) {
    auto bytes = qz::codec::write_smf({1, 480}, lists, mode);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["notes_per_second"] =
      benchmark::Counter(262144.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SmfChunksParallel(benchmark::State& state) { write_chunks(state, qz::codec::SmfWriteMode::Parallel); }
void BM_SmfChunksSequential(benchmark::State& state) { write_chunks(state, qz::codec::SmfWriteMode::Sequential); }
// Wall time, because the calling thread's CPU time would leave out work done on the pool.
BENCHMARK(BM_SmfChunksParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmfChunksSequential)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmfExportParallel(benchmark::State& state) { encode(state, qz::codec::SmfWriteMode::Parallel); }
void BM_SmfExportSequential(benchmark::State& state) { encode(state, qz::codec::SmfWriteMode::Sequential); }
BENCHMARK(BM_SmfExportParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmfExportSequential)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
