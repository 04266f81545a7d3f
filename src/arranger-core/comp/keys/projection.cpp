/*
 * Places the stored keyboard part of each section occurrence on the timeline and applies the
 * playback instructions to the result. The checked instructions come first, because every moved
 * note and damper is tested against them. Placing the parts also builds ordered lists of chords
 * and part rests, which the hold and shot strikes then search. Strikes and rest instructions are
 * appended out of order, so sorting, merging of rests and a final check follow. A failure at any
 * step returns its text and no partial performance.
 */
#include <algorithm>

#include "arranger-core/model/captures.hpp"
#include "arranger-core/model/keyboard_part.hpp"
#include "base/stable_sort.hpp"

namespace qz::arranger {

namespace {

using base::Tick;
using sequencer::PlaybackInstruction;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// A chord in timeline ticks. It points into the caller's parts map, so it must not outlive the
// projection call.
struct PlacedChord {
  Tick start = 0;
  Tick end = 0;
  const KeyboardChord* chord = nullptr;
};

// The instruction whose span holds `tick`, found by its end.
const PlaybackInstruction* instruction_at(std::span<const PlaybackInstruction> spans, Tick tick) {
  // Needs spans in order and without overlap, so that their ends ascend too. Spans are half-open:
  // for 200..500, tick 200 is inside and 500 is not.
  auto it = std::upper_bound(spans.begin(), spans.end(), tick,
                             [](Tick t, const PlaybackInstruction& s) { return t < s.end_tick; });
  return it != spans.end() && it->start_tick <= tick ? &*it : nullptr;
}

// The end of a moved event: dropped (none) when it starts inside an
// instruction, else cut at the next cut at or after its start.
std::optional<Tick> moved_end(std::span<const PlaybackInstruction> spans, std::span<const Tick> cuts, Tick start,
                              Tick end) {
  // Every kind of instruction drops the events that start inside it, including those that do not
  // cut.
  if (instruction_at(spans, start) != nullptr) return std::nullopt;
  auto cut = std::lower_bound(cuts.begin(), cuts.end(), start);
  if (cut != cuts.end() && *cut < end) return *cut;
  return end;
}

}  // namespace

namespace projection {

Result<KeyboardPerformance, std::string> project_keyboard_events(std::span<const sequencer::SectionOccurrence> sources,
                                                                 const std::map<std::string, KeyboardPart>& parts,
                                                                 std::span<const PlaybackInstruction> controls,
                                                                 std::uint64_t timeline_length,
                                                                 std::uint16_t ticks_per_quarter) {
  auto instructions = KeyboardPart::check_hold_continuations(controls, timeline_length);
  if (!instructions) return std::unexpected(std::move(instructions.error()));
  const std::span<const PlaybackInstruction> spans = *instructions;
  std::vector<Tick> cuts;
  cuts.reserve(spans.size());
  for (const PlaybackInstruction& s : spans) {
    // Suppressed attacks make no cut: with a span 200..500, a note 0..400 keeps its end, while one
    // starting at 480 is dropped.
    if (s.kind != keyboard_action::kSuppressAttacks) cuts.push_back(s.start_tick);
  }

  KeyboardPerformance out;
  std::vector<PlacedChord> placed;
  std::vector<TickSpan> part_rests;  // in placement order, hence by start
  {
    // Room for every placed part's chords, notes, dampers and rests at once.
    std::size_t chords = 0;
    std::size_t notes = 0;
    std::size_t dampers = 0;
    std::size_t rests = 0;
    for (const sequencer::SectionOccurrence& source : sources) {
      auto found = parts.find(source.section_id);
      if (found == parts.end()) continue;
      const KeyboardPart& part = found->second;
      chords += part.chords.size();
      notes += part.performance.notes.size();
      dampers += part.performance.dampers.size();
      rests += part.performance.rests.size();
    }
    // A projection past its limit is refused below: it gets no room.
    if (notes + rests <= KeyboardPart::kMaxPlacedEvents) {
      placed.reserve(chords);
      out.notes.reserve(notes);
      out.dampers.reserve(dampers);
      part_rests.reserve(rests);
      out.rests.reserve(rests + spans.size());
    }
  }
  std::size_t events = 0;
  Tick previous_end = 0;
  for (const sequencer::SectionOccurrence& source : sources) {
    auto found = parts.find(source.section_id);
    if (found == parts.end()) continue;
    const KeyboardPart& part = found->second;
    const Tick e = source.performance_start;
    // The order matters: e is known to be below timeline_length before the subtraction, which
    // therefore cannot wrap. Refusing a start before previous_end keeps the placed lists ascending
    // for the binary searches below.
    if (e < previous_end || e >= timeline_length || part.length > timeline_length - e ||
        part.ticks_per_quarter != ticks_per_quarter) {
      return fail("Keyboard placement outside its score.");
    }
    // Counts events before any are dropped, so instructions cannot bring an oversized projection
    // under the limit.
    events += part.performance.notes.size() + part.performance.rests.size();
    if (events > KeyboardPart::kMaxPlacedEvents) return fail("Too many performed keyboard events.");
    if (auto valid = validation::validate_keyboard_part(part); !valid) return std::unexpected(std::move(valid.error()));
    previous_end = e + part.length;
    for (const KeyboardChord& chord : part.chords) placed.push_back({e + chord.start, e + chord.end, &chord});
    for (const KeyboardNote& note : part.performance.notes) {
      if (auto end = moved_end(spans, cuts, e + note.start, e + note.end)) {
        out.notes.push_back({e + note.start, *end, note.key, note.velocity, note.hand});
      }
    }
    for (const TickSpan& damper : part.performance.dampers) {
      if (auto end = moved_end(spans, cuts, e + damper.start, e + damper.end)) {
        out.dampers.push_back({e + damper.start, *end});
      }
    }
    for (const TickSpan& rest : part.performance.rests) {
      // Part rests are neither dropped nor cut. This separate list stays free of rest
      // instructions, so only the parts' own rests shorten a strike.
      part_rests.push_back({e + rest.start, e + rest.end});
      out.rests.push_back(part_rests.back());
    }
  }

  const Tick sixteenth = ticks_per_quarter / 4;
  for (const PlaybackInstruction& s : spans) {
    switch (s.kind) {
      case keyboard_action::kSuppressAttacks: break;
      case keyboard_action::kRest: out.rests.push_back({s.start_tick, s.end_tick}); break;
      case keyboard_action::kHold:
      case keyboard_action::kShot: {
        const Tick at = s.start_tick;
        // Finds the first chord ending after the strike, so a strike on a chord border takes the
        // later chord. A gap between parts gives no strike, and a rest chord without notes adds
        // nothing.
        auto chord =
            std::upper_bound(placed.begin(), placed.end(), at, [](Tick t, const PlacedChord& c) { return t < c.end; });
        if (chord == placed.end() || chord->start > at) break;
        // A hold follows the instruction's end, not the chord's, so its keys may sound on past a
        // chord change.
        Tick end = s.end_tick;
        // At 480 ticks per quarter a sixteenth is 120, so a shot over 1500..1800 ends at 1620.
        if (s.kind == keyboard_action::kShot) end = std::min(end, base::ticks_add_sat(at, sixteenth));
        auto rest = std::upper_bound(part_rests.begin(), part_rests.end(), at,
                                     [](Tick t, const TickSpan& r) { return t < r.end; });
        // A hold over 600..1200 with a part rest at 960 ends at 960.
        if (rest != part_rests.end() && rest->start < end) end = rest->start;
        const std::vector<std::uint8_t>& keys = chord->chord->notes;
        for (std::size_t i = 0; i < keys.size(); ++i) {
          // Strikes are not part of the event count above, so they are held to the note limit
          // here.
          if (out.notes.size() >= KeyboardPerformance::kMaxNotes) return fail("Keyboard strike limit exceeded.");
          // Relies on the chord's keys ascending. A single key counts as both highest and lowest:
          // velocity 99, and the left hand if it is 60 or below.
          const bool highest = i + 1 == keys.size();
          const bool left = i == 0 && keys[i] <= 60;
          out.notes.push_back({at, end, keys[i], static_cast<std::int8_t>(highest ? 99 : 87),
                               left ? KeyboardNote::kLeftHand : KeyboardNote::kRightHand});
        }
        break;
      }
      default: break;  // other kinds only drop and cut the part's events
    }
  }

  // Both orders are strict: a list already in order stays as it is.
  const auto note_before = [](const KeyboardNote& a, const KeyboardNote& b) {
    return a.start != b.start ? a.start < b.start : a.key < b.key;
  };
  const auto rest_before = [](const TickSpan& a, const TickSpan& b) { return a.start < b.start; };
  if (!std::is_sorted(out.notes.begin(), out.notes.end(), note_before)) base::stable_sort(out.notes, note_before);
  if (!std::is_sorted(out.rests.begin(), out.rests.end(), rest_before)) base::stable_sort(out.rests, rest_before);
  std::vector<TickSpan> merged;
  merged.reserve(out.rests.size());
  for (const TickSpan& r : out.rests) {
    // Touching rests join as well: 960..1440 and 1440..1920 become 960..1920. The maximum keeps a
    // rest lying inside a longer one from shortening it.
    if (!merged.empty() && r.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  out.rests = std::move(merged);
  if (auto checked = keys::check_keyboard_notes(out, timeline_length); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return out;
}

}  // namespace projection

Result<KeyboardPerformance, std::string> KeyboardPart::project_events(const KeyboardCapture& capture) {
  return projection::project_keyboard_events(capture.sources, capture.parts, capture.controls, capture.timeline_length,
                                             capture.ticks_per_quarter);
}

}  // namespace qz::arranger
