#pragma once
// The keyboard face of the stage: four octaves from C2 to C6, its key
// geometry and the press that a pointer on a key makes. UI thread only.

#include <cstddef>
#include <optional>
#include <vector>

#include "player-kit/panel/stage/stage.hpp"

namespace qz::player_kit::stage {

inline constexpr std::size_t kWhiteKeys = 29;
inline constexpr std::size_t kBlackKeys = 20;
inline constexpr std::uint8_t kLowestKey = 36;

struct KeyboardLayout {
  float bed_left = 0, bed_right = 0;
  float board_top = 0, board_bottom = 0;
  float key_top = 0, key_bottom = 0;
  float pitch = 0;  // of the white keys
};

struct KeyboardKey {
  qw::Rect rect;
  std::uint8_t note = 0;
  bool black = false;
};

[[nodiscard]] KeyboardLayout keyboard_layout(qw::Rect rect) noexcept;
// White keys left to right, then black keys: the drawing order, in which a
// later key decides a press on an overlap.
[[nodiscard]] std::vector<KeyboardKey> keyboard_keys(qw::Rect rect);
// What a pointer inside the key plays, with the take's effort.
[[nodiscard]] std::optional<sync::AuditionCommand> key_press(const KeyboardKey& key, qw::Vec2 pointer,
                                                             float effort) noexcept;

}  // namespace qz::player_kit::stage
