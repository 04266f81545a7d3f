#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "synth-core/modular/nodes/grain_cloud.hpp"

namespace qz::synth {
namespace {

dsp::SharedBacking<PreparedSample> constant_sample(std::size_t frames, float value) {
  std::vector<float> v(frames, value);
  auto data = SampleData::check(v, v, 48000);
  auto p = PreparedSample::create(std::move(*data), SampleEdge::clamp, SampleReduction::ordered_f64);
  return dsp::SharedBacking<PreparedSample>::from_reservation({}, std::move(*p));
}

GrainCloud cloud_of(std::uint64_t grains, std::uint32_t seed = 9, float value = 0.5f) {
  return GrainCloud::build(constant_sample(48000, value), 48000.0f, GrainSlotLayout::for_grains(grains).value(), grains,
                           seed, GrainWindowSource::none, {});
}

// Two unlike channels, so that every read position gives its own values.
dsp::SharedBacking<PreparedSample> varied_sample(std::size_t frames, SampleEdge edge) {
  std::vector<float> left(frames), right(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double x = static_cast<double>(i);
    left[i] = static_cast<float>(0.6 * std::sin(0.013 * x) + 0.3 * std::sin(0.31 * x));
    right[i] = static_cast<float>(0.5 * std::cos(0.0071 * x) - 0.2 * std::sin(0.77 * x));
  }
  auto data = SampleData::check(std::move(left), std::move(right), 44100);
  auto p = PreparedSample::create(std::move(*data), edge, SampleReduction::ordered_f64);
  return dsp::SharedBacking<PreparedSample>::from_reservation({}, std::move(*p));
}

GrainCloudSettings still(float density) {
  GrainCloudSettings s;
  s.density = density;
  return s;
}

TEST(GrainCloud, BirthsFollowDensityTriggersAndRestarts) {
  GrainCloud c = cloud_of(16);
  // Density 0: no birth with the gate high, not even at its rise.
  for (int i = 0; i < 1000; ++i) (void)GrainCloud::render(c, still(0.0f), 1.0, true, false);
  EXPECT_EQ(c.births, 0u);
  // A rising trigger launches exactly one.
  for (int i = 0; i < 10; ++i) (void)GrainCloud::render(c, still(0.0f), 1.0, true, true);
  EXPECT_EQ(c.births, 1u);
  EXPECT_EQ(c.active, 1u);
}

TEST(GrainCloud, EvenCloudBornEvery480SamplesEach4800Long) {
  GrainCloud c = cloud_of(16);
  std::vector<int> birth_steps;
  std::uint64_t most = 0;
  for (int i = 0; i < 9600; ++i) {
    const std::uint64_t before = c.births;
    const GrainCloudFrame f = GrainCloud::render(c, still(100.0f), 1.0, true, false);
    if (c.births != before) birth_steps.push_back(i);
    most = std::max(most, f.active_grains);
    EXPECT_FALSE(f.overflow);
  }
  ASSERT_GE(birth_steps.size(), 19u);
  EXPECT_EQ(birth_steps[0], 0);  // the gate's rise restarts and launches at once
  for (std::size_t k = 1; k < birth_steps.size(); ++k) EXPECT_EQ(birth_steps[k] - birth_steps[k - 1], 480) << k;
  EXPECT_EQ(most, 10u);
  for (const GrainSlot& g : c.slots) {
    if (g.active) {
      EXPECT_EQ(g.window.length, 4800u);
    }
  }
}

// Grains of varied lengths free their slots out of order, so live grains
// sit behind idle slots; every grain live at a frame's start ages by one in
// that frame, and a slot idle at the start holds at most a newborn.
TEST(GrainCloud, EveryLiveGrainAgesEachFrameWhereverItsSlotLies) {
  GrainCloud c = cloud_of(16);
  GrainCloudSettings s = still(600.0f);
  s.duration_ms = 12.0f;
  s.duration_spread = 1.0f;
  s.launch_spread = 1.0f;
  bool behind_idle = false;
  std::uint64_t most = 0;
  for (int i = 0; i < 6000; ++i) {
    const std::vector<GrainSlot> before = c.slots;
    (void)GrainCloud::render(c, s, 1.0, true, false);
    bool idle_seen = false;
    for (std::size_t k = 0; k < before.size(); ++k) {
      const GrainSlot& was = before[k];
      const GrainSlot& now = c.slots[k];
      if (was.active) {
        behind_idle = behind_idle || idle_seen;
        ASSERT_EQ(now.age, was.age + 1) << "frame " << i << " slot " << k;
        ASSERT_EQ(now.active, now.age < now.window.length) << "frame " << i << " slot " << k;
      } else {
        idle_seen = true;
        if (now.active) {
          ASSERT_EQ(now.age, 1u) << "frame " << i << " slot " << k;
        }
      }
    }
    most = std::max(most, c.active);
  }
  EXPECT_TRUE(behind_idle);
  EXPECT_GT(most, 8u);  // the eight-grain batches run too
}

TEST(GrainCloud, SeedsNeverGiveAZeroState) {
  EXPECT_EQ(cloud_of(4, 0).random, 1u);
  GrainCloud c = cloud_of(4, 0);
  GrainCloudSettings s = still(0.0f);
  s.seed = 0;
  (void)GrainCloud::render(c, s, 1.0, true, false);  // the restart reseeds with 0 ^ 0
  EXPECT_EQ(c.random, 1u);
  s.seed = 5;
  GrainCloud d = cloud_of(4, 5);
  (void)GrainCloud::render(d, s, 1.0, true, false);
  EXPECT_EQ(d.random, 1u);  // 5 ^ 5
}

TEST(GrainCloud, GrainsAreSilentAtTheirFirstAndLastSample) {
  GrainCloud c = cloud_of(4);
  GrainCloudSettings s = still(0.0f);
  s.duration_ms = 1.0f;  // 48 samples
  std::vector<float> out;
  out.push_back(GrainCloud::render(c, s, 1.0, true, true).left);
  for (int i = 1; i < 50; ++i) out.push_back(GrainCloud::render(c, s, 1.0, true, true).left);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[47], 0.0f);
  EXPECT_EQ(out[48], 0.0f);  // ended
  EXPECT_GT(out[24], 0.4f);  // the Hann peak of a 0.5 source at pan 0: 0.5 x 1 x 1
  EXPECT_EQ(c.active, 0u);
  EXPECT_EQ(c.completed, 1u);
}

TEST(GrainCloud, FullSlotsRefuseBirthsAndStealNothing) {
  GrainCloud c = cloud_of(64);
  GrainCloudSettings s = still(1000.0f);
  s.duration_ms = 2000.0f;
  bool overflowed = false;
  int step = 0;
  while (!overflowed && step < 48000) {
    overflowed = GrainCloud::render(c, s, 1.0, true, false).overflow;
    ++step;
  }
  EXPECT_TRUE(overflowed);
  EXPECT_EQ(c.active, 64u);
  EXPECT_EQ(c.refused, 1u);
  EXPECT_EQ(c.births, 64u);
}

TEST(GrainCloud, PanAndRegionAndFreeze) {
  GrainCloud c = cloud_of(4);
  GrainCloudSettings s = still(0.0f);
  s.pan = -1.0f;
  s.region_start = 0.9f;
  s.region_end = 0.1f;  // one frame
  (void)GrainCloud::render(c, s, 1.0, true, true);
  const GrainSlot& g = c.slots[0];
  EXPECT_EQ(g.left_pan_gain, std::sqrt(2.0));
  EXPECT_EQ(g.right_pan_gain, 0.0);
  EXPECT_EQ(g.bound, g.low_bound);  // clamp: the last frame is the first
  const GrainCloudFrame f = GrainCloud::render(c, s, 1.0, true, true);
  EXPECT_EQ(f.right, 0.0f);
  EXPECT_GT(f.left, 0.0f);

  GrainCloud d = cloud_of(4);
  GrainCloudSettings scan = still(0.0f);
  scan.scan_rate = 4.0f;
  scan.scan_position = 0.25f;
  (void)GrainCloud::render(d, scan, 1.0, true, false);
  const double moved = GrainCloud::render(d, scan, 1.0, true, false).scan_position;
  EXPECT_DOUBLE_EQ(moved, 0.25 + 4.0 / 48000.0);
  scan.freeze = true;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(GrainCloud::render(d, scan, 1.0, true, false).scan_position, moved);
}

TEST(GrainWindow, ShapeValues) {
  const auto window = [](std::uint64_t length, GrainWindowShape shape, double width, double skew) {
    GrainWindow w;
    w.length = length;
    w.width = width;
    w.skew = skew;
    w.gaussian_floor = std::exp(-0.5 / (width * width));
    w.shape = static_cast<std::uint8_t>(shape);
    return w;
  };
  const GrainWindow two = window(2, GrainWindowShape::hann, 0.5, 0.5);
  EXPECT_EQ(grain_window::shape_value(two, 0), 0.0);
  EXPECT_EQ(grain_window::shape_value(two, 1), 0.0);
  // Length 9: age a sits at u = a / 8 with the peak in the middle.
  EXPECT_DOUBLE_EQ(grain_window::shape_value(window(9, GrainWindowShape::tukey, 1.0, 0.5), 2),
                   0.5 - 0.5 * std::cos(std::numbers::pi / 2.0));
  EXPECT_DOUBLE_EQ(grain_window::shape_value(window(9, GrainWindowShape::hann, 0.5, 0.5), 4), 1.0);
  EXPECT_DOUBLE_EQ(grain_window::shape_value(window(9, GrainWindowShape::gaussian, 0.4, 0.5), 4), 1.0);
  EXPECT_DOUBLE_EQ(grain_window::shape_value(window(9, GrainWindowShape::triangle, 0.5, 0.5), 2), 0.5);
  // A skew of 0.25 puts the Hann peak at age 2.
  EXPECT_DOUBLE_EQ(grain_window::shape_value(window(9, GrainWindowShape::hann, 0.5, 0.25), 2), 1.0);
  EXPECT_EQ(grain_window::shape_value(window(9, GrainWindowShape::hann, 0.5, 0.5), 8), 0.0);
}

// Every shape at a rising, a falling and a skewed frame, and the edges
// (frame 0, the last frame and past it), against the window written out:
// t = i / (N - 1), warped to u so that the peak P sits at 0.5.
TEST(GrainWindow, ShapeValueTable) {
  constexpr double kPi = std::numbers::pi;
  const double e2 = std::exp(-2.0);  // the Gaussian floor of width 0.5
  struct Case {
    const char* name;
    std::uint64_t length;
    GrainWindowShape shape;
    double width;
    double peak;
    std::uint64_t index;
    double expected;
  };
  // Length 9 with the peak mid-window: u = i / 8. Peak 0.25: frame 1 lies
  // at t = 0.125 (u = 0.25), frame 6 at t = 0.75 (u = 0.5 + 0.5 x 0.5 / 0.75).
  const double u6 = 0.5 + 0.25 / 0.75;
  const Case cases[] = {
      {"hann rising", 9, GrainWindowShape::hann, 0.5, 0.5, 1, std::pow(std::sin(kPi / 8.0), 2.0)},
      {"hann peak", 9, GrainWindowShape::hann, 0.5, 0.5, 4, 1.0},
      {"hann falling", 9, GrainWindowShape::hann, 0.5, 0.5, 7, std::pow(std::sin(7.0 * kPi / 8.0), 2.0)},
      {"hann skewed before the peak", 9, GrainWindowShape::hann, 0.5, 0.25, 1, 0.5},
      {"hann skewed after the peak", 9, GrainWindowShape::hann, 0.5, 0.25, 6, std::pow(std::sin(kPi * u6), 2.0)},
      {"triangle rising", 9, GrainWindowShape::triangle, 0.5, 0.5, 2, 0.5},
      {"triangle falling", 9, GrainWindowShape::triangle, 0.5, 0.5, 7, 0.25},
      {"triangle skewed", 9, GrainWindowShape::triangle, 0.5, 0.25, 6, 1.0 - std::abs(2.0 * u6 - 1.0)},
      {"gaussian rising", 9, GrainWindowShape::gaussian, 0.5, 0.5, 2, (std::exp(-0.5) - e2) / (1.0 - e2)},
      {"gaussian peak", 9, GrainWindowShape::gaussian, 0.5, 0.5, 4, 1.0},
      {"gaussian narrow", 9, GrainWindowShape::gaussian, 0.25, 0.5, 1,
       (std::exp(-0.5 * 9.0) - std::exp(-8.0)) / (1.0 - std::exp(-8.0))},
      {"tukey flat top", 9, GrainWindowShape::tukey, 0.5, 0.5, 2, 1.0},
      {"tukey taper", 9, GrainWindowShape::tukey, 0.5, 0.5, 1, 0.5 - 0.5 * std::cos(2.0 * kPi * 0.125 / 0.5)},
      {"tukey falling taper", 9, GrainWindowShape::tukey, 1.0, 0.5, 7, 0.5 - 0.5 * std::cos(2.0 * kPi * 0.125)},
      {"first frame", 9, GrainWindowShape::hann, 0.5, 0.5, 0, 0.0},
      {"last frame", 9, GrainWindowShape::triangle, 0.5, 0.5, 8, 0.0},
      {"past the end", 9, GrainWindowShape::tukey, 0.5, 0.5, 9, 0.0},
      {"far past the end", 9, GrainWindowShape::gaussian, 0.5, 0.5, ~std::uint64_t{0}, 0.0},
      {"two frames", 2, GrainWindowShape::tukey, 0.5, 0.5, 1, 0.0},
      {"one frame", 1, GrainWindowShape::hann, 0.5, 0.5, 0, 0.0},
      {"no frames", 0, GrainWindowShape::hann, 0.5, 0.5, 3, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrainWindow w;
    w.length = c.length;
    w.width = c.width;
    w.skew = c.peak;
    w.gaussian_floor = std::exp(-0.5 / (c.width * c.width));
    w.shape = static_cast<std::uint8_t>(c.shape);
    const double v = grain_window::shape_value(w, c.index);
    if (c.expected == 0.0 || c.expected == 1.0) {
      EXPECT_EQ(v, c.expected);
    } else {
      EXPECT_NEAR(v, c.expected, 1e-15);
    }
  }
}

// With the peak mid-window (skew 0.5) the warp, written out in full, gives
// every frame's position t = i / (N - 1) back bit for bit, and the window
// takes the shape at t itself, short windows and long ones alike.
TEST(GrainWindow, MidWindowPeakTakesTheShapeAtThePosition) {
  constexpr double kPi = std::numbers::pi;
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  for (const std::uint64_t length : {3u, 4u, 9u, 4799u, 4800u, 96001u}) {
    GrainWindow hann;
    hann.length = length;
    hann.width = 0.5;
    hann.skew = 0.5;
    hann.shape = static_cast<std::uint8_t>(GrainWindowShape::hann);
    GrainWindow triangle = hann;
    triangle.shape = static_cast<std::uint8_t>(GrainWindowShape::triangle);
    for (std::uint64_t i = 1; i + 1 < length; i += 1 + length / 997) {
      SCOPED_TRACE(testing::Message() << "length " << length << " frame " << i);
      const double t = static_cast<double>(i) / static_cast<double>(length - 1);
      const double u = t <= 0.5 ? t * 0.5 / 0.5 : (t - 0.5) * 0.5 / (1.0 - 0.5) + 0.5;
      ASSERT_EQ(bits(u), bits(t));
      const double s = std::sin(kPi * t);
      ASSERT_EQ(bits(grain_window::shape_value(hann, i)), bits(s * s));
      ASSERT_EQ(bits(grain_window::shape_value(triangle, i)), bits(1.0 - std::fabs(2.0 * t - 1.0)));
    }
  }
}

TEST(GrainWindowCache, SameKeySameIdTrianglesNever) {
  GrainWindowCache c = GrainWindowCache::make(GrainSlotLayout::for_grains(8).value(), GrainWindowSource::none, {});
  GrainWindow hann;
  hann.length = 4800;
  hann.width32 = 0.5f;
  hann.skew32 = 0.5f;
  const auto a = GrainWindowCache::lookup(c, hann, 480.0);
  const auto b = GrainWindowCache::lookup(c, hann, 480.0);
  EXPECT_NE(a.id, 0u);
  EXPECT_EQ(a.id, b.id);
  GrainWindow other = hann;
  other.length = 4801;
  EXPECT_NE(GrainWindowCache::lookup(c, other, 480.0).id, a.id);
  GrainWindow tri = hann;
  tri.shape = static_cast<std::uint8_t>(GrainWindowShape::triangle);
  EXPECT_EQ(GrainWindowCache::lookup(c, tri, 480.0).id, 0u);
  EXPECT_FALSE(a.prepared_hit);

  PreparedGrainWindow fixed;
  fixed.key = {4800, 0.5f, 0.5f, 0};
  fixed.table.assign(4800, 0.25);
  GrainWindowCache p = GrainWindowCache::make(GrainSlotLayout::for_grains(8).value(), GrainWindowSource::table,
                                              dsp::SharedBacking<PreparedGrainWindow>::from_reservation({}, fixed));
  const auto hit = GrainWindowCache::lookup(p, hann, 480.0);
  EXPECT_TRUE(hit.prepared_hit);
  EXPECT_EQ(hit.id, 0u);
}

TEST(GrainCloud, CapacityNeedsAnEvenCloudThatTheCellsCover) {
  GrainCloudSettings s = still(100.0f);
  // 64 grains hold 8192 cells: 64 x 48000 / 100 = 30720 are too many,
  // 64 x 48000 / 1000 = 3072 fit.
  EXPECT_FALSE(GrainCloud::capacity(48000.0f, 64, s));
  s.density = 1000.0f;
  EXPECT_TRUE(GrainCloud::capacity(48000.0f, 64, s));
  EXPECT_FALSE(GrainCloud::capacity(8000.0f, 2, s));  // no cells below 4 grains
  s.launch_spread = 0.5f;
  EXPECT_FALSE(GrainCloud::capacity(48000.0f, 64, s));
}

TEST(GrainCloud, RenderAllocatesNothingAndCopiesIntoATwin) {
  GrainCloud c = cloud_of(16);
  GrainCloudSettings s = still(400.0f);
  s.pitch_spread_cents = 700.0f;
  s.position_spread = 0.5f;
  s.gain_spread_db = 6.0f;
  s.pan_spread = 1.0f;
  s.reverse_chance = 0.3f;
  s.boundary_mode = 2;
  GrainCloud twin = cloud_of(16);
  float sum = 0.0f;
  {
    base::testing::AllocationScope scope;
    for (int i = 0; i < 24000; ++i) sum += GrainCloud::render(c, s, 1.3, true, false).left;
    GrainCloud::copy_state(twin, c);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
  }
  EXPECT_TRUE(std::isfinite(sum));
  EXPECT_GT(c.births, 50u);
  EXPECT_GT(c.refused, 50u);  // 40 grains would overlap in 16 slots
  // The twin goes on exactly as the original.
  for (int i = 0; i < 2000; ++i) {
    const GrainCloudFrame a = GrainCloud::render(c, s, 1.3, true, false);
    const GrainCloudFrame b = GrainCloud::render(twin, s, 1.3, true, false);
    ASSERT_EQ(a.left, b.left) << i;
    ASSERT_EQ(a.active_grains, b.active_grains) << i;
  }
}

TEST(GrainCloud, RestartOnNoteReplaysTheSameCloud) {
  GrainCloudSettings s = still(300.0f);
  s.pitch_spread_cents = 1200.0f;
  s.position_spread = 1.0f;
  GrainCloud c = cloud_of(16, 77);
  std::vector<float> first;
  std::vector<float> second;
  for (int i = 0; i < 3000; ++i) first.push_back(GrainCloud::render(c, s, 1.0, true, false).left);
  c.restart_requested = true;
  for (int i = 0; i < 3000; ++i) second.push_back(GrainCloud::render(c, s, 1.0, true, false).left);
  EXPECT_EQ(first, second);
  EXPECT_GT(c.cut_by_restart, 0u);
}

// A frame takes up its settings (sanitised) when they compare unequal to
// the held ones as values do: a zero of the other sign is equal and keeps
// the held zero; any one of the sixteen values or trailing fields changed
// is taken up.
TEST(GrainCloud, SettingsAreTakenUpWhenTheyCompareUnequal) {
  const GrainSlotLayout layout = GrainSlotLayout::for_grains(4).value();
  GrainCloud c =
      GrainCloud::build(varied_sample(500, SampleEdge::clamp), 48000.0f, layout, 4, 5, GrainWindowSource::none, {});
  GrainCloudSettings s;
  s.pan = 0.0f;
  GrainCloud::render(c, s, 1.0, true, false);
  s.pan = -0.0f;
  GrainCloud::render(c, s, 1.0, true, false);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(c.settings.pan), 0u);

  struct Change {
    const char* field;
    void (*apply)(GrainCloudSettings&);
    bool (*taken)(const GrainCloudSettings&);
  };
  const Change changes[] = {
      {"region_start", [](GrainCloudSettings& x) { x.region_start = 0.25f; },
       [](const GrainCloudSettings& x) { return x.region_start == 0.25f; }},
      {"density", [](GrainCloudSettings& x) { x.density = 5000.0f; },
       [](const GrainCloudSettings& x) { return x.density == 1000.0f; }},
      {"gain_spread_db", [](GrainCloudSettings& x) { x.gain_spread_db = 3.0f; },
       [](const GrainCloudSettings& x) { return x.gain_spread_db == 3.0f; }},
      {"window_skew", [](GrainCloudSettings& x) { x.window_skew = 2.0f; },
       [](const GrainCloudSettings& x) { return x.window_skew == 0.95f; }},
      {"window_width", [](GrainCloudSettings& x) { x.window_width = std::nanf(""); },
       [](const GrainCloudSettings& x) { return x.window_width == 0.5f; }},
      {"seed", [](GrainCloudSettings& x) { x.seed = 9; }, [](const GrainCloudSettings& x) { return x.seed == 9u; }},
      {"window_shape", [](GrainCloudSettings& x) { x.window_shape = 2; },
       [](const GrainCloudSettings& x) { return x.window_shape == 2; }},
      {"boundary_mode", [](GrainCloudSettings& x) { x.boundary_mode = 1; },
       [](const GrainCloudSettings& x) { return x.boundary_mode == 1; }},
      {"restart_on_note", [](GrainCloudSettings& x) { x.restart_on_note = false; },
       [](const GrainCloudSettings& x) { return !x.restart_on_note; }},
      {"freeze", [](GrainCloudSettings& x) { x.freeze = true; }, [](const GrainCloudSettings& x) { return x.freeze; }},
  };
  for (const Change& k : changes) {
    k.apply(s);
    GrainCloud::render(c, s, 1.0, true, false);
    EXPECT_TRUE(k.taken(c.settings)) << k.field;
  }
  // A NaN never compares equal: the sanitised default holds frame after frame.
  GrainCloud::render(c, s, 1.0, true, false);
  EXPECT_EQ(c.settings.window_width, 0.5f);
}

// The frames of `in` rendered together in calls of `chunk` frames.
std::vector<GrainCloudFrame> render_in_chunks(GrainCloud& cloud, std::span<const GrainFrameInput> in,
                                              std::size_t chunk) {
  std::vector<GrainCloudFrame> out(in.size());
  for (std::size_t first = 0; first < in.size(); first += chunk) {
    const std::size_t n = std::min(chunk, in.size() - first);
    GrainCloud::render_frames(cloud, in.subspan(first, n), std::span(out).subspan(first, n));
  }
  return out;
}

// Frames rendered together read their grains across frames; each frame
// keeps the bits of rendering it alone, and the clouds end in one state.
// The cases cover level blends (a moving rate), every boundary, births on
// triggers and restarts, freezes, a cloud of 64 grains (a few frames fill
// the held reads), one whose Hann grains of one length take a prepared
// table that ends mid-window (the frames past it computed), and one whose
// grains of every shape share memo cells within a frame; some hold their
// inputs in runs of frames marked as repeating the one before.
TEST(GrainCloud, FramesRenderedTogetherKeepTheBitsOfFrameByFrame) {
  struct Case {
    std::uint64_t grains;
    float density;
    float duration_ms;
    std::uint8_t boundary;
    SampleEdge edge;
    std::size_t chunk;
    bool prepared = false;
    std::size_t shape_frames = 1300;  // frames between changes of the window's shape
    std::size_t held = 1;             // frames in a run of held inputs
  };
  const Case cases[] = {
      {16, 400.0f, 60.0f, 2, SampleEdge::clamp, 32},
      {8, 150.0f, 40.0f, 0, SampleEdge::clamp, 7},
      {24, 900.0f, 30.0f, 1, SampleEdge::periodic, 50},
      {4, 60.0f, 80.0f, 2, SampleEdge::periodic, 1},
      {64, 1000.0f, 400.0f, 2, SampleEdge::clamp, 32},
      {8, 300.0f, 20.0f, 0, SampleEdge::clamp, 32, true},
      {64, 1000.0f, 400.0f, 1, SampleEdge::clamp, 32, false, 5},
      {16, 400.0f, 60.0f, 2, SampleEdge::clamp, 32, false, 1300, 9},
      {8, 300.0f, 20.0f, 1, SampleEdge::periodic, 13, true, 1300, 7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.grains << " grains, chunks of " << k.chunk << ", held for " << k.held);
    const auto sample = varied_sample(5000, k.edge);
    const GrainSlotLayout layout = GrainSlotLayout::for_grains(k.grains).value();
    const GrainWindowSource source = k.prepared ? GrainWindowSource::table : GrainWindowSource::none;
    PreparedGrainWindow fixed;
    fixed.key = {960, 0.5f, 0.5f, 0};
    for (std::uint64_t i = 0; i < 500; ++i) fixed.table.push_back(0.5 + 0.001 * static_cast<double>(i));
    const auto prepared = [&] {
      return k.prepared ? dsp::SharedBacking<PreparedGrainWindow>::from_reservation({}, fixed)
                        : dsp::SharedBacking<PreparedGrainWindow>{};
    };
    GrainCloud alone = GrainCloud::build(sample, 48000.0f, layout, k.grains, 5, source, prepared());
    GrainCloud together = GrainCloud::build(sample, 48000.0f, layout, k.grains, 5, source, prepared());
    std::vector<GrainFrameInput> in(6000);
    for (std::size_t i = 0; i < in.size(); ++i) {
      GrainCloudSettings& s = in[i].settings;
      // The birth clock's and the scan's steps change every 450 frames,
      // within chunks as well as between them.
      s.density = i / 450 % 2 == 0 ? k.density : 0.6f * k.density;
      s.duration_ms = k.duration_ms;
      s.duration_spread = k.prepared ? 0.0f : 0.4f;
      s.launch_spread = 0.3f;
      s.pitch_spread_cents = 1900.0f;
      s.position_spread = 0.8f;
      s.pan_spread = 0.7f;
      s.gain_spread_db = 9.0f;
      s.reverse_chance = 0.25f;
      s.scan_rate = i / 450 % 3 == 0 ? 0.7f : -1.3f;
      s.boundary_mode = k.boundary;
      s.window_shape = static_cast<std::uint8_t>(i / k.shape_frames % 4);
      if (k.prepared) s.window_width = s.window_skew = 0.5f;
      s.freeze = i % 900 > 800;
      in[i].rate = 0.4 + 3.0 * std::fabs(std::sin(0.002 * static_cast<double>(i)));
      in[i].gate = i % 3000 < 2900;
      in[i].trigger = i % 333 < 3;
      // Held inputs repeat the run's first frame, across calls and across
      // gate, trigger, freeze and settings edges.
      if (i % k.held != 0) {
        in[i] = in[i - 1];
        in[i].repeats = true;
      }
    }
    const std::vector<GrainCloudFrame> out = render_in_chunks(together, in, k.chunk);
    std::uint64_t most = 0;
    std::size_t prepared_hits = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
      const GrainCloudFrame f = GrainCloud::render(alone, in[i].settings, in[i].rate, in[i].gate, in[i].trigger);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i].left), std::bit_cast<std::uint32_t>(f.left)) << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i].right), std::bit_cast<std::uint32_t>(f.right)) << i;
      ASSERT_EQ(out[i].active_grains, f.active_grains) << i;
      ASSERT_EQ(out[i].overflow, f.overflow) << i;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(out[i].scan_position), std::bit_cast<std::uint64_t>(f.scan_position)) << i;
      most = std::max(most, f.active_grains);
      prepared_hits += static_cast<std::size_t>(
          std::count_if(alone.slots.begin(), alone.slots.end(), [](const GrainSlot& g) { return g.prepared_hit; }));
    }
    EXPECT_GT(most, k.grains / 2);
    EXPECT_EQ(prepared_hits > 0, k.prepared);
    EXPECT_TRUE(together.slots == alone.slots);
    EXPECT_TRUE(together.memo.cells == alone.memo.cells);
    EXPECT_EQ(together.random, alone.random);
    EXPECT_EQ(together.births, alone.births);
    EXPECT_EQ(together.completed, alone.completed);
  }
}

