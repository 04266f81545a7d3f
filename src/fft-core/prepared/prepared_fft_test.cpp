/*
 * Checks the prepared transform in float and double against a slow direct sum, then uses whole
 * transforms as the reference for those cut into budgeted slices, and the scalar kernel as the
 * reference for the vector ones. Random signals come from fixed seeds, so a failure repeats. Since
 * transforms work in place, the tests copy the input for each run they compare. A resumable
 * transform keeps its position in an FftProgress, which must start fresh for each new transform
 * and stay with the same buffers until the call returns true.
 */
#include "fft-core/prepared/prepared_fft.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <optional>
#include <vector>

#include "base/seeded_draws.hpp"
#include "base/testing/upper_halves.hpp"

namespace qz::fft {
namespace {

template <class T>
struct Signal {
  std::vector<T> re, im;
};

// Draws re and im alternately in double and narrows last, so one seed gives both precisions the
// same signal up to rounding.
template <class T>
Signal<T> random_signal(std::size_t n, std::uint64_t seed) {
  Signal<T> s{std::vector<T>(n), std::vector<T>(n)};
  base::SeededDraws draws(seed);
  for (std::size_t i = 0; i < n; ++i) {
    s.re[i] = static_cast<T>(draws.unit() - 0.5);
    s.im[i] = static_cast<T>(draws.unit() - 0.5);
  }
  return s;
}

// The direct transform in long double, with exactly reduced angles.
template <class T>
std::vector<std::complex<long double>> direct_dft(const Signal<T>& x, int sign) {
  const std::size_t n = x.re.size();
  std::vector<std::complex<long double>> out(n);
  const long double tau = 6.283185307179586476925286766559L;
  for (std::size_t m = 0; m < n; ++m) {
    std::complex<long double> acc = 0;
    for (std::size_t j = 0; j < n; ++j) {
      // Reducing j * m modulo n in integers keeps the angle below one turn; for n = 1024 the
      // unreduced product would reach about 1022 turns and cost digits.
      const long double angle = sign * tau * static_cast<long double>((j * m) % n) / static_cast<long double>(n);
      acc += std::complex<long double>(x.re[j], x.im[j]) * std::polar(1.0L, angle);
    }
    out[m] = acc;
  }
  return out;
}

// ASSERT_NEAR returns from this helper only, so the calling test goes on after a mismatch; the
// printed index is the frequency.
template <class T>
void expect_near_dft(const Signal<T>& got, const std::vector<std::complex<long double>>& want, double tol) {
  for (std::size_t m = 0; m < want.size(); ++m) {
    ASSERT_NEAR(static_cast<double>(got.re[m]), static_cast<double>(want[m].real()), tol) << m;
    ASSERT_NEAR(static_cast<double>(got.im[m]), static_cast<double>(want[m].imag()), tol) << m;
  }
}

template <class T>
class PreparedFftTyped : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PreparedFftTyped, Precisions);

TYPED_TEST(PreparedFftTyped, ForwardAndInverseMatchTheDirectTransform) {
  using T = TypeParam;
  // The forward transform is unscaled, so its values and rounding errors grow with about sqrt(n)
  // for random input and the tolerance grows along. The inverse divides by n and keeps the plain
  // tolerance.
  const double tol = std::is_same_v<T, float> ? 2e-4 : 1e-12;
  for (std::size_t n : {2u, 4u, 8u, 16u, 64u, 256u, 1024u}) {
    const auto input = random_signal<T>(n, n);
    const PreparedFft<T> plan(n);
    auto x = input;
    plan.forward_whole(x.re, x.im);
    expect_near_dft(x, direct_dft(input, -1), tol * std::sqrt(static_cast<double>(n)));
    auto y = input;
    plan.inverse_whole(y.re, y.im);
    auto want = direct_dft(input, +1);
    // direct_dft leaves out the 1/n that the plan's inverse applies.
    for (auto& v : want) v /= static_cast<long double>(n);
    expect_near_dft(y, want, tol);
    plan.inverse_whole(x.re, x.im);  // round trip
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_NEAR(x.re[i], input.re[i], tol);
      ASSERT_NEAR(x.im[i], input.im[i], tol);
    }
  }
}

TYPED_TEST(PreparedFftTyped, BudgetedSlicesGiveTheWholeTransformBitForBit) {
  using T = TypeParam;
  const std::size_t n = 256;
  const PreparedFft<T> plan(n);
  const auto input = random_signal<T>(n, 7);
  auto whole = input;
  plan.forward_whole(whole.re, whole.im);
  // One unit of budget pays for one swap or one butterfly. For n = 256 there are 120 swaps and 8
  // stages of 128 butterflies, 1144 units in all, so budget 128 needs 9 calls and budget 1000
  // needs 2.
  const std::uint64_t total = plan.swaps().size() + (n / 2) * 8;
  for (std::uint64_t budget :
       {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{128}, std::uint64_t{1000}, ~std::uint64_t{0}}) {
    auto x = input;
    FftProgress progress;
    std::uint64_t calls = 0;
    while (!plan.forward(x.re, x.im, progress, budget)) ++calls;
    // The loop counts only the calls that returned false; this adds the one that finished.
    ++calls;
    EXPECT_EQ(calls, total / budget + (total % budget != 0)) << budget;
    EXPECT_EQ(x.re, whole.re);
    EXPECT_EQ(x.im, whole.im);
    EXPECT_TRUE(plan.forward(x.re, x.im, progress, 5));  // complete stays complete, no work
    EXPECT_EQ(x.re, whole.re);
  }
}

