#pragma once
// A hosted plug-in's editor in a top-level X11 window of its own. The
// window, its event loop and every call into the view belong to one thread,
// "vst3-host-editor-win32", which on Linux is also the editor's UI thread:
// the window's frame is the run loop whose timers and descriptors that
// thread serves. The caller starts it, waits until the view is attached or
// has failed, and later stops it.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/result.hpp"
#include "vst3-host-core/model/host_error.hpp"

namespace qz::vst3_host {
class PluginInsert;
}

namespace qz::vst3_host::editor {

inline constexpr const char* kEditorWindowClass = "VelmorVst3HostEditor";

struct EditorWindowParams {
  std::string title;
  float content_scale = 1.0f;
};

class EditorWindow {
 public:
  [[nodiscard]] static Result<std::unique_ptr<EditorWindow>, Vst3HostError> spawn(std::shared_ptr<PluginInsert> insert,
                                                                                  EditorWindowParams params);
  ~EditorWindow() { stop_thread(); }
  EditorWindow(const EditorWindow&) = delete;
  EditorWindow& operator=(const EditorWindow&) = delete;

  // Sets the stop flag and joins the thread once.
  void stop_thread();
  // False once the thread has gone (closed by the user, stopped, failed).
  [[nodiscard]] bool alive() const { return alive_->load(); }

 private:
  EditorWindow() = default;
  std::shared_ptr<PluginInsert> insert_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<std::thread> thread_;
};

// The client size for the size a view reports (none: it failed):
// 320..3840 by 200..2160, 960 x 600 without one.
std::pair<std::uint32_t, std::uint32_t> editor_window_size(
    std::optional<std::pair<std::int64_t, std::int64_t>> reported);

}  // namespace qz::vst3_host::editor
