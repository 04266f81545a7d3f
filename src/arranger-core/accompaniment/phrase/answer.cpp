/*
 * Reshapes a bass line in place: some styles are thinned, then notes inside a chord are redrawn as
 * chord tones, answer notes are added per bar, approaches are re-aimed at their roots, and walking
 * styles finish with a register fit. The passes share one vector that must arrive sorted by start,
 * as they look at neighbours by index. Choices are keyed on the seed and the position, so equal
 * input gives equal output.
 */
#include "arranger-core/accompaniment/phrase/answer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "arranger-core/accompaniment/generate/engine/bass_placement.hpp"
#include "arranger-core/accompaniment/generate/engine/bass_vary.hpp"
#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "arranger-core/accompaniment/phrase/motif.hpp"
#include "arranger-core/accompaniment/phrase/selection.hpp"
#include "arranger-core/bassline/jazz/realize.hpp"
#include "arranger-core/model/bass_codes.hpp"
#include "base/convert.hpp"
#include "base/stable_sort.hpp"

namespace qz::arranger::answer {

namespace {

constexpr auto kRoot = static_cast<std::uint8_t>(BassNoteRole::Root);
constexpr auto kOctave = static_cast<std::uint8_t>(BassNoteRole::Octave);
constexpr auto kPassing = static_cast<std::uint8_t>(BassNoteRole::PassingTone);
constexpr auto kApproach = static_cast<std::uint8_t>(BassNoteRole::Approach);
constexpr auto kGhost = static_cast<std::uint8_t>(BassNoteRole::GhostNote);

bool walking_kind(std::uint8_t k) { return k >= 11 && k <= 13; }

Tick chord_end(const sequencer::SongChord& chord) { return base::ticks_add_sat(chord.start_tick, chord.length_ticks); }

void sort_absent_first(std::vector<PartEvent>& events) {
  base::stable_sort(events, [](const PartEvent& a, const PartEvent& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.pitch.has_value() != b.pitch.has_value()) return !a.pitch.has_value();
    return a.pitch.value_or(0) < b.pitch.value_or(0);
  });
}

// Thins, then stretches the survivors over the gaps. With 480 ticks per quarter in 4/4, kind 3
// keeps starts 0, 480, 960 and 1440 and the last half-beat from 1680; the other kinds keep
// multiples of 960, counted from the song start.
void thin(const sequencer::Song& song, std::uint8_t k, std::vector<PartEvent>& events) {
  const std::uint64_t q = song.ticks_per_quarter;
  const std::uint64_t bar = song_bar_length(song);
  std::erase_if(events, [&](const PartEvent& e) {
    const sequencer::SongChord* chord = clock::chord_at(song, e.start);
    // A note opening a chord survives off the grid too, so the line still marks the change.
    if (chord != nullptr && chord->start_tick == e.start) return false;
    if (k == 3) return !(e.start % q == 0 || e.start % bar >= base::ticks_sub_sat(bar, q / 2));
    return e.start % (2 * q) != 0;
  });
  for (std::size_t i = 0; i < events.size(); ++i) {
    PartEvent& e = events[i];
    Tick limit = i + 1 < events.size() ? events[i + 1].start : song.length_ticks;
    if (const sequencer::SongChord* chord = clock::chord_at(song, e.start)) limit = std::min(limit, chord_end(*chord));
    // Nine tenths of the room before the next event, chord end or song end: 960 gives 864. The
    // floor of 1 covers a neighbour on the same tick.
    e.length = std::max<Tick>(1, base::ticks_sub_sat(limit, e.start) * 9 / 10);
  }
}

// prev carries the last pitch passed, so a drawn tone stays near the note before it; ghosts and
// pitchless events are skipped without updating it.
void passing_tones(const sequencer::Song& song, std::uint8_t k, std::uint64_t seed, std::vector<PartEvent>& events) {
  const std::uint64_t q = song.ticks_per_quarter;
  const std::uint64_t bar = song_bar_length(song);
  int prev = !events.empty() && events.front().pitch ? *events.front().pitch : 36;
  for (PartEvent& e : events) {
    if (!e.pitch || e.role == kGhost) continue;
    const Tick t = e.start;
    const sequencer::SongChord* chord = clock::chord_at(song, t);
    if (chord == nullptr) continue;
    const std::uint8_t p0 = *e.pitch;
    if (t != chord->start_tick) {
      bool draw = true;
      if (!walking_kind(k)) {
        draw = !(e.role == kApproach || t % q == 0);
      } else if (e.role == kApproach) {
        prev = *e.pitch;
        continue;
      }
      if (draw) {
        const std::uint64_t b = t / bar;
        // Eighth of the bar, mirrored in the last two bars of each four: tick 240 of a 1920-tick
        // bar gives 1 in bar 0 and 6 in bar 2.
        std::uint64_t e8 = (t % bar) * 8 / bar;
        if (b % 4 >= 2) e8 = 7 - e8;
        const std::uint64_t index =
            base::choose(4, base::spread(b / 4) ^ seed ^ base::tag_rotated(phrase_tags::kPitch + e8));
        const auto tone = selection::chord_tone_at(chord->symbol, prev, index);
        // Beyond 7 semitones from prev the note keeps its own pitch and role.
        if (tone && std::abs(prev - *tone) <= 7) {
          e.pitch = tone;
          e.role = kPassing;
        }
      }
    }
    if (k == 7 && t % q != 0 && p0 <= 48) {
      // Taken from p0, the pitch before the draw, so this overrides a passing tone: 36 becomes 48.
      e.pitch = static_cast<std::uint8_t>(p0 + 12);
      e.role = kOctave;
    }
    prev = *e.pitch;
  }
}

// A hit is dropped when no chord sounds there, no earlier note of that chord can be copied, or too
// little room is left.
void answer_notes(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                  std::vector<PartEvent>& events) {
  const std::uint64_t q = song.ticks_per_quarter;
  const std::uint64_t bar = song_bar_length(song);
  const std::uint64_t seed = options.base_seed;
  for (std::uint64_t bar_start = 0; bar_start < song.length_ticks; bar_start += bar) {
    const std::uint64_t b = bar_start / bar;
    if (options.bass_scene == 0 && b % 2 == 0) continue;
    const std::uint64_t hits = options.bass_scene != 0 ? 2 : 1;
    const std::uint64_t ph = b / 4;
    const bool half = (b / 2) % 2 == 1;
    const std::uint64_t bar_end = std::min(song.length_ticks, bar_start + bar);
    for (std::uint64_t h = 0; h < hits; ++h) {
      const std::uint64_t slot = selection::select_phrase_material(seed, ph, h, half);
      const Tick u = phrase_feel_tick(song, style.engine, bar_start + slot * bar / 16);
      if (u >= bar_end) continue;
      const sequencer::SongChord* chord = clock::chord_at(song, u);
      if (chord == nullptr) continue;
      const PartEvent* source = nullptr;
      for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->start <= u && it->pitch && it->role != kGhost && it->chord_id == chord->id) {
          source = &*it;
          break;
        }
      }
      if (source == nullptr) continue;
      // Within q/16 of u, 30 ticks at 480, an event counts as the same spot. On a quarter or as a
      // ghost it stays; otherwise the answer replaces it.
      auto collision = std::find_if(events.begin(), events.end(), [&](const PartEvent& e) {
        return (e.start > u ? e.start - u : u - e.start) <= q / 16;
      });
      if (collision != events.end() && (collision->start % q == 0 || collision->role == kGhost)) continue;
      const std::uint64_t index =
          base::choose(4, (seed ^ base::spread(ph)) ^ base::tag_rotated(phrase_tags::kHarmony + h));
      const auto pitch = selection::chord_tone_at(chord->symbol, *source->pitch, index);
      if (!pitch) continue;
      // A full copy is needed: source points into events, where collision may be the same element
      // and push_back may move the storage.
      PartEvent note = *source;
      note.pitch = pitch;
      note.accent = 0;
      note.role = kPassing;
      note.articulation = static_cast<std::uint8_t>(BassArticulation::Finger);
      note.velocity = static_cast<std::uint8_t>(std::max(1.0, std::round(source->velocity * 0.82)));
      if (collision != events.end()) {
        note.start = collision->start;
        note.length = collision->length;
        *collision = std::move(note);
        continue;
      }
      Tick limit = chord_end(*chord);
      for (const PartEvent& e : events) {
        if (e.start > u) {
          limit = std::min(limit, e.start);
          break;
        }
      }
      // The note fills three quarters of the room, 180 of 240 ticks, and needs at least two ticks.
      if (!(u + 1 < limit)) continue;
      note.start = u;
      note.length = std::max<Tick>(1, 3 * (limit - u) / 4);
      events.push_back(std::move(note));
      // Re-sorted at once, because the next hit's backward search and limit scan rely on start
      // order.
      sort_absent_first(events);
    }
  }
}

