/*
 * Adds one event to the fixed list by shifting later offsets up, so pushes may come out of order.
 */
#include "player-core/stream/insert.hpp"

namespace qz::player {

void InsertEvents::push(const InsertEvent& e) noexcept {
  if (count == kMaxInsertEvents) {
    overflow = 1;
    return;
  }
  std::size_t at = static_cast<std::size_t>(count);
  while (at > 0 && events[at - 1].offset > e.offset) {
    events[at] = events[at - 1];
    --at;
  }
  events[at] = e;
  ++count;
}

}  // namespace qz::player
