/*
 * Cuts single sections out of a song as songs of their own, starting at tick 0, and composes a
 * section for practice below its style's minimum tempo. A cut begins with
 * check_band_settings_sources, which finds the section, and extract_section_song, which clips the
 * chords; slice_section adds meters and played controls. The functions that take a plain song
 * validate it themselves, while those that take a checked or metered song rely on that check.
 * CheckedSource keeps a cut together with its meter map where one could be had.
 * check_slow_practice_sources composes at a reference tempo and then puts the real tempo back on
 * the result.
 */
#include "arranger-core/accompaniment/section_arrangement/section_sources.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <vector>

#include "arranger-core/accompaniment/generate/engine/compatibility.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"
#include "base/try.hpp"

namespace qz::arranger::section_plan {

namespace {

using base::Tick;

// A song error as the engine reports it.
AccompanimentError from_song_error(const rhythm::SongError& error) {
  switch (error.kind) {
    case rhythm::SongErrorKind::InvalidModel: return AccompanimentError::invalid_song_model(error.text);
    case rhythm::SongErrorKind::InvalidChord: return AccompanimentError::invalid_chord(error.text);
  }
  // Reached only by a kind outside the two cases; it is reported as an invalid model, so the text
  // is not lost.
  return AccompanimentError::invalid_song_model(error.text);
}

Result<void, AccompanimentError> validate_song(const sequencer::Song& song) {
  if (auto valid = sequencer::Song::validate(song); !valid) return std::unexpected(from_song_error(valid.error()));
  return {};
}

// Validates the song, finds the section and cuts it out.
Result<std::pair<sequencer::Song, sequencer::SongSection>, AccompanimentError> cut(const sequencer::Song& song,
                                                                                   std::string_view section_id) {
  // The song is validated before the cut, because extract_section_song subtracts the section's
  // ticks without checking them.
  if (auto valid = validate_song(song); !valid) return std::unexpected(valid.error());
  auto section = check_band_settings_sources(song, section_id);
  if (!section) return std::unexpected(section.error());
  // The section is read for the cut before its contents are moved: std::move is only a cast here,
  // and the move itself happens when the pair is constructed.
  return std::pair{extract_section_song(song, *section), std::move(*section)};
}

}  // namespace

// Returns a copy of the first section with this id, so the result does not depend on the song
// staying alive.
Result<sequencer::SongSection, AccompanimentError> check_band_settings_sources(const sequencer::Song& song,
                                                                               std::string_view section_id) {
  auto found = std::ranges::find(song.sections, section_id, &sequencer::SongSection::id);
  if (found == song.sections.end()) {
    return std::unexpected(AccompanimentError::invalid_song_model("section band settings refer to a missing source"));
  }
  return *found;
}

// Does not validate anything and leaves out meter points and playback instructions; slice_section
// adds those. All ticks are shifted by the section's start: a section from 3840 to 7680 becomes 0
// to 3840.
sequencer::Song extract_section_song(const sequencer::Song& song, const sequencer::SongSection& section) {
  sequencer::Song source;
  source.title = song.title;
  source.attachment = song.attachment;
  source.schema_version = song.schema_version;
  source.tempo_bpm = song.tempo_bpm;
  source.time_signature = song.time_signature;
  source.ticks_per_quarter = song.ticks_per_quarter;
  const Tick start = section.start_tick;
  const Tick end = section.end_tick;
  source.length_ticks = end - start;
  // Starts from a copy so that the id, name and other fields stay, and only the ticks change.
  // Keeping the id matters, since the section can still be found by it in the cut.
  sequencer::SongSection only = section;
  only.start_tick = 0;
  only.end_tick = end - start;
  source.sections.push_back(std::move(only));
  const auto overlaps = [&](const sequencer::SongChord& chord) {
    // The addition saturates. If it wrapped round, a very long chord would seem to end before the
    // section and be dropped.
    const Tick chord_end = base::ticks_add_sat(chord.start_tick, chord.length_ticks);
    // A strict comparison, so a chord that only touches the section is left out, as is one of
    // length zero. A chord from 1920 to 3840 against a section starting at 3840 gives 3840 < 3840,
    // which is false.
    return std::max(chord.start_tick, start) < std::min(chord_end, end);
  };
  // Counted first: the chords are copied into room for all of them.
  source.chords.reserve(static_cast<std::size_t>(std::count_if(song.chords.begin(), song.chords.end(), overlaps)));
  for (const sequencer::SongChord& chord : song.chords) {
    if (!overlaps(chord)) continue;
    const Tick chord_end = base::ticks_add_sat(chord.start_tick, chord.length_ticks);
    const Tick from = std::max(chord.start_tick, start);
    const Tick to = std::min(chord_end, end);
    // A chord that crosses an edge keeps only its part inside. For a section from 3840 to 7680, a
    // chord at 3000 with length 2000 runs from 3840 to 5000 inside it and is stored with start 0
    // and length 1160.
    sequencer::SongChord clipped = chord;
    clipped.start_tick = from - start;
    clipped.length_ticks = to - from;
    source.chords.push_back(std::move(clipped));
  }
  return source;
}

Result<sequencer::Song, AccompanimentError> build_chart_source_timeline(const sequencer::Song& song,
                                                                        std::string_view section_id) {
  auto source = cut(song, section_id);
  if (!source) return std::unexpected(source.error());
  // The cut is validated as well as the whole song, since the caller receives it as a song in its
  // own right.
  if (auto valid = validate_song(source->first); !valid) return std::unexpected(valid.error());
  return std::move(source->first);
}

// Skips both validations of build_chart_source_timeline: the argument type stands for a song
// already checked, and the cut is returned unchecked.
Result<sequencer::Song, AccompanimentError> cut_chart_source(const limits::CheckedSong& checked,
                                                             std::string_view section_id) {
  const sequencer::Song& song = checked.song();
  auto section = check_band_settings_sources(song, section_id);
  if (!section) return std::unexpected(section.error());
  return extract_section_song(song, *section);
}

// This source has no meter map, so metered() must not be called on it.
Result<CheckedSource, AccompanimentError> CheckedSource::cut(const limits::CheckedSong& song,
                                                             std::string_view section_id) {
  QZ_TRY_ASSIGN(sequencer::Song source, cut_chart_source(song, section_id));
  return CheckedSource(std::move(source));
}

Result<CheckedSource, AccompanimentError> CheckedSource::cut(const MeteredSong& song, std::string_view section_id) {
  QZ_TRY_ASSIGN(sequencer::Song source, cut_chart_source(song.checked(), section_id));
  // The cut does not carry the song's meter points, so a map taken from the song would not
  // describe it; the source is left without one.
  if (!song.song().meter_points.empty()) return CheckedSource(std::move(source));
  // A song without meter points is one meter throughout, opening on a bar
  // line: so is the cut, whose map is then the song's over the cut's length.
  auto map = song.meter_map().cut(0, source.length_ticks);
  if (!map) return std::unexpected(AccompanimentError::invalid_song_model(rhythm::message(map.error())));
  return CheckedSource(std::move(source), std::move(*map));
}

namespace {

// The source with the section's meters and played controls, and in
// `sliced` the section's slice of the song's map, its bars counted from the
// source's start as the source's own map counts them.
Result<sequencer::Song, AccompanimentError> slice_section(const MeteredSong& metered, std::string_view section_id,
                                                          std::optional<rhythm::MeterMap>& sliced) {
  const sequencer::Song& song = metered.song();
  auto section = check_band_settings_sources(song, section_id);
  if (!section) return std::unexpected(section.error());
  sequencer::Song source = extract_section_song(song, *section);
  // Cut at the section's own ticks, not from 0, because here the meter may change inside the song.
  auto slice = metered.meter_map().cut(section->start_tick, section->end_tick);
  if (!slice) return std::unexpected(AccompanimentError::invalid_song_model(rhythm::message(slice.error())));
  // The source opens in the meter in force at the section start (a song's
  // time signature is the meter of its first tick); its points are the
  // slice's changes against that meter.
  source.time_signature = slice->initial_meter();
  source.meter_points = slice->significant_points();
  // Clipped from the whole song's list, with the song's length passed along, so the result holds
  // the instructions as they apply between the section's two ticks.
  auto instructions = sequencer::PlaybackInstructions::clip(song.playback_instructions, song.length_ticks,
                                                            section->start_tick, section->end_tick);
  if (!instructions) {
    return std::unexpected(AccompanimentError::invalid_song_model(sequencer::message(instructions.error())));
  }
  source.playback_instructions = std::move(instructions->items);
  // Decided by what the cut contains, not the song: a section without changes or instructions
  // keeps the version copied from the song.
  if (!source.meter_points.empty() || !source.playback_instructions.empty()) {
    source.schema_version = sequencer::SongLimits::kMeterSchema;
  }
  // Moved out last, after the meter and the points have been read from the slice. On an error
  // return `sliced` stays as the caller passed it.
  sliced.emplace(std::move(*slice));
  return source;
}

}  // namespace

Result<CheckedSource, AccompanimentError> CheckedSource::cut_metered(const MeteredSong& song,
                                                                     std::string_view section_id) {
  std::optional<rhythm::MeterMap> sliced;
  QZ_TRY_ASSIGN(sequencer::Song source, slice_section(song, section_id, sliced));
  // Asks the song, not the cut. A section without changes of its own is still validated and gets a
  // newly built map if the song has meter points or instructions elsewhere.
  if (!song.song().meter_points.empty() || !song.song().playback_instructions.empty()) {
    auto map = sequencer::Song::validate_with_meter_map(source);
    if (!map) return std::unexpected(from_song_error(map.error()));
    return CheckedSource(std::move(source), std::move(*map));
  }
  // A song without meter points is one meter throughout: the slice is one
  // segment, opening at the source's start in the source's meter and phase,
  // which is the map the source's own meter and points make.
  assert(sliced->segments().size() == 1);
  return CheckedSource(std::move(source), std::move(*sliced));
}

MeteredSong CheckedSource::metered() const {
  // The map is missing after a cut from a plain checked song, or from a song with meter points
  // through cut; cut_metered sets it on every successful path.
  QZ_CHECK(map_.has_value(), "the source was cut without a meter map");
  return MeteredSong(limits::CheckedSong(song_), *map_);
}

Result<sequencer::Song, AccompanimentError> build_metered_chart_source(const sequencer::Song& song,
                                                                       std::string_view section_id) {
  QZ_TRY_ASSIGN(const MeteredSong metered, MeteredSong::check(song));
  QZ_TRY_ASSIGN(sequencer::Song source, cut_metered_chart_source(metered, section_id));
  // cut_metered_chart_source does not validate its result, so this is where the cut itself is
  // checked.
  if (auto valid = validate_song(source); !valid) return std::unexpected(valid.error());
  return source;
}

Result<sequencer::Song, AccompanimentError> cut_metered_chart_source(const MeteredSong& metered,
                                                                     std::string_view section_id) {
  // Needed only to satisfy slice_section; the map is dropped on return.
  std::optional<rhythm::MeterMap> sliced;
  return slice_section(metered, section_id, sliced);
}

Result<void, AccompanimentError> validate_section_options(const SectionSettings& settings) {
  // Validation is given a copy, so the settings stay as the caller passed them.
  GenerationOptions copy = settings.generation_options;
  if (auto valid = GenerationOptions::validate(copy); !valid) return std::unexpected(valid.error());
  // The style is resolved only to learn whether that works; the result is not kept.
  if (auto style = resolve_section_style(settings); !style) return std::unexpected(style.error());
  return {};
}

Result<Accompaniment, AccompanimentError> check_slow_practice_sources(const sequencer::Song& source,
                                                                      const StyleManifest& style,
                                                                      const GenerationOptions& options,
                                                                      const std::optional<Accompaniment>& segment) {
  {
    // The options are checked before the song, so when both are invalid the error about the
    // options is the one returned. The overload called below checks them again for its direct
    // callers.
    GenerationOptions copy = options;
    if (auto valid = GenerationOptions::validate(copy); !valid) return std::unexpected(valid.error());
  }
  QZ_TRY_ASSIGN(const limits::CheckedSong checked, limits::CheckedSong::check(source));
  return check_slow_practice_sources(checked, style, options, segment);
}

Result<Accompaniment, AccompanimentError> check_slow_practice_sources(const limits::CheckedSong& checked,
                                                                      const StyleManifest& style,
                                                                      const GenerationOptions& options,
                                                                      const std::optional<Accompaniment>& segment) {
  {
    GenerationOptions copy = options;
    if (auto valid = GenerationOptions::validate(copy); !valid) return std::unexpected(valid.error());
  }
  const sequencer::Song& source = checked.song();
  const float tempo = source.tempo_bpm;
  const float minimum = style.minimumBpm;
  // Slow practice has to be on and at revision 1; either alone does not count as an explicit
  // request.
  const bool explicit_revision = options.slow_practice.on() && options.slow_practice.revision == 1;
  const bool locks_both = options.locked(kBassPlayer) && options.locked(kDrumsPlayer);
  const bool below = tempo < minimum;
  // Below the minimum there are two ways through: the explicit revision, or both tracks locked
  // with a previous segment to take them from, where neither track needs composing. One locked
  // track is not enough.
  if (below && !explicit_revision && !(locks_both && segment)) {
    return std::unexpected(AccompanimentError::invalid_generation_options(
        "below-style-minimum generation requires an explicit source slow-practice revision; old sources can only "
        "preserve both locked tracks"));
  }
  // The tempo to compose at. With a minimum of 70, a song at 50 is composed at 70, while a song at
  // 90 stays at 90.
  const float reference_tempo = below ? minimum : tempo;
  const bool locks_any = options.locked(kBassPlayer) || options.locked(kDrumsPlayer);
  // The bits are compared, so even the smallest difference in tempo refuses the locked tracks.
  // This must come before the segment's tempo is overwritten below, after which a mismatch could
  // no longer be seen. Without a lock the segment may have another tempo.
  if (segment && locks_any && std::bit_cast<std::uint32_t>(segment->tempo) != std::bit_cast<std::uint32_t>(tempo)) {
    return std::unexpected(AccompanimentError::locked_accompaniment_incompatible(
        "locked sources must already match the actual practice tempo before reference planning"));
  }
  // Declared out here and filled by retimed, so that it lives at least as long as
  // checked_reference.
  sequencer::Song reference;
  QZ_TRY_ASSIGN(const limits::CheckedSong checked_reference,
                limits::CheckedSong::retimed(checked, reference_tempo, reference));

  GenerationOptions composition = options;
  // Switched off for the composing only: at the reference tempo this is an ordinary request. The
  // caller's options are put back on the result.
  composition.slow_practice.mode = 0;
  // The generator sees the locked tracks as a plain plan at the reference tempo.
  std::optional<Accompaniment> previous;
  if (segment) {
    Accompaniment plain = *segment;
    plain.tempo = reference_tempo;
    plain.generation_options.slow_practice.mode = 0;
    // The settings stored per section carry their own mode, which has to agree with the plan's.
    for (auto& [id, settings] : plain.section_settings) settings.generation_options.slow_practice.mode = 0;
    // Version 4 marks slow-practice results, so with the mode off it goes back to 1 for a plan
    // without occurrences and to 2 for one with them. A plan with sampled seeds keeps its 4.
    if (plain.schema_version == 4 && !plain.sampled_seeds) plain.schema_version = plain.occurrences.empty() ? 1 : 2;
    previous = std::move(plain);
  }
  auto composed = compatibility::generate_with_checks(checked_reference, style, composition, previous);
  if (!composed) return std::unexpected(composed.error());
  Accompaniment result = std::move(*composed);
  // Only the tempo is changed, not the events: their ticks stay as composed at the reference tempo
  // and simply pass more slowly.
  result.tempo = tempo;
  result.generation_options = options;
  // Depends on the request, not on the tempo, so a song at or above the minimum also gets version
  // 4 when the revision is set.
  if (explicit_revision) result.schema_version = 4;
  // Validated after the tempo, options and version are replaced, because the generator never saw
  // this combination of them.
  if (auto valid = Accompaniment::validate(result); !valid) return std::unexpected(valid.error());
  return result;
}

}  // namespace qz::arranger::section_plan
