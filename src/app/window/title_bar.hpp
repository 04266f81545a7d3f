#pragma once
// The undecorated main window's own title bar: a 44-point top panel with
// the product mark, the display name and the model mark, the menu bar and
// the three window buttons. The whole bar is the caption: a press there is
// handed to the system to move the window (the window layer's hit test), a
// drag the UI sees starts the native move, and a double click of the
// primary button maximizes or restores. Window commands go through the
// window shell's requests, applied to the frame after the UI step.
//
// UI thread only. Depends on the window layer, the UI kit's window shell and
// the application state (whose menu bar it places).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "app/state/app_state.hpp"
#include "ivask-kit/shell/window_shell.hpp"
#include "platform/window/ui.hpp"

namespace qz::app {

inline constexpr std::string_view kTitleBarId = "velmor-window-titlebar";
inline constexpr std::string_view kTitleBarDragId = "velmor-titlebar-drag";
inline constexpr float kTitleBarHeight = 44;
inline constexpr float kTitleBarMarginLeft = 14;
inline constexpr float kTitleBarMarginRight = 12;
inline constexpr float kTitleBarMarginTop = 9;
inline constexpr float kTitleBarMarginBottom = 9;
inline constexpr float kTitleRowHeight = 26;
inline constexpr float kProductMarkSide = 27;
// Highlight along the bar's top edge: white at these alphas (premultiplied)
// on a light fill (red 128 or more) and on a dark one.
inline constexpr window::Color32 kLightFillHighlight{110, 110, 110, 110};
inline constexpr window::Color32 kDarkFillHighlight{14, 14, 14, 14};
// The standalone window's frame: draggable title region, window buttons drawn.
inline constexpr std::uint8_t kCustomFrame = 0;

// What the bar shows of the program.
struct TitleContents {
  std::optional<window::TextureHandle> product_mark;
  std::string_view display_name;
  std::string_view model_mark;  // UTF-8
};

// What the bar exchanges with the native window in one frame: the caption
// presses the system took for a move (seconds on the system's event clock;
// the UI never sees them as clicks) and, back, the rectangle the menu bar used,
// which must stay an ordinary region for the system's hit test.
struct NativeCaption {
  std::span<const double> presses;
  std::optional<window::Rect> menu_bar;
};

// Everything the bar's inside works from in one pass.
struct TitleBarInputs {
  bool native = true;  // a native window (the bar moves and maximizes it)
  bool maximized = false;
  const std::function<void(window::Context&)>* drag_handler = nullptr;  // none: the native move
  bool embedded = false;
  const ivask::WindowControlLabels* labels = nullptr;
  AppState* state = nullptr;
  const ivask::FrameColors* colors = nullptr;
  TitleContents contents;
  window::Rect panel;  // the bar's panel, which the contents may use up to
  NativeCaption* caption = nullptr;
  bool* result = nullptr;  // set when the close button was clicked
};

struct TitleBar {
  // Draws the bar as the window's top panel and returns whether the close
  // button was clicked. `custom_frame` is kCustomFrame for the standalone
  // window.
  static bool show(window::Context& ctx, const ivask::FrameColors& colors, const ivask::WindowControlLabels& labels,
                   std::uint8_t custom_frame, const TitleContents& contents, AppState& state, NativeCaption& caption);
  // The interaction of the whole bar, then its contents.
  static void drag_area(window::Ui& ui, const TitleBarInputs& inputs);
  // The row of mark, names and menu bar, and the window buttons.
  static void draw_contents(window::Ui& ui, const TitleBarInputs& inputs, bool focused);
};

}  // namespace qz::app
