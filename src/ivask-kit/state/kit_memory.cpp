/*
 * Keeps small pieces of widget state in the context's temporary memory, found by id and value
 * type. Product marks, divider drags and flags go through two shared templates, while the progress
 * bar's swap and the drag removal open their own write access.
 */
#include "ivask-kit/state/kit_memory.hpp"

#include "ivask-kit/components/progress_bar.hpp"

#include <utility>

namespace qz::ivask {
namespace {

template <class T>
std::optional<T> read(const qw::Context& ctx, qw::Id id) {
  return ctx.memory_read([id](const qw::Memory& m) { return m.get_temp<T>(id); });
}

template <class T>
void write(qw::Context& ctx, qw::Id id, T value) {
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(id, std::move(value)); });
}

}  // namespace

float ProgressBar::swap_last_target(qw::Context& ctx, qw::Id key, float target) {
  // Reading and replacing in one write access keeps the pair a single step. A first call with 0.4
  // finds nothing and returns 0.4, so the caller sees no change; a second with 0.7 returns 0.4 and
  // stores 0.7.
  return ctx.memory_write([&](qw::Memory& m) {
    const std::optional<float> previous = m.get_temp<float>(key);
    m.insert_temp(key, target);
    return previous.value_or(target);
  });
}

qw::Id heading::product_mark_key(std::string_view name) { return qw::Id::content(kProductMarkKey, name); }

std::optional<ProductMarkEntry> heading::cached_product_mark(const qw::Context& ctx, qw::Id key) {
  return read<ProductMarkEntry>(ctx, key);
}

void heading::cache_product_mark(qw::Context& ctx, qw::Id key, ProductMarkEntry entry) {
  write(ctx, key, std::move(entry));
}

std::optional<DividerDrag> split_pane::load_drag(const qw::Context& ctx, qw::Id key) {
  return read<DividerDrag>(ctx, key);
}

void split_pane::store_drag(qw::Context& ctx, qw::Id key, float press, float split_position) {
  write(ctx, key, DividerDrag{press, split_position});
}

void split_pane::clear_drag(qw::Context& ctx, qw::Id key) {
  // Removal names the type as well as the id, matching how store_drag filed the entry.
  ctx.memory_write([key](qw::Memory& m) { m.remove<DividerDrag>(key); });
}

std::optional<bool> memory::load_flag(const qw::Context& ctx, qw::Id id) { return read<bool>(ctx, id); }

}  // namespace qz::ivask
