#pragma once
// The note and pedal events of one sub-block for the hosted insert, in
// frame-offset order. The renderer owns one list, writes its header before
// every sub-block and hands it to the insert after it; fixed storage, so
// filling it never allocates. Render thread only.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qz::player {

inline constexpr std::size_t kMaxInsertEvents = 384;

inline constexpr std::uint8_t kInsertNoteOn = 0;
inline constexpr std::uint8_t kInsertNoteOff = 1;
inline constexpr std::uint8_t kInsertPedal = 2;

struct InsertEvent {
  std::uint64_t offset = 0;
  std::uint8_t channel = 0;
  std::uint8_t kind = kInsertNoteOn;
  std::uint8_t key = 0;  // the pedal: 1 down, 0 up
  std::uint8_t velocity = 0;

  friend bool operator==(const InsertEvent&, const InsertEvent&) = default;
};

struct InsertEvents {
  std::uint64_t transport = 0;  // 1: the header is valid
  double position = 0.0;        // quarter notes
  std::uint64_t has_tempo = 0;
  double tempo = 0.0;
  std::uint8_t playing = 0;
  std::array<InsertEvent, kMaxInsertEvents> events{};
  std::uint64_t count = 0;
  std::uint8_t overflow = 0;

  // Inserted after every entry with an offset at most e's; a full list drops
  // e and sets the overflow mark.
  void push(const InsertEvent& e) noexcept;
};

}  // namespace qz::player
