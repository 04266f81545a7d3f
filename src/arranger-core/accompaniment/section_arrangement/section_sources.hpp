#pragma once
// Chart sources: one section of a chart cut out as a song of its own that
// starts at tick 0, composed once for every occurrence of the section. The
// plain form (slow practice) carries no meter points or instructions; the
// chart-mode form carries the section's slice of both. Also the check of
// one section's settings entry. The style resolution and the chart pulse
// rule of the same family live in accompaniment.hpp. Pure; any thread (the
// style resolution reads the shared registry).

#include <string_view>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/accompaniment/errors.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::section_plan {

// The first section whose id equals `section_id` byte for byte.
[[nodiscard]] Result<sequencer::SongSection, AccompanimentError> check_band_settings_sources(
    const sequencer::Song& song, std::string_view section_id);

// The section as a song of its own: chords clipped to it and moved to
// start at 0; no meter points and no instructions.
sequencer::Song extract_section_song(const sequencer::Song& song, const sequencer::SongSection& section);

// The plain chart source, validated.
[[nodiscard]] Result<sequencer::Song, AccompanimentError> build_chart_source_timeline(const sequencer::Song& song,
                                                                                      std::string_view section_id);

// The chart source with the section's meter points and instructions,
// validated.
[[nodiscard]] Result<sequencer::Song, AccompanimentError> build_metered_chart_source(const sequencer::Song& song,
                                                                                     std::string_view section_id);

// The entry's options and style.
[[nodiscard]] Result<void, AccompanimentError> validate_section_options(const SectionSettings& settings);

}  // namespace qz::arranger::section_plan
