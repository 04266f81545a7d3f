/*
 * Adapts the catalog bar clock for bass lines and moves certain swung notes earlier. The cell
 * function lengthens beats below a quarter and, where the written bar is below a quarter too,
 * replaces the bar by a length that fits both four beats and whole written bars. on_cell_beat
 * expects that adapted clock, because its answer rests on the lengthened beat. The pull-back works
 * separately, from the pulse of the bar that holds the tick.
 */
#include "arranger-core/accompaniment/generate/engine/bass_meter.hpp"

#include <limits>
#include <numeric>

#include "base/convert.hpp"

namespace qz::arranger::bass_meter {

std::uint32_t written_bar_length(const sequencer::Song& song) {
  const std::uint32_t q = song.ticks_per_quarter;
  return 4u * q * song.time_signature.numerator / song.time_signature.denominator;
}

Result<CatalogClock, AccompanimentError> small_meter_bass_cell(const sequencer::Song& song) {
  auto clock = clock::catalog_bar_clock(song);
  if (!clock) return std::unexpected(clock.error());
  const auto refused = [] {
    return std::unexpected(AccompanimentError::invalid_song_model("small-meter bass cell exceeds the supported clock"));
  };
  const Tick q = song.ticks_per_quarter;
  // Every clock the song limits allow has a positive beat, so the doubling ends.
  while (clock->beat_length < q) clock->beat_length *= 2;
  const Tick written = written_bar_length(song);
  // The doubling above has already been applied, so a longer bar keeps its length but can still
  // come back with a longer beat.
  if (written >= q) return clock;
  const auto four_beats = base::ticks_mul_checked(4, clock->beat_length);
  if (!four_beats || *four_beats == std::numeric_limits<Tick>::max()) return refused();
  // Least common multiple, dividing first to keep the product small: 576 and 72 share 72, so the
  // cell is 576.
  const auto cell = base::ticks_mul_checked(*four_beats, written / std::gcd(*four_beats, written));
  if (!cell) return refused();
  clock->bar_length = *cell;
  clock->bar_count = song.length_ticks / *cell + (song.length_ticks % *cell != 0 ? 1 : 0);
  return clock;
}

bool on_cell_beat(const sequencer::Song& song, const CatalogClock& clock, Tick tick) {
  if (written_bar_length(song) >= song.ticks_per_quarter) return true;
  if (clock.beat_length == 0) return tick == 0;
  return tick % clock.beat_length == 0;
}

Tick pull_back_anticipation(const sequencer::Song& song, const StyleEngine& engine, std::uint8_t subgenre,
                            const CatalogClock& clock, Tick tick) {
  return pull_back_anticipation(song, clock::ChordIndex(song), engine, subgenre, clock, tick);
}

Tick pull_back_anticipation(const sequencer::Song& song, const clock::ChordIndex& chords, const StyleEngine& engine,
                            std::uint8_t subgenre, const CatalogClock& clock, Tick tick) {
  if (subgenre != kSambaSubgenre) return tick;
  if (!engine.grooveFeel ||
      (engine.grooveFeel->kind != rhythm::FeelKind::Swing && engine.grooveFeel->kind != rhythm::FeelKind::Triplet)) {
    return tick;
  }
  const CatalogBar bar = clock::bar_at(clock, tick);
  const auto n = song.time_signature.numerator;
  const auto d = song.time_signature.denominator;
  if (!bar.component && d >= 8 && n % 3 == 0) return tick;
  const Tick p = bar.pulse;
  if (p == 0) return tick;
  const Tick s = bar.component ? bar.start : 0;
  // Tests for exactly three quarters of a pulse without dividing p: at p 480 tick 840 lies 360 in,
  // 4 x 360 equals 3 x 480, and the note goes to 720.
  if (tick < s || 4 * ((tick - s) % p) != 3 * p) return tick;
  const sequencer::SongChord* chord = chords.at(tick);
  if (chord == nullptr) return tick;
  const Tick earlier = base::ticks_sub_sat(tick, p / 4);
  if (tick == chord->start_tick || earlier < chord->start_tick) return tick;
  return earlier;
}

}  // namespace qz::arranger::bass_meter
