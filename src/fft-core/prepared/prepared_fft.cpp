#include "fft-core/prepared/prepared_fft.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <string>
#include <utility>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::fft {

namespace {

std::uint32_t log2_of(std::uint64_t n) noexcept { return static_cast<std::uint32_t>(std::countr_zero(n)); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint32_t reverse32(std::uint32_t x) noexcept {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
  return __builtin_bswap32(x);
}

void require_valid_size(std::uint64_t n) {
  const auto problem = check_size(n);
  QZ_CHECK(problem.empty(), "%.*s", static_cast<int>(problem.size()), problem.data());
}

template <class T>
constexpr T kTau = T(6.283185307179586);

// Butterflies [from, to) of the stage of span g. Butterfly t joins element
// a = 2t - u and b = a + g, u = t mod g, with the twiddle at n - 2g + u; the
// butterflies of one stage touch disjoint elements, so any grouping of them
// gives the same bits as the reference order.
template <class T>
using StageFn = void (*)(T* re, T* im, const T* cs, const T* sn, std::uint64_t n, std::uint64_t g, std::uint64_t from,
                         std::uint64_t to) noexcept;

template <class T>
void forward_scalar(T* re, T* im, const T* cs, const T* sn, std::uint64_t n, std::uint64_t g, std::uint64_t from,
                    std::uint64_t to) noexcept {
  for (std::uint64_t t = from; t < to; ++t) {
    const std::uint64_t u = t & (g - 1);  // g is a power of two
    const std::uint64_t a = 2 * t - u;
    const std::uint64_t b = a + g;
    const std::uint64_t w = n - 2 * g + u;
    const T c = cs[w], s = sn[w];
    const T tr = c * re[b] + s * im[b];
    const T ti = c * im[b] - s * re[b];
    re[b] = re[a] - tr;
    im[b] = im[a] - ti;
    re[a] = re[a] + tr;
    im[a] = im[a] + ti;
  }
}

template <class T>
void inverse_scalar(T* re, T* im, const T* cs, const T* sn, std::uint64_t n, std::uint64_t g, std::uint64_t from,
                    std::uint64_t to) noexcept {
  for (std::uint64_t t = from; t < to; ++t) {
    const std::uint64_t u = t & (g - 1);
    const std::uint64_t a = 2 * t - u;
    const std::uint64_t b = a + g;
    const std::uint64_t w = n - 2 * g + u;
    const T c = cs[w], s = sn[w];
    const T tr = c * re[b] - s * im[b];
    const T ti = s * re[b] + c * im[b];
    re[b] = re[a] - tr;
    im[b] = im[a] - ti;
    re[a] = re[a] + tr;
    im[a] = im[a] + ti;
  }
}

// Kept out of line so that the vector loops stay small.
template <class T, bool Inverse>
[[gnu::noinline]] void stage_scalar(T* re, T* im, const T* cs, const T* sn, std::uint64_t n, std::uint64_t g,
                                    std::uint64_t from, std::uint64_t to) noexcept {
  if constexpr (Inverse) {
    inverse_scalar(re, im, cs, sn, n, g, from, to);
  } else {
    forward_scalar(re, im, cs, sn, n, g, from, to);
  }
}

// Out of line: the target-neutral vector code cannot inline the intrinsic.
[[gnu::target("avx")]] void clear_upper_halves() noexcept { _mm256_zeroupper(); }

using F4 = float __attribute__((vector_size(16)));
using D2 = double __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));
using D4 = double __attribute__((vector_size(32)));

// The same vectors at their elements' alignment, which may alias them: one
// unaligned full-width move each, where a 32-byte memcpy would become two
// 16-byte ones.
template <class V>
struct Loose;
template <>
struct Loose<F4> {
  using type = float __attribute__((vector_size(16), aligned(4), may_alias));
};
template <>
struct Loose<D2> {
  using type = double __attribute__((vector_size(16), aligned(8), may_alias));
};
template <>
struct Loose<F8> {
  using type = float __attribute__((vector_size(32), aligned(4), may_alias));
};
template <>
struct Loose<D4> {
  using type = double __attribute__((vector_size(32), aligned(8), may_alias));
};

// By reference: a 32-byte vector passed by value would change the ABI of
// these helpers outside the AVX2 target.
// Clang keeps the vector's own alignment through such a type and emits
// aligned moves; its memcpy of one vector is the single unaligned move.
template <class V, class T>
[[gnu::always_inline]] inline void load(V& v, const T* p) noexcept {
#if defined(__clang__)
  __builtin_memcpy(&v, p, sizeof(V));
#else
  v = *reinterpret_cast<const typename Loose<V>::type*>(p);
#endif
}

