/*
 * Tests the prefilter from its integer table up to the block filter, then the neighbouring
 * interpolation weights and the dense alignment record. Simple blocks with a single unit weight
 * pin down routing, ring updates and failure codes. Random blocks are then compared with
 * high-precision sums, which take their inputs through the same frame_value lookup as the filter,
 * so that lookup has a boundary test of its own. Cases that need vector instructions are skipped
 * where the processor lacks them.
 */
#include "synth-core/phase_reconstruction/prefilter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/enclosure/packed.hpp"
#include "dsp-core/reconstruction/interpolation.hpp"
#include "platform/cpu/cpu.hpp"
#include "dsp-core/testing/mpfr_reference.hpp"
#include "synth-core/phase_reconstruction/dense_alignment.hpp"
#include "synth-core/phase_reconstruction/kernel_weights.hpp"
#include "synth-core/phase_reconstruction/prefilter_kernel.hpp"

// References: the kernel table is the degree-7 cardinal B-spline in
// Bernstein form (row sums and column 0 from its closed form); the
// enclosures are checked against the exact FIR sums in GNU MPFR at 192 bits
// over the numerators / 5040.

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;
using dsp::testing::Inputs;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PrefilterKernel, ExactTableAndItsProperties) {
  const PrefilterKernelNumerators expected{{{
      {1, 0, 0, 0, 0, 0, 0, 0},
      {120, 64, 32, 16, 8, 4, 2, 1},
      {1191, 946, 716, 520, 368, 256, 176, 120},
      {2416, 2416, 2336, 2176, 1952, 1696, 1436, 1191},
      {1191, 1436, 1696, 1952, 2176, 2336, 2416, 2416},
      {120, 176, 256, 368, 520, 716, 946, 1191},
      {1, 2, 4, 8, 16, 32, 64, 120},
      {0, 0, 0, 0, 0, 0, 0, 1},
  }}};
  const auto table = prefilter_kernel::exact_coefficients();
  EXPECT_EQ(table, expected);
  // build_taps evaluates the table twice, once for the taps and once for the bounds, so repeated
  // calls must agree exactly.
  EXPECT_EQ(prefilter_kernel::exact_coefficients(), table);
  // The row sums add up to 40320 = 8 * 5040, in agreement with the eight column sums of 5040.
  const std::array<std::int64_t, 8> row_sums{1, 247, 4293, 15619, 15619, 4293, 247, 1};
  for (std::size_t i = 0; i < 8; ++i) {
    std::int64_t s = 0;
    for (auto v : table.entries[i]) s += v;
    EXPECT_EQ(s, row_sums[i]) << i;
  }
  // Column 0 is 5040 M8(x) at x = 7 - i, with the closed form
  // M8(x) = 1/7! sum_l (-1)^l C(8, l) (x - l)_+^7.
  for (std::size_t i = 0; i < 8; ++i) {
    const std::int64_t x = 7 - static_cast<std::int64_t>(i);
    std::int64_t v = 0;
    const std::array<std::int64_t, 9> c8{1, 8, 28, 56, 70, 56, 28, 8, 1};
    // Stopping at l < x applies the truncated power, which drops terms with x - l <= 0. For i = 5,
    // x is 2 and v = 2^7 - 8 * 1^7 = 120; for i = 7 the loop does not run and v stays 0.
    for (std::int64_t l = 0; l < x; ++l) {
      std::int64_t p = 1;
      for (int e = 0; e < 7; ++e) p *= x - l;
      v += (l % 2 == 0 ? 1 : -1) * c8[static_cast<std::size_t>(l)] * p;
    }
    EXPECT_EQ(table.entries[i][0], v) << i;
  }
}

