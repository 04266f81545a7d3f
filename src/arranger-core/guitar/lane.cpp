/*
 * Cuts the song's timeline at each chord and instruction boundary and walks the intervals from
 * left to right, choosing which source chord sounds in each one. The input song is checked before
 * the walk, and the rebuilt lane song is validated after it. Three things carry over between
 * intervals: the held chord, the span before and the chord played before. A strike opens a new
 * piece, while the other sounding cases go through a merge that extends the last piece where it
 * can.
 */
#include "arranger-core/guitar/lane.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "arranger-core/guitar/song_input.hpp"
#include "arranger-core/model/playback_filter.hpp"
#include "arranger-core/style/no_chord.hpp"
#include "base/convert.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger::lane {
namespace {

std::unexpected<GuitarError> song_error(std::string text) {
  return std::unexpected(GuitarError{GuitarError::Song{std::move(text)}});
}

std::unexpected<GuitarError> control(std::string_view reason) {
  return std::unexpected(GuitarError{GuitarError::Control{reason}});
}

// The end is exclusive. A sum past the range of Tick saturates instead of wrapping to a small
// value that would slip past the overlap check.
Tick chord_end(const sequencer::SongChord& c) { return base::ticks_add_sat(c.start_tick, c.length_ticks); }

}  // namespace

