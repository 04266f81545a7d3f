#pragma once
// The C library's binary32 `tan`, `exp2` and `sin`, eight arguments at a
// time, with the library's bits. Filters whose coefficients move every
// sample take their tangents and ratios from these runs instead of one
// library call a sample, and sine LFOs their values; the pinned renders were
// made with the library's values, so each lane must give exactly them.
//
// The lanes repeat the operations the x86-64 GNU library runs: its tanf (the
// reduction by pi/2 in binary64, then the binary32 kernel with its thirteen
// coefficients and the pi/4 fold above 0.6744) and, on processors where the
// library itself takes its FMA form, its exp2f (a 32-entry table of 2^(i/32)
// and a cubic in binary64, three fused multiply-adds) and its sinf (the
// argument widened to binary64, reduced by pi/2 in one fused step, then the
// sine or cosine polynomial by the quadrant's parity and the quadrant's
// sign). Arguments outside the ranges the lanes cover (tan: [2^-13, 1.5];
// exp2: |x| below 128 and not NaN; sin: |x| below 120), and every argument
// on a processor without AVX2 (exp2 and sin: without AVX2 and FMA), are
// computed by `std::tan`, `std::exp2` and `std::sin` themselves. The tests
// compare every lane with the library over the whole covered ranges.
// Nothing allocates, locks or waits.

#include <span>

namespace qz::filter::elementary {

// y[i] = std::tan(x[i]), bit for bit; the spans have one length (checked).
void library_tan_run(std::span<const float> x, std::span<float> y) noexcept;
// y[i] = std::exp2(x[i]), bit for bit; the spans have one length (checked).
void library_exp2_run(std::span<const float> x, std::span<float> y) noexcept;
// y[i] = std::sin(x[i]), bit for bit; the spans have one length (checked).
void library_sin_run(std::span<const float> x, std::span<float> y) noexcept;

// The lane members alone, for the tests: each writes all eight outputs
// from the eight arguments as the lanes compute them, so only arguments
// inside the covered range give the library's bits. Call only when the
// processor has AVX2 (exp2 and sin: AVX2 and FMA).
void tan_lanes_avx2(const float* x, float* y) noexcept;
void exp2_lanes_avx2(const float* x, float* y) noexcept;
void sin_lanes_avx2(const float* x, float* y) noexcept;

}  // namespace qz::filter::elementary
