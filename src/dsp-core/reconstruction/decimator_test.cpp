/*
 * Checks the decimator in three steps: the designed taps against a high-precision design, the
 * portable sums against exact sums, and the vector kernels against the portable sums. The first
 * two allow small rounding tolerances, while the last demands identical bits. Together they tie
 * the vector kernels to the exact results through the portable form. Random inputs come from
 * generators with fixed seeds.
 */
#include "dsp-core/reconstruction/decimator.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"
#include "platform/cpu/cpu.hpp"

// References: the Kaiser (beta 10) designs recomputed in GNU MPFR at 192
// bits (I0 by its series, the sines of the same binary64 arguments), and
// the tap sums exactly.

namespace qz::dsp {
namespace {

using testing::Big;
using testing::Inputs;

// Each series term is the previous one times (x^2 / 4) / k^2. For the largest argument used here,
// x = 10, that factor is 25 / k^2, so terms shrink once k passes 5 and the last ones are
// negligible.
Big i0(const Big& x) {
  const Big q = x * x / Big(4.0);
  Big term(1.0), sum(1.0);
  for (int k = 1; k < 120; ++k) {
    term = term * q / Big(static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

// There is no clamp at zero before the root, so r must lie in -1..1. The callers keep to that: the
// half-band reaches 31/32 and the low-pass exactly 1, where the window is 1 / I0(10).
Big kaiser_exact(double r) {
  const Big inside = Big(1.0) - Big(r) * Big(r);
  return i0(Big(10.0) * testing::sqrt(inside)) / i0(Big(10.0));
}

TEST(Decimator, DesignMatchesThePreciseDesign) {
  const auto c = Decimator::make();
  std::array<Big, 16> hb;
  Big s(0.0);
  for (std::size_t j = 0; j < 16; ++j) {
    // The offsets are the odd numbers from -31 at j = 0 to -1 at j = 15, so the division by l
    // never meets zero.
    const double l = 2.0 * static_cast<double>(j) - 31.0;
    // The angle is rounded to binary64 before it becomes a Big, so the reference takes the sine of
    // that rounded angle rather than of an exact multiple of pi / 2.
    hb[j] = kaiser_exact(l / 32.0) * testing::sin(Big(l * 1.5707963267948966)) / (Big(l) * testing::pi());
    s += hb[j];
  }
  Big sum(0.0);
  for (std::size_t j = 0; j < 16; ++j) {
    // Scaling makes the 16 taps sum to 0.25. Each serves two samples, giving 0.5, and the centre
    // 0.5 completes a gain of 1 for constant input.
    const Big exact = hb[j] * Big(0.25) / s;
    EXPECT_LT(testing::abs(Big(c.halfband[j]) - exact).to_double(), 8e-15 * std::fabs(c.halfband[j]) + 1e-18) << j;
    sum += Big(c.halfband[j]);
  }
  EXPECT_LT(testing::abs(sum - Big(0.25)).to_double(), 1e-15);
  std::array<Big, 65> fir;
  Big half(0.0);
  for (std::size_t j = 0; j < 65; ++j) {
    const double o = static_cast<double>(j) - 64.0;
    // At the centre the quotient would be 0/0, so its limit 1.36659280431156 / pi = 0.435 is used.
    fir[j] = j == 64 ? Big(0.435)
                     : kaiser_exact(o / 64.0) * testing::sin(Big(o * 1.36659280431156)) / (Big(o) * testing::pi());
    if (j < 64) half += fir[j];
  }
  // Taps 0 to 63 count twice because the filter is symmetric, and the centre counts once.
  const Big norm = Big(2.0) * half + fir[64];
  Big total(0.0);
  for (std::size_t j = 0; j < 65; ++j) {
    const Big exact = fir[j] / norm;
    EXPECT_LT(testing::abs(Big(c.fir[j]) - exact).to_double(), 2e-14 * std::fabs(c.fir[j]) + 1e-18) << j;
    total += Big(j == 64 ? 1.0 : 2.0) * Big(c.fir[j]);
  }
  EXPECT_LT(testing::abs(total - Big(1.0)).to_double(), 1e-14);
  const auto& f = cpu::features();
  EXPECT_EQ(c.kernel_kind, f.avx512f ? 2 : (f.avx ? 1 : 0));
}

TEST(Decimator, WindowsWithKnownSums) {
  const auto c = Decimator::make_with_kind(0);
  std::array<double, 129> h{};
  h[64] = 1.0;
  EXPECT_EQ(Decimator::symmetric_fir_129_scalar(c, h), c.fir[64]);
  h[64] = 0.0;
  // Samples 0 and 128 share tap 0, so two ones give twice that tap.
  h[0] = h[128] = 1.0;
  EXPECT_EQ(Decimator::symmetric_fir_129_scalar(c, h), 2.0 * c.fir[0]);
  h.fill(0.75);
  EXPECT_NEAR(Decimator::symmetric_fir_129_scalar(c, h), 0.75, 1e-14);
  // Sixteen outputs need 16 + 31 = 47 window samples. Constant input must come back unchanged
  // because the taps have unit gain.
  std::vector<double> p(47, -0.5), q(16, -0.5), out(16);
  Decimator::halfband_sum_scalar(c, p.data(), q.data(), out);
  for (double v : out) EXPECT_NEAR(v, -0.5, 1e-15);
}

TEST(Decimator, SumsMatchTheExactSums) {
  const auto c = Decimator::make_with_kind(0);
  Inputs in(0xdec1);
  std::array<double, 129> h;
  std::vector<double> p(32), q(1), out(1);
  for (int n = 0; n < 100000; ++n) {
    // Every third round shrinks the samples to about 1e-200, which shows that the error bound
    // scales with the input.
    for (auto& v : h) v = in.uniform(-1, 1) * (n % 3 == 0 ? 1e-200 : 1.0);
    const double y = Decimator::symmetric_fir_129_scalar(c, h);
    Big exact = Big(c.fir[64]) * Big(h[64]);
    // The tolerance is relative to the sum of term magnitudes, not to the result, since
    // cancellation can leave a result much smaller than its rounding error would suggest.
    Big scale = testing::abs(exact);
    for (std::size_t j = 0; j < 64; ++j) {
      const Big t = (Big(h[j]) + Big(h[128 - j])) * Big(c.fir[j]);
      exact += t;
      scale += testing::abs(t);
    }
    ASSERT_LE(testing::abs(Big(y) - exact).to_double(), 3e-15 * scale.to_double() + 1e-300) << n;
    for (auto& v : p) v = in.uniform(-4, 4);
    q[0] = in.uniform(-4, 4);
    Decimator::halfband_sum_scalar(c, p.data(), q.data(), out);
    Big hb = Big(0.5) * Big(q[0]);
    Big hs = testing::abs(hb);
    for (std::size_t j = 0; j < 16; ++j) {
      const Big t = Big(c.halfband[j]) * (Big(p[j]) + Big(p[31 - j]));
      hb += t;
      hs += testing::abs(t);
    }
    ASSERT_LE(testing::abs(Big(out[0]) - hb).to_double(), 2e-15 * hs.to_double()) << n;
  }
}

// The enumerator values 0, 1 and 2 are cast directly to the kernel kind, so their order matters.
enum class Kind { Portable, Avx, Avx512 };

class DecimatorVariants : public ::testing::TestWithParam<Kind> {
 protected:
  // Running a kernel without processor support would raise an illegal instruction and end the
  // whole test program, so such cases are skipped.
  void SetUp() override {
    const auto& f = cpu::features();
    if (GetParam() == Kind::Avx && !f.avx) GTEST_SKIP() << "no AVX here";
    if (GetParam() == Kind::Avx512 && !f.avx512f) GTEST_SKIP() << "no AVX-512F here";
  }
};

// Comparing bit patterns separates 0.0 from -0.0 and lets equal NaNs match, neither of which ==
// does.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

TEST_P(DecimatorVariants, GiveThePortableBits) {
  const auto kind = static_cast<std::uint8_t>(GetParam());
  const auto c = Decimator::make_with_kind(kind);
  Inputs in(0xdec2);
  std::array<double, 129> h;
  std::vector<double> p(16 + 31), q(16), expected(16), got(16);
  for (int n = 0; n < 20000; ++n) {
    for (auto& v : h) v = in.scaled(60, true);
    ASSERT_TRUE(same(Decimator::symmetric_fir_129(c, h), Decimator::symmetric_fir_129_scalar(c, h))) << n;
    for (auto& v : p) v = in.scaled(60, true);
    for (auto& v : q) v = in.scaled(60, true);
    Decimator::halfband_sum_scalar(c, p.data(), q.data(), expected);
    using Kernel = void (*)(const DecimatorCoefficients&, const double*, const double*, double*) noexcept;
    // The list stays empty for Portable, where just the dispatching 129-tap call is compared.
    std::vector<std::pair<Kernel, std::size_t>> kernels;
    if (GetParam() == Kind::Avx) {
      kernels = {{Decimator::fir_sum_wide, 4}, {Decimator::fir_sum_wide_seven, 8}, {Decimator::fir_sum_wide_long, 16}};
    } else if (GetParam() == Kind::Avx512) {
      kernels = {{Decimator::halfband_sum_wide, 8}, {Decimator::halfband_sum_wide_long, 16}};
    }
    for (const auto& [kernel, outputs] : kernels) {
      kernel(c, p.data(), q.data(), got.data());
      // Output i depends on neither the block length nor the other outputs, so one 16-output
      // reference serves the shorter kernels; entries of got past the kernel's length are stale.
      for (std::size_t i = 0; i < outputs; ++i) ASSERT_TRUE(same(got[i], expected[i])) << n << " " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, DecimatorVariants, ::testing::Values(Kind::Portable, Kind::Avx, Kind::Avx512),
                         [](const auto& kind) {
                           return kind.param == Kind::Portable ? "Portable"
                                                               : (kind.param == Kind::Avx ? "Avx" : "Avx512");
                         });

}  // namespace
}  // namespace qz::dsp
