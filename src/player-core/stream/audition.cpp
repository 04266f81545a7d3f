/*
 * Plays short preview notes on a separate voice and mixes them over what the output slices already
 * hold. Each render call turns waiting commands into held slots, then renders in steps that end
 * where a held note runs out. One countdown per slot times the note, and one for the whole stream
 * adds two seconds for ringing out. While the stream's countdown is zero, the slices are left
 * untouched.
 */
#include "player-core/stream/audition.hpp"

#include <algorithm>

namespace qz::player {

namespace audition {

bool accepts(const sync::AuditionCommand& c, InstrumentRole role) noexcept {
  // The signed cast rejects velocity 0 and 128 to 255 in one comparison, since the upper values
  // turn negative.
  if (c.length_ms < kMinAuditionMs || c.length_ms > kMaxAuditionMs || static_cast<std::int8_t>(c.velocity) < 1) {
    return false;
  }
  const auto keys = [&](std::uint8_t low, std::uint8_t high) { return c.key >= low && c.key <= high; };
  switch (role) {
    case InstrumentRole::keys: return keys(21, 108);
    case InstrumentRole::bass: return c.string < 4 && keys(28, 67);
    case InstrumentRole::drums: return keys(35, 59);
    case InstrumentRole::guitar: return c.string < 6 && keys(40, 88);
  }
  return false;
}

}  // namespace audition

Result<AuditionStream, std::string> AuditionStream::make(InstrumentRole role, std::uint32_t sample_rate,
                                                         const Sound& sound) {
  auto voice = InstrumentVoice::make(role, sample_rate, sound);
  if (!voice) return std::unexpected(std::move(voice.error()));
  return AuditionStream(std::move(*voice));
}

void AuditionStream::apply_command(const sync::AuditionCommand& c, InsertEvents* list) noexcept {
  const InstrumentRole role = voice_.role();
  std::size_t slot = 0;
  // Bass has one slot, so a new note replaces the last; guitar has one per string. Keys and drums
  // reuse the slot holding the same key, otherwise the next in turn, even if that one is still
  // held.
  switch (role) {
    case InstrumentRole::bass: slot = 0; break;
    case InstrumentRole::guitar: slot = c.string; break;
    case InstrumentRole::keys:
    case InstrumentRole::drums: {
      const auto same = std::find_if(slots_.begin(), slots_.end(),
                                     [&](const AuditionSlot& s) { return s.held && s.note.key == c.key; });
      slot = same != slots_.end() ? static_cast<std::size_t>(same - slots_.begin()) : round_robin_ % kAuditionSlots;
      break;
    }
  }
  slot = std::min(slot, kAuditionSlots - 1);  // accepted guitar strings are below 6
  AuditionSlot& s = slots_[slot];
  // Let go before the slot is overwritten, because the release needs the note stored there.
  if (s.held) {
    s.held = false;
    voice_.play_note(s.note, false);
    if (list != nullptr) list->push({0, kAuditionChannel, kInsertNoteOff, s.note.key, 0});
  }
  ScoreEvent note;
  note.lift = role == InstrumentRole::guitar ? 1 : 0;
  note.lift_variant = static_cast<std::uint8_t>(round_robin_ % 4 + 3);
  note.key = c.key;
  note.velocity = c.velocity;
  note.lane = c.string;
  note.variant = static_cast<std::uint8_t>(round_robin_ % (role == InstrumentRole::drums ? 4 : 3));
  voice_.play_note(note, true);
  if (list != nullptr) list->push({0, kAuditionChannel, kInsertNoteOn, note.key, note.velocity});
  const std::uint64_t rate = voice_.sample_rate();
  const std::uint64_t frames = std::uint64_t{c.length_ms} * rate / 1000;
  // At 48 kHz a 500 ms note is held for 24000 frames and keeps the stream running for at least
  // 120000. The maximum stops a short note from cutting the tail of an earlier long one.
  remaining_ = std::max(remaining_, frames + 2 * rate);
  s = AuditionSlot{true, note, frames};
  ++round_robin_;
}

void AuditionStream::render(AuditionRing& ring, std::span<float> left, std::span<float> right,
                            InsertEvents* list) noexcept {
  std::array<sync::RingEntry, kAuditionCommandsPerBlock> entries;
  const std::size_t popped = ring.pop_into(entries);
  for (std::size_t i = 0; i < popped; ++i) apply_command(sync::from_entry(entries[i]), list);
  if (remaining_ == 0) return;
  const std::size_t n = std::min(left.size(), right.size());
  std::array<float, kAuditionStepFrames> scratch_left;
  std::array<float, kAuditionStepFrames> scratch_right;
  for (std::size_t pos = 0; pos < n && remaining_ != 0;) {
    std::uint64_t h = kAuditionStepFrames;
    bool any = false;
    for (const AuditionSlot& s : slots_) {
      if (!s.held) continue;
      h = any ? std::min(h, s.remaining) : s.remaining;
      any = true;
    }
    // With 200 frames left on the one held note and a 512-frame block, the steps are 128, 72, 128,
    // 128 and 56, so the release falls at offset 200.
    const std::uint64_t m = std::min<std::uint64_t>({n - pos, h, remaining_});
    const auto c = static_cast<std::size_t>(std::min<std::uint64_t>(m, kAuditionStepFrames));
    scratch_left.fill(0.0F);
    scratch_right.fill(0.0F);
    voice_.render(std::span(scratch_left).first(c), std::span(scratch_right).first(c));
    for (std::size_t i = 0; i < c; ++i) {
      left[pos + i] = std::clamp(left[pos + i] + scratch_left[i] * kAuditionGain, -1.0F, 1.0F);
      right[pos + i] = std::clamp(right[pos + i] + scratch_right[i] * kAuditionGain, -1.0F, 1.0F);
    }
    pos += c;
    for (AuditionSlot& s : slots_) {
      if (!s.held) continue;
      s.remaining -= std::min<std::uint64_t>(s.remaining, c);
      if (s.remaining == 0) {
        s.held = false;
        voice_.play_note(s.note, false);
        if (list != nullptr) list->push({pos, kAuditionChannel, kInsertNoteOff, s.note.key, 0});
      }
    }
    remaining_ -= std::min<std::uint64_t>(remaining_, c);
  }
  // Held notes have already run out here, as the stream's countdown outlasts each slot's by two
  // seconds or more. This ends the remaining tail.
  if (remaining_ == 0) voice_.all_notes_off(true);
}

void AuditionStream::drain(AuditionRing& ring) noexcept {
  std::array<sync::RingEntry, kAuditionDrainEntries> entries;
  (void)ring.pop_into(entries);
  if (remaining_ == 0) return;
  for (AuditionSlot& s : slots_) s.held = false;
  remaining_ = 0;
  voice_.all_notes_off(true);
}

}  // namespace qz::player
