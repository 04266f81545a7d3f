#pragma once
// The ADSR law over runs of samples, for the loops that step it many times
// in registers (the voice's gain run and the envelope node's rows): the
// step of either law, the test of a step that leaves the law as it was,
// and the stretch of one stage. Each value is handed to an `emit(i, value)`
// callable, value the law's output for sample i held to 0..1, so that the
// callers keep their own arithmetic after the law.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <xmmintrin.h>

#include "synth-core/kernels/envelope/adsr.hpp"

namespace qz::synth::adsr_detail {

// One step of either law.
template <class Law>
[[gnu::always_inline]] inline float law_step(Law& e) noexcept {
  if constexpr (std::is_same_v<Law, AdsrWide>) {
    return next_wide(e);
  } else {
    return next_narrow(e);
  }
}

// Whether a step left the law's moving fields with the bits they had; from
// such a step on every step would.
[[gnu::always_inline]] inline bool law_kept(const AdsrNarrow& x, const AdsrNarrow& y) noexcept {
  return x.stage == y.stage && std::bit_cast<std::uint32_t>(x.level) == std::bit_cast<std::uint32_t>(y.level);
}

[[gnu::always_inline]] inline bool law_kept(const AdsrWide& x, const AdsrWide& y) noexcept {
  return x.stage == y.stage && std::bit_cast<std::uint64_t>(x.level) == std::bit_cast<std::uint64_t>(y.level) &&
         std::bit_cast<std::uint64_t>(x.compensation) == std::bit_cast<std::uint64_t>(y.compensation);
}

// Samples i, i + 1, ... until `end` while the law stays in stage S (at
// least one): the loop's own test of the stage lets the step's test fold
// away. Returns the next sample.
template <AdsrStage S, class Law, class Emit>
[[gnu::always_inline]] inline std::size_t stage_run(Law& l, std::size_t i, std::size_t end, Emit&& emit) noexcept {
  do {
    emit(i, law_step(l));
    ++i;
  } while (i < end && l.stage == S);
  return i;
}

// The same for the binary32 law, its step for the stage S written out
// (next_narrow's arithmetic, each operation the scalar one in the low lane)
// with the level in a register; `emit` takes the held value in the low
// lane. The hold to 0..1 is std::clamp's to the bit: maxss and minss keep
// their second operand (a NaN, a -0), as std::clamp keeps the value it is
// given. Only the attack, decay and release step here.
template <AdsrStage S, class Emit>
[[gnu::always_inline]] inline std::size_t stage_run(AdsrNarrow& l, std::size_t i, std::size_t end,
                                                    Emit&& emit) noexcept {
  static_assert(S == AdsrStage::Attack || S == AdsrStage::Decay || S == AdsrStage::Release);
  const float sustain = l.times.sustain;
  const __m128 c = _mm_set_ss(S == AdsrStage::Attack ? l.attack : S == AdsrStage::Decay ? l.decay : l.release);
  const __m128 toward = _mm_set_ss(S == AdsrStage::Attack ? 1.3f : S == AdsrStage::Decay ? sustain - 0.001f : -0.0001f);
  const float edge = S == AdsrStage::Attack ? 1.0f : S == AdsrStage::Decay ? sustain : 0.0001f;
  const __m128 zero = _mm_setzero_ps(), one = _mm_set_ss(1.0f);
  __m128 x = _mm_set_ss(l.level);
  for (;;) {
    x = _mm_add_ss(_mm_mul_ss(_mm_sub_ss(toward, x), c), x);
    // (A NaN stays. The tests on the low lane's value, not the comparison
    // intrinsics, whose results the compiler keeps in a register before
    // it branches on them.)
    if (S == AdsrStage::Attack ? _mm_cvtss_f32(x) >= edge : _mm_cvtss_f32(x) <= edge) {
      if constexpr (S == AdsrStage::Attack) x = one;
      if constexpr (S == AdsrStage::Release) x = zero;
      emit(i, _mm_min_ss(one, _mm_max_ss(zero, x)));
      ++i;
      l.stage = S == AdsrStage::Attack  ? AdsrStage::Decay
                : S == AdsrStage::Decay ? AdsrStage::Sustain
                                        : AdsrStage::Idle;
      break;
    }
    emit(i, _mm_min_ss(one, _mm_max_ss(zero, x)));
    ++i;
    if (i >= end) break;
  }
  l.level = _mm_cvtss_f32(x);
  return i;
}

}  // namespace qz::synth::adsr_detail
