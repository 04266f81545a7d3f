/*
 * Feeds sixteen parameter values to a CompressorDetector and mixes the gains it returns with the
 * dry signal. The constructor and update both convert through narrow, so stored and incoming
 * values are compared as floats. Indices 0 to 5 form the channel settings, 6 is the mix and 7 to
 * 15 form the detector settings. process_block uses the detector's linked gains for as long as it
 * permits and leaves the remaining frames to process_frame.
 */
#include "fx-core/graph/compressor/compressor_node.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "base/check.hpp"

namespace qz::fx {

namespace {

// Bits are compared instead of values, so an unchanged NaN counts as equal and does not reapply
// settings, while 0.0 against -0.0 counts as a change.
bool same_bits(const float* a, const float* b, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  }
  return true;
}

}  // namespace

std::array<float, Compressor::kValues> Compressor::narrow(std::span<const double> in) noexcept {
  QZ_CHECK(in.size() >= kValues, "the compressor node needs sixteen values");
  std::array<float, kValues> out{};
  for (std::size_t i = 0; i < kValues; ++i) out[i] = static_cast<float>(in[i]);
  return out;
}

CompressorChannel::Settings Compressor::channel_settings(const std::array<float, kValues>& v) noexcept {
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

// The last value becomes a switch: 0.5 turns it on, 0.49 leaves it off, and NaN compares false.
DetectorSettings Compressor::detector_settings(const std::array<float, kValues>& v) noexcept {
  return {v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], static_cast<double>(v[15]) >= kListenThreshold};
}

Compressor::Compressor(float sample_rate, std::span<const double> in) noexcept
    : values(narrow(in)), detector(sample_rate, channel_settings(values)), mix(values[kMix]) {
  detector.apply_settings(detector_settings(values));
}

void Compressor::update(std::span<const double> in) noexcept {
  const std::array<float, kValues> next = narrow(in);
  // The count kMix covers indices 0 to 5, so a change of mix alone touches neither group. Both
  // comparisons must run before values is overwritten.
  if (!same_bits(next.data(), values.data(), kMix)) detector.apply_channel_settings(channel_settings(next));
  if (!same_bits(next.data() + kDetectorFirst, values.data() + kDetectorFirst, kValues - kDetectorFirst)) {
    detector.apply_settings(detector_settings(next));
  }
  values = next;
  mix = values[kMix];
}

Stereo<float> Compressor::process_frame(float left, float right) noexcept {
  // The detector runs even at mix 0, so its state keeps following the signal.
  const DetectorOutput d = detector.process(left, right);
  Stereo<float> y{left, right};
  const float m = mix;
  if (m != 0.0f) {
    const Stereo<float> compressed{left * d.left_gain, right * d.right_gain};
    if (m == 1.0f) {
      y = compressed;
    } else {
      // With mix 0.25, input 0.8 and gain 0.5 this gives 0.8 * 0.75 + 0.4 * 0.25 = 0.7.
      y = {left * (1.0f - m) + compressed.left * m, right * (1.0f - m) + compressed.right * m};
    }
  }
  const float a = d.listen;
  if (a == 0.0f) return y;
  if (a == 1.0f) return d.filtered;
  return {y.left + (d.filtered.left - y.left) * a, y.right + (d.filtered.right - y.right) * a};
}

void Compressor::process_block(float* left, float* right, std::size_t frames) noexcept {
  std::size_t n = 0;
  // Linked and not listening (the usual state), a part at a time: the
  // detector's gains first, then process_frame's mix with them.
  while (n < frames && detector.linked_and_settled()) {
    const std::size_t count = std::min(CompressorDetector::kGainPart, frames - n);
    std::array<float, CompressorDetector::kGainPart> gains;
    // The gains are taken before the loop below overwrites the same samples in place.
    detector.linked_gains(left + n, right + n, gains.data(), count);
    const float m = mix;
    if (m != 0.0f) {
      for (std::size_t j = n; j < n + count; ++j) {
        const float g = gains[j - n];
        if (m == 1.0f) {
          left[j] = left[j] * g;
          right[j] = right[j] * g;
        } else {
          left[j] = left[j] * (1.0f - m) + (left[j] * g) * m;
          right[j] = right[j] * (1.0f - m) + (right[j] * g) * m;
        }
      }
    }
    n += count;
  }
  for (; n < frames; ++n) {
    const Stereo<float> y = process_frame(left[n], right[n]);
    left[n] = y.left;
    right[n] = y.right;
  }
}

}  // namespace qz::fx
