/*
 * Checks sample preparation and level reading end to end: planned storage, refusals, decimated
 * contents, level choice, read locations and batch reads. Most reading tests build a sample
 * through one helper, take its levels view, and keep the sample alive because the view only holds
 * spans into it. The single read `read_at_rate` is the reference: it is first tied to source
 * frames and to a hand-made blend, then the 4-lane, 8-lane and run reads must reproduce it
 * exactly. The remaining tests check that reads allocate nothing and that storage reservations
 * return to their budget on refusal.
 */
#include "synth-core/modular/nodes/sample_levels.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "synth-core/modular/compile/source_assets.hpp"

namespace qz::synth {
namespace {

namespace ss = dsp::sample_sinc;

// Frame i holds level * sin(2 pi * cycles_per_frame * i), so 1.0 / 200.0 gives a period of 200
// frames. The phase is computed in double from the index rather than accumulated, which keeps
// rounding error from growing along the buffer.
std::vector<float> sine(std::size_t frames, double cycles_per_frame, float level = 0.5f) {
  std::vector<float> v(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    v[i] = level * static_cast<float>(std::sin(2.0 * std::numbers::pi * cycles_per_frame * static_cast<double>(i)));
  }
  return v;
}

// Builds a two-channel sample whose right channel is the negated left, so a read that swaps or
// duplicates channels gives the wrong sign. The checks are EXPECT because the ASSERT macros return
// void and cannot be used in a function with a result. Callers must pass finite data within the
// amplitude limit, since the results are dereferenced even after a failed check.
PreparedSample prepared(std::vector<float> left, SampleEdge edge = SampleEdge::clamp) {
  std::vector<float> right = left;
  for (float& x : right) x = -x;
  auto data = SampleData::check(std::move(left), std::move(right), 48000);
  EXPECT_TRUE(data);
  auto p = PreparedSample::create(std::move(*data), edge, SampleReduction::ordered_f64);
  EXPECT_TRUE(p) << p.error();
  return std::move(*p);
}

// Halving rounds up, so 5 frames give levels of 3, 2 and 1, and a one-frame source has no levels
// at all.
TEST(SampleLevels, PlanHalvesDownToOneFrame) {
  struct Case {
    std::uint64_t frames;
    std::vector<std::uint64_t> levels;
  };
  for (const Case& c : std::vector<Case>{{1, {}}, {2, {1}}, {3, {2, 1}}, {5, {3, 2, 1}}, {8, {4, 2, 1}}}) {
    const auto plan = SampleLevels::plan(c.frames);
    ASSERT_TRUE(plan) << c.frames;
    ASSERT_EQ(plan->level_count, c.levels.size()) << c.frames;
    std::uint64_t bytes = 0;
    for (std::size_t k = 0; k < c.levels.size(); ++k) {
      // A level entry counts one channel at 4 bytes a frame, while the running total below counts
      // both channels at 8.
      EXPECT_EQ(plan->levels[k], (LevelFrames{c.levels[k], 4 * c.levels[k]})) << c.frames;
      bytes += 8 * c.levels[k];
    }
    const std::uint64_t n = c.levels.size();
    EXPECT_EQ(plan->level_record_bytes, 40 * n);
    // For 5 frames the levels hold 6 frames in all: 48 bytes of samples plus 3 records of 40 bytes
    // make 168. The source buffers are not part of this total.
    EXPECT_EQ(plan->total_bytes, bytes + 40 * n);
    // Two channel buffers per level plus one more allocation, so 3 levels need 7. With no levels
    // even that extra one is absent, hence the separate zero case.
    EXPECT_EQ(plan->allocations, n == 0 ? 0 : 2 * n + 1);
    EXPECT_EQ(plan->source_frames, c.frames);
  }
  // 2097152 is 2^21, so 21 halvings reach one frame and fill the fixed level array exactly. One
  // frame more must be refused rather than planned.
  EXPECT_EQ(SampleLevels::plan(2097152)->level_count, 21u);
  EXPECT_EQ(SampleLevels::plan(0).error(), dsp::StorageLayoutError::InvalidShape);
  EXPECT_EQ(SampleLevels::plan(2097153).error(), dsp::StorageLayoutError::InvalidShape);
}

TEST(SampleData, RefusalsInTheirOrderAndNonFinitePointsCleared) {
  const auto text = [](Result<SampleData, AudioError> r) { return r ? std::string() : r.error().text; };
  // Both the rate and the channels are bad here, so the message shows that the rate is tested
  // first.
  EXPECT_EQ(text(SampleData::check({}, {}, 0)), "sample data has zero sample rate");
  EXPECT_EQ(text(SampleData::check({}, {}, 48000)), "sample data has zero frames");
  EXPECT_EQ(text(SampleData::check(std::vector<float>(10), std::vector<float>(11), 48000)),
            "stereo sample channel lengths differ: left=10, right=11");
  EXPECT_EQ(SampleData::check({}, {}, 0).error().kind, AudioError::Kind::InvalidInput);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each frame has one bad point, in a different channel. Frame 0 loses its finite left 1.0
  // because the right is infinite, and frame 1 loses its finite right 2.0 because the left is NaN,
  // so clearing works on whole frames.
  auto d = SampleData::check({1.0f, nan}, {std::numeric_limits<float>::infinity(), 2.0f}, 44100);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->left, (std::vector<float>{0.0f, 0.0f}));
  EXPECT_EQ(d->right, (std::vector<float>{0.0f, 0.0f}));
  EXPECT_TRUE(d->reservation.empty());