template <class V, class T>
[[gnu::always_inline]] inline void store(T* p, const V& v) noexcept {
#if defined(__clang__)
  __builtin_memcpy(p, &v, sizeof(V));
#else
  *reinterpret_cast<typename Loose<V>::type*>(p) = v;
#endif
}

template <class V>
struct HalfOf;
template <>
struct HalfOf<F8> {
  using type = F4;
};
template <>
struct HalfOf<D4> {
  using type = D2;
};

// Lanes consecutive butterflies per step: with g a multiple of the lane
// count and t aligned to it, they share one block, so their a, b and twiddle
// indices are consecutive. Each lane does the scalar arithmetic. Stages of a
// smaller span and the unaligned ends of a range go through the scalar code.
// Inlined into each variant so that it compiles for that variant's target.
template <class V, class T, bool Inverse>
[[gnu::always_inline]] inline void stage_vector(T* re, T* im, const T* cs, const T* sn, std::uint64_t n,
                                                std::uint64_t g, std::uint64_t from, std::uint64_t to) noexcept {
  constexpr std::uint64_t kLanes = sizeof(V) / sizeof(T);
  if (g < kLanes) {
    if constexpr (sizeof(V) > 16) {
      // Spans below the lane count but not below half of it: half vectors.
      stage_vector<typename HalfOf<V>::type, T, Inverse>(re, im, cs, sn, n, g, from, to);
    } else {
      stage_scalar<T, Inverse>(re, im, cs, sn, n, g, from, to);
    }
    return;
  }
  const std::uint64_t head = std::min(to, (from + kLanes - 1) & ~(kLanes - 1));
  const std::uint64_t body = head + ((to - head) & ~(kLanes - 1));
  if (from != head) stage_scalar<T, Inverse>(re, im, cs, sn, n, g, from, head);
  for (std::uint64_t t = head; t < body; t += kLanes) {
    const std::uint64_t u = t & (g - 1);
    const std::uint64_t a = 2 * t - u;
    const std::uint64_t b = a + g;
    const std::uint64_t w = n - 2 * g + u;
    V c, s, ra, ia, rb, ib, tr, ti;
    load(c, cs + w);
    load(s, sn + w);
    load(ra, re + a);
    load(ia, im + a);
    load(rb, re + b);
    load(ib, im + b);
    if constexpr (Inverse) {
      tr = c * rb - s * ib;
      ti = s * rb + c * ib;
    } else {
      tr = c * rb + s * ib;
      ti = c * ib - s * rb;
    }
    const V rb_out = ra - tr, ib_out = ia - ti, ra_out = ra + tr, ia_out = ia + ti;
    store(re + b, rb_out);
    store(im + b, ib_out);
    store(re + a, ra_out);
    store(im + a, ia_out);
  }
  // GCC jumps to the baseline tail without clearing the upper halves.
  if constexpr (sizeof(V) > 16) clear_upper_halves();
  if (body != to) stage_scalar<T, Inverse>(re, im, cs, sn, n, g, body, to);
}

template <class T>
struct Vectors;
template <>
struct Vectors<float> {
  using Sse2 = F4;
  using Avx2 = F8;
};
template <>
struct Vectors<double> {
  using Sse2 = D2;
  using Avx2 = D4;
};

template <class T, bool Inverse>
void stage_sse2(T* re, T* im, const T* cs, const T* sn, std::uint64_t n, std::uint64_t g, std::uint64_t from,
                std::uint64_t to) noexcept {
  stage_vector<typename Vectors<T>::Sse2, T, Inverse>(re, im, cs, sn, n, g, from, to);
}

template <class T, bool Inverse>
[[gnu::target("avx2")]] void stage_avx2(T* re, T* im, const T* cs, const T* sn, std::uint64_t n, std::uint64_t g,
                                        std::uint64_t from, std::uint64_t to) noexcept {
  stage_vector<typename Vectors<T>::Avx2, T, Inverse>(re, im, cs, sn, n, g, from, to);
}

