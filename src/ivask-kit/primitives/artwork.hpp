#pragma once

// The kit's built-in artwork as PNG bytes, drawn and encoded at build time
// by tools/artwork: the player's print (768 × 512 RGB, the one cell of the
// "Player print" atlas), the product mark (256 × 256 RGBA) and the window
// icon (128 × 128 RGBA). Any thread.

#include <cstdint>
#include <optional>
#include <span>

#include "ivask-kit/primitives/print.hpp"

namespace qz::ivask {

namespace artwork {
[[nodiscard]] std::span<const std::uint8_t> player_print_png();
[[nodiscard]] std::span<const std::uint8_t> product_mark_png();
[[nodiscard]] std::span<const std::uint8_t> window_icon_png();
// The window icon decoded for the window layer (premultiplied).
[[nodiscard]] std::optional<qw::ColorImage> window_icon();
}  // namespace artwork

inline constexpr std::string_view kPlayerPrintName = "Player print";

namespace atlas {
// The program's one atlas: the player's print, one column and one row.
// Decoded on first use; UI thread.
[[nodiscard]] Atlas& player_print();
}  // namespace atlas

}  // namespace qz::ivask