// Runs after the answers, since one placed between an approach and its root breaks the pair. The
// root's pitch stays fixed; the approach moves.
void resolve_approaches(const sequencer::Song& song, std::uint64_t seed, std::vector<PartEvent>& events) {
  const std::uint64_t q = song.ticks_per_quarter;
  const std::uint64_t bar = song_bar_length(song);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    PartEvent& e = events[i];
    const PartEvent& next = events[i + 1];
    if (e.role != kApproach || next.role != kRoot || !next.pitch) continue;
    const int target = *next.pitch;
    const int reference = i > 0 && events[i - 1].pitch ? *events[i - 1].pitch : target;
    std::vector<int> candidates;
    for (int c : {target - 2, target - 1, target + 1, target + 2}) {
      if (c >= selection::kLowestTone && c <= selection::kHighestTone && std::abs(c - reference) <= 7) {
        candidates.push_back(c);
      }
    }
    if (candidates.empty()) continue;
    // Ties keep the listed order, lower pitch first; the seed then picks among the nearest three
    // at most. With reference 40 and target 38 the order is 40, 39, 37, 36, and 36 is out of
    // reach.
    base::stable_sort(candidates, [&](int a, int b) { return std::abs(a - reference) < std::abs(b - reference); });
    const std::size_t pick =
        base::choose(std::min<std::size_t>(candidates.size(), 3),
                     std::rotl((e.start / q) ^ phrase_tags::kEnding, 23) ^ seed ^ base::spread(e.start / bar / 4));
    e.pitch = static_cast<std::uint8_t>(candidates[pick]);
  }
}

}  // namespace

