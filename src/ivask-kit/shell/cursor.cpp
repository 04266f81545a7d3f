/*
 * Keeps a cursor request in UI memory stamped with the number of its pass, so a request from an
 * earlier pass reads as the arrow and nobody has to clear it.
 */
#include "ivask-kit/shell/cursor.hpp"

namespace qz::ivask {
namespace {
struct CursorRequest {
  std::uint64_t pass = 0;
  CursorIcon icon = CursorIcon::arrow;
};
}  // namespace

void cursor::request(qw::Context& ctx, CursorIcon icon) {
  ctx.memory_write([&](qw::Memory& m) {
    m.insert_temp(qw::Id::make(kCursorKey), CursorRequest{ctx.pass_count(), icon});
  });
}

CursorIcon cursor::requested(const qw::Context& ctx) {
  const auto r =
      ctx.memory_read([](const qw::Memory& m) { return m.get_temp<CursorRequest>(qw::Id::make(kCursorKey)); });
  return r && r->pass == ctx.pass_count() ? r->icon : CursorIcon::arrow;
}

}  // namespace qz::ivask