TEST(PrefilterCoefficients, TapsAndBoundsFromTheNumerators) {
  const auto c = PrefilterCoefficients::make();
  const auto table = prefilter_kernel::exact_coefficients();
  for (std::size_t t = 0; t < 8; ++t) {
    for (std::size_t j = 0; j < 8; ++j) {
      const std::int64_t n = table.entries[t][j];
      const RealInterval b = c.tap_bounds[8 * t + j];
      EXPECT_EQ(c.taps[8 * t + j], static_cast<double>(n) / 5040.0);
      if (n == 0) {
        // Must be exactly zero, not a tiny interval around it, or the filter would no longer skip
        // this weight.
        EXPECT_EQ(b, (RealInterval{0.0, 0.0}));
        continue;
      }
      const Big exact = Big(static_cast<double>(n)) / Big(5040.0);
      EXPECT_TRUE(contains(b, exact)) << t << " " << j;
      // Containment alone would also accept a uselessly wide interval, so the width is held to
      // four spacings of doubles just above the upper end.
      EXPECT_LE(b.upper - b.lower, 4.0 * (std::nextafter(b.upper, kInf) - b.upper));
    }
  }
  EXPECT_EQ(c.avx2, dsp::packed::vector_available() ? 1 : 0);
}

// Holds 32 frames whose lanes and values start value-initialized, so a test sets only what it
// needs. The span from block() points into the vector: the fixture must outlive it, and frames
// must not be resized while it is in use.
struct BlockFixture {
  std::vector<SourceFrame> frames = std::vector<SourceFrame>(32);
  PrefilterBlock block() const { return PrefilterBlock(frames.data(), 32); }
};

// One weight of 1 at tap 0, lane 0, so each output should equal lane 0 of its own frame, with no
// share from the rings. The avx2 flag keeps its default of 0, which selects the non-vector path.
PrefilterCoefficients unit_coefficients() {
  PrefilterCoefficients c;
  c.taps[0] = 1.0;
  c.tap_bounds[0] = {1.0, 1.0};
  return c;
}

TEST(Prefilter, UnitTapPassesLaneZeroThrough) {
  BlockFixture f;
  for (std::size_t i = 0; i < 32; ++i) {
    for (std::size_t k = 0; k < 8; ++k) {
      // Every frame and lane gets a different, exactly representable number, such as 12.5 for
      // frame 1, lane 2, so a swapped lane or frame shows up as a wrong value.
      f.frames[i].values[k] = static_cast<double>(i * 10 + k) + 0.5;
      f.frames[i].lanes[k] = RealInterval::point(f.frames[i].values[k]);
    }
  }
  const auto r = Prefilter::filter_block({}, unit_coefficients(), f.block(), {});
  ASSERT_TRUE(r.has_value());
  for (std::size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(r->values[i], f.frames[i].values[0]);
    EXPECT_TRUE(r->enclosures[i].lower <= r->values[i] && r->values[i] <= r->enclosures[i].upper);
  }
  // After 32 writes the position has gone round the 8 slots four times and is back at 0, which
  // puts frame 24 + k in slot k of both rings.
  EXPECT_EQ(r->history.position, 0u);
  EXPECT_EQ(r->ring.position, 0u);
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(r->history.blocks[k], f.frames[24 + k].values);
    EXPECT_EQ(r->ring.slots[k], f.frames[24 + k].lanes);
  }
}

