#pragma once
// Filling one device buffer: the output renderer renders chunks of at most
// the configured buffer size into two scratch arrays, and the samples are
// spread over the device's channels (mono gets the mean, channels past the
// second get silence), kept finite, clamped to -1..1 and converted to the
// device's sample format. Device thread: allocates, frees, locks nothing.

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

#include "audio-output/device/promotion/priority.hpp"
#include "player-core/stream/renderer.hpp"

namespace qz::audio_output::buffer {

// The device fields of a stream's render state.
struct DeviceFields {
  std::vector<float> left;   // scratch, buffer_frames samples
  std::vector<float> right;  // scratch, buffer_frames samples
  std::uint64_t channels = 1;
  std::uint64_t chunk_frames = 0;
  std::uint32_t promote = 0;
  std::uint32_t promotion_frames = 0;
  std::uint32_t promotion_rate = 0;
};

struct DeviceRenderState {
  player::OutputRenderer renderer;
  DeviceFields device;
};

// One clamped binary32 sample in the device's format.
template <class T>
T convert(float x) noexcept {
  if constexpr (std::is_same_v<T, float>) {
    return x;
  } else if constexpr (std::is_same_v<T, double>) {
    return static_cast<double>(x);
  } else if constexpr (std::is_same_v<T, std::int8_t>) {
    return static_cast<std::int8_t>(std::trunc(std::clamp(x * 128.0F, -128.0F, 127.0F)));
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return static_cast<std::uint8_t>(convert<std::int8_t>(x) + 128);
  } else if constexpr (std::is_same_v<T, std::int16_t>) {
    return static_cast<std::int16_t>(std::trunc(std::clamp(x * 32768.0F, -32768.0F, 32767.0F)));
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return static_cast<std::uint16_t>(convert<std::int16_t>(x) + 32768);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    const float p = x * 2147483648.0F;
    if (p > std::nextafter(2147483648.0F, 0.0F)) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(p);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return static_cast<std::uint32_t>(convert<std::int32_t>(x)) + 2147483648U;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    const float p = x * 9223372036854775808.0F;
    if (p > std::nextafter(9223372036854775808.0F, 0.0F)) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(p);
  } else {
    static_assert(std::is_same_v<T, std::uint64_t>);
    return static_cast<std::uint64_t>(convert<std::int64_t>(x)) ^ (std::uint64_t{1} << 63);
  }
}

// What an empty place of the device buffer receives.
template <class T>
T silence() noexcept {
  return convert<T>(0.0F);
}

// Non-finite values become 0, then the value is clamped to -1..1.
inline float guard(float x) noexcept { return std::isfinite(x) ? std::clamp(x, -1.0F, 1.0F) : 0.0F; }

// Fills `out` through `render(left, right)`, which renders that many frames.
template <class T, class Render>
void fill_chunks(std::span<T> out, DeviceFields& d, Render&& render) noexcept {
  if (d.promote == 1) priority::promote_device_thread(d.promotion_frames, d.promotion_rate);
  d.promote = 0;
  const std::uint64_t chunk = std::min<std::uint64_t>({d.chunk_frames, d.left.size(), d.right.size()});
  if (chunk == 0) {
    std::fill(out.begin(), out.end(), silence<T>());
    return;
  }
  const std::uint64_t ch = std::max<std::uint64_t>(d.channels, 1);
  const std::uint64_t chunk_samples =
      chunk > std::numeric_limits<std::uint64_t>::max() / ch ? std::numeric_limits<std::uint64_t>::max() : chunk * ch;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t t = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - at, chunk_samples));
    const std::size_t n = static_cast<std::size_t>(t / ch);
    if (n >= 1) render(std::span<float>(d.left.data(), n), std::span<float>(d.right.data(), n));
    for (std::size_t i = 0; i < n; ++i) {
      T* frame = out.data() + at + i * ch;
      if (ch == 1) {
        frame[0] = convert<T>(guard((d.left[i] + d.right[i]) * 0.5F));
        continue;
      }
      frame[0] = convert<T>(guard(d.left[i]));
      frame[1] = convert<T>(guard(d.right[i]));
      for (std::uint64_t c = 2; c < ch; ++c) frame[c] = silence<T>();
    }
    for (std::size_t k = n * ch; k < t; ++k) out[at + k] = silence<T>();
    at += t;
  }
}

template <class T>
void fill_device_buffer(std::span<T> out, DeviceRenderState& state) noexcept {
  fill_chunks(out, state.device, [&](std::span<float> l, std::span<float> r) { state.renderer.render(l, r); });
}

}  // namespace qz::audio_output::buffer
