/*
 * Checks the wavetable reads against references in higher precision, then the hull builder's
 * refusals and the moment operations. make_bank builds a small synthetic bank, prepared adds its
 * hulls through frame_hulls, and exact_level combines the point enclosures of two frames into the
 * interval a read must contain. The level tests also limit how much wider than its reference a
 * read may be.
 */
#include "synth-core/phase_reconstruction/wavetable_reads.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp-core/testing/mpfr_reference.hpp"

// References: the frames' own enclosures at a point phase, interpolated
// and crossfaded exactly in GNU MPFR at 192 bits.

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;
using dsp::testing::Inputs;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Level l keeps harmonics up to 8 >> l; frame f of a level is a mix of its
// harmonics weighted by the frame index.
std::shared_ptr<const WavetableReconstruction> make_bank(std::size_t levels, std::size_t frames) {
  auto bank = std::make_shared<WavetableReconstruction>();
  for (std::size_t l = 0; l < levels; ++l) {
    WavetableReadLevel level;
    // Gives 8, 4 and 2 harmonics for the first three levels; a fifth level would get none and be
    // silent.
    level.harmonic_count = 8u >> l;
    level.frame_count = frames;
    for (std::size_t f = 0; f < frames; ++f) {
      std::vector<double> s(64);
      for (std::size_t j = 0; j < 64; ++j) {
        double v = 0.0;
        for (std::uint64_t h = 1; h <= level.harmonic_count; ++h) {
          // The shift of 0.3 per frame and the divisor h + f make the frames differ in phase and
          // amplitude: the first harmonic has 1 in frame 0 and 1/3 in frame 2. A read of the wrong
          // frame therefore changes the value.
          v += std::sin(6.283185307179586 * static_cast<double>(h * j) / 64.0 + 0.3 * static_cast<double>(f)) /
               static_cast<double>(h + f);
        }
        s[j] = v;
      }
      level.grid.frames.push_back(dsp::PeriodicTable::prepare(s, 64));
    }
    bank->levels.push_back(std::move(level));
  }
  return bank;
}

// The context holds spans into these members, so a Bank must outlive each context taken from it.
struct Bank {
  std::shared_ptr<const WavetableReconstruction> bank;
  WavetableReconstruction::FrameHulls hulls;
  WavetableReadContext context() const { return {bank->levels, hulls}; }
};

Bank prepared(std::size_t levels, std::size_t frames) {
  const auto bank = make_bank(levels, frames);
  std::vector<std::uint64_t> expected(levels, frames);
  auto r = WavetableReconstruction::frame_hulls(bank, expected);
  EXPECT_TRUE(r.has_value());
  return {r->first, std::move(r->second)};
}

// The exact interpolated value at a point position from the frames' point
// enclosures: lower and upper ends of the two frames combined exactly.
std::pair<Big, Big> exact_level(const Bank& b, std::size_t level, double u, double p) {
  const auto& l = b.bank->levels[level];
  const double g = static_cast<double>(l.frame_count - 1);
  const Big x = Big(p) * Big(g);
  const std::size_t i = std::min(static_cast<std::size_t>(p * g), static_cast<std::size_t>(l.frame_count - 1));
  const RealInterval vi = dsp::FrameGrid::enclose_frame(l.grid, i, u, u, b.hulls[level][i]);
  // Position 1 lands on the last frame, which has no successor to blend with; so does every
  // position in a bank of one frame.
  if (i + 1 == l.frame_count) return {Big(vi.lower), Big(vi.upper)};
  const RealInterval vn = dsp::FrameGrid::enclose_frame(l.grid, i + 1, u, u, b.hulls[level][i + 1]);
  const Big w = x - Big(static_cast<double>(i));
  // Lower ends pair with lower ends because w lies between 0 and 1. The read under test computes
  // vi + w * (vn - vi) on intervals, where vi counts twice: two frames of [0, d] at w = 0.5 give
  // [-d / 2, 3d / 2] there but [0, d] here.
  return {Big(vi.lower) + w * (Big(vn.lower) - Big(vi.lower)), Big(vi.upper) + w * (Big(vn.upper) - Big(vi.upper))};
}

