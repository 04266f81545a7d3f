#pragma once
// The editor application one attach builds: it has the engine draw the
// player under the engine's lock, turns what a frame changed into edits for
// the host (at once on the host's UI thread, queued from an editor thread
// of our own), and says when the editor wants another frame. The canvas
// runs one toolkit frame of it and rasterises the result on the CPU.
//
// The toolkit keeps one current context per process: every frame of every
// editor of this module runs under `toolkit_frame_lock`, so editors of two
// instances never draw at once. The audio thread never takes it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/window/context.hpp"
#include "player-kit/vst/controller/bridge.hpp"
#include "player-kit/vst/controller/link.hpp"
#include "raster-kit/renderer/cpu_renderer.hpp"

namespace qz::player_kit::vst {

std::mutex& toolkit_frame_lock();

// The one-frame look value a host leaves for the next frame (0 light,
// 1 dark).
inline constexpr std::string_view kHostFinishKey = "player-host-finish";

class EditorApp {
 public:
  // `immediate`: edits go to the host at once (the editor runs on the
  // host's UI thread); otherwise they are queued for the host's run loop.
  EditorApp(std::shared_ptr<EngineSlot> engine, EngineLinks links, std::shared_ptr<ControllerLink> link,
            bool immediate);
  EditorApp(const EditorApp&) = delete;
  EditorApp& operator=(const EditorApp&) = delete;

  void prepare(const window::ContextRef& ctx);
  void update(window::Context& ctx);
  bool wants_repaint();
  void copy_text(std::string_view) {}
  void finish_gesture();

 private:
  void send(const HostEdit& edit);

  std::shared_ptr<EngineSlot> engine_;
  EngineLinks links_;
  std::shared_ptr<ControllerLink> link_;
  bool immediate_;
  std::chrono::steady_clock::time_point last_update_;
  float last_gain_ = -1.0f;
  float last_peak_ = -1.0f;
  bool gesture_open_ = false;
  bool prepared_once_ = false;
};

// One editor's toolkit context and CPU renderer with its pixel buffer.
// Belongs to the thread that runs the editor's frames.
struct EditorCanvas {
  window::ContextRef ctx;
  raster::CpuRenderer renderer;
  std::vector<std::uint32_t> pixels;
  bool atlas_sent = false;

  // None when the toolkit cannot start (its fonts).
  static std::optional<EditorCanvas> make(bool bgra);

  // One frame at width x height pixels: prepares and runs the app, draws
  // the result into `pixels` (resized to the frame, new pixels zero).
  // Returns the delay of the repaint the UI asked for, if any.
  std::optional<double> run_frame(window::InputFrame input, EditorApp& app, std::uint32_t width, std::uint32_t height,
                                  float scale);
};

}  // namespace qz::player_kit::vst
