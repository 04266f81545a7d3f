#include "fft-core/prepared/prepared_fft.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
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
using StageFn = void (*)(T* re, T* im, const T* cs, const T* sn, std::uint64_t n, std::uint64_t g,
                         std::uint64_t from, std::uint64_t to) noexcept;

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

// By reference: a 32-byte vector passed by value would change the ABI of
// these helpers outside the AVX2 target.
template <class V>
[[gnu::always_inline]] inline void load(V& v, const void* p) noexcept {
  std::memcpy(&v, p, sizeof v);
}

template <class V>
[[gnu::always_inline]] inline void store(void* p, const V& v) noexcept {
  std::memcpy(p, &v, sizeof v);
}

using F4 = float __attribute__((vector_size(16)));
using D2 = double __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));
using D4 = double __attribute__((vector_size(32)));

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

// One butterfly with the scalar arithmetic.
template <class T, bool Inverse>
[[gnu::always_inline]] inline void butterfly(T& ra, T& ia, T& rb, T& ib, T c, T s) noexcept {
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

void bit_reverse_swaps(std::vector<std::uint64_t>& swaps, std::uint32_t bits, std::uint64_t start,
                       std::uint64_t end) {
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
  for (std::uint64_t i = 0; i < n_; ++i) {
    real[i] = real[i] * scale;
    imag[i] = imag[i] * scale;
  }
}

template <class T>
bool PreparedFft<T>::forward(std::span<T> real, std::span<T> imag, FftProgress& progress,
                             std::uint64_t budget) const {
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