TEST(WavetableReads, LevelReadEnclosesTheInterpolation) {
  const Bank b = prepared(2, 5);
  Inputs in(62119);
  for (int round = 0; round < 200; ++round) {
    const double u = in.uniform(0.0, 1.0), p = in.uniform(0.0, 1.0);
    const LevelRead r = wavetable_reads::enclose_level(b.context(), 0, {u, u}, {p, p});
    ASSERT_TRUE(r.found);
    const auto [lo, hi] = exact_level(b, 0, u, p);
    EXPECT_TRUE(contains({r.lower, r.upper}, lo) && contains({r.lower, r.upper}, hi)) << round;
    // Containment alone would pass for a read of any width, so the excess over the reference is
    // limited too.
    EXPECT_LE((Big(r.upper) - Big(r.lower) - (hi - lo)).to_double(), 1e-9) << round;
  }
}

// Position 0.25 of 5 frames is exactly frame 1. Outward rounding spreads it to both sides, so
// segment 0 is read with a weight near 1 and segment 1 with a weight near 0, and both must give
// about frame 1.
TEST(WavetableReads, PositionOnAFrameReadsBothSegments) {
  const Bank b = prepared(1, 5);
  const double u = 0.3;
  const LevelRead r = wavetable_reads::enclose_level(b.context(), 0, {u, u}, {0.25, 0.25});
  ASSERT_TRUE(r.found);
  const RealInterval v1 = dsp::FrameGrid::enclose_frame(b.bank->levels[0].grid, 1, u, u, b.hulls[0][1]);
  EXPECT_LE(r.lower, v1.lower);
  EXPECT_GE(r.upper, v1.upper);
  EXPECT_LE(r.upper - r.lower, (v1.upper - v1.lower) + 1e-12);
}

// With e at 21600, levels of 8 and 4 harmonics have their edges at 2700 and 5400. Position 0.5 of
// 3 frames is frame 1, the same in each level, which leaves the level choice as the thing under
// test.
TEST(WavetableReads, FrequencySelectsAndCrossfadesLevels) {
  const Bank b = prepared(3, 3);
  const double rate = 48000.0, e = 0.45 * rate;
  const double u = 0.4, p = 0.5;
  const auto ctx = b.context();
  // Low frequencies: level 0 alone (8 harmonics stay below the edge).
  const auto low = wavetable_reads::enclose(ctx, {u, u}, {p, p}, {100.0, 100.0}, rate);
  ASSERT_TRUE(low.has_value());
  const auto [l0, h0] = exact_level(b, 0, u, p);
  const auto [l1, h1] = exact_level(b, 1, u, p);
  // lambda = (100 - top / 2) / (top / 2) clamps to 0 below half the edge.
  EXPECT_TRUE(contains(*low, l0) && contains(*low, h0));
  // Between e / 8 and e / 4 level 0 is skipped (its top harmonic is above
  // the edge) and level 1 crossfades toward level 2.
  const double f = 0.75 * (e / 4.0) + 0.25 * (e / 8.0);
  // Here f is 4725, three quarters of the way from 2700 to 5400, so lambda is 0.75.
  const auto mid = wavetable_reads::enclose(ctx, {u, u}, {p, p}, {f, f}, rate);
  ASSERT_TRUE(mid.has_value());
  const auto [l2, h2] = exact_level(b, 2, u, p);
  const Big lambda = (Big(f) - Big(e / 8.0)) / (Big(e / 4.0) - Big(e / 8.0));
  EXPECT_TRUE(contains(*mid, l1 + lambda * (l2 - l1)));
  EXPECT_TRUE(contains(*mid, h1 + lambda * (h2 - h1)));
  // Far above every edge the last level still reads.
  const auto high = wavetable_reads::enclose(ctx, {u, u}, {p, p}, {20000.0, 20000.0}, rate);
  // At 20000 Hz the second harmonic of level 2 is at 40000, past the edge, yet the last level has
  // no upper limit.
  ASSERT_TRUE(high.has_value());
  EXPECT_TRUE(contains(*high, l2) && contains(*high, h2));
  // Negative frequencies read as their magnitude.
  EXPECT_EQ(wavetable_reads::enclose(ctx, {u, u}, {p, p}, {-f, -f}, rate), mid);
  // No rate, a NaN, a level with no frames: no result.
  EXPECT_FALSE(wavetable_reads::enclose(ctx, {u, u}, {p, p}, {100.0, 100.0}, 0.0).has_value());
  EXPECT_FALSE(wavetable_reads::enclose(ctx, {u, kNaN}, {p, p}, {100.0, 100.0}, rate).has_value());
  auto empty = std::make_shared<WavetableReconstruction>();
  empty->levels.resize(1);
  // One empty hull list satisfies the index check in enclose_level, so the missing result comes
  // from the absent frames.
  const WavetableReconstruction::FrameHulls none(1);
  EXPECT_FALSE(wavetable_reads::enclose({empty->levels, none}, {u, u}, {p, p}, {100.0, 100.0}, rate).has_value());
}

