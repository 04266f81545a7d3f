/*
 * Turns chord tones into concrete keys, one hand at a time. Both hand builders take their keys
 * from nearest_note and drop a pitch they already hold. The left hand grows upwards from its bass
 * note and fails when it ends up empty, while the right hand returns a plain list that may be
 * empty. A key that cannot be found travels as an absent note, so absent() is checked before its
 * pitch is used.
 */
#include "voicing-core/voicing/hand.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qz::voicing {
namespace {

// Integer division truncates towards zero, so negative pitches need their own branch: -1 gives
// -(12 / 12) = -1 and -12 gives -(23 / 12) = -1.
int floor_div12(int pitch) { return pitch >= 0 ? pitch / 12 : -((11 - pitch) / 12); }

bool has_pitch(const std::vector<VoicedNote>& notes, std::int16_t pitch) {
  return std::any_of(notes.begin(), notes.end(), [&](const VoicedNote& n) { return n.pitch == pitch; });
}

void sort_by_pitch(std::vector<VoicedNote>& notes) {
  std::stable_sort(notes.begin(), notes.end(),
                   [](const VoicedNote& a, const VoicedNote& b) { return a.pitch < b.pitch; });
}

std::uint64_t at_least_one(std::uint64_t n) { return n == 0 ? 1 : n; }

}  // namespace

VoicedNote VoicedNote::from_midi(std::int16_t pitch) noexcept {
  const int octave_index = floor_div12(pitch);
  const auto pc = static_cast<std::uint8_t>(pitch - octave_index * 12);
  const auto frequency = static_cast<float>(440.0 * std::exp2((pitch - 69) / 12.0));
  return VoicedNote{pc, static_cast<std::int8_t>(octave_index - 1), pitch, frequency};
}

HandVoicing HandVoicing::make(std::vector<VoicedNote> notes) {
  sort_by_pitch(notes);
  const std::int16_t span =
      notes.size() < 2 ? std::int16_t{0} : static_cast<std::int16_t>(notes.back().pitch - notes.front().pitch);
  return HandVoicing{std::move(notes), span};
}

namespace hand {

VoicedNote nearest_note(std::int16_t low, std::int16_t high, std::uint8_t pitch_class, std::int16_t target) {
  VoicedNote best;
  int best_distance = 0;
  for (int pitch = low; pitch <= high; ++pitch) {
    if (pitch - floor_div12(pitch) * 12 != pitch_class) continue;
    const int distance = std::abs(pitch - target);
    // The scan rises and the comparison is strict, so a tie keeps the lower key: class 0 near 66
    // finds 60 first, and 72 at the same distance does not replace it.
    if (best.absent() || distance < best_distance) {
      best = VoicedNote::from_midi(static_cast<std::int16_t>(pitch));
      best_distance = distance;
    }
  }
  return best;
}

Result<HandVoicing, VoicingError> left_hand(const harmony::ChordSymbol& chord, std::uint8_t bass, std::int16_t low,
                                            std::int16_t high, const VoicingSettings& settings) {
  const bool slash = chord.bass != harmony::kNoBass;
  std::vector<VoicedNote> notes;
  notes.reserve(3);
  const VoicedNote first = nearest_note(low, high, bass, 40);  // E2
  if (!first.absent()) notes.push_back(first);
  if (slash && first.absent()) return std::unexpected(VoicingError{VoicingErrorKind::NoVoicing});
  // Later notes search from the bass key upwards, so the bass stays lowest and comes first after
  // sorting. A slash chord has already failed without its bass; a plain chord goes on from low and
  // may still get a fifth.
  const std::int16_t base = first.absent() ? low : first.pitch;
  const auto add = [&](const VoicedNote& note) {
    if (!note.absent() && !has_pitch(notes, note.pitch)) notes.push_back(note);
  };
  const bool has_fifth =
      std::any_of(chord.tones.begin(), chord.tones.end(), [](std::uint8_t t) { return t % 12 == 7; });
  if (settings.add_fifth != 0 && has_fifth) {
    add(nearest_note(base, high, static_cast<std::uint8_t>((chord.root + 7) % 12), 47));  // B2
  }
  if (settings.add_octave != 0) add(nearest_note(base, high, bass, 52));  // E3
  sort_by_pitch(notes);
  const auto keep = std::min(at_least_one(settings.max_notes), VoicingSettings::kMaxLeftNotes);
  // The list is ascending, so the cut removes the highest notes and keeps the bass.
  if (notes.size() > keep) notes.resize(keep);
  if (notes.empty()) return std::unexpected(VoicingError{VoicingErrorKind::NoVoicing});
  return HandVoicing::make(std::move(notes));
}

std::vector<VoicedNote> voice_candidates(const harmony::ChordSymbol& chord, std::span<const std::uint8_t> tones,
                                         std::uint64_t inversion, std::int16_t low, std::int16_t high,
                                         const VoicingSettings& settings) {
  std::vector<VoicedNote> notes;
  if (tones.empty()) return notes;
  const VoicedNote centre = nearest_note(low, high, chord.root, 60);
  const int reference = centre.absent() ? 60 : centre.pitch;
  const std::uint64_t a = tones.size();
  const std::uint64_t count = std::min({at_least_one(settings.max_notes), a, VoicingSettings::kMaxRightNotes});
  notes.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t p = (inversion + i) % a;
    // Tones before the inversion move up an octave: tones 0, 4, 7 on root 0 with inversion 1 and
    // reference 60 aim at 64, 67 and 72.
    const int offset = tones[p] + (p < inversion ? 12 : 0);
    const auto pc = static_cast<std::uint8_t>((offset % 12 + chord.root) % 12);
    const VoicedNote note = nearest_note(low, high, pc, static_cast<std::int16_t>(reference + offset));
    if (!note.absent() && !has_pitch(notes, note.pitch)) notes.push_back(note);
  }
  if (settings.compact != 0) {
    sort_by_pitch(notes);
    for (std::size_t i = 1; i < notes.size(); ++i) {
      // Only a gap above 14 is closed, so a note dropped by 12 still lies above its neighbour: 50
      // and 66 become 50 and 54.
      while (notes[i].pitch - notes[i - 1].pitch > 14 && notes[i].pitch - 12 >= low && notes[i].pitch - 12 <= high) {
        notes[i] = VoicedNote::from_midi(static_cast<std::int16_t>(notes[i].pitch - 12));
      }
    }
  }
  sort_by_pitch(notes);
  return notes;
}

}  // namespace hand
}  // namespace qz::voicing