  auto budget = dsp::SynthesisBudget::create({1u << 20, 64});
  // Two frames at 8 bytes each and two channel buffers: exactly the {16, 2} that
  // `with_reservation` demands for the data below.
  auto lease = dsp::SynthesisBudget::reserve(budget, {16, 2});
  ASSERT_TRUE(lease);
  // One byte short is enough for a mismatch. This reservation is separate from `lease`, which
  // stays held and therefore still shows in the retained size afterwards.
  EXPECT_EQ(SampleData::with_reservation({1, 2}, {3, 4}, 48000, dsp::SynthesisBudget::reserve(budget, {15, 2}).value())
                .error(),
            SampleData::Refusal::Mismatch);
  EXPECT_EQ(budget->retained(), (dsp::StorageSize{16, 2}));  // the refused reservation went back
  auto paid = SampleData::with_reservation({1, 2}, {3, 4}, 48000, std::move(*lease));
  ASSERT_TRUE(paid);
  EXPECT_EQ(paid->left, (std::vector<float>{1, 2}));
}

TEST(PreparedSample, CreateRefusesLongOrLoudSources) {
  // Returns the refusal text, or an empty string when the sample is accepted. The same vector
  // serves both channels, so the length check in `SampleData::check` always passes and the refusal
  // comes from `create`.
  const auto refusal = [](std::vector<float> v) {
    auto d = SampleData::check(v, v, 48000);
    auto p = PreparedSample::create(std::move(*d), SampleEdge::clamp, SampleReduction::ordered_f64);
    return p ? std::string() : p.error();
  };
  EXPECT_EQ(refusal(std::vector<float>(2097153)), "sample exceeds 2097152 source frames");
  EXPECT_EQ(refusal({0.0f, 4.5f}), "sample amplitudes must be finite and within +/-4");
  // The amplitude limit is inclusive: exactly 4 and -4 are accepted.
  EXPECT_EQ(refusal({4.0f, -4.0f}), "");
  // The longest permitted source must also build, not just plan, its full set of 21 levels down to
  // a single frame.
  const PreparedSample big = prepared(std::vector<float>(2097152));
  EXPECT_EQ(big.stored_levels().size(), 21u);
  EXPECT_EQ(big.stored_levels().back().left.size(), 1u);
}

TEST(PreparedSample, LevelsKeepTheSignalBelowTheirBand) {
  // A slow sine survives decimation at its own position; factors are
  // source frames over level frames.
  const PreparedSample s = prepared(sine(1000, 1.0 / 200.0));
  // Stored levels start at the first decimated copy, so index 0 here is level 1 of the reading
  // view, with factor 2.
  const auto levels = s.stored_levels();
  ASSERT_EQ(levels.size(), 10u);  // 500, 250, ..., 2, 1
  EXPECT_DOUBLE_EQ(levels[0].factor, 2.0);
  EXPECT_DOUBLE_EQ(levels[2].factor, 1000.0 / 125.0);
  // The level of 250 frames has factor 4, so its frame i lies at source frame 4 * i, and the
  // 200-frame period spans 50 of its frames. Twenty frames are skipped at either end, where the
  // filter reaches past the clamped edge and the sine is no longer what it sees.
  for (std::size_t i = 20; i < 230; ++i) {
    const double want = 0.5 * std::sin(2.0 * std::numbers::pi * static_cast<double>(4 * i) / 200.0);
    EXPECT_NEAR(levels[1].left[i], want, 0.02) << i;
    EXPECT_NEAR(levels[1].right[i], -want, 0.02) << i;
  }
}

TEST(SampleLevels, LevelChoiceAndBlend) {
  // A power-of-two length makes every factor exact, so the thresholds and weights below can be
  // compared for equality.
  const PreparedSample s = prepared(sine(64, 0.01));  // factors 2, 4, ..., 64
  const SampleLevels v = s.levels();
  ASSERT_EQ(v.count(), 6u);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(v.level_for(0.0), 0u);
  EXPECT_EQ(v.level_for(nan), 0u);
  // Direction does not matter to the choice; only the magnitude of the rate does.
  EXPECT_EQ(v.level_for(-2.0), v.level_for(2.0));
  EXPECT_EQ(v.level_for(1.5), 0u);
  EXPECT_EQ(v.level_for(2.0), 1u);  // exactly t(1) = 2 moves up, weight 0 there
  EXPECT_EQ(v.blend(1, 2.0), 0.0);
  // Rate 1.5 is halfway between factor 1 of level 0 and factor 2 of level 1, so the next level
  // gets weight 0.5.
  EXPECT_EQ(v.blend(0, 1.5), 0.5);
  // Rates beyond the last factor stay at the top level, and its weight must be 0 because there is
  // no further level to blend in.
  EXPECT_EQ(v.level_for(1e9), 6u);
  EXPECT_EQ(v.blend(6, 1e9), 0.0);

  // Reads at level 0 with rate 1 give back the source frames (to the
  // window's ripple).
  EXPECT_NEAR(v.read_at_rate(10.0, 1.0).first, s.channel(0)[10], 1e-4);
  // A rate between two levels is the blend of both reads.
  const ss::SincPair a = SampleLevelRead::read_interpolated(v, 0, 20.0, 1.5);
  const ss::SincPair b = SampleLevelRead::read_interpolated(v, 1, 20.0, 1.5);
  // The negative rate must give the same blend as the two reads at 1.5, as levels and weights
  // follow the magnitude.
  const ss::SincPair m = v.read_at_rate(20.0, -1.5);
  // Equality is exact, so the mix has to be done in double and rounded to float once; blending in
  // float could change the last bit.
  EXPECT_EQ(m.first, static_cast<float>(0.5 * static_cast<double>(b.first) + 0.5 * static_cast<double>(a.first)));
  EXPECT_EQ(m.second, static_cast<float>(0.5 * static_cast<double>(b.second) + 0.5 * static_cast<double>(a.second)));
}

TEST(SampleLevels, LocateClampsOrWrapsAndCapsTheRate) {
  const PreparedSample clamp = prepared(sine(16, 0.1));
  const PreparedSample wrap = prepared(sine(16, 0.1), SampleEdge::periodic);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Positions and rates are given in source frames, the wanted values in frames of the level. At
  // level 1 with clamping, position 10 and rate 3 become 5 and 1.5.
  struct Case {
    const PreparedSample* sample;
    std::uint64_t level;
    double position;
    double rate;
    double want_position;
    double want_rate;
  };
  // Clamping keeps positions within 0 to 15 and sends NaN to 0. Wrapping takes 17.5 to 1.5 and -1
  // to 15; at level 1, 18 becomes 9 and then wraps over 8 frames to 1. The rate limit of 2 acts
  // only from above: 3 at level 0 becomes 2, but -8 at level 1 is expected as -4.
  for (const Case& c : std::vector<Case>{{&clamp, 0, -3.0, 1.0, 0.0, 1.0},
                                         {&clamp, 0, 40.0, 3.0, 15.0, 2.0},
                                         {&clamp, 1, 10.0, 3.0, 5.0, 1.5},
                                         {&clamp, 2, nan, 1.0, 0.0, 0.25},
                                         {&wrap, 0, 17.5, 1.0, 1.5, 1.0},
                                         {&wrap, 0, -1.0, 1.0, 15.0, 1.0},
                                         {&wrap, 1, 18.0, -8.0, 1.0, -4.0}}) {
    const ss::SincReadLane lane = level::locate(c.sample->levels(), c.level, c.position, c.rate);
    EXPECT_EQ(lane.position, c.want_position) << c.position;
    EXPECT_EQ(lane.rate, c.want_rate) << c.position;
    // The lane must view the buffer of the chosen level: 16, 8 or 4 frames for levels 0 to 2.
    EXPECT_EQ(lane.first.size(), 16u >> c.level);
  }
}

TEST(SampleLevels, OneFrameSampleReadsItsFrameAtEveryRate) {
  // The single frame has no decimated levels, so level 0 serves every rate and the results must be
  // identical, not just close.
  const PreparedSample s = prepared({0.25f});
  EXPECT_EQ(s.levels().count(), 0u);
  const ss::SincPair r = s.levels().read_at_rate(0.0, 1.0);
  for (double rate : {0.0, 3.0, -7.0}) {
    EXPECT_EQ(s.levels().read_at_rate(0.0, rate), r);
    EXPECT_EQ(s.levels().level_for(rate), 0u);
  }
}

TEST(SincRequest, BlendWeightsAndSecondLocations) {
  const PreparedSample s = prepared(sine(64, 0.01));
  const SampleLevels v = s.levels();
  // The request is filled by hand instead of through a batch read, so weights and second locations
  // can be checked apart from the filter. The rates are magnitudes, as the request requires.
  SincRequest4 req;
  req.level = {0, 0, 0, 6};
  req.rate = {1.5, 0.5, 3.0, 100.0};
  const std::array<double, 4> positions{8.0, 9.0, 10.0, 11.0};
  for (std::size_t k = 0; k < 4; ++k) req.lanes[k] = level::locate(v, req.level[k], positions[k], req.rate[k]);
  EXPECT_EQ(SincRequest4::level_blend(req, v, 0), 0.5);
  // Rate 0.5 lies below the factor of level 0 and rate 3 above that of level 1, so the weights are
  // held to 0 and 1 instead of running outside that range.
  EXPECT_EQ(SincRequest4::level_blend(req, v, 1), 0.0);
  EXPECT_EQ(SincRequest4::level_blend(req, v, 2), 1.0);
  EXPECT_EQ(SincRequest4::level_blend(req, v, 3), 0.0);  // the top level has nothing above it
  // A zero weight hands back the stored location itself, whatever it holds.
  req.lanes[1].position = 123.25;
  const std::array<double, 4> weights{0.5, 0.0, 1.0, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(SincRequest4::locate_lane(req, weights, v, positions, 1).position, 123.25);
  const ss::SincReadLane up = SincRequest4::locate_lane(req, weights, v, positions, 0);
  // The second location starts from the source position, not from the first lane: 8 source frames
  // divided by factor 2 is 4, in the 32-frame level.
  EXPECT_EQ(up.position, 4.0);
  EXPECT_EQ(up.first.size(), 32u);

  SincRequest8 wide;
  // Only lane 7 is set; the weight depends on the level and rate of the lane asked for, so the
  // default locations do not matter.
  wide.level[7] = 0;
  wide.rate[7] = 1.5;
  EXPECT_EQ(SincRequest8::level_blend(wide, v, 7), 0.5);
}

TEST(SampleLevels, BatchReadsMatchSingleReads) {
  for (SampleEdge edge : {SampleEdge::clamp, SampleEdge::periodic}) {
    const PreparedSample s = prepared(sine(300, 0.013), edge);
    const SampleLevels v = s.levels();
    // The set mixes interior positions with ones before the start and past the 300 frames, so
    // clamping and wrapping both take part, along with backward, zero and high rates.
    const std::array<double, 8> positions{0.0, 3.25, 77.5, 150.0, 299.0, -4.0, 310.0, 42.125};
    const std::array<double, 8> rates{1.0, 1.5, -2.0, 3.7, 0.0, 8.0, 1.0, 20.0};
    const auto batch8 = v.read_sinc_batch8(positions, rates);
    // The batch functions take spans of fixed extent, so the subsets use `first<4>()` with the
    // count as a template argument; `first(4)` would give a dynamic extent that does not convert
    // implicitly.
    const auto batch4 = v.read_sinc_batch4(std::span(positions).first<4>(), std::span(rates).first<4>());
    for (std::size_t k = 0; k < 8; ++k) {
      const ss::SincPair one = v.read_at_rate(positions[k], rates[k]);
      EXPECT_EQ(batch8[k], one) << k;
      if (k < 4) {
        EXPECT_EQ(batch4[k], one) << k;
      }
    }
  }
}

// Batches whose lanes blend two levels in every count from none to all:
// each lane keeps the bits of its own single read.
TEST(SampleLevels, BatchesWithAnyCountOfBlendedLanesMatchSingleReads) {
  for (SampleEdge edge : {SampleEdge::clamp, SampleEdge::periodic}) {
    const PreparedSample s = prepared(sine(1000, 0.037), edge);
    const SampleLevels v = s.levels();
    // 1.0 and 2.0 read one level; 1.7 and -3.1 blend with the next one.
    const std::array<double, 8> plain{1.0, -2.0, 1.0, 0.5, 2.0, 1.0, -1.0, 0.25};
    const std::array<double, 8> blended{1.7, -3.1, 2.9, 1.45, -1.9, 6.5, 1.2, 3.3};
    // Bit k of the mask selects a blended rate for lane k: mask 7 blends lanes 0 to 2 and leaves
    // the others plain. Stepping by 7 varies the pattern with 37 masks instead of 256.
    for (std::uint32_t mask = 0; mask < 256; mask += 7) {
      std::array<double, 8> positions{};
      std::array<double, 8> rates{};
      for (std::size_t k = 0; k < 8; ++k) {
        // The mask shifts the positions as well as the rates. For mask 7 and lane 2 this is 13.37
        // * 11 + 0.125 = 147.195, while larger masks run past the 1000 frames and exercise the
        // edge.
        positions[k] = 13.37 * static_cast<double>(k * k + mask) + 0.125;
        rates[k] = (mask >> k & 1u) != 0 ? blended[k] : plain[k];
      }
      const auto batch8 = v.read_sinc_batch8(positions, rates);
      // The 4-lane read takes the upper half here, so its lane k - 4 answers to lane k of the
      // 8-lane read.
      const auto batch4 = v.read_sinc_batch4(std::span(positions).last<4>(), std::span(rates).last<4>());
      for (std::size_t k = 0; k < 8; ++k) {
        const ss::SincPair one = v.read_at_rate(positions[k], rates[k]);
        ASSERT_EQ(batch8[k], one) << "mask " << mask << " lane " << k;
        if (k >= 4) {
          ASSERT_EQ(batch4[k - 4], one) << "mask " << mask << " lane " << k;
        }
      }
    }
  }
}

// Lanes that share their rate with the lane before them (a voice's frames
// read side by side) keep the bits of their own single reads: the level,
// its blend and the band are the shared rate's, the positions each lane's.
TEST(SampleLevels, BatchLanesSharingARateMatchSingleReads) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rows stress how neighbouring rates are compared. They hold equal magnitudes with opposite
  // signs, NaN, which never equals itself, and zeros of both signs, which do compare equal. Others
  // sit just below or on a threshold (3.999 and 4.0), or one or two representable steps from 1 and
  // 2, where treating nearly equal rates as shared would change the bits.
  const std::array<std::array<double, 8>, 5> patterns{{
      {1.7, 1.7, 1.7, 1.7, 1.7, 1.7, 1.7, 1.7},
      {-1.7, 1.7, 1.7, -1.7, -1.7, 0.6, 0.6, 0.6},
      {nan, nan, 0.0, -0.0, -0.0, 2.0, 2.0, 3.999},
      {3.999, 4.0, 4.0, 1e9, 1e9, 0.9, 0.9, 1.0},
      {1.0, 1.0, 1.0 + 0x1p-52, 1.0 + 0x1p-52, 2.0 - 0x1p-51, 2.0 - 0x1p-51, 7.5, 7.5},
  }};
  for (SampleEdge edge : {SampleEdge::clamp, SampleEdge::periodic}) {
    const PreparedSample s = prepared(sine(1000, 0.037), edge);
    const SampleLevels v = s.levels();
    for (const auto& rates : patterns) {
      std::array<double, 8> positions{};
      // The squared term makes the spacing uneven, so a lane cannot get the right answer by
      // stepping from its neighbour at a constant distance. All positions stay between 211 and
      // 224, well inside the sample.
      for (std::size_t k = 0; k < 8; ++k)
        positions[k] = 211.0 + 1.7 * static_cast<double>(k) + 0.003 * static_cast<double>(k * k);
      const auto batch8 = v.read_sinc_batch8(positions, rates);
      const auto batch4 = v.read_sinc_batch4(std::span(positions).first<4>(), std::span(rates).first<4>());
      for (std::size_t k = 0; k < 8; ++k) {
        const ss::SincPair one = v.read_at_rate(positions[k], rates[k]);
        ASSERT_EQ(batch8[k], one) << "lane " << k << " rate " << rates[k];
        if (k < 4) {
          ASSERT_EQ(batch4[k], one) << "lane " << k << " rate " << rates[k];
        }
      }
    }
  }
}

// Batches whose lanes all share one rate (read through one level, one
// blend and one band) keep each lane's single-read bits, wherever the
// positions lie: inside, at and past the edges, huge or not finite.
TEST(SampleLevels, BatchesAtOneRateMatchSingleReads) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Edge and odd positions, then positions whose every bit counts (down
  // to the least subnormal) in levels of power-of-two factors and others,
  // then infinities and positions just inside, at and past a level's ends
  // beside ones well inside it.
  const std::array<std::array<double, 8>, 3> position_sets{{
      {211.0, 0.0, -0.0, 999.5, -17.25, 1e300, nan, 1030.0},
      {3.0000001, 511.123456789, 1023.9999999, 0.1, 700.3333333333333, 17.000000000000004, 64.5, 5e-324},
      {inf, 40.5, -inf, 999.9999999999999, 1000.0, -1e-300, 2047.5, -1000.0},
  }};
  // 1024 frames: every level's factor a power of two; 1000 and 24000:
  // the low levels' factors powers of two, the high ones not.
  for (const auto& [frames, edge] : {std::pair{1000u, SampleEdge::clamp}, std::pair{1000u, SampleEdge::periodic},
                                     std::pair{1024u, SampleEdge::clamp}, std::pair{24000u, SampleEdge::periodic}}) {
    const PreparedSample s = prepared(sine(frames, 0.037), edge);
    const SampleLevels v = s.levels();
    for (const auto& positions : position_sets) {
      // The rates cover a single level, a blend, both directions, a stop, non-finite values that
      // count as 0, and magnitudes beyond the last factor.
      for (const double rate :
           {1.0, 0.5, 1.7, -3.1, 2.0, 0.0, nan, 1e9, -std::numeric_limits<double>::infinity(), 5.3, 9.0, 33.7, 100.0}) {
        std::array<double, 8> rates;
        rates.fill(rate);
        const auto batch8 = v.read_sinc_batch8(positions, rates);
        const auto batch4 = v.read_sinc_batch4(std::span(positions).last<4>(), std::span(rates).last<4>());
        // Runs of the same reads: all eight, and the first five (a tail
        // read by fours and ones).
        std::array<ss::SincPair, 8> run;
        // Five is one full group of four plus a single leftover read, so the output must be
        // exactly filled without a multiple of four.
        std::array<ss::SincPair, 5> short_run;
        v.read_run_at_rate(positions, rate, run);
        v.read_run_at_rate(std::span(positions).first<5>(), rate, short_run);
        for (std::size_t k = 0; k < 8; ++k) {
          const ss::SincPair one = v.read_at_rate(positions[k], rate);
          // Comparing the two floats as one 64-bit value is stricter than ==: zeros of opposite
          // sign differ, and a NaN would match only a NaN with the same bits.
          ASSERT_EQ(std::bit_cast<std::uint64_t>(batch8[k]), std::bit_cast<std::uint64_t>(one))
              << "lane " << k << " rate " << rate;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(run[k]), std::bit_cast<std::uint64_t>(one))
              << "lane " << k << " rate " << rate;
          if (k < 5) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(short_run[k]), std::bit_cast<std::uint64_t>(one))
                << "lane " << k << " rate " << rate;
          }
          if (k >= 4) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(batch4[k - 4]), std::bit_cast<std::uint64_t>(one))
                << "lane " << k << " rate " << rate;
          }
        }
      }
    }
    // A run longer than the 64 positions located at a time, at a rate that
    // blends two levels.
    std::vector<double> long_run(150);
    // Since 3 and 8 share no factor, the two remainders go through all 24 listed positions before
    // repeating, and 150 entries cover each at least six times. The growing offset keeps the
    // repeats of finite positions apart, while infinities and NaN remain as they are.
    for (std::size_t k = 0; k < long_run.size(); ++k)
      long_run[k] = position_sets[k % 3][k % 8] + 0.37 * static_cast<double>(k);
    std::vector<ss::SincPair> values(long_run.size());
    // At 64 positions a time, 150 reads split into 64, 64 and 22, so both a full follow-up block
    // and a partial last one are checked. At rate 1.7 the next level has weight 0.7.
    v.read_run_at_rate(long_run, 1.7, values);
    for (std::size_t k = 0; k < long_run.size(); ++k) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(values[k]), std::bit_cast<std::uint64_t>(v.read_at_rate(long_run[k], 1.7)))
          << "lane " << k;
    }
    // Runs of a voice's frames well inside the sample (windows widened once
    // per level), of odd and even lengths, at rates that read one level or
    // blend two, forwards and backwards.
    for (const double rate : {0.6, 1.0, 1.37, -1.9, 3.3}) {
      // The lengths fall just under one block of 64, exactly on it, and two blocks plus 2 left
      // over.
      for (const std::size_t n : {std::size_t{63}, std::size_t{64}, std::size_t{130}}) {
        std::vector<double> frames_read(n);
        // The start leaves room in both directions: over 130 reads, rate 3.3 climbs to about 826
        // and rate -1.9 falls to about 155, so even the 1000-frame samples are not left.
        for (std::size_t k = 0; k < n; ++k) frames_read[k] = 400.3 + rate * static_cast<double>(k);
        std::vector<ss::SincPair> voice(n);
        v.read_run_at_rate(frames_read, rate, voice);
        for (std::size_t k = 0; k < n; ++k) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(voice[k]),
                    std::bit_cast<std::uint64_t>(v.read_at_rate(frames_read[k], rate)))
              << "run of " << n << " at rate " << rate << ", read " << k;
        }
      }
    }
  }
}