TYPED_TEST(PreparedFftTyped, SmallPlansAndImpulse) {
  using T = TypeParam;
  const PreparedFft<T> two(2);
  EXPECT_TRUE(two.swaps().empty());
  ASSERT_EQ(two.cosines().size(), 1u);
  EXPECT_EQ(two.cosines()[0], T(1));
  EXPECT_EQ(two.sines()[0], T(0));
  // A single butterfly gives 3 + 5 = 8 and 3 - 5 = -2, exact in both precisions.
  std::vector<T> re{T(3), T(5)}, im{T(0), T(0)};
  two.forward_whole(re, im);
  EXPECT_EQ(re, (std::vector<T>{T(8), T(-2)}));

  const PreparedFft<T> four(4);
  // A swap pair packs the lower index in the low 32 bits and its bit reversal in the high 32. Of 0
  // to 3 only 1 (01) and 2 (10) trade places.
  EXPECT_EQ(std::vector<std::uint64_t>(four.swaps().begin(), four.swaps().end()),
            (std::vector<std::uint64_t>{1u | (2ull << 32)}));
  ASSERT_EQ(four.cosines().size(), 3u);
  EXPECT_EQ(four.cosines()[2], four.cosines()[0]);

  const PreparedFft<T> eight(8);
  EXPECT_EQ(std::vector<std::uint64_t>(eight.swaps().begin(), eight.swaps().end()),
            (std::vector<std::uint64_t>{1u | (4ull << 32), 3u | (6ull << 32)}));
  // Size 8 needs 1 + 2 + 4 = 7 cosines and as many sines, one per butterfly position in each
  // stage, and the 2 swaps listed above.
  EXPECT_EQ(PreparedFft<T>::swap_plan_size(8), (FftPlanSize{7, 7, 2}));

  // Index 0 is its own bit reversal, and each butterfly then adds or subtracts a zero product, so
  // nothing rounds and exact comparison is right.
  std::vector<T> impulse(64, T(0)), zero(64, T(0));
  impulse[0] = T(1);
  const PreparedFft<T> plan(64);
  plan.forward_whole(impulse, zero);
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(impulse[i], T(1));
    EXPECT_EQ(zero[i], T(0));
  }
}

// Stricter than ==, which takes -0 and +0 as equal. The size test comes first so that memcmp never
// reads past the shorter vector.
template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Every vector variant against the scalar reference, whole transforms both
// ways and a resumable one whose odd budget leaves stages half done at
// unaligned butterflies.
TYPED_TEST(PreparedFftTyped, EveryKernelGivesTheScalarBitsAtEverySize) {
  using T = TypeParam;
  for (const FftKernel kernel : {FftKernel::Sse2, FftKernel::Avx2}) {
    if (!fft_kernel_available(kernel)) continue;
    for (std::uint64_t n = 2; n <= 65536; n *= 2) {
      const PreparedFft<T> reference(n, FftKernel::Scalar);
      const PreparedFft<T> plan(n, kernel);
      // Without this, a plan that fell back to another kernel could pass while the requested one
      // went untested.
      ASSERT_EQ(plan.kernel(), kernel);
      const auto input = random_signal<T>(n, n + 11);

      auto want = input;
      reference.forward_whole(want.re, want.im);
      auto got = input;
      plan.forward_whole(got.re, got.im);
      ASSERT_TRUE(same_bits(got.re, want.re) && same_bits(got.im, want.im))
          << "forward, kernel " << static_cast<int>(kernel) << ", n " << n;

      auto sliced = input;
      FftProgress progress;
      while (!plan.forward(sliced.re, sliced.im, progress, 37)) {}
      ASSERT_TRUE(same_bits(sliced.re, want.re) && same_bits(sliced.im, want.im))
          << "budgeted, kernel " << static_cast<int>(kernel) << ", n " << n;

      // want and got hold the forward results, just shown to be identical, so both inverses start
      // from the same bits.
      reference.inverse_whole(want.re, want.im);
      plan.inverse_whole(got.re, got.im);
      ASSERT_TRUE(same_bits(got.re, want.re) && same_bits(got.im, want.im))
          << "inverse, kernel " << static_cast<int>(kernel) << ", n " << n;
    }
  }
}

