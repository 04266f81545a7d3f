#pragma once
// The editor on the standalone program's frame surface: a thread of its
// own ("ivask-editor") pulls the host's input records through the
// descriptor, runs a frame when something changed, rasterises it on the CPU
// and hands the pixels to the host, then waits on the host for input. The
// view reaches the thread only through a small control channel and a stop
// flag; edits the editor makes are queued for the host's UI thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/vst3/frame_surface.hpp"
#include "platform/window/input.hpp"
#include "player-kit/vst/editor/editor_app.hpp"
#include "player-kit/vst/editor/surface.hpp"

namespace qz::player_kit::vst {

inline constexpr std::size_t kControlChannelMessages = 8;
inline constexpr std::uint32_t kPollRecords = 64;

// A bounded channel that never waits: a message that does not fit is
// dropped.
struct ControlChannel {
  std::mutex lock;
  std::deque<SurfaceMessage> messages;
  bool closed = false;

  bool try_send(const SurfaceMessage& m);
  std::optional<SurfaceMessage> try_receive();
};

struct SurfaceClient {
  vst3::FrameSurfaceDescriptor descriptor;
  std::uint32_t last_cursor = UINT32_MAX;  // no kind has it: the first frame sends one
  window::Modifiers modifiers;

  struct Polled {
    std::vector<window::InputEvent> events;
    std::optional<std::uint8_t> language;
    std::optional<std::uint8_t> look;  // 0 light, 1 dark
    [[nodiscard]] bool setting() const { return language || look; }
  };
  // The records of one poll as toolkit input, with the settings they bring.
  Polled poll_input();
  void present(const std::uint32_t* pixels, std::size_t count, std::uint32_t width, std::uint32_t height);
  void set_cursor(std::uint32_t kind);
  void wait(std::uint64_t seconds, std::uint64_t nanoseconds);
};

// The records as the UI reads them; unknown kinds, buttons and key codes
// and invalid scalars are skipped one by one.
SurfaceClient::Polled read_records(SurfaceClient& client, const vst3::SurfaceInputRecord* records, std::size_t count);

class FrameSurface {
 public:
  FrameSurface(std::shared_ptr<ControlChannel> channel, std::shared_ptr<std::atomic<bool>> stop_flag,
               std::thread thread)
      : channel_(std::move(channel)), stop_(std::move(stop_flag)), thread_(std::move(thread)) {}
  ~FrameSurface() { stop(); }
  FrameSurface(const FrameSurface&) = delete;
  FrameSurface& operator=(const FrameSurface&) = delete;

  void post(const SurfaceMessage& message);
  void stop();

 private:
  std::shared_ptr<ControlChannel> channel_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

namespace surface {

// Starts the editor thread and waits until it is ready. Fails for a size
// outside 1..8192 per side or above 16,777,216 pixels, a non-finite scale,
// or a thread that cannot start or ends before it is ready.
[[nodiscard]] std::expected<std::unique_ptr<FrameSurface>, std::string> attach_frame_surface(
    std::unique_ptr<EditorApp> app, const vst3::FrameSurfaceDescriptor& descriptor, std::uint32_t width,
    std::uint32_t height, float scale);

}  // namespace surface

}  // namespace qz::player_kit::vst
