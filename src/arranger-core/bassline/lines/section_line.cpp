/*
 * Turns a chord chart into a bass line by laying a short pattern of steps on each chord.
 * generate_section_bass_line hands the walking pattern over whole; otherwise it calls chord_line
 * for the section chords and then the loose ones, joins and sorts the notes, and for the
 * walking-jazz pattern lets revoice_approaches finish the line. chord_line decides how many steps
 * fit, places them in time and builds the notes, taking its onsets from step_onset for the country
 * pattern. The functions keep no state between calls, and the first chord that fails ends the
 * whole line with its error.
 */
#include "arranger-core/bassline/lines/section_line.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "arranger-core/bassline/jazz/walking.hpp"
#include "arranger-core/bassline/jazz/walking_helpers.hpp"
#include "harmony-core/chord/chord_symbol.hpp"
#include "rhythm-core/clock/beats.hpp"

namespace qz::arranger::line_section {

namespace {

constexpr std::uint8_t kCountryPattern = 6;
constexpr std::uint8_t kWalkingJazzPattern = 3;

BassLineError timing() { return BassLineError{BassLineErrorKind::InvalidTiming, {}}; }

bool swing_ratio_ok(const std::optional<rhythm::Feel>& feel) {
  if (!feel || feel->kind != rhythm::FeelKind::Swing) return true;
  return std::isfinite(feel->ratio) && feel->ratio >= 1.0f && feel->ratio <= 3.0f;
}

FretboardSettings board_of(const BassLineConfig& config) {
  return {config.tuning, config.highest_fret, config.level, config.string_cost != 0, config.open_strings != 0};
}

// The denominator must be a power of two up to 32, so 6/8 passes and 4/6 does not.
bool valid_meter(std::uint8_t numerator, std::uint8_t denominator) {
  return numerator >= 1 && numerator <= 32 && denominator >= 1 && denominator <= 32 &&
         std::has_single_bit(unsigned{denominator});
}

// Beats per bar and the length of one of them in clock beats.
std::pair<double, double> bar_beats(std::uint8_t numerator, std::uint8_t denominator) {
  // Compound meters count in groups of three: 6/8 gives 2 beats of 1.5, 12/8 gives 4 of 1.5. A 3/8
  // bar has too small a numerator and stays at 3 beats of 0.5.
  if (denominator > 7 && numerator > 5 && numerator % 3 == 0) return {numerator / 3, 12.0 / denominator};
  return {numerator, 4.0 / denominator};
}

}  // namespace

// Lays bars over the clock and keeps the onsets that fall inside the chord, so the root lands on
// the start of a bar and not on the start of the chord. A chord that begins in mid-bar can
// therefore open with the fifth.
Result<std::vector<PatternStep>, BassLineError> step_onset(const BassLineConfig& config, float t, float v) {
  if (!valid_meter(config.meter_numerator, config.meter_denominator)) return std::unexpected(timing());
  const auto [o, beat] = bar_beats(config.meter_numerator, config.meter_denominator);
  // Length of a bar in clock beats: 4 for 4/4, 3 for 6/8.
  const double u = o * beat;
  Result<rhythm::BeatClock, rhythm::BeatClockError> clock = std::unexpected(rhythm::BeatClockError::InvalidClock);
  if (config.clock_kind != 0 || config.beat_times.size() > 1) {
    clock =
        rhythm::BeatClock::make(config.clock_kind == 1 ? 1 : 0, config.tempo, config.beat_times, config.clock_offset);
  } else {
    // Without a clock the chord counts as exactly one bar: 7 seconds of 4/4 give 4 * 60 / 7, about
    // 34.3 BPM. An empty or reversed span gives an infinite or negative tempo and is refused.
    const double tempo = u * 60.0 / (static_cast<double>(v) - static_cast<double>(t));
    if (!std::isfinite(tempo) || tempo <= 0.0 || !std::isfinite(t)) return std::unexpected(timing());
    clock = rhythm::BeatClock::make(1, static_cast<float>(tempo), {}, t);
  }
  if (!clock) return std::unexpected(timing());
  const auto b0 = rhythm::BeatClock::beat_at_time(*clock, t);
  const auto b1 = rhythm::BeatClock::beat_at_time(*clock, v);
  if (!b0 || !b1 || !std::isfinite(*b0) || !std::isfinite(*b1) || !(*b0 < *b1)) return std::unexpected(timing());
  const double first = std::floor(*b0 / u);
  // The small step back keeps a chord that ends on a bar line from opening the next bar: in 4/4,
  // beats 0 to 8 give bars 0 and 1, not 2.
  const double last = std::floor((*b1 - 1e-9) / u);
  constexpr double kRange = 9.2e18;
  if (!std::isfinite(first) || !std::isfinite(last) || std::abs(first) > kRange || std::abs(last) > kRange) {
    return std::unexpected(timing());
  }
  const double bars = last - first + 1.0;
  // Bounds the work before the loops start.
  if (bars * o > static_cast<double>(kMaxMeterBeats)) return std::unexpected(timing());
  // From four beats a bar upwards a step comes on each second beat, otherwise on each beat: 4/4
  // gives beats 0 and 2, 3/4 gives 0, 1 and 2.
  const double s = o >= 4 ? 2.0 : 1.0;
  const auto rows = bass_score::pattern_step_rows(kCountryPattern);
  std::vector<PatternStep> steps;
  for (double j = first; j <= last; j += 1.0) {
    for (double m = 0.0; m < o; m += s) {
      const double p = j * u + m * beat;
      // The slack is the same at both ends, so an onset that rounding puts just before a chord
      // change goes to the chord that starts there, and is not played twice or lost.
      if (!(*b0 - 1e-6 <= p && p < *b1 - 1e-6)) continue;
      const BassPatternStep& row = rows[m == 0.0 ? 0 : 1];
      const auto at = rhythm::BeatClock::time_at_beat(*clock, p);
      // The last step of an odd bar is shorter: in 5/4 the one on beat 4 has one beat left, so it
      // sounds for 0.62 of a beat rather than 1.24.
      const auto until = rhythm::BeatClock::time_at_beat(*clock, p + row.length_factor * std::min(s, o - m) * beat);
      if (!at || !until) return std::unexpected(timing());
      const float start = std::max(*at, t);
      const float end = std::min(*until, v);
      if (end > start) {
        steps.push_back({start, end, row.level_factor, row.length_factor, row.role, row.articulation, row.accent});
      }
    }
  }
  return steps;
}

// Builds the notes of one chord. The order is: check the input, parse the symbol, choose the step
// count, find the bass position, place the steps, then shift them for shuffle or swing and build
// each note. The config comes by value because its parts are moved out.
Result<BassLine, BassLineError> chord_line(const TimedChord& chord, BassLineConfig config,
                                           const std::optional<std::string>& label, std::uint8_t section_kind) {
  if (!std::isfinite(chord.start) || !std::isfinite(chord.end) || !std::isfinite(config.level)) {
    return std::unexpected(timing());
  }
  if (config.pattern_id == kWalkingPatternId) {
    auto line = walking::generate_walking_bass(BassChordChart{{}, {chord}}, std::move(config), 0);
    if (!line) return std::unexpected(line.error());
    // The chord was passed as a loose one, so its section is written onto the notes afterwards.
    for (BassLineNote& note : line->notes) {
      note.section_label = label;
      note.section_kind = section_kind;
    }
    return line;
  }
  if (!swing_ratio_ok(config.feel)) return std::unexpected(timing());
  auto parsed = harmony::ChordSymbol::parse(chord.text);
  if (!parsed) return std::unexpected(BassLineError::from_chord_error(parsed.error()));
  // A chord that is empty or reversed becomes 10 ms long from its earlier time: 3 to 1 turns into
  // 1 to 1.01. The step length below thus has a positive span to divide.
  const float t = std::min(chord.start, chord.end);
  const float v = std::max(t + 0.01f, chord.end);
  const auto rows = bass_score::pattern_step_rows(config.pattern_id);
  const std::size_t row_count = std::max<std::size_t>(rows.size(), 1);

  std::uint64_t count = 0;
  if (config.clock_kind == 1) {
    const float r =
        (std::max(config.tempo, 1.0f) / 60.0f) * static_cast<float>(std::max<std::uint8_t>(config.beat_density, 1));
    // Steps per second times seconds: 120 BPM at density 2 is 4 a second, so a chord of 2 seconds
    // gets 8.
    const float x = r * std::max(v - t, 0.01f);
    const float whole = std::round(x);
    // Rounding error in the times grows with their distance from zero, so the tolerance does too,
    // up to 0.01 step. A count a hair above 8 stays 8, while 7.3 is rounded up to 8.
    const float tolerance =
        std::min(std::max(std::abs(t) + std::abs(v), std::max(v - t, 0.01f)) * 0x1.0p-21f * r, 0.01f);
    const float chosen = std::abs(x - whole) <= tolerance ? whole : std::ceil(x);
    // The cap comes before the cast, because converting a float too large for the integer type is
    // undefined.
    count = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::min(chosen, 1e9f)));
  } else if (config.beat_times.size() < 2) {
    // With neither a tempo nor two beat times, the chord gets one pass through the pattern.
    count = row_count;
  } else {
    std::uint64_t pairs = 0;
    // Counts the beats that start within the chord; the last beat time has no successor and is
    // left out.
    for (std::size_t i = 0; i + 1 < config.beat_times.size(); ++i) {
      const float b = config.beat_times[i];
      if (b >= t - 1e-6f && b < v - 1e-6f) ++pairs;
    }
    count = std::max<std::uint64_t>(row_count, pairs);
  }
  const std::uint64_t n = std::min<std::uint64_t>(count, std::max<std::uint64_t>(config.step_limit, 1));
  // Steps share the chord evenly, so a limit stretches them instead of cutting the chord short: 4
  // seconds capped at 3 steps give about 1.33 seconds each.
  const float d = (v - t) / static_cast<float>(n);

  const harmony::ChordSymbol& symbol = *parsed;
  // A slash chord such as F/A takes its written bass; a value of 12 or more means there is none,
  // and the root serves.
  const std::uint8_t bass_class = symbol.bass < 12 ? symbol.bass : symbol.root;
  const FretboardSettings board = board_of(config);
  auto bass_position = fretboard::best_position(bass_class, board, 0, 0);
  if (!bass_position) return std::unexpected(bass_position.error());

  std::vector<PatternStep> steps;
  if (config.pattern_id == kCountryPattern) {
    // These onsets follow the meter, so neither the count above nor the step limit applies to
    // them.
    auto onsets = step_onset(config, t, v);
    if (!onsets) return std::unexpected(onsets.error());
    steps = std::move(*onsets);
  } else if (!rows.empty()) {
    for (std::uint64_t i = 0; i < n; ++i) {
      const BassPatternStep& row = rows[i % rows.size()];
      // Computed from the index rather than added up, so rounding does not build up along the
      // chord.
      const float start = t + static_cast<float>(i) * d;
      steps.push_back({start, std::min(v, start + d * row.length_factor), row.level_factor, row.length_factor, row.role,
                       row.articulation, row.accent});
    }
  }

  const LineClockSource source{config.clock_kind == 1 ? std::optional<float>(config.tempo) : std::nullopt,
                               config.beat_times, config.beat_density, config.clock_offset,
                               rhythm::Meter{config.meter_numerator, config.meter_denominator}};
  const auto clock = walking::line_clock(source, d);
  if (!clock) return std::unexpected(timing());

  BassLine line;
  for (const PatternStep& step : steps) {
    // Each step adds one note or ends the function, so this is also the step's index, starting
    // again at 0 on each chord.
    const std::size_t k = line.notes.size();
    float start = step.start;
    float end = step.end;
    if (!config.feel) {
      // Without a feel, the shuffle delays the odd steps by a share of the step and moves the end
      // along: with 0.25 s steps and 0.1, the second starts at 0.275 s and keeps its length. The
      // start stays a quarter step clear of the chord's end.
      if (k % 2 == 1 && config.shuffle_amount > 0.0f && config.beat_density != 1) {
        start = std::min(start + config.shuffle_amount * d, v - 0.25f * d);
        end = std::min(v, start + d * step.length_factor);
      }
      end = std::max(start + 0.01f, end);
    } else if (config.beat_density == 1) {
      end = std::max(start + 0.001f, end);
    } else {
      // Both ends go through the same swing mapping, so the length changes with the beat position;
      // the clamps then hold the note inside the chord.
      const auto swung_start = walking::swing_time(start, *clock, source, config.feel->kind, config.feel->ratio);
      const auto swung_end = walking::swing_time(end, *clock, source, config.feel->kind, config.feel->ratio);
      if (!swung_start || !swung_end) return std::unexpected(timing());
      start = std::clamp(*swung_start, t, v - 0.001f);
      end = std::clamp(*swung_end, start + 0.001f, std::max(start + 0.001f, v));
      end = std::max(start + 0.001f, end);
    }
    end = std::min(end, v);
    auto note = walking::build_walking_note(
        chord.text, symbol, *bass_position, NotePlan{step.role, step.articulation, step.accent != 0, step.level_factor},
        start, end, board, label ? std::optional<std::string_view>(*label) : std::nullopt, section_kind);
    if (!note) return std::unexpected(note.error());
    // Clipping to the chord's end can leave a note with no length; that fails the chord instead of
    // dropping the note.
    if (!std::isfinite(note->start) || !std::isfinite(note->end) || !(note->start < note->end)) {
      return std::unexpected(timing());
    }
    line.notes.push_back(std::move(*note));
  }
  line.tuning = std::move(config.tuning);
  // The end time on the chart's time axis, not a duration.
  line.length = v;
  line.pattern_id = config.pattern_id;
  return line;
}

