/*
 * Picks an output device and the stream format and buffer size to open it with, and turns an
 * output error into text. Two functions query the platform, copy what it reports into plain values
 * and leave the decision to functions that touch no device. A failed device lookup, or an
 * unreadable default format, ends in an error. A preferred rate that cannot be met falls back to
 * the device's default configuration instead.
 */
#include "audio-output/device/device.hpp"

#include <algorithm>

#include "base/check.hpp"

namespace qz::audio_output {

// The visitor has no catch-all, so an alternative added to `OutputError` must get its own lambda
// here before this compiles.
std::string message(const OutputError& error) {
  return std::visit(base::Overloaded{
                        [](const error::Device& e) { return "audio device error: " + e.text; },
                        [](const error::Stream& e) { return "audio stream error: " + e.text; },
                        [](const error::StartTimeout& e) {
                          return "audio stream start timed out after " + std::to_string(e.milliseconds) + " ms";
                        },
                    },
                    error);
}

namespace device {

using platform::audio::StreamConfig;
using platform::audio::SupportedRange;

Result<std::size_t, OutputError> pick_by_name(std::string_view name,
                                              std::span<const std::optional<std::string>> names) {
  std::vector<std::string_view> others;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // An unreadable name is passed over but still counts in `i`, so the result indexes the
    // caller's full list.
    if (!names[i]) continue;
    if (*names[i] == name) return i;
    // Only the listing stops at the limit; the search goes on, so a match behind many other names
    // is still found.
    if (others.size() < kListedDeviceNames) others.push_back(*names[i]);
  }
  std::string text = "output device not found: " + std::string(name);
  if (!others.empty()) {
    text += "; available output devices: ";
    for (std::size_t i = 0; i < others.size(); ++i) {
      if (i > 0) text += ", ";
      text += others[i];
    }
  }
  return std::unexpected(error::Device{std::move(text)});
}

StreamConfig choose_from(const StreamConfig& fallback, std::optional<std::span<const SupportedRange>> supported,
                         std::optional<std::uint32_t> preferred) {
  if (!preferred || *preferred == fallback.sample_rate || !supported) return fallback;
  // `first` holds the earliest range containing the rate, until one that also keeps the default's
  // channels and format replaces it and ends the search. With a 48000 Hz stereo default and 44100
  // preferred, a stereo range beats a six-channel one listed before it.
  const SupportedRange* first = nullptr;
  for (const SupportedRange& r : *supported) {
    if (r.min_rate > *preferred || r.max_rate < *preferred) continue;
    if (r.channels == fallback.channels && r.format == fallback.format) {
      first = &r;
      break;
    }
    if (first == nullptr) first = &r;
  }
  if (first == nullptr) return fallback;
  return StreamConfig{first->buffer, *preferred, first->channels, first->format};
}

Result<platform::audio::Device, OutputError> find_output_device(const std::optional<std::string>& name) {
  if (!name) {
    auto found = platform::audio::default_output_device();
    if (!found || !*found) return std::unexpected(error::Device{"no default output device available"});
    return std::move(**found);
  }
  auto devices = platform::audio::output_devices();
  if (!devices) return std::unexpected(error::Device{"could not enumerate output devices: " + devices.error()});
  std::vector<std::optional<std::string>> names;
  for (const auto& d : *devices) {
    auto n = d.name();
    // One entry per device, readable or not, keeps `names` aligned with `*devices`, which the
    // index below relies on.
    names.push_back(n ? std::optional<std::string>(std::move(*n)) : std::nullopt);
  }
  auto index = pick_by_name(*name, names);
  if (!index) return std::unexpected(std::move(index.error()));
  return std::move((*devices)[*index]);
}

Result<StreamConfig, OutputError> choose_output_config(const platform::audio::Device& device,
                                                       std::optional<std::uint32_t> preferred) {
  auto fallback = device.default_output_config();
  if (!fallback) return std::unexpected(error::Device{"could not read the default output format: " + fallback.error()});
  if (!preferred || *preferred == fallback->sample_rate) return *fallback;
  auto supported = device.supported_output_configs();
  // Failing to list the supported ranges is no error: the default configuration is already known
  // and is used.
  if (!supported) return *fallback;
  return choose_from(*fallback, std::span<const SupportedRange>(*supported), preferred);
}

std::uint32_t buffer_frames(std::uint32_t configured,
                            const std::optional<platform::audio::BufferRange>& range) noexcept {
  // Zero means not configured and gives 512; other counts are held to 16 to 16384.
  std::uint32_t frames =
      configured == 0 ? kDefaultBufferFrames : std::clamp(configured, kMinBufferFrames, kMaxBufferFrames);
  if (range) {
    // The ends may come in either order. `lo` is at least 1 and a range of 0 to 0 is ignored, so
    // `std::clamp` never gets a low end above its high end. The device's range is applied last and
    // wins over the limits above: 256 in a range of 0 to 64 gives 64.
    const std::uint32_t hi = std::max(range->min, range->max);
    const std::uint32_t lo = std::max<std::uint32_t>(std::min(range->min, range->max), 1);
    if (hi != 0) frames = std::clamp(frames, lo, hi);
  }
  return frames;
}

}  // namespace device
}  // namespace qz::audio_output
