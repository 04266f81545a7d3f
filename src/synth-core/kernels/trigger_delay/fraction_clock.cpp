#include "synth-core/kernels/trigger_delay/fraction_clock.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/check.hpp"

namespace qz::synth {

namespace {

struct Decomposed {
  std::uint64_t significand;  // 24 bits, the hidden bit included
  int exponent;               // x = significand x 2^exponent
};

// |x| = m x 2^e; the sign is dropped.
Decomposed decompose(float x) noexcept {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t biased = (bits >> 23) & 0xFFu;
  const std::uint32_t fraction_bits = bits & 0x7FFFFFu;
  if (biased == 0) return {fraction_bits, -149};
  return {fraction_bits | 0x800000u, static_cast<int>(biased) - 150};
}

// value << shift as a 256-bit integer. A value that would reach beyond the
// top word saturates to all ones, which is above every cap, so the caller's
// clamp to the cap stays exact.
U256 place(std::uint64_t value, int shift) noexcept {
  QZ_CHECK(shift >= 0 && shift <= 255, "trigger clock: product placed at bit %d, outside 0..255", shift);
  U256 out{};
  if (value == 0) return out;
  const int top = shift + (64 - std::countl_zero(value));  // one past the highest set bit
  if (top > 256) return {~0ull, ~0ull, ~0ull, ~0ull};
  const int word = shift / 64;
  const int bit = shift % 64;
  out[static_cast<std::size_t>(word)] = value << bit;
  if (bit != 0 && word + 1 < 4) out[static_cast<std::size_t>(word + 1)] = value >> (64 - bit);
  return out;
}

// a < b, from the most significant word down.
bool less(const U256& a, const U256& b) noexcept {
  for (int i = 3; i >= 0; --i) {
    const auto k = static_cast<std::size_t>(i);
    if (a[k] != b[k]) return a[k] < b[k];
  }
  return false;
}

U256 add(const U256& a, const U256& b) noexcept {
  U256 out{};
  unsigned char carry = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    unsigned long long sum = 0;
    const bool c1 = __builtin_add_overflow(a[i], b[i], &sum);
    const bool c2 = __builtin_add_overflow(sum, static_cast<unsigned long long>(carry), &sum);
    out[i] = sum;
    carry = static_cast<unsigned char>(c1 || c2);
  }
  if (carry != 0) return {~0ull, ~0ull, ~0ull, ~0ull};  // beyond every cap
  return out;
}

// a - b for a >= b.
U256 subtract(const U256& a, const U256& b) noexcept {
  U256 out{};
  unsigned char borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    unsigned long long diff = 0;
    const bool b1 = __builtin_sub_overflow(a[i], b[i], &diff);
    const bool b2 = __builtin_sub_overflow(diff, static_cast<unsigned long long>(borrow), &diff);
    out[i] = diff;
    borrow = static_cast<unsigned char>(b1 || b2);
  }
  return out;
}

// |x| x rate x 2^160.
U256 scaled_product(float x, const Decomposed& rate) noexcept {
  const Decomposed d = decompose(x);
  return place(d.significand * rate.significand, d.exponent + rate.exponent + 160);
}

}  // namespace

namespace fraction {

TriggerClock clock_for_rate(float sample_rate) noexcept {
  TriggerClock clock;
  const float rate = std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 1536000.0f) : 48000.0f;
  clock.rate = rate;
  const Decomposed r = decompose(rate);
  // 15360000 = 60000 x 256: rate x 60000 x 2^160 = m x 15360000 x 2^(e + 152).
  clock.cap = place(r.significand * 15360000u, r.exponent + 152);
  return clock;
}

std::uint64_t exact_product(const TriggerClock& clock, float time_ms, float offset_ms) noexcept {
  const float offset = std::isfinite(offset_ms) ? std::clamp(offset_ms, -60000.0f, 60000.0f) : 0.0f;
  const Decomposed rate = decompose(clock.rate);
  const U256 p = scaled_product(time_ms, rate);
  const U256 q = scaled_product(offset, rate);
  U256 s{};
  if (std::signbit(offset)) {
    if (less(p, q)) return 0;
    s = subtract(p, q);
  } else {
    s = add(p, q);
  }
  if (less(clock.cap, s)) s = clock.cap;
  const std::uint64_t whole = (s[2] >> 32) | (s[3] << 32);  // bits 160..223
  const bool fraction_left = s[0] != 0 || s[1] != 0 || (s[2] & 0xFFFFFFFFull) != 0;
  return whole / 1000 + ((whole % 1000 != 0 || fraction_left) ? 1 : 0);
}

}  // namespace fraction

}  // namespace qz::synth
