#include "ivask-kit/primitives/artwork.hpp"

namespace qz::ivask {

Atlas& atlas::player_print() {
  static Atlas print{{0, 0, kPlayerPrintName, artwork::player_print_png()}, 1, 1, {}, {}};
  return print;
}

}  // namespace qz::ivask
