#pragma once
// The audio output device layer, over PortAudio: output devices, their
// names and default output configuration, the rates they accept, and output
// streams of interleaved binary32 samples with a data callback (on the
// library's own device thread) and an error callback.
//
// PortAudio has no query for a device's own sample format and no range of
// buffer sizes: every configuration reported here is binary32 with an
// unknown buffer range. It has no error callback either: the stream's owner
// calls `OutputStream::check` between callbacks, which reports a stream that
// stopped by itself or failed. Default devices of ALSA, PulseAudio and
// PipeWire report 32 or more channels; the default configuration asks for 2.
//
// Any thread may list devices and open streams; a stream is used by one
// owner thread, its callbacks run on the device thread. One stream is open
// per process at a time: building a second waits until the first closes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace qz::platform::audio {

enum class SampleFormat : std::uint8_t { f32, f64, i8, u8, i16, u16, i32, u32, i64, u64 };

struct BufferRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
};

struct StreamConfig {
  std::optional<BufferRange> buffer;  // none: unknown
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::f32;
};

struct SupportedRange {
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::f32;
  std::optional<BufferRange> buffer;
};

// Channels the default configuration asks for.
inline constexpr std::uint16_t kDefaultChannels = 2;

class Host;

class Device {
 public:
  [[nodiscard]] Result<std::string, std::string> name() const;
  [[nodiscard]] Result<StreamConfig, std::string> default_output_config() const;
  [[nodiscard]] Result<std::vector<SupportedRange>, std::string> supported_output_configs() const;

 private:
  friend class OutputStream;
  friend Result<std::optional<Device>, std::string> default_output_device();
  friend Result<std::vector<Device>, std::string> output_devices();
  Device(std::shared_ptr<Host> host, int index) : host_(std::move(host)), index_(index) {}

  std::shared_ptr<Host> host_;
  int index_ = -1;
};

// None when the system has no default output device.
[[nodiscard]] Result<std::optional<Device>, std::string> default_output_device();
// The sound libraries under PortAudio (ALSA, JACK) write their own
// diagnostics to standard error while devices are probed, dozens of lines on
// a machine without a sound card. From the first use of this layer they are
// kept here instead: the newest line, or empty when none came.
[[nodiscard]] std::string last_library_message();
// Devices with at least one output channel, in the library's order.
[[nodiscard]] Result<std::vector<Device>, std::string> output_devices();

struct StreamSettings {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::optional<std::uint32_t> buffer_frames;  // none: the device's default
};

enum class StreamErrorKind : std::uint8_t { DeviceNotAvailable, Backend };
struct StreamError {
  StreamErrorKind kind = StreamErrorKind::Backend;
  std::string text;
};

// Device thread: interleaved samples, channels x frames of them.
using DataCallback = std::function<void(std::span<float> interleaved)>;
using ErrorCallback = std::function<void(const StreamError&)>;

class OutputStream {
 public:
  [[nodiscard]] static Result<OutputStream, std::string> build(const Device& device, const StreamSettings& settings,
                                                               DataCallback data, ErrorCallback error);
  OutputStream(OutputStream&&) noexcept;
  OutputStream& operator=(OutputStream&&) noexcept;
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  // Closing ends the device thread; the callbacks are freed after it.
  ~OutputStream();

  [[nodiscard]] Result<void, std::string> start();
  // Reports a stream that stopped by itself or failed through the error
  // callback, once. Owner thread.
  void check();

  struct State;

 private:
  explicit OutputStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qz::platform::audio
