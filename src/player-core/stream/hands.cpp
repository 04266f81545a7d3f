/*
 * Turns score events into voice calls and matching insert events, and records the result in slots_
 * and pedal_. A note-on releases what its slot holds before it strikes, so a slot carries at most
 * one note. chase_to compares the recorded state with a score position and sends the changes
 * through the same methods. The replay methods read the state and leave it unchanged, for a
 * listener that joins late.
 */
#include "player-core/stream/hands.hpp"

#include "base/check.hpp"

namespace qz::player {

std::uint8_t role_channel(InstrumentRole role) noexcept {
  switch (role) {
    case InstrumentRole::keys: return 7;
    case InstrumentRole::bass: return 0;
    case InstrumentRole::drums: return 9;
    case InstrumentRole::guitar: return 1;
  }
  return 0;
}

std::size_t HandsStream::slot_of(const Score& score, const ScoreEvent& note) noexcept {
  // A guitar string holds one note, so key 52 on lane 2 uses slot 2, while for other roles key 52
  // uses slot 52.
  const std::size_t slot = score.role == kGuitarRole ? note.lane : note.key;
  QZ_CHECK(slot < kKeySlots, "a score note has no key slot");
  return slot;
}

void HandsStream::release_key(InstrumentVoice& voice, InsertEvents* list, std::size_t slot, bool lift_allowed,
                              std::uint64_t offset) noexcept {
  KeySlot& s = slots_[slot];
  if (!s.held) return;
  s.held = false;
  ScoreEvent note = s.note;
  if (!lift_allowed) note.lift = 0;
  voice.play_note(note, false);
  // The stored channel is sent, not one worked out anew, so the note-off reaches the channel that
  // had the note-on.
  if (list != nullptr) list->push({offset, s.channel, kInsertNoteOff, note.key, 0});
}

void HandsStream::apply_event(InstrumentVoice& voice, InsertEvents* list, const Score& score, std::uint64_t kind,
                              std::uint64_t index, std::uint64_t offset) noexcept {
  switch (kind) {
    case kPedalUp:
    case kPedalDown: set_pedal(voice, list, kind == kPedalDown, offset); return;
    case kAllSoundOff: release_all(voice, list, true, offset); return;
    case kNoteOff:
    case kNoteOn: break;
    default: return;
  }
  QZ_CHECK(index < score.events.size(), "a timeline entry names no event");
  const ScoreEvent& note = score.events[index];
  const std::size_t slot = slot_of(score, note);
  if (kind == kNoteOff) {
    // A note-off never cuts a newer note on the same slot.
    if (slots_[slot].held && slots_[slot].note.key == note.key) release_key(voice, list, slot, true, offset);
    return;
  }
  release_key(voice, list, slot, false, offset);
  voice.play_note(note, true);
  std::uint8_t channel = role_channel(voice.role());
  // Lanes spread upwards from channel 1, so lane 5 sends on channel 6.
  if (voice.role() == InstrumentRole::guitar) channel = static_cast<std::uint8_t>(channel + note.lane);
  slots_[slot] = KeySlot{true, note, channel};
  if (list != nullptr) list->push({offset, channel, kInsertNoteOn, note.key, note.velocity});
}

void HandsStream::release_all(InstrumentVoice& voice, InsertEvents* list, bool hard, std::uint64_t offset) noexcept {
  // The pedal goes up first, or the keys released below would ring on under it.
  set_pedal(voice, list, false, offset);
  for (std::size_t slot = 0; slot < kKeySlots; ++slot) release_key(voice, list, slot, false, offset);
  voice.all_notes_off(hard);
}

void HandsStream::chase_to(InstrumentVoice& voice, InsertEvents* list, const Score& score, double ticks) noexcept {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::array<std::size_t, kKeySlots> wanted;
  wanted.fill(kNone);
  for (std::size_t i = score.index_after_time(ticks); i < score.events.size(); ++i) {
    const ScoreEvent& e = score.events[i];
    // Stopping here relies on events sorted by start. Both bounds are strict: at tick 480, notes
    // over 0-480 and 480-960 are both left out.
    if (!(static_cast<double>(e.start) < ticks)) break;
    if (static_cast<double>(e.end) > ticks) wanted[slot_of(score, e)] = i;
  }
  const bool pedal_at = score.step_at(ticks);

  // A held key that must stop would ring on under the pedal, so the pedal is lifted even if it is
  // down at the target; the last call then presses it again.
  if (pedal_) {
    bool lift = !pedal_at;
    for (std::size_t slot = 0; slot < kKeySlots && !lift; ++slot) {
      if (!slots_[slot].held) continue;
      lift = wanted[slot] == kNone || score.events[wanted[slot]].key != slots_[slot].note.key;
    }
    if (lift) set_pedal(voice, list, false, 0);
  }
  for (std::size_t slot = 0; slot < kKeySlots; ++slot) {
    KeySlot& s = slots_[slot];
    if (!s.held) continue;
    if (wanted[slot] != kNone && score.events[wanted[slot]].key == s.note.key) {
      // The key sounds on without a new strike, but its later release must use this score's event.
      // Clearing the wanted entry keeps the loop below from striking it.
      s.note = score.events[wanted[slot]];
      wanted[slot] = kNone;
    } else {
      release_key(voice, list, slot, false, 0);
    }
  }
  // Drum hits are never struck again by a chase.
  if (score.role != kDrumsRole) {
    for (std::size_t slot = 0; slot < kKeySlots; ++slot) {
      if (wanted[slot] != kNone) apply_event(voice, list, score, kNoteOn, wanted[slot], 0);
    }
  }
  set_pedal(voice, list, pedal_at, 0);
}

void HandsStream::set_pedal(InstrumentVoice& voice, InsertEvents* list, bool down, std::uint64_t offset) noexcept {
  // An unchanged state sends nothing, so callers can ask for the pedal they want without checking
  // it first.
  if (pedal_ == down) return;
  pedal_ = down;
  voice.set_sustain(down);
  if (list != nullptr)
    list->push({offset, role_channel(voice.role()), kInsertPedal, down ? std::uint8_t{1} : std::uint8_t{0}, 0});
}

void HandsStream::replay_to_insert(InsertEvents& list) const noexcept {
  if (pedal_) list.push({0, 7, kInsertPedal, 1, 0});
  for (const KeySlot& s : slots_) {
    if (s.held) list.push({0, s.channel, kInsertNoteOn, s.note.key, s.note.velocity});
  }
}

void HandsStream::replay_to_voice(InstrumentVoice& voice) const noexcept {
  // A replay would strike old drum hits anew.
  if (voice.role() == InstrumentRole::drums) return;
  voice.set_sustain(pedal_);
  for (const KeySlot& s : slots_) {
    if (s.held) voice.play_note(s.note, true);
  }
}

}  // namespace qz::player
