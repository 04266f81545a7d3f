#pragma once

// Two panes side by side or stacked, with a divider the user drags to size
// the primary pane; a double click on it restores the default size. The
// size belongs to the caller (passed by reference every frame); the drag in
// progress lives in UI memory under the handle's id and "resize".
// UI thread only.

#include <cstdint>
#include <functional>

#include "ivask-kit/theme.hpp"
#include "platform/window/ui.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

enum class PaneSide : std::uint8_t { left = 0, right = 1, top = 2, bottom = 3 };

inline constexpr float kSplitHandleThickness = 8.0f;

struct SplitPane {
  qw::Id id = qw::Id::make("split");
  PaneSide side = PaneSide::left;
  float default_size = 240;
  float min_primary = 120;
  float min_secondary = 120;

  static void show(const SplitPane& pane, qw::Ui& ui, float& size, const std::function<void(qw::Ui&)>& primary,
                   const std::function<void(qw::Ui&)>& secondary);
};

namespace split_pane {

struct Range {
  float lo = 0;
  float hi = 0;
};
// Sizes the primary pane may take in an extent `m` along the split; when
// both minimums do not fit they shrink in proportion and lo = hi.
[[nodiscard]] Range range(const SplitPane& pane, float m);

[[nodiscard]] float drag_divider(const SplitPane& pane, qw::Ui& ui, const qw::Response& handle, float& size,
                                 float frame_size, Range range);
void paint_divider(const SplitPane& pane, qw::Ui& ui, const qw::Response& handle, qw::Rect rect, const Theme& theme);

}  // namespace split_pane
}  // namespace qz::ivask
