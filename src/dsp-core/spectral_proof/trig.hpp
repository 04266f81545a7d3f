#pragma once
// Rigorous sine and cosine of phases given as exact fractions of a turn: the
// process-wide enclosure of pi, the series on a reduced argument and the
// quadrant rotation. Every returned interval contains the exact value and
// stays inside [-1, 1].

#include <cstdint>
#include <optional>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::dsp::trig {

// Sine interval, then cosine interval.
struct SinCos {
  RealInterval sine;
  RealInterval cosine;
};

// [pi_lo, pi_hi]: the binary64 value just below pi and the next one above.
const RealInterval& pi_enclosure() noexcept;

// Series of sine and cosine for an argument interval of magnitude below
// 2 radians (the callers pass at most pi / 4); none for a wider argument or
// when a term or a remainder bound is not finite.
[[nodiscard]] std::optional<SinCos> sincos_series(const RealInterval& x) noexcept;

// Rotates (sin, cos) by q mod 4 quarter turns; negation is exact.
SinCos rotate_quadrant(const SinCos& v, std::uint32_t q) noexcept;

// The phase n / d turns; none for d = 0 or when the series fails.
[[nodiscard]] std::optional<SinCos> enclose_sincos_rational(std::int64_t n, std::uint64_t d) noexcept;

// Valid for every phase in [start, end] turns: the enclosure at start widened
// by 2 pi (end - start); [-1, 1] for a quarter turn or more; none for a
// non-finite or reversed range.
[[nodiscard]] std::optional<SinCos> enclose_sincos_turns(double start, double end) noexcept;

// 2 pi from the pi enclosure, stepped outward once.
RealInterval two_pi() noexcept;

// The same for an unsigned numerator (the twiddles of long transforms).
[[nodiscard]] std::optional<SinCos> enclose_sincos_rational_unsigned(std::uint64_t n, std::uint64_t d) noexcept;

}  // namespace qz::dsp::trig
