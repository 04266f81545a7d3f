/*
 * Validates a song once and passes the result on as small handles that point to the song instead
 * of copying it. Where a derived song is needed, the caller supplies the storage, and the new
 * handle points there. The meter map built during validation travels with the metered handles, so
 * edits that leave the bars alone reuse it. SongCheckOnce puts the same work off until a caller
 * first asks for it.
 */
#include "arranger-core/model/checked_song.hpp"

#include <cassert>

#include "base/check.hpp"
#include "base/try.hpp"

namespace qz::arranger {

namespace {

// Keeps the song error's text and changes only its type, so callers see the same wording.
AccompanimentError from_song_error(const sequencer::SongError& error) {
  switch (error.kind) {
    case sequencer::SongErrorKind::InvalidModel: return AccompanimentError::invalid_song_model(error.text);
    case sequencer::SongErrorKind::InvalidChord: return AccompanimentError::invalid_chord(error.text);
  }
  QZ_UNREACHABLE("song error kind");
}

}  // namespace

namespace limits {

Result<void, AccompanimentError> validate_song(const sequencer::Song& song) {
  auto valid = sequencer::Song::validate(song);
  if (valid) return {};
  return std::unexpected(from_song_error(valid.error()));
}

Result<CheckedSong, AccompanimentError> CheckedSong::check(const sequencer::Song& song) {
  QZ_TRY(validate_song(song));
  return CheckedSong(song);
}

Result<CheckedSong, AccompanimentError> CheckedSong::retimed(const CheckedSong& song, float tempo_bpm,
                                                             sequencer::Song& copy) {
  // The tempo is checked before the copy is written, so a rejected tempo leaves the caller's
  // storage untouched.
  if (auto tempo = sequencer::Song::validate_tempo(tempo_bpm); !tempo) {
    return std::unexpected(from_song_error(tempo.error()));
  }
  copy = song.song();
  copy.tempo_bpm = tempo_bpm;
  // Full validation runs only in builds with assertions; elsewhere the tempo check above carries
  // the guarantee alone.
  assert(sequencer::Song::validate(copy).has_value());
  return CheckedSong(copy);
}

}  // namespace limits

Result<CheckedPerformance, sequencer::PerformanceError> CheckedPerformance::compile(
    const sequencer::Song& song, const sequencer::PerformanceSequence& sequence) {
  std::optional<rhythm::MeterMap> map;
  // The map is declared outside the call because the compile fills it as a side result. It is
  // dereferenced only after success, since a failure returns here.
  QZ_TRY_ASSIGN(sequencer::CompiledPerformance compiled,
                sequencer::Song::compile_performance_with_meter_map(song, sequence, map));
  return CheckedPerformance(song, std::move(*map), std::move(compiled));
}

MeteredSong CheckedPerformance::metered_song() const { return MeteredSong(song(), map_); }

Result<MeteredSong, AccompanimentError> CheckedPerformance::metered_performed() const {
  // Under identity the bars are the same, so the map is copied rather than rebuilt. Otherwise the
  // performed song may lay out its sections differently and gets a map from its own bars.
  if (performance_.identity) {
    // The performed song is the song written again: one map serves both.
    assert(performance_.song == *song_);
    return MeteredSong(performed(), map_);
  }
  return MeteredSong::of(performed());
}

Result<MeteredSong, AccompanimentError> MeteredSong::check(const sequencer::Song& song) {
  auto metered = validate(song);
  if (!metered) return std::unexpected(from_song_error(metered.error()));
  return std::move(*metered);
}

Result<MeteredSong, sequencer::SongError> MeteredSong::validate(const sequencer::Song& song) {
  QZ_TRY_ASSIGN(rhythm::MeterMap map, sequencer::Song::validate_with_meter_map(song));
  return MeteredSong(limits::CheckedSong(song), std::move(map));
}

Result<MeteredSong, sequencer::SongError> MeteredSong::retimed(const MeteredSong& song, float tempo_bpm,
                                                               sequencer::Song& copy) {
  // Unlike the CheckedSong variant, this passes the song error on unconverted.
  QZ_TRY(sequencer::Song::validate_tempo(tempo_bpm));
  copy = song.song();
  copy.tempo_bpm = tempo_bpm;
  assert(sequencer::Song::validate(copy).has_value());
  return MeteredSong(limits::CheckedSong(copy), song.meter_map());
}

MeteredSong MeteredSong::without_part(const MeteredSong& song, sequencer::InstructionPart part, sequencer::Song& copy) {
  copy = song.song();
  // Only instructions of the given part go; the others keep their relative order, which
  // std::erase_if preserves.
  std::erase_if(copy.playback_instructions, [&](const sequencer::PlaybackInstruction& i) { return i.part == part; });
  assert(sequencer::Song::validate(copy).has_value());
  return MeteredSong(limits::CheckedSong(copy), song.meter_map());
}

MeteredSong MeteredSong::without_controls(const MeteredSong& song, sequencer::Song& copy) {
  copy = song.song();
  copy.playback_instructions.clear();
  assert(sequencer::Song::validate(copy).has_value());
  return MeteredSong(limits::CheckedSong(copy), song.meter_map());
}

// Builds just the map, without repeating the validation the argument already stands for.
Result<MeteredSong, AccompanimentError> MeteredSong::of(const limits::CheckedSong& song) {
  auto map = sequencer::Song::meter_map(song.song());
  if (!map) return std::unexpected(from_song_error(map.error()));
  return MeteredSong(song, std::move(*map));
}

// A handle given at construction is returned directly, without making a map. Otherwise the metered
// path does the check, and the pointer leads into its stored result, so it is valid only while
// this object lives.
Result<const limits::CheckedSong*, AccompanimentError> SongCheckOnce::checked() {
  if (checked_) return &*checked_;
  QZ_TRY_ASSIGN(const MeteredSong* song, metered());
  return &song->checked();
}

Result<const MeteredSong*, AccompanimentError> SongCheckOnce::metered() {
  // With only a checked handle, just the map is missing. If making it fails, the error returns
  // here and the full check below is not tried.
  if (!metered_ && checked_) {
    QZ_TRY_ASSIGN(MeteredSong made, MeteredSong::of(*checked_));
    metered_.emplace(std::move(made));
  }
  if (!metered_) {
    QZ_TRY_ASSIGN(MeteredSong made, MeteredSong::check(*song_));
    metered_.emplace(std::move(made));
  }
  return &*metered_;
}

}  // namespace qz::arranger
