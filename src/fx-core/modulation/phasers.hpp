#pragma once
// Phaser: one channel of the phaser node. A cascade of 2 to 12 second-order
// all-pass stages whose common centre a sine LFO sweeps between 200 and
// 2000 Hz, mixed with the dry signal. The stage states are allocated once
// when the cascade is built (four arrays); process_sample runs per sample
// on the audio thread. Binary32.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qz::fx {

class Phaser {
 public:
  static constexpr std::uint64_t kMinimumStages = 2;
  static constexpr std::uint64_t kMaximumStages = 12;
  static constexpr float kLowestHz = 200.0f;
  static constexpr float kSweepHz = 1800.0f;

  // Zeroed stages and the default controls (0.3 Hz, depth 0.8, feedback
  // 0.5, mix 0.6); the stage count is the node's, 2..12.
  Phaser(std::uint64_t stages, float sample_rate);

  void set_controls(float rate, float depth, float feedback, float mix) noexcept;
  void reset() noexcept;
  [[nodiscard]] float process_sample(float x) noexcept;
  // process_sample over the samples in place, with the state in locals.
  void process_block(float* samples, std::size_t frames) noexcept;
  // Two cascades of one stage count (a stereo pair) over their channels,
  // stepped side by side: the bits of process_block on each.
  static void process_pair(Phaser& a, float* a_samples, Phaser& b, float* b_samples, std::size_t frames) noexcept;

  [[nodiscard]] std::uint64_t stages() const noexcept { return stages_; }
  [[nodiscard]] float rate() const noexcept { return rate_; }
  [[nodiscard]] float depth() const noexcept { return depth_; }
  [[nodiscard]] float feedback() const noexcept { return feedback_; }
  [[nodiscard]] float mix() const noexcept { return mix_; }

 private:
  std::unique_ptr<float[]> x1_;
  std::unique_ptr<float[]> x2_;
  std::unique_ptr<float[]> y1_;
  std::unique_ptr<float[]> y2_;
  std::uint64_t stages_;
  float phase_ = 0.0f;
  float rate_ = 0.3f;
  float depth_ = 0.8f;
  float feedback_ = 0.5f;
  float mix_ = 0.6f;
  float sample_rate_;
};

}  // namespace qz::fx
