/*
 * Turns planned bass notes into placed, marked and timed notes, and supplies the clock, swing and
 * ordering for a line. The note builder reduces a role to a pitch class and a target pitch; the
 * position search then lists where that pitch class lies on the fretboard and takes the cheapest
 * place. Its error passes straight up to the caller, while the clock and swing routines report
 * failure as an empty optional. A clock has to be built first, because swinging a time converts
 * through it in both directions.
 */
#include "arranger-core/bassline/jazz/walking_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/stable_sort.hpp"

namespace qz::arranger {

namespace {

BassLineError no_position() { return BassLineError{BassLineErrorKind::NoBassPosition, {}}; }

// The second addition and remainder are needed because a C++ remainder keeps the sign of its
// dividend: root 0 minus 1 gives -1, which becomes 11.
std::uint8_t pitch_class_of(int value) { return static_cast<std::uint8_t>(((value % 12) + 12) % 12); }

// The first interval of the chord inside [low, high], or 0.
int first_interval(const harmony::ChordSymbol& chord, int low, int high) {
  for (const std::uint8_t tone : chord.tones) {
    if (tone >= low && tone <= high) return tone;
  }
  // Zero also works as an offset of no semitones, so a caller that adds it unchecked lands on the
  // root.
  return 0;
}

}  // namespace

namespace fretboard {

// Lower is better, and the result may be negative. With exact cost the distance is absolute, so
// both sides of the target count alike; the other mode ignores the target and favours low pitches
// through a signed difference. Candidates share a pitch class, so two octaves can both lie six
// semitones away, and then the fret term decides.
float candidate_cost(const FretPosition& position, std::uint16_t cost_mode, std::uint16_t target,
                     const FretboardSettings& board) {
  float distance = 0.0f;
  if (cost_mode == kExactCost) {
    distance = static_cast<float>(std::abs(int{position.pitch.midi_note} - int{target}));
  } else {
    distance = static_cast<float>(position.pitch.midi_note - tuning::pitch_frequency_hz(board.tuning).midi_note);
  }
  float cost = distance + 0.12f * static_cast<float>(position.fret);
  if (board.string_weighting) cost += 0.08f * static_cast<float>(position.string_number);
  if (board.open_strings && position.fret == 0) cost -= 0.35f;
  return cost;
}

// Fails when no fret up to the highest one carries the pitch class, or when open strings are
// barred and were the sole places. For pitch class 0 and target 36 in standard tuning, fret 3
// costs 0.36 and fret 8 on the lowest string 0.96, so fret 3 wins.
Result<FretPosition, BassLineError> best_position(std::uint8_t pitch_class, const FretboardSettings& board,
                                                  std::uint16_t cost_mode, std::uint16_t target) {
  std::vector<FretPosition> positions = Fretboard::positions_of_pitch(board.tuning, pitch_class, board.highest_fret);
  if (!board.open_strings) {
    std::erase_if(positions, [](const FretPosition& p) { return p.fret == 0; });
  }
  if (positions.empty()) return std::unexpected(no_position());
  base::stable_sort(positions, [&](const FretPosition& a, const FretPosition& b) {
    const float ca = candidate_cost(a, cost_mode, target, board);
    const float cb = candidate_cost(b, cost_mode, target, board);
    if (ca < cb) return true;
    if (cb < ca) return false;
    // Equal costs fall back to the lower fret, then the lower string number, which keeps the
    // choice independent of the listing order.
    if (a.fret != b.fret) return a.fret < b.fret;
    return a.string_number < b.string_number;
  });
  return positions.front();
}

}  // namespace fretboard

namespace walking {

// The anchor is the position that octave targets are measured from, and a ghost note stays on it
// without any search. The other roles may move to another string or fret.
Result<BassLineNote, BassLineError> build_walking_note(std::string_view chord_id, const harmony::ChordSymbol& chord,
                                                       const FretPosition& anchor, const NotePlan& plan, float start,
                                                       float end, const FretboardSettings& board,
                                                       std::optional<std::string_view> name, std::uint8_t trailing) {
  const bool ghost = plan.role == BassNoteRole::GhostNote;
  FretPosition position = anchor;
  if (!ghost) {
    const int root = chord.root;
    const int bass = chord.bass < 12 ? chord.bass : root;
    const int fifth = first_interval(chord, 6, 8);
    int third = first_interval(chord, 3, 4);
    // A chord without a third uses its first listed 5 or 2 instead, so a sus4 chord on anchor 36
    // aims at 41. With neither, the offset stays 0.
    if (third == 0) {
      for (const std::uint8_t tone : chord.tones) {
        if (tone == 5 || tone == 2) {
          third = tone;
          break;
        }
      }
    }
    const int a = anchor.pitch.midi_note;
    int pitch_class = bass;
    int target = a;
    switch (plan.role) {
      case BassNoteRole::Root:
      case BassNoteRole::Sustain: break;
      case BassNoteRole::Fifth:
        pitch_class = root + fifth;
        target = a + fifth;
        break;
      case BassNoteRole::Octave: target = a + 12; break;
      case BassNoteRole::Third:
        pitch_class = root + third;
        target = a + third;
        break;
      case BassNoteRole::PassingTone:
        pitch_class = root + 2;
        target = a + 2;
        break;
      case BassNoteRole::Approach:
        // This is the semitone below the root of the chord passed in; root 0 gives pitch class 11.
        pitch_class = root - 1;
        target = a + 2;
        break;
      case BassNoteRole::GhostNote: break;
    }
    // Clamping comes before the cast, since a negative target would otherwise wrap to a huge
    // unsigned value.
    auto found = fretboard::best_position(pitch_class_of(pitch_class), board, fretboard::kExactCost,
                                          static_cast<std::uint16_t>(std::clamp(target, 0, 0xFFFF)));
    if (!found) return std::unexpected(found.error());
    position = *found;
  }

  std::vector<std::uint8_t> marks;
  switch (plan.role) {
    case BassNoteRole::Root:
    case BassNoteRole::Sustain: marks.push_back(0); break;
    case BassNoteRole::Fifth: marks.push_back(1); break;
    case BassNoteRole::Octave: marks.push_back(2); break;
    case BassNoteRole::Third: break;
    case BassNoteRole::PassingTone:
    case BassNoteRole::Approach: marks.push_back(4); break;
    case BassNoteRole::GhostNote: marks.push_back(3); break;
  }
  // Marks are appended in a fixed order, role first, then articulation, then the string mark, and
  // callers can compare the whole vector.
  switch (plan.articulation) {
    case BassArticulation::Pick: marks.push_back(6); break;
    case BassArticulation::PalmMute: marks.push_back(5); break;
    case BassArticulation::Slap: marks.push_back(7); break;
    case BassArticulation::Pop: marks.push_back(8); break;
    case BassArticulation::Finger:
    case BassArticulation::Ghost:
    case BassArticulation::Legato:
    case BassArticulation::Sustain: break;
  }
  const bool low_b = tuning::pitch_frequency_hz(board.tuning).pitch_class >= 11;
  if (position.pitch.pitch_class < 12 && position.string_number == 1 && low_b) marks.push_back(9);

  BassLineNote note;
  note.chord_text = std::string(chord_id);
  note.marks = std::move(marks);
  if (name) note.section_label = std::string(*name);
  note.position = position;
  note.start = start;
  // The NaN test is needed because std::min returns its first argument when the comparison is
  // false, so a NaN end would survive.
  note.end = ghost ? (std::isnan(end) ? start + kGhostSeconds : std::min(end, start + kGhostSeconds)) : end;
  note.level = std::clamp(plan.level * board.level_scale * (ghost ? 0.5f : 1.0f), 0.0f, 1.0f);
  note.first_of_chord = plan.accent;
  note.role = plan.role;
  note.articulation = plan.articulation;
  note.section_kind = trailing;
  return note;
}

// An explicit tempo wins over beat times, and beat times count from two upwards, as one alone
// gives no interval.
std::optional<rhythm::BeatClock> line_clock(const LineClockSource& source, float duration) {
  Result<rhythm::BeatClock, rhythm::BeatClockError> clock = std::unexpected(rhythm::BeatClockError::InvalidClock);
  if (source.tempo) {
    clock = rhythm::BeatClock::make(rhythm::BeatClock::kConstantKind, *source.tempo, {}, source.offset);
  } else if (source.beat_times.size() <= 1) {
    // The duration is taken as one unit out of unit_count per beat: 0.5 seconds with a count of 2
    // makes a one-second beat, hence 60 bpm.
    const float bpm = 60.0f / (duration * static_cast<float>(std::max<std::uint8_t>(1, source.unit_count)));
    clock = rhythm::BeatClock::make(rhythm::BeatClock::kConstantKind, bpm, {}, source.offset);
  } else {
    clock = rhythm::BeatClock::make(0, 0.0f, source.beat_times, source.offset);
  }
  if (!clock) return std::nullopt;
  return *clock;
}

// Swing is defined on beats, not seconds, so the time goes to a beat, is swung within the meter
// and comes back through the same clock.
std::optional<float> swing_time(float time, const rhythm::BeatClock& clock, const LineClockSource& source,
                                rhythm::FeelKind kind, float ratio) {
  const auto beat = rhythm::BeatClock::beat_at_time(clock, time);
  if (!beat) return std::nullopt;
  const auto swung = rhythm::Feel::apply_in_meter(rhythm::Feel{kind, ratio}, *beat, source.meter, false);
  if (!swung) return std::nullopt;
  const auto back = rhythm::BeatClock::time_at_beat(clock, *swung);
  if (!back) return std::nullopt;
  return *back;
}

}  // namespace walking

namespace line_section {

// Notes with equal start and end keep their incoming order because the sort is stable.
void sort_line_notes(std::vector<BassLineNote>& notes) {
  base::stable_sort(notes, [](const BassLineNote& a, const BassLineNote& b) {
    if (a.start < b.start) return true;
    if (a.start == b.start) return a.end < b.end;
    return false;
  });
}

std::string empty_bass_line_error() { return "bass line contains no events"; }

}  // namespace line_section

}  // namespace qz::arranger
