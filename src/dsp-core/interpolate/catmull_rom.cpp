/*
 * Reads a cubic through the four samples around a position, with indices clamped to the slice so
 * that the end samples repeat, and evaluates it by Horner's rule.
 */
#include "dsp-core/interpolate/catmull_rom.hpp"

#include "base/convert.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qz::dsp::catmull_rom {
namespace {

std::int64_t add_sat(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    // Overflow needs two operands of the same sign, so the sign of b tells the direction.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace

std::optional<Reading> interpolate(std::span<const float> samples, double position) noexcept {
  if (samples.empty() || !std::isfinite(position)) return std::nullopt;
  const double f = std::floor(position);
  const std::int64_t c = base::trunc_saturate<std::int64_t>(f);
  // A slice never holds more than 2^63 samples, so the last index fits.
  const auto last = static_cast<std::int64_t>(samples.size() - 1);
  const auto at = [&](std::int64_t offset) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(add_sat(c, offset), 0, last));
  };
  const std::size_t i1 = at(0);
  const float p0 = samples[at(-1)];
  const float p1 = samples[i1];
  const float p2 = samples[at(1)];
  const float p3 = samples[at(2)];
  // Taken from the unclamped position, so t stays within [0, 1] even beyond the ends.
  const auto t = static_cast<float>(position - f);
  const float a3 = 1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3;
  const float a2 = 2.0f * p2 + (p0 - 2.5f * p1) - 0.5f * p3;
  const float a1 = 0.5f * p2 - 0.5f * p0;
  // t = 0 gives p1, and at t = 1 the coefficients sum to p2, so neighbouring pieces meet.
  return Reading{i1, ((a3 * t + a2) * t + a1) * t + p1};
}

}  // namespace qz::dsp::catmull_rom
