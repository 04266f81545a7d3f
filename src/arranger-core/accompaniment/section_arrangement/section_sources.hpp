#pragma once
// Chart sources: one section of a chart cut out as a song of its own that
// starts at tick 0, composed once for every occurrence of the section. The
// plain form (slow practice) carries no meter points or instructions; the
// chart-mode form carries the section's slice of both. Also the check of
// one section's settings entry and the slow-practice composer of a source. The style resolution and the chart pulse
// rule of the same family live in accompaniment.hpp. Pure; any thread (the
// style resolution reads the shared registry).

#include <optional>
#include <string_view>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/errors.hpp"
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
// The same source cut from a song already checked, not yet validated itself
// (the caller checks it once, as a `limits::CheckedSong`).
[[nodiscard]] Result<sequencer::Song, AccompanimentError> cut_chart_source(const limits::CheckedSong& song,
                                                                           std::string_view section_id);

// A section's chart source cut from a checked song, checked by the way it is
// cut: the cut keeps the song's schema, tempo, time signature and tick
// resolution, has no meter points and no played controls (so one meter, the
// song's initial one, which its check already mapped), one section of
// [0, end - start) with the section's own id and label, and the chords that
// meet the section clipped into it (nonempty, inside the cut, ids still
// distinct, symbols unchanged). Every rule of the song's check that held for
// the song so holds for the cut, which is not checked again.
class CheckedSource {
 public:
  [[nodiscard]] static Result<CheckedSource, AccompanimentError> cut(const limits::CheckedSong& song,
                                                                     std::string_view section_id);
  // The same cut of a song with its meter map. Cut from a song without meter
  // points it keeps its own map, read off the song's.
  [[nodiscard]] static Result<CheckedSource, AccompanimentError> cut(const MeteredSong& song,
                                                                     std::string_view section_id);
  // The source with the section's meters and played controls. Cut from a
  // song of one meter without played controls it is the plain cut above, so
  // checked alike; any other such cut is checked once as it is cut.
  [[nodiscard]] static Result<CheckedSource, AccompanimentError> cut_metered(const MeteredSong& song,
                                                                             std::string_view section_id);
  [[nodiscard]] const sequencer::Song& song() const noexcept { return song_; }
  // Refers to this source, which must outlive it unchanged.
  [[nodiscard]] limits::CheckedSong checked() const noexcept { return limits::CheckedSong(song_); }
  // The same with the source's meter map, which a metered cut keeps (as
  // does a plain cut of a song of one meter). Refers to this source too.
  [[nodiscard]] MeteredSong metered() const;
  [[nodiscard]] bool has_meter_map() const noexcept { return map_.has_value(); }

 private:
  explicit CheckedSource(sequencer::Song song) noexcept : song_(std::move(song)) {}
  CheckedSource(sequencer::Song song, rhythm::MeterMap map) noexcept : song_(std::move(song)), map_(std::move(map)) {}
  sequencer::Song song_;
  std::optional<rhythm::MeterMap> map_;
};

// The chart source with the section's meter points and instructions,
// validated.
[[nodiscard]] Result<sequencer::Song, AccompanimentError> build_metered_chart_source(const sequencer::Song& song,
                                                                                     std::string_view section_id);

// The same source cut from a song already checked, not yet validated itself
// (the caller checks it once, as a `limits::CheckedSong`).
[[nodiscard]] Result<sequencer::Song, AccompanimentError> cut_metered_chart_source(const MeteredSong& song,
                                                                                   std::string_view section_id);

// The entry's options and style.
[[nodiscard]] Result<void, AccompanimentError> validate_section_options(const SectionSettings& settings);

// The source accompaniment of one section in slow-practice mode. A chart
// slower than the style's minimum is composed at that minimum (with the
// explicit slow-practice revision, or when both tracks come locked from a
// part segment) and handed back at the chart's own tempo. `segment` is the
// previous plan's part segment of the section, for locked tracks.
[[nodiscard]] Result<Accompaniment, AccompanimentError> check_slow_practice_sources(
    const sequencer::Song& source, const StyleManifest& style, const GenerationOptions& options,
    const std::optional<Accompaniment>& segment);
// The same on a source already checked (a `CheckedSource`'s), which it does
// not check again.
[[nodiscard]] Result<Accompaniment, AccompanimentError> check_slow_practice_sources(
    const limits::CheckedSong& source, const StyleManifest& style, const GenerationOptions& options,
    const std::optional<Accompaniment>& segment);

}  // namespace qz::arranger::section_plan
