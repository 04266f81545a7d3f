#pragma once
// Bass projection: the operations on the source bass map that the repair
// needs. It maps every source's projected bass onto the performed
// occurrences, tells metrical attacks and weak ornaments apart, takes,
// restores and pushes projection signatures for the search, and re-projects
// the sources for one move of the search: drop a set of notes, choose one
// register offset per sounding note through the register graph (candidates
// ranked from the group oracle's pitched projections), re-gate the notes
// within their active-clock gate budget, and report whether the projection
// changed and still keeps the written contour. Every error is
// InvalidGenerationOptions. Pure, on the composing thread.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "arranger-core/accompaniment/section_arrangement/bass_repair/register_graph.hpp"
#include "arranger-core/accompaniment/section_arrangement/bass_repair/repair_records.hpp"
#include "arranger-core/model/errors.hpp"
#include "base/result.hpp"
#include "rhythm-core/timing/entry/clock.hpp"
#include "sequencer-core/model/performance.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

// One pitched projection of a note: mapped-note index, length, pitch.
struct PitchedEntry {
  std::uint64_t index = 0;
  std::uint64_t length = 0;
  std::uint8_t pitch = 0;

  friend bool operator==(PitchedEntry, PitchedEntry) = default;
};

using PitchedProjections = std::map<BassNoteKey, std::vector<PitchedEntry>>;

struct RegisterPin {
  BassNoteKey key;
  std::int16_t offset = 0;
};

// Priorities reserved for a node's current offset and the octave shifts.
inline constexpr std::uint64_t kCurrentOffsetPriority = ~std::uint64_t{0} - 1;
inline constexpr std::uint64_t kOctaveShiftPriority = ~std::uint64_t{0};

struct RegisterCandidate {
  std::uint64_t priority = 0;
  std::int16_t offset = 0;

  friend bool operator==(RegisterCandidate, RegisterCandidate) = default;
};

// Signatures are compared entry by entry; snapshots are canonical (an
// omitted entry is (2, 0, 0), an unpitched one has pitch 0), so the order
// agrees with their equality.
struct SignatureLess {
  bool operator()(const ProjectionSignature& a, const ProjectionSignature& b) const;
};
using VisitedSignatures = std::set<ProjectionSignature, SignatureLess>;

namespace bass_projection {

// The lowest and highest MIDI pitch a repaired note may take.
inline constexpr std::uint8_t kLowestRepairPitch = 28;
inline constexpr std::uint8_t kHighestRepairPitch = 55;

[[nodiscard]] Result<std::vector<MappedBassNote>, AccompanimentError> map_source_bass(
    const SourceBassMap& map, std::span<const SectionOccurrence> occurrences, bool as_written);

[[nodiscard]] Result<MetricalAttacks, AccompanimentError> collect_metrical_notes(
    const rhythm::MeterMap& meter, const std::vector<MappedBassNote>& notes);

// The song's meter map; a timeline error becomes its display text.
[[nodiscard]] Result<rhythm::MeterMap, AccompanimentError> song_meter_map(const sequencer::Song& song);

bool is_weak_ornament(const SourceBassMap& map, const MetricalAttacks& metrical, const BassNoteKey& key);

ProjectionSignature snapshot_projection(const SourceBassMap& map);
void restore_projection(SourceBassMap& map, const ProjectionSignature& signature);
std::uint64_t omitted_count(const ProjectionSignature& signature);
// Appends the current projection as a state unless its signature has been
// expanded or already waits on the frontier.
void push_projection_state(const SourceBassMap& map, std::uint64_t focus, const VisitedSignatures& visited,
                           std::vector<RepairState>& frontier);

// The candidate iterator of one class: every node's pitched projections in
// node order, then each entry in order.
struct CandidateWalk {
  std::span<const std::uint64_t> nodes;    // the class's node numbers
  std::span<const BassNoteKey> node_keys;  // per node number
  const PitchedProjections* projections = nullptr;
  const SourceBassMap* map = nullptr;
  std::uint64_t focus = 0;
  std::size_t node = 0;
  std::size_t entry = 0;
};
std::optional<RegisterCandidate> next_projected_bass_event(CandidateWalk& walk);

// By priority, then the size of the offset, then the offset (-12 before 12);
// equal candidates keep their order.
void sort_register_candidates(std::vector<RegisterCandidate>& candidates);

// True when the projection changed and keeps the written contour; false on
// no change, no register witness or a broken contour. Changes the map in
// place (a result of false or an error may leave it changed after the
// register witness exists; the caller restores its signature).
[[nodiscard]] Result<bool, AccompanimentError> project_canonical_bass(
    const sequencer::Song& song, SourceBassMap& map, const std::vector<MappedBassNote>& notes,
    std::span<const RepairWindow> windows, const PitchedProjections& pitched, const std::set<BassNoteKey>& omitted,
    std::uint64_t focus, bool free_register, const std::optional<RegisterPin>& pin);

}  // namespace bass_projection

}  // namespace qz::arranger
