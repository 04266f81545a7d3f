#pragma once
// Bass repair: one fingering of every section source's written bass that
// serves every performed occurrence. The repair works on the records below:
// the source bass map (each source's written bass and its projection, the
// bass that will really be played), the keys that place a written note on
// an occurrence, the compact signature of a projection and the search state
// built on it, the repair window and the fretting kept per mapped note.
//
// The other files of this folder build on them: `register_graph` (register
// offsets by constraint propagation), `admission_model` (technique groups,
// contour, technique-change notices), `group_oracle` (physical admission of
// one window), `bass_projection` (mapping onto occurrences, signatures,
// re-projection), `repair_search` (the bounded best-first search) and
// `reachability` (both passes and the performed bass of a section plan).
//
// The fretting kept per mapped note is the solver's `FingeringCandidate`:
// the seven bytes the catalog reachability admission chose for the note.
//
// Everything is pure and runs on the composing thread; nothing outlives a
// call but its result.

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/model/bass_codes.hpp"
#include "arranger-core/model/part_event.hpp"

namespace qz::arranger {

// The recipe revision of catalog styles, the only ones whose bass the
// repair may change.
inline constexpr std::uint32_t kRepairableRecipeRevision = 4;

struct SourceBass {
  std::vector<PartEvent> written;
  // One entry per written event; absent when the note is omitted.
  std::vector<std::optional<PartEvent>> projected;
  bool repairable = false;
  // Finger sources with this flag take finger or pick per note.
  bool per_note_technique = false;
  BassKind kind = BassKind::Finger;

  friend bool operator==(const SourceBass&, const SourceBass&) = default;
};

// Source key (section id) to its bass, in ascending key order.
using SourceBassMap = std::map<std::string, SourceBass, std::less<>>;

// A written note of one source; ordered by source key bytes, then index.
struct BassNoteKey {
  std::string source;
  std::uint64_t note_index = 0;

  friend bool operator==(const BassNoteKey&, const BassNoteKey&) = default;
  friend std::strong_ordering operator<=>(const BassNoteKey&, const BassNoteKey&) = default;
};

// The projected event of a note placed on one performed occurrence.
struct MappedBassNote {
  BassNoteKey key;
  PartEvent event;

  friend bool operator==(const MappedBassNote&, const MappedBassNote&) = default;
};

// The keys of mapped notes that start exactly on a beat.
using MetricalAttacks = std::set<BassNoteKey>;

inline constexpr std::uint8_t kSignatureOmitted = 2;

// One written note's projection: omitted (presence 2), or its pitch-present
// flag, pitch and length.
struct SignatureEntry {
  std::uint8_t presence = kSignatureOmitted;
  std::uint8_t pitch = 0;
  std::uint64_t length = 0;

  friend bool operator==(const SignatureEntry& a, const SignatureEntry& b) noexcept {
    if (a.presence == kSignatureOmitted || b.presence == kSignatureOmitted) return a.presence == b.presence;
    return a.presence == b.presence && (a.presence == 0 || a.pitch == b.pitch) && a.length == b.length;
  }
};

// Every written note of every source, sources in key order.
using ProjectionSignature = std::vector<SignatureEntry>;

struct RepairState {
  ProjectionSignature signature;
  std::uint64_t omitted = 0;
  std::uint64_t focus = 0;  // mapped-note index the state was produced at
  std::uint64_t cost = 0;

  friend bool operator==(const RepairState&, const RepairState&) = default;
};

// Mapped-note indices fingered together with one technique.
struct RepairWindow {
  BassKind technique = BassKind::Finger;
  std::vector<std::uint64_t> notes;

  friend bool operator==(const RepairWindow&, const RepairWindow&) = default;
};

namespace repair_records {

// The entry of a source whose written bass is `written`, projected as
// written: repairable for an unlocked catalog source, per-note technique
// with a sampled performance revision, kind from the timbre's bass variant.
SourceBass describe_source(const Accompaniment& source, std::vector<PartEvent> written);

// Omitted notes cost 100000 + 100 x velocity; kept ones 1000 per semitone
// moved plus their shortening (at most 999).
std::uint64_t projection_cost(const SourceBassMap& map);

}  // namespace repair_records

}  // namespace qz::arranger
