#pragma once
// Canonical bass repair search: finds one projection of every source's
// written bass (each note kept, moved by a register offset, shortened or
// omitted) that the group oracle admits on every repair window of the
// performance as written, that keeps the written contour, and that loses no
// note the maximum-tempo pass selected. A bounded best-first search over
// projection states: at most 128 expansions, at most 32 states waiting.
// The maximum-clock pass may move registers and drop weak ornaments; the
// pass at the song's clock may only re-project. On success the source bass
// map holds the admitted projection. Pure, on the composing thread.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "arranger-core/accompaniment/section_arrangement/bass_repair/admission_model.hpp"
#include "arranger-core/accompaniment/section_arrangement/bass_repair/repair_records.hpp"
#include "arranger-core/model/errors.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/performance.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

struct CanonicalBassWitness {
  std::vector<std::string> notices;  // preserved sources, then technique changes
  BassFretting fretting;             // per mapped-note index

  friend bool operator==(const CanonicalBassWitness&, const CanonicalBassWitness&) = default;
};

namespace repair_search {

inline constexpr std::uint64_t kMaxExpansions = 128;
inline constexpr std::size_t kMaxFrontier = 32;

// The repair windows of the technique groups: runs of repairable notes
// bounded by at most one fixed seam note on each side. The sources of
// longer fixed runs join `preserved`.
std::vector<RepairWindow> build_repair_windows(std::span<const TechniqueGroup> groups,
                                               const std::vector<MappedBassNote>& notes, const SourceBassMap& map,
                                               std::set<std::string>& preserved);

// Best last: fewer omitted notes, then the larger focus, then the smaller
// cost; equal states keep their order. Keeps the best 32.
void order_frontier(std::vector<RepairState>& frontier);

[[nodiscard]] Result<CanonicalBassWitness, AccompanimentError> repair_canonical_bass(
    const sequencer::Song& song, std::span<const SectionOccurrence> occurrences, bool as_written, SourceBassMap& map,
    bool reference_pass);
// The same with the song's meter map (of a song with the same bars: a
// retimed copy reads its source's map), which it does not make again.
[[nodiscard]] Result<CanonicalBassWitness, AccompanimentError> repair_canonical_bass(
    const sequencer::Song& song, const rhythm::MeterMap& meter, std::span<const SectionOccurrence> occurrences,
    bool as_written, SourceBassMap& map, bool reference_pass);

}  // namespace repair_search

}  // namespace qz::arranger
