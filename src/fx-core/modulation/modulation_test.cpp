/*
 * Checks the soft clipper, the chorus engine and the phaser on two levels. Known settings are
 * first held against values worked out by hand, such as clamp edges, whole-sample delays and
 * filter energy. The block and stereo-pair forms are then run beside the one-sample path on equal
 * input and compared bit for bit, since they promise the same bits and not merely close ones.
 * Objects live across calls of many lengths there, so state left wrong by one call shows up in the
 * next. Pseudo-random input comes from fixed seeds, which makes a failure repeatable.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "fx-core/modulation/clipper.hpp"
#include "fx-core/modulation/engine.hpp"
#include "fx-core/modulation/phasers.hpp"

namespace qz::fx {
namespace {

TEST(SoftClipper, CurvesAfterTheDriveAndTheClampAtThree) {
  struct Case {
    ClipMode mode;
    float drive, level, x, y;
  };
  // Expected values follow drive, clamp at 3, curve, level in that order: hard with level 2 takes
  // -4 to -3, then to -1, then to -2. A cubic input of -9 also ends at the curve's edge, -2/3, and
  // the asymmetric one at 100 stops at 1 - exp(-6) before the level halves it.
  const Case cases[] = {
      {ClipMode::hard, 1, 1, 0.5f, 0.5f},
      {ClipMode::hard, 1, 1, -0.999f, -0.999f},
      {ClipMode::hard, 1, 1, 1.7f, 1.0f},
      {ClipMode::hard, 1, 2, -4.0f, -2.0f},
      {ClipMode::cubic, 1, 1, 0.5f, 0.5f - 0.125f / 3.0f},
      {ClipMode::cubic, 2, 1, 0.5f, 1.0f - 1.0f / 3.0f},  // reaches 2/3 at the edge
      {ClipMode::cubic, 1, 1, -9.0f, -1.0f + 1.0f / 3.0f},
      {ClipMode::tanh, 1, 1, 0.5f, std::tanh(0.5f)},
      {ClipMode::tanh, 1, 1, 10.0f, std::tanh(3.0f)},
      {ClipMode::asymmetric, 1, 1, 0.5f, 1.0f - std::exp(-1.0f)},
      {ClipMode::asymmetric, 1, 1, -0.5f, std::exp(-1.0f) - 1.0f},
      {ClipMode::asymmetric, 1, 0.5f, 100.0f, 0.5f * (1.0f - std::exp(-6.0f))},
      {ClipMode::asymmetric, 1, 1, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const SoftClipper clipper{c.drive, c.level, c.mode};
    EXPECT_EQ(clipper.shape(c.x), c.y) << static_cast<int>(c.mode) << " " << c.x;
  }
  // 60 dB of drive: anything beyond 0.003 is already at the clamp.
  const SoftClipper hot{1000.0f, 1.0f, ClipMode::tanh};
  // 0.0031 x 1000 = 3.1, just past the clamp, so the result is exactly tanh(3).
  EXPECT_EQ(hot.shape(0.0031f), std::tanh(3.0f));
  EXPECT_EQ(hot.shape(-0.5f), -std::tanh(3.0f));
}

// Sizes the ring for the same rate the engine runs at, so the delay clamp sits where it does for a
// planned node.
ChorusEngine engine(const ChorusSettings& s, float rate = 48000.0f) {
  return ChorusEngine(HistoryRing(ChorusEngine::ring_length(rate)), rate, s);
}

// The block form gives shape's bits for every curve, clamps and non-finite
// samples included.
TEST(SoftClipper, BlockShapesAsSampleBySample) {
  std::vector<float> in = {0.0f,
                           -0.0f,
                           0.25f,
                           -0.6f,
                           0.999f,
                           1.5f,
                           -2.9f,
                           3.5f,
                           -40.0f,
                           1e-40f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  // The sine reaches 2.2 either way: drive 3.7 takes it to about 8.1, well past the clamp, while
  // drive 0.2 keeps it within 0.44.
  for (int i = 0; i < 200; ++i) in.push_back(std::sin(0.37f * static_cast<float>(i)) * 2.2f);
  for (const ClipMode mode : {ClipMode::cubic, ClipMode::tanh, ClipMode::hard, ClipMode::asymmetric}) {
    for (const float drive : {1.0f, 3.7f, 0.2f}) {
      const SoftClipper clipper{drive, 0.8f, mode};
      std::vector<float> block = in;
      clipper.shape_block(block.data(), block.size());
      for (std::size_t i = 0; i < in.size(); ++i) {
        const float one = clipper.shape(in[i]);
        // Bits are compared because a NaN is unequal to itself as a float, and 0.0 equals -0.0,
        // which would hide a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(block[i]), std::bit_cast<std::uint32_t>(one))
            << static_cast<int>(mode) << " " << drive << " " << in[i];
      }
    }
  }
}

TEST(ChorusEngine, SettingsAndRingSize) {
  // 60 ms at 48 kHz is 2880 samples, plus the 8 extra; at 44.1 kHz it is 2646 + 8.
  EXPECT_EQ(ChorusEngine::ring_length(48000.0f), 2888u);
  EXPECT_EQ(ChorusEngine::ring_length(44100.0f), 2654u);
  EXPECT_EQ((ChorusSettings{0}.sanitise().voices), 1u);
  EXPECT_EQ((ChorusSettings{7}.sanitise().voices), 4u);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN has to be replaced before the clamp, as std::clamp would hand it straight back: both of
  // its comparisons are false.
  const ChorusSettings s = ChorusSettings{2, nan, nan, nan, nan, nan, nan}.sanitise();
  EXPECT_EQ(s.rate, 0.8f);
  EXPECT_EQ(s.depth, 0.5f);
  EXPECT_EQ(s.spread, 0.7f);
  EXPECT_EQ(s.mix, 0.35f);
  EXPECT_EQ(s.base_delay, 14.0f);
  EXPECT_EQ(s.max_excursion, 6.0f);
  // Each float field lies outside its range, on one side or the other, so each must land on the
  // nearer limit.
  const ChorusSettings wide = ChorusSettings{3, 100, 2, -1, 5, 0, 20}.sanitise();
  EXPECT_EQ(wide.rate, 16.0f);
  EXPECT_EQ(wide.depth, 1.0f);
  EXPECT_EQ(wide.spread, 0.0f);
  EXPECT_EQ(wide.mix, 1.0f);
  EXPECT_EQ(wide.base_delay, 1.0f);
  EXPECT_EQ(wide.max_excursion, 12.0f);
}

TEST(ChorusEngine, MixZeroIsDryAndFixedDelaysReadTheCubic) {
  // The constructor starts both glides at their targets, so mix is 0 from the first sample and the
  // output is x times 1.
  ChorusEngine dry = engine({3, 0.8f, 0.5f, 0.7f, 0.0f, 14, 6});
  std::vector<float> block(3000);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::sin(0.01f * static_cast<float>(i));
  std::vector<float> out = block;
  dry.process(out);
  EXPECT_EQ(out, block);

  // One voice, no sweep, full wet: a pure delay of 14 ms = 672 samples.
  ChorusEngine still = engine({1, 0.8f, 0.0f, 0.7f, 1.0f, 14, 6});
  out = block;
  still.process(out);
  for (std::size_t i = 672; i < block.size(); ++i) ASSERT_EQ(out[i], block[i - 672]) << i;
  // Until 672 samples have gone in, the tap looks at the ring's initial zeros.
  for (std::size_t i = 0; i < 672; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  // A fractional delay goes through the ring's cubic read.
  ChorusEngine fractional = engine({1, 0.8f, 0.0f, 0.7f, 1.0f, 14.01f, 0});
  HistoryRing reference(ChorusEngine::ring_length(48000.0f));
  for (std::size_t i = 0; i < block.size(); ++i) {
    float x = block[i];
    fractional.process(std::span<float>(&x, 1));
    reference.push(block[i]);
    // 14.01 ms is about 672.48 samples. The product is formed in float in the engine's own order
    // before widening, and the 1 is added because the ring counts the newest sample as delay 1;
    // another order could round differently.
    ASSERT_EQ(x, reference.read_cubic(static_cast<double>(14.01f * 48000.0f / 1000.0f) + 1.0)) << i;
  }
}

TEST(ChorusEngine, DelaysStayInsideTheRing) {
  // The longest voice (1 + 3 x 0.27) x 30 + 12 = 66.3 ms is held at the ring's end.
  ChorusEngine deep = engine({4, 16.0f, 1.0f, 1.0f, 1.0f, 30, 12}, 8000.0f);
  std::vector<float> block(20000, 0.25f);
  deep.process(block);
  for (float v : block) ASSERT_TRUE(std::isfinite(v));
  // With a capacity of 6 the upper limit 6 - 4 meets the lower limit 2, so the delay is held at 2
  // whatever the sweep asks for. Constant input then has to come back as 1.
  ChorusEngine shortest(HistoryRing(6), 48000.0f, {1, 1.0f, 1.0f, 0.0f, 1.0f, 1, 12});
  std::vector<float> small(100, 1.0f);
  shortest.process(small);
  EXPECT_EQ(small.back(), 1.0f);
}

TEST(ChorusEngine, DepthAndMixGlideAndResetSettles) {
  ChorusEngine e = engine({3, 0.8f, 0.0f, 0.7f, 0.0f, 14, 6});
  e.update({3, 0.8f, 1.0f, 0.7f, 1.0f, 14, 6});
  float x = 0.0f;
  e.process(std::span<float>(&x, 1));
  // One glide step from 0 towards 1 adds exactly the coefficient, here 1 - exp(-1/1200) for depth
  // and 1 - exp(-1/720) for mix.
  EXPECT_EQ(e.depth(), 1.0f - std::exp(-1.0f / (0.025f * 48000.0f)));
  EXPECT_EQ(e.mix(), 1.0f - std::exp(-1.0f / (0.015f * 48000.0f)));
  // A nonzero sample goes in so that reset has something to clear from the ring; the glides are
  // still far from their targets and must jump there.
  x = 0.5f;
  e.process(std::span<float>(&x, 1));
  e.reset();
  EXPECT_EQ(e.depth(), 1.0f);
  EXPECT_EQ(e.mix(), 1.0f);
  EXPECT_EQ(e.ring().nonzero_count(), 0u);
  e.update_now({3, 0.8f, 0.25f, 0.7f, 0.5f, 14, 6});
  EXPECT_EQ(e.depth(), 0.25f);
  EXPECT_EQ(e.mix(), 0.5f);
}

// A stereo pair reads a part ahead of pushing it where every read reaches
// behind the part, else frame by frame: both give process's bits and ring
// counts, with near delays (1 ms, the shortest ring, one at the edge of a
// part), far ones held at the ring's end, gliding depth and mix, and calls
// of every length.
TEST(ChorusEngine, PairStepsGiveTheBitsOfProcess) {
  struct Case {
    ChorusSettings settings;
    float rate;
    std::uint64_t ring;  // 0: the planned length
  };
  // In the last case 1.34375 ms is 64.5 samples, and the ring's count from 1 makes it 65.5. The
  // six-sample ring is too short to push a part ahead, so it takes the frame-by-frame reads.
  const Case cases[] = {
      {{3, 0.8f, 0.5f, 0.7f, 0.35f, 14, 6}, 48000.0f, 0},
      {{4, 16.0f, 1.0f, 1.0f, 1.0f, 1, 12}, 48000.0f, 0},
      {{2, 3.0f, 0.7f, 0.3f, 0.8f, 30, 12}, 8000.0f, 0},
      {{1, 0.1f, 0.2f, 0.0f, 0.6f, 5, 2}, 384000.0f, 0},
      {{1, 1.0f, 1.0f, 0.0f, 1.0f, 1, 12}, 48000.0f, 6},
      // Still, at 65.5 samples: the nearest tap is the first sample a
      // 64-frame part pushes.
      {{1, 0.8f, 0.0f, 0.0f, 1.0f, 1.34375f, 6}, 48000.0f, 0},
  };
  // The chorus works in parts of 64 frames and vectors of four: 1 and 3 stay in the scalar tail,
  // 65 leaves a part of one frame, and 700 ends on a part of 60.
  const std::size_t lengths[] = {1, 3, 63, 64, 65, 200, 256, 700};
  for (const Case& c : cases) {
    const std::uint64_t ring = c.ring != 0 ? c.ring : ChorusEngine::ring_length(c.rate);
    // a and b go through process_pair, fa and fb through process. All four share settings, so a
    // and b keep equal phases and ring positions and take the shared-sweep branch.
    ChorusEngine a(HistoryRing(ring), c.rate, c.settings), b(HistoryRing(ring), c.rate, c.settings);
    ChorusEngine fa(HistoryRing(ring), c.rate, c.settings), fb(HistoryRing(ring), c.rate, c.settings);
    std::uint32_t seed = 12345u;
    const auto draw = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits fit a float exactly, so the draw covers -1 up to just below 1 without
      // rounding.
      return static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
    };
    for (const std::size_t n : lengths) {
      ChorusSettings moved = c.settings;
      // A case with depth 0 stays still, otherwise its delay would drift off the part's edge that
      // it is meant to hit.
      if (c.settings.depth != 0.0f) moved.depth = 0.5f + 0.5f * draw();
      moved.mix = 0.5f + 0.5f * draw();
      // update, not update_now, so depth and mix are still gliding while the blocks run.
      for (ChorusEngine* e : {&a, &b, &fa, &fb}) e->update(moved);
      std::vector<float> left(n), right(n);
      // Zeros in every fifth right sample make the ring's nonzero count differ from its number of
      // pushes.
      for (std::size_t i = 0; i < n; ++i) left[i] = draw(), right[i] = i % 5 == 0 ? 0.0f : draw();
      std::vector<float> want_left = left, want_right = right;
      fa.process(want_left);
      fb.process(want_right);
      ChorusEngine::process_pair(a, left, b, right);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(want_left[i])) << n << ", " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(right[i]), std::bit_cast<std::uint32_t>(want_right[i]))
            << n << ", " << i;
      }
      // Pushing a whole part at once must leave the same ring bookkeeping as single pushes, or the
      // next call would start from a different place.
      ASSERT_EQ(a.ring().nonzero_count(), fa.ring().nonzero_count());
      ASSERT_EQ(b.ring().nonzero_count(), fb.ring().nonzero_count());
      ASSERT_EQ(a.ring().write_index(), fa.ring().write_index());
    }
  }
}

// The phaser is not reset first, so filter state and LFO phase from earlier samples carry into the
// response.
std::vector<float> impulse_response(Phaser& p, int n) {
  std::vector<float> out;
  for (int i = 0; i < n; ++i) out.push_back(p.process_sample(i == 0 ? 1.0f : 0.0f));
  return out;
}

TEST(Phaser, MixZeroDepthZeroAndReset) {
  Phaser dry(4, 48000.0f);
  dry.set_controls(1.0f, 1.0f, 0.5f, 0.0f);
  for (float x : {0.5f, -0.25f, 1.0f}) EXPECT_EQ(dry.process_sample(x), x);

  // Depth 0: a fixed all-pass at 1100 Hz, whatever the LFO does; |H| = 1.
  Phaser still(2, 48000.0f);
  still.set_controls(5.0f, 0.0f, 0.0f, 1.0f);
  Phaser other(2, 48000.0f);
  other.set_controls(0.01f, 0.0f, 0.0f, 1.0f);
  // The LFO term is multiplied by the depth, so rates of 5 and 0.01 must give identical responses.
  EXPECT_EQ(impulse_response(still, 256), impulse_response(other, 256));
  double energy = 0.0;
  Phaser allpass(12, 48000.0f);
  allpass.set_controls(0.0f, 0.0f, 0.0f, 1.0f);
  for (float v : impulse_response(allpass, 48000)) energy += static_cast<double>(v) * v;
  // A filter with unit gain at every frequency keeps the impulse's energy of 1 (Parseval). One
  // second of output lets the tail die away, and the tolerance covers binary32 rounding.
  EXPECT_NEAR(energy, 1.0, 1e-4);

  Phaser used(6, 48000.0f);
  const auto fresh = impulse_response(used, 300);
  (void)impulse_response(used, 1000);
  // reset clears the filter state and the phase but leaves the controls, so the first response
  // must return exactly.
  used.reset();
  EXPECT_EQ(impulse_response(used, 300), fresh);
}

TEST(Phaser, CascadeLengthOnlyChangesTheCascade) {
  Phaser two(2, 44100.0f), twelve(12, 44100.0f);
  for (Phaser* p : {&two, &twelve}) p->set_controls(2.0f, 0.7f, 0.0f, 0.0f);
  // With mix 0 both return the input and their LFOs advance in step.
  for (int i = 0; i < 1000; ++i) {
    const float x = std::sin(0.05f * static_cast<float>(i));
    ASSERT_EQ(two.process_sample(x), twelve.process_sample(x));
  }
  EXPECT_EQ(twelve.stages(), 12u);
}

// The stereo pair runs its cascades side by side and stage after stage
// over the frames: every stage count and call length (shorter than the
// cascade, odd, across the part of 256) gives process_sample's bits, with
// the controls moved between calls and the state carried on.
TEST(Phaser, PairStepsGiveTheBitsOfTheFrameStep) {
  // With 12 stages and 5 frames no step has all stages live, so each step is masked; 600 runs as
  // parts of 256, 256 and 88.
  const std::size_t lengths[] = {1, 2, 5, 11, 12, 13, 64, 255, 256, 257, 600};
  // Odd counts matter too: they leave half of the last two-stage vector group spare.
  for (std::uint64_t stages = Phaser::kMinimumStages; stages <= Phaser::kMaximumStages; ++stages) {
    Phaser a(stages, 48000.0f), b(stages, 48000.0f), fa(stages, 48000.0f), fb(stages, 48000.0f);
    std::uint32_t seed = static_cast<std::uint32_t>(stages) * 2654435761u;
    const auto draw = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
    };
    for (const std::size_t n : lengths) {
      // Each declarator is evaluated in turn, so the draws keep a fixed order. Rate falls in 0 to
      // 8, depth and mix in 0 to 1, feedback in -1 to 1.
      const float rate = 4.0f + 4.0f * draw(), depth = 0.5f + 0.5f * draw(), feedback = draw(),
                  mix = 0.5f + 0.5f * draw();
      for (Phaser* p : {&a, &b, &fa, &fb}) p->set_controls(rate, depth, feedback, mix);
      std::vector<float> left(n), right(n);
      for (std::size_t i = 0; i < n; ++i) left[i] = draw(), right[i] = draw();
      std::vector<float> want_left = left, want_right = right;
      for (float& x : want_left) x = fa.process_sample(x);
      for (float& x : want_right) x = fb.process_sample(x);
      Phaser::process_pair(a, left.data(), b, right.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(want_left[i]))
            << stages << " stages, " << n << " frames, frame " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(right[i]), std::bit_cast<std::uint32_t>(want_right[i]))
            << stages << " stages, " << n << " frames, frame " << i;
      }
    }
  }
}

// 1 and 13 are the nearest counts outside the range. EXPECT_DEATH runs the constructor in a child
// process and matches the text as a pattern against its stderr.
TEST(PhaserDeathTest, StageCountOutsideTwoToTwelveStops) {
  EXPECT_DEATH(Phaser(1, 48000.0f), "phaser stages outside 2..12");
  EXPECT_DEATH(Phaser(13, 48000.0f), "phaser stages outside 2..12");
}

}  // namespace
}  // namespace qz::fx
