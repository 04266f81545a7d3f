#pragma once
// Choosing the output device and its stream configuration, and sizing the
// device buffer. The choices are pure functions over what the platform
// reported, so that they can be checked without a device; the two
// operations that ask the platform wrap them. Output worker thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "platform/audio/audio.hpp"

namespace qz::audio_output {

namespace error {
struct Device {
  std::string text;
  friend bool operator==(const Device&, const Device&) = default;
};
struct Stream {
  std::string text;
  friend bool operator==(const Stream&, const Stream&) = default;
};
struct StartTimeout {
  std::uint64_t milliseconds = 0;
  friend bool operator==(const StartTimeout&, const StartTimeout&) = default;
};
}  // namespace error

// Errors of opening and starting an output.
using OutputError = std::variant<error::Device, error::Stream, error::StartTimeout>;
std::string message(const OutputError& error);

// Other names listed when a named device is missing.
inline constexpr std::size_t kListedDeviceNames = 8;
inline constexpr std::uint32_t kDefaultBufferFrames = 512;
inline constexpr std::uint32_t kMinBufferFrames = 16;
inline constexpr std::uint32_t kMaxBufferFrames = 16384;

namespace device {

// The index of the device named exactly `name` among the readable names
// (none for a name that could not be read), or the error listing others.
[[nodiscard]] Result<std::size_t, OutputError> pick_by_name(std::string_view name,
                                                            std::span<const std::optional<std::string>> names);

// The configuration for a preferred rate among the supported ranges.
platform::audio::StreamConfig choose_from(const platform::audio::StreamConfig& fallback,
                                          std::optional<std::span<const platform::audio::SupportedRange>> supported,
                                          std::optional<std::uint32_t> preferred);

[[nodiscard]] Result<platform::audio::Device, OutputError> find_output_device(const std::optional<std::string>& name);
[[nodiscard]] Result<platform::audio::StreamConfig, OutputError> choose_output_config(
    const platform::audio::Device& device, std::optional<std::uint32_t> preferred);

// The frames per device buffer for the configured count and the device's
// supported range.
std::uint32_t buffer_frames(std::uint32_t configured,
                            const std::optional<platform::audio::BufferRange>& range) noexcept;

}  // namespace device
}  // namespace qz::audio_output
