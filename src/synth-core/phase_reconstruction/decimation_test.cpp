/*
 * Checks the point and interval decimators against a high-precision reference that keeps the whole
 * sample history, then checks their zero, fault and non-finite handling. The reference and the
 * decimators each carry state, so the long test feeds them the same blocks in the same order and
 * commits the certified states after each one. The fault and replacement tests start from new
 * states and compare whole states too, which shows what a fault or a replaced value left behind.
 */
#include "synth-core/phase_reconstruction/decimation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/enclosure/packed.hpp"
#include "dsp-core/testing/mpfr_reference.hpp"

// Reference: the decimator written by global sample index (no rings) in
// GNU MPFR at 192 bits: lane j of a stage that has taken P pairs is
// 0.5 odd[P - m + j - 16] + sum_k c_k (even[P - 31 - m + j + k] + even[P - m + j - k]),
// and the output d64 z[64] + sum_k d_k (z[k] + z[128 - k]) over the 129
// newest stage-4 outputs; samples before the start are 0.

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;
using dsp::testing::Inputs;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ReferenceDecimator {
  std::array<std::vector<Big>, 4> even, odd;
  std::vector<Big> final;

  // A negative index stands for a sample before the start and reads 0, as the zeroed rings do.
  static Big at(const std::vector<Big>& v, std::int64_t i) { return i < 0 ? Big(0.0) : v[static_cast<std::size_t>(i)]; }

  Big block(const dsp::DecimatorCoefficients& c, const std::vector<Big>& input) {
    std::vector<Big> x = input;
    std::size_t m = 16;
    for (std::size_t s = 0; s < 4; ++s, m /= 2) {
      for (std::size_t p = 0; p < m; ++p) {
        even[s].push_back(x[2 * p]);
        odd[s].push_back(x[2 * p + 1]);
      }
      const auto pairs = static_cast<std::int64_t>(even[s].size());
      const auto mm = static_cast<std::int64_t>(m);
      std::vector<Big> y;
      for (std::int64_t j = 0; j < mm; ++j) {
        // The newest pair of lane j has index pairs - mm + j, and its centre lies 16 pairs
        // earlier. In the second block's first stage pairs is 32, so lane 0 ends at even[16] and
        // takes odd[0]; in the first block the centre indices run from -16 to -1 and read 0.
        Big v = Big(0.5) * at(odd[s], pairs - mm + j - 16);
        for (std::int64_t k = 0; k < 16; ++k) {
          v = v + Big(c.halfband[static_cast<std::size_t>(k)]) *
                      (at(even[s], pairs - 31 - mm + j + k) + at(even[s], pairs - mm + j - k));
        }
        y.push_back(v);
      }
      x = y;
    }
    final.push_back(x[0]);
    final.push_back(x[1]);
    const auto n = static_cast<std::int64_t>(final.size());
    // z(128) is the newest output and z(0) the oldest of the 129. After the first block n is 2, so
    // z(127) and z(128) are the two outputs and the rest read 0.
    const auto z = [&](std::int64_t t) { return at(final, n - 129 + t); };
    Big out = Big(c.fir[64]) * z(64);
    for (std::int64_t k = 0; k < 64; ++k) out = out + Big(c.fir[static_cast<std::size_t>(k)]) * (z(k) + z(128 - k));
    return out;
  }
};

std::shared_ptr<const DecimatorCoefficientTable> table(bool avx2) {
  auto t = std::make_shared<DecimatorCoefficientTable>();
  t->push_back(dsp::Decimator::make());
  t->back().avx2 = avx2 ? 1 : 0;
  return t;
}

TEST(Decimation, EnclosuresHoldTheExactOutputOverManyBlocks) {
  for (const bool avx2 : {false, true}) {
    if (avx2 && !dsp::packed::vector_available()) continue;
    const auto shared = table(avx2);
    const auto& c = (*shared)[0];
    DecimatorHandle handle = Decimator::new_handle(0, shared);
    auto bounds = DecimatorBounds::new_boxed();
    // A reference follows one input sequence, so the lower ends, upper ends and point values each
    // need their own history.
    ReferenceDecimator low, high, point;
    Inputs in(62131);
    CertifiedDecimation out;
    for (int block = 0; block < 12; ++block) {
      std::array<double, 32> values{};
      std::array<RealInterval, 32> enclosures{};
      std::vector<Big> lo, hi, pt;
      for (std::size_t i = 0; i < 32; ++i) {
        // Blocks 3, 7 and 11 are constant; even-numbered blocks have intervals of zero width and
        // odd ones a width up to about 2^-30.
        values[i] = block % 4 == 3 ? 1.0 : in.uniform(-1.0, 1.0);
        const double w = block % 2 == 0 ? 0.0 : std::ldexp(in.uniform(0.0, 1.0), -30);
        enclosures[i] = {values[i], values[i] + w};
        lo.emplace_back(enclosures[i].lower);
        hi.emplace_back(enclosures[i].upper);
        pt.emplace_back(values[i]);
      }
      Decimator::decimate_certified(handle, *bounds, values, enclosures, out);
      ASSERT_TRUE(out.ok) << block;
      const Big exact_lo = low.block(c, lo), exact_hi = high.block(c, hi), exact = point.block(c, pt);
      EXPECT_TRUE(contains(out.enclosure, exact_lo) && contains(out.enclosure, exact_hi)) << block;
      EXPECT_TRUE(contains(out.enclosure, exact)) << block;
      EXPECT_LE(std::fabs((Big(out.sample) - exact).to_double()), 1e-14) << block;
      const double spread = std::fabs((exact_hi - exact_lo).to_double());
      // Signed terms can cancel in the spread while interval widths add up, so the enclosure may
      // be wider than it; 1e-13 allows for rounding where the spread is 0.
      EXPECT_LE(out.enclosure.upper - out.enclosure.lower, 2.5 * spread + 1e-13) << block;
      // Nothing changed until the caller commits.
      *handle.state = out.point_state;
      *bounds = out.interval_state;
    }
  }
}

