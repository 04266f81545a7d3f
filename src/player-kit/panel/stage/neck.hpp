#pragma once
// The neck face of the stage for bass and guitar: fret geometry, tunings
// and the tap on a string that becomes an audition note. UI thread only.

#include <array>
#include <cstddef>
#include <optional>

#include "player-kit/panel/stage/stage.hpp"

namespace qz::player_kit::neck {

struct NeckLayout {
  std::size_t strings = 0;
  std::array<std::uint8_t, 6> open{};  // open keys, string 0 the lowest
  float pitch = 0;                     // between strings
  float centre = 0, band_top = 0, band_bottom = 0;
  float nut = 0, end = 0;  // x of the nut and of the last fret
  int frets = 12;

  [[nodiscard]] float string_y(std::size_t i) const noexcept;
  [[nodiscard]] float fret_x(int k) const noexcept;
  // Where a note on `fret` is drawn; an open string's place lies left of the nut.
  [[nodiscard]] float place(int fret) const noexcept;
};

// The fret of a note placed on a string with the given open key.
[[nodiscard]] std::uint8_t fret_of(const player::ScoreEvent& e, std::uint8_t open_key) noexcept;
[[nodiscard]] NeckLayout layout(qw::Rect rect, const StageModel& model);
[[nodiscard]] std::optional<sync::AuditionCommand> hit_test(qw::Rect rect, const StageModel& model, const NeckLayout& n,
                                                            qw::Vec2 pointer);

}  // namespace qz::player_kit::neck
