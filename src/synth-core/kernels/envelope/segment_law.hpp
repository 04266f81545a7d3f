#pragma once
// The binary64 function generator's exponential segment curve: after n of N
// samples with curve k the level is
//   start + (target - start) x (e^(k n / N) - 1) / (e^k - 1)
// (a straight line for k = 0), landing exactly on the target at n = N. The
// level is carried in double-double so that long segments do not drift;
// large curves step a recurrence, small ones (|k| <= 2^-8, where the ratio
// loses its digits) evaluate a polynomial of the deviation from the line.
// Start and target are scaled by 2^512 so that levels near the subnormal
// range keep their digits; the result is rounded back to binary64 once, to
// nearest with ties to even, the subnormal grid included.

#include <array>
#include <cstdint>

#include "synth-core/kernels/numeric/double_double.hpp"

namespace qz::synth {

// Curves at or below this magnitude take the polynomial form.
inline constexpr double kSmallCurve = 0x1p-8;

struct SegmentLaw {
  std::array<dd::Dd, 12> small_curve{};  // c0..c11, zero for large curves
  dd::Dd accumulator{};
  double start = 0.0;
  double target = 0.0;
  double growth = 0.0;  // expm1(k / N)
  double step = 0.0;    // expm1(k / N) / expm1(k)
  std::uint64_t n = 0;
  std::uint64_t length = 1;
  double curve = 0.0;

  // A length of 0 is taken as 1.
  static SegmentLaw prepare(double start, double target, std::uint64_t length, double curve) noexcept;
  // The level of the next sample; the target from sample N on.
  double next() noexcept;

  friend bool operator==(const SegmentLaw&, const SegmentLaw&) = default;
};

namespace dd {
// The binary64 nearest to scaled x 2^-512 (ties to even), exact into the
// subnormal range.
double unscale(Dd scaled) noexcept;
// The integer nearest to |x| (ties to even), for |x| below 2^52.
double round_scaled(Dd x) noexcept;
}  // namespace dd

}  // namespace qz::synth
