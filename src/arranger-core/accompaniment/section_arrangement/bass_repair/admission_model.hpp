#pragma once
// Admission model: three judgements the bass repair makes about a
// candidate projection, pure functions of the mapped notes and the source
// bass map: which notes are played with which right-hand technique (and
// where it changes), whether the projection keeps the written contour, and
// a readable notice for every change between finger and pick, measured
// against a base policy (30 ms per attack, 8 ms per string crossed, 18 ms
// per fret of hand shift). Notices never refuse anything.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "arranger-core/accompaniment/section_arrangement/bass_repair/repair_records.hpp"
#include "arranger-core/model/fretboard_reachability.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

struct TechniqueGroup {
  BassKind technique = BassKind::Finger;
  std::vector<std::uint64_t> notes;  // ascending mapped-note indices

  friend bool operator==(const TechniqueGroup&, const TechniqueGroup&) = default;
};

struct TechniqueChange {
  std::uint64_t last = 0;   // the last note before the change
  std::uint64_t first = 0;  // the first note after it

  friend bool operator==(TechniqueChange, TechniqueChange) = default;
};

struct TechniqueGrouping {
  std::vector<TechniqueGroup> groups;  // in the order they were opened
  std::vector<TechniqueChange> changes;
};

// Fretting per mapped-note index.
using BassFretting = std::map<std::uint64_t, FingeringCandidate>;

namespace admission_model {

TechniqueGrouping group_by_technique(const std::vector<MappedBassNote>& notes, const SourceBassMap& map);

// Whether one window's notes (mapped-note indices) keep the written contour.
bool window_keeps_contour(const SourceBassMap& map, const std::vector<MappedBassNote>& notes,
                          std::span<const std::uint64_t> window);

// True when every window keeps the written contour; windows are
// `TechniqueGroup` or `RepairWindow` values.
template <class Window>
bool keeps_source_contour(const SourceBassMap& map, const std::vector<MappedBassNote>& notes,
                          std::span<const Window> windows) {
  for (const Window& w : windows) {
    if (!window_keeps_contour(map, notes, w.notes)) return false;
  }
  return true;
}

std::vector<std::string> explain_attack_spacing(std::span<const TechniqueChange> changes,
                                                const std::vector<MappedBassNote>& notes, const BassFretting& fretting,
                                                const sequencer::Song& song);

}  // namespace admission_model

}  // namespace qz::arranger
