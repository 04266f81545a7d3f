#include "synth-core/modular/nodes/grain_cloud.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qz::synth {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

GrainCloudSettings with_duration(float ms) {
  GrainCloudSettings s;
  s.duration_ms = ms;
  return s;
}

TEST(GrainCloud, FixedWindowLengthsByRateAndDuration) {
  struct Case {
    float rate;
    float ms;
    std::uint64_t length;
  };
  for (const Case& c :
       {Case{48000.0f, 100.0f, 4800}, Case{44100.0f, 10.0f, 441}, Case{44100.0f, 1.5f, 67}, Case{kNaN, 100.0f, 4800},
        Case{kInf, 100.0f, 4800}, Case{1e9f, 100.0f, 153600}, Case{100.0f, 100.0f, 800},
        // Durations are held to 1 ..= 2000 ms before the length is taken.
        Case{8000.0f, 0.0001f, 8}, Case{1536000.0f, 5000.0f, 3072000}, Case{48000.0f, kNaN, 4800}}) {
    const auto w = GrainCloud::window_samples(c.rate, with_duration(c.ms));
    ASSERT_TRUE(w.has_value()) << c.rate << " " << c.ms;
    EXPECT_EQ(w->length, c.length) << c.rate << " " << c.ms;
  }
}

TEST(GrainCloud, OnlyUnvariedNonTriangleGrainsHaveAFixedWindow) {
  GrainCloudSettings s;
  s.window_width = 2.0f;  // held to 1
  s.window_skew = 0.01f;  // held to 0.05
  for (GrainWindowShape shape : {GrainWindowShape::hann, GrainWindowShape::gaussian, GrainWindowShape::tukey}) {
    s.window_shape = static_cast<std::uint8_t>(shape);
    EXPECT_EQ(GrainCloud::window_samples(48000.0f, s),
              (GrainWindowDescriptor{4800, 1.0f, 0.05f, static_cast<std::uint8_t>(shape)}));
  }
  s.window_shape = static_cast<std::uint8_t>(GrainWindowShape::triangle);
  EXPECT_FALSE(GrainCloud::window_samples(48000.0f, s));
  s.window_shape = 0;
  s.duration_spread = 0.01f;
  EXPECT_FALSE(GrainCloud::window_samples(48000.0f, s));
  s.duration_spread = kNaN;  // the default, 0
  EXPECT_TRUE(GrainCloud::window_samples(48000.0f, s));
}

TEST(GrainCloud, SanitisingHoldsEachControlAndCopiesTheTrailingFields) {
  GrainCloudSettings raw{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN,  kNaN, kNaN,
                         kNaN, kNaN, kNaN, kNaN, kNaN, 77,   3,    9,    false, true};
  GrainCloudSettings defaults;
  defaults.seed = 77;
  defaults.window_shape = 3;
  defaults.boundary_mode = 9;
  defaults.restart_on_note = false;
  defaults.freeze = true;
  EXPECT_EQ(GrainCloudSettings::sanitise(raw), defaults);

  const GrainCloudSettings high =
      GrainCloudSettings::sanitise({9, 9, 9, 9, 1e6f, 9, 1e6f, 9, 9, 1e6f, 9, 9, 9, 1e6f, 9, 9, 0, 0, 0, true, false});
  EXPECT_EQ(high,
            (GrainCloudSettings{1, 1, 1, 4, 1000, 1, 2000, 1, 1, 2400, 1, 1, 1, 24, 1, 0.95f, 0, 0, 0, true, false}));
  const GrainCloudSettings low = GrainCloudSettings::sanitise(
      {-9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, 0, 0, 0, true, false});
  EXPECT_EQ(low, (GrainCloudSettings{0, 0, 0, -4, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0.05f, 0.05f, 0, 0, 0, true, false}));
}

TEST(GrainCloud, AnIdleSlotHoldsTheWindowDefaultsAndUnitFactors) {
  const GrainSlot idle = GrainSlot::idle();
  EXPECT_EQ(idle.window.gaussian_floor, 0.1353352832366127);
  EXPECT_EQ(idle.window.gaussian_floor, std::exp(-0.5 / (0.5 * 0.5)));
  EXPECT_EQ(idle.window.width, 0.5);
  EXPECT_EQ(idle.window.skew32, 0.5f);
  EXPECT_EQ(idle.window.length, 0u);
  EXPECT_EQ(idle.boundary_mode, 2u);
  EXPECT_EQ(idle.ratio * idle.gain * idle.left_pan_gain * idle.right_pan_gain, 1.0);
  EXPECT_FALSE(idle.active);
  EXPECT_EQ(idle.age, 0u);
  EXPECT_EQ(idle.position, 0.0);
}

}  // namespace
}  // namespace qz::synth
