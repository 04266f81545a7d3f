#pragma once
// Opening the device stream of one output: the device and configuration
// are chosen, the buffer sized, the render state built (its producer side
// sent to the start-up thread) and handed to the stream's data callback
// through a cell that exactly one callback claims. Output worker thread;
// the callbacks run on the platform's device thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "audio-output/device/callback/buffer.hpp"
#include "audio-output/device/device.hpp"
#include "audio-output/output/channel.hpp"
#include "platform/audio/audio.hpp"
#include "player-core/stream/renderer.hpp"
#include "sync-core/output_level.hpp"

namespace qz::audio_output {

struct OutputConfig {
  std::optional<std::string> device_name;
  std::optional<std::uint32_t> sample_rate;
  std::uint32_t buffer_frames = 0;
  bool realtime = false;
};

struct OutputInfo {
  std::string device_name;
  std::uint32_t sample_rate = 0;
  std::uint32_t buffer_frames = 0;
  std::uint16_t channels = 0;
};

// The stream's fault code, set by its error callback, read once per frame.
struct OutputFault {
  static constexpr std::uint8_t kNone = 0;
  static constexpr std::uint8_t kDeviceGone = 1;
  static constexpr std::uint8_t kBackend = 2;
  std::atomic<std::uint8_t> code{kNone};

  [[nodiscard]] std::optional<std::string> message() const;
};

// Holds the render state until a data callback claims it.
struct RendererCell {
  std::atomic<std::uint8_t> claimed{0};
  std::unique_ptr<buffer::DeviceRenderState> state;
};

// Announcements of the output worker to its starter.
namespace startup {
struct SuspendDeadline {};
struct ResumeDeadline {};
struct OutputReady {
  OutputInfo info;
};
struct OutputFailed {
  OutputError error;
};
}  // namespace startup
using StartupMessage =
    std::variant<startup::SuspendDeadline, startup::ResumeDeadline, startup::OutputReady, startup::OutputFailed>;

// What the start-up thread hands the render state of a device stream.
struct RenderSetup {
  Sender<player::OutputLink> link_sender;
  sync::MailboxConsumer<player::InsertHandoff> insert_mailbox;
  std::shared_ptr<sync::OutputLevel> level;
  std::shared_ptr<const player::MeterSignal> meter;
  player::InstrumentRole role = player::InstrumentRole::keys;
};

struct OpenedOutput {
  platform::audio::OutputStream stream;
  OutputInfo info;
};

namespace output {

inline constexpr std::string_view kNotAwaited = "output startup is no longer being awaited";

void record_stream_fault(OutputFault& fault, const platform::audio::StreamError& error) noexcept;

// The data callback's body: claims the cell once, then fills the buffer
// (silence before a render state is held).
class DataCallback {
 public:
  explicit DataCallback(std::shared_ptr<RendererCell> cell) : cell_(std::move(cell)) {}
  void operator()(std::span<float> out) noexcept;

 private:
  std::shared_ptr<RendererCell> cell_;
  std::unique_ptr<buffer::DeviceRenderState> state_;
};

[[nodiscard]] Result<platform::audio::OutputStream, OutputError> open_typed_stream(
    const platform::audio::Device& device, const platform::audio::StreamSettings& settings,
    platform::audio::SampleFormat format, std::shared_ptr<RendererCell> cell, std::shared_ptr<OutputFault> fault);

[[nodiscard]] Result<OpenedOutput, OutputError> open_output_stream(const OutputConfig& config, RenderSetup setup,
                                                                   std::shared_ptr<OutputFault> fault,
                                                                   Sender<StartupMessage>& startup);

}  // namespace output
}  // namespace qz::audio_output
