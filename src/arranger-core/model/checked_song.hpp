#pragma once
// A song checked once where it enters the composer, handed on to the
// builders so that they do not check it again.

#include <optional>

#include "arranger-core/model/errors.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/performance.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

class MeteredSong;
class CheckedPerformance;
namespace section_plan {
class CheckedSource;
}  // namespace section_plan

namespace limits {

// The song's own validation as an engine error of the same kind.
[[nodiscard]] Result<void, AccompanimentError> validate_song(const sequencer::Song& song);

// A song that has passed `validate_song`. Only `check` makes one, so a
// builder that takes it does not check the song again. It refers to the
// song, which must outlive it unchanged.
class CheckedSong {
 public:
  [[nodiscard]] static Result<CheckedSong, AccompanimentError> check(const sequencer::Song& song);
  // `song` at another tempo, written into `copy` (which it then refers to).
  // No other part of the check reads the tempo, so only its limit is
  // checked.
  [[nodiscard]] static Result<CheckedSong, AccompanimentError> retimed(const CheckedSong& song, float tempo_bpm,
                                                                       sequencer::Song& copy);
  [[nodiscard]] const sequencer::Song& song() const noexcept { return *song_; }

 private:
  friend class qz::arranger::CheckedPerformance;           // the compile checks both songs
  friend class qz::arranger::MeteredSong;                  // checks the song and keeps the map the check builds
  friend class qz::arranger::section_plan::CheckedSource;  // a cut that keeps the song valid
  explicit CheckedSong(const sequencer::Song& song) noexcept : song_(&song) {}
  const sequencer::Song* song_;
};

// The song of either form, for code written once for both.
inline const sequencer::Song& song_of(const sequencer::Song& song) noexcept { return song; }
inline const sequencer::Song& song_of(const CheckedSong& song) noexcept { return song.song(); }

}  // namespace limits

// A checked song with its meter map, for builders that read the song's bars.
// Like `CheckedSong` it refers to the song, which must outlive it unchanged.
class MeteredSong {
 public:
  [[nodiscard]] static Result<MeteredSong, AccompanimentError> check(const sequencer::Song& song);
  // The same check with the song's own error, for callers that report it
  // in their own terms.
  [[nodiscard]] static Result<MeteredSong, sequencer::SongError> validate(const sequencer::Song& song);
  // `song` at another tempo, written into `copy` (which it then refers to).
  // A tempo within the song's limits keeps a checked song valid, since no
  // other part of the check reads the tempo, so only that limit is checked;
  // the meter map does not read the tempo either and is kept.
  [[nodiscard]] static Result<MeteredSong, sequencer::SongError> retimed(const MeteredSong& song, float tempo_bpm,
                                                                         sequencer::Song& copy);
  [[nodiscard]] static Result<MeteredSong, AccompanimentError> of(const limits::CheckedSong& song);
  // `song` without the played controls of one part, written into `copy`
  // (which it then refers to). The check bounds the controls' count, keeps
  // each inside the song and keeps each part's from overlapping; dropping a
  // whole part keeps all three, and the meter map does not read the
  // controls, so the copy is checked and keeps the map.
  [[nodiscard]] static MeteredSong without_part(const MeteredSong& song, sequencer::InstructionPart part,
                                                sequencer::Song& copy);
  // The same without any played controls.
  [[nodiscard]] static MeteredSong without_controls(const MeteredSong& song, sequencer::Song& copy);
  [[nodiscard]] const limits::CheckedSong& checked() const noexcept { return checked_; }
  [[nodiscard]] const sequencer::Song& song() const noexcept { return checked_.song(); }
  [[nodiscard]] const rhythm::MeterMap& meter_map() const noexcept { return map_; }

 private:
  friend class section_plan::CheckedSource;  // a metered cut keeps its slice of the song's map
  friend class CheckedPerformance;           // the compile keeps the song's map
  MeteredSong(limits::CheckedSong checked, rhythm::MeterMap map) : checked_(checked), map_(std::move(map)) {}
  limits::CheckedSong checked_;
  rhythm::MeterMap map_;
};

// A performance compiled from a song, with both songs as checked: the
// compile checks the song before anything else and fails unless its
// performed song is valid too (as written it is the checked song's copy;
// otherwise the compile checks it last). The song's check keeps its meter
// map, which the compile reads and, as written, the performed song shares.
// Refers to the song, which must outlive it unchanged.
class CheckedPerformance {
 public:
  [[nodiscard]] static Result<CheckedPerformance, sequencer::PerformanceError> compile(
      const sequencer::Song& song, const sequencer::PerformanceSequence& sequence);
  [[nodiscard]] const sequencer::CompiledPerformance& performance() const noexcept { return performance_; }
  [[nodiscard]] limits::CheckedSong song() const noexcept { return limits::CheckedSong(*song_); }
  // Refers to this value, which must outlive it unmoved.
  [[nodiscard]] limits::CheckedSong performed() const noexcept { return limits::CheckedSong(performance_.song); }
  // The song with the map its check made.
  [[nodiscard]] MeteredSong metered_song() const;
  // The performed song with its map: as written, the song's; otherwise
  // made here (the compile checked it). Refers to this value too.
  [[nodiscard]] Result<MeteredSong, AccompanimentError> metered_performed() const;

 private:
  CheckedPerformance(const sequencer::Song& song, rhythm::MeterMap map,
                     sequencer::CompiledPerformance performance) noexcept
      : song_(&song), map_(std::move(map)), performance_(std::move(performance)) {}
  const sequencer::Song* song_;
  rhythm::MeterMap map_;
  sequencer::CompiledPerformance performance_;
};

// A song checked at its first use and then handed on, so that the band
// finish checks its song (and maps its bars) once for every role that reads
// it. A failed check is not kept: the next use checks again.
class SongCheckOnce {
 public:
  explicit SongCheckOnce(const sequencer::Song& song) noexcept : song_(&song) {}
  // A song already checked: it is not checked again, and its meter map is
  // made at the first use that reads it.
  explicit SongCheckOnce(const limits::CheckedSong& song) noexcept : song_(&song.song()), checked_(song) {}
  // A song already checked with its meter map: neither is made again.
  explicit SongCheckOnce(MeteredSong song) : song_(&song.song()), metered_(std::move(song)) {}
  SongCheckOnce(const SongCheckOnce&) = delete;
  SongCheckOnce& operator=(const SongCheckOnce&) = delete;

  [[nodiscard]] const sequencer::Song& song() const noexcept { return *song_; }
  [[nodiscard]] Result<const limits::CheckedSong*, AccompanimentError> checked();
  [[nodiscard]] Result<const MeteredSong*, AccompanimentError> metered();

 private:
  const sequencer::Song* song_;
  // The check builds the meter map anyway, so the first use of either kind
  // keeps both.
  std::optional<MeteredSong> metered_;
  std::optional<limits::CheckedSong> checked_;
};

}  // namespace qz::arranger
