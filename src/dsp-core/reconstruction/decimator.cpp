/*
 * Computes windowed-sinc filter coefficients, scales them to unit gain and applies them to
 * samples. Each filter is symmetric, so only half of its taps are stored and mirrored samples are
 * added before multiplying. The processor features found at creation decide which 129-tap kernel
 * later calls use.
 */
#include "dsp-core/reconstruction/decimator.hpp"

#include <cmath>

#include "platform/cpu/cpu.hpp"

namespace qz::dsp::Decimator {

namespace {

// Sums the power series of I0, each term derived from the one before, until a term no longer
// matters at double precision.
double bessel_i0(double x) noexcept {
  const double quarter = (x * x) / 4.0;
  double term = 1.0, sum = 1.0;
  for (int k = 1; k <= 63; ++k) {
    const auto kd = static_cast<double>(k);
    term = quarter / (kd * kd) * term;
    sum = sum + term;
    if (term < sum * 0x1p-52) break;
  }
  return sum;
}

}  // namespace

double kaiser(double r) noexcept {
  // Rounding or |r| above 1 could make this negative; the square root then takes 0.
  const double inside = 1.0 - r * r;
  return bessel_i0(10.0 * std::sqrt(inside > 0.0 ? inside : 0.0)) / bessel_i0(10.0);
}

DecimatorCoefficients make_with_kind(std::uint8_t kernel_kind) {
  DecimatorCoefficients c;
  double s = 0.0;
  for (std::size_t j = 0; j < 16; ++j) {
    // Runs over the odd numbers -31 to -1, so the division by l never meets zero.
    const double l = 2.0 * static_cast<double>(j) - 31.0;
    c.halfband[j] = kaiser(l / 32.0) * std::sin(l * 1.5707963267948966) / (l * 3.141592653589793);
    s = s + c.halfband[j];
  }
  // The 16 values add up to 0.25. Mirrored use doubles that to 0.5, and the 0.5 weight on q
  // completes a gain of 1.
  const double scale = 0.25 / s;
  for (auto& v : c.halfband) v = v * scale;

  for (std::size_t j = 0; j < 65; ++j) {
    const double o = static_cast<double>(j) - 64.0;
    c.fir[j] =
        j == 64 ? kaiser(0.0) * 0.435 : kaiser(o / 64.0) * std::sin(o * 1.36659280431156) / (o * 3.141592653589793);
  }
  double half = 0.0;
  for (std::size_t j = 0; j < 64; ++j) half = half + c.fir[j];
  // The first 64 taps count twice, the centre once.
  const double normaliser = 2.0 * half + c.fir[64];
  for (auto& v : c.fir) v = v / normaliser;
  c.kernel_kind = kernel_kind;
  c.avx2 = cpu::features().avx2 ? 1 : 0;
  return c;
}

DecimatorCoefficients make() {
  const auto& f = cpu::features();
  return make_with_kind(f.avx512f ? 2 : (f.avx ? 1 : 0));
}

double symmetric_fir_129_scalar(const DecimatorCoefficients& c, std::span<const double, kFirTaps> h) noexcept {
  double s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (std::size_t m = 0; m < 8; ++m) {
    for (std::size_t r = 0; r < 8; ++r) {
      const std::size_t j = 8 * m + r;
      s[r] = s[r] + (h[j] + h[128 - j]) * c.fir[j];
    }
  }
  // The lanes are added in a fixed order, since floating-point sums depend on it.
  return (((((((s[0] + s[1]) + s[2]) + s[3]) + s[4]) + s[5]) + s[6]) + s[7]) + c.fir[64] * h[64];
}

double symmetric_fir_129(const DecimatorCoefficients& c, std::span<const double, kFirTaps> h) noexcept {
  switch (c.kernel_kind) {
    case 2: return symmetric_fir_129_avx512(c, h);
    case 1: return symmetric_fir_129_avx(c, h);
    default: return symmetric_fir_129_scalar(c, h);
  }
}

void halfband_sum_scalar(const DecimatorCoefficients& c, const double* p, const double* q,
                         std::span<double> out) noexcept {
  // Reads p up to index n + 31, so p must hold 31 values more than out.
  for (std::size_t n = 0; n < out.size(); ++n) {
    double s[4] = {0, 0, 0, 0};
    for (std::size_t m = 0; m < 4; ++m) {
      for (std::size_t r = 0; r < 4; ++r) {
        const std::size_t j = 4 * m + r;
        s[r] = s[r] + c.halfband[j] * (p[n + j] + p[n + 31 - j]);
      }
    }
    out[n] = 0.5 * q[n] + (((s[0] + s[1]) + s[2]) + s[3]);
  }
}

}  // namespace qz::dsp::Decimator
