#include "synth-core/modular/nodes/grain_cloud.hpp"

#include <algorithm>
#include <cmath>

namespace qz::synth {
namespace {

float held(float x, float lo, float hi, float fallback) noexcept {
  return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

}  // namespace

GrainSlot GrainSlot::idle() noexcept {
  GrainSlot slot;
  slot.boundary_mode = 2;
  slot.window.width = 0.5;
  slot.window.skew = 0.5;
  slot.window.gaussian_floor = 0.1353352832366127;  // e^-2, exp(-0.5 / 0.5^2)
  slot.window.width32 = 0.5f;
  slot.window.skew32 = 0.5f;
  slot.window.shape = static_cast<std::uint8_t>(GrainWindowShape::hann);
  slot.ratio = 1.0;
  slot.gain = 1.0;
  slot.left_pan_gain = 1.0;
  slot.right_pan_gain = 1.0;
  return slot;
}

GrainCloudSettings GrainCloudSettings::sanitise(const GrainCloudSettings& raw) noexcept {
  GrainCloudSettings s = raw;
  s.region_start = held(raw.region_start, 0.0f, 1.0f, 0.0f);
  s.region_end = held(raw.region_end, 0.0f, 1.0f, 1.0f);
  s.scan_position = held(raw.scan_position, 0.0f, 1.0f, 0.5f);
  s.scan_rate = held(raw.scan_rate, -4.0f, 4.0f, 0.0f);
  s.density = held(raw.density, 0.0f, 1000.0f, 40.0f);
  s.launch_spread = held(raw.launch_spread, 0.0f, 1.0f, 0.0f);
  s.duration_ms = held(raw.duration_ms, 1.0f, 2000.0f, 100.0f);
  s.duration_spread = held(raw.duration_spread, 0.0f, 1.0f, 0.0f);
  s.position_spread = held(raw.position_spread, 0.0f, 1.0f, 0.0f);
  s.pitch_spread_cents = held(raw.pitch_spread_cents, 0.0f, 2400.0f, 0.0f);
  s.reverse_chance = held(raw.reverse_chance, 0.0f, 1.0f, 0.0f);
  s.pan = held(raw.pan, -1.0f, 1.0f, 0.0f);
  s.pan_spread = held(raw.pan_spread, 0.0f, 1.0f, 0.0f);
  s.gain_spread_db = held(raw.gain_spread_db, 0.0f, 24.0f, 0.0f);
  s.window_width = held(raw.window_width, 0.05f, 1.0f, 0.5f);
  s.window_skew = held(raw.window_skew, 0.05f, 0.95f, 0.5f);
  return s;
}

std::optional<GrainWindowDescriptor> GrainCloud::window_samples(float sample_rate,
                                                                const GrainCloudSettings& raw) noexcept {
  const GrainCloudSettings s = GrainCloudSettings::sanitise(raw);
  if (s.duration_spread != 0.0f || s.window_shape == static_cast<std::uint8_t>(GrainWindowShape::triangle)) {
    return std::nullopt;
  }
  const double rate = std::isfinite(sample_rate) ? std::clamp(static_cast<double>(sample_rate), 8000.0, 1536000.0)
                                                 : 48000.0;
  // The sanitised duration keeps this finite and far below 2^64.
  const double samples = std::max(std::ceil(rate * static_cast<double>(s.duration_ms) / 1000.0), 2.0);
  return GrainWindowDescriptor{static_cast<std::uint64_t>(samples), s.window_width, s.window_skew, s.window_shape};
}

}  // namespace qz::synth
