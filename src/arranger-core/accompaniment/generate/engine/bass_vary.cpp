/*
 * Adds a seeded chord tone to each bar of a finished bass line, and holds the pitch search and bar
 * length helpers it uses. For each bar, vary_bass finds a swung target tick, borrows the register
 * of the last real note under the same chord, and then either overwrites a nearby off-beat note or
 * inserts a new one. It edits the list in place and relies on start order throughout, so it sorts
 * again after each insertion.
 */
#include "arranger-core/accompaniment/generate/engine/bass_vary.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "arranger-core/accompaniment/generate/engine/bass_placement.hpp"
#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "arranger-core/model/bass_codes.hpp"
#include "arranger-core/playability/pitch_search.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger {

namespace {

constexpr std::uint16_t kNone = std::numeric_limits<std::uint16_t>::max();

bool is_ghost(const PartEvent& e) { return e.role == static_cast<std::uint8_t>(BassNoteRole::GhostNote); }

}  // namespace

// The window spans 15 semitones and so holds every class, except where 0 or 127 cuts it. Reference
// 2 searches 0 to 9, where classes 10 and 11 do not occur.
std::optional<std::uint8_t> nearest_class_pitch(std::uint8_t reference, std::uint8_t pitch_class) {
  const auto low = static_cast<std::uint8_t>(std::max(reference - 7, 0));
  const auto high = static_cast<std::uint8_t>(std::min(reference + 7, 127));
  const PitchChoice choice = pitch::nearest_of_class(reference, pitch_class, low, high, {0, kNone});
  // The distance tells a miss from a hit, because the fallback pitch 0 is also a real pitch.
  if (choice.distance == kNone) return std::nullopt;
  return choice.pitch;
}

std::uint64_t song_bar_length(const sequencer::Song& song) {
  const std::uint32_t d = song.time_signature.denominator;
  QZ_CHECK(d > 0, "a validated song has a denominator");
  // Multiplies before dividing, since 4 / 8 alone would be 0 in integers. At 480 ticks per
  // quarter, 4/4 gives 1920 and 6/8 gives 1440.
  const std::uint32_t bar = static_cast<std::uint32_t>(song.time_signature.numerator) * song.ticks_per_quarter * 4u / d;
  QZ_CHECK(bar > 0, "a validated song has a positive bar length");
  return bar;
}

namespace bass_vary {

void vary_bass(const sequencer::Song& song, const StyleManifest& style, GenerationOptions options,
               std::vector<PartEvent>& events) {
  // The default seed gives 0 and leaves the line as it is; one above it selects the fifth and two
  // above it the third.
  const std::uint64_t selector = (options.base_seed - GenerationOptions::kDefaultBaseSeed) % 3;
  if (selector == 0 || options.bass_scene == 0) return;
  const std::uint64_t q = song.ticks_per_quarter;
  // With 480 ticks per quarter the targets lie 720 or 1200 ticks into the bar, before swing is
  // applied.
  const std::uint64_t offset = selector == 1 ? 3 * q / 2 : 5 * q / 2;
  const std::size_t tone = selector == 1 ? 2 : 1;
  const auto role = static_cast<std::uint8_t>(selector == 1 ? BassNoteRole::Fifth : BassNoteRole::Third);
  const std::uint64_t tolerance = q >> 4;
  const std::uint64_t bar = song_bar_length(song);
  for (std::uint64_t bar_start = 0; bar_start < song.length_ticks; bar_start += bar) {
    const std::uint64_t bar_end = std::min(song.length_ticks, bar_start + bar);
    const std::uint64_t t = clock::song_swing_tick(song, style.engine, bar_start + offset);
    // A bar too short for the offset gets no tone: a 2/4 bar of 960 ticks ends before 1200.
    if (t >= bar_end || song.chords.empty()) continue;
    const sequencer::SongChord* chord = clock::chord_at(song, t);
    if (chord == nullptr) continue;
    const PartEvent* source = nullptr;
    // Searching backwards finds the latest pitched note at or before the target. It must carry the
    // same chord id, so the register is not taken from an earlier harmony.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->start <= t && it->pitch && !is_ghost(*it) && it->chord_id == chord->id) {
        source = &*it;
        break;
      }
    }
    if (source == nullptr) continue;
    auto parsed = harmony::ChordSymbol::parse(chord->symbol);
    if (!parsed) continue;
    const auto classes = harmony::ChordSymbol::pitch_classes(*parsed);
    // The tone is an index into the chord's classes, so a chord with too few of them is passed
    // over.
    if (classes.size() <= tone) continue;
    PartEvent note = *source;
    note.pitch = nearest_class_pitch(*source->pitch, classes[tone]);
    note.accent = 0;
    note.role = role;
    auto hit = std::find_if(events.begin(), events.end(), [&](const PartEvent& e) {
      const std::uint64_t distance = e.start > t ? e.start - t : t - e.start;
      // At 480 ticks per quarter the tolerance is 30 ticks. Notes exactly on a quarter are spared,
      // so the beat itself is not rewritten.
      return distance <= tolerance && e.start % q != 0 && !is_ghost(e);
    });
    if (hit != events.end()) {
      // The replaced note hands over its start, length and velocity, so the rhythm stays and the
      // other fields come from the source.
      note.start = hit->start;
      note.length = hit->length;
      note.velocity = hit->velocity;
      *hit = std::move(note);
      continue;
    }
    std::uint64_t limit = base::ticks_add_sat(chord->start_tick, chord->length_ticks);
    for (const PartEvent& e : events) {
      if (e.start > t) {
        limit = std::min(limit, e.start);
        break;
      }
    }
    // Requires at least two free ticks, so that the three-quarter length below cannot round down
    // to 0: 2 ticks give 1, and 240 give 180.
    if (!(t + 1 < limit)) continue;
    note.start = t;
    note.length = 3 * (limit - t) / 4;
    // Must be read before the push_back below, which may reallocate the vector and leave source
    // dangling.
    note.velocity = static_cast<std::uint8_t>(std::max(1.0f, std::round(static_cast<float>(source->velocity) * 0.84f)));
    // Trims the nearest earlier event so it stops where the new note begins. Ghost notes are
    // trimmed too.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->start < t) {
        it->length = std::min(it->length, t - it->start);
        break;
      }
    }
    events.push_back(std::move(note));
    sort_bass_events(events);
  }
}

}  // namespace bass_vary

}  // namespace qz::arranger