TEST(Decimation, ZeroBlockGivesAnExactZero) {
  const auto shared = table(false);
  DecimatorState<RealInterval> state;
  std::array<RealInterval, 32> zeros{};
  const auto r = DecimatorBounds::decimate(state, (*shared)[0], zeros);
  ASSERT_TRUE(r.has_value());
  // Equality needs the zeros to pass through without an outward step; a single widened term would
  // give a nonzero width.
  EXPECT_EQ(*r, (RealInterval{0.0, 0.0}));
}

TEST(Decimation, FaultsNameDecimatorStageAndIndexAndChangeNothing) {
  const auto shared = table(false);
  const auto& c = (*shared)[0];
  {
    DecimatorState<RealInterval> state;
    std::array<RealInterval, 32> in{};
    in[6] = {0.0, kNaN};
    const DecimatorState<RealInterval> before = state;
    const auto r = DecimatorBounds::decimate(state, c, in);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (DecimationFault{DecimationStage::Input, 6}));
    EXPECT_EQ(state, before);
  }
  {
    // Finite inputs too large for the pair sums overflow in stage 1.
    DecimatorState<double> state;
    std::array<double, 32> in{};
    for (std::size_t i = 0; i < 32; i += 2) in[i] = std::numeric_limits<double>::max();
    // A fresh ring pairs every new sample with an old zero; the second
    // block pairs two of them.
    static_cast<void>(Decimator::decimate_checked(state, c, in));
    // In lane 0 the term k = 15 now adds even inputs 0 and 1, both the largest double, and the sum
    // overflows to infinity.
    const auto r = Decimator::decimate_checked(state, c, in);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().stage, DecimationStage::Halfband1);
  }
  DecimatorHandle handle = Decimator::new_handle(0, shared);
  const auto bounds = DecimatorBounds::new_boxed();
  std::array<double, 32> values{};
  std::array<RealInterval, 32> enclosures{};
  for (std::size_t i = 0; i < 32; ++i) values[i] = 0.25;
  CertifiedDecimation out;
  values[3] = std::numeric_limits<double>::infinity();
  Decimator::decimate_certified(handle, *bounds, values, enclosures, out);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.decimator, 0);
  EXPECT_EQ(out.fault, (DecimationFault{DecimationStage::Input, 3}));
  // Restoring the point value lets the first decimation pass, so the next fault comes from the
  // interval one.
  values[3] = 0.25;
  enclosures[9] = {-std::numeric_limits<double>::infinity(), 0.0};
  Decimator::decimate_certified(handle, *bounds, values, enclosures, out);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.decimator, 1);
  EXPECT_EQ(out.fault, (DecimationFault{DecimationStage::Input, 9}));
  // The point decimation succeeded on its copy; the handle's state did not move.
  EXPECT_EQ(*handle.state, DecimatorState<double>{});
  EXPECT_EQ(*bounds, DecimatorState<RealInterval>{});
}

TEST(Decimation, UncheckedDecimationStoresNonFiniteValuesAsZero) {
  const auto shared = table(false);
  DecimatorState<double> a, b;
  std::array<double, 32> in{}, clean{};
  for (std::size_t i = 0; i < 32; ++i) in[i] = clean[i] = 0.125 * static_cast<double>(i);
  in[5] = kNaN;
  clean[5] = 0.0;
  EXPECT_EQ(Decimator::decimate(a, (*shared)[0], in), *Decimator::decimate_checked(b, (*shared)[0], clean));
  // Index 5 is the odd input of pair 2, which stage 1 reads as a centre 16 pairs later, so the
  // first output cannot show it. Comparing the states does: a stored NaN would not equal the 0 in
  // b.
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace qz::synth
