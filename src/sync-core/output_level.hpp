#pragma once
// The output record shared by the interface, the device render state and
// offline renders: target gain and playing flag written by the interface,
// decaying peak written by the audio side. Each field is a lone relaxed
// atomic; nothing relies on ordering between them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace qz::sync {

struct OutputLevel {
  static constexpr float kDefaultGain = 0.85F;

  std::atomic<float> gain{kDefaultGain};
  std::atomic<float> peak{0.0F};
  std::atomic<std::uint8_t> playing{0};

  static std::shared_ptr<OutputLevel> create() { return std::make_shared<OutputLevel>(); }

  // Ramps `current_gain` towards the target gain by at most 200 / rate per
  // frame while scaling the shorter of the two blocks, then lets the peak
  // decay by a factor e every 0.18 s of the left block and raises it to the
  // block's peak. Audio side; never allocates.
  static void apply(OutputLevel& level, std::span<float> left, std::span<float> right, float& current_gain,
                    std::uint32_t sample_rate) noexcept;
};

}  // namespace qz::sync
