#include "fx-core/oversample/filters.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

#include <immintrin.h>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::fx::oversample {

namespace {

constexpr std::size_t kMaxTerms = 23;

float lowpass_tap(std::size_t i, float c, float z) noexcept {
  const float h = static_cast<float>(i) - c;
  const float s = h != 0.0f ? std::sin(1.3665929f * h) / (std::numbers::pi_v<float> * h) : 0.435f;
  const float r = h / c;
  const double x = std::sqrt(std::max(static_cast<double>(1.0f - r * r), 0.0)) * 7.0 * 0.5;
  const auto t = static_cast<float>(bessel_i0_half(x));
  return s * (t / z);
}

}  // namespace

double bessel_i0_half(double half) noexcept {
  double sum = 1.0;
  double term = 1.0;
  for (std::size_t j = 1; j <= kMaxTerms; ++j) {
    const double q = half / static_cast<double>(j);
    term = q * q * term;
    sum += term;
    if (term < sum * 1e-12) break;
  }
  return sum;
}

float lowpass_normaliser() noexcept { return static_cast<float>(bessel_i0_half(3.5)); }

std::vector<float> kaiser_sinc_kernel(std::size_t n, float c, float z) {
  std::vector<float> taps(n);
  for (std::size_t i = 0; i < n; ++i) taps[i] = lowpass_tap(i, c, z);
  return taps;
}

std::array<float, kLowpassTaps> kaiser_kernel79() noexcept {
  const float z = lowpass_normaliser();
  std::array<float, kLowpassTaps> taps{};
  for (std::size_t i = 0; i < kLowpassTaps; ++i) taps[i] = lowpass_tap(i, kLowpassCentre, z);
  return taps;
}

HalfbandKernel kaiser_sinc_kernel24() noexcept {
  const double norm = bessel_i0_half(4.0);
  HalfbandKernel k{};
  for (std::size_t j = 0; j < kHalfbandTaps; ++j) {
    const float f = 2.0f * static_cast<float>(j) - 23.0f;
    const float sinc = std::sin(f * std::numbers::pi_v<float> / 2.0f) / (f * std::numbers::pi_v<float>);
    const float r = f / 23.0f;
    const double window = bessel_i0_half(4.0 * std::sqrt(std::max(static_cast<double>(1.0f - r * r), 0.0))) / norm;
    k[j] = sinc * static_cast<float>(window);
  }
  return k;
}

std::array<float, 2> HalfbandInterpolator::step(const HalfbandKernel& k, float x) noexcept {
  position_ = static_cast<std::uint8_t>((position_ + 1) & 31);
  ring_[position_] = x;
  float acc = 0.0f;
  for (std::size_t j = 0; j < kHalfbandTaps; ++j) acc += k[j] * ring_[(position_ - j) & 31];
  return {2.0f * acc, ring_[(position_ - 11u) & 31]};
}

void HalfbandInterpolator::step_pair(const HalfbandKernel& k, HalfbandInterpolator& a, float xa,
                                     HalfbandInterpolator& b, float xb, std::array<float, 2>& ya,
                                     std::array<float, 2>& yb) noexcept {
  a.position_ = static_cast<std::uint8_t>((a.position_ + 1) & 31);
  a.ring_[a.position_] = xa;
  b.position_ = static_cast<std::uint8_t>((b.position_ + 1) & 31);
  b.ring_[b.position_] = xb;
  float acc_a = 0.0f;
  float acc_b = 0.0f;
  for (std::size_t j = 0; j < kHalfbandTaps; ++j) {
    acc_a += k[j] * a.ring_[(a.position_ - j) & 31];
    acc_b += k[j] * b.ring_[(b.position_ - j) & 31];
  }
  ya = {2.0f * acc_a, a.ring_[(a.position_ - 11u) & 31]};
  yb = {2.0f * acc_b, b.ring_[(b.position_ - 11u) & 31]};
}

void HalfbandInterpolator::process(const HalfbandKernel& k, std::span<const float> input,
                                   std::span<float> output) noexcept {
  const std::size_t n = std::min(input.size(), output.size() / 2);
  for (std::size_t i = 0; i < n; ++i) {
    const std::array<float, 2> y = step(k, input[i]);
    output[2 * i] = y[0];
    output[2 * i + 1] = y[1];
  }
}

