#pragma once
// The section plan: a chart turned into a complete accompaniment section by
// section. Every section is composed once, by itself, as a canonical source
// (its chart source composed with its own style and options); the
// performance is laid out as occurrences; each source's drums are copied
// onto every occurrence of its section, and its bass is laid onto them and
// repaired so that one fingering serves every occurrence (the bass repair
// of bass_repair/reachability.hpp). Locked tracks
// come from the part segments of a previous plan. The result is validated.
//
// Slow-practice mode composes every source with the compatibility
// generator, below the style minimum by reference planning at that
// minimum. Chart mode composes every source on its own written meters
// (chart_sources.hpp) and the plan carries a chart meter capture.
//
// Flows in: the song, its performance sequence, the per-section settings
// (built by the band composer) and an optional previous plan. Flows out: the
// plan or an `AccompanimentError`; inputs are only read. Deterministic; runs
// on the calling (preparation) thread; reads the shared style registry.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/accompaniment/section_arrangement/part_segments.hpp"
#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/part_event.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/performance.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

enum class SectionPlanMode : std::uint8_t { Chart = 0, SlowPractice = 1 };

// Section id to the source accompaniment composed for it (byte order).
using SectionSourceMap = std::map<std::string, Accompaniment>;
// Section id to the bass a source produces at the maximum clock.
using ReferenceBassMap = std::map<std::string, std::vector<PartEvent>>;

namespace plan {

[[nodiscard]] Result<Accompaniment, AccompanimentError> build_section_plan(
    const sequencer::Song& song, const sequencer::PerformanceSequence& sequence,
    const std::map<std::string, SectionSettings>& settings, const std::optional<Accompaniment>& previous,
    SectionPlanMode mode);
// The same on the performance the caller compiled from `song`'s song and
// the sequence; `performed` is the check of `performance.song`. Both checks
// are made at their first use and kept for the rest of the composition.
[[nodiscard]] Result<Accompaniment, AccompanimentError> build_section_plan(
    SongCheckOnce& song, const sequencer::CompiledPerformance& performance, SongCheckOnce& performed,
    const std::map<std::string, SectionSettings>& settings, const std::optional<Accompaniment>& previous,
    SectionPlanMode mode);

// The bass and drum event totals once every occurrence carries its
// section's source.
[[nodiscard]] Result<SectionArrangement::Totals, AccompanimentError> project_source_totals(
    const std::vector<SectionOccurrence>& occurrences, const SectionSourceMap& sources);

// The highest sampled-performance revision the sources carry.
std::optional<std::uint32_t> highest_sampled_revision(const SectionSourceMap& sources);

}  // namespace plan

namespace section_plan {

inline constexpr float kMaximumClockCeiling = sequencer::SongLimits::kMaxTempo;

// The fastest tempo at which every source must stay playable: the lowest
// style maximum (scaled by ALT TIME) of the sources that captured their
// style, never below the song's tempo.
float maximum_clock(const SectionSourceMap& sources, float song_tempo);

// The drums of a plan keep the drummer's recovery times at the maximum
// clock (chart mode).
[[nodiscard]] Result<void, AccompanimentError> check_drum_recovery(const limits::CheckedSong& performed,
                                                                   const Accompaniment& plan, float maximum_clock);
// The same at the performed song's tempo, for plans that use slow practice.
[[nodiscard]] Result<void, AccompanimentError> check_stored_drum_recovery(const limits::CheckedSong& performed,
                                                                          const Accompaniment& plan);
// The two on a performed song not yet checked, which they check first.
[[nodiscard]] Result<void, AccompanimentError> check_drum_recovery(const sequencer::Song& performed,
                                                                   const Accompaniment& plan, float maximum_clock);
[[nodiscard]] Result<void, AccompanimentError> check_stored_drum_recovery(const sequencer::Song& performed,
                                                                          const Accompaniment& plan);

}  // namespace section_plan

}  // namespace qz::arranger
