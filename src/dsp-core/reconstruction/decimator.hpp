#pragma once
// The tap sums of the phase-reconstruction decimator: half-band stages that
// halve the rate and a final 129-tap low-pass, with their Kaiser (beta 10)
// design. Every kernel variant keeps the same partial sums in the same
// order, with separate multiplications and additions, so the variant chosen
// for the processor never changes a bit of the output. The decimator owns
// the sample histories and passes windows into them; the kernels read only
// their window and the coefficients and allocate nothing.

#include <array>
#include <cstdint>
#include <span>

namespace qz::dsp {

struct DecimatorCoefficients {
  // The odd taps from the outermost (offset -31) to the innermost (-1); the
  // centre tap 0.5 is implicit.
  std::array<double, 16> halfband{};
  // d0 (offset -64) .. d64 (the centre) of the symmetric 129-tap low-pass.
  std::array<double, 65> fir{};
  // 2: 8-wide kernels (AVX-512F); 1: 4-wide kernels (AVX); 0: portable.
  std::uint8_t kernel_kind = 0;
  std::uint8_t avx2 = 0;
};

namespace Decimator {

inline constexpr std::size_t kHalfbandSpan = 31;  // the odd-phase window holds outputs + 31 samples
inline constexpr std::size_t kFirTaps = 129;

DecimatorCoefficients make();
// The design itself with a given kernel kind (for tests of every variant).
DecimatorCoefficients make_with_kind(std::uint8_t kernel_kind);

// The Kaiser window I0(10 sqrt(max(0, 1 - r^2))) / I0(10).
double kaiser(double r) noexcept;

// One output of the 129-tap low-pass over h0..h128, by the kernel kind.
double symmetric_fir_129(const DecimatorCoefficients& c, std::span<const double, kFirTaps> h) noexcept;
double symmetric_fir_129_scalar(const DecimatorCoefficients& c, std::span<const double, kFirTaps> h) noexcept;
double symmetric_fir_129_avx(const DecimatorCoefficients& c, std::span<const double, kFirTaps> h) noexcept;
double symmetric_fir_129_avx512(const DecimatorCoefficients& c, std::span<const double, kFirTaps> h) noexcept;

// Half-band outputs out[n] = 0.5 q[n] + sum_j c_j (p[n + j] + p[n + 31 - j]);
// p holds out.size() + 31 samples, q one per output.
void halfband_sum_scalar(const DecimatorCoefficients& c, const double* p, const double* q,
                         std::span<double> out) noexcept;
// The block kernels: 4, 8 (seven taps broadcast from memory), 8, 16 and 16
// outputs, 4 or 8 lanes wide (the 8-lane ones need AVX-512F, the others AVX).
void fir_sum_wide(const DecimatorCoefficients& c, const double* p, const double* q, double* out) noexcept;
void fir_sum_wide_seven(const DecimatorCoefficients& c, const double* p, const double* q, double* out) noexcept;
void halfband_sum_wide(const DecimatorCoefficients& c, const double* p, const double* q, double* out) noexcept;
void fir_sum_wide_long(const DecimatorCoefficients& c, const double* p, const double* q, double* out) noexcept;
void halfband_sum_wide_long(const DecimatorCoefficients& c, const double* p, const double* q, double* out) noexcept;

}  // namespace Decimator
}  // namespace qz::dsp