std::vector<std::uint8_t> approach_before_root_flags(const std::vector<PartEvent>& events) {
  std::vector<std::uint8_t> flags(events.size(), 0);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    flags[i] = events[i].role == kApproach && events[i + 1].role == kRoot ? 1 : 0;
  }
  return flags;
}

// On a fitter error the events keep the changes of the earlier passes.
Result<void, AccompanimentError> compose_motif_answer(const sequencer::Song& song, const StyleManifest& style,
                                                      const GenerationOptions& options,
                                                      std::vector<PartEvent>& events) {
  const std::uint8_t k = style_kind_code(style);
  if (k == kNoPhraseRecipeCode) return {};
  if (k == 3 || k == 6 || k == 9) thin(song, k, events);
  passing_tones(song, k, options.base_seed, events);
  answer_notes(song, style, options, events);
  resolve_approaches(song, options.base_seed, events);
  // The fitter takes plain pitches, so one event without a pitch skips it for the whole line.
  if (walking_kind(k) && std::all_of(events.begin(), events.end(), [](const PartEvent& e) { return e.pitch; })) {
    std::vector<std::uint8_t> pitches;
    pitches.reserve(events.size());
    for (const PartEvent& e : events) pitches.push_back(*e.pitch);
    const auto masks = motif::note_chord_masks(events, song);
    const auto flags = approach_before_root_flags(events);
    auto realized =
        walking::realize_walking_line(pitches, masks, flags, selection::kLowestTone, selection::kHighestTone);
    if (!realized) return std::unexpected(AccompanimentError(realized.error()));
    for (std::size_t i = 0; i < std::min(events.size(), realized->size()); ++i) events[i].pitch = (*realized)[i];
  }
  return {};
}

}  // namespace qz::arranger::answer
