/*
 * Checks the stereo_width node and the linked bus against values worked out by hand or by a
 * separate formula. Width tests build a node from a list of eight values, feed it frames and
 * compare the output; the filter tests measure a steady sine and compare it with the expected
 * magnitude. Tests of a switch count frames, since an 8 ms ramp is 384 frames at 48 kHz. The bus
 * tests look into the channel and limiter to see what an update touched. The last test runs both
 * nodes under an allocation counter.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/graph/stereobus/linked_bus.hpp"
#include "fx-core/graph/stereobus/stereo_width.hpp"

namespace qz::fx {
namespace {

constexpr double kPi = 3.141592653589793;

// The defaults equal StereoWidthParams::kDefaults, so width_values() gives the neutral node and a
// test need only spell out values up to the last one it changes. The order must stay the parameter
// order, as from_values reads by position.
std::vector<double> width_values(double width = 1, double bass = 0, double slope = 0, double mid_db = 0,
                                 double shelf_hz = 3500, double shelf_db = 0, double monitor = 0, double gain = 0) {
  return {width, bass, slope, mid_db, shelf_hz, shelf_db, monitor, gain};
}

TEST(StereoWidthParams, ValuesAreParsedWithTheirRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One value per rule: tiny amounts snap to 0 (1e-7 Hz, 1e-10 dB), switches go to the nearest
  // step (0.6 and 1.4 both to 1), and the rest are clamped, such as 20000 Hz to 12000 and 20 dB to
  // 12.
  const auto p = StereoWidthParams::from_values(std::vector<double>{nan, 1e-7, 0.6, 1e-10, 20000, -30, 1.4, 20}, 48000);
  EXPECT_EQ(p.width, 1.0);  // non-finite counts as missing
  EXPECT_EQ(p.image_bass_hz, 0.0);
  EXPECT_EQ(p.image_bass_slope, 1.0);
  EXPECT_EQ(p.mid_trim_db, 0.0);
  EXPECT_EQ(p.side_shelf_hz, 12000.0);
  EXPECT_EQ(p.side_shelf_db, -12.0);
  EXPECT_EQ(p.stereo_weight, 0.0);  // mid only
  EXPECT_EQ(p.side_weight, 0.0);
  EXPECT_EQ(p.gain_db, 12.0);
  // A bass frequency of 0.1 Hz is too large to count as off, so it is raised to 0.25 and does not
  // drop to 0.
  const auto q = StereoWidthParams::from_values(std::vector<double>{5, 0.1, nan}, 8000);
  EXPECT_EQ(q.width, 2.0);
  EXPECT_EQ(q.image_bass_hz, 0.25);
  EXPECT_EQ(q.image_bass_slope, 0.0);
  EXPECT_EQ(q.side_shelf_hz, 3500.0);  // missing: the default
  // The rate limits the shelf corner too: at 16000 Hz the bound is 7200, below the fixed 12000.
  EXPECT_EQ(StereoWidthParams::from_values(width_values(1, 0, 0, 0, 9000), 16000).side_shelf_hz, 7200.0);
  const auto side = StereoWidthParams::from_values(width_values(1, 0, 0, 0, 3500, 0, 2), 48000);
  EXPECT_EQ(side.stereo_weight, 0.0);
  EXPECT_EQ(side.side_weight, 1.0);
}

TEST(StereoWidth, DefaultsPassTheInputAndWidthScalesTheSide) {
  StereoWidth neutral(48000.0f, width_values());
  const float pairs[][2] = {{0.5f, -0.25f}, {1.0f, 1.0f}, {-0.75f, 0.125f}, {3.0f, 0.0f}};
  for (const auto& p : pairs) EXPECT_EQ(neutral.process_frame(p[0], p[1]), (Stereo<float>{p[0], p[1]}));
  StereoWidth mono(48000.0f, width_values(0));
  EXPECT_EQ(mono.process_frame(0.5f, -0.25f), (Stereo<float>{0.125f, 0.125f}));
  StereoWidth wide(48000.0f, width_values(2));
  EXPECT_EQ(wide.process_frame(0.5f, -0.25f), (Stereo<float>{0.875f, -0.625f}));  // mid 0.125, side 0.75
  EXPECT_EQ(neutral.process_frame(NAN, 0.5f), (Stereo<float>{0.0f, 0.5f}));
  EXPECT_EQ(neutral.process_frame(0.5f, 0.5f), (Stereo<float>{0.5f, 0.5f}));  // only that frame
  EXPECT_EQ(neutral.ramp_length(), 384u);
}

// The block call against process_frame frame by frame, bit for bit, in
// the short form (width only) and with a stage on: zeros of both signs,
// non-finite inputs and sums that overflow among ordinary samples, at every
// length around the four-frame stride.
TEST(StereoWidth, BlockGivesTheBitsOfFrames) {
  const float inf = std::numeric_limits<float>::infinity();
  const float left[] = {0.5f, -0.0f, 3e38f, NAN, 0.25f, -inf, 0.125f, -0.75f, 1e-40f, 0.0f, 0.3f, -0.2f, 0.9f};
  const float right[] = {-0.25f, 0.0f, 3e38f, 0.5f, -0.0f, 0.5f, inf, 0.75f, -1e-40f, -0.0f, 0.1f, 0.6f, -0.9f};
  for (const auto& values : {width_values(0.6), width_values(2), width_values(1, 0, 0, 3), width_values(0)}) {
    for (std::size_t n = 0; n <= std::size(left); ++n) {
      for (std::size_t at = 0; at + n <= std::size(left); at += 4) {
        StereoWidth block(48000.0f, values), frames(48000.0f, values);
        std::vector<float> l(left + at, left + at + n), r(right + at, right + at + n);
        block.process_block(l.data(), r.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
          const Stereo<float> want = frames.process_frame(left[at + i], right[at + i]);
          // Compared as bit patterns because float equality would accept -0 for 0 and reject two
          // identical NaNs.
          EXPECT_EQ(std::bit_cast<std::uint32_t>(l[i]), std::bit_cast<std::uint32_t>(want.left)) << n << " " << i;
          EXPECT_EQ(std::bit_cast<std::uint32_t>(r[i]), std::bit_cast<std::uint32_t>(want.right)) << n << " " << i;
        }
      }
    }
  }
}

TEST(StereoWidth, MonitorModesAndTrims) {
  StereoWidth side(48000.0f, width_values(1, 0, 0, 0, 3500, 0, 2));
  EXPECT_EQ(side.process_frame(0.3f, 0.3f), (Stereo<float>{0.0f, 0.0f}));  // mono input: no side
  EXPECT_EQ(side.process_frame(0.5f, -0.1f), (Stereo<float>{0.3f, 0.3f}));
  StereoWidth mid(48000.0f, width_values(1, 0, 0, 0, 3500, 0, 1));
  EXPECT_EQ(mid.process_frame(0.3f, -0.3f), (Stereo<float>{0.0f, 0.0f}));
  EXPECT_EQ(mid.process_frame(0.5f, 0.1f), (Stereo<float>{0.3f, 0.3f}));
  StereoWidth trims(48000.0f, width_values(1, 0, 0, -6, 3500, 0, 0, 6));
  const Stereo<float> out = trims.process_frame(0.5f, 0.5f);
  EXPECT_FLOAT_EQ(out.left, static_cast<float>(0.5 * std::pow(10.0, -0.3) * std::pow(10.0, 0.3)));
  // The binary32 range is the only limit.
  StereoWidth loud(48000.0f, width_values(2, 0, 0, 12, 3500, 0, 0, 12));
  // Mid is 0 and side is 3e38; width 2 and 12 dB of gain (about 3.98) take it to about 2.4e39,
  // which binary64 still holds. The output must then stop at the largest float and not become
  // infinite.
  const Stereo<float> big = loud.process_frame(3e38f, -3e38f);
  EXPECT_EQ(big.left, std::numeric_limits<float>::max());
  EXPECT_EQ(big.right, -std::numeric_limits<float>::max());
}

TEST(StereoWidth, MonitorSwitchCrossFadesOverEightMilliseconds) {
  StereoWidth w(48000.0f, width_values());
  w.update(width_values(1, 0, 0, 0, 3500, 0, 2));
  // The ramp steps before the frame is computed, so the first frame already has weight 383/384 and
  // frame 384 has 0. Halfway, at n = 192, the output is 0.25.
  for (std::uint32_t n = 1; n <= 384; ++n) {
    const Stereo<float> out = w.process_frame(0.5f, 0.5f);  // mid 0.5, no side
    const double weight = 1.0 - static_cast<double>(n) / 384.0;
    ASSERT_NEAR(out.left, 0.5 * weight, 1e-6) << n;
  }
  EXPECT_EQ(w.process_frame(0.5f, 0.5f).left, 0.0f);
}

// Steady-state amplitude of the side output for a pure side sine.
double side_gain(StereoWidth w, double f) {
  // The node comes in by value, so each frequency is measured on a fresh copy and the caller's
  // filter state does not change. After two seconds of settling, the 4800 measured frames hold
  // whole cycles for multiples of 10 Hz (30 Hz gives 3); other frequencies would add an error to
  // the sums.
  double re = 0.0, im = 0.0;
  const int settle = 96000, measure = 4800;
  for (int n = 0; n < settle + measure; ++n) {
    const double x = 0.5 * std::sin(2 * kPi * f * n / 48000);
    const Stereo<float> out = w.process_frame(static_cast<float>(x), static_cast<float>(-x));
    if (n >= settle) {
      const double side = (static_cast<double>(out.left) - out.right) / 2.0;
      re += side * std::cos(2 * kPi * f * n / 48000);
      im += side * std::sin(2 * kPi * f * n / 48000);
    }
  }
  // Correlating with cosine and sine over N frames gives N/2 times the amplitude, hence 2 /
  // measure. hypot removes the filter's phase shift, and the final 0.5 is the input amplitude.
  return 2.0 * std::hypot(re, im) / measure / 0.5;
}

TEST(StereoWidth, BassMonoIsAButterworthHighPassOnTheSide) {
  // |HP_N| = r^N / sqrt(1 + r^2N), r the prewarped frequency ratio.
  for (const double slope : {0.0, 1.0}) {
    const int order = slope == 0.0 ? 2 : 4;
    StereoWidth w(48000.0f, width_values(1, 120, slope));
    for (const double f : {30.0, 120.0, 480.0, 2000.0}) {
      const double r = std::tan(kPi * f / 48000) / std::tan(kPi * 120 / 48000);
      const double expected = std::pow(r, order) / std::sqrt(1.0 + std::pow(r, 2 * order));
      // At the corner r is 1 and both orders give about 0.707. At 30 Hz r is about 0.25, which
      // leaves about 0.062 for order 2 and 0.004 for order 4.
      EXPECT_NEAR(side_gain(w, f), expected, 2e-4) << slope << " " << f;
    }
  }
}

// The shelf is the bilinear image of A (A s^2 + sqrt(A) k s + 1) / (s^2 + sqrt(A) k s + A),
// s = j tan(pi f / rate) / tan(pi f0 / rate): 1 below the corner, A^2 above.
double shelf_gain(double f, double f0, double db) {
  const double a = std::pow(10.0, db / 40.0);
  const double k = StereoWidth::kButterworthK;
  const std::complex<double> s(0.0, std::tan(kPi * f / 48000) / std::tan(kPi * f0 / 48000));
  return std::abs(a * (a * s * s + std::sqrt(a) * k * s + 1.0) / (s * s + std::sqrt(a) * k * s + a));
}

TEST(StereoWidth, SideShelfHasTheHighShelfMagnitude) {
  for (const double db : {9.0, -6.0}) {
    StereoWidth w(48000.0f, width_values(1, 0, 0, 0, 3000, db));
    for (const double f : {100.0, 1500.0, 3000.0, 6000.0, 20000.0}) {
      EXPECT_NEAR(side_gain(w, f), shelf_gain(f, 3000, db), 2e-4) << db << " " << f;
    }
  }
  // Tests the reference formula itself: just below half the rate the tangent is huge, so the gain
  // must reach the full 9 dB, a factor of about 2.82.
  EXPECT_NEAR(shelf_gain(23999, 3000, 9.0), std::pow(10.0, 9.0 / 20), 1e-3);
}

TEST(StereoWidth, CrossoverFadesInAndOutThenClearsItsState) {
  StereoWidth w(48000.0f, width_values());
  w.update(width_values(1, 120));
  (void)w.process_frame(0.5f, -0.5f);
  EXPECT_NEAR(w.crossover_amount(), 1.0 / 384.0, 1e-15);
  // Starts at 1 because one frame has already run, which makes 384 in total. The ramp must then
  // sit exactly on its target, with no rounding left from the steps.
  for (int n = 1; n < 384; ++n) (void)w.process_frame(0.5f, -0.5f);
  EXPECT_EQ(w.crossover_amount(), 1.0);
  w.update(width_values(1, 0));
  for (int n = 0; n < 384; ++n) (void)w.process_frame(0.5f, -0.5f);
  EXPECT_EQ(w.crossover_amount(), 0.0);
  // Off again and neutral: the exact binary32 path.
  EXPECT_EQ(w.process_frame(0.5f, -0.5f), (Stereo<float>{0.5f, -0.5f}));
  // A new node starts without a ramp.
  StereoWidth fresh(48000.0f, width_values(1, 120));
  (void)fresh.process_frame(0.0f, 0.0f);
  EXPECT_EQ(fresh.crossover_amount(), 1.0);
}

// Index 0 is the switch, 1 the threshold and 7 the ceiling, which the tests read back as
// values[7].
std::vector<double> bus_values(double enabled, double ceiling = 0.95, double threshold = -20) {
  return {enabled, threshold, 4, 10, 120, 6, 0, ceiling, 60, 0, 0, 0, 0, 0, 0, 0};
}

TEST(LinkedBus, EnableThresholdAndDescriptor) {
  EXPECT_TRUE(LinkedBus(48000.0f, bus_values(0.5)).bus.compressor_enabled());
  EXPECT_FALSE(LinkedBus(48000.0f, bus_values(0.49)).bus.compressor_enabled());
  EXPECT_FALSE(LinkedBus(48000.0f, bus_values(0.49999998)).bus.compressor_enabled());  // binary32 rounds it below
  const LinkedBus bus(44100.0f, bus_values(1, 0.5, -30));
  EXPECT_EQ(bus.bus.limiter().ceiling(), 0.5f);
  EXPECT_EQ(bus.bus.channel()->threshold, -30.0f);
  EXPECT_EQ(bus.values[7], 0.5f);
}

TEST(LinkedBus, RefreshTouchesTheBusOnlyOnChange) {
  LinkedBus bus(48000.0f, bus_values(1, 0.95, -40));
  for (int n = 0; n < 2000; ++n) (void)bus.process_frame(0.9f, 0.1f);
  const float gain = bus.bus.channel()->gain;
  // Makes sure there is real gain reduction to preserve; otherwise the comparison of gains further
  // down would prove nothing.
  ASSERT_LT(gain, -10.0f);
  // Poke the channel: an unchanged refresh must not re-apply its settings.
  const_cast<CompressorChannel&>(*bus.bus.channel()).threshold = -10.0f;
  bus.update(bus_values(1, 0.95, -40));
  EXPECT_EQ(bus.bus.channel()->threshold, -10.0f);
  // Only the ceiling changes: the channel is updated in place, state kept.
  bus.update(bus_values(1, 0.5, -40));
  // The threshold is back at -40 although only the ceiling differs: any changed value re-applies
  // the channel's settings, while its running gain stays.
  EXPECT_EQ(bus.bus.channel()->threshold, -40.0f);
  EXPECT_EQ(bus.bus.channel()->gain, gain);
  EXPECT_EQ(bus.bus.limiter().ceiling(), 0.5f);
  bus.reset();
  EXPECT_EQ(bus.bus.channel()->gain, 0.0f);
  EXPECT_EQ(bus.values[7], 0.5f);
}

TEST(LinkedBusDeathTest, FewerThanNineValuesStop) {
  const std::vector<double> eight(8, 0.0);
  EXPECT_DEATH(LinkedBus(48000.0f, eight), "linked bus dynamics needs nine values");
}

TEST(StereoBus, FramesAndRefreshesAllocateNothing) {
  StereoWidth w(48000.0f, width_values(1.3, 90, 1, -3, 5000, 4, 0, -2));
  LinkedBus bus(48000.0f, bus_values(1));
  const auto a = width_values(0.7, 0, 0, 0, 3500, 0, 2);
  const auto b = width_values(1.3, 90, 1, -3, 5000, 4, 0, -2);
  const auto on = bus_values(1);
  const auto off = bus_values(0);
  // Opened after the nodes and value lists exist, so only frames, updates and resets are counted.
  base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
  float sum = 0.0f;
  for (int n = 0; n < 4096; ++n) {
    const float x = std::sin(static_cast<float>(n) * 0.02f);
    sum += w.process_frame(x, 0.3f * x).left + bus.process_frame(x, -x).right;
    // Gives six updates, at frames 0 to 3500, alternating between the two settings. The gap of 700
    // frames outlasts the 384-frame ramp, so both fading and settled frames are covered.
    if (n % 700 == 0) {
      w.update(n % 1400 == 0 ? a : b);
      bus.update(n % 1400 == 0 ? off : on);
    }
  }
  w.reset();
  bus.reset();
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace qz::fx
