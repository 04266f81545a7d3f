#include "fx-core/spatial/rotary.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/studio/signals_test_support.hpp"

namespace qz::fx {
namespace {

using testing::Signal;
using Values = std::array<double, RotarySpeaker::kValues>;

enum : std::size_t { kMode, kBalance, kDoppler, kMix, kDirectivity = 15 };

Values defaults() { return {0, 0, 1, 1, 0.88, 6.65, 270, 480, 0.68, 5.95, 1250, 1900, 800, 0.62, 100, 0.82, 14000, 0}; }

Signal run(RotarySpeaker& r, const Signal& in) {
  Signal out = in;
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    const auto y = r.process_frame(in.left[i], in.right[i]);
    out.left[i] = y.left;
    out.right[i] = y.right;
  }
  return out;
}

TEST(RotarySpeaker, DirectDelayAndGeometry) {
  RotarySpeaker r(48000.0f, defaults());
  EXPECT_NEAR(r.direct_delay(), 86.76, 0.01);

  // A rotor held pointing at the microphone: distance D - r, full gain;
  // pointing away: D + r and the directivity floor.
  HistoryRing cosines(400);
  HistoryRing sines(400);
  for (int i = 0; i < 300; ++i) {
    cosines.push(1.0f);
    sines.push(0.0f);
  }
  const double s = 48000.0 / 343.0;
  auto toward = rotary::mic_geometry(cosines, sines, 0.17, 0.24, 1.0, 0.0, 0.62, s);
  EXPECT_NEAR(toward.delay, 0.45 * s, 1e-9);
  EXPECT_NEAR(toward.gain, 1.0, 1e-12);
  for (int i = 0; i < 300; ++i) cosines.push(-1.0f);
  auto away = rotary::mic_geometry(cosines, sines, 0.17, 0.24, 1.0, 0.0, 0.62, s);
  EXPECT_NEAR(away.delay, 0.79 * s, 1e-9);
  EXPECT_NEAR(away.gain, 0.24, 1e-12);
}

TEST(RotarySpeaker, StopSpinsDownAndHoldsExactly) {
  Values v = defaults();
  v[kMode] = 1;
  RotarySpeaker r(48000.0f, v);
  EXPECT_EQ(r.rotor(RotarySpeaker::kHorn).speed, 6.65);  // starts at its target
  v[kMode] = 2;
  r.update(v);
  (void)r.process_frame(0, 0);
  EXPECT_LT(r.rotor(RotarySpeaker::kHorn).speed, 6.65);
  for (int i = 0; i < 48000 * 20; ++i) (void)r.process_frame(0, 0);
  EXPECT_EQ(r.rotor(RotarySpeaker::kHorn).speed, 0.0);
  EXPECT_EQ(r.rotor(RotarySpeaker::kDrum).speed, 0.0);
  const double still = r.rotor(RotarySpeaker::kDrum).phase;
  (void)r.process_frame(0, 0);
  EXPECT_EQ(r.rotor(RotarySpeaker::kDrum).phase, still);
}

TEST(RotarySpeaker, BalanceSelectsTheBands) {
  // A steady level has no high band once the split settles: only the drum
  // carries it.
  Signal dc{std::vector<float>(24000, 0.5f), std::vector<float>(24000, 0.5f)};
  Values v = defaults();
  v[kBalance] = 1;  // horn only
  RotarySpeaker horn(48000.0f, v);
  const Signal h = run(horn, dc);
  EXPECT_LT(std::fabs(h.left.back()), 1e-4f);
  v[kBalance] = -1;  // drum only
  RotarySpeaker drum(48000.0f, v);
  const Signal d = run(drum, dc);
  EXPECT_GT(std::fabs(d.left.back()), 0.2f);
}

// The largest deviation of the spacing of upward zero crossings from
// their mean (samples), past the first `skip` frames.
double crossing_jitter(const std::vector<float>& x, std::size_t skip) {
  std::vector<double> at;
  for (std::size_t i = skip + 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      at.push_back(static_cast<double>(i - 1) + static_cast<double>(x[i - 1] / (x[i - 1] - x[i])));
    }
  }
  const double mean = (at.back() - at.front()) / static_cast<double>(at.size() - 1);
  double worst = 0.0;
  for (std::size_t i = 1; i < at.size(); ++i) worst = std::max(worst, std::fabs(at[i] - at[i - 1] - mean));
  return worst;
}

TEST(RotarySpeaker, NoDopplerRemovesThePitchWobble) {
  // The drum alone on a 200 Hz sine: with Doppler the zero crossings
  // wander, without it they stay periodic (only the level moves).
  Values v = defaults();
  v[kBalance] = -1;
  RotarySpeaker moving(48000.0f, v);
  v[kDoppler] = 0;
  RotarySpeaker fixed(48000.0f, v);
  const Signal in = testing::sine(96000, 200, 48000);
  EXPECT_GT(crossing_jitter(run(moving, in).left, 4800), 0.2);
  const Signal still = run(fixed, in);
  EXPECT_LT(crossing_jitter(still.left, 4800), 0.05);
  float high = 0.0f;
  for (std::size_t i = 4800; i < still.left.size(); ++i) high = std::max(high, std::fabs(still.left[i]));
  EXPECT_GT(high, 0.3f);
}

TEST(RotarySpeaker, ImpulseSineBlockAndNoAllocation) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    RotarySpeaker a(rate, defaults());
    RotarySpeaker b(rate, defaults());
    const Signal imp = run(a, testing::impulse(2000));
    ASSERT_TRUE(testing::all_finite(imp));
    // Nothing arrives before sound could travel from the nearest mouth.
    const auto earliest = static_cast<std::size_t>((0.62 - 0.17) * rate / 343.0) - 2;
    for (std::size_t i = 0; i < earliest; ++i) ASSERT_EQ(imp.left[i], 0.0f) << i;
    a.reset();
    const Signal in = testing::sine(8000, 440, rate);
    const Signal expected = run(a, in);
    ASSERT_TRUE(testing::all_finite(expected));
    Signal out = in;
    {
      base::testing::AllocationScope scope;
      b.process({in.left, in.right}, {out.left, out.right});
      EXPECT_EQ(scope.allocations(), 0u);
    }
    EXPECT_TRUE(testing::same_bits(expected, out));
  }
  Values v = defaults();
  v[kMix] = 0;
  RotarySpeaker dry(48000.0f, v);
  const Signal in = testing::sine(2000, 440, 48000);
  EXPECT_TRUE(testing::same_bits(in, run(dry, in)));
}

}  // namespace
}  // namespace qz::fx
