#pragma once

// The shared, immutable style record. A context holds one behind a shared
// pointer; changing the style installs a new record, so two reads can be
// compared by identity to learn whether anything changed in between.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/window/geometry.hpp"

namespace qz::window {

struct Stroke {
  float width = 0.0f;
  Color32 color;
  friend constexpr bool operator==(Stroke, Stroke) = default;
};

struct Shadow {
  Vec2 offset;
  float blur = 0.0f;
  float spread = 0.0f;
  Color32 color;
};

// The look of a widget in one state.
struct WidgetVisuals {
  Color32 bg_fill;
  Color32 weak_bg_fill;
  Stroke bg_stroke;
  float rounding = 2.0f;
  Stroke fg_stroke;
  float expansion = 0.0f;
};

// Named so that the five states are indexed by meaning, not by number.
enum class WidgetState : std::uint8_t { noninteractive, inactive, hovered, active, open };
inline constexpr std::size_t kWidgetStates = 5;

struct Visuals {
  bool dark_mode = true;
  Color32 panel_fill{27, 27, 27, 255};
  Color32 window_fill{27, 27, 27, 255};
  Color32 faint_bg_color{5, 5, 5, 255};
  Color32 extreme_bg_color{10, 10, 10, 255};
  Color32 selection_fill{0, 92, 128, 255};
  Stroke selection_stroke{1.0f, {192, 222, 255, 255}};
  std::array<WidgetVisuals, kWidgetStates> widgets{};
  Shadow window_shadow;
  Shadow popup_shadow;
  float window_rounding = 6.0f;
  float menu_rounding = 6.0f;
  // Text colours: the override (none follows the widget state's foreground)
  // and the weak one (none dims the normal text).
  std::optional<Color32> override_text_color;
  std::optional<Color32> weak_text_color;
  Color32 hyperlink_color{90, 170, 255, 255};
  Color32 warn_fg_color{255, 143, 0, 255};
  Color32 error_fg_color{255, 0, 0, 255};
  Stroke window_stroke{1.0f, {60, 60, 60, 255}};
  Stroke text_cursor{2.0f, {192, 222, 255, 255}};
  bool slider_trailing_fill = false;
  float animation_time = 1.0f / 12.0f;  // seconds a widget takes to change state
  [[nodiscard]] const WidgetVisuals& widget(WidgetState s) const { return widgets[static_cast<std::size_t>(s)]; }
};

struct Spacing {
  Vec2 item_spacing{8.0f, 3.0f};
  Vec2 button_padding{4.0f, 1.0f};
  Vec2 window_margin{6.0f, 6.0f};
  float indent = 18.0f;
  float interact_height = 18.0f;  // least height of a clickable row
  float scroll_bar_width = 8.0f;
  float menu_margin = 6.0f;
  float icon_width = 14.0f;
  float icon_width_inner = 8.0f;
  float icon_spacing = 4.0f;
};

enum class TextStyle : std::uint8_t { small, body, monospace, button, heading };

enum class FontFamily : std::uint8_t { proportional, monospace, named };

struct FontId {
  float size = 14.0f;
  FontFamily family = FontFamily::proportional;
  std::string name;  // the family's name when `family` is named
  std::uint16_t weight = 400;
  friend bool operator==(const FontId&, const FontId&) = default;
};

struct Style {
  std::map<TextStyle, FontId> text_styles{
      {TextStyle::small, {10.0f, FontFamily::proportional, {}, 400}},
      {TextStyle::body, {14.0f, FontFamily::proportional, {}, 400}},
      {TextStyle::monospace, {13.0f, FontFamily::monospace, {}, 400}},
      {TextStyle::button, {14.0f, FontFamily::proportional, {}, 500}},
      {TextStyle::heading, {20.0f, FontFamily::proportional, {}, 600}},
  };
  Spacing spacing;
  Visuals visuals = default_visuals();

  [[nodiscard]] static Visuals default_visuals();
  [[nodiscard]] const FontId& font(TextStyle s) const { return text_styles.at(s); }
};

using StyleRef = std::shared_ptr<const Style>;

}  // namespace qz::window
