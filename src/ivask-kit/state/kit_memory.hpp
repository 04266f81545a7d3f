#pragma once

// The kit's per-window state that no application object owns lives in the
// context's UI memory; these are its small typed accessors. Each does one
// access: shared for plain reads, exclusive for everything else. An entry
// of another type under the same id reads as absent and is left alone.
// UI thread only. (Theme, language and animation keys are with their types;
// the progress bar's last target is with the bar, the window-control
// rectangle with the window buttons, the print levels with the print image.)

#include <cstdint>
#include <optional>
#include <variant>

#include "platform/window/context.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/texture.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

inline constexpr std::string_view kWindowControlsRectKey = "velmor-window-controls-rect";
inline constexpr std::string_view kLastTargetKey = "last-target";
inline constexpr std::string_view kResizeKey = "resize";
inline constexpr std::string_view kPrintKey = "ivask.print";
inline constexpr std::string_view kProductMarkKey = "ivask.product-mark";

struct WindowControlsRect {
  std::uint64_t pass = 0;
  qw::Rect rect;  // encloses the three buttons' hit areas, points
};

struct DividerDrag {
  float press = 0.0f;           // pointer along the split axis at the press
  float split_position = 0.0f;  // pane size at that moment
};

struct ProductMarkFailed {
  friend constexpr bool operator==(ProductMarkFailed, ProductMarkFailed) = default;
};
using ProductMarkEntry = std::variant<ProductMarkFailed, qw::TextureHandle>;

namespace heading {
[[nodiscard]] qw::Id product_mark_key(std::string_view name);
// None: not tried yet.
[[nodiscard]] std::optional<ProductMarkEntry> cached_product_mark(const qw::Context& ctx, qw::Id key);
void cache_product_mark(qw::Context& ctx, qw::Id key, ProductMarkEntry entry);
}  // namespace heading

namespace split_pane {
[[nodiscard]] std::optional<DividerDrag> load_drag(const qw::Context& ctx, qw::Id key);
void store_drag(qw::Context& ctx, qw::Id key, float press, float split_position);
void clear_drag(qw::Context& ctx, qw::Id key);
}  // namespace split_pane

namespace memory {
// A boolean under an id the caller derived itself.
[[nodiscard]] std::optional<bool> load_flag(const qw::Context& ctx, qw::Id id);
}  // namespace memory

}  // namespace qz::ivask
