#pragma once
// The key state of the score cursor: which note sounds on each of 128 key
// slots (the string for the guitar, else the key) and whether the sustain
// pedal is down. Every note the cursor plays or lets go passes through it,
// so the instrument, a newly leased instrument and the hosted insert always
// agree on what sounds. Render thread only; fixed storage.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "player-core/parts/score.hpp"
#include "player-core/stream/insert.hpp"
#include "player-core/stream/voice.hpp"

namespace qz::player {

inline constexpr std::size_t kKeySlots = 128;

// The MIDI channel the insert hears a role's notes on (guitar: plus the
// string).
std::uint8_t role_channel(InstrumentRole role) noexcept;

struct KeySlot {
  bool held = false;
  ScoreEvent note;
  std::uint8_t channel = 0;
};

class HandsStream {
 public:
  void release_key(InstrumentVoice& voice, InsertEvents* list, std::size_t slot, bool lift_allowed,
                   std::uint64_t offset) noexcept;
  void apply_event(InstrumentVoice& voice, InsertEvents* list, const Score& score, std::uint64_t kind,
                   std::uint64_t index, std::uint64_t offset) noexcept;
  void release_all(InstrumentVoice& voice, InsertEvents* list, bool hard, std::uint64_t offset) noexcept;
  // Sounds exactly the notes that sound at `ticks` (events at offset 0).
  void chase_to(InstrumentVoice& voice, InsertEvents* list, const Score& score, double ticks) noexcept;
  void set_pedal(InstrumentVoice& voice, InsertEvents* list, bool down, std::uint64_t offset) noexcept;
  void replay_to_insert(InsertEvents& list) const noexcept;
  void replay_to_voice(InstrumentVoice& voice) const noexcept;

  const std::array<KeySlot, kKeySlots>& slots() const noexcept { return slots_; }
  bool pedal() const noexcept { return pedal_; }

 private:
  static std::size_t slot_of(const Score& score, const ScoreEvent& note) noexcept;

  std::array<KeySlot, kKeySlots> slots_{};
  bool pedal_ = false;
};

}  // namespace qz::player
