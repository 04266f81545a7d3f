/*
 * Decodes the built-in window icon on each call, but keeps the player's print in one static atlas
 * that callers share.
 */
#include "ivask-kit/primitives/artwork.hpp"

namespace qz::ivask {

std::optional<qw::ColorImage> artwork::window_icon() {
  auto icon = PrintImage::from_png({0, 0, "window icon", window_icon_png()});
  if (!icon) return std::nullopt;
  return icon->image();
}

Atlas& atlas::player_print() {
  static Atlas print{{0, 0, kPlayerPrintName, artwork::player_print_png()}, 1, 1, {}, {}};
  return print;
}

}  // namespace qz::ivask