// Looks at neighbours, so the notes must already be in time order. Only the position changes;
// timing, level and role stay, and a last note has no successor and is left alone.
void revoice_approaches(std::vector<BassLineNote>& notes, const BassLineConfig& config) {
  const FretboardSettings board = board_of(config);
  for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
    BassLineNote& note = notes[i];
    const BassLineNote& next = notes[i + 1];
    if (note.role != BassNoteRole::Approach || next.role != BassNoteRole::Root ||
        next.position.pitch.pitch_class >= 12) {
      continue;
    }
    // The root must follow closely: an approach of 0.41 s allows a gap of up to 0.215 s.
    if (next.start > note.end + std::max(note.end - note.start, 0.01f) * 0.5f + 0.01f) continue;
    const int target = next.position.pitch.midi_note;
    // The note before decides the side. With a target of 29 and a previous note of 31, 28 is 3
    // away and 30 is 1 away, so 30 is taken.
    const int reference =
        (i > 0 && notes[i - 1].position.pitch.pitch_class < 12) ? notes[i - 1].position.pitch.midi_note : target;
    std::optional<FretPosition> chosen;
    int chosen_distance = std::numeric_limits<int>::max();
    for (const int candidate : {target - 1, target + 1}) {
      if (candidate < 0) continue;
      const auto found = fretboard::best_position(static_cast<std::uint8_t>(candidate % 12), board,
                                                  fretboard::kExactCost, static_cast<std::uint16_t>(candidate));
      // The search goes by pitch class, so the octave is checked here; without a match the
      // approach keeps its position.
      if (!found || found->pitch.midi_note != candidate) continue;
      // The one below comes first, so it wins a tie.
      const int distance = std::abs(candidate - reference);
      if (distance < chosen_distance) {
        chosen = *found;
        chosen_distance = distance;
      }
    }
    if (chosen) note.position = *chosen;
  }
}

