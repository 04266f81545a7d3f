#pragma once
// The bound every node output is held to after its kernel runs: a finite
// value clamped to +-kNodeOutputLimit, anything else 0. Nearly every value
// already lies within it, so a span is first tested two (binary64) or four
// (binary32) values at a time and only a span that fails is limited value
// by value; the result is the scalar law's, bit for bit.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include <emmintrin.h>

namespace qz::synth {

inline constexpr float kNodeOutputLimit = 1000000.0f;

namespace output_limit {

template <class T>
T limited(T x) noexcept {
  constexpr T limit = static_cast<T>(kNodeOutputLimit);
  return std::isfinite(x) ? std::clamp(x, -limit, limit) : T{0};
}

// Whether every value lies within the limit (a NaN or an infinity does not).
[[gnu::always_inline]] inline bool within(std::span<const double> x) noexcept {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m128d limit = _mm_set1_pd(static_cast<double>(kNodeOutputLimit));
  __m128d all = _mm_castsi128_pd(_mm_set1_epi64x(-1));
  std::size_t i = 0;
  for (; i + 2 <= x.size(); i += 2) {
    all = _mm_and_pd(all, _mm_cmple_pd(_mm_and_pd(_mm_loadu_pd(x.data() + i), magnitude), limit));
  }
  if (i < x.size()) {
    all = _mm_and_pd(all, _mm_cmple_pd(_mm_and_pd(_mm_load1_pd(x.data() + i), magnitude), limit));
  }
  return _mm_movemask_pd(all) == 3;
}

[[gnu::always_inline]] inline bool within(std::span<const float> x) noexcept {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 limit = _mm_set1_ps(kNodeOutputLimit);
  __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
  std::size_t i = 0;
  for (; i + 4 <= x.size(); i += 4) {
    all = _mm_and_ps(all, _mm_cmple_ps(_mm_and_ps(_mm_loadu_ps(x.data() + i), magnitude), limit));
  }
  for (; i < x.size(); ++i) {
    all = _mm_and_ps(all, _mm_cmple_ps(_mm_and_ps(_mm_load1_ps(x.data() + i), magnitude), limit));
  }
  return _mm_movemask_ps(all) == 15;
}

// Every value limited one by one: the rare span that needs it.
template <class T>
[[gnu::noinline, gnu::cold]] void limit_each(std::span<T> out) noexcept {
  for (T& x : out) x = limited(x);
}

// Every value of `out` limited. A single output (most nodes) is kept after
// one comparison, which a NaN fails. Inlined: the node loops call it for
// every epoch.
template <class T>
[[gnu::always_inline]] inline void limit_all(std::span<T> out) noexcept {
  if (out.size() == 1) {
    if (!(std::abs(out[0]) <= static_cast<T>(kNodeOutputLimit))) out[0] = limited(out[0]);
    return;
  }
  if (!within(std::span<const T>(out))) limit_each(out);
}

}  // namespace output_limit
}  // namespace qz::synth
