#pragma once
// The C library's binary64 `tan`, `exp2` and `sin`, four arguments at a
// time, with the library's bits. The state-variable filters retune from a
// cutoff that may move every sample, and the grain window's Hann shape
// takes a sine every frame; their pinned renders were made with the
// library's values, so each lane must give exactly them.
//
// The lanes repeat the operations the x86-64 GNU library runs. Its exp2 is
// one form on every processor: x = k/128 + r, 2^(k/128) from a 128-entry
// table (a value and a tail), a degree-5 polynomial in r without fused
// multiply-adds, and 1 + x below 2^-54. Its tan and sin are taken in their
// FMA forms on processors with AVX2 and FMA. tan: the odd polynomial below
// 0.0608, the 186-entry table of points, tangents and cotangents above it,
// and for arguments past 0.787 the reduction by pi/2 in three parts and the
// cotangent of the remainder. sin: x below 2^-26, the odd series below
// 0.126, the 110-row table of sines and cosines at i/128 below 0.8555, the
// cosine of pi/2 - x below 2.4263 and past it the reduction by pi/2 and the
// sine of the remainder. The lanes make the same fused multiply-adds the
// library's build made. The sine and cosine pair repeats the library's
// sincos: both forms at the remainder of one reduction. Its cosine is the
// library's cos; its sine is the library's sin except for a few arguments
// between 0.8555 and 2.4263, where sin takes pi/2 - |x| in another
// rounding (the compiler makes one sincos call of a sin and a cos of one
// argument, so optimised code has sincos's values). Arguments outside the
// ranges the lanes cover (tan: (1.259e-8, 1.5]; exp2: |x| below 512 and
// not NaN; sin: [0, pi] and -0; the pair: |x| below 16), and every argument
// of tan, sin or the pair on a processor without AVX2 and FMA, or of exp2
// without AVX2, are computed by `std::tan`, `std::exp2`, `std::sin` and
// `std::cos` (the pair: `sincos`)
// themselves. The tests compare the lanes with the library over
// the covered ranges.
// Nothing allocates, locks or waits.

#include <span>

namespace qz::filter::elementary {

// y[i] = std::tan(x[i]), bit for bit; the spans have one length (checked).
void library_tan_run(std::span<const double> x, std::span<double> y) noexcept;
// y[i] = std::exp2(x[i]), bit for bit; the spans have one length (checked).
void library_exp2_run(std::span<const double> x, std::span<double> y) noexcept;
// y[i] = std::sin(x[i]), bit for bit; the spans have one length (checked).
void library_sin_run(std::span<const double> x, std::span<double> y) noexcept;
// sincos(x[i], &sine[i], &cosine[i]), bit for bit; the spans have one
// length (checked).
void library_sincos_run(std::span<const double> x, std::span<double> sine, std::span<double> cosine) noexcept;

// The lane members alone, for the tests: each writes all four outputs from
// the four arguments as the lanes compute them, so only arguments inside
// the covered range give the library's bits. Call only when the processor
// has AVX2 (tan and sin: AVX2 and FMA).
void tan_lanes_fma(const double* x, double* y) noexcept;
void sin_lanes_fma(const double* x, double* y) noexcept;
void sincos_lanes_fma(const double* x, double* sine, double* cosine) noexcept;
void exp2_lanes_avx2(const double* x, double* y) noexcept;

}  // namespace qz::filter::elementary
