#include "fx-core/modulation/phasers.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"

namespace qz::fx {

namespace {

constexpr float kTwoPi = 6.2831855f;

}  // namespace

Phaser::Phaser(std::uint64_t stages, float sample_rate)
    : x1_(std::make_unique<float[]>(stages)),
      x2_(std::make_unique<float[]>(stages)),
      y1_(std::make_unique<float[]>(stages)),
      y2_(std::make_unique<float[]>(stages)),
      stages_(stages),
      sample_rate_(sample_rate) {
  QZ_CHECK(stages >= kMinimumStages && stages <= kMaximumStages, "phaser stages outside 2..12");
}

void Phaser::set_controls(float rate, float depth, float feedback, float mix) noexcept {
  rate_ = rate;
  depth_ = depth;
  feedback_ = feedback;
  mix_ = mix;
}

void Phaser::reset() noexcept {
  for (float* a : {x1_.get(), x2_.get(), y1_.get(), y2_.get()}) std::fill_n(a, stages_, 0.0f);
  phase_ = 0.0f;
}

float Phaser::process_sample(float x) noexcept {
  const float lfo = std::sin(phase_);
  const float f = ((0.5f * lfo + 0.5f) * depth_ + 0.5f * (1.0f - depth_)) * kSweepHz + kLowestHz;
  const float w = kTwoPi * f / sample_rate_;
  const float alpha = std::sin(w) / 2.0f;
  const float k1 = 2.0f * std::cos(w) / (1.0f + alpha);
  const float k2 = (1.0f - alpha) / (1.0f + alpha);
  float u = x;
  for (std::uint64_t i = 0; i < stages_; ++i) {
    const float y = k2 * (u - y2_[i]) - k1 * (x1_[i] - y1_[i]) + x2_[i];
    x2_[i] = x1_[i];
    x1_[i] = u;
    y2_[i] = y1_[i];
    y1_[i] = y;
    u = y;
  }
  phase_ += rate_ * kTwoPi / sample_rate_;
  if (phase_ > kTwoPi) phase_ -= kTwoPi;
  return (feedback_ * x * 0.3f + u) * mix_ + (1.0f - mix_) * x;
}

}  // namespace qz::fx