// The AVX2 stages end in the scalar code for the butterflies past the last
// whole vector; baseline code behind them must not find the upper halves of
// the vector registers in use. Budgets that stop inside a stage reach those
// tails, whole transforms check the rest.
TYPED_TEST(PreparedFftTyped, AvxStagesLeaveTheUpperHalvesClear) {
  using T = TypeParam;
  using base::testing::upper_halves_in_use;
  if (!fft_kernel_available(FftKernel::Avx2)) GTEST_SKIP() << "no AVX2";
  // An empty optional means that the state cannot be read, which is different from false; hence
  // the skip here and the comparison with optional(false) below.
  if (!upper_halves_in_use().has_value()) GTEST_SKIP() << "the processor does not report the registers in use";
  for (const std::uint64_t n : {std::uint64_t{16}, std::uint64_t{64}, std::uint64_t{1024}}) {
    const PreparedFft<T> plan(n, FftKernel::Avx2);
    auto x = random_signal<T>(n, n);
    plan.forward_whole(x.re, x.im);
    EXPECT_EQ(upper_halves_in_use(), std::optional<bool>(false)) << "forward, n " << n;
    plan.inverse_whole(x.re, x.im);
    EXPECT_EQ(upper_halves_in_use(), std::optional<bool>(false)) << "inverse, n " << n;
    for (const std::uint64_t budget : {std::uint64_t{37}, std::uint64_t{13}, std::uint64_t{5}}) {
      FftProgress progress;
      // The body runs after each call that stopped early, the point where a stage may be left
      // partly done.
      for (std::uint64_t call = 0; !plan.forward(x.re, x.im, progress, budget); ++call) {
        ASSERT_EQ(upper_halves_in_use(), std::optional<bool>(false))
            << "budgeted, n " << n << ", budget " << budget << ", call " << call;
      }
    }
  }
}

TEST(PreparedFft, DefaultPlansRunTheBestKernel) {
  EXPECT_TRUE(fft_kernel_available(FftKernel::Scalar));
  EXPECT_TRUE(fft_kernel_available(FftKernel::Sse2));
  EXPECT_TRUE(fft_kernel_available(best_fft_kernel()));
  EXPECT_EQ(PreparedFft<float>(64).kernel(), best_fft_kernel());
}

TEST(PreparedFft, BudgetZeroStoresSpanOne) {
  const PreparedFft<float> plan(16);
  // Swapping equal values would not show in re, so swap_position has to prove that no swap ran; a
  // butterfly would show, turning two ones into 2 and 0.
  std::vector<float> re(16, 1.0f), im(16, 0.0f);
  FftProgress progress;
  EXPECT_FALSE(plan.forward(re, im, progress, 0));
  EXPECT_EQ(progress.span, 1u);
  EXPECT_EQ(progress.swap_position, 0u);
  EXPECT_EQ(re, std::vector<float>(16, 1.0f));
}

TEST(PreparedFft, SwapListsOfWholeRanges) {
  for (std::uint32_t b = 1; b <= 12; ++b) {
    std::vector<std::uint64_t> swaps;
    bit_reverse_swaps(swaps, b, 0, std::uint64_t{1} << b);
    // An index stays put when its b bits read the same both ways, which the first half of the
    // bits, rounded up, decides. For b = 3 that is 4 indices, leaving (8 - 4) / 2 = 2 swaps.
    const std::uint64_t fixed = std::uint64_t{1} << ((b + 1) / 2);
    EXPECT_EQ(swaps.size(), ((std::uint64_t{1} << b) - fixed) / 2) << b;
  }
  std::vector<std::uint64_t> swaps;
  // The end of the range is exclusive: index 3 would also give a pair, with 0xC0000000, but is not
  // listed.
  bit_reverse_swaps(swaps, 32, 1, 3);  // no shift at 32 bits
  EXPECT_EQ(swaps, (std::vector<std::uint64_t>{1u | (0x80000000ull << 32), 2u | (0x40000000ull << 32)}));
}

TEST(PreparedFftDeathTest, InvalidSizesAndBuffersStop) {
  for (std::uint64_t n : {0ull, 1ull, 6ull, 12ull}) {
    EXPECT_DEATH(PreparedFft<float>{n}, "FFT size must be a power of two >= 2");
    EXPECT_EQ(check_size(n), "FFT size must be a power of two >= 2");
  }
  // 2^33 is a power of two, so it passes the first check and fails on the limit. 2^32 is still
  // accepted, as its highest index fills 32 bits exactly.
  EXPECT_DEATH(PreparedFft<double>::swap_plan_size(1ull << 33), "FFT size must fit the bit-reversal table");
  EXPECT_EQ(check_size(1ull << 32), "");
  const PreparedFft<double> plan(8);
  std::vector<double> re(8), im(4);
  EXPECT_DEATH(plan.forward_whole(re, im), "FFT buffer lengths 8 and 4 must equal the prepared size 8");
  // Buffers of the right length let the call get past the length check to the progress check.
  std::vector<double> im8(8);
  FftProgress bad{3, 0, 0};
  EXPECT_DEATH(plan.forward(re, im8, bad, 1), "swap position 3 lies beyond the 2 swap pairs");
}

}  // namespace
}  // namespace qz::fft