float HalfbandDecimator::sum(const HalfbandKernel& k) const noexcept {
  const float* w = ring_.data() + position_ + 64;
  // The products k[j] w[-2j] four at a time (the even lanes of two loads,
  // newest first), then added in tap order after the centre tap.
  alignas(16) std::array<float, kHalfbandTaps> products;
#pragma GCC unroll 6
  for (std::size_t j = 0; j < kHalfbandTaps; j += 4) {
    const float* newest = w - 2 * static_cast<std::ptrdiff_t>(j);
    const __m128 a = _mm_loadu_ps(newest - 3);
    const __m128 b = _mm_loadu_ps(newest - 7);
    const __m128 samples = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 3, 1, 3));
    _mm_store_ps(products.data() + j, _mm_mul_ps(_mm_loadu_ps(k.data() + j), samples));
  }
  asm("" : : "r"(products.data()) : "memory");  // one add from memory each
  float acc = 0.5f * w[-23];
#pragma GCC unroll 24
  for (std::size_t j = 0; j < kHalfbandTaps; ++j) acc += products[j];
  return acc;
}

void HalfbandDecimator::sum_pair(const HalfbandKernel& k, const HalfbandDecimator& a, const HalfbandDecimator& b,
                                 float& sa, float& sb) noexcept {
  const float* wa = a.ring_.data() + a.position_ + 64;
  const float* wb = b.ring_.data() + b.position_ + 64;
  float acc_a = 0.5f * wa[-23];
  float acc_b = 0.5f * wb[-23];
#pragma GCC unroll 24
  for (std::size_t j = 0; j < kHalfbandTaps; ++j) {
    const auto back = 2 * static_cast<std::ptrdiff_t>(j);
    acc_a += k[j] * wa[-back];
    acc_b += k[j] * wb[-back];
  }
  sa = acc_a;
  sb = acc_b;
}

void HalfbandDecimator::process(const HalfbandKernel& k, std::span<const float> input,
                                std::span<float> output) noexcept {
  const std::size_t n = std::min(input.size() / 2, output.size());
  for (std::size_t i = 0; i < n; ++i) {
    push(input[2 * i]);
    push(input[2 * i + 1]);
    output[i] = sum(k);
  }
}

FirDecimator::FirDecimator(std::span<const float> taps) noexcept : count_(std::min(taps.size(), kFirCapacity)) {
  QZ_CHECK(taps.size() <= kFirCapacity, "a FIR decimator holds at most 128 taps");
  std::copy_n(taps.begin(), count_, taps_.begin());
  std::reverse_copy(taps_.begin(), taps_.begin() + static_cast<std::ptrdiff_t>(count_), reversed_.begin());
}

namespace {

// The FIR sum over a window given oldest sample first against the taps
// reversed: the products four at a time (no lane shuffles), then added
// newest first, so each product and the order of the additions are those
// of the plain sum over the taps newest sample first. Reads up to three
// lanes past the window and the taps (never added). A fixed count unrolls.
template <std::size_t Count>
[[gnu::always_inline]] inline float reversed_sum(const float* reversed, const float* oldest,
                                                 std::size_t count) noexcept {
  const std::size_t n = Count != 0 ? Count : count;
  alignas(16) std::array<float, kFirCapacity + 4> products;
#pragma GCC unroll 32
  for (std::size_t i = 0; i < n; i += 4) {
    _mm_store_ps(products.data() + i, _mm_mul_ps(_mm_load_ps(reversed + i), _mm_loadu_ps(oldest + i)));
  }
  // Read the products back from memory (one add each) rather than let the
  // compiler move them between registers lane by lane.
  asm("" : : "r"(products.data()) : "memory");
  float acc = 0.0f;
#pragma GCC unroll 128
  for (std::size_t i = 0; i < n; ++i) acc += products[n - 1 - i];
  return acc;
}

}  // namespace

