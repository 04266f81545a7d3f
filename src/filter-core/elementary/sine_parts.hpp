#pragma once
// The constants both sine members share, and the AVX2 member's entries
// (defined in sine_avx2.cpp, called only when the probe reports AVX2 and
// FMA). Private to the sine files.

#include <cstddef>

namespace qz::filter::elementary::sine_parts {

inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// Adding 1.5 * 2^52 rounds a product below 2^51 to an integer and leaves
// that integer in the low bits of the sum.
inline constexpr double kRoundInteger = 0x1.8p52;
// pi / 2 = kHalfPi1 + kHalfPi2 + kHalfPi3 to about 2^-163.
inline constexpr double kHalfPi1 = 0x1.921fb54442d18p+0;
inline constexpr double kHalfPi2 = 0x1.1a62633145c07p-54;
inline constexpr double kHalfPi3 = -0x1.f1976b7ed8fbcp-110;

// sin r = r + r^3 * S(r^2) and cos r = 1 - r^2 / 2 + r^4 * C(r^2) for
// |r| <= 0.786, lowest order first (sine_coefficients.py, beside this file,
// made them); each leaves under 0.06 * 2^-53 of the result.
inline constexpr double kSin[7] = {-0x1.5555555555555p-3, 0x1.1111111111110p-7,   -0x1.a01a01a01992ap-13,
                                   0x1.71de3a545ef0dp-19, -0x1.ae64540feaf6dp-26, 0x1.61217cc913f00p-33,
                                   -0x1.ab167f4fb1867p-41};
inline constexpr double kCos[6] = {0x1.5555555555555p-5,   -0x1.6c16c16c16962p-10, 0x1.a01a019f4d709p-16,
                                   -0x1.27e4fa163c142p-22, 0x1.1eeb673a2e0cap-29,  -0x1.907c6d159beaap-37};

// The AVX2 member's constants, four copies of each, which it reads as
// memory operands. Defined in sine.cpp, where the member cannot see their
// values and fold them back into a broadcast per use; hidden, so that
// position-independent code addresses them directly instead of through the
// global offset table (through which the compiler copied them all to the
// stack on every pass).
struct alignas(32) Splat {
  double lanes[4];
};
struct VectorConstants {
  Splat sign, bound, two_over_pi, round, half_pi1, half_pi2, half_pi3, half, one;
  Splat sin[7];
  Splat cos[6];
};
extern const VectorConstants kVectorConstants __attribute__((visibility("hidden")));

void sine_run_avx2(const double* x, double* out, std::size_t n) noexcept;
// sine_run_avx2 for arguments all known to be reducible.
void sine_run_within_avx2(const double* x, double* out, std::size_t n) noexcept;
void sine_cosine_run_avx2(const double* x, double* sines, double* cosines, std::size_t n) noexcept;
// The AVX-512F member's (sine_avx512.cpp; called only when the probe
// reports AVX-512F besides AVX2 and FMA).
void sine_run_avx512(const double* x, double* out, std::size_t n) noexcept;
void sine_cosine_run_avx512(const double* x, double* sines, double* cosines, std::size_t n) noexcept;

}  // namespace qz::filter::elementary::sine_parts
