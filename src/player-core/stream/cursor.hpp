#pragma once
// The score cursor: plays the prepared score as an endless loop on the
// instrument. Once per sub-block it decides where in the loop it stands
// (keeping its place, following a host transport when one is given, and
// finding its place again when the tempo, the rate or the score changes),
// applies the timeline entries that fall due through the key state and
// renders the instrument between them. Render thread only; it allocates
// nothing: a relocation costs one binary search and one chase.

#include <cstdint>
#include <optional>
#include <span>

#include "player-core/parts/score.hpp"
#include "player-core/stream/hands.hpp"
#include "player-core/stream/insert.hpp"
#include "player-core/stream/voice.hpp"

namespace qz::player {

// The transport of one sub-block.
struct HostTransport {
  std::optional<double> position;  // quarter notes since the start of the song
  std::optional<double> tempo;     // beats per minute
  bool playing = false;
};

inline constexpr double kMinHostTempo = 10.0;
inline constexpr double kMaxHostTempo = 500.0;

// The cursor's place, kept by its owner (the output renderer, or an export).
struct CursorState {
  bool cursor_bound = false;
  std::uint64_t cursor_generation = 0;
  HandsStream hands;
  std::uint64_t frame = 0;
  std::uint64_t next_entry = 0;
  double frames_per_quarter = 0.0;
  bool sounding = false;

  // The cursor's position in quarter notes (0 before it has played).
  double position() const noexcept {
    return frames_per_quarter > 0.0 ? static_cast<double>(frame) / frames_per_quarter : 0.0;
  }
};

struct CursorStream {
  static void render(CursorState& state, InstrumentVoice& voice, const Score& score, std::uint64_t generation,
                     const HostTransport& transport, std::span<float> left, std::span<float> right,
                     InsertEvents* list) noexcept;
};

}  // namespace qz::player