float FirDecimator::step(float first, float second) noexcept {
  store(first);
  store(second);
  if (count_ == 0) return 0.0f;
  const float* oldest = ring_.data() + position_ + kFirCapacity - (count_ - 1);
  // The oversampler's kernel length, unrolled.
  if (count_ == kLowpassTaps) return reversed_sum<kLowpassTaps>(reversed_.data(), oldest, count_);
  return reversed_sum<0>(reversed_.data(), oldest, count_);
}

void FirDecimator::step_pair(FirDecimator& a, float a0, float a1, FirDecimator& b, float b0, float b1, float& ya,
                             float& yb) noexcept {
  QZ_CHECK(a.count_ == b.count_, "paired decimators have kernels of one length");
  a.store(a0);
  a.store(a1);
  b.store(b0);
  b.store(b1);
  const float* wa = a.ring_.data() + a.position_ + kFirCapacity;
  const float* wb = b.ring_.data() + b.position_ + kFirCapacity;
  float acc_a = 0.0f;
  float acc_b = 0.0f;
  for (std::size_t j = 0; j < a.count_; ++j) {
    const auto back = static_cast<std::ptrdiff_t>(j);
    acc_a += a.taps_[j] * wa[-back];
    acc_b += b.taps_[j] * wb[-back];
  }
  ya = acc_a;
  yb = acc_b;
}

