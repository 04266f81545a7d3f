/*
 * Sorts mapped bass notes into runs of one right-hand technique, checks that projected pitches
 * still move as the written ones do, and words a notice for each technique change. The three
 * judgements share no state; they read the note list, the source bass map and the fretting they
 * are given. group_by_technique yields the changes that explain_attack_spacing turns into text,
 * and its groups can also serve as windows for the contour check. Notes are named by their index
 * in the same vector throughout, so that list must not be reordered between calls.
 */
#include "arranger-core/accompaniment/section_arrangement/bass_repair/admission_model.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "base/convert.hpp"

namespace qz::arranger::admission_model {
namespace {

constexpr std::uint8_t kOctave = static_cast<std::uint8_t>(BassNoteRole::Octave);
constexpr std::uint8_t kPassingTone = static_cast<std::uint8_t>(BassNoteRole::PassingTone);
constexpr std::uint8_t kApproach = static_cast<std::uint8_t>(BassNoteRole::Approach);
constexpr std::uint8_t kPick = static_cast<std::uint8_t>(BassArticulation::Pick);

// The base policy of a technique change.
constexpr double kAttackMs = 30.0;
constexpr double kStringCrossingMs = 8.0;
constexpr double kShiftMsPerFret = 18.0;

// Rounds up, so a required time is never understated: at 120 BPM and 480 ticks per quarter, 18 ms
// is 17.28 ticks and gives 18. The negated comparison sends NaN to 0 along with zero and negative
// values.
std::uint64_t ticks_of(const sequencer::Song& song, double ms) {
  const double ticks =
      std::ceil(static_cast<double>(song.ticks_per_quarter) * (static_cast<double>(song.tempo_bpm) * ms) / 60000.0);
  if (!(ticks > 0.0)) return 0;
  return base::trunc_saturate<std::uint64_t>(ticks);
}

struct NoteEvents {
  const PartEvent* written = nullptr;
  const PartEvent* projected = nullptr;
};

// Both pointers are null when the source is unknown or the index falls outside either list; an
// omitted note keeps its written event and has a null projected one. The pointers reach into the
// map and last only while its vectors stay unchanged.
NoteEvents events_of(const SourceBassMap& map, const MappedBassNote& note) {
  auto found = map.find(note.key.source);
  if (found == map.end()) return {};
  const SourceBass& bass = found->second;
  const std::uint64_t i = note.key.note_index;
  if (i >= bass.written.size() || i >= bass.projected.size()) return {};
  return {&bass.written[i], bass.projected[i] ? &*bass.projected[i] : nullptr};
}

}  // namespace

// Electric notes form runs, and each switch opens a new group, so one technique can own several
// groups. Acoustic notes all share a single group and leave the current run open.
TechniqueGrouping group_by_technique(const std::vector<MappedBassNote>& notes, const SourceBassMap& map) {
  TechniqueGrouping out;
  std::optional<BassKind> run;
  // An index, not a reference, because push_back may move the groups.
  std::size_t run_group = 0;
  std::uint64_t run_last = 0;
  std::optional<std::size_t> acoustic;
  for (std::uint64_t i = 0; i < notes.size(); ++i) {
    const PartEvent& e = notes[i].event;
    if (!e.pitch || e.velocity == 0) continue;
    auto found = map.find(notes[i].key.source);
    if (found == map.end()) continue;
    const SourceBass& bass = found->second;
    BassKind technique = bass.kind;
    switch (bass.kind) {
      case BassKind::Synth: continue;
      case BassKind::Acoustic:
        if (!acoustic) {
          acoustic = out.groups.size();
          out.groups.push_back({BassKind::Acoustic, {}});
        }
        out.groups[*acoustic].notes.push_back(i);
        continue;
      case BassKind::Finger:
        // Only a Finger source consults the articulation of each note; a Pick source stays Pick
        // whatever its notes say.
        if (bass.per_note_technique) technique = e.articulation == kPick ? BassKind::Pick : BassKind::Finger;
        break;
      case BassKind::Pick: break;
    }
    if (!run || *run != technique) {
      // The first run has nothing before it and records no change. run_last is the last electric
      // note, which need not be i - 1 when acoustic or skipped notes lie between.
      if (run) out.changes.push_back({run_last, i});
      run = technique;
      run_group = out.groups.size();
      out.groups.push_back({technique, {}});
    }
    out.groups[run_group].notes.push_back(i);
    run_last = i;
  }
  return out;
}

bool window_keeps_contour(const SourceBassMap& map, const std::vector<MappedBassNote>& notes,
                          std::span<const std::uint64_t> window) {
  std::optional<NoteEvents> previous;
  for (std::uint64_t index : window) {
    const NoteEvents current = events_of(map, notes[index]);
    // Skipped notes leave previous alone, so the notes on either side of an omission are compared
    // with each other.
    if (current.projected == nullptr || current.written == nullptr) continue;
    if (!current.written->pitch || !current.projected->pitch) continue;
    if (previous) {
      const int s = int{*current.written->pitch} - int{*previous->written->pitch};
      const int r = int{*current.projected->pitch} - int{*previous->projected->pitch};
      const std::uint8_t before = previous->written->role;
      const std::uint8_t now = current.written->role;
      // Limits the projected step out of an approach note to two semitones, whatever the written
      // step was.
      if (before == kApproach && std::abs(r) > 2) return false;
      // A written octave must keep its size and direction: 36 to 48 projected as 36 to 24 gives s
      // = 12, r = -12 and fails.
      if ((before == kOctave || now == kOctave) && std::abs(s) == 12 && r != s) return false;
      if ((before == kPassingTone || now == kPassingTone) && std::abs(s) <= 7 && std::abs(r) >= 8) return false;
    }
    previous = current;
  }
  return true;
}

std::vector<std::string> explain_attack_spacing(std::span<const TechniqueChange> changes,
                                                const std::vector<MappedBassNote>& notes, const BassFretting& fretting,
                                                const sequencer::Song& song) {
  std::vector<std::string> out;
  out.reserve(changes.size());
  for (const TechniqueChange& change : changes) {
    const MappedBassNote& a = notes[change.last];
    const MappedBassNote& b = notes[change.first];
    auto fa = fretting.find(change.last);
    auto fb = fretting.find(change.first);
    bool transition_fits = false;
    bool spacing_fits = false;
    // Without a fretting for both notes neither flag can be set, and the notice reports both
    // points as unverified.
    if (fa != fretting.end() && fb != fretting.end()) {
      const std::uint64_t end_a = base::ticks_add_sat(a.event.start, a.event.length);
      // A fretted note holds the hand until it ends; otherwise the shift may begin at the attack.
      const std::uint64_t from = fa->second.fretted != 0 ? end_a : a.event.start;
      const std::uint64_t free = b.event.start > from ? b.event.start - from : 0;
      const double frets = std::abs(int{fa->second.fret} - int{fb->second.fret});
      // Equal frets need 0 ticks, so they fit even with no free time.
      transition_fits = free >= ticks_of(song, kShiftMsPerFret * frets);
      const double strings = std::abs(int{fa->second.string_number} - int{fb->second.string_number});
      const std::uint64_t spacing = b.event.start > a.event.start ? b.event.start - a.event.start : 0;
      spacing_fits = spacing >= ticks_of(song, kAttackMs + kStringCrossingMs * strings);
    }
    out.push_back(
        "Electric bass technique change " + a.key.source + " \u2192 " + b.key.source + " at tick " +
        std::to_string(b.event.start) + ": " +
        (spacing_fits ? "attack spacing fits the base policy" : "attack spacing remains unverified") + "; " +
        (transition_fits ? "the selected fretting transition fits" : "the fretting transition remains unverified") +
        ". Switching between finger and pick is not yet modeled.");
  }
  return out;
}

}  // namespace qz::arranger::admission_model
