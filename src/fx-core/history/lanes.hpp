#pragma once
// Elementwise loops over a block, four samples at a time: the body is
// written once, for one sample (float) and for four (Quad), so that each
// lane takes the scalar's operations in the scalar's order and gives its
// bits. Only for loops whose samples do not depend on each other.

#include <cstddef>
#include <cstring>
#include <type_traits>

#include <xmmintrin.h>

namespace qz::fx::lanes {

using Quad = float __attribute__((vector_size(16)));

template <class T>
[[gnu::always_inline]] inline T load(const float* p) noexcept {
  if constexpr (std::is_same_v<T, float>) {
    return *p;
  } else {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
}
// x in every lane, its bits kept (-0 stays -0, which 0 + x would not keep).
template <class T>
[[gnu::always_inline]] inline T splat(float x) noexcept {
  if constexpr (std::is_same_v<T, float>) {
    return x;
  } else {
    return T{x, x, x, x};
  }
}
[[gnu::always_inline]] inline void store(float* p, float v) noexcept { *p = v; }
[[gnu::always_inline]] inline void store(float* p, Quad v) noexcept { std::memcpy(p, &v, sizeof v); }

// std::clamp's value, std::min(std::max(x, lo), hi), lane by lane: the
// instructions' max (a > b ? a : b) and min (a < b ? a : b) with their
// operands in the order that makes them those comparisons, not a number
// included.
[[gnu::always_inline]] inline float clamp(float x, float lo, float hi) noexcept {
  const float m = x < lo ? lo : x;
  return hi < m ? hi : m;
}
[[gnu::always_inline]] inline Quad clamp(Quad x, float lo, float hi) noexcept {
  return _mm_min_ps(splat<Quad>(hi), _mm_max_ps(splat<Quad>(lo), x));
}

// body.template operator()<Quad>(j) for j = 0, 4, ... while four samples
// remain, then body.template operator()<float>(j) for the rest.
template <class Body>
[[gnu::always_inline]] inline void each(std::size_t n, Body&& body) noexcept {
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) body.template operator()<Quad>(j);
  for (; j < n; ++j) body.template operator()<float>(j);
}

// out[0 .. n) = x, its bits kept.
[[gnu::always_inline]] inline void fill(float* out, std::size_t n, float x) noexcept {
  each(n, [&]<class T>(std::size_t i) { store(out + i, splat<T>(x)); });
}

}  // namespace qz::fx::lanes
