#include "fx-core/modulation/phasers.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <type_traits>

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

void Phaser::process_block(float* samples, std::size_t frames) noexcept {
  float* const x1 = x1_.get();
  float* const x2 = x2_.get();
  float* const y1 = y1_.get();
  float* const y2 = y2_.get();
  const std::uint64_t stages = stages_;
  const float depth = depth_;
  const float feedback = feedback_;
  const float mix = mix_;
  const float sample_rate = sample_rate_;
  const float advance = rate_ * kTwoPi / sample_rate;
  float phase = phase_;
  for (std::size_t n = 0; n < frames; ++n) {
    const float x = samples[n];
    const float lfo = std::sin(phase);
    const float f = ((0.5f * lfo + 0.5f) * depth + 0.5f * (1.0f - depth)) * kSweepHz + kLowestHz;
    const float w = kTwoPi * f / sample_rate;
    const float alpha = std::sin(w) / 2.0f;
    const float k1 = 2.0f * std::cos(w) / (1.0f + alpha);
    const float k2 = (1.0f - alpha) / (1.0f + alpha);
    float u = x;
    for (std::uint64_t i = 0; i < stages; ++i) {
      const float y = k2 * (u - y2[i]) - k1 * (x1[i] - y1[i]) + x2[i];
      x2[i] = x1[i];
      x1[i] = u;
      y2[i] = y1[i];
      y1[i] = y;
      u = y;
    }
    phase += advance;
    if (phase > kTwoPi) phase -= kTwoPi;
    samples[n] = (feedback * x * 0.3f + u) * mix + (1.0f - mix) * x;
  }
  phase_ = phase;
}

namespace {

// One channel's controls and state in locals.
struct Lane {
  float* x1;
  float* x2;
  float* y1;
  float* y2;
  float depth, feedback, mix, sample_rate, advance, phase;
};

struct Coefficients {
  float k1, k2;
};

inline Coefficients coefficients(const Lane& l, float two_pi, float lowest, float sweep) noexcept {
  const float lfo = std::sin(l.phase);
  const float f = ((0.5f * lfo + 0.5f) * l.depth + 0.5f * (1.0f - l.depth)) * sweep + lowest;
  const float w = two_pi * f / l.sample_rate;
  const float alpha = std::sin(w) / 2.0f;
  return {2.0f * std::cos(w) / (1.0f + alpha), (1.0f - alpha) / (1.0f + alpha)};
}

inline float step_lane(Lane& l, Coefficients k, std::uint64_t stages, float x, float two_pi) noexcept {
  const float k1 = k.k1;
  const float k2 = k.k2;
  float u = x;
  for (std::uint64_t i = 0; i < stages; ++i) {
    const float y = k2 * (u - l.y2[i]) - k1 * (l.x1[i] - l.y1[i]) + l.x2[i];
    l.x2[i] = l.x1[i];
    l.x1[i] = u;
    l.y2[i] = l.y1[i];
    l.y1[i] = y;
    u = y;
  }
  l.phase += l.advance;
  if (l.phase > two_pi) l.phase -= two_pi;
  return (l.feedback * x * 0.3f + u) * l.mix + (1.0f - l.mix) * x;
}

}  // namespace

