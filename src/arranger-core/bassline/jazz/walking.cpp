/*
 * Builds a walking bass line from a chord chart: the chords become sorted, non-overlapping spans,
 * each span gets a grid of beats, and each beat gets a pitch and a fretboard position. The first
 * beat takes the chord's bass or root, the last one leads into a chord that follows directly, and
 * the beats between take chord tones. The previous pitch, the direction, a note counter and the
 * approached target carry over from span to span, so the spans must be handled in time order. The
 * seed is the sole source of variation, and the first error ends the whole line.
 */
#include "arranger-core/bassline/jazz/walking.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <span>

#include "base/stable_sort.hpp"

namespace qz::arranger::walking {

namespace {

BassLineError timing() { return BassLineError{BassLineErrorKind::InvalidTiming, {}}; }
BassLineError no_position() { return BassLineError{BassLineErrorKind::NoBassPosition, {}}; }

// The IEEE total order of binary32 as an unsigned key.
std::uint32_t total_order_key(float value) {
  // Negative values have all bits flipped, so a larger magnitude sorts lower; the others get the
  // top bit and land above them. -1.0 gives 0x407FFFFF and 1.0 gives 0xBF800000. NaN gets a fixed
  // place too, which the sort needs because it runs before the times are checked.
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// The remainder keeps the sign in C++, so -1 % 12 is -1; adding 12 brings it to 11.
int euclid_mod12(int value) { return ((value % 12) + 12) % 12; }

// The ratio matters for swing alone; a missing feel or another kind passes whatever its ratio is.
bool swing_ratio_ok(const std::optional<rhythm::Feel>& feel) {
  if (!feel || feel->kind != rhythm::FeelKind::Swing) return true;
  return std::isfinite(feel->ratio) && feel->ratio >= 1.0f && feel->ratio <= 3.0f;
}

}  // namespace

// Spans up to 27 semitones above the tuning's low pitch, capped at 60. A low of 28 gives 28 to 55,
// with 36 as the pitch the first note is measured from. A low above 60 leaves an empty register,
// and the searches over it then report that there is no position.
WalkingRegister walking_register(const Tuning& tuning) {
  const int low = tuning::pitch_frequency_hz(tuning).midi_note;
  const int high = std::min(low + 27, 60);
  return {static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(low + 8)};
}

Result<std::vector<BassChordSpan>, BassLineError> collect_chord_spans(const BassChordChart& chart) {
  std::vector<BassChordSpan> spans;
  const auto add = [&](const TimedChord& timed, const std::string* label,
                       std::uint8_t kind) -> Result<void, BassLineError> {
    auto parsed = harmony::ChordSymbol::parse(timed.text);
    if (!parsed) return std::unexpected(BassLineError::from_chord_error(parsed.error()));
    spans.push_back({timed.text, timed.start, timed.end, std::move(*parsed),
                     label ? std::optional<std::string>(*label) : std::nullopt, kind});
    return {};
  };
  for (const SectionChords& section : chart.sections) {
    for (const TimedChord& chord : section.chords) {
      if (auto added = add(chord, &section.label, section.kind); !added) return std::unexpected(added.error());
    }
  }
  for (const TimedChord& chord : chart.loose_chords) {
    if (auto added = add(chord, nullptr, kLooseChordKind); !added) return std::unexpected(added.error());
  }
  // Sections and loose chords were gathered separately, so they have to be merged by time before
  // neighbours can be compared for overlap.
  base::stable_sort(spans, [](const BassChordSpan& a, const BassChordSpan& b) {
    return total_order_key(a.start) < total_order_key(b.start);
  });
  std::vector<BassChordSpan> kept;
  for (BassChordSpan& span : spans) {
    if (!std::isfinite(span.start) || span.start < 0.0f || !std::isfinite(span.end) || !(span.end > span.start)) {
      return std::unexpected(timing());
    }
    if (!kept.empty()) {
      BassChordSpan& last = kept.back();
      // Overlaps up to kTouching pass as rounding; a larger one is an error and is not trimmed.
      if (span.start < last.end - kTouching) return std::unexpected(timing());
      // A chord repeated without a gap under the same label and kind becomes one longer span. Left
      // apart, the repeat would start on its target again and get an approach note leading from
      // the chord to itself.
      if (span.text == last.text && span.label == last.label && span.kind == last.kind &&
          std::abs(span.start - last.end) <= kTouching) {
        last.end = span.end;
        continue;
      }
    }
    kept.push_back(std::move(span));
  }
  return kept;
}

Result<BeatGrid, BassLineError> span_beat_grid(const rhythm::BeatClock& clock, float start, float end, double step,
                                               std::size_t notes_so_far) {
  // Both ends are converted to beats and must come out finite, within the limit and in order; the
  // casts and loops below depend on it.
  const auto bs = rhythm::BeatClock::beat_at_time(clock, start);
  const auto be = rhythm::BeatClock::beat_at_time(clock, end);
  if (!bs || !be || !std::isfinite(*bs) || !std::isfinite(*be) || std::abs(*bs) > kBeatLimit ||
      std::abs(*be) > kBeatLimit || !(*bs < *be)) {
    return std::unexpected(timing());
  }
  if (notes_so_far > kMaxWalkingNotes || (*be - *bs) / step > static_cast<double>(kMaxWalkingNotes)) {
    return std::unexpected(timing());
  }
  BeatGrid grid;
  grid.beats.push_back(*bs);
  grid.end_beat = *be;
  // The span's own start is the first grid point, even off the beat; whole multiples of the step
  // follow. From 1.5 to 4 with step 1, m is 1 and n is 3, giving 1.5, 2 and 3. The 1e-5 margin
  // keeps a start of 1.999995 from being followed at once by beat 2, and an end just past 4 from
  // adding beat 4.
  const double m = std::floor((*bs + 1e-5) / step);
  const double n = std::ceil((*be - 1e-5) / step) - 1.0;
  if (n > m) {
    const double count = n - m;
    if (!(count < 65537.0) || !(static_cast<double>(notes_so_far) + count < 65537.0)) {
      return std::unexpected(timing());
    }
    for (double k = m + 1.0; k <= n; k += 1.0) {
      // Multiplied out each time, so no rounding error builds up over a long span.
      const double beat = k * step;
      if (beat < *be - 1e-5) grid.beats.push_back(beat);
    }
  }
  return grid;
}

std::optional<FretPosition> choose_bass_position(const BassLineConfig& config, std::uint8_t pitch) {
  std::optional<FretPosition> best;
  for (const FretPosition& p : Fretboard::positions_of_pitch(config.tuning, pitch % 12, config.highest_fret)) {
    // The lookup goes by pitch class, so other octaves are filtered out here. Open strings count
    // only when the settings allow them.
    if (p.pitch.midi_note != pitch || (p.fret == 0 && config.open_strings == 0)) continue;
    // The lowest fret wins, then the lowest string number, so the choice does not depend on the
    // order of the positions.
    if (!best || p.fret < best->fret || (p.fret == best->fret && p.string_number < best->string_number)) best = p;
  }
  return best;
}

Result<std::uint8_t, BassLineError> nearest_target_pitch(const BassLineConfig& config, const WalkingRegister& range,
                                                         std::uint8_t pitch_class, std::uint8_t previous) {
  std::optional<int> best;
  for (int p = range.low; p <= range.high; ++p) {
    if (p % 12 != pitch_class || !choose_bass_position(config, static_cast<std::uint8_t>(p))) continue;
    // Pitches rise, so on equal distance the lower one stays: from 36, class 6 is 6 away at both
    // 30 and 42, and 30 is taken.
    if (!best || std::abs(p - previous) < std::abs(*best - previous)) best = p;
  }
  if (!best) return std::unexpected(no_position());
  return static_cast<std::uint8_t>(*best);
}

Result<std::uint8_t, BassLineError> choose_scale_step(const BassLineConfig& config, const WalkingRegister& range,
                                                      const BassChordSpan& span, std::uint8_t previous, int direction,
                                                      std::uint64_t counter) {
  std::vector<int> steps;
  for (const std::uint8_t tone : span.chord.tones) {
    const int t = euclid_mod12(tone);
    // Keeps the chord's intervals 0, 3, 4 and 6 to 11 above the root; 1, 2 and 5 are left out. If
    // none remains, no pitch can match and the search fails.
    if (t == 0 || t == 3 || t == 4 || (t >= 6 && t <= 11)) steps.push_back(t);
  }
  // Walks through the tones and shifts by one after every four notes: with four tones, counters 0
  // to 3 prefer indexes 0, 1, 2, 3 and counters 4 to 7 prefer 1, 2, 3, 0.
  const int preferred =
      steps.empty() ? 0 : steps[static_cast<std::size_t>((counter + counter / 4) % steps.size())] % 12;
  std::optional<int> best;
  int best_cost = 0;
  for (int p = range.low; p <= range.high; ++p) {
    const int interval = euclid_mod12(p - span.chord.root);
    if (std::find(steps.begin(), steps.end(), interval) == steps.end()) continue;
    const int leap = p - previous;
    if (std::abs(leap) > 7 || !choose_bass_position(config, static_cast<std::uint8_t>(p))) continue;
    const int sign = (leap > 0) - (leap < 0);
    // Lower is better. From 36 going up over root 0 with interval 4 preferred, 40 costs 0, 43
    // costs 14 and repeating 36 costs 21. The constant -8 shifts all costs alike and does not
    // affect the choice.
    const int cost =
        8 * (interval != preferred) + 16 * (p == previous) + 2 * std::abs(leap) + 5 * (sign != direction) - 8;
    if (!best || cost < best_cost) {
      best = p;
      best_cost = cost;
    }
  }
  if (!best) return std::unexpected(no_position());
  return static_cast<std::uint8_t>(*best);
}

Result<BassLine, BassLineError> generate_walking_bass(BassChordChart chart, BassLineConfig config, std::uint64_t seed) {
  if (!std::isfinite(config.level) || config.level < 0.0f || config.level > BassLineConfig::kMaxLevel ||
      !swing_ratio_ok(config.feel)) {
    return std::unexpected(timing());
  }
  // A clock kind other than 1 is treated as 0, the table of beat times.
  const auto clock = rhythm::BeatClock::make(static_cast<std::uint8_t>(config.clock_kind == 1 ? 1 : 0), config.tempo,
                                             config.beat_times, config.clock_offset);
  if (!clock) return std::unexpected(timing());
  auto spans = collect_chord_spans(chart);
  if (!spans) return std::unexpected(spans.error());
  const WalkingRegister range = walking_register(config.tuning);
  // Seed parity sets the starting direction and the remainder by 4 the first preferred tone, so
  // equal inputs give the same line.
  int direction = seed % 2 == 0 ? 1 : -1;
  std::uint64_t counter = seed % 4;
  std::uint8_t previous = range.first_previous;
  std::optional<std::uint8_t> approached;  // the target of the last approach note

  BassLine line;
  // A density of 0 puts notes on every second beat.
  const double step = config.beat_density != 0 ? 1.0 : 2.0;
  for (std::size_t s = 0; s < spans->size(); ++s) {
    const BassChordSpan& span = (*spans)[s];
    auto grid = span_beat_grid(*clock, span.start, span.end, step, line.notes.size());
    if (!grid) return std::unexpected(grid.error());
    const std::uint8_t target_class = span.chord.bass < 12 ? span.chord.bass : span.chord.root;
    auto target = nearest_target_pitch(config, range, target_class, previous);
    if (!target) return std::unexpected(target.error());
    const BassChordSpan* next = nullptr;
    // A gap after the chord leaves next empty: the last beat is then an ordinary chord tone, and
    // the following span opens on its own target.
    if (s + 1 < spans->size() && std::abs((*spans)[s + 1].start - span.end) <= kTouching) next = &(*spans)[s + 1];

    for (std::size_t j = 0; j < grid->beats.size(); ++j) {
      const double b = grid->beats[j];
      std::uint8_t pitch = 0;
      BassNoteRole role = BassNoteRole::Root;
      std::vector<std::uint8_t> marks;
      const bool after_approach = approached.has_value();
      std::optional<std::uint8_t> aimed;
      // Tested before the approach case, so a span with a single beat plays its target and has no
      // approach note.
      if (j == 0) {
        pitch = after_approach ? *approached : *target;
      } else if (j + 1 == grid->beats.size() && next != nullptr) {
        const std::uint8_t next_class = next->chord.bass < 12 ? next->chord.bass : next->chord.root;
        auto next_target = nearest_target_pitch(config, range, next_class, previous);
        if (!next_target) return std::unexpected(next_target.error());
        const int t = *next_target;
        std::vector<int> candidates;
        // Tries a semitone and a whole tone on either side of the target, within 7 semitones of
        // the previous note.
        for (const int c : {t - 1, t + 1, t - 2, t + 2}) {
          if (c < range.low || c > range.high || std::abs(c - previous) > 7) continue;
          if (!choose_bass_position(config, static_cast<std::uint8_t>(c))) continue;
          candidates.push_back(c);
        }
        // Nearest to the previous note comes first. From 40 to target 43 the order is 41, 42, 44,
        // 45, and the seed picks one of the first two.
        base::stable_sort(candidates, [&](int a, int c) {
          const int da = std::abs(a - previous);
          const int dc = std::abs(c - previous);
          if (da != dc) return da < dc;
          // Between equal distances the line's direction decides.
          const bool a_first = direction > 0 ? a <= t : a > t;
          const bool c_first = direction > 0 ? c <= t : c > t;
          return a_first && !c_first;
        });
        pitch = candidates.empty()
                    ? previous
                    : static_cast<std::uint8_t>(candidates[seed % std::min<std::size_t>(candidates.size(), 2)]);
        role = BassNoteRole::Approach;
        marks = {4};
        aimed = static_cast<std::uint8_t>(t);
      } else {
        auto chosen = choose_scale_step(config, range, span, previous, direction, counter);
        if (!chosen) return std::unexpected(chosen.error());
        pitch = *chosen;
        const int interval = euclid_mod12(int{pitch} - span.chord.root);
        role = (interval == 3 || interval == 4)                    ? BassNoteRole::Third
               : (interval == 6 || interval == 7 || interval == 8) ? BassNoteRole::Fifth
                                                                   : BassNoteRole::PassingTone;
      }
      // Replaced on every note, so a target lasts for exactly the one note after its approach.
      approached = aimed;
      // Turns the line near the ends of the register; in between the direction stays. With a low
      // of 28 it turns down from 50 and up from 33.
      if (pitch >= range.low + 22) {
        direction = -1;
      } else if (pitch <= range.low + 5) {
        direction = 1;
      }
      const double next_beat = j + 1 < grid->beats.size() ? grid->beats[j + 1] : grid->end_beat;
      const auto t0 = rhythm::BeatClock::time_at_beat(*clock, b);
      // Each note fills 91 percent of the way to the next beat, so one from beat 2 to 3 ends at
      // 2.91.
      const auto t1 = rhythm::BeatClock::time_at_beat(*clock, b + 0.91 * (next_beat - b));
      if (!t0 || !t1) return std::unexpected(timing());
      // Converting to beats and back can round past the span, so the times are clamped to it; a
      // note left empty is an error.
      const float start = std::max(span.start, *t0);
      const float end = std::min(span.end, *t1);
      if (!(start < end)) return std::unexpected(timing());

      BassLineNote note;
      note.chord_text = span.text;
      note.marks = std::move(marks);
      note.section_label = span.label;
      const auto position = choose_bass_position(config, pitch);
      if (position) {
        note.position = *position;
      } else {
        note.position.pitch.pitch_class = 12;  // no position: the repeated note of an empty approach
      }
      note.start = start;
      note.end = end;
      // The first note of a span is louder. A level of 1.25 would give 1.1375, hence the clamp to
      // 1.
      note.level = std::clamp(config.level * (j == 0 ? 0.91f : 0.83f), 0.0f, 1.0f);
      note.first_of_chord = j == 0;
      note.role = role;
      note.articulation = BassArticulation::Finger;
      note.section_kind = span.kind;
      line.notes.push_back(std::move(note));
      previous = pitch;
      ++counter;
    }
  }
  line.tuning = std::move(config.tuning);
  line.length = spans->empty() ? 0.0f : spans->back().end;
  line.pattern_id = kWalkingPatternId;
  return line;
}

}  // namespace qz::arranger::walking
