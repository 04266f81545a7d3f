#pragma once
// Small hand-written fixtures of the bass repair tests: bass notes, a
// source bass map and its notes mapped one occurrence per source.

#include <cstdint>
#include <string>
#include <vector>

#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"
#include "arranger-core/accompaniment/section_arrangement/bass_repair/repair_records.hpp"

namespace qz::arranger::bass_repair_testing {

// A one-section 4/4 chart of C at 480 ticks per quarter.
inline sequencer::Song song_of(std::uint64_t length, float tempo = 120.0f) {
  sequencer::Song song = testing::chart(4, 4, 480, length, {{"C", 0, length}});
  song.tempo_bpm = tempo;
  return song;
}

inline PartEvent bass_note(std::uint64_t start, std::uint8_t pitch, BassNoteRole role = BassNoteRole::Root,
                           std::uint64_t length = 480, std::uint8_t accent = 1) {
  PartEvent e;
  e.start = start;
  e.length = length;
  e.pitch = pitch;
  e.velocity = 90;
  e.accent = accent;
  e.role = static_cast<std::uint8_t>(role);
  e.articulation = static_cast<std::uint8_t>(BassArticulation::Finger);
  return e;
}

inline SourceBass source_of(std::vector<PartEvent> written, bool repairable = true, BassKind kind = BassKind::Finger) {
  SourceBass bass;
  bass.projected.assign(written.begin(), written.end());
  bass.written = std::move(written);
  bass.repairable = repairable;
  bass.kind = kind;
  return bass;
}

// The projected notes of the sources, each source once, in key order.
inline std::vector<MappedBassNote> mapped_once(const SourceBassMap& map) {
  std::vector<MappedBassNote> out;
  for (const auto& [key, bass] : map) {
    for (std::size_t i = 0; i < bass.projected.size(); ++i) {
      if (bass.projected[i]) out.push_back({{key, i}, *bass.projected[i]});
    }
  }
  return out;
}

inline RepairWindow window_of(std::uint64_t count, BassKind technique = BassKind::Finger) {
  RepairWindow w;
  w.technique = technique;
  for (std::uint64_t i = 0; i < count; ++i) w.notes.push_back(i);
  return w;
}

}  // namespace qz::arranger::bass_repair_testing
