#pragma once

// The pieces of the undecorated main window's own frame: the three round
// window buttons of the title bar, the resize borders, the native move and
// resize drags, the title bar's style, the frame colours and the 29-point
// status strip. The native side is the window layer: a move or resize is a
// hit-test region the system acts on when the button goes down (so the
// shell gives the regions for the next press), and minimize and maximize
// are requests handed to the frame after the UI step (`WindowShell::apply`).
// UI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ivask-kit/i18n/language.hpp"
#include "ivask-kit/shell/cursor.hpp"
#include "ivask-kit/state/kit_memory.hpp"
#include "ivask-kit/theme.hpp"
#include "platform/window/native.hpp"
#include "platform/window/ui.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

enum class WindowControlKind : std::uint8_t { close = 0, minimize = 1, maximize = 2 };
inline constexpr std::string_view kWindowControlIdKey = "velmor-window-control";

struct WindowControlLabels {
  std::string close;
  std::string minimize;
  std::string maximize;
  std::string restore;
};

// Button geometry and colours (points; opaque unless an alpha is given).
inline constexpr qw::Vec2 kWindowControlsStrip{55, 26};
inline constexpr qw::Vec2 kWindowControlHit{20, 26};
inline constexpr float kWindowControlPitch = 21;
inline constexpr float kWindowControlRadius = 6.5f;
inline constexpr qw::Color32 kCloseFill{255, 95, 87, 255};
inline constexpr qw::Color32 kMinimizeFill{254, 188, 46, 255};
inline constexpr qw::Color32 kMaximizeFill{40, 200, 64, 255};
inline constexpr qw::Color32 kGreyFill{85, 85, 92, 255};
inline constexpr qw::Color32 kGlyphColor{0, 0, 0, 145};
inline constexpr float kTooltipGap = 12;

struct WindowControls {
  [[nodiscard]] static WindowControlLabels labels(Language language);
  [[nodiscard]] static qw::Id button_id(WindowControlKind kind);
  // Draws the buttons at the region's next position; minimize and maximize
  // are requested here, close only reported.
  [[nodiscard]] static bool show(qw::Ui& ui, const Theme& theme, bool maximized, bool coloured,
                                 const WindowControlLabels& labels);
  static void paint_button(qw::Ui& ui, const Theme& theme, qw::Rect hit, WindowControlKind kind, bool maximized,
                           bool coloured, bool strip_hovered, const qw::Response& response);
  static void hover_label(qw::Ui& ui, const qw::Response& response, std::string_view label);
  static void describe(qw::Context& ctx, const qw::Response& response, std::string_view label, qw::Id parent);
  // The disc's fill: the kind's colour (or grey), darkened while held down.
  [[nodiscard]] static qw::Color32 fill(WindowControlKind kind, bool coloured, bool pressed);

  static void store_rect(qw::Context& ctx, std::uint64_t pass, qw::Rect rect);
  [[nodiscard]] static std::optional<WindowControlsRect> load_rect(const qw::Context& ctx);
  // Over the buttons drawn in this very pass, edges included.
  [[nodiscard]] static bool protects(const qw::Context& ctx, std::uint64_t pass, qw::Vec2 pointer);
};

enum class ResizeDirection : std::uint8_t {
  north = 0,
  south = 1,
  east = 2,
  west = 3,
  north_east = 4,
  south_east = 5,
  north_west = 6,
  south_west = 7,
};

// The system's non-client hit-test codes the shell speaks in.
inline constexpr std::uint8_t kHitCaption = 2;
inline constexpr std::uint8_t kHitLeft = 10;
inline constexpr std::uint8_t kHitRight = 11;
inline constexpr std::uint8_t kHitTop = 12;
inline constexpr std::uint8_t kHitTopLeft = 13;
inline constexpr std::uint8_t kHitTopRight = 14;
inline constexpr std::uint8_t kHitBottom = 15;
inline constexpr std::uint8_t kHitBottomLeft = 16;
inline constexpr std::uint8_t kHitBottomRight = 17;

