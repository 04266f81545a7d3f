#pragma once
// PeakLimiter: the stereo-linked sample-peak guard after the bus compressor.
// Instant attack, optional hold, exponential release that moves towards a
// six-times-slower release the harder the limiter has been working. No output
// sample ever exceeds the ceiling. Binary32, one frame at a time, audio
// thread; settings change through set() on the same thread.

#include <cstddef>
#include <cstdint>

#include "fx-core/history/stereo.hpp"

namespace qz::fx {

struct PeakLimiterSettings {
  float ceiling_db = -0.445528f;
  float release_ms = 60.0f;
  float hold_ms = 0.0f;
  float program_percent = 0.0f;

  // Non-finite values take the defaults above; then ceiling -18..0 dB,
  // release 5..1000 ms, hold 0..100 ms, program 0..100 %.
  [[nodiscard]] PeakLimiterSettings sanitise() const noexcept;
};

class PeakLimiter {
 public:
  // The ceiling that -0.445528 dB stands for, exactly.
  static constexpr float kDefaultCeilingDb = -0.445528f;
  static constexpr float kDefaultCeiling = 0.95f;
  static constexpr float kMinimumRate = 1000.0f;
  static constexpr float kMaximumRate = 768000.0f;
  // A releasing gain above this with nothing over the ceiling is 1.
  static constexpr float kUnityThreshold = 0.999999f;

  PeakLimiter(float sample_rate, const PeakLimiterSettings& settings) noexcept;

  // Ceiling linear (0.95 when not finite, then 0.01..1) and release in ms
  // (60 when not finite, then 1..5000).
  void set(float ceiling, float release_ms) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  // process_frame over n frames in place, the state in a local copy.
  void process_block(float* left, float* right, std::size_t n) noexcept;
  // Gain 1, hold and program level 0; settings stay.
  void reset() noexcept;

  [[nodiscard]] float gain() const noexcept { return static_cast<float>(gain_); }
  [[nodiscard]] float ceiling() const noexcept { return ceiling_; }
  [[nodiscard]] float release_fast() const noexcept { return release_fast_; }
  [[nodiscard]] float release_slow() const noexcept { return release_slow_; }
  [[nodiscard]] std::uint32_t hold_samples() const noexcept { return hold_samples_; }
  [[nodiscard]] float rate() const noexcept { return rate_; }

 private:
  void set_release(float release_ms) noexcept;
  // process_frame's step, inline for the block loop.
  static Stereo<float> step(PeakLimiter& p, float left, float right) noexcept;

  float rate_;
  float ceiling_;
  float release_fast_ = 0.0f;
  float release_slow_ = 0.0f;
  std::uint32_t hold_samples_;
  float program_;
  float program_coeff_;
  float program_level_ = 0.0f;
  std::uint32_t hold_counter_ = 0;
  // Binary64, unlike the rest: in binary32 the release step (1 - gain) x k
  // rounds to nothing once it falls below half an ulp of the gain, and the
  // gain would stall short of unity for good (about -0.2 dB at 1000 ms and
  // 768 kHz, -1.3 dB on the slow release).
  double gain_ = 1.0;
};

}  // namespace qz::fx
