#pragma once
// Section source reachability: proves that the bass of every section source
// can be played as one performance, at the fastest tempo the song may be
// played at (the maximum clock) and at the song's own tempo, and turns the
// proof into the performed bass. The maximum-clock references must be the
// written bass but for note lengths; the repair search runs on them with
// register moves and ornament omissions, its register choices and
// omissions carry over to the written bass at the song's clock, where the
// search runs again without register moves; the sources' bass touch is
// applied again with the hand-shift times of the admitted fretting; the
// result is mapped onto the occurrences and written back into the sources.
// Pure, on the composing thread; the source map changes only on success.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/accompaniment/section_arrangement/bass_repair/admission_model.hpp"
#include "arranger-core/accompaniment/section_arrangement/bass_repair/repair_records.hpp"
#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/part_event.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/performance.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

// The performed bass of all occurrences, in performed order, and what the
// repair had to tell.
struct SectionBassAdmission {
  std::vector<PartEvent> bass;
  std::vector<std::string> notices;

  friend bool operator==(const SectionBassAdmission&, const SectionBassAdmission&) = default;
};

// The ticks the fretting hand needs after a note before the next one of
// its source: (source key, written-note index) to ticks.
using HandShiftMap = std::map<std::pair<std::string, std::uint64_t>, std::uint64_t>;

namespace reachability {

// Omission notices list the first indices of at most this many notes.
inline constexpr std::size_t kListedOmissions = 16;

[[nodiscard]] Result<SectionBassAdmission, AccompanimentError> admit_section_sources(
    const sequencer::Song& performed, std::span<const SectionOccurrence> occurrences, bool as_written,
    std::map<std::string, Accompaniment>& sources, const std::map<std::string, std::vector<PartEvent>>& reference_bass,
    float max_clock);
// The same on the performed song with its meter map, which both repair
// passes read (the pass at the maximum clock on a retimed copy, whose bars
// are the same).
[[nodiscard]] Result<SectionBassAdmission, AccompanimentError> admit_section_sources(
    const MeteredSong& performed, std::span<const SectionOccurrence> occurrences, bool as_written,
    std::map<std::string, Accompaniment>& sources, const std::map<std::string, std::vector<PartEvent>>& reference_bass,
    float max_clock);

// The hand shift after every note that its source's next mapped note
// follows: by the witness's fretting (28 ms per fret acoustic, 18 ms
// otherwise), the largest value without both frettings; synth sources and
// pairs across two sources take no part.
HandShiftMap collect_hand_shifts(const sequencer::Song& song, const std::vector<MappedBassNote>& mapped,
                                 const SourceBassMap& song_clock, const BassFretting& fretting);

// The notice of a source whose projection omits notes; none when it omits
// nothing.
std::optional<std::string> omission_notice(const std::string& source_key, const SourceBass& bass);

// Reshapes the projected bass of every unlocked source that has a bass
// touch mode, around the start of its first occurrence.
void apply_source_touch(const sequencer::Song& performed, std::span<const SectionOccurrence> occurrences,
                        const std::map<std::string, Accompaniment>& sources, SourceBassMap& song_clock,
                        const HandShiftMap& hand_shifts);

}  // namespace reachability

}  // namespace qz::arranger