// A sparse cloud: its grains mostly sound alone, a grain's slot freed and
// taken by the next one within a call, and now and then two overlap. The
// frames rendered together keep frame by frame's bits whether a call's
// reads are all one slot's or not, at every chunk length.
TEST(GrainCloud, LoneGrainFramesRenderedTogetherKeepTheBitsOfFrameByFrame) {
  struct Case {
    std::uint64_t grains;
    float density;
    float duration_ms;
    std::uint8_t boundary;
    std::size_t chunk;
  };
  const Case cases[] = {
      {4, 40.0f, 30.0f, 1, 32}, {4, 40.0f, 30.0f, 2, 7},   {2, 90.0f, 12.0f, 0, 64},
      {8, 25.0f, 45.0f, 1, 1},  {3, 60.0f, 20.0f, 2, 256},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.grains << " grains at " << k.density << " Hz, chunks of " << k.chunk);
    const auto sample = varied_sample(5000, SampleEdge::periodic);
    const GrainSlotLayout layout = GrainSlotLayout::for_grains(k.grains).value();
    GrainCloud alone = GrainCloud::build(sample, 48000.0f, layout, k.grains, 11, GrainWindowSource::none, {});
    GrainCloud together = GrainCloud::build(sample, 48000.0f, layout, k.grains, 11, GrainWindowSource::none, {});
    std::vector<GrainFrameInput> in(40000);
    for (std::size_t i = 0; i < in.size(); ++i) {
      GrainCloudSettings& s = in[i].settings;
      s.density = k.density;
      s.duration_ms = k.duration_ms;
      s.duration_spread = 0.5f;
      s.launch_spread = 0.6f;
      s.pitch_spread_cents = 700.0f;
      s.position_spread = 0.5f;
      s.pan_spread = 0.8f;
      s.gain_spread_db = 6.0f;
      s.reverse_chance = 0.3f;
      s.scan_rate = 0.4f;
      s.boundary_mode = k.boundary;
      s.window_shape = static_cast<std::uint8_t>(i / 7000 % 4);
      in[i].rate = 0.7 + 0.5 * std::sin(0.0004 * static_cast<double>(i));
      in[i].gate = true;
      if (i % 5 != 0) {
        in[i] = in[i - 1];
        in[i].repeats = true;
      }
    }
    const std::vector<GrainCloudFrame> out = render_in_chunks(together, in, k.chunk);
    std::array<std::size_t, 3> frames_with{};  // frames with 0, 1 and more live grains
    for (std::size_t i = 0; i < in.size(); ++i) {
      const GrainCloudFrame f = GrainCloud::render(alone, in[i].settings, in[i].rate, in[i].gate, in[i].trigger);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i].left), std::bit_cast<std::uint32_t>(f.left)) << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i].right), std::bit_cast<std::uint32_t>(f.right)) << i;
      ASSERT_EQ(out[i].active_grains, f.active_grains) << i;
      ASSERT_EQ(out[i].overflow, f.overflow) << i;
      ++frames_with[std::min<std::uint64_t>(f.active_grains, 2)];
    }
    EXPECT_GT(frames_with[0], 0u);
    EXPECT_GT(frames_with[1], in.size() / 4);
    EXPECT_GT(frames_with[2], 0u);
    EXPECT_GT(alone.births, 10u);
    EXPECT_TRUE(together.slots == alone.slots);
    EXPECT_EQ(together.random, alone.random);
    EXPECT_EQ(together.completed, alone.completed);
  }
}