Result<HarmonyLane, GuitarError> build_controlled_harmony_lane(const sequencer::Song& song) {
  if (auto ok = SongInput::check_limits(song); !ok) return std::unexpected(ok.error());
  if (auto ok = sequencer::Song::validate(song); !ok) return song_error(ok.error().text);
  // Gaps and touching chords pass. If C ends at 3840, a next chord at 3839 is refused. The binary
  // search in chord_at depends on this order.
  for (std::size_t i = 1; i < song.chords.size(); ++i) {
    if (song.chords[i].start_tick < chord_end(song.chords[i - 1])) {
      return song_error("controlled guitar requires ordered, nonoverlapping authored harmony");
    }
  }
  auto instructions = sequencer::PlaybackInstructions::make(song.playback_instructions, song.length_ticks);
  if (!instructions) return song_error(sequencer::message(instructions.error()));
  HarmonyLane lane;
  lane.spans = playback_filter::plain_only(instructions->items);
  // No chord or span starts or ends between two neighbouring bounds, so a lookup at an interval's
  // start holds for all of it. The set drops duplicate ticks, so no interval is empty.
  std::set<Tick> bounds{0, song.length_ticks};
  for (const auto& c : song.chords) {
    bounds.insert(c.start_tick);
    bounds.insert(chord_end(c));
  }
  for (const auto& s : lane.spans) {
    bounds.insert(s.start_tick);
    bounds.insert(s.end_tick);
  }
  lane.song = song;
  lane.song.chords.clear();
  lane.song.playback_instructions.clear();
  // Only silences stay as instructions; the effect of the other kinds is already worked into the
  // pieces.
  for (const auto& s : lane.spans) {
    if (s.kind == sequencer::instruction_kind::kSilence) lane.song.playback_instructions.push_back(s);
  }

  auto chord_at = [&](Tick tick) -> const sequencer::SongChord* {
    // The search finds the first chord starting after the tick, so the one before it is the only
    // candidate. The end test then gives null for a tick in a gap.
    const auto it = std::upper_bound(song.chords.begin(), song.chords.end(), tick,
                                     [](Tick t, const sequencer::SongChord& c) { return t < c.start_tick; });
    if (it == song.chords.begin()) return nullptr;
    const auto& c = *(it - 1);
    return tick < chord_end(c) ? &c : nullptr;
  };
  auto span_at = [&](Tick tick) -> const LaneSpan* {
    const auto it = std::upper_bound(lane.spans.begin(), lane.spans.end(), tick,
                                     [](Tick t, const LaneSpan& s) { return t < s.start_tick; });
    if (it == lane.spans.begin()) return nullptr;
    const auto& s = *(it - 1);
    return tick < s.end_tick ? &s : nullptr;
  };

  // Points into song.chords, which stays unchanged during the walk. Null means the current span
  // has no chord to sustain.
  const sequencer::SongChord* held = nullptr;
  const LaneSpan* previous_span = nullptr;
  const sequencer::SongChord* previous_piece_chord = nullptr;
  std::vector<sequencer::SongChord>& pieces = lane.song.chords;
  std::vector<const sequencer::SongChord*> piece_chords;

  auto new_piece = [&](const sequencer::SongChord& c, Tick start, Tick end) -> Result<void, GuitarError> {
    // Only new pieces count towards the limit; extending one in merge does not.
    if (pieces.size() == HarmonyLane::kMaxPieces) {
      return std::unexpected(GuitarError{GuitarError::BoundedPreparation{"controlled harmonic projection capacity"}});
    }
    sequencer::SongChord piece = c;
    piece.id = "guitar-control-" + std::to_string(pieces.size());
    piece.start_tick = start;
    piece.length_ticks = end - start;
    lane.identity_map[piece.id] = c.id;
    pieces.push_back(std::move(piece));
    piece_chords.push_back(&c);
    return {};
  };
  auto merge = [&](const sequencer::SongChord& c, Tick start, Tick end) -> Result<void, GuitarError> {
    // Extends the last piece only if it touches this interval and was cut from the same chord.
    // After a silence the same chord therefore starts a new piece.
    if (!pieces.empty() && chord_end(pieces.back()) == start && lane.identity_map[pieces.back().id] == c.id) {
      pieces.back().length_ticks = end - pieces.back().start_tick;
      return {};
    }
    return new_piece(c, start, end);
  };

  for (auto it = bounds.begin(); std::next(it) != bounds.end(); ++it) {
    const Tick start = *it;
    const Tick end = *std::next(it);
    const LaneSpan* span = span_at(start);
    // Compares span addresses, not kinds, so two adjacent Hold spans count as a change and the
    // second strikes again.
    const bool changes =
        (span == nullptr) != (previous_span == nullptr) || (span && previous_span && span != previous_span);
    const sequencer::SongChord* played = nullptr;  // the chord of this interval's piece
    auto continue_with = [&](const sequencer::SongChord* c) -> Result<void, GuitarError> {
      if (!c) return {};
      played = c;
      return merge(*c, start, end);
    };
    Result<void, GuitarError> step{};
    if (span && changes) {
      switch (span->kind) {
        case 3: held = nullptr; break;
        case 1:
        case 4:
        case 5: {
          const sequencer::SongChord* c = chord_at(start);
          if (!c) return control("a guitar strike needs concrete harmony at its exact start");
          if (chord::is_no_chord(*c)) {
            return control("a guitar strike over N.C. must be authored as Silence, not an invented chord");
          }
          held = c;
          played = c;
          // Bypasses merge so that a strike inside a sounding chord still starts its own piece: a
          // restrike at 1920 splits a C of 3840 ticks into two pieces of 1920.
          step = new_piece(*c, start, end);
          break;
        }
        case 0:
          // The previous span is that of the interval just before, so a gap leaves it null and the
          // continuation is refused.
          if (!previous_span || previous_span->end_tick != start ||
              (previous_span->kind != sequencer::instruction_kind::kHoldContinuation &&
               previous_span->kind != sequencer::instruction_kind::kHold) ||
              !held) {
            return control(
                "a hold continuation requires its contiguous captured guitar strike; a clipped source cannot "
                "manufacture one");
          }
          step = continue_with(held);
          break;
        default:  // SuppressAttacks
          // Sustains whatever sounded just before the span. After a silence or a gap in the
          // harmony this is null, and the span stays empty.
          held = previous_piece_chord;
          step = continue_with(held);
          break;
      }
    } else if (changes) {  // a span has ended
      held = nullptr;
      step = continue_with(chord_at(start));
    } else if (span) {
      if (span->kind != sequencer::instruction_kind::kSilence) step = continue_with(held);
    } else {
      step = continue_with(chord_at(start));
    }
    if (!step) return std::unexpected(step.error());
    // Updated last, because the tests above compare this interval with the one before it.
    previous_span = span;
    previous_piece_chord = played;
  }
  if (auto ok = sequencer::Song::validate(lane.song); !ok) return song_error(ok.error().text);
  return lane;
}

}  // namespace qz::arranger::lane