void Phaser::process_pair(Phaser& a, float* a_samples, Phaser& b, float* b_samples, std::size_t frames) noexcept {
  if (a.stages_ != b.stages_) {
    a.process_block(a_samples, frames);
    b.process_block(b_samples, frames);
    return;
  }
  const auto lane = [](Phaser& p) {
    return Lane{p.x1_.get(), p.x2_.get(),    p.y1_.get(),
                p.y2_.get(), p.depth_,       p.feedback_,
                p.mix_,      p.sample_rate_, p.rate_ * kTwoPi / p.sample_rate_,
                p.phase_};
  };
  Lane la = lane(a);
  Lane lb = lane(b);
  const std::uint64_t stages = a.stages_;
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  // Lanes with the same sweep (a stereo pair always has it) share its
  // coefficients.
  const bool shared = bits(la.phase) == bits(lb.phase) && bits(la.depth) == bits(lb.depth) &&
                      bits(la.sample_rate) == bits(lb.sample_rate) && bits(la.advance) == bits(lb.advance);
  if (shared) {
    // The two lanes side by side in one vector (lanes 0 and 1; 2 and 3 idle):
    // each lane takes step_lane's operations in its order, so its bits.
    // The histories swap roles each frame instead of moving: slot p holds
    // the newer sample on a frame of parity p, and the older one is
    // overwritten by the sample that becomes the newer.
    using Pair = float __attribute__((vector_size(16)));
    struct Stage {
      std::array<Pair, 2> x, y;
    };
    std::array<Stage, kMaximumStages> st{};
    for (std::size_t i = 0; i < stages; ++i) {
      st[i] = {{Pair{la.x1[i], lb.x1[i], 0.0f, 0.0f}, Pair{la.x2[i], lb.x2[i], 0.0f, 0.0f}},
               {Pair{la.y1[i], lb.y1[i], 0.0f, 0.0f}, Pair{la.y2[i], lb.y2[i], 0.0f, 0.0f}}};
    }
    // The sweep's coefficients depend on the phase alone: formed for a part
    // of the block first, so the cascades run without the trigonometry
    // between their frames (and overlap from frame to frame).
    constexpr std::size_t kPart = 64;
    std::array<Coefficients, kPart> ks;
    std::size_t base = 0;
    const auto step = [&](std::size_t n, auto parity) {
      constexpr std::size_t newer = decltype(parity)::value;
      constexpr std::size_t older = 1 - newer;
      const Coefficients k = ks[n - base];
      const Pair k1 = Pair{} + k.k1;
      const Pair k2 = Pair{} + k.k2;
      const float xa = a_samples[n];
      const float xb = b_samples[n];
      Pair u = {xa, xb, 0.0f, 0.0f};
      for (std::size_t i = 0; i < stages; ++i) {
        Stage& s = st[i];
        const Pair y = k2 * (u - s.y[older]) - k1 * (s.x[newer] - s.y[newer]) + s.x[older];
        s.x[older] = u;
        s.y[older] = y;
        u = y;
      }
      a_samples[n] = (la.feedback * xa * 0.3f + u[0]) * la.mix + (1.0f - la.mix) * xa;
      b_samples[n] = (lb.feedback * xb * 0.3f + u[1]) * lb.mix + (1.0f - lb.mix) * xb;
    };
    std::size_t n = 0;
    for (; base < frames; base += kPart) {
      const std::size_t end = std::min(frames, base + kPart);
      for (std::size_t j = base; j < end; ++j) {
        ks[j - base] = coefficients(la, kTwoPi, kLowestHz, kSweepHz);
        for (Lane* l : {&la, &lb}) {
          l->phase += l->advance;
          if (l->phase > kTwoPi) l->phase -= kTwoPi;
        }
      }
      // Parts are even in length, so a frame's parity is its index's.
      for (; n + 1 < end; n += 2) {
        step(n, std::integral_constant<std::size_t, 0>{});
        step(n + 1, std::integral_constant<std::size_t, 1>{});
      }
      if (n < end) step(n++, std::integral_constant<std::size_t, 0>{});
    }
    // After an odd count the newer samples sit in slot 1.
    const std::size_t newer = frames % 2;
    const std::size_t older = 1 - newer;
    for (std::size_t i = 0; i < stages; ++i) {
      const Stage& s = st[i];
      la.x1[i] = s.x[newer][0], lb.x1[i] = s.x[newer][1];
      la.x2[i] = s.x[older][0], lb.x2[i] = s.x[older][1];
      la.y1[i] = s.y[newer][0], lb.y1[i] = s.y[newer][1];
      la.y2[i] = s.y[older][0], lb.y2[i] = s.y[older][1];
    }
  } else {
    for (std::size_t n = 0; n < frames; ++n) {
      a_samples[n] = step_lane(la, coefficients(la, kTwoPi, kLowestHz, kSweepHz), stages, a_samples[n], kTwoPi);
      b_samples[n] = step_lane(lb, coefficients(lb, kTwoPi, kLowestHz, kSweepHz), stages, b_samples[n], kTwoPi);
    }
  }
  a.phase_ = la.phase;
  b.phase_ = lb.phase;
}

}  // namespace qz::fx