TEST(SampleLevels, ReadsAllocateNothing) {
  const PreparedSample s = prepared(sine(4096, 0.003));
  const SampleLevels v = s.levels();
  const std::array<double, 8> positions{1, 2, 3, 4, 5, 6, 7, 8};
  const std::array<double, 8> rates{0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5};
  // Counting begins only after the sample, its view and the input arrays exist, because
  // preparation does allocate. Nothing that allocates may be added between here and the check of
  // the count.
  base::testing::AllocationScope scope;
  // Every kind of read feeds the sum, which is checked at the end, so the results are used and the
  // calls cannot be dropped as dead work.
  float sum = 0.0f;
  for (int i = 0; i < 64; ++i) {
    sum += v.read_at_rate(i * 3.5, i * 0.25).first;
    sum += v.read_sinc_batch8(positions, rates)[3].second;
    sum += v.read_sinc_batch4(std::span(positions).first<4>(), std::span(rates).first<4>())[1].first;
    std::array<ss::SincPair, 8> run;
    v.read_run_at_rate(positions, i * 0.25, run);
    sum += run[5].second;
  }
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

TEST(SampleBankPool, MismatchedReservationIsInvalidShapeAndGoesBack) {
  // Six PCM values over two channels make 3 frames, which is what the layout below is computed
  // from.
  const SampleSpec spec{7, 48000, 220.0f, 2, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}};
  const auto layout = PreparedSample::frame_layout(spec);
  ASSERT_TRUE(layout);
  // 3 frames: two channels of 12 bytes, levels of 2 and 1 frames with their records.
  EXPECT_EQ(layout->size, (dsp::StorageSize{24 + 24 + 80, 2 + 5}));
  auto budget = dsp::SynthesisBudget::create({1u << 20, 64});
  {
    // The reservation is one byte too large, so having enough is not sufficient: the size must
    // equal the layout exactly.
    auto r = PreparedSample::prepare_in(*layout, spec,
                                        dsp::SynthesisBudget::reserve(budget, {layout->size.bytes + 1, 7}).value());
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), "synthesis storage does not match a valid construction shape");
  }
  // With no other reservation alive, a retained size of zero shows that the refused one was
  // returned in full.
  EXPECT_EQ(budget->retained(), dsp::StorageSize{});
  auto ok = PreparedSample::prepare_in(*layout, spec, dsp::SynthesisBudget::reserve(budget, layout->size).value());
  ASSERT_TRUE(ok) << message(ok.error());
  EXPECT_EQ(ok->id(), 7u);
  EXPECT_EQ(ok->root_frequency(), 220.0f);
  EXPECT_EQ(ok->stored_levels().size(), 2u);
  // The accepted sample keeps its reservation for as long as it lives, so the budget still counts
  // the whole layout.
  EXPECT_EQ(budget->retained(), layout->size);
  SampleSpec loud = spec;
  // Only a value changes, not a count, so the same layout and reservation size still fit and the
  // refusal must come from the PCM check. The message gives the index in the flat PCM array, 3,
  // not a frame number.
  loud.pcm[3] = 5.0f;
  auto refused = PreparedSample::prepare_in(*layout, loud, dsp::SynthesisBudget::reserve(budget, layout->size).value());
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "invalid modular patch: invalid sample 7 PCM value 3; expected finite +/-4");
}

}  // namespace
}  // namespace qz::synth