TEST(WavetableReads, FrameHullsCheckTheExpectedCounts) {
  const auto bank = make_bank(2, 3);
  // The second list differs only in the count of its last level, the third only in length, so each
  // refusal has a single cause.
  const std::vector<std::uint64_t> good{3, 3}, wrong{3, 4}, short_list{3};
  const auto r = WavetableReconstruction::frame_hulls(bank, good);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first.get(), bank.get());
  // Two owners, the local pointer and the returned one, show that the bank is shared and not
  // copied.
  EXPECT_EQ(bank.use_count(), 2);
  EXPECT_EQ(r->second[1][2], dsp::FrameGrid::hull_of_frame(bank->levels[1].grid, 2));
  EXPECT_FALSE(WavetableReconstruction::frame_hulls(bank, wrong).has_value());
  EXPECT_FALSE(WavetableReconstruction::frame_hulls(bank, short_list).has_value());
}

TEST(Moments, ElementOperations) {
  MomentVector v{};
  for (std::size_t k = 0; k < 8; ++k) v[k] = {0.25 * static_cast<double>(k), 0.25 * static_cast<double>(k) + 0.5};
  // An exact zero entry and, below, one whose upper end is zero reach the special cases of the
  // element operations; the other entries stay [k / 4, k / 4 + 0.5].
  v[0] = {0.0, 0.0};
  v[7] = {-1.0, 0.0};
  const RealInterval s{0.5, 0.5};
  const auto added = moments::add_interval(v, s);
  EXPECT_EQ(added[0], s);
  EXPECT_EQ(added[1], dsp::interval::add(v[1], s));
  const auto scaled = moments::scale(v, s);
  EXPECT_EQ(scaled[2], dsp::interval::mul(s, v[2]));
  const auto r = moments::radii(v);
  const auto m = moments::midpoints(v);
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(m[k], 0.5 * v[k].upper + 0.5 * v[k].lower);
    // The radius must cover the distance from the rounded midpoint to both ends, so it may exceed
    // half the width but not fall below it.
    EXPECT_GE(r[k], 0.5 * (v[k].upper - v[k].lower));
    EXPECT_LE(v[k].upper - m[k], r[k]);
    EXPECT_LE(m[k] - v[k].lower, r[k]);
  }
  EXPECT_EQ(moments::baselines(v, 2.0)[3], dsp::interval::step_up(v[3].upper * 2.0));
  EXPECT_EQ(moments::upper_scaled(v, 2.0)[0], 0.0);
  EXPECT_EQ(moments::upper_scaled(v, kNaN)[3], std::numeric_limits<double>::infinity());
  const auto weights = moments::mass_weights(v, {0.1, 0.2});
  EXPECT_EQ(weights[7], (RealInterval{0.0, 0.0}));
  // Entry 6 is [1.5, 2]. Its upper end times 0.2 would be 0.4, so the expected 0.125 shows that
  // the weight is not the plain product.
  EXPECT_EQ(weights[6].upper, 0.125);
  const auto allow = moments::allowances(weights, 1.0);
  // Even a zero weight gets an allowance strictly below zero.
  EXPECT_LE(allow[0], -std::numeric_limits<double>::denorm_min());
  EXPECT_LE(allow[3], 8.0 * weights[3].lower);
}

}  // namespace
}  // namespace qz::synth