// Resize zones reach this far in from the window's edges (points).
inline constexpr float kResizeCorner = 12;
inline constexpr float kResizeEdge = 7;

struct FrameColors {
  qw::Color32 panel_fill;
  qw::Color32 text;
  qw::Color32 weak_text;
  qw::Color32 selection;
  qw::Color32 stroke;
};

// What the window layer reports of the window each frame.
struct WindowState {
  bool maximized = false;
  bool full_screen = false;
};

enum class WindowRequest : std::uint8_t { none, minimize, maximize, restore };

// The last native drag asked for in a pass (a hit-test code).
struct NativeDragRequest {
  std::uint64_t pass = 0;
  std::uint8_t hit_code = 0;
};

// Two caption presses within the double-click time toggle maximize: the
// system takes caption presses before the UI sees them, so the presses
// are counted where the hit test answers them.
struct CaptionClicks {
  std::optional<double> last_press;
  // True on the second press of a double click (which then starts afresh).
  [[nodiscard]] bool press(double now);
};

struct WindowShell {
  [[nodiscard]] static qw::NativeOptions viewport_builder(std::string title);
  [[nodiscard]] static FrameColors frame_colors(const qw::Context& ctx);

  // The window layer's report of this frame (the application sets it first).
  static void set_window_state(qw::Context& ctx, WindowState state);
  [[nodiscard]] static std::optional<WindowState> window_state(const qw::Context& ctx);

  // The resize zone of a point of the content rectangle, if any.
  [[nodiscard]] static std::optional<ResizeDirection> zone(qw::Rect content, qw::Vec2 p);
  [[nodiscard]] static std::uint8_t hit_code(ResizeDirection direction);
  [[nodiscard]] static CursorIcon cursor_of(ResizeDirection direction);
  [[nodiscard]] static qw::HitKind hit_kind(std::uint8_t hit_code);

  static void resize_borders(qw::Context& ctx, const std::function<void(ResizeDirection)>& handler = {});
  static void begin_native_drag(qw::Context& ctx, std::uint8_t hit_code);
  static void begin_native_resize(qw::Context& ctx, ResizeDirection direction);
  [[nodiscard]] static std::optional<NativeDragRequest> native_drag(const qw::Context& ctx);

  // The regions the system's hit test answers from at the next press: the
  // caption area moves the window, the zones resize it (not while maximized
  // or full screen), and the window buttons' rectangle stays ordinary.
  [[nodiscard]] static std::vector<qw::HitRegion> hit_regions(qw::Rect content, std::optional<qw::Rect> caption,
                                                              std::optional<qw::Rect> controls, WindowState state);

  // The title bar's drag area of this pass: a press there moves the window.
  static void caption_area(qw::Context& ctx, qw::Rect rect);
  // The hit-test regions of this pass (what `apply` hands the frame).
  [[nodiscard]] static std::vector<qw::HitRegion> frame_regions(const qw::Context& ctx);

  static void request(qw::Context& ctx, WindowRequest request);
  [[nodiscard]] static WindowRequest pending_request(const qw::Context& ctx);
  // Hands this pass's minimize or maximize request to the frame and clears
  // it, and gives the frame the hit-test regions for the next press: the
  // caption area of this pass, the resize zones and the window buttons.
  static void apply(qw::Context& ctx, qw::Frame& frame);
};

struct TitleBar {
  static void apply_style(qw::Style& style, const Theme& theme);
};

inline constexpr float kStatusStripHeight = 29;
inline constexpr float kStatusStripMarginLeft = 14;
inline constexpr float kStatusStripMarginRight = 12;

struct StatusStrip {
  // A 29-point strip at the bottom of the region, filled with the surface
  // colour, a border line along its top; `contents` draws inside its margins.
  static qw::Response show(std::string_view id, qw::Ui& ui, const std::function<void(qw::Ui&)>& contents);
};

}  // namespace qz::ivask
