#pragma once
// The voice-level gain of a node-major run: frame by frame the velocity
// smoother's response, the envelope law's value and the gain smoother's
// value, in the frame loop's order of operations. Inline, so that the
// voice's run start holds the loop in registers.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include <xmmintrin.h>

#include "synth-core/kernels/envelope/adsr.hpp"
#include "synth-core/kernels/envelope/adsr_stages.hpp"

namespace qz::synth::envelope_gains {

using adsr_detail::law_kept;
using adsr_detail::law_step;

// The frames from `frames` on while the law stays in stage S, with both
// smoothers at rest (each step gives `held` and `response`).
template <AdsrStage S, class Law>
[[gnu::always_inline]] inline std::size_t stage_frames(Law& l, float held, float response, float* gains,
                                                       std::size_t frames, std::size_t count) noexcept {
  if constexpr (std::is_same_v<Law, AdsrNarrow>) {
    const __m128 g = _mm_set_ss(held), r = _mm_set_ss(response);
    return adsr_detail::stage_run<S>(
        l, frames, count, [&](std::size_t i, __m128 v) { gains[i] = _mm_cvtss_f32(_mm_mul_ss(_mm_mul_ss(g, v), r)); });
  } else {
    return adsr_detail::stage_run<S>(l, frames, count, [&](std::size_t i, float v) { gains[i] = held * v * response; });
  }
}

// The frames from `frames` on with both smoothers at rest, until the law
// goes idle. A sustain step that leaves the law as it was is the value of
// every later frame.
template <class Law>
[[gnu::always_inline]] inline std::size_t resting_frames(Law& l, float held, float response, float* gains,
                                                         std::size_t frames, std::size_t count) noexcept {
  while (frames < count) {
    switch (l.stage) {
      case AdsrStage::Attack: frames = stage_frames<AdsrStage::Attack>(l, held, response, gains, frames, count); break;
      case AdsrStage::Decay: frames = stage_frames<AdsrStage::Decay>(l, held, response, gains, frames, count); break;
      case AdsrStage::Release:
        frames = stage_frames<AdsrStage::Release>(l, held, response, gains, frames, count);
        break;
      case AdsrStage::Sustain:
        do {
          const Law before = l;
          gains[frames] = held * law_step(l) * response;
          ++frames;
          if (law_kept(before, l)) {
            std::fill(gains + frames, gains + count, gains[frames - 1]);
            return count;
          }
        } while (frames < count && l.stage == AdsrStage::Sustain);
        break;
      case AdsrStage::Idle: return frames;
    }
  }
  return frames;
}

// Up to gains.size() frames' gains, each taken while the law sounds at the
// frame's start; returns how many. `square` is the velocity's square less
// 1. The law and the smoothers (anything with `current` and step()) are
// stepped in locals. A smoother whose step keeps its value's bits is at
// rest: every later step would keep them, so from the frame where both
// are, only the law steps.
template <class Law, class Smoother>
[[gnu::always_inline]] inline std::size_t run(Law& law, Smoother& gain, Smoother& amount, float square,
                                              std::span<float> gains) noexcept {
  if (gains.empty() || law.stage == AdsrStage::Idle) return 0;
  Law l = law;
  Smoother g = gain, a = amount;
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  const std::size_t count = gains.size();
  std::size_t frames = 0;
  bool resting = false;
  while (frames < count && l.stage != AdsrStage::Idle) {
    const std::uint32_t g0 = bits(g.current), a0 = bits(a.current);
    const Law before = l;
    const float response = a.step() * square + 1.0f;
    const float e = law_step(l);
    gains[frames++] = g.step() * e * response;
    if (g0 == bits(g.current) && a0 == bits(a.current)) {
      // Both at rest: a law that kept its fields too gives this gain for
      // every frame.
      if (frames == 1 && law_kept(before, l)) {
        std::fill(gains.begin() + 1, gains.end(), gains[0]);
        frames = count;
      } else {
        resting = true;
      }
      break;
    }
  }
  if (resting) frames = resting_frames(l, g.current, a.current * square + 1.0f, gains.data(), frames, count);
  law = l;
  gain = g;
  amount = a;
  return frames;
}

}  // namespace qz::synth::envelope_gains
