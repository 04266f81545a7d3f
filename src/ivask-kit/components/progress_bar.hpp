#pragma once

// The kit's progress readout: a caption and a value text in one row above
// a bar whose fill glides up to its target (or a glow that sweeps while the
// amount is unknown). The bar's last target and its animations live in UI
// memory; the record itself is the caller's, rebuilt every frame.
// UI thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ivask-kit/components/blend.hpp"
#include "ivask-kit/theme.hpp"
#include "platform/window/ui.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

enum class ProgressKind : std::uint8_t { neutral = 0, accent = 1, success = 2, warning = 3, danger = 4 };

inline constexpr float kProgressRowHeight = 16.0f;
inline constexpr float kProgressGlideSeconds = 0.2f;
inline constexpr float kProgressSweepSeconds = 1.9f;

struct ProgressBar {
  qw::Id id = qw::Id::make("progress");
  std::optional<std::string> caption;
  std::optional<std::string> value_text;        // replaces the percentage
  std::optional<std::string> accessible_label;  // replaces the caption for screen readers
  float fraction = 0;                           // 0 to 1
  float bar_height = 6;
  ProgressKind kind = ProgressKind::neutral;
  bool indeterminate = false;
  bool show_percentage = false;

  // 100 only at completion: rounds, then caps at 99 below a fraction of 1.
  [[nodiscard]] static std::uint8_t percentage(float fraction);
  // The value text of a readout: the record's, else its percentage text, else none.
  [[nodiscard]] static std::optional<std::string> readout_value(const qw::Context& ctx, const ProgressBar& record);
  [[nodiscard]] static qw::Color32 kind_color(const Theme& theme, ProgressKind kind);

  // The previous frame's target, or `target` on the first call; stores `target`.
  [[nodiscard]] static float swap_last_target(qw::Context& ctx, qw::Id key, float target);

  static qw::Response show(qw::Ui& ui, const ProgressBar& record, qw::Color32 caption_color, qw::Color32 value_color,
                           qw::Id bar_id, const Theme& theme, qw::Color32 fill);
  static void paint(const ProgressBar& record, qw::Ui& ui, qw::Rect rect, qw::Id bar_id, const Theme& theme,
                    qw::Color32 fill);
  static qw::Response add(const ProgressBar& record, qw::Ui& ui);
  static void add_gradient_strip(qw::MeshShape& mesh, qw::Rect rect, std::span<const GradientStop> stops);
  static void describe(qw::Context& ctx, const qw::Response& bar, const ProgressBar& record, qw::Id parent);
};

namespace text_cell {
// One line clipped to the cell (cut with "…" at its right edge), inside
// the region the caller opened for it.
void show(qw::Ui& ui, qw::Rect cell, std::string_view text, float size, qw::FontFamily family, qw::Color32 color);
}  // namespace text_cell

// A region's rectangle is visible when it meets the region's clip with some area.
[[nodiscard]] bool is_visible(const qw::Ui& ui, qw::Rect rect);

}  // namespace qz::ivask
