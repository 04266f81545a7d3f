#pragma once

// The native side: an SDL2 window with an OpenGL 3 context, the event loop
// that turns SDL events into input frames, waits for events or the next
// deadline, runs the application's logic and UI steps, draws the frame and
// saves the UI memory on a timer and at exit. Nothing here touches SDL or
// GL until `NativeWindow::open` or `run_native` is called, so a program can
// read its arguments (and answer --help) with no display at all.

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/context.hpp"

namespace qz::window {

// Test hook: the framebuffer of one frame written to `path` as a PAM image
// (RGB, premultiplied colours over black), after which the window closes.
struct FrameCapture {
  std::string path;
  std::uint32_t after_frames = 1;  // the frame to capture, counted from 1
};

struct NativeOptions {
  std::string title = "Quen Zarvo";
  Vec2 inner_size{1024, 720};
  std::optional<Vec2> min_inner_size;
  std::optional<ColorImage> icon;  // premultiplied like every image here
  bool decorated = true;
  bool maximized = false;
  bool resizable = true;
  bool hidden = false;  // tests draw without showing the window
  std::string app_id;   // window class and UI-memory folder name
  bool vsync = true;
  ContextOptions context;
  std::optional<FrameCapture> capture;
};

// What a press on a point of the window does natively (move or resize).
enum class HitKind : std::uint8_t {
  normal,
  caption,
  resize_top_left,
  resize_top,
  resize_top_right,
  resize_right,
  resize_bottom_right,
  resize_bottom,
  resize_bottom_left,
  resize_left,
};
struct HitRegion {
  Rect rect;
  HitKind kind;
};

// Window commands an application step may give; applied after the frame.
class Frame {
 public:
  void close() { close_ = true; }
  void maximize() { command_ = Command::maximize; }
  void minimize() { command_ = Command::minimize; }
  void restore() { command_ = Command::restore; }
  void raise() { command_ = Command::raise; }
  // Hands the press that is going on to the system, which moves the window
  // until the button is released (where the system can be asked; X11).
  void begin_move() { command_ = Command::move; }
  [[nodiscard]] bool move_requested() const { return command_ == Command::move; }
  [[nodiscard]] bool is_maximized() const { return maximized_; }
  [[nodiscard]] bool close_requested() const { return close_; }
  // SDL asks at press time, before our frame runs: it is answered from the
  // regions the previous frame set. Later regions win over earlier ones.
  void set_hit_regions(std::vector<HitRegion> regions) { regions_ = std::move(regions); }
  [[nodiscard]] const std::optional<std::vector<HitRegion>>& hit_regions() const { return regions_; }
  // Presses the system took for a window move in this frame's events (a
  // caption region answered them), in seconds on the system's event clock
  // (only their differences mean anything): the UI never sees them as
  // clicks, so a double click on the caption is counted from these.
  [[nodiscard]] const std::vector<double>& caption_presses() const { return caption_presses_; }

 private:
  friend class NativeWindow;
  enum class Command : std::uint8_t { none, maximize, minimize, restore, raise, move };
  bool close_ = false;
  bool maximized_ = false;
  std::vector<double> caption_presses_;
  Command command_ = Command::none;
  std::optional<std::vector<HitRegion>> regions_;
};

// The application object the loop drives.
class App {
 public:
  virtual ~App() = default;
  virtual void logic(Context&, Frame&) {}
  virtual void ui(Context& ctx, Frame& frame) = 0;
  virtual void save() {}
  virtual void on_exit() {}
  [[nodiscard]] virtual double auto_save_interval() const { return 30.0; }
  // Premultiplied RGBA, each channel 0 to 1.
  [[nodiscard]] virtual std::array<float, 4> clear_color() const { return {0, 0, 0, 0}; }
  [[nodiscard]] virtual bool persist_memory() const { return true; }
};

struct WindowError {
  std::string text;
};
inline constexpr std::string_view kNoDisplay =
    "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset or unreachable)";
[[nodiscard]] std::string message(const WindowError& error);

class NativeWindow {
 public:
  [[nodiscard]] static Result<std::unique_ptr<NativeWindow>, WindowError> open(NativeOptions options);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  [[nodiscard]] const ContextRef& context() const { return ctx_; }
  // Waits until an event, a repaint request or `deadline_seconds` from now.
  void wait(double deadline_seconds);
  // Collects the pending events into an input frame, runs `ui`, draws and
  // presents. False once the window was asked to close.
  bool frame(const std::function<void(Context&, Frame&)>& ui, std::array<float, 4> clear);
  // The last drawn frame's pixels (premultiplied RGBA, top row first) in
  // framebuffer pixels; valid after `frame` when `present` is false.
  [[nodiscard]] std::vector<Color32> read_pixels(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                                 std::uint32_t h) const;
  void set_present(bool present) { present_ = present; }
  // Input a test scripts: taken by the next frame after the system's events.
  void script(std::vector<InputEvent> events) {
    scripted_.insert(scripted_.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
  }
  // The drawable's size in framebuffer pixels.
  [[nodiscard]] std::array<std::uint32_t, 2> framebuffer_size() const;
  // The last frame's accessibility tree.
  [[nodiscard]] const AccessTree& access() const { return access_; }
  // Seconds until a widget of the last frame wants the next one, if any.
  [[nodiscard]] std::optional<double> repaint_after() const { return repaint_after_; }

  struct Native;

 private:
  NativeWindow() = default;
  ContextRef ctx_;
  std::unique_ptr<Native> native_;
  bool present_ = true;
  std::optional<double> repaint_after_;
  std::vector<InputEvent> scripted_;
  AccessTree access_;
};

using AppCreator = std::function<Result<std::unique_ptr<App>, std::string>(const ContextRef&)>;

// Opens the window, loads the UI memory from the XDG data folder (when the
// app persists it), creates the app and runs until it closes.
[[nodiscard]] Result<void, WindowError> run_native(NativeOptions options, const AppCreator& create);

}  // namespace qz::window