Result<BassLine, BassLineError> generate_section_bass_line(BassChordChart chart, BassLineConfig config) {
  // The walking bass gets the whole chart at once, and its result is returned as it is, without
  // the empty-line warning added below.
  if (config.pattern_id == kWalkingPatternId)
    return walking::generate_walking_bass(std::move(chart), std::move(config), 0);
  BassLine line;
  const auto add = [&](const TimedChord& chord, const std::optional<std::string>& label,
                       std::uint8_t kind) -> Result<void, BassLineError> {
    auto chord_notes = chord_line(chord, config, label, kind);
    if (!chord_notes) return std::unexpected(chord_notes.error());
    for (BassLineNote& note : chord_notes->notes) line.notes.push_back(std::move(note));
    line.length = std::max(line.length, chord_notes->length);
    return {};
  };
  for (const SectionChords& section : chart.sections) {
    const std::optional<std::string> label = section.label;
    for (const TimedChord& chord : section.chords) {
      if (auto added = add(chord, label, section.kind); !added) return std::unexpected(added.error());
    }
  }
  for (const TimedChord& chord : chart.loose_chords) {
    if (auto added = add(chord, std::nullopt, kLooseChordKind); !added) return std::unexpected(added.error());
  }
  // Loose chords are appended after the sections whatever their times, so sorting has to come
  // before the re-voicing.
  sort_line_notes(line.notes);
  if (config.pattern_id == kWalkingJazzPattern) revoice_approaches(line.notes, config);
  // An empty line is a valid result with a warning, not an error.
  if (line.notes.empty()) line.warnings.push_back(empty_bass_line_error());
  // Moved out last, since the chords and the re-voicing above read the config.
  line.tuning = std::move(config.tuning);
  line.pattern_id = config.pattern_id;
  return line;
}

}  // namespace qz::arranger::line_section