namespace {

// Frames of a group: lanes of one AVX vector.
constexpr std::size_t kGroup = 8;
// The longest kernel a group takes: its first frame's oldest sample is
// count + 13 samples before the last frame's newest, within the ring's
// 127 earlier samples.
constexpr std::size_t kGroupTaps = kFirCapacity - 2 * kGroup + 2;

const bool kGroupLanes = cpu::features().avx;

// `count` samples (at most `Capacity`) stored as that many single stores
// would: each at the next position of a ring of `Capacity` written twice
// (at i and i + Capacity), copied in at most two contiguous stretches.
template <std::size_t Capacity>
void store_block(float* ring, std::uint8_t& position, const float* x, std::size_t count) noexcept {
  const std::size_t start = (position + 1u) & (Capacity - 1);
  const std::size_t first = std::min(count, Capacity - start);
  for (std::size_t i = 0; i < first; ++i) {
    ring[start + i] = x[i];
    ring[start + Capacity + i] = x[i];
  }
  for (std::size_t i = first; i < count; ++i) {
    ring[i - first] = x[i];
    ring[i - first + Capacity] = x[i];
  }
  position = static_cast<std::uint8_t>((position + count) & (Capacity - 1));
}

// Eight frames' sums, frame g in lane g, from the samples u[0 .. count + 13]
// (the first frame's oldest to the last frame's newest): lane g's sample j
// before its newest is u[count - 1 + 2g - j], so tap j reads one vector of
// every other sample, taken from the even or odd samples of u. Each lane
// adds its products newest first from 0, as step() does.
template <std::size_t Count>
[[gnu::target("avx")]] [[gnu::always_inline]] inline void group_sums(const float* taps, std::size_t count,
                                                                     const float* u, float* out) noexcept {
  const std::size_t n = Count != 0 ? Count : count;
  const std::size_t len = n + 2 * kGroup - 2;
  alignas(32) std::array<float, (kGroupTaps + 2 * kGroup) / 2 + kGroup> even;
  alignas(32) std::array<float, (kGroupTaps + 2 * kGroup) / 2 + kGroup> odd;
  std::size_t t = 0;
  for (; t + 8 <= len; t += 8) {
    const __m128 a = _mm_loadu_ps(u + t);
    const __m128 b = _mm_loadu_ps(u + t + 4);
    _mm_storeu_ps(even.data() + t / 2, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(odd.data() + t / 2, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  for (; t < len; ++t) ((t & 1) != 0 ? odd : even)[t / 2] = u[t];
  __m256 acc = _mm256_setzero_ps();
#pragma GCC unroll 128
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t q = n - 1 - j;
    const float* samples = ((q & 1) != 0 ? odd.data() : even.data()) + q / 2;
    acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_broadcast_ss(taps + j), _mm256_loadu_ps(samples)));
  }
  _mm256_storeu_ps(out, acc);
}

[[gnu::target("avx")]] void group_sums_any(const float* taps, std::size_t count, const float* u, float* out) noexcept {
  group_sums<0>(taps, count, u, out);
}

[[gnu::target("avx")]] void group_sums_lowpass(const float* taps, const float* u, float* out) noexcept {
  group_sums<kLowpassTaps>(taps, kLowpassTaps, u, out);
}

// Sixteen frames' sums of the oversampler's kernel in two vectors of eight,
// frame g in lane g of the first and g - 8 of the second, from the samples
// u[0 .. kLowpassTaps + 29]: each vector group_sums' sums of its eight
// frames. The two share each tap and their sums advance side by side.
[[gnu::target("avx")]] void group_sums16_lowpass(const float* taps, const float* u, float* out) noexcept {
  constexpr std::size_t kLen = kLowpassTaps + 4 * kGroup - 2;
  static_assert(kLen <= kFirCapacity, "sixteen frames' samples lie in the ring's window");
  alignas(32) std::array<float, kLen / 2 + kGroup> even;
  alignas(32) std::array<float, kLen / 2 + kGroup> odd;
  std::size_t t = 0;
  for (; t + 8 <= kLen; t += 8) {
    const __m128 a = _mm_loadu_ps(u + t);
    const __m128 b = _mm_loadu_ps(u + t + 4);
    _mm_storeu_ps(even.data() + t / 2, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(odd.data() + t / 2, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  for (; t < kLen; ++t) ((t & 1) != 0 ? odd : even)[t / 2] = u[t];
  __m256 first = _mm256_setzero_ps();
  __m256 second = _mm256_setzero_ps();
#pragma GCC unroll 128
  for (std::size_t j = 0; j < kLowpassTaps; ++j) {
    const std::size_t q = kLowpassTaps - 1 - j;
    const float* samples = ((q & 1) != 0 ? odd.data() : even.data()) + q / 2;
    const __m256 tap = _mm256_broadcast_ss(taps + j);
    first = _mm256_add_ps(first, _mm256_mul_ps(tap, _mm256_loadu_ps(samples)));
    second = _mm256_add_ps(second, _mm256_mul_ps(tap, _mm256_loadu_ps(samples + kGroup)));
    // Both sums in registers every fourth tap, so that their chains
    // advance together and each tap is broadcast once, where the compiler
    // would run the first chain through and keep every tap on the stack
    // for the second (the sums' operations and order are the same).
    if (j % 4 == 3) asm("" : "+x"(first), "+x"(second));
  }
  _mm256_storeu_ps(out, first);
  _mm256_storeu_ps(out + kGroup, second);
}

// 8 x V half-band sums, sum l in lane l % 8 of vector l / 8, from the
// samples u[0 .. 44 + 16 V] (the first sum's oldest to the last sum's
// newest): sum l's newest is u[46 + 2l], so tap j reads the even samples
// of u from 23 - j and the centre the odd ones from 11. Each lane starts
// from half its centre and adds its products in tap order, as sum() does;
// the V vectors' sums advance side by side.
template <std::size_t V>
[[gnu::target("avx")]] [[gnu::always_inline]] inline void halfband_lanes(const HalfbandKernel& k, const float* u,
                                                                         float* out) noexcept {
  constexpr std::size_t kLen = 2 * (kHalfbandTaps - 1) + 2 * (kGroup * V - 1) + 1;
  alignas(32) std::array<float, kLen / 2 + kGroup> even;
  alignas(32) std::array<float, kLen / 2 + kGroup> odd;
  std::size_t t = 0;
  for (; t + 8 <= kLen; t += 8) {
    const __m128 a = _mm_loadu_ps(u + t);
    const __m128 b = _mm_loadu_ps(u + t + 4);
    _mm_storeu_ps(even.data() + t / 2, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(odd.data() + t / 2, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  for (; t < kLen; ++t) ((t & 1) != 0 ? odd : even)[t / 2] = u[t];
  // Named accumulators, so that the vectors' chains stay interleaved tap
  // by tap (an array of them lets the compiler run one after another).
  static_assert(V >= 1 && V <= 4, "one to four vectors");
  const __m256 half = _mm256_set1_ps(0.5f);
  __m256 a0 = _mm256_mul_ps(half, _mm256_loadu_ps(odd.data() + 11)), a1 = a0, a2 = a0, a3 = a0;
  if constexpr (V > 1) a1 = _mm256_mul_ps(half, _mm256_loadu_ps(odd.data() + 11 + kGroup));
  if constexpr (V > 2) a2 = _mm256_mul_ps(half, _mm256_loadu_ps(odd.data() + 11 + 2 * kGroup));
  if constexpr (V > 3) a3 = _mm256_mul_ps(half, _mm256_loadu_ps(odd.data() + 11 + 3 * kGroup));
#pragma GCC unroll 24
  for (std::size_t j = 0; j < kHalfbandTaps; ++j) {
    const __m256 tap = _mm256_broadcast_ss(k.data() + j);
    const float* samples = even.data() + 23 - j;
    a0 = _mm256_add_ps(a0, _mm256_mul_ps(tap, _mm256_loadu_ps(samples)));
    if constexpr (V > 1) a1 = _mm256_add_ps(a1, _mm256_mul_ps(tap, _mm256_loadu_ps(samples + kGroup)));
    if constexpr (V > 2) a2 = _mm256_add_ps(a2, _mm256_mul_ps(tap, _mm256_loadu_ps(samples + 2 * kGroup)));
    if constexpr (V > 3) a3 = _mm256_add_ps(a3, _mm256_mul_ps(tap, _mm256_loadu_ps(samples + 3 * kGroup)));
    // The sums in registers every fourth tap, as group_sums16_lowpass keeps
    // its two (the compiler would otherwise run the chains one after
    // another, keeping every tap on the stack).
    if (j % 4 == 3) {
      if constexpr (V == 2) asm("" : "+x"(a0), "+x"(a1));
      if constexpr (V == 3) asm("" : "+x"(a0), "+x"(a1), "+x"(a2));
      if constexpr (V == 4) asm("" : "+x"(a0), "+x"(a1), "+x"(a2), "+x"(a3));
    }
  }
  _mm256_storeu_ps(out, a0);
  if constexpr (V > 1) _mm256_storeu_ps(out + kGroup, a1);
  if constexpr (V > 2) _mm256_storeu_ps(out + 2 * kGroup, a2);
  if constexpr (V > 3) _mm256_storeu_ps(out + 3 * kGroup, a3);
}

[[gnu::target("avx")]] void halfband_sums(const HalfbandKernel& k, const float* u, float* out) noexcept {
  halfband_lanes<1>(k, u, out);
}

[[gnu::target("avx")]] void halfband_sums32(const HalfbandKernel& k, const float* u, float* out) noexcept {
  halfband_lanes<4>(k, u, out);
}

}  // namespace

void HalfbandDecimator::run(const HalfbandKernel& k, std::span<const float> input, std::span<float> output) noexcept {
  const std::size_t n = std::min(input.size() / 2, output.size());
  std::size_t s = 0;
  if (kGroupLanes) {
    for (; s + 4 * kGroup <= n; s += 4 * kGroup) {
      // The ring's 45 newest samples, then the inputs of the 32 sums.
      alignas(32) std::array<float, 45 + 8 * kGroup> u;
      std::copy_n(ring_.data() + position_ + 64 - 44, 45, u.begin());
      std::copy_n(input.data() + 2 * s, 8 * kGroup, u.begin() + 45);
      halfband_sums32(k, u.data(), output.data() + s);
      store_block<64>(ring_.data(), position_, input.data() + 2 * s, 8 * kGroup);
    }
    for (; s + kGroup <= n; s += kGroup) {
      store_block<64>(ring_.data(), position_, input.data() + 2 * s, 2 * kGroup);
      halfband_sums(k, ring_.data() + position_ + 64 - 60, output.data() + s);
    }
  }
  for (; s < n; ++s) {
    push(input[2 * s]);
    push(input[2 * s + 1]);
    output[s] = sum(k);
  }
}

void FirDecimator::run(std::span<const float> input, std::span<float> output) noexcept {
  const std::size_t frames = std::min(input.size() / 2, output.size());
  std::size_t f = 0;
  if (kGroupLanes && count_ > 0 && count_ <= kGroupTaps) {
    if (count_ == kLowpassTaps) {
      for (; f + 2 * kGroup <= frames; f += 2 * kGroup) {
        store_block<kFirCapacity>(ring_.data(), position_, input.data() + 2 * f, 4 * kGroup);
        group_sums16_lowpass(taps_.data(), ring_.data() + position_ + kFirCapacity - (count_ + 4 * kGroup - 3),
                             output.data() + f);
      }
    }
    for (; f + kGroup <= frames; f += kGroup) {
      store_block<kFirCapacity>(ring_.data(), position_, input.data() + 2 * f, 2 * kGroup);
      const float* u = ring_.data() + position_ + kFirCapacity - (count_ + 2 * kGroup - 3);
      if (count_ == kLowpassTaps) {
        group_sums_lowpass(taps_.data(), u, output.data() + f);
      } else {
        group_sums_any(taps_.data(), count_, u, output.data() + f);
      }
    }
  }
  for (; f < frames; ++f) output[f] = step(input[2 * f], input[2 * f + 1]);
}

void FirDecimator::process(std::span<const float> input, std::span<float> output) noexcept {
  const std::size_t n = std::min(input.size() / 2, output.size());
  for (std::size_t i = 0; i < n; ++i) output[i] = step(input[2 * i], input[2 * i + 1]);
}

void FirDecimator::clear() noexcept {
  ring_.fill(0.0f);
  position_ = 0;
}

Oversampler::Oversampler(std::uint8_t mode, std::size_t taps)
    : mode_(mode), fir_(kaiser_lowpass_kernel(taps, lowpass_normaliser())), halfband_(kaiser_sinc_kernel24()) {
  QZ_CHECK(mode <= 2, "an oversampler's factor mode is 0, 1 or 2");
}

float Oversampler::process_sample(std::span<const float> block) noexcept {
  QZ_CHECK(block.size() >= factor(), "an oversampled block holds the factor's samples");
  switch (mode_) {
    case 0: return block[0];
    case 1: return fir_.step(block[0], block[1]);
    default: {
      decimator_.push(block[0]);
      decimator_.push(block[1]);
      const float a = decimator_.sum(halfband_);
      decimator_.push(block[2]);
      decimator_.push(block[3]);
      const float b = decimator_.sum(halfband_);
      return fir_.step(a, b);
    }
  }
}

void Oversampler::decimate_run(std::span<const float> blocks, std::span<float> output) noexcept {
  const std::size_t n = factor();
  QZ_CHECK(blocks.size() == output.size() * n, "an oversampled run holds the factor's samples a frame");
  switch (mode_) {
    case 0: {
      for (std::size_t f = 0; f < output.size(); ++f) output[f] = blocks[f];
      return;
    }
    case 1: {
      fir_.run(blocks, output);
      return;
    }
    default: {
      // The half-band sums two a frame, then the FIR decimator over them.
      constexpr std::size_t kChunk = 32;
      std::array<float, 2 * kChunk> sums;
      for (std::size_t first = 0; first < output.size(); first += kChunk) {
        const std::size_t m = std::min(kChunk, output.size() - first);
        decimator_.run(halfband_, blocks.subspan(4 * first, 4 * m), std::span<float>(sums).first(2 * m));
        fir_.run(std::span<const float>(sums).first(2 * m), output.subspan(first, m));
      }
      return;
    }
  }
}

bool Oversampler::copy_state_from(const Oversampler& other) noexcept {
  if (other.mode_ != mode_) return false;
  QZ_CHECK(other.fir_.taps().size() == fir_.taps().size(), "oversamplers of a pair have kernels of one length");
  fir_ = other.fir_;
  halfband_ = other.halfband_;
  decimator_ = other.decimator_;
  return true;
}

FourTimesPath::FourTimesPath() noexcept : fir(kaiser_kernel79()) {}

void FourTimesPath::clear() noexcept {
  up1.clear();
  up2.clear();
  down.clear();
  fir.clear();
}

}  // namespace qz::fx::oversample