// One butterfly with the scalar arithmetic, on scalars or on whole vectors
// (by reference: a 32-byte vector passed by value would change the ABI of
// these helpers outside the AVX2 target).
template <class T, bool Inverse>
[[gnu::always_inline]] inline void butterfly(T& ra, T& ia, T& rb, T& ib, const T& c, const T& s) noexcept {
  T tr, ti;
  if constexpr (Inverse) {
    tr = c * rb - s * ib;
    ti = s * rb + c * ib;
  } else {
    tr = c * rb + s * ib;
    ti = c * ib - s * rb;
  }
  rb = ra - tr;
  ib = ia - ti;
  ra = ra + tr;
  ia = ia + ti;
}

// The stages of span 1 and 2 of a whole transform (n >= 4) in one pass over
// each quad of elements, the same butterflies held in registers.
template <class T, bool Inverse>
void first_two_stages(T* re, T* im, const T* cs, const T* sn, std::uint64_t n) noexcept {
  const T c1 = cs[n - 2], s1 = sn[n - 2];
  const T c20 = cs[n - 4], s20 = sn[n - 4], c21 = cs[n - 3], s21 = sn[n - 3];
  for (std::uint64_t q = 0; q < n; q += 4) {
    T r0 = re[q], r1 = re[q + 1], r2 = re[q + 2], r3 = re[q + 3];
    T i0 = im[q], i1 = im[q + 1], i2 = im[q + 2], i3 = im[q + 3];
    butterfly<T, Inverse>(r0, i0, r1, i1, c1, s1);
    butterfly<T, Inverse>(r2, i2, r3, i3, c1, s1);
    butterfly<T, Inverse>(r0, i0, r2, i2, c20, s20);
    butterfly<T, Inverse>(r1, i1, r3, i3, c21, s21);
    re[q] = r0, re[q + 1] = r1, re[q + 2] = r2, re[q + 3] = r3;
    im[q] = i0, im[q + 1] = i1, im[q + 2] = i2, im[q + 3] = i3;
  }
}

// Whole transforms in the vector variants. The butterflies are the scalar
// ones, lane by lane, but visited in an order that keeps data in registers
// and cache: each block of kRows vectors is loaded once for its first stages
// (the spans below the lane count on transposed lanes, the next ones between
// whole vectors), the larger spans go two stages per pass over memory, and
// sizes beyond a leaf are split depth first so that each leaf's stages run
// while it sits in the level-one cache. The stages of one span touch disjoint
// pairs and every butterfly sees the inputs of the reference order, so the
// bits do not change.

