/*
 * Tries two extra notes in each bar, at offsets chosen by the style's bass pattern. For an offset
 * it takes the latest pitched, non-ghost note of the same chord, measures the room before the next
 * written note, chord end or section end, and derives a softer, shorter note from it. Sources,
 * limits and following roots are read from a copy of the input, while collisions and trims look at
 * the growing event list. The input must be sorted by start, since the searches take the first or
 * last match.
 */
#include "arranger-core/accompaniment/generate/engine/bass_embellish.hpp"

#include <algorithm>
#include <cmath>

#include "arranger-core/accompaniment/generate/engine/bass_placement.hpp"
#include "arranger-core/accompaniment/generate/engine/bass_vary.hpp"
#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "arranger-core/model/bass_codes.hpp"
#include "base/convert.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger::bass_embellish {

namespace {

bool is_ghost(const PartEvent& e) { return e.role == static_cast<std::uint8_t>(BassNoteRole::GhostNote); }

struct Offsets {
  std::uint64_t first;
  std::uint64_t second;
};

// Offsets in ticks from the bar start. At q 480 the default gives 840 and 1800, pattern 2 gives
// 900 and 1860, and pattern 6 gives 720 and 1680.
Offsets offsets_of(std::uint8_t pattern, std::uint64_t q) {
  switch (pattern) {
    case 2: return {15 * q / 8, 31 * q / 8};
    case 3:
    case 7: return {q / 2, 5 * q / 2};
    case 6: return {q / 2 + q, 7 * q / 2};
    default: return {7 * q / 4, 15 * q / 4};
  }
}

double shortening_of(std::uint8_t pattern) {
  switch (pattern) {
    case 1: return 0.16;
    case 2: return 0.24;
    case 3: return 0.08;
    case 4: return 0.20;
    case 5: return 0.14;
    case 6: return 0.12;
    case 7: return 0.08;
    default: return 0.14;
  }
}

}  // namespace

void embellish_bass(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                    std::vector<PartEvent>& events) {
  const std::vector<PartEvent> snapshot = events;
  const std::uint64_t q = song.ticks_per_quarter;
  const std::uint64_t bar = song_bar_length(song);
  const std::uint8_t pattern = style.engine.bass_pattern;
  const Offsets offsets = offsets_of(pattern, q);
  const double a = shortening_of(pattern);
  const double intensity = options.intensity;
  for (std::uint64_t bar_start = 0; bar_start < song.length_ticks; bar_start += bar) {
    const std::uint64_t bar_end = std::min(song.length_ticks, bar_start + bar);
    if (q < 8 || bar_end - bar_start < q) continue;
    for (int which = 0; which < 2; ++which) {
      const bool second = which == 1;
      const std::uint64_t t = clock::song_swing_tick(
          song, style.engine, base::ticks_add_sat(bar_start, second ? offsets.second : offsets.first));
      // Swing may have moved the tick, so the bar end is tested afterwards. In 3/4 at q 480 a bar
      // has 1440 ticks, and an unswung second offset of 1800 is dropped here.
      if (t >= bar_end || song.chords.empty()) continue;
      const sequencer::SongChord* chord = clock::chord_at(song, t);
      if (chord == nullptr) continue;
      const PartEvent* source = nullptr;
      for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        if (it->pitch && it->start <= t && !is_ghost(*it) && it->chord_id == chord->id) {
          source = &*it;
          break;
        }
      }
      if (source == nullptr) continue;
      // Unsigned ticks are subtracted larger minus smaller. Notes at 839, 840 and 841 all collide
      // with t 840.
      auto collision = std::find_if(events.begin(), events.end(),
                                    [&](const PartEvent& e) { return (e.start > t ? e.start - t : t - e.start) <= 1; });
      if (collision != events.end() && pattern != 4) continue;
      // A note being replaced does not limit its replacement.
      const std::uint64_t after = collision != events.end() ? std::max(t, collision->start) : t;
      std::uint64_t limit = base::ticks_add_sat(chord->start_tick, chord->length_ticks);
      for (const PartEvent& e : snapshot) {
        if (e.start > after) {
          limit = std::min(limit, e.start);
          break;
        }
      }
      const sequencer::SongSection* section = clock::section_at(song, t);
      limit = std::min(limit, section != nullptr ? section->end_tick : song.length_ticks);
      if (!(t + 1 < limit)) continue;

      PartEvent note = *source;
      note.accent = 0;
      note.start = t;
      // Four fifths of the gap leave a rest before the limit. A gap of 960 gives 768; for pattern
      // 1 at intensity 0.5 the factor is 0.92 and the length 707.
      const double room = static_cast<double>((limit - t) * 4 / 5);
      note.length =
          std::max<std::uint64_t>(1, base::round_saturate<std::uint64_t>((1.0 - a * (1.0 - intensity)) * room));
      note.velocity =
          static_cast<std::uint8_t>(std::clamp(std::round(static_cast<double>(source->velocity) * 0.84), 1.0, 127.0));
      if (pattern == 2) {
        for (const PartEvent& e : snapshot) {
          if (e.chord_id == source->chord_id) {
            note.pitch = e.pitch;
            break;
          }
        }
        note.role = static_cast<std::uint8_t>(BassNoteRole::Root);
        note.articulation = static_cast<std::uint8_t>(BassArticulation::Finger);
      }
      if (second && pattern != 3 && pattern != 7) {
        const auto next_bar =
            std::find_if(snapshot.begin(), snapshot.end(), [&](const PartEvent& e) { return e.start >= bar_end; });
        if (next_bar != snapshot.end() && next_bar->pitch &&
            next_bar->role == static_cast<std::uint8_t>(BassNoteRole::Root)) {
          const int own = note.pitch.value_or(0);
          const int target = *next_bar->pitch;
          std::optional<int> best;
          // With own pitch 36 and target 45 the candidates are 8 and 10 away, so 44 wins. On a tie
          // the strict comparison keeps the lower one.
          for (int candidate : {target - 1, target + 1}) {
            if (candidate < 0 || candidate > 127) continue;
            if (!best || std::abs(candidate - own) < std::abs(*best - own)) best = candidate;
          }
          if (best) {
            note.pitch = static_cast<std::uint8_t>(*best);
            note.role = static_cast<std::uint8_t>(BassNoteRole::Approach);
          }
        }
      }
      if (!second && pattern == 4) {
        if (auto parsed = harmony::ChordSymbol::parse(chord->symbol)) {
          const auto classes = harmony::ChordSymbol::pitch_classes(*parsed);
          if (classes.size() > 2) {
            note.pitch = note.pitch ? nearest_class_pitch(*note.pitch, classes[2]) : std::nullopt;
            note.role = static_cast<std::uint8_t>(BassNoteRole::Fifth);
          }
        }
      }
      if (collision != events.end()) {
        *collision = std::move(note);
        continue;
      }
      // Only the nearest earlier note is cut, to end no later than t: a note of 1920 ticks from 0
      // becomes 840 long when t is 840.
      for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->start < t) {
          it->length = std::min(it->length, t - it->start);
          break;
        }
      }
      events.push_back(std::move(note));
      // The next backward search stops at the first earlier start, so the order has to be restored
      // after each push.
      sort_bass_events(events);
    }
  }
  // A replacement skips the sort above although its start may have shifted by a tick.
  sort_bass_events(events);
}

}  // namespace qz::arranger::bass_embellish
