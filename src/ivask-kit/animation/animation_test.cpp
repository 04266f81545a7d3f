// Transitions and cycles, driven by scripted frame times.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ivask-kit/animation/cycle.hpp"
#include "ivask-kit/animation/transition.hpp"

namespace qz::ivask {
namespace {

// Stands in for a broken duration, target or period in the tests below.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One frame at `time` running `f`.
struct Frames {
  // One context lives as long as the struct, so stored animation state carries over from one at()
  // call to the next, and a new Frames starts with none.
  qw::ContextRef ctx = *qw::Context::make();
  template <class F>
  qw::FullOutput at(double time, F&& f) {
    qw::InputFrame in;
    // Time comes only from the test, so no test waits on a real clock.
    in.time = time;
    in.screen = {{0, 0}, {100, 100}};
    return ctx->run(std::move(in), [&](qw::Context& c) { f(c); });
  }
};

const qw::Id kId = qw::Id::make("row").with("hover");

// Runs one frame with a single animate call under a fixed id. The repaint signal is taken once
// before the frame to drop requests left by earlier ones, so what is taken afterwards belongs to
// this frame alone.
transition::Sample hover(Frames& f, double time, float target, bool snap = false, float duration = 0.1f,
                         bool scale = true, bool* repaint = nullptr) {
  transition::Sample s;
  (void)f.ctx->repaint_signal()->take();
  (void)f.at(time, [&](qw::Context& c) {
    s = transition::animate(duration, Easing::ease_out_cubic, c, kId, target, snap, scale);
  });
  const bool asked = f.ctx->repaint_signal()->take();
  if (repaint) *repaint = asked;
  return s;
}

TEST(Ease, Curves) {
  EXPECT_EQ(ease(Easing::linear, kNaN), 0.0f);
  // 9 is no enumerator; it must pass through the same clamp and then follow smooth_step.
  for (Easing e : {Easing::linear, Easing::ease_out_cubic, Easing::smooth_step, static_cast<Easing>(9)}) {
    EXPECT_EQ(ease(e, 1.5f), 1.0f);
    EXPECT_EQ(ease(e, -1.0f), 0.0f);
  }
  EXPECT_EQ(ease(Easing::smooth_step, 0.5f), 0.5f);
  EXPECT_EQ(ease(static_cast<Easing>(9), 0.25f), ease(Easing::smooth_step, 0.25f));
  // 1 − (1 − 0.5)³ = 0.875, the value the transition tests meet halfway through a leg.
  EXPECT_EQ(ease(Easing::ease_out_cubic, 0.5f), 0.875f);
  EXPECT_EQ(ease(Easing::linear, 0.25f), 0.25f);
}

TEST(Transition, FirstCallRestsAtTheTarget) {
  Frames f;
  // Starts as the opposite of the expected result, so the check can't pass on an untouched flag.
  bool repaint = true;
  const auto s = hover(f, 5.0, 1.0f, false, 0.1f, true, &repaint);
  EXPECT_EQ(s.value, 1.0f);
  EXPECT_FALSE(s.moving);
  EXPECT_FALSE(repaint);
}

TEST(Transition, EasesOutAndReversesInAShorterLeg) {
  Frames f;
  (void)hover(f, 1.0, 0.0f);
  bool repaint = false;
  // The target changes in this frame, so the new leg has progress 0: the value is still the old
  // one, yet it counts as moving and asks for a frame.
  auto s = hover(f, 1.0, 1.0f, false, 0.1f, true, &repaint);
  EXPECT_EQ(s.value, 0.0f);
  EXPECT_TRUE(s.moving);
  EXPECT_TRUE(repaint);
  s = hover(f, 1.05, 1.0f);
  EXPECT_NEAR(s.value, 0.875f, 1e-5f);
  // Reversal at 0.875: the leg lasts 0.1 × 0.875 s and starts where the value is.
  const float at_turn = s.value;
  s = hover(f, 1.05, 0.0f);
  EXPECT_EQ(s.value, at_turn);
  EXPECT_TRUE(s.moving);
  // Just short of the 0.0875 s leg it still moves; at its full length it rests exactly on the
  // target.
  s = hover(f, 1.05 + 0.0875 * 0.999, 0.0f);
  EXPECT_TRUE(s.moving);
  s = hover(f, 1.05 + 0.0875, 0.0f);
  EXPECT_EQ(s.value, 0.0f);
  EXPECT_FALSE(s.moving);
}

TEST(Transition, ReachesTheTargetExactlyAndDoesNotRestartEachFrame) {
  Frames f;
  (void)hover(f, 0.0, 0.0f, false, 0.1f, false);
  (void)hover(f, 0.0, 1.0f, false, 0.1f, false);
  // Progress 0.4 gives 1 − 0.6³ = 0.784, and 0.8 gives 0.992, both measured from the start at time
  // 0. If each frame renewed the start, the leg could not be finished at 0.1.
  auto s = hover(f, 0.04, 1.0f, false, 0.1f, false);
  const float mid = s.value;
  s = hover(f, 0.08, 1.0f, false, 0.1f, false);
  EXPECT_GT(s.value, mid);  // same call again kept the old start
  bool repaint = true;
  s = hover(f, 0.1, 1.0f, false, 0.1f, false, &repaint);
  EXPECT_EQ(s.value, 1.0f);
  EXPECT_FALSE(s.moving);
  EXPECT_FALSE(repaint);
}

TEST(Transition, SnapAndBadDurationsJumpToTheTarget) {
  struct Case {
    bool snap;
    float duration;
  };
  // animate turns negative, NaN and infinite durations into 0, and a zero duration goes to the
  // target at once, just as snap does.
  for (const Case c : {Case{true, 0.1f}, Case{false, 0.0f}, Case{false, -1.0f}, Case{false, kNaN}, Case{false, kInf}}) {
    Frames f;
    (void)hover(f, 0.0, 0.0f, c.snap, c.duration);
    const auto s = hover(f, 0.01, 1.0f, c.snap, c.duration);
    EXPECT_EQ(s.value, 1.0f) << c.snap << " " << c.duration;
    EXPECT_FALSE(s.moving);
  }
}

TEST(Transition, ClockGoingBackSnapsAndANonFiniteTargetIsZero) {
  Frames f;
  (void)hover(f, 2.0, 0.0f);
  (void)hover(f, 2.0, 1.0f);
  // The stored leg starts at 2.0, later than this frame, so it is dropped for a state at rest on
  // the target.
  auto s = hover(f, 1.0, 1.0f);
  EXPECT_EQ(s.value, 1.0f);
  EXPECT_FALSE(s.moving);
  s = hover(f, 1.0, kNaN, true);
  EXPECT_EQ(s.value, 0.0f);
}

TEST(Transition, SampleIsPure) {
  const TransitionState st{1.0, 0.0f, 2.0f, 1.0f, Easing::linear, true};  // distance 2 counts as 1
  // Scaled by distance 2 the leg would last 2 s and stand at 0.5; capped at 1 s, progress is 0.5
  // and the value 2 × 0.5 = 1.
  EXPECT_EQ(transition::sample(st, 1.5).value, 1.0f);
  EXPECT_TRUE(transition::sample(st, 1.5).moving);
  // Equal ends count as rest even though only 0.2 s of the 1 s duration has passed.
  EXPECT_FALSE(transition::sample({0.0, 3.0f, 3.0f, 1.0f, Easing::linear, false}, 0.2).moving);
}

TEST(Cycle, PhaseRunsFromZeroAndRestartsAfterAStop) {
  Frames f;
  const qw::Id id = qw::Id::make("bar").with("busy");
  auto phase = [&](double t, bool running, float period = 1.9f) {
    float p = -1.0f;
    const auto out = f.at(t, [&](qw::Context& c) { p = cycle::phase(period, c, id, false, running); });
    // Either form of repaint request satisfies the check.
    return std::pair{p, out.repaint_after.has_value() || out.repaint};
  };
  auto [p0, r0] = phase(10.0, true);
  EXPECT_EQ(p0, 0.0f);
  EXPECT_TRUE(r0);
  // 0.95 s into a period of 1.9 s is half a cycle; at 11.9 one full period has passed and the
  // phase is back near 0.
  EXPECT_NEAR(phase(10.95, true).first, 0.5f, 1e-5f);
  EXPECT_NEAR(phase(11.9, true).first, 0.0f, 1e-5f);
  EXPECT_EQ(phase(12.0, false).first, 0.0f);
  // The stop removed the start, so this frame becomes the new one. Counted from 10.0, the phase
  // would be about 0.32.
  EXPECT_EQ(phase(12.5, true).first, 0.0f);
  EXPECT_NEAR(phase(12.5 + 0.475, true).first, 0.25f, 1e-5f);
}

TEST(Cycle, BadPeriodsAndStopLeaveNoEntry) {
  for (float period : {0.0f, -1.0f, kNaN, kInf}) {
    Frames f;
    const qw::Id id = qw::Id::make("busy");
    // The entry count is taken before the call, so whatever the context stores by itself does not
    // disturb the comparison.
    const std::size_t before = f.ctx->memory_read([](const qw::Memory& m) { return m.size(); });
    float p = -1.0f;
    (void)f.at(1.0, [&](qw::Context& c) { p = cycle::phase(period, c, id, false, true); });
    EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(f.ctx->memory_read([](const qw::Memory& m) { return m.size(); }), before) << period;
  }
  Frames f;
  const qw::Id id = qw::Id::make("busy");
  (void)f.at(1.0, [&](qw::Context& c) { (void)cycle::phase(1.9f, c, id, false, true); });
  float p = -1.0f;
  (void)f.at(1.5, [&](qw::Context& c) { p = cycle::phase(1.9f, c, id, true, true); });
  EXPECT_EQ(p, 0.0f);
  EXPECT_FALSE(f.ctx->memory_read([&](const qw::Memory& m) { return m.get_temp<double>(id.with(kCycleKey)); }));
}

}  // namespace
}  // namespace qz::ivask
