#pragma once
// The granular node's grain records and settings: the grain slot (one
// grain, carved from the voice's storage and starting idle), the sixteen
// authored controls with their five trailing fields and their sanitising
// rule, and the length of a cloud's fixed grain window, which the
// resources plan uses to share cached windows between nodes.
// Allocation-free.

#include <cstdint>
#include <optional>

#include "synth-core/modular/compile/resource_tables.hpp"

namespace qz::synth {

enum class GrainBoundary : std::uint8_t { clamp = 0, wrap = 1, reflect = 2 };

// The window of one grain.
struct GrainWindow {
  std::uint64_t length = 0;
  double width = 0.0;
  double skew = 0.0;
  double gaussian_floor = 0.0;  // exp(-0.5 / width^2)
  float width32 = 0.0f;         // width and skew again: the memo key
  float skew32 = 0.0f;
  std::uint8_t shape = 0;
  friend bool operator==(const GrainWindow&, const GrainWindow&) = default;
};

struct GrainSlot {
  std::uint64_t boundary_mode = 0;
  double low_bound = 0.0;
  double bound = 0.0;
  double period = 0.0;
  double position = 0.0;
  double phase = 0.0;
  GrainWindow window{};
  std::uint32_t memo_id = 0;
  bool masked_index = false;
  bool prepared_hit = false;
  std::uint64_t age = 0;
  double ratio = 0.0;
  double gain = 0.0;
  double left_pan_gain = 0.0;
  double right_pan_gain = 0.0;
  bool active = false;

  // Every field 0 but the window (width and skew 0.5, the Gaussian floor
  // e^-2, Hann), the boundary tag 2 and the four factors 1.
  static GrainSlot idle() noexcept;
  friend bool operator==(const GrainSlot&, const GrainSlot&) = default;
};

// The storage plan counts 152 bytes per grain.
static_assert(sizeof(GrainSlot) == 152);

struct GrainCloudSettings {
  float region_start = 0.0f;
  float region_end = 1.0f;
  float scan_position = 0.5f;
  float scan_rate = 0.0f;
  float density = 40.0f;
  float launch_spread = 0.0f;
  float duration_ms = 100.0f;
  float duration_spread = 0.0f;
  float position_spread = 0.0f;
  float pitch_spread_cents = 0.0f;
  float reverse_chance = 0.0f;
  float pan = 0.0f;
  float pan_spread = 0.0f;
  float gain_spread_db = 0.0f;
  float window_width = 0.5f;
  float window_skew = 0.5f;
  std::uint32_t seed = 0;
  std::uint8_t window_shape = 0;   // GrainWindowShape
  std::uint8_t boundary_mode = 0;  // GrainBoundary; others act as reflect
  bool restart_on_note = true;
  bool freeze = false;

  // Each of the sixteen values held to its range, non-finite ones taking
  // their defaults; the five trailing fields copied.
  [[nodiscard]] static GrainCloudSettings sanitise(const GrainCloudSettings& raw) noexcept;
  friend bool operator==(const GrainCloudSettings&, const GrainCloudSettings&) = default;
};

// A cloud's fixed grain window: its length and the settings' width, peak
// and shape.
struct GrainWindowDescriptor {
  std::uint64_t length = 0;
  float width = 0.0f;
  float peak = 0.0f;
  std::uint8_t shape = 0;
  friend bool operator==(const GrainWindowDescriptor&, const GrainWindowDescriptor&) = default;
};

struct GrainCloud {
  // None when grains vary in duration or the shape is the triangle; else
  // ceil(rate x duration / 1000) samples, at least 2, with the rate
  // non-finite 48000 and held to 8000 ..= 1536000 Hz.
  [[nodiscard]] static std::optional<GrainWindowDescriptor> window_samples(float sample_rate,
                                                                           const GrainCloudSettings& raw) noexcept;
};

}  // namespace qz::synth
