#include "fx-core/modulation/phasers.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/check.hpp"
#include "fx-core/history/lanes.hpp"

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
    // Each lane takes step_lane's operations in its order, so its bits. The
    // stages run as a wavefront: on step t stage i takes frame t - i, fed by
    // what stage i - 1 gave for that frame on step t - 1, so the stages of
    // one step do not wait for each other and the cascade's latency spreads
    // over the frames instead of adding up within each. A vector holds two
    // stages of both channels: lanes (a, b) of stage 2q, then of 2q + 1.
    using Quad = float __attribute__((vector_size(16)));
    using Bits = std::int32_t __attribute__((vector_size(16)));
    struct Group {
      Quad x1, x2, y1, y2;
    };
    const std::size_t groups = (stages + 1) / 2;
    std::array<Group, kMaximumStages / 2> g{};
    const auto load = [&](const float* pa, const float* pb, std::size_t q) {
      const std::size_t i = 2 * q;
      const bool upper = i + 1 < stages;
      return Quad{pa[i], pb[i], upper ? pa[i + 1] : 0.0f, upper ? pb[i + 1] : 0.0f};
    };
    for (std::size_t q = 0; q < groups; ++q) {
      g[q] = {load(la.x1, lb.x1, q), load(la.x2, lb.x2, q), load(la.y1, lb.y1, q), load(la.y2, lb.y2, q)};
    }
    // The sweep's coefficients depend on the phase alone: formed for a part
    // first, each as a lane pair, latest frame first (frame f of the part at
    // pair kPad + count - 1 - f), so one load gives a group's two frames.
    constexpr std::size_t kPart = 256;
    constexpr std::size_t kPad = kMaximumStages;
    std::array<float, 2 * (kPart + 2 * kPad)> r1{};
    std::array<float, 2 * (kPart + 2 * kPad)> r2{};
    const std::size_t last = stages - 1;
    const std::size_t top = last / 2;
    const std::size_t top_lane = 2 * (last % 2);
    for (std::size_t base = 0; base < frames; base += kPart) {
      const std::size_t count = std::min(frames - base, kPart);
      // coefficients()'s operations a stage at a time over the part, so that
      // the library calls run back to back and the arithmetic between them
      // runs on whole vectors.
      std::array<float, kPart> lfo, w, k1, k2;
      for (std::size_t j = 0; j < count; ++j) {
        lfo[j] = std::sin(la.phase);
        for (Lane* l : {&la, &lb}) {
          l->phase += l->advance;
          if (l->phase > kTwoPi) l->phase -= kTwoPi;
        }
      }
      const float depth = la.depth;
      const float sample_rate = la.sample_rate;
      lanes::each(count, [&]<class T>(std::size_t j) {
        const T f =
            ((0.5f * lanes::load<T>(lfo.data() + j) + 0.5f) * depth + 0.5f * (1.0f - depth)) * kSweepHz + kLowestHz;
        lanes::store(w.data() + j, kTwoPi * f / sample_rate);
      });
      for (std::size_t j = 0; j < count; ++j) {
        k1[j] = std::sin(w[j]);
        k2[j] = std::cos(w[j]);
      }
      lanes::each(count, [&]<class T>(std::size_t j) {
        const T alpha = lanes::load<T>(k1.data() + j) / 2.0f;
        lanes::store(k1.data() + j, 2.0f * lanes::load<T>(k2.data() + j) / (1.0f + alpha));
        lanes::store(k2.data() + j, (1.0f - alpha) / (1.0f + alpha));
      });
      // Four frames at a time: frame j + 3's pair lowest, frame j's highest.
      lanes::each(count, [&]<class T>(std::size_t j) {
        if constexpr (std::is_same_v<T, float>) {
          const std::size_t at = 2 * (kPad + count - 1 - j);
          r1[at] = r1[at + 1] = k1[j];
          r2[at] = r2[at + 1] = k2[j];
        } else {
          const std::size_t at = 2 * (kPad + count - 1 - (j + 3));
          for (const auto& [from, to] : {std::pair{k1.data(), r1.data()}, std::pair{k2.data(), r2.data()}}) {
            const T k = lanes::load<T>(from + j);
            lanes::store(to + at, __builtin_shufflevector(k, k, 3, 3, 2, 2));
            lanes::store(to + at + 4, __builtin_shufflevector(k, k, 1, 1, 0, 0));
          }
        }
      });
      float* const pa = a_samples + base;
      float* const pb = b_samples + base;
      // One step; while the wavefront fills or drains, lanes whose frame
      // lies outside the part keep their state.
      const auto step = [&](std::size_t t, auto masked) {
        const auto stage_pair = [&](std::size_t q, Quad below) {
          Group& s = g[q];
          const Quad u = __builtin_shufflevector(below, s.y1, 2, 3, 4, 5);
          Quad c1, c2;
          const std::size_t at = 2 * (kPad + count - 1 + 2 * q - t);
          std::memcpy(&c1, r1.data() + at, sizeof c1);
          std::memcpy(&c2, r2.data() + at, sizeof c2);
          const Quad y = c2 * (u - s.y2) - c1 * (s.x1 - s.y1) + s.x2;
          if constexpr (decltype(masked)::value) {
            const auto live = [&](std::size_t i) { return i < stages && t >= i && t - i < count ? -1 : 0; };
            const Bits m = {live(2 * q), live(2 * q), live(2 * q + 1), live(2 * q + 1)};
            const auto pick = [&m](Quad now, Quad before) {
              return reinterpret_cast<Quad>((reinterpret_cast<Bits>(now) & m) | (reinterpret_cast<Bits>(before) & ~m));
            };
            s.x2 = pick(s.x1, s.x2);
            s.x1 = pick(u, s.x1);
            s.y2 = pick(s.y1, s.y2);
            s.y1 = pick(y, s.y1);
          } else {
            s.x2 = s.x1;
            s.x1 = u;
            s.y2 = s.y1;
            s.y1 = y;
          }
        };
        // Each group's feed is the upper stage of the group below, the first
        // group's the input; the highest group first, so each reads its feed
        // before the group below replaces it.
        for (std::size_t q = groups - 1; q > 0; --q) stage_pair(q, g[q - 1].y1);
        stage_pair(0, t < count ? Quad{0.0f, 0.0f, pa[t], pb[t]} : Quad{});
        if (t >= last) {
          const std::size_t n = t - last;
          const float xa = pa[n];
          const float xb = pb[n];
          const Quad& y = g[top].y1;
          pa[n] = (la.feedback * xa * 0.3f + y[top_lane]) * la.mix + (1.0f - la.mix) * xa;
          pb[n] = (lb.feedback * xb * 0.3f + y[top_lane + 1]) * lb.mix + (1.0f - lb.mix) * xb;
        }
      };
      // Unmasked, an odd cascade's spare lane runs as one more all-pass
      // stage that nothing reads; it starts from zero on every call.
      const std::size_t steps = count + last;
      std::size_t t = 0;
      for (; t < std::min(last, steps); ++t) step(t, std::true_type{});
      for (; t < count; ++t) step(t, std::false_type{});
      for (; t < steps; ++t) step(t, std::true_type{});
    }
    for (std::size_t q = 0; q < groups; ++q) {
      const Group& s = g[q];
      for (std::size_t h = 0; h < 2 && 2 * q + h < stages; ++h) {
        const std::size_t i = 2 * q + h;
        la.x1[i] = s.x1[2 * h], lb.x1[i] = s.x1[2 * h + 1];
        la.x2[i] = s.x2[2 * h], lb.x2[i] = s.x2[2 * h + 1];
        la.y1[i] = s.y1[2 * h], lb.y1[i] = s.y1[2 * h + 1];
        la.y2[i] = s.y2[2 * h], lb.y2[i] = s.y2[2 * h + 1];
      }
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
