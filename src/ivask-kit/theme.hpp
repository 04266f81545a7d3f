#pragma once

// The kit's colour record and how it becomes the toolkit style of a window.
// Installing keeps the theme beside the style it produced, so later reads
// see both the theme and whatever other code changed in the style since.
// UI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/window/context.hpp"
#include "platform/window/id.hpp"
#include "platform/window/style.hpp"
#include "platform/window/ui.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

struct InstalledTheme;

// A change a menu or popup makes to the toolkit style it is drawn with.
using StyleModifier = std::function<void(qw::Style&)>;

struct Theme {
  qw::Color32 background;
  qw::Color32 surface;
  qw::Color32 raised;
  qw::Color32 text;
  qw::Color32 muted_text;
  qw::Color32 border;
  qw::Color32 accent;
  qw::Color32 accent_hover;
  qw::Color32 on_accent;
  qw::Color32 accent_weak;
  qw::Color32 selection;
  qw::Color32 danger;
  qw::Color32 success;
  qw::Color32 warning;
  bool reduce_motion = false;
  bool dark = true;
  bool comfortable_density = true;

  friend bool operator==(const Theme&, const Theme&) = default;

  // Mode 1 dark, 0 light; installs with square corners.
  static void builtin(qw::Context& ctx, std::uint8_t mode);
  [[nodiscard]] static Theme default_dark();
  [[nodiscard]] static Theme default_light();

  void install(qw::Context& ctx, bool square) const;
  void apply_to_visuals(qw::Style& style, bool square) const;
  // Square exactly when the style's window corners are square.
  void apply_to_style(qw::Style& style) const;

  [[nodiscard]] static Theme from_style(const qw::Style& style);
  [[nodiscard]] static Theme rebase_on_style(const Theme& stored, const qw::Style& recorded, const qw::Style& current);
  // The nearest scoped theme of the region or of a region it lies in,
  // else the context's; merged with the style in force.
  [[nodiscard]] static Theme for_ui(const qw::Ui& ui);
  [[nodiscard]] static Theme for_context(const qw::Context& ctx);

  // Per channel b·t + a·(1 − t), rounded and clamped; alpha 255.
  [[nodiscard]] static qw::Color32 mix_colors(qw::Color32 a, qw::Color32 b, float t);

  // The installed theme in UI memory (temporary).
  [[nodiscard]] static std::optional<InstalledTheme> load_global(const qw::Context& ctx);
  [[nodiscard]] static std::optional<InstalledTheme> load_installed(const qw::Context& ctx, qw::Id id);
  static void store_installed(qw::Context& ctx, qw::Id id, InstalledTheme installed);

  // Gives `region` (and every region made inside it) a theme of its own:
  // the theme with the style it was read against, shared.
  static qw::Ui& attach_scoped(qw::Ui& region, InstalledTheme record);

  // Runs `contents` in a child region of `ui` that carries `theme` (read
  // against `recorded`, the style in force when the region opens) and
  // returns what `contents` returns. Made anew every frame.
  template <class Contents>
  static auto show_scoped(qw::Ui& ui, const Theme& theme, qw::StyleRef recorded, Contents&& contents)
      -> std::invoke_result_t<Contents&, qw::Ui&>;

  // A copy of the theme boxed as a style change for menus and popups: the
  // theme applied to the style (`apply_to_style`), then the menu style.
  [[nodiscard]] StyleModifier menu_style_modifier() const;
};

// The style the installation produced (shared, read-only) and the theme.
struct InstalledTheme {
  qw::StyleRef style;
  Theme theme;
};

template <class Contents>
auto Theme::show_scoped(qw::Ui& ui, const Theme& theme, qw::StyleRef recorded, Contents&& contents)
    -> std::invoke_result_t<Contents&, qw::Ui&> {
  using Shown = std::invoke_result_t<Contents&, qw::Ui&>;
  const auto open = [&](const std::function<void(qw::Ui&)>& inside) {
    ui.scope("ivask-scoped-theme", [&](qw::Ui& region) {
      attach_scoped(region, InstalledTheme{std::move(recorded), theme});
      inside(region);
    });
  };
  if constexpr (std::is_void_v<Shown>) {
    open([&](qw::Ui& region) { contents(region); });
  } else {
    std::optional<Shown> shown;
    open([&](qw::Ui& region) { shown.emplace(contents(region)); });
    return std::move(*shown);
  }
}

inline constexpr std::string_view kThemeKey = "ivask-theme";
inline constexpr std::string_view kScopedThemeKey = "ivask-scoped-theme";
// Alpha the toolkit dims normal text by when no weak colour is set.
inline constexpr float kWeakTextAlpha = 0.6f;

}  // namespace qz::ivask