TEST(Prefilter, FailuresNameTheirStageAndFrame) {
  const auto c = PrefilterCoefficients::make();
  {
    BlockFixture f;
    // Only the binary64 value is infinite; the lane enclosures stay finite, so the failure must
    // come from stage 0, at the first frame that reads the value.
    f.frames[4].values[0] = kInf;
    const auto r = Prefilter::filter_block({}, c, f.block(), {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (PrefilterFailure{0, 4}));
  }
  {
    BlockFixture f;
    PrefilterRing ring;
    // The history starts at position 0 and the ring at 3. The zero block passes the binary64
    // stage, and the mismatch is then reported as stage 1 with index 0.
    ring.position = 3;
    const auto r = Prefilter::filter_block({}, c, f.block(), ring);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (PrefilterFailure{1, 0}));
  }
  {
    // Lane 1 of the last frame only meets tap 0, whose lane-1 weight is
    // exactly zero: every output stays finite, the input is still refused.
    BlockFixture f;
    f.frames[31].lanes[1] = {0.0, kInf};
    const auto bounds = PrefilterBounds::filter_block({}, c, f.block());
    ASSERT_FALSE(bounds.has_value());
    EXPECT_EQ(bounds.error(), 31u);
    // The binary64 values of this frame are still finite, so the full filter gets through stage 0
    // and passes on the frame index found by the interval pass.
    const auto r = Prefilter::filter_block({}, c, f.block(), {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (PrefilterFailure{1, 31}));
  }
}

TEST(Prefilter, ZeroCoefficientIgnoresAnInfiniteInput) {
  BlockFixture f;
  PrefilterRing ring;
  ring.slots[7][3] = {-kInf, kInf};  // read only through taps with lane 3
  PrefilterCoefficients c = unit_coefficients();
  // With position 0, slot 7 is the frame just before the block, which tap j + 1 reads at output
  // frame j. Those weights are all zero here. Ring slots are not among the inputs tested for
  // finiteness, so success depends on the skip alone.
  const auto r = PrefilterBounds::filter_block(ring, c, f.block());
  ASSERT_TRUE(r.has_value());
  for (const auto& e : r->enclosures) EXPECT_EQ(e, (RealInterval{0.0, 0.0}));
}

// The enclosures against the exact FIR sums over random lanes, with a
// random history, in both accumulation kernels; the binary64 values lie
// inside, and the widths stay within a few roundings of the sums.
TEST(PrefilterBounds, EnclosesTheExactSums) {
  Inputs in(62109);
  const auto table = prefilter_kernel::exact_coefficients();
  for (int round = 0; round < 40; ++round) {
    BlockFixture f;
    PrefilterHistory history;
    PrefilterRing ring;
    // Both rings must start at the same position, otherwise the filter returns a stage 1 failure
    // before computing an enclosure.
    history.position = ring.position = static_cast<std::uint32_t>(in.index(8));
    const bool wide = round % 3 == 0;
    for (std::size_t s = 0; s < 8; ++s) {
      for (std::size_t k = 0; k < 8; ++k) {
        const double v = wide ? in.scaled(40, true) : in.uniform(-2.0, 2.0);
        history.blocks[s][k] = v;
        ring.slots[s][k] = RealInterval::point(v);
      }
    }
    for (auto& frame : f.frames) {
      for (std::size_t k = 0; k < 8; ++k) {
        const double lo = wide ? in.scaled(40, true) : in.uniform(-2.0, 2.0);
        // Even rounds use point lanes, so the remaining width comes from rounding; odd rounds
        // widen each lane by less than 2^-20. As wide follows round % 3, both kinds of lane occur
        // with both kinds of magnitude.
        const double hi = lo + (round % 2 == 0 ? 0.0 : std::ldexp(in.uniform(0.0, 1.0), -20));
        frame.lanes[k] = {lo, hi};
        frame.values[k] = lo;
      }
    }
    for (const bool avx2 : {false, true}) {
      if (avx2 && !dsp::packed::vector_available()) continue;
      const auto c = PrefilterCoefficients::make_with_avx2(avx2);
      const auto r = Prefilter::filter_block(history, c, f.block(), ring);
      ASSERT_TRUE(r.has_value());
      for (std::size_t j = 0; j < 32; ++j) {
        Big lo = 0.0, hi = 0.0, magnitude = 0.0;
        for (std::size_t t = 0; t < 8; ++t) {
          for (std::size_t k = 0; k < 8; ++k) {
            const Big w = Big(static_cast<double>(table.entries[t][k])) / Big(5040.0);
            const RealInterval x = prefilter_bounds::frame_value(t, ring, f.block(), j, k);
            // The weights are non-negative, so the lower ends alone give the smallest exact sum
            // and the upper ends the largest, whatever the signs of the lanes.
            lo += w * Big(x.lower);
            hi += w * Big(x.upper);
            magnitude += w * dsp::testing::abs(Big(x.lower)) + w * dsp::testing::abs(Big(x.upper));
          }
        }
        const RealInterval e = r->enclosures[j];
        EXPECT_TRUE(contains(e, lo) && contains(e, hi)) << round << " " << j;
        // The values were set to the lower ends of the lanes, so the binary64 result lies right at
        // the edge of the exact range and has only the outward rounding as margin. Both passes add
        // their terms in the same order, tap by tap and lane by lane.
        EXPECT_TRUE(e.lower <= r->values[j] && r->values[j] <= e.upper) << round << " " << j;
        // The allowance grows with the sum of absolute terms, not with the result, since
        // cancellation can leave a small sum with the rounding errors of large terms. The 1e-300
        // keeps the bound above zero if every term is zero.
        const double slack = 1e-14 * magnitude.to_double() + 1e-300;
        // Subtracting hi - lo removes the width the inputs themselves bring, leaving just the
        // excess added by rounding.
        EXPECT_LE((Big(e.upper) - Big(e.lower) - (hi - lo)).to_double(), slack) << round << " " << j;
      }
    }
  }
}

TEST(PrefilterBounds, KernelsAgreeBitForBit) {
  if (!dsp::packed::vector_available()) GTEST_SKIP() << "no AVX2";
  Inputs in(7);
  BlockFixture f;
  for (auto& frame : f.frames) {
    for (auto& l : frame.lanes) {
      const double a = in.scaled(30, true);
      l = {a, a + std::ldexp(1.0, -30)};
    }
  }
  const auto a = PrefilterBounds::filter_block({}, PrefilterCoefficients::make_with_avx2(false), f.block());
  const auto b = PrefilterBounds::filter_block({}, PrefilterCoefficients::make_with_avx2(true), f.block());
  ASSERT_TRUE(a && b);
  // Exact equality, not closeness: the choice of accumulation path must not change a single
  // endpoint, so results do not depend on the processor.
  EXPECT_EQ(a->enclosures, b->enclosures);
}

TEST(PrefilterBounds, FrameValueCrossesTheBlockBoundary) {
  BlockFixture f;
  PrefilterRing ring;
  ring.position = 2;
  // Slot s holds 100 + s in lane 5, so the returned value tells which slot was read.
  for (std::size_t s = 0; s < 8; ++s) ring.slots[s][5] = RealInterval::point(static_cast<double>(100 + s));
  f.frames[0].lanes[5] = {7.0, 7.0};
  EXPECT_EQ(prefilter_bounds::frame_value(3, ring, f.block(), 0, 5).lower, 107.0);  // slot (2 - 3) mod 8
  // Still before the block: (2 + 8 + 2 - 3) % 8 = 1. One frame later, frame equals tap and the
  // lookup moves to frame 0 of the block.
  EXPECT_EQ(prefilter_bounds::frame_value(3, ring, f.block(), 2, 5).lower, 101.0);
  EXPECT_EQ(prefilter_bounds::frame_value(3, ring, f.block(), 3, 5).lower, 7.0);
}

TEST(Lanes, Finite8RefusesAnyNonFiniteLane) {
  LaneValues v{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(lanes::finite8(v), v);
  // One bad lane is enough to refuse the whole set, and it sits near the end so that a check
  // stopping early would miss it.
  v[6] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(lanes::finite8(v).has_value());
  v[6] = -kInf;
  EXPECT_FALSE(lanes::finite8(v).has_value());
}

TEST(InterpolationWeights, WeightedSumsOfOneComponent) {
  const auto table = dsp::interpolation::weight_table();
  std::array<double, 60> values{};
  // The 60 values are 20 nodes of 3 interleaved components, with component c of node i at c + 3i.
  for (std::size_t i = 0; i < 60; ++i) values[i] = std::sin(0.37 * static_cast<double>(i)) + 0.1;
  for (std::size_t c = 0; c < 3; ++c) {
    std::array<double, 32> out{};
    interpolation::component_weights(interpolation::detect_kernel(), table, values, c, out);
    for (std::size_t j = 0; j < 32; ++j) {
      double w = 0.0;
      for (std::size_t i = 0; i < 20; ++i) w = table.weights[i][j] * values[c + 3 * i] + w;
      // Compared exactly, so the kernel has to reproduce the rounding of this loop, which adds the
      // nodes in ascending order.
      EXPECT_EQ(out[j], w);
    }
    std::array<double, 32> other{};
    for (std::uint8_t kind = 0; kind < 3; ++kind) {
      // The vector kinds run only where the processor has them.
      if ((kind == 1 && !cpu::features().avx) || (kind == 2 && !cpu::features().avx512f)) continue;
      interpolation::component_weights(kind, table, values, c, other);
      EXPECT_EQ(other, out);
    }
  }
  // The last position j = 32 / 32 is node 10 itself.
  std::array<double, 32> out{};
  interpolation::component_weights(0, table, values, 1, out);
  EXPECT_NEAR(out[31], values[1 + 3 * 10], 1e-12);
}

TEST(InterpolationWeightsDeathTest, ComponentAboveTwoStops) {
  const auto table = dsp::interpolation::weight_table();
  std::array<double, 60> values{};
  std::array<double, 32> out{};
  // Component 2 ends at index 2 + 3 * 19 = 59, the last value; component 3 would reach index 60,
  // past the array.
  EXPECT_DEATH(interpolation::component_weights(0, table, values, 3, out), "complete reconstruction component");
}

TEST(InterpolationWeights, DetectKernelFollowsTheProcessor) {
  const auto& f = cpu::features();
  // AVX-512F is tested first, so it wins on a processor that reports both features.
  EXPECT_EQ(interpolation::detect_kernel(), f.avx512f ? 2 : (f.avx ? 1 : 0));
}

TEST(DenseAlignment, AssemblesInFieldOrderAndNamesTheFirstFault) {
  std::array<RealInterval, 42> history{};
  std::array<double, 32> values{};
  std::array<RealInterval, 32> intervals{};
  // The three inputs get clearly different numbers, so a value copied from the wrong array or
  // offset cannot match by chance.
  for (std::size_t k = 0; k < 42; ++k) history[k] = {static_cast<double>(k), static_cast<double>(k) + 0.5};
  for (std::size_t k = 0; k < 32; ++k) {
    values[k] = 1000.0 + static_cast<double>(k);
    intervals[k] = {-static_cast<double>(k) - 0.25, static_cast<double>(k)};
  }
  const auto r = DenseAlignmentRecord::assemble(history, values, intervals);
  ASSERT_TRUE(r.has_value());
  // The 42 history intervals are split 28 + 14, while the 32 step intervals and the 32 values are
  // each split 4 + 28; each tail must continue where its head stops.
  for (std::size_t k = 0; k < 28; ++k) EXPECT_EQ(r->history_head[k], history[k]);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(r->step_head[k], intervals[k]);
  for (std::size_t k = 0; k < 14; ++k) EXPECT_EQ(r->history_tail[k], history[28 + k]);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(r->value_head[k], values[k]);
  for (std::size_t k = 0; k < 28; ++k) EXPECT_EQ(r->step_tail[k], intervals[4 + k]);
  for (std::size_t k = 0; k < 28; ++k) EXPECT_EQ(r->value_tail[k], values[4 + k]);

  auto bad_values = values;
  auto bad_intervals = intervals;
  bad_values[31] = std::numeric_limits<double>::quiet_NaN();
  bad_intervals[2].upper = kInf;
  // Values are reported ahead of intervals: the NaN at index 31 is named although an interval at
  // index 2 is also bad.
  EXPECT_EQ(DenseAlignmentRecord::assemble(history, bad_values, bad_intervals).error(), (DenseAlignmentError{0, 31}));
  bad_intervals[0].upper = kInf;
  // With good values, intervals 0 and 2 are both infinite, and the lower index is the one
  // returned.
  EXPECT_EQ(DenseAlignmentRecord::assemble(history, values, bad_intervals).error(), (DenseAlignmentError{1, 0}));
  // The history is copied without a check.
  history[3] = RealInterval::whole();
  EXPECT_TRUE(DenseAlignmentRecord::assemble(history, values, intervals).has_value());
}

}  // namespace
}  // namespace qz::synth