// Grains that meet in memo cells within a frame and across the frames of
// a run: each case's grains (shape, memo id, age) are live together, read
// the cells in slot order and age a frame at a time. Frames rendered
// together take each grain's window as frame by frame does and leave the
// memo as it does: a later key's value replaces an earlier one, and a
// grain that finds a key set earlier in the run takes that key's value.
TEST(GrainCloud, FramesRenderedTogetherShareMemoCellsAsFrameByFrame) {
  struct Grain {
    GrainWindowShape shape;
    std::uint32_t memo_id;
    std::uint64_t age;
  };
  const auto hann = GrainWindowShape::hann;
  const auto gaussian = GrainWindowShape::gaussian;
  const std::vector<std::vector<Grain>> cases = {
      {{hann, 1, 10}, {gaussian, 2, 10}, {hann, 3, 7}, {hann, 3, 8}},    // a later shape replaces a held-back value
      {{gaussian, 2, 10}, {hann, 1, 10}, {hann, 1, 10}, {hann, 4, 9}},   // a held-back value found again
      {{hann, 1, 10}, {hann, 5, 10}, {hann, 1, 10}, {gaussian, 2, 11}},  // replaced, then set again
      {{hann, 1, 10}, {hann, 1, 9}, {gaussian, 2, 8}, {hann, 5, 9}},     // found and replaced a frame later
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(n);
    const GrainSlotLayout layout = GrainSlotLayout::for_grains(8).value();
    const auto sample = varied_sample(500, SampleEdge::clamp);
    GrainCloud alone = GrainCloud::build(sample, 48000.0f, layout, 8, 5, GrainWindowSource::none, {});
    ASSERT_GT(alone.memo.cells.size(), 11u);
    for (std::size_t k = 0; k < cases[n].size(); ++k) {
      const Grain& grain = cases[n][k];
      GrainSlot& g = alone.slots[k];
      g.window.length = 40 + 3 * grain.memo_id;  // each id its own window
      g.window.skew = 0.3 + 0.05 * static_cast<double>(grain.memo_id);
      g.window.width = 0.4;
      g.window.gaussian_floor = std::exp(-0.5 / (0.4 * 0.4));
      g.window.shape = static_cast<std::uint8_t>(grain.shape);
      g.memo_id = grain.memo_id;
      g.age = grain.age;
      g.position = 100.0 + 10.0 * static_cast<double>(k);
      g.ratio = 1.0;
      g.gain = 1.0 + 0.5 * static_cast<double>(k);
      g.active = true;
    }
    alone.active = cases[n].size();
    GrainCloud together = GrainCloud::build(sample, 48000.0f, layout, 8, 5, GrainWindowSource::none, {});
    GrainCloud::copy_state(together, alone);
    const std::vector<GrainFrameInput> in(3, GrainFrameInput{still(0.0f), 1.0, false, false});
    std::vector<GrainCloudFrame> out(in.size());
    GrainCloud::render_frames(together, in, out);
    for (std::size_t i = 0; i < in.size(); ++i) {
      const GrainCloudFrame f = GrainCloud::render(alone, in[i].settings, in[i].rate, in[i].gate, in[i].trigger);
      EXPECT_NE(f.left, 0.0f);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(out[i].left), std::bit_cast<std::uint32_t>(f.left)) << i;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(out[i].right), std::bit_cast<std::uint32_t>(f.right)) << i;
    }
    EXPECT_TRUE(together.memo.cells == alone.memo.cells);
  }
}

}  // namespace
}  // namespace qz::synth
