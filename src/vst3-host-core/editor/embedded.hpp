#pragma once
// A hosted plug-in's editor shown inside the program's own window through
// the frame surface: the shared state behind the descriptor's context (the
// newest frame, the input queue, the cursor), the four host callbacks, the
// timer thread that paces the plug-in's run-loop timers, and the
// `EmbeddedEditor` the UI uses every frame. The plug-in may call the
// callbacks from any thread; its timers fire on the UI thread when the UI
// takes a frame.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "platform/vst3/frame_surface.hpp"
#include "vst3-host-core/editor/frames.hpp"
#include "vst3-host-core/model/host_error.hpp"

namespace qz::vst3_host {
class PluginInsert;
}

namespace qz::vst3_host::editor {

inline constexpr std::size_t kReservedInputRecords = 64;
inline constexpr std::size_t kMaxInputRecords = 256;
inline constexpr std::uint32_t kDefaultEmbeddedWidth = 980;
inline constexpr std::uint32_t kDefaultEmbeddedHeight = 620;
inline constexpr std::uint32_t kMaxFrameSide = 8192;
inline constexpr std::chrono::milliseconds kIdleTimerWait{100};

using RepaintRequest = std::function<void()>;

struct FrameSurfaceShared {
  RepaintRequest repaint;

  std::mutex frame_lock;
  std::vector<std::uint8_t> pixels;
  std::uint64_t frame_counter = 0;
  std::uint32_t frame_width = 0;
  std::uint32_t frame_height = 0;

  std::mutex input_lock;
  std::condition_variable input_condition;
  std::deque<vst3::SurfaceInputRecord> input;
  bool wake_flag = false;
  bool closed = false;

  std::atomic<std::uint32_t> cursor{0};
  std::atomic<float> content_scale{1.0f};

  std::mutex size_lock;
  std::uint32_t width = kDefaultEmbeddedWidth;
  std::uint32_t height = kDefaultEmbeddedHeight;

  void wake();
};

// The four callbacks of the descriptor; the context is a FrameSurfaceShared.
namespace frame_surface {
void present_frame(void* context, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height);
std::uint32_t poll_input(void* context, vst3::SurfaceInputRecord* records, std::uint32_t capacity);
std::uint8_t wait_input(void* context, std::uint32_t timeout_ms);
void set_cursor(void* context, std::uint32_t cursor);
}  // namespace frame_surface

namespace embedded {

struct TimerThreadState {
  std::mutex lock;
  bool stopped = false;
  std::condition_variable condition;
};

// The thread body: while the run loop has timers, one repaint request per
// shortest period; 100 ms waits without timers. Never calls the plug-in.
void timer_thread_main(const std::shared_ptr<TimerThreadState>& state, EmbeddedFrame& frame,
                       const RepaintRequest& repaint);
// Starts "vst3-embedded-timer" with its own references; none when the
// thread cannot start.
std::optional<std::thread> spawn_timer_thread(EmbeddedFrame& frame, std::shared_ptr<FrameSurfaceShared> shared,
                                              std::shared_ptr<TimerThreadState> state);

}  // namespace embedded

struct EditorModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool command = false;
};

namespace input_event {
struct PointerMoved {
  float x = 0, y = 0;
  EditorModifiers modifiers;
};
struct Button {
  std::uint32_t button = 0;  // 0 primary, 1 secondary, 2 middle
  bool pressed = true;
  float x = 0, y = 0;
  EditorModifiers modifiers;
};
struct PointerLeft {};
struct Wheel {
  float dx = 0, dy = 0;
  EditorModifiers modifiers;
};
struct Key {
  vst3::SurfaceKey key = vst3::SurfaceKey::enter;
  bool pressed = true;
  EditorModifiers modifiers;
};
struct Text {
  std::uint32_t scalar = 0;
  EditorModifiers modifiers;
};
struct DarkMode {
  bool dark = false;
};
struct Language {
  std::uint8_t language = 0;
};
}  // namespace input_event

using EditorInputEvent =
    std::variant<input_event::PointerMoved, input_event::Button, input_event::PointerLeft, input_event::Wheel,
                 input_event::Key, input_event::Text, input_event::DarkMode, input_event::Language>;

vst3::SurfaceInputRecord record_of(const EditorInputEvent& event);

struct PresentedFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

class EmbeddedEditor {
 public:
  // The shared state with room for 64 records; the rest is assembled by
  // the embedding once the view is attached.
  static std::shared_ptr<EmbeddedEditor> make(RepaintRequest repaint, float content_scale);
  ~EmbeddedEditor();
  EmbeddedEditor(const EmbeddedEditor&) = delete;
  EmbeddedEditor& operator=(const EmbeddedEditor&) = delete;

  void push_input(const EditorInputEvent& event);
  void queue_input(const vst3::SurfaceInputRecord& record);
  void request_timer_repaint();
  void set_size(std::uint32_t width, std::uint32_t height, float scale);
  [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> size();
  void set_focus(bool focused);
  // A frame newer than `last_counter` (which it updates); fires the
  // plug-in's run-loop timers first, on this (the UI) thread.
  std::optional<PresentedFrame> take_frame(std::uint64_t& last_counter);
  void close();

  [[nodiscard]] bool open() const { return open_.load(); }
  [[nodiscard]] std::uint32_t cursor() const { return shared_->cursor.load(); }
  [[nodiscard]] FrameSurfaceShared& shared() { return *shared_; }
  // For tests of the UI side: open with no plug-in behind it, so that the
  // input queue fills as an attached editor's does.
  void open_detached() { open_.store(true); }
  // For tests: the queued records, oldest first.
  [[nodiscard]] std::vector<vst3::SurfaceInputRecord> queued();

 private:
  EmbeddedEditor() = default;
  friend Result<std::shared_ptr<EmbeddedEditor>, Vst3HostError> attach_plugin_editor_embedded(
      std::shared_ptr<PluginInsert> insert, double ui_scale, RepaintRequest repaint);
  friend struct EmbeddedTesting;

  std::shared_ptr<PluginInsert> insert_;
  EmbeddedFrame* frame_ = nullptr;  // one reference
  std::shared_ptr<embedded::TimerThreadState> timer_state_ = std::make_shared<embedded::TimerThreadState>();
  std::shared_ptr<FrameSurfaceShared> shared_;
  std::mutex view_lock_;
  vst3::IPlugView* view_ = nullptr;  // one reference
  std::mutex timer_slot_lock_;
  std::optional<std::thread> timer_thread_;
  std::unique_ptr<vst3::FrameSurfaceDescriptor> descriptor_;
  std::mutex lifecycle_lock_;
  std::atomic<bool> open_{false};
};

// The physical size of a logical size at a scale: each side at least its
// minimum, scaled, rounded and clamped (320..3840 by 220..2160).
std::pair<std::uint32_t, std::uint32_t> physical_editor_size(std::uint32_t width, std::uint32_t height, float scale);

// The whole arrangement for one insert: the view attached to a descriptor
// with "VelmorFrameSurface", the frame with its run loop, the shared state
// and the timer thread. The UI thread calls it.
Result<std::shared_ptr<EmbeddedEditor>, Vst3HostError> attach_plugin_editor_embedded(
    std::shared_ptr<PluginInsert> insert, double ui_scale, RepaintRequest repaint);

// The embedded frame's resize callback: a size in physical pixels becomes
// the editor's logical size (360..1600 by 260..1080), then a repaint.
void apply_embedded_resize(FrameSurfaceShared& shared, std::int32_t width, std::int32_t height);

}  // namespace qz::vst3_host::editor
