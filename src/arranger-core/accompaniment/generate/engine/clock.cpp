/*
 * Builds the two kinds of catalog clock and answers tick queries on them. `catalog_bar_clock`
 * leaves `bars` empty, which marks a uniform clock whose bars are computed on demand, while
 * `compose_chart_source` fills the list with components in song order. Callers get a `CatalogBar`
 * from `bar_at` or `bar_by_index`, and the swing, position and phase queries then branch on its
 * `component` flag: uniform bars are measured by the song's written meter, components from their
 * own start and running phase. `humanize_start` joins the bar, chord and section lookups into one
 * window. The only state that changes between queries is the chord position `ChordIndex`
 * remembers.
 */
#include "arranger-core/accompaniment/generate/engine/clock.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>

#include "base/check.hpp"
#include "base/convert.hpp"
#include "rhythm-core/feel/groove.hpp"
#include "rhythm-core/timing/chart_meter.hpp"
#include "rhythm-core/timing/entry/clock.hpp"

namespace qz::arranger {

namespace {

// Rounds up without forming a + b - 1, so a large `a` cannot wrap: 5000 / 1920 gives 2 plus 1 for
// the remainder. `b` must not be 0.
constexpr Tick ceil_div(Tick a, Tick b) { return a / b + (a % b != 0 ? 1 : 0); }

// True for 3/8, 6/8 and 12/8, where three written units make one beat; 3/4 fails on the
// denominator and 5/8 on the numerator.
bool compound(std::uint8_t numerator, std::uint8_t denominator) { return denominator >= 8 && numerator % 3 == 0; }

AccompanimentError invalid_options(std::string text) {
  return AccompanimentError::invalid_generation_options(std::move(text));
}

}  // namespace

namespace clock {

Tick song_swing_tick(const sequencer::Song& song, const StyleEngine& engine, Tick tick) {
  if (!engine.grooveFeel) return tick;
  const rhythm::Meter meter{song.time_signature.numerator, song.time_signature.denominator};
  const auto swung = rhythm::Feel::swing_ticks_in_meter(*engine.grooveFeel, tick, song.ticks_per_quarter, meter);
  return swung ? *swung : tick;
}

// Worked for 3/8 at 480 ticks per quarter and 5000 ticks: the beat is 240 * 3 = 720, the written
// bar 720, so 7 written bars are checked against the limit. The bar then grows to 2880 and the
// clock reports 2 catalog bars.
Result<CatalogClock, AccompanimentError> catalog_bar_clock(const sequencer::Song& song) {
  const Tick n = song.time_signature.numerator;
  const Tick d = song.time_signature.denominator;
  const Tick q = song.ticks_per_quarter;
  // The `d > 0` test comes before the division by `d`, and a positive bar length is what lets
  // `ceil_div` divide by `bar` below.
  QZ_CHECK(n > 0 && d > 0 && 4 * q * n / d > 0, "catalog bar clock needs a positive bar length");
  Tick beat = 4 * q / d;
  if (compound(song.time_signature.numerator, song.time_signature.denominator)) beat *= 3;
  Tick bar = 4 * q * n / d;
  const Tick written_bars = ceil_div(song.length_ticks, bar);
  if (written_bars > CatalogClock::kMaxBars) {
    return std::unexpected(
        invalid_options("catalog composition supports at most " + std::to_string(CatalogClock::kMaxBars) + " bars"));
  }
  // The beat stays as it was, so both merged bars hold four pulses, the size of one position
  // group: 4 * 480 in 2/4 and 4 * 720 in 3/8.
  if (n == 2 && d == 4) bar *= 2;
  if (n == 3 && d == 8) bar *= 4;
  // The count is taken again because `bar` may have grown since `written_bars`.
  return CatalogClock{{}, bar, beat, ceil_div(song.length_ticks, bar)};
}

// For a chart source clock `index` is a place in the component list, not a written bar number. A
// uniform bar is made for an index past the song's end too, with `last` false, since `last` holds
// for `bar_count - 1` alone.
CatalogBar bar_by_index(const CatalogClock& clock, std::uint64_t index) {
  if (index < clock.bars.size()) return clock.bars[index];
  return CatalogBar{false,
                    0,
                    base::ticks_mul_sat(index, clock.bar_length),
                    clock.bar_length,
                    clock.beat_length,
                    index,
                    clock.beat_length,
                    index + 1 == clock.bar_count,
                    true};
}

CatalogBar bar_at(const CatalogClock& clock, Tick tick) {
  if (clock.bars.empty()) {
    QZ_CHECK(clock.bar_length > 0, "a uniform catalog clock needs a bar length");
    return bar_by_index(clock, tick / clock.bar_length);
  }
  // Finds the first component that starts after the tick; the one before it holds the tick. This
  // relies on `bars` being sorted by start. A tick past the end gets the last component.
  const auto after = std::upper_bound(clock.bars.begin(), clock.bars.end(), tick,
                                      [](Tick t, const CatalogBar& bar) { return t < bar.start; });
  // A tick before the first component belongs to the first one.
  if (after == clock.bars.begin()) return clock.bars.front();
  return *(after - 1);
}

Tick swing_tick(const CatalogClock& clock, const sequencer::Song& song, const StyleEngine& engine, Tick tick) {
  const CatalogBar bar = bar_at(clock, tick);
  if (!bar.component) return song_swing_tick(song, engine, tick);
  // `bar_at` gives the first component for a tick before it, and the unsigned `tick - bar.start`
  // would wrap there.
  if (!engine.grooveFeel || tick < bar.start) return tick;
  const auto swung = rhythm::Feel::swing_ticks(*engine.grooveFeel, tick - bar.start, bar.swing_unit);
  if (!swung) return tick;
  // The swung offset is capped at the component's length, so the result can reach the next
  // component's start but not pass it.
  return bar.start + std::min(bar.length, *swung);
}

// Keeps its own copy of the feel. `meter_swing_` is set exactly when `feel_` is, so `operator()`
// can test it alone.
SongSwing::SongSwing(const sequencer::Song& song, const StyleEngine& engine) : feel_(engine.grooveFeel) {
  if (feel_) {
    meter_swing_.emplace(*feel_, song.ticks_per_quarter,
                         rhythm::Meter{song.time_signature.numerator, song.time_signature.denominator});
  }
}

Tick SongSwing::operator()(Tick tick) const {
  if (!meter_swing_) return tick;
  const auto swung = (*meter_swing_)(tick);
  return swung ? *swung : tick;
}

// Follows the same steps as `swing_tick` without the bar search, so `bar` must be the one `bar_at`
// gives for this tick. A change to the component rule in one belongs in the other as well.
Tick SongSwing::in_bar(const CatalogBar& bar, Tick tick) const {
  if (!bar.component) return (*this)(tick);
  if (!feel_ || tick < bar.start) return tick;
  const auto swung = rhythm::Feel::swing_ticks(*feel_, tick - bar.start, bar.swing_unit);
  if (!swung) return tick;
  return bar.start + std::min(bar.length, *swung);
}

void append_catalog_positions(const CatalogBar& bar, std::uint64_t cycle_bars,
                              std::span<const std::uint8_t> position_bytes, std::vector<CatalogPosition>& out) {
  QZ_CHECK(bar.pulse > 0 && cycle_bars > 0, "catalog positions need a pulse and a cycle");
  if (!bar.component) {
    // Picks which bar of the cycle this is; bytes whose high three bits name another bar are
    // skipped.
    const std::uint64_t k = bar.index % cycle_bars;
    // A bar longer than four pulses repeats the pattern. Six pulses give two groups, the second
    // cut off by the length test below.
    const Tick beats = ceil_div(bar.length, bar.pulse);
    const Tick groups = ceil_div(beats, 4);
    for (Tick j = 0; j < groups; ++j) {
      for (const std::uint8_t b : position_bytes) {
        if ((b >> kCycleBarShift) != k) continue;
        const std::uint64_t g = (b & kPositionMask) + 32 * j;
        // Multiplies before dividing to keep the fraction of a pulse. With a pulse of 480 in a
        // 2880-tick bar, byte 4 in the second group is g = 36 at offset 2160, while byte 24 is g =
        // 56 at 3360 and is dropped.
        const Tick offset = bar.pulse * g / 8;
        if (offset < bar.length) out.push_back({bar.start + offset, g});
      }
    }
    return;
  }
  const std::uint64_t span = 32 * cycle_bars;
  const std::uint64_t p0 = bar.phase;
  // The component covers the half-open phase range [p0, p1). Phase 24 with three pulses gives 24
  // to 48, which touches cycles 0 and 1 when a cycle is one bar of 32 eighths.
  const std::uint64_t p1 = p0 + 8 * bar.length / bar.pulse;
  // An empty range has no positions, and with both ends 0 the `p1 - 1` below would wrap.
  if (p1 == p0) return;
  for (std::uint64_t j = p0 / span; j <= (p1 - 1) / span; ++j) {
    for (const std::uint8_t b : position_bytes) {
      // The whole byte serves as an offset into the cycle, because its bar bits are already worth
      // 32 eighths each.
      const std::uint64_t f = span * j + b;
      // The reported position has its bar bits masked off and stays within 0 to 31, unlike a
      // uniform bar, whose later groups report 32 and up.
      if (p0 <= f && f < p1) out.push_back({bar.start + (f - p0) * bar.pulse / 8, std::uint64_t{b} & kPositionMask});
    }
  }
}

std::vector<CatalogPosition> catalog_positions(const CatalogBar& bar, std::uint64_t cycle_bars,
                                               std::span<const std::uint8_t> position_bytes) {
  std::vector<CatalogPosition> out;
  append_catalog_positions(bar, cycle_bars, position_bytes, out);
  return out;
}

// Counts whole eighths of a pulse, rounding down: tick 2460 in a uniform bar at 1920 with pulse
// 480 gives 8 * 540 / 480 = 9. Uniform bars restart at 0; components go on from their phase.
std::uint64_t motif_phase(const CatalogBar& bar, Tick tick) {
  QZ_CHECK(bar.pulse > 0, "motif phase needs a pulse");
  return (bar.component ? bar.phase : 0) + 8 * base::ticks_sub_sat(tick, bar.start) / bar.pulse;
}

// Two pulses are 16 eighths. Uniform bars count pairs from tick 0 of the song rather than from the
// bar, so in 3/4 at 480 ticks the downbeat at 1440 is not on a pair and tick 1920 is.
bool on_pulse_pair(const CatalogBar& bar, Tick tick) {
  if (bar.component) return motif_phase(bar, tick) % 16 == 0;
  // Guards the modulo. A beat length can round down to 0 in a bar of positive length, as in 12/8
  // at one tick per quarter.
  if (bar.pulse == 0) return tick == 0;
  return tick % (2 * bar.pulse) == 0;
}

const sequencer::SongChord* chord_at(const sequencer::Song& song, Tick tick) {
  for (const auto& chord : song.chords) {
    if (chord.start_tick <= tick && tick < base::ticks_add_sat(chord.start_tick, chord.length_ticks)) return &chord;
  }
  return nullptr;
}

// Ordered means each chord ends by the next one's start; gaps are allowed, and lists of zero or
// one chord qualify. The first overlap or backward step ends the loop and leaves `at` on the scan.
ChordIndex::ChordIndex(const sequencer::Song& song) : chords_(song.chords) {
  for (std::size_t i = 1; i < chords_.size() && ordered_; ++i) {
    ordered_ = base::ticks_add_sat(chords_[i - 1].start_tick, chords_[i - 1].length_ticks) <= chords_[i].start_tick;
  }
}

const sequencer::SongChord* ChordIndex::at(Tick tick) const {
  if (!ordered_) {
    for (const auto& chord : chords_) {
      if (chord.start_tick <= tick && tick < base::ticks_add_sat(chord.start_tick, chord.length_ticks)) return &chord;
    }
    return nullptr;
  }
  // In an ordered list only the last chord starting at or before the tick
  // can hold it: every earlier one ends by that one's start, and a chord
  // that holds the tick is that last one, since the next starts after its
  // end.
  const auto holds = [&](std::size_t k) {
    const sequencer::SongChord& c = chords_[k];
    return c.start_tick <= tick && tick < base::ticks_add_sat(c.start_tick, c.length_ticks);
  };
  // At most one chord of an ordered list holds a tick, so a hit here is the same answer the search
  // would give. A miss leaves `last_` alone.
  for (std::size_t k = last_; k < chords_.size() && k <= last_ + 1; ++k) {
    if (holds(k)) {
      last_ = k;
      return &chords_[k];
    }
  }
  const auto after = std::upper_bound(chords_.begin(), chords_.end(), tick,
                                      [](Tick t, const sequencer::SongChord& c) { return t < c.start_tick; });
  // Covers an empty list as well as a tick before the first chord.
  if (after == chords_.begin()) return nullptr;
  const auto k = static_cast<std::size_t>(std::prev(after) - chords_.begin());
  // The tick lies in a gap or after the last chord.
  if (!holds(k)) return nullptr;
  last_ = k;
  return &chords_[k];
}

const sequencer::SongSection* section_at(const sequencer::Song& song, Tick tick) {
  for (const auto& section : song.sections) {
    if (section.start_tick <= tick && tick < section.end_tick) return &section;
  }
  return nullptr;
}

// Builds a fresh index on each call, walking the chords; callers placing many events should build
// one `ChordIndex` and use the other overload.
Tick humanize_start(const CatalogClock& clock, const sequencer::Song& song, const rhythm::Humanizer& humanizer,
                    Tick tick) {
  return humanize_start(clock, song, ChordIndex(song), humanizer, tick);
}

// Narrows a window [low, high) from bar to chord to section, collecting reasons to anchor on the
// way. A start on a swing unit, chord start or section start is anchored.
Tick humanize_start(const CatalogClock& clock, const sequencer::Song& song, const ChordIndex& chords,
                    const rhythm::Humanizer& humanizer, Tick tick) {
  const CatalogBar bar = bar_at(clock, tick);
  const sequencer::SongChord* chord = chords.at(tick);
  const sequencer::SongSection* section = section_at(song, tick);
  Tick low = bar.start;
  Tick high = std::min(song.length_ticks, base::ticks_add_sat(bar.start, bar.length));
  bool anchored = bar.swing_unit > 0 && tick >= bar.start && (tick - bar.start) % bar.swing_unit == 0;
  if (chord != nullptr) {
    low = std::max(low, chord->start_tick);
    high = std::min(high, base::ticks_add_sat(chord->start_tick, chord->length_ticks));
    anchored = anchored || tick == chord->start_tick;
  }
  if (section != nullptr) {
    low = std::max(low, section->start_tick);
    high = std::min(high, section->end_tick);
    anchored = anchored || tick == section->start_tick;
  }
  // The window is empty when, for example, the bar starts at or past the song's end. Returning
  // here also keeps `high - 1` from falling below `low`, which `std::clamp` requires.
  if (high <= low) return low;
  // A window no wider than a quarter of a quarter note, 120 ticks at 480, leaves too little room
  // and anchors the start.
  anchored = anchored || high - low <= Tick{song.ticks_per_quarter} / 4;
  const std::int64_t offset = rhythm::Humanizer::timing_offset(humanizer, tick, anchored);
  Tick moved = tick;
  if (offset < 0) {
    // Negating `offset + 1` and adding 1 afterwards avoids overflow at the smallest signed value;
    // -5 becomes 4 + 1 = 5.
    moved = base::ticks_sub_sat(tick, static_cast<Tick>(-(offset + 1)) + 1);
  } else {
    moved = base::ticks_add_sat(tick, static_cast<Tick>(offset));
  }
  // `high` is exclusive, so the last allowed start is one tick before it.
  return std::clamp(moved, low, high - 1);
}

}  // namespace clock

namespace composition {

// Walks the written bars and pushes one component per beat group. Any bar that cannot be phased
// fails the whole call, so no partial clock is returned.
Result<CatalogClock, AccompanimentError> compose_chart_source(const sequencer::Song& song,
                                                              std::uint32_t chart_meter_revision,
                                                              std::uint8_t chart_meter_policy,
                                                              bool double_eighth_pulses) {
  auto map = sequencer::Song::meter_map(song);
  if (!map) return std::unexpected(AccompanimentError::invalid_song_model(rhythm::message(map.error())));
  if (map->length_ticks() < song.length_ticks) {
    return std::unexpected(invalid_options(rhythm::message(
        rhythm::TimelineError(rhythm::timeline_error::InvalidRange{0, song.length_ticks, map->length_ticks()}))));
  }
  // Policy 1 selects the triplet feel; every other value gives even eighths.
  const auto feel = chart_meter_policy == 1 ? rhythm::ChartFeel::Triplet : rhythm::ChartFeel::EvenEighths;
  CatalogClock clock;
  // Runs on across barlines and is never reset, so a motif continues from one written bar into the
  // next.
  std::uint64_t phase = 0;
  std::uint64_t written = 0;
  rhythm::BarPositions walk(*map, 0, song.length_ticks);
  while (const auto piece = walk.next()) {
    ++written;
    if (written > CatalogClock::kMaxBars) {
      return std::unexpected(invalid_options("chart composition exceeds 4096 written bars"));
    }
    const Tick bar_start = piece->start_tick;
    const Tick piece_length = piece->end_tick - piece->start_tick;
    const bool complete = piece_length == piece->position.bar_ticks;
    const bool at_end = piece->end_tick == song.length_ticks;
    // A piece must begin on its bar's downbeat, and a short piece is accepted only where the song
    // ends.
    if (piece->position.offset_ticks != 0 || (!complete && !at_end)) {
      return std::unexpected(invalid_options(
          "chart source composition needs a downbeat start and complete internal measures; partial source "
          "phases cannot be restarted"));
    }
    const auto meter =
        rhythm::ChartMeter::from_written(piece->position.meter.numerator, piece->position.meter.denominator,
                                         song.ticks_per_quarter, piece->position.groups, chart_meter_revision, feel);
    if (!meter) return std::unexpected(invalid_options(rhythm::message(meter.error())));
    for (std::size_t g = 0; g < meter->pulses.size(); ++g) {
      const rhythm::ChartPulse& group = meter->pulses[g];
      // In a short final bar, groups starting at or after its end are left out. A group that
      // starts before the end keeps its full length and may reach past the song.
      if (group.start_tick >= piece_length) break;
      const Tick length = group.end_tick - group.start_tick;
      const Tick swing_unit = group.numerator == 0 ? 0 : length / group.numerator;
      Tick pulse = swing_unit;
      if (group.denominator == 8 && double_eighth_pulses) pulse *= 2;
      // Each component must span a whole number of eighths of a pulse, or `phase` would lose a
      // fraction. A 720-tick group with a doubled pulse of 480 passes: 5760 / 480 = 12.
      if (pulse == 0 || (8 * length) % pulse != 0) {
        return std::unexpected(invalid_options("component cannot preserve the player's motif phase"));
      }
      const Tick start = bar_start + group.start_tick;
      const bool last = at_end && start + length >= song.length_ticks;
      // A cut-off final bar has no closing component, even when its last group is present.
      const bool closes = complete && g + 1 == meter->pulses.size();
      clock.bars.push_back(CatalogBar{true, phase, start, length, pulse, written - 1, swing_unit, last, closes});
      phase += 8 * length / pulse;
    }
  }
  if (clock.bars.empty()) return std::unexpected(invalid_options("chart composition needs a nonempty meter clock"));
  // These two describe the first component alone, while `bar_count` counts written bars: two 7/8
  // bars of two groups each give four entries and a count of 2.
  clock.bar_length = clock.bars.front().length;
  clock.beat_length = clock.bars.front().pulse;
  clock.bar_count = written;
  return clock;
}

}  // namespace composition

}  // namespace qz::arranger
