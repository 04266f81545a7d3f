/*
 * Turns a song's chords into a keyboard part and checks such parts. The compose functions meet in
 * one routine that bounds the controls, voices the chords, phrases them into timed notes and
 * passes the result through the same validation that can be run on a stored part. That validation
 * checks the notes on their own first, then walks chords, notes and rests side by side, which
 * works only because the first step proved the notes sorted. Errors are texts, and the first
 * failing check decides which one is returned.
 */
#include "arranger-core/model/keyboard_part.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "arranger-core/comp/keys/phrasing.hpp"
#include "arranger-core/comp/keys/voicing.hpp"
#include "arranger-core/style/no_chord.hpp"
#include "base/convert.hpp"
#include "rhythm-core/feel/rhythm_error.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

namespace {

using base::Tick;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

bool unit_fraction(float v) { return v >= 0.0f && v <= 1.0f; }  // false for NaN

// The comparisons are written so that NaN fails them. The time scales are powers of two and exact
// in a float, so testing them with == is sound. The swing ratio is left to compose_valid, since it
// matters for one feel only.
bool controls_bounded(const KeyboardControls& c) {
  return c.pattern != 0 && c.mode <= 2 && std::fabs(c.touch_bias) <= 1.0f &&
         (c.time_scale == 2.0f || c.time_scale == 0.5f || c.time_scale == 1.0f) && unit_fraction(c.intensity) &&
         unit_fraction(c.fill) && unit_fraction(c.humanize);
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Folds ASCII letters by hand, so the locale has no say. The size test runs first and keeps
// std::equal inside kMark: " n.c. " trims to four characters and matches, "NC" does not.
bool is_rest_symbol(std::string_view symbol) {
  const std::string_view t = trim_ascii(symbol);
  constexpr std::string_view kMark = "n.c.";
  return t.size() == kMark.size() && std::equal(t.begin(), t.end(), kMark.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// Spans start at or after the previous end, are non-empty and inside the length.
bool spans_ordered(std::span<const TickSpan> spans, Tick length) {
  Tick previous = 0;
  for (const TickSpan& s : spans) {
    // Touching spans pass, as ends are exclusive: {0, 50} then {50, 60} is fine, {49, 60} is not.
    if (s.start < previous || s.start >= s.end || s.end > length) return false;
    previous = s.end;
  }
  return true;
}

// The first rest whose end lies after `tick`.
std::span<const TickSpan>::iterator rest_after(std::span<const TickSpan> rests, Tick tick) {
  // Needs spans that passed spans_ordered, whose ends then rise and allow a binary search. A rest
  // ending exactly at the tick is skipped.
  return std::upper_bound(rests.begin(), rests.end(), tick, [](Tick t, const TickSpan& s) { return t < s.end; });
}

// Testing one rest is enough, because later ones start later still. With a rest over [100, 200),
// the range [0, 100) does not reach it and [0, 101) does.
bool reaches_rest(std::span<const TickSpan> rests, Tick start, Tick end) {
  auto rest = rest_after(rests, start);
  return rest != rests.end() && rest->start < end;
}

}  // namespace

namespace keys {

Result<void, std::string> check_keyboard_notes(const KeyboardPerformance& perf, std::uint64_t length) {
  if (perf.notes.size() > KeyboardPerformance::kMaxNotes || length == 0) {
    return fail("Invalid keyboard performance length.");
  }
  // Both span lists are proved ordered before reaches_rest searches the rests below.
  for (const auto* spans : {&perf.dampers, &perf.rests}) {
    if (spans->size() > KeyboardPerformance::kMaxSpans) return fail("Too many keyboard controls.");
    if (!spans_ordered(*spans, length)) return fail("Overlapping or invalid keyboard controls.");
  }
  const std::span<const TickSpan> rests = perf.rests;
  for (const TickSpan& damper : perf.dampers) {
    if (reaches_rest(rests, damper.start, damper.end)) return fail("Keyboard damper crosses a hard silence.");
  }
  // Sounding notes; at most five per hand survive the checks, plus the newcomer.
  std::vector<KeyboardNote> active;
  active.reserve(2 * KeyboardPart::kMaxNotesPerHand + 1);
  const KeyboardNote* previous = nullptr;
  for (const KeyboardNote& note : perf.notes) {
    // Strictly rising by start, then key, so a duplicate of start and key is refused here and not
    // as a repeated key.
    const bool ordered = previous == nullptr || previous->start < note.start ||
                         (previous->start == note.start && previous->key < note.key);
    const bool valid = note.key >= KeyboardNote::kLowestKey && note.key <= KeyboardNote::kHighestKey &&
                       note.velocity >= 1 && note.start < note.end && note.end <= length &&
                       note.hand < KeyboardPart::kHandsPerPlayer && ordered &&
                       !reaches_rest(rests, note.start, note.end);
    if (!valid) return fail("Invalid, unsorted or silenced keyboard note.");
    previous = &note;
    // Starts never fall, so a note that has ended by now cannot matter again. A key released at
    // tick 5 may be struck at tick 5.
    std::erase_if(active, [&](const KeyboardNote& a) { return a.end <= note.start; });
    std::size_t same_hand = 0;
    for (const KeyboardNote& a : active) {
      const int distance = std::abs(int{a.key} - int{note.key});
      // A sounding key is refused in either hand, while the span limit applies within one hand.
      if (a.key == note.key || (a.hand == note.hand && distance > KeyboardPart::kMaxHandSpan)) {
        return fail("Repeated active key or unplayable hand span.");
      }
      same_hand += a.hand == note.hand;
    }
    if (same_hand >= KeyboardPart::kMaxNotesPerHand) return fail("Repeated active key or unplayable hand span.");
    active.push_back(note);
  }
  return {};
}

namespace {

// The part of a song that has passed its validation.
Result<KeyboardPart, std::string> compose_valid(const sequencer::Song& song, const MeteredSong* metered,
                                                const KeyboardControls& controls) {
  if (!controls_bounded(controls)) return fail("Keyboard needs a resolved pattern and bounded controls.");
  if (controls.feel == 1 &&
      !(std::isfinite(controls.swing_ratio) && controls.swing_ratio >= 1.0f && controls.swing_ratio <= 3.0f)) {
    return fail(rhythm::message(rhythm::RhythmError::InvalidSwingRatio));
  }
  auto chords = harmony::voice_keyboard_part(song);
  if (!chords) return std::unexpected(std::move(chords.error()));
  // A metered song brings its meter map along; otherwise phrasing builds one from the song.
  auto performance = metered != nullptr ? phrasing::phrase_keyboard_part(*metered, *chords, controls)
                                        : phrasing::phrase_keyboard_part(song, *chords, controls);
  if (!performance) return std::unexpected(std::move(performance.error()));
  // The initializers follow the member order of KeyboardPart. The chords can be moved now because
  // the performance holds plain values and no view of them.
  KeyboardPart part{song.meter_points,
                    std::move(*chords),
                    std::move(*performance),
                    song.length_ticks,
                    song.ticks_per_quarter,
                    song.time_signature.numerator,
                    song.time_signature.denominator};
  if (auto valid = validation::validate_keyboard_part(part); !valid) return std::unexpected(std::move(valid.error()));
  return part;
}

}  // namespace

Result<KeyboardPart, std::string> compose_keyboard_pattern(const sequencer::Song& song,
                                                           const KeyboardControls& controls) {
  if (auto valid = sequencer::Song::validate(song); !valid) return std::unexpected(rhythm::message(valid.error()));
  return compose_valid(song, nullptr, controls);
}

Result<KeyboardPart, std::string> compose_keyboard_pattern(const limits::CheckedSong& song,
                                                           const KeyboardControls& controls) {
  return compose_valid(song.song(), nullptr, controls);
}

Result<KeyboardPart, std::string> compose_keyboard_pattern(const MeteredSong& song, const KeyboardControls& controls) {
  return compose_valid(song.song(), &song, controls);
}

}  // namespace keys

namespace validation {

Result<void, std::string> validate_keyboard_part(const KeyboardPart& part) {
  if (part.ticks_per_quarter < 24 || part.ticks_per_quarter > 9600 || part.chords.size() > KeyboardPart::kMaxChords ||
      part.length == 0) {
    return fail("Invalid keyboard source length or resolution.");
  }
  if (auto meter = rhythm::TimeSignature::make(part.numerator, part.denominator); !meter) {
    return std::unexpected(meter.error().text);
  }
  if (auto notes = keys::check_keyboard_notes(part.performance, part.length); !notes) return notes;

  // Candidate voicings once per distinct symbol text.
  std::map<std::string_view, std::vector<KeyboardVoicing>> voicings;
  const std::vector<KeyboardNote>& notes = part.performance.notes;
  const std::vector<TickSpan>& rests = part.performance.rests;
  // Both cursors only move forward, and the part passes only if they end past the last note and
  // the last rest.
  std::size_t note = 0;
  std::size_t rest = 0;
  Tick previous_end = 0;
  for (const KeyboardChord& chord : part.chords) {
    if (chord.start < previous_end || chord.start >= chord.end || chord.end > part.length ||
        chord.symbol.size() > KeyboardPart::kMaxSymbolBytes) {
      return fail("Invalid keyboard chord interval.");
    }
    previous_end = chord.end;
    if (chord.notes.empty()) {
      // A rest chord uses up exactly one rest span with the same bounds, so rests line up with the
      // rest chords in order.
      if (!is_rest_symbol(chord.symbol) || rest >= rests.size() || rests[rest] != TickSpan{chord.start, chord.end}) {
        return fail("Keyboard rest does not match written harmony.");
      }
      ++rest;
      continue;
    }
    auto found = voicings.find(chord.symbol);
    if (found == voicings.end()) {
      auto candidates = harmony::voice_keyboard_chord(chord.symbol);
      if (!candidates) return std::unexpected(std::move(candidates.error()));
      // The map keys are views into the part's symbols, which outlive this map.
      found = voicings.emplace(chord.symbol, std::move(*candidates)).first;
    }
    const bool fits = chord.notes.size() <= KeyboardVoicing::kMaxKeys &&
                      std::ranges::any_of(found->second, [&](const KeyboardVoicing& v) {
                        return std::ranges::equal(v.view(), chord.notes);
                      });
    if (!fits) return fail("Keyboard fingering does not fit its harmony.");
    const std::size_t first = note;
    // A note that starts in a gap before this chord is still pending here and fails the first
    // test.
    for (; note < notes.size() && notes[note].start < chord.end; ++note) {
      const KeyboardNote& n = notes[note];
      if (n.start < chord.start || n.end > chord.end || std::ranges::find(chord.notes, n.key) == chord.notes.end()) {
        return fail("Keyboard note outside its written grip.");
      }
    }
    if (note == first) return fail("A keyboard chord has no sounding notes.");
  }
  if (note != notes.size() || rest != rests.size()) return fail("Unbound keyboard note or rest.");
  return {};
}

}  // namespace validation

// Compares the source data only: the performance and the chosen voicings are not looked at beyond
// whether a chord is a rest. Symbols compare as text, so another spelling of the same chord does
// not match.
bool KeyboardPart::matches_song(const KeyboardPart& part, const sequencer::Song& song) {
  if (part.length != song.length_ticks || part.ticks_per_quarter != song.ticks_per_quarter ||
      part.numerator != song.time_signature.numerator || part.denominator != song.time_signature.denominator ||
      part.meter_points != song.meter_points || part.chords.size() != song.chords.size()) {
    return false;
  }
  for (std::size_t i = 0; i < part.chords.size(); ++i) {
    const KeyboardChord& mine = part.chords[i];
    const sequencer::SongChord& theirs = song.chords[i];
    // The saturating sum keeps an overlong song chord from wrapping round to a small end.
    if (mine.start != theirs.start_tick || mine.end != base::ticks_add_sat(theirs.start_tick, theirs.length_ticks) ||
        mine.symbol != theirs.symbol || mine.notes.empty() != chord::is_no_chord(theirs)) {
      return false;
    }
  }
  return true;
}

}  // namespace qz::arranger
