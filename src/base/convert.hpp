#pragma once
// Numeric conversions with the rounding and overflow rules that every module
// shares: float to integer rounds half away from zero and saturates (NaN gives
// 0); tick arithmetic on 64-bit ticks either saturates or is checked.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>

namespace qz::base {

// Rounds half away from zero and saturates to T's range; NaN gives 0.
template <std::integral T, std::floating_point F>
constexpr T round_saturate(F value) noexcept {
  if (std::isnan(value)) return 0;
  const F rounded = std::round(value);  // half away from zero
  // The bounds as F: the lowest is exact (0 or -2^k); the upper bound is
  // compared as 2^bits so that a value equal to it saturates.
  constexpr F lowest = static_cast<F>(std::numeric_limits<T>::lowest());
  constexpr F upper_exclusive = static_cast<F>(std::numeric_limits<T>::max() / 2 + 1) * static_cast<F>(2);
  if (rounded < lowest) return std::numeric_limits<T>::lowest();
  if (rounded >= upper_exclusive) return std::numeric_limits<T>::max();
  return static_cast<T>(rounded);
}

// Truncates toward zero and saturates to T's range; NaN gives 0.
template <std::integral T, std::floating_point F>
constexpr T trunc_saturate(F value) noexcept {
  return round_saturate<T>(std::trunc(value));
}

using Tick = std::uint64_t;

constexpr Tick ticks_add_sat(Tick a, Tick b) noexcept {
  Tick sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<Tick>::max() : sum;
}

constexpr Tick ticks_sub_sat(Tick a, Tick b) noexcept { return a > b ? a - b : 0; }

constexpr Tick ticks_mul_sat(Tick a, Tick b) noexcept {
  Tick product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<Tick>::max() : product;
}

[[nodiscard]] constexpr std::optional<Tick> ticks_add_checked(Tick a, Tick b) noexcept {
  Tick sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

[[nodiscard]] constexpr std::optional<Tick> ticks_sub_checked(Tick a, Tick b) noexcept {
  if (b > a) return std::nullopt;
  return a - b;
}

[[nodiscard]] constexpr std::optional<Tick> ticks_mul_checked(Tick a, Tick b) noexcept {
  Tick product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

// Milliseconds to ticks before rounding: ms × tempo × ticks per quarter / 60000,
// evaluated left to right in binary64.
constexpr double ms_to_ticks_real(double ms, double tempo_bpm, double ticks_per_quarter) noexcept {
  return ms * tempo_bpm * ticks_per_quarter / 60000.0;
}

// Milliseconds to whole ticks, rounded half away from zero and saturated.
constexpr Tick ms_to_ticks(double ms, double tempo_bpm, double ticks_per_quarter) noexcept {
  return round_saturate<Tick>(ms_to_ticks_real(ms, tempo_bpm, ticks_per_quarter));
}

}  // namespace qz::base