// Square transposes of lanes x lanes vectors, written as target-neutral
// shuffles (the form both GCC and Clang know) so that each variant compiles
// them for its own target.
[[gnu::always_inline]] inline void transpose(F8* r) noexcept {
  F8 t[8], u[8];
  for (int p = 0; p < 8; p += 2) {
    t[p] = __builtin_shufflevector(r[p], r[p + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[p + 1] = __builtin_shufflevector(r[p], r[p + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int p = 0; p < 8; p += 4) {
    for (int q = 0; q < 2; ++q) {
      u[p + q] = __builtin_shufflevector(t[p + q], t[p + q + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      u[p + q + 2] = __builtin_shufflevector(t[p + q], t[p + q + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  }
  for (int q = 0; q < 4; ++q) {
    r[q] = __builtin_shufflevector(u[q], u[q + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    r[q + 4] = __builtin_shufflevector(u[q], u[q + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
  // u holds rows in the order 0, 2, 1, 3 of each half after the second step.
  const F8 r1 = r[1], r5 = r[5];
  r[1] = r[2], r[2] = r1, r[5] = r[6], r[6] = r5;
}

[[gnu::always_inline]] inline void transpose(D4* r) noexcept {
  const D4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 2, 6);
  const D4 t1 = __builtin_shufflevector(r[0], r[1], 1, 5, 3, 7);
  const D4 t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 2, 6);
  const D4 t3 = __builtin_shufflevector(r[2], r[3], 1, 5, 3, 7);
  r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  r[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  r[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

[[gnu::always_inline]] inline void transpose(F4* r) noexcept {
  const F4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
  const F4 t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
  const F4 t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
  const F4 t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
  r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  r[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  r[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

[[gnu::always_inline]] inline void transpose(D2* r) noexcept {
  const D2 t0 = __builtin_shufflevector(r[0], r[1], 0, 2);
  r[1] = __builtin_shufflevector(r[0], r[1], 1, 3);
  r[0] = t0;
}

template <class V, class T>
[[gnu::always_inline]] inline void broadcast(V& v, T x) noexcept {
  for (std::size_t l = 0; l < sizeof(V) / sizeof(T); ++l) v[l] = x;
}

template <class V, class T>
struct Block {
  static constexpr std::uint64_t kLanes = sizeof(V) / sizeof(T);
  static constexpr std::uint64_t kRows = 8;
  static constexpr std::uint64_t kSize = kLanes * kRows;
  // Elements per buffer in a leaf of the depth-first split: both buffers of
  // a leaf fill about 32 KiB.
  static constexpr std::uint64_t kLeaf = 16384 / sizeof(T);
};

// Stages g = 1 .. kSize / 2 of every block of kSize elements in [0, n).
template <class V, class T, bool Inverse>
[[gnu::always_inline]] inline void block_stages(T* re, T* im, const T* cs, const T* sn, std::uint64_t n,
                                                std::uint64_t from, std::uint64_t to) noexcept {
  using B = Block<V, T>;
  constexpr std::uint64_t L = B::kLanes, R = B::kRows;
  // The spans below the lane count use one twiddle per transposed vector.
  V cl[L], sl[L];
  for (std::uint64_t g = 1, q = 0; g < L; g *= 2) {
    for (std::uint64_t u = 0; u < g; ++u, ++q) {
      broadcast(cl[q], cs[n - 2 * g + u]);
      broadcast(sl[q], sn[n - 2 * g + u]);
    }
  }
  for (std::uint64_t o = from; o < to; o += B::kSize) {
    V r[R], i[R];
    for (std::uint64_t p = 0; p < R; ++p) {
      load(r[p], re + o + p * L);
      load(i[p], im + o + p * L);
    }
    for (std::uint64_t j = 0; j < R; j += L) {
      transpose(r + j);
      transpose(i + j);
      // Vector j + q now holds element q of each of the L sub-blocks.
      for (std::uint64_t g = 1, q0 = 0; g < L; q0 += g, g *= 2) {
        for (std::uint64_t q = 0; q < L; ++q) {
          if ((q & g) != 0) continue;
          const std::uint64_t u = q & (g - 1);
          butterfly<V, Inverse>(r[j + q], i[j + q], r[j + q + g], i[j + q + g], cl[q0 + u], sl[q0 + u]);
        }
      }
      transpose(r + j);
      transpose(i + j);
    }
    for (std::uint64_t h = 1; h < R; h *= 2) {  // span g = h * L
      const std::uint64_t g = h * L;
      for (std::uint64_t p = 0; p < R; ++p) {
        if ((p & h) != 0) continue;
        const std::uint64_t w = n - 2 * g + (p & (h - 1)) * L;
        V c, s;
        load(c, cs + w);
        load(s, sn + w);
        butterfly<V, Inverse>(r[p], i[p], r[p + h], i[p + h], c, s);
      }
    }
    for (std::uint64_t p = 0; p < R; ++p) {
      store(re + o + p * L, r[p]);
      store(im + o + p * L, i[p]);
    }
  }
}

// The bit-reversal permutation of a whole transform, the one the swap list
// describes, by tiles: index i of k bits is (a, b, c) with a and c of q =
// log2(lanes) bits and b the m = k - 2q bits between them, and its reversal
// is (rev c, rev b, rev a). The lanes x lanes elements of one b (rows a at a
// stride of n / lanes, lanes c) land transposed in the tile of rev b, so each
// pair of tiles is exchanged with two loads and two transposes per buffer
// instead of one scalar swap per element pair scattered over the buffers.
// Needs k >= 2q.
// Rows loaded in bit-reversed order, so that after the transpose vector r is
// row rev r of the target tile: no lanes need reordering.
template <class V, class T>
[[gnu::always_inline]] inline void load_tile(V* r, const T* x, const std::uint64_t* rev_row, std::uint64_t stride,
                                             std::uint64_t b) noexcept {
  constexpr std::uint64_t L = sizeof(V) / sizeof(T);
  for (std::uint64_t y = 0; y < L; ++y) load(r[y], x + rev_row[y] * stride + b * L);
  transpose(r);
}

template <class V, class T>
[[gnu::always_inline]] inline void store_tile(T* x, const V* r, const std::uint64_t* rev_row, std::uint64_t stride,
                                              std::uint64_t b) noexcept {
  constexpr std::uint64_t L = sizeof(V) / sizeof(T);
  for (std::uint64_t y = 0; y < L; ++y) store(x + y * stride + b * L, r[rev_row[y]]);
}

template <class V, class T>
[[gnu::always_inline]] inline void permute_tiles(T* re, T* im, std::uint64_t n) noexcept {
  constexpr std::uint64_t L = sizeof(V) / sizeof(T);
  constexpr std::uint32_t q = static_cast<std::uint32_t>(std::countr_zero(L));
  const std::uint32_t m = log2_of(n) - 2 * q;
  const std::uint64_t stride = n / L;
  std::uint64_t rev_row[L];
  for (std::uint64_t y = 0; y < L; ++y) rev_row[y] = reverse32(static_cast<std::uint32_t>(y)) >> (32 - q);
  const std::uint64_t middles = std::uint64_t{1} << m;
  for (std::uint64_t b = 0; b < middles; ++b) {
    const std::uint64_t b2 = m == 0 ? 0 : reverse32(static_cast<std::uint32_t>(b)) >> (32 - m);
    if (b2 < b) continue;
    V ra[L], ia[L];
    load_tile(ra, re, rev_row, stride, b);
    load_tile(ia, im, rev_row, stride, b);
    if (b2 == b) {
      store_tile(re, ra, rev_row, stride, b);
      store_tile(im, ia, rev_row, stride, b);
    } else {
      V rb[L], ib[L];
      load_tile(rb, re, rev_row, stride, b2);
      load_tile(ib, im, rev_row, stride, b2);
      store_tile(re, ra, rev_row, stride, b2);
      store_tile(im, ia, rev_row, stride, b2);
      store_tile(re, rb, rev_row, stride, b);
      store_tile(im, ib, rev_row, stride, b);
    }
  }
}

// The stages of span g and 2g over [from, to), a multiple of 4g, in one pass.
template <class V, class T, bool Inverse>
[[gnu::always_inline]] inline void two_stages(T* re, T* im, const T* cs, const T* sn, std::uint64_t n, std::uint64_t g,
                                              std::uint64_t from, std::uint64_t to) noexcept {
  constexpr std::uint64_t L = sizeof(V) / sizeof(T);
  const T* c1 = cs + n - 2 * g;
  const T* s1 = sn + n - 2 * g;
  const T* c2 = cs + n - 4 * g;
  const T* s2 = sn + n - 4 * g;
  for (std::uint64_t a0 = from; a0 < to; a0 += 4 * g) {
    T* r0 = re + a0;
    T* i0 = im + a0;
    for (std::uint64_t u = 0; u < g; u += L) {
      V r[4], i[4], c, s, cb, sb;
      for (std::uint64_t p = 0; p < 4; ++p) {
        load(r[p], r0 + u + p * g);
        load(i[p], i0 + u + p * g);
      }
      load(c, c1 + u);
      load(s, s1 + u);
      butterfly<V, Inverse>(r[0], i[0], r[1], i[1], c, s);
      butterfly<V, Inverse>(r[2], i[2], r[3], i[3], c, s);
      load(c, c2 + u);
      load(s, s2 + u);
      load(cb, c2 + g + u);
      load(sb, s2 + g + u);
      butterfly<V, Inverse>(r[0], i[0], r[2], i[2], c, s);
      butterfly<V, Inverse>(r[1], i[1], r[3], i[3], cb, sb);
      for (std::uint64_t p = 0; p < 4; ++p) {
        store(r0 + u + p * g, r[p]);
        store(i0 + u + p * g, i[p]);
      }
    }
  }
}

template <class V, class T, bool Inverse>
[[gnu::always_inline]] inline void one_stage(T* re, T* im, const T* cs, const T* sn, std::uint64_t n, std::uint64_t g,
                                             std::uint64_t from, std::uint64_t to) noexcept {
  constexpr std::uint64_t L = sizeof(V) / sizeof(T);
  const T* c1 = cs + n - 2 * g;
  const T* s1 = sn + n - 2 * g;
  for (std::uint64_t a0 = from; a0 < to; a0 += 2 * g) {
    for (std::uint64_t u = 0; u < g; u += L) {
      V ra, ia, rb, ib, c, s;
      load(ra, re + a0 + u);
      load(ia, im + a0 + u);
      load(rb, re + a0 + g + u);
      load(ib, im + a0 + g + u);
      load(c, c1 + u);
      load(s, s1 + u);
      butterfly<V, Inverse>(ra, ia, rb, ib, c, s);
      store(re + a0 + u, ra);
      store(im + a0 + u, ia);
      store(re + a0 + g + u, rb);
      store(im + a0 + g + u, ib);
    }
  }
}

// Every stage up to span m / 2 of the sub-transform [o, o + m), m <= leaf.
template <class V, class T, bool Inverse>
[[gnu::always_inline]] inline void leaf_stages(T* re, T* im, const T* cs, const T* sn, std::uint64_t n, std::uint64_t o,
                                               std::uint64_t m) noexcept {
  block_stages<V, T, Inverse>(re, im, cs, sn, n, o, o + m);
  std::uint64_t g = Block<V, T>::kSize;
  for (; 4 * g <= m; g *= 4) two_stages<V, T, Inverse>(re, im, cs, sn, n, g, o, o + m);
  if (2 * g <= m) one_stage<V, T, Inverse>(re, im, cs, sn, n, g, o, o + m);
}

// The sub-transform [o, o + m) after its swaps, depth first above a leaf;
// `self` is the variant's out-of-line entry, which recursion needs.
template <class V, class T, bool Inverse>
using SplitFn = void (*)(T* re, T* im, const T* cs, const T* sn, std::uint64_t n, std::uint64_t o,
                         std::uint64_t m) noexcept;

template <class V, class T, bool Inverse>
[[gnu::always_inline]] inline void split_stages(T* re, T* im, const T* cs, const T* sn, std::uint64_t n,
                                                std::uint64_t o, std::uint64_t m,
                                                SplitFn<V, T, Inverse> self) noexcept {
  using B = Block<V, T>;
  if (m <= B::kLeaf) {
    leaf_stages<V, T, Inverse>(re, im, cs, sn, n, o, m);
  } else if (m == 2 * B::kLeaf) {
    leaf_stages<V, T, Inverse>(re, im, cs, sn, n, o, m / 2);
    leaf_stages<V, T, Inverse>(re, im, cs, sn, n, o + m / 2, m / 2);
    one_stage<V, T, Inverse>(re, im, cs, sn, n, m / 2, o, o + m);
  } else {
    const std::uint64_t q = m / 4;
    for (std::uint64_t k = 0; k < 4; ++k) self(re, im, cs, sn, n, o + k * q, q);
    two_stages<V, T, Inverse>(re, im, cs, sn, n, q, o, o + m);
  }
}

template <class T, bool Inverse>
void split_sse2(T* re, T* im, const T* cs, const T* sn, std::uint64_t n, std::uint64_t o, std::uint64_t m) noexcept {
  using V = typename Vectors<T>::Sse2;
  split_stages<V, T, Inverse>(re, im, cs, sn, n, o, m, &split_sse2<T, Inverse>);
}

template <class T, bool Inverse>
[[gnu::target("avx2")]] void split_avx2(T* re, T* im, const T* cs, const T* sn, std::uint64_t n, std::uint64_t o,
                                        std::uint64_t m) noexcept {
  using V = typename Vectors<T>::Avx2;
  split_stages<V, T, Inverse>(re, im, cs, sn, n, o, m, &split_avx2<T, Inverse>);
}

template <class T>
void permute_sse2(T* re, T* im, std::uint64_t n) noexcept {
  permute_tiles<typename Vectors<T>::Sse2, T>(re, im, n);
}

template <class T>
[[gnu::target("avx2")]] void permute_avx2(T* re, T* im, std::uint64_t n) noexcept {
  permute_tiles<typename Vectors<T>::Avx2, T>(re, im, n);
}

// Both buffers times the inverse's 1/n, each element on its own as in the
// scalar loop; whole vectors, then the rest.
template <class V, class T>
[[gnu::always_inline]] inline void scale_vector(T* re, T* im, std::uint64_t n, T scale) noexcept {
  constexpr std::uint64_t L = sizeof(V) / sizeof(T);
  V k;
  broadcast(k, scale);
  std::uint64_t i = 0;
  for (; i + L <= n; i += L) {
    V r, m;
    load(r, re + i);
    load(m, im + i);
    r = r * k;
    m = m * k;
    store(re + i, r);
    store(im + i, m);
  }
  for (; i < n; ++i) {
    re[i] = re[i] * scale;
    im[i] = im[i] * scale;
  }
}

template <class T>
void scale_sse2(T* re, T* im, std::uint64_t n, T scale) noexcept {
  scale_vector<typename Vectors<T>::Sse2, T>(re, im, n, scale);
}

template <class T>
[[gnu::target("avx2")]] void scale_avx2(T* re, T* im, std::uint64_t n, T scale) noexcept {
  scale_vector<typename Vectors<T>::Avx2, T>(re, im, n, scale);
}

// The permutation and every stage of a whole transform in a vector variant,
// or false (nothing done) where the size is below the variant's block.
template <class T, bool Inverse>
bool whole_stages(FftKernel kernel, T* re, T* im, const T* cs, const T* sn, std::uint64_t n) noexcept {
  switch (kernel) {
    case FftKernel::Scalar: return false;
    case FftKernel::Sse2:
      if (n < Block<typename Vectors<T>::Sse2, T>::kSize) return false;
      permute_sse2(re, im, n);
      split_sse2<T, Inverse>(re, im, cs, sn, n, 0, n);
      return true;
    case FftKernel::Avx2:
      if (n < Block<typename Vectors<T>::Avx2, T>::kSize) return false;
      permute_avx2(re, im, n);
      split_avx2<T, Inverse>(re, im, cs, sn, n, 0, n);
      return true;
  }
  return false;
}

template <class T, bool Inverse>
StageFn<T> stage_for(FftKernel kernel) noexcept {
  switch (kernel) {
    case FftKernel::Scalar: return &stage_scalar<T, Inverse>;
    case FftKernel::Sse2: return &stage_sse2<T, Inverse>;
    case FftKernel::Avx2: return &stage_avx2<T, Inverse>;
  }
  QZ_UNREACHABLE("unknown FFT kernel");
}

}  // namespace

bool fft_kernel_available(FftKernel kernel) noexcept {
  switch (kernel) {
    case FftKernel::Scalar:
    case FftKernel::Sse2: return true;  // the x86-64 baseline
    case FftKernel::Avx2: return cpu::features().avx2;
  }
  return false;
}

FftKernel best_fft_kernel() noexcept {
  static const FftKernel best = cpu::features().avx2 ? FftKernel::Avx2 : FftKernel::Sse2;
  return best;
}

std::string_view check_size(std::uint64_t n) noexcept {
  if (n < 2 || !std::has_single_bit(n)) return "FFT size must be a power of two >= 2";
  if (log2_of(n) > 32) return "FFT size must fit the bit-reversal table";
  return {};
}

void bit_reverse_swaps(std::vector<std::uint64_t>& swaps, std::uint32_t bits, std::uint64_t start, std::uint64_t end) {
  const std::uint32_t shift = (32 - bits) % 32;
  for (std::uint64_t i = start; i < end; ++i) {
    const auto i32 = static_cast<std::uint32_t>(i);
    const std::uint32_t r = reverse32(i32) >> shift;
    if (r > i32) swaps.push_back(std::uint64_t{i32} | (std::uint64_t{r} << 32));
  }
}

template <class T>
FftPlanSize PreparedFft<T>::swap_plan_size(std::uint64_t n) {
  require_valid_size(n);
  const std::uint32_t k = log2_of(n);
  const std::uint64_t fixed = std::uint64_t{1} << ((k + 1) / 2);
  return {n - 1, n - 1, (n - fixed) / 2};
}

template <class T>
PreparedFft<T>::PreparedFft(std::uint64_t n, FftKernel kernel) : n_(n), kernel_(kernel) {
  QZ_CHECK(fft_kernel_available(kernel), "FFT kernel %d does not run on this processor", static_cast<int>(kernel));
  const FftPlanSize sizes = swap_plan_size(n);
  const std::uint32_t k = log2_of(n);
  const std::uint64_t half = n / 2;
  cosine_.reserve(sizes.cosine_entries);
  sine_.reserve(sizes.sine_entries);
  for (std::uint64_t i = 0; i < half; ++i) {
    const T angle = (static_cast<T>(i) * kTau<T>) / static_cast<T>(n);
    cosine_.push_back(std::cos(angle));
    sine_.push_back(std::sin(angle));
  }
  // Later stages reuse the first block's entries, bit for bit.
  for (std::uint32_t s = 1; s < k; ++s) {
    const std::uint64_t stride = std::uint64_t{1} << s;
    for (std::uint64_t i = 0; i < half; i += stride) {
      cosine_.push_back(cosine_[i]);
      sine_.push_back(sine_[i]);
    }
  }
  swaps_.reserve(sizes.swap_pairs);
  bit_reverse_swaps(swaps_, k, 0, n);
}

template <class T>
void PreparedFft<T>::check_buffers(std::span<T> real, std::span<T> imag) const {
  QZ_CHECK(real.size() == n_ && imag.size() == n_, "FFT buffer lengths %zu and %zu must equal the prepared size %llu",
           real.size(), imag.size(), static_cast<unsigned long long>(n_));
}

template <class T>
void PreparedFft<T>::apply_swaps(T* re, T* im, std::uint64_t from, std::uint64_t to) const noexcept {
  for (std::uint64_t p = from; p < to; ++p) {
    const std::uint64_t pair = swaps_[p];
    const std::uint64_t i = pair & 0xffffffffu, r = pair >> 32;
    std::swap(re[i], re[r]);
    std::swap(im[i], im[r]);
  }
}

template <class T>
void PreparedFft<T>::forward_butterflies(T* re, T* im, std::uint64_t span, std::uint64_t from,
                                         std::uint64_t to) const noexcept {
  stage_for<T, false>(kernel_)(re, im, cosine_.data(), sine_.data(), n_, span, from, to);
}

template <class T>
template <bool Inverse>
void PreparedFft<T>::transform_whole(std::span<T> real, std::span<T> imag) const {
  check_buffers(real, imag);
  T* re = real.data();
  T* im = imag.data();
  if (whole_stages<T, Inverse>(kernel_, re, im, cosine_.data(), sine_.data(), n_)) return;
  apply_swaps(re, im, 0, swaps_.size());
  const std::uint64_t half = n_ / 2;
  const StageFn<T> stage = stage_for<T, Inverse>(kernel_);
  std::uint64_t g = 1;
  if (kernel_ != FftKernel::Scalar && n_ >= 4) {
    first_two_stages<T, Inverse>(re, im, cosine_.data(), sine_.data(), n_);
    g = 4;
  }
  for (; g < n_; g *= 2) stage(re, im, cosine_.data(), sine_.data(), n_, g, 0, half);
}

template <class T>
void PreparedFft<T>::forward_whole(std::span<T> real, std::span<T> imag) const {
  transform_whole<false>(real, imag);
}

template <class T>
void PreparedFft<T>::inverse_whole(std::span<T> real, std::span<T> imag) const {
  transform_whole<true>(real, imag);
  const T scale = T(1) / static_cast<T>(n_);
  switch (kernel_) {
    case FftKernel::Scalar:
      for (std::uint64_t i = 0; i < n_; ++i) {
        real[i] = real[i] * scale;
        imag[i] = imag[i] * scale;
      }
      break;
    case FftKernel::Sse2: scale_sse2(real.data(), imag.data(), n_, scale); break;
    case FftKernel::Avx2: scale_avx2(real.data(), imag.data(), n_, scale); break;
  }
}

template <class T>
bool PreparedFft<T>::forward(std::span<T> real, std::span<T> imag, FftProgress& progress, std::uint64_t budget) const {
  check_buffers(real, imag);
  const std::uint64_t pairs = swaps_.size();
  const std::uint64_t half = n_ / 2;
  QZ_CHECK(progress.swap_position <= pairs, "FFT progress swap position %llu lies beyond the %llu swap pairs",
           static_cast<unsigned long long>(progress.swap_position), static_cast<unsigned long long>(pairs));
  QZ_CHECK((progress.span == 0 || (std::has_single_bit(progress.span) && progress.span <= n_)) &&
               progress.stage_position <= half,
           "FFT progress is not a cursor of a transform of size %llu", static_cast<unsigned long long>(n_));
  T* re = real.data();
  T* im = imag.data();

  const std::uint64_t end = std::min(saturating_add(progress.swap_position, budget), pairs);
  apply_swaps(re, im, progress.swap_position, end);
  std::uint64_t left = budget - (end - progress.swap_position);
  progress.swap_position = end;
  if (progress.span == 0) progress.span = 1;
  while (left > 0 && progress.span < n_) {
    const std::uint64_t target = std::min(saturating_add(progress.stage_position, left), half);
    forward_butterflies(re, im, progress.span, progress.stage_position, target);
    left -= target - progress.stage_position;
    if (target == half) {
      progress.span *= 2;
      progress.stage_position = 0;
    } else {
      progress.stage_position = target;
    }
  }
  return progress.span == n_;
}

template class PreparedFft<float>;
template class PreparedFft<double>;

}  // namespace qz::fft
