/*
 * Reworks composed drum and bass events in place: velocity, length, articulation and accent may
 * change, but start, pitch and the number of events never do. Drums go through `plan_touch`, which
 * shapes hits one by one and then, if asked, stresses chord changes on the shaped result. Both
 * bass entry points end in the one template `shape_bass` and differ only in the two callables they
 * pass: how much of a gap the hand leaves, and how far a note may ring. Because starts stay fixed,
 * sorted indices and references taken before a pass remain valid throughout it.
 */
#include "arranger-core/accompaniment/generate/engine/touch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "arranger-core/model/bass_codes.hpp"
#include "arranger-core/playability/limits/limits.hpp"
#include "base/stable_sort.hpp"

namespace qz::arranger::touch {
namespace {

using sequencer::DrumPiece;

constexpr std::uint64_t kMaxTick = std::numeric_limits<std::uint64_t>::max();

// Drum pieces and codes read here.
constexpr std::uint8_t kGhostHit = 1;
constexpr std::uint8_t kAccentedHit = 2;
constexpr std::uint8_t kSideStick = 4;
constexpr std::uint8_t kSilentHit = 6;  // admits velocity 0; never shaped
constexpr std::uint8_t kUnknownQuality = 21;

// Compares before adding, so a span reaching past the last representable tick ends at `kMaxTick`
// instead of wrapping round to a small number.
std::uint64_t saturating_end(std::uint64_t start, std::uint64_t length) {
  return length > kMaxTick - start ? kMaxTick : start + length;
}

std::uint8_t clamp_velocity(int v) { return static_cast<std::uint8_t>(std::clamp(v, 1, 127)); }

// Picks one velocity change `d` by style and piece, then applies it once at the end; a piece no
// branch names keeps `d` at 0. Styles 3 and above share the last branch.
void shape_drum(std::uint8_t style, PartEvent& e) {
  const DrumPiece piece = drum_piece(e.role);
  int d = 0;
  if (style == 1) {
    if (piece == DrumPiece::Snare && e.articulation == kGhostHit) {
      // A ghost hit is pulled into a fixed band rather than shifted: 10 becomes 24 and 60 becomes
      // 44, while 30 stays.
      e.velocity = static_cast<std::uint8_t>(std::clamp<int>(e.velocity, 24, 44));
    } else if (piece == DrumPiece::Snare) {
      d = e.fill != 0 ? 0 : 5;
    } else if (piece == DrumPiece::ClosedHiHat || piece == DrumPiece::OpenHiHat) {
      d = e.accent != 0 ? 0 : -8;
    }
  } else if (style == 2) {
    if (piece == DrumPiece::Kick) {
      d = 5;
    } else if (piece == DrumPiece::Snare) {
      if (e.articulation != kGhostHit && e.fill == 0) {
        e.accent = 1;
        e.articulation = kAccentedHit;
        d = 15;
      }
    } else if (piece == DrumPiece::ClosedHiHat || piece == DrumPiece::OpenHiHat || piece == DrumPiece::Ride) {
      d = -10;
    }
  } else {
    if (piece == DrumPiece::Kick) {
      d = -7;
    } else if (piece == DrumPiece::Snare) {
      if (e.articulation != kGhostHit && e.fill == 0) {
        e.articulation = kSideStick;
        d = -16;
      }
    } else if (piece == DrumPiece::ClosedHiHat || piece == DrumPiece::OpenHiHat || piece == DrumPiece::Ride ||
               piece == DrumPiece::Crash) {
      d = -13;
    }
  }
  // Runs for unchanged pieces as well, so a velocity of 0 would turn into 1 here; `plan_touch`
  // therefore holds silent hits back.
  e.velocity = clamp_velocity(e.velocity + d);
}

// For each pair of adjoining, differing chords whose change falls inside a bar, raises the hits
// around the change and softens the hats and rides leading up to it.
void accent_chord_changes(const sequencer::Song& song, std::vector<PartEvent>& drums) {
  auto map = sequencer::Song::meter_map(song);
  if (!map) return;
  // Visit the hits in start order without reordering the caller's list.
  std::vector<std::size_t> order(drums.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The binary search below needs ascending starts. Sorting indices gives it that and leaves the
  // caller's order alone.
  qz::base::stable_sort(order, [&](std::size_t a, std::size_t b) { return drums[a].start < drums[b].start; });
  for (std::size_t i = 0; i + 1 < song.chords.size(); ++i) {
    const sequencer::SongChord& first = song.chords[i];
    const sequencer::SongChord& next = song.chords[i + 1];
    const std::uint64_t s = next.start_tick;
    auto position = map->position_at(s);
    if (!position || position->offset_ticks == 0) continue;
    const std::uint64_t beat = position->beat_ticks;
    const std::uint64_t a = std::max<std::uint64_t>(1, beat / 8);
    // The first chord must end exactly where the next begins; a rest or an overlap between them is
    // not treated as a change.
    if (saturating_end(first.start_tick, first.length_ticks) != s) continue;
    if (first.quality == kUnknownQuality || next.quality == kUnknownQuality) continue;
    if (first.quality == next.quality && first.root == next.root && first.bass == next.bass) continue;
    // Written as a negated comparison so that a NaN confidence is skipped too.
    if (!(first.confidence > 0.0f) || !(next.confidence > 0.0f)) continue;
    // With a 480-tick beat `a` is 60 and `reach` 300, so a change at 960 looks at hits from 660 to
    // 1020. Those from 900 on are accented; earlier ones can only be softened.
    const std::uint64_t reach = beat / 2 + a;
    const std::uint64_t low = s > reach ? s - reach : 0;
    const std::uint64_t high = saturating_end(s, a);
    auto it = std::lower_bound(order.begin(), order.end(), low,
                               [&](std::size_t index, std::uint64_t tick) { return drums[index].start < tick; });
    for (; it != order.end() && drums[*it].start <= high; ++it) {
      PartEvent& e = drums[*it];
      if (e.fill != 0 || e.velocity == 0 || e.articulation == kGhostHit || e.articulation == kSilentHit) continue;
      const std::uint64_t t = e.start > s ? e.start - s : s - e.start;
      if (t <= a) {
        const DrumPiece piece = drum_piece(e.role);
        int d = 0;
        if (piece == DrumPiece::Kick) d = 10;
        if (piece == DrumPiece::Snare || piece == DrumPiece::ClosedHiHat || piece == DrumPiece::OpenHiHat ||
            piece == DrumPiece::Ride) {
          d = 6;
        }
        e.velocity = clamp_velocity(e.velocity + d);
        // Applies to every piece this close, even one with no velocity gain. It also shields a hat
        // or ride from being softened by a following change.
        e.accent = 1;
      } else if ((drum_piece(e.role) == DrumPiece::ClosedHiHat || drum_piece(e.role) == DrumPiece::Ride) &&
                 e.accent == 0) {
        e.velocity = clamp_velocity(e.velocity - 5);
      }
    }
  }
}

// Converts 28 ms to ticks at the song's tempo: 480 ticks per quarter at 120 BPM give 26.88,
// rounded to 27. A zero or NaN product gives 0, which leaves only kicks on the very same tick.
std::uint64_t nudge_window(const sequencer::Song& song) {
  const double w =
      std::round(static_cast<double>(song.ticks_per_quarter) * static_cast<double>(song.tempo_bpm) * 0.028 / 60.0);
  if (!(w > 0.0)) return 0;
  // The literal rounds to 2^64 as a double, the first value the cast below could not represent.
  if (w >= 18446744073709551615.0) return kMaxTick;
  return static_cast<std::uint64_t>(w);
}

std::vector<std::uint64_t> kick_onsets(std::span<const PartEvent> drums) {
  std::vector<std::uint64_t> kicks;
  for (const PartEvent& e : drums) {
    if (drum_piece(e.role) == DrumPiece::Kick) kicks.push_back(e.start);
  }
  // `shape_bass` searches this list by bisection, so it must be ascending whatever the order of
  // the drum events.
  qz::base::stable_sort(kicks, std::less<>{});
  return kicks;
}

bool shapeable(const PartEvent& e) {
  return e.pitch.has_value() && e.role != static_cast<std::uint8_t>(BassNoteRole::GhostNote) &&
         e.articulation != static_cast<std::uint8_t>(BassArticulation::Ghost);
}

// The end of the chord span and of the section holding `position`, the
// first match of each in list order, the song length when none holds it.
std::uint64_t ring_limit(const sequencer::Song& song, std::uint64_t position) {
  std::uint64_t chord_end = song.length_ticks;
  for (const sequencer::SongChord& c : song.chords) {
    const std::uint64_t end = saturating_end(c.start_tick, c.length_ticks);
    // Spans are half-open: a note starting on a boundary belongs to the chord that begins there.
    if (c.start_tick <= position && position < end) {
      chord_end = end;
      break;
    }
  }
  std::uint64_t section_end = song.length_ticks;
  for (const sequencer::SongSection& s : song.sections) {
    if (s.start_tick <= position && position < s.end_tick) {
      section_end = s.end_tick;
      break;
    }
  }
  return std::min(chord_end, section_end);
}

// The shared bass pass; `available(i, gap)` gives the length the hand
// leaves to note i before its successor, `limit(i)` the ring limit.
template <typename Available, typename Limit>
void shape_bass(const sequencer::Song& song, std::vector<PartEvent>& bass, std::span<const PartEvent> drums,
                std::uint8_t style, Available available, Limit limit) {
  if (style == 0) return;
  const std::uint64_t w = nudge_window(song);
  const std::vector<std::uint64_t> kicks = kick_onsets(drums);
  const std::uint64_t mute_cap = 2 * std::uint64_t{song.ticks_per_quarter} / 5;
  constexpr auto kPick = static_cast<std::uint8_t>(BassArticulation::Pick);
  for (std::size_t i = 0; i < bass.size(); ++i) {
    PartEvent& e = bass[i];
    if (!shapeable(e)) continue;
    if (style == 1) {
      const std::uint64_t from = e.start > w ? e.start - w : 0;
      auto kick = std::lower_bound(kicks.begin(), kicks.end(), from);
      // `kick` is the first onset no earlier than `w` before the note. If that one lies more than
      // `w` after it, no other can be in the window, so one test is enough.
      const bool near = kick != kicks.end() && (*kick > e.start ? *kick - e.start : e.start - *kick) <= w;
      if (near) {
        // Capping before adding keeps the sum at 127 or less: 120 becomes 116 + 11. The other
        // branch mirrors this with a floor, so 5 becomes 13 - 12 = 1.
        e.velocity = static_cast<std::uint8_t>(std::min<int>(e.velocity, 116) + 11);
        e.accent = 1;
      } else {
        e.velocity = static_cast<std::uint8_t>(std::max<int>(e.velocity, 13) - 12);
        e.length = std::max<std::uint64_t>(1, 3 * e.length / 5);
      }
    } else if (style == 2) {
      if (e.articulation != kPick) e.articulation = static_cast<std::uint8_t>(BassArticulation::PalmMute);
      // A length of 1 would scale to 0, hence the separate case. At 480 ticks per quarter the cap
      // is 192, so 1920 scales to 1152 and is cut to 192.
      e.length = e.length < 2 ? 1 : std::min(3 * e.length / 5, mute_cap);
      e.velocity = clamp_velocity(e.accent != 0 ? e.velocity + 4 : e.velocity - 8);
    } else {
      if (i + 1 >= bass.size() || !bass[i + 1].pitch) continue;
      const PartEvent& next = bass[i + 1];
      // Events on the same tick or out of order are left alone; the unsigned subtraction below
      // relies on this.
      if (next.start <= e.start) continue;
      const std::uint64_t gap = next.start - e.start;
      // The successor may start exactly on the limit but not beyond it, so a note does not ring
      // across a chord or section end.
      if (next.start > limit(i)) continue;
      const std::uint64_t end = saturating_end(e.start, e.length);
      // A written rest longer than a quarter is kept. Ending at 580 with a successor at 1440
      // leaves 860, so at 480 per quarter the note stays as it is.
      if (next.start > end && next.start - end > song.ticks_per_quarter) continue;
      const std::uint64_t a = available(i, gap);
      if (e.articulation != kPick && a >= 9 * gap / 10) {
        e.articulation = static_cast<std::uint8_t>(BassArticulation::Legato);
      }
      // Leaves 3 % of the gap free, but never shortens a note: with a gap of 480 and no shift, 240
      // grows to 465. If the shift takes 87, `a` is 393, below the 432 needed for Legato, and the
      // note grows to 393.
      e.length = std::max(std::min(a, 97 * gap / 100), e.length);
      e.velocity = clamp_velocity(e.accent != 0 ? e.velocity - 2 : e.velocity - 7);
    }
  }
}

}  // namespace

void plan_touch(const sequencer::Song& song, const GenerationOptions& options, std::vector<PartEvent>& drums) {
  if (options.locked(kDrumsPlayer)) return;
  if (options.drum_touch != 0) {
    for (PartEvent& e : drums) {
      if (e.articulation != kSilentHit) shape_drum(options.drum_touch, e);
    }
  }
  // Comes after the shaping because it reads and adds to the shaped values; it also works with
  // `drum_touch` at 0.
  if (options.drum_change_accents == 1) accent_chord_changes(song, drums);
}

Result<void, AccompanimentError> apply_touch(const sequencer::Song& song, Accompaniment& plan,
                                             const std::optional<FretboardPlacement>& placement) {
  const GenerationOptions& options = plan.generation_options;
  if (options.locked(kBassPlayer) || options.bass_touch == 0) return {};
  const std::uint8_t style = std::min(options.bass_touch, kRingStyle);
  const std::vector<PartEvent>& bass = plan.bass_events;
  auto available = [&](std::size_t i, std::uint64_t gap) -> std::uint64_t {
    if (!placement) return gap;
    // With no placement entry for the successor there is no room to ring, so the length stays.
    if (i + 1 >= placement->frets.size()) return 0;
    const std::uint64_t shift =
        limits::fret_shift_ticks(song, placement->shift_ms_per_fret, placement->frets[i], placement->frets[i + 1]);
    return shift >= gap ? 0 : gap - shift;
  };
  auto limit = [&](std::size_t i) { return ring_limit(song, bass[i].start); };
  shape_bass(song, plan.bass_events, plan.drum_events, style, available, limit);
  // Checks the plan after the edits and does not undo them: on an error the bass events stay
  // changed. The early return above skips this check.
  return Accompaniment::validate(plan);
}

void apply_touch_to_events(const sequencer::Song& song, std::uint64_t offset, std::vector<PartEvent>& bass,
                           std::span<const PartEvent> drums, std::uint8_t style, const PreparedHandShifts& shifts) {
  auto available = [&](std::size_t i, std::uint64_t gap) -> std::uint64_t {
    // Unlike a short placement in `apply_touch`, a missing key or shift counts as no hand movement
    // and frees the whole gap.
    if (i >= shifts.keys.size()) return gap;
    auto found = shifts.shifts.find({shifts.source, shifts.keys[i]});
    if (found == shifts.shifts.end()) return gap;
    return found->second >= gap ? 0 : gap - found->second;
  };
  auto limit = [&](std::size_t i) {
    // Event starts are relative to `offset`, while chords and sections use song ticks, so the
    // position is moved into the song and the limit moved back. A limit of 0 stops all ringing,
    // since a successor always starts later than that.
    const std::uint64_t l = ring_limit(song, saturating_end(bass[i].start, offset));
    return l > offset ? l - offset : 0;
  };
  shape_bass(song, bass, drums, std::min(style, kRingStyle), available, limit);
}

}  // namespace qz::arranger::touch
