#include "synth-core/modular/nodes/comb_resonator.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "base/testing/allocation_counter.hpp"

namespace qz::synth {
namespace {

using base::testing::AllocationScope;
using base::testing::Counted;

constexpr double kRate = 48000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

CombLayout layout() { return CombLayout::make(kRate, 40).value(); }

// Controls in catalog order: ratio, transpose, fine, feedback or decay,
// damping, excitation gain, output gain, mix, clear on note.
using Controls = std::array<float, 9>;
// Inputs: audio, frequency, transpose, linear FM, feedback, damping, decay
// and mix offsets, reset.
using Inputs = std::array<float, 9>;
using Outputs = std::array<float, 10>;

enum Out : std::size_t {
  audio,
  wet,
  dry,
  loop,
  damped,
  feedback,
  actual_feedback,
  delay_samples,
  decay_limited,
  tuning
};

Controls controls(float feedback_or_decay, float damping, float mix = 1.0f) {
  return {1.0f, 0.0f, 0.0f, feedback_or_decay, damping, 1.0f, 1.0f, mix, 1.0f};
}

CombState state(CombFeedbackLaw law, const Controls& c) { return CombNode::prepare({layout(), law}, 0, c); }

Inputs at(float hz, float audio_in = 0.0f) {
  Inputs in{};
  in[0] = audio_in;
  in[1] = hz;
  return in;
}

// A doublet, then the second difference of `n` samples of the audio output:
// a positive loop also rings at (nearly) DC, which both take out.
std::vector<double> ring(CombState& s, const Controls& c, float hz, std::size_t n) {
  std::vector<double> y(n);
  Outputs out{};
  double x1 = 0, x2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    CombNode::render(s.node, at(hz, i == 0 ? 1.0f : i == 1 ? -1.0f : 0.0f), c, out);
    y[i] = out[audio] - 2 * x1 + x2;
    x2 = x1;
    x1 = out[audio];
  }
  return y;
}

// The frequency of a near-sinusoid from its interpolated upward zero
// crossings.
double crossing_hz(const std::vector<double>& y, std::size_t from) {
  double first = -1, last = -1;
  int count = 0;
  for (std::size_t i = from + 1; i < y.size(); ++i) {
    if (y[i - 1] < 0 && y[i] >= 0) {
      const double t = static_cast<double>(i - 1) + y[i - 1] / (y[i - 1] - y[i]);
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  return count > 1 ? kRate * (count - 1) / (last - first) : 0.0;
}

double peak(const std::vector<double>& y, std::size_t from, std::size_t n) {
  double p = 0;
  for (std::size_t i = from; i < from + n; ++i) p = std::max(p, std::abs(y[i]));
  return p;
}

double cents(double f, double reference) { return 1200.0 * std::log2(f / reference); }

TEST(CombSettings, NonFiniteSettingsTakeDefaultsThenEachIsClamped) {
  const struct {
    CombSettings given;
    CombSettings expected;
  } cases[] = {
      {{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}, {440, 0.8, 0.25, 1000, 1, 1, 1}},
      {{kInf, -kInf, kInf, -kInf, kInf, -kInf, kInf}, {440, 0.8, 0.25, 1000, 1, 1, 1}},
      // The frequency is held to [minimum, rate / 8]: 6000 Hz at 48 kHz.
      {{10000, 2, -1, 10, 9, -9, 3}, {6000, 0.999999, 0, 50, 4, -4, 1}},
      {{5, -2, 0.99, 1e6, -1, 0.5, -0.5}, {40, -0.999999, 0.95, 60000, 0, 0.5, 0}},
      {{440.5, -0.3, 0.5, 700, 2, -1, 0.25}, {440.5, -0.3, 0.5, 700, 2, -1, 0.25}},
  };
  for (const auto& c : cases) EXPECT_EQ(CombSettings::sanitise(c.given, layout()), c.expected) << c.given.frequency;
}

TEST(CombCoefficients, TheLoopTunesForAFullOrAHalfPeriodAndDecayLawsReportTheStableBound) {
  // Without damping the loop has no phase lag: 100 samples for 480 Hz with
  // positive feedback, half of them with negative feedback.
  const CombCoefficients plus = CombCoefficients::derive(layout(), CombFeedbackLaw::feedback, {480, 0.5, 0});
  EXPECT_NEAR(static_cast<double>(plus.delay) + plus.alpha, 100.0, 1e-9);
  EXPECT_EQ(plus.feedback, 0.5);
  EXPECT_FALSE(plus.feedback_clamped);
  const CombCoefficients minus = CombCoefficients::derive(layout(), CombFeedbackLaw::feedback, {480, -0.5, 0});
  EXPECT_NEAR(static_cast<double>(minus.delay) + minus.alpha, 50.0, 1e-9);
  EXPECT_EQ(minus.feedback, -0.5);
  // Damping lags the loop, so the delay shortens.
  const CombCoefficients damped = CombCoefficients::derive(layout(), CombFeedbackLaw::feedback, {480, 0.5, 0.5});
  EXPECT_LT(static_cast<double>(damped.delay) + damped.alpha, 99.5);

  // A long decay under strong damping needs more feedback than the loop
  // may have: it is held at the stable bound and flagged; the polarity
  // follows the law. A short decay needs little feedback: 60 dB over 50 ms
  // at 40 Hz (two periods) is about 1/31.6 per period.
  for (const CombFeedbackLaw law : {CombFeedbackLaw::decay_positive, CombFeedbackLaw::decay_negative}) {
    const double sign = law == CombFeedbackLaw::decay_positive ? 1.0 : -1.0;
    const CombCoefficients limited = CombCoefficients::derive(layout(), law, {1000, 0.8, 0.95, 60000});
    EXPECT_EQ(limited.feedback, sign * 0.999999);
    EXPECT_GT(sign * limited.unclamped_feedback, 1.0);
    EXPECT_TRUE(limited.feedback_clamped);
    const CombCoefficients quick = CombCoefficients::derive(layout(), law, {40, 0.8, 0.25, 50});
    EXPECT_FALSE(quick.feedback_clamped);
    // Per loop trip: a whole period, or half of one with negative feedback.
    const double trip = sign > 0 ? 1.0 / 31.6 : 1.0 / std::sqrt(31.6);
    EXPECT_NEAR(sign * quick.feedback, trip, 0.1 * trip);
    const CombCoefficients slow = CombCoefficients::derive(layout(), law, {440, 0.8, 0.25, 1000});
    EXPECT_FALSE(slow.feedback_clamped);
    EXPECT_EQ(slow.feedback, slow.unclamped_feedback);
    EXPECT_GT(sign * slow.feedback, 0.98);
    EXPECT_LT(sign * slow.feedback, 0.995);
    EXPECT_EQ(slow.decay_factor, std::exp(-6.907755278982137 / (1000 * kRate * 0.001)));
  }
  // The direct law never flags, even at the bound.
  EXPECT_FALSE(CombCoefficients::derive(layout(), CombFeedbackLaw::feedback, {40, 5}).feedback_clamped);
}

TEST(CombResonator, OnlyTuningSettingsDeriveTheCoefficientsAgain) {
  CombResonator r = CombResonator::make(layout(), CombFeedbackLaw::decay_positive);
  EXPECT_EQ(r.settings, CombSettings{});
  EXPECT_EQ(r.coefficients, CombCoefficients::derive(layout(), CombFeedbackLaw::decay_positive, CombSettings{}));
  EXPECT_EQ(r.history.capacity(), 1204u);
  EXPECT_EQ(r.memory, 0.0);

  EXPECT_EQ(CombResonator::refresh(r, {300, 0.8, 0.25, 1000}), 1.0);
  const CombCoefficients tuned = r.coefficients;
  // Gains and mix: the coefficients stay as they are (the stored ones are
  // spoiled here to show that nothing derived them again).
  r.coefficients.alpha = -7;
  EXPECT_EQ(CombResonator::refresh(r, {300, 0.8, 0.25, 1000, 3, -2, 0.25}), 0.25);
  EXPECT_EQ(r.coefficients.alpha, -7);
  EXPECT_EQ(r.settings.output_gain, -2);
  // A given frequency beyond the range sanitises to the same value but is
  // another given frequency: derived again.
  r.coefficients = tuned;
  CombResonator::refresh(r, {7000, 0.8, 0.25, 1000});
  const CombCoefficients high = r.coefficients;
  EXPECT_EQ(high.frequency, 6000);
  r.coefficients.alpha = -7;
  CombResonator::refresh(r, {8000, 0.8, 0.25, 1000});
  EXPECT_EQ(r.coefficients,
            CombCoefficients::derive(layout(), CombFeedbackLaw::decay_positive, {8000, 0.8, 0.25, 1000}));
  for (const CombSettings s : {CombSettings{8000, 0.8, 0.3, 1000}, CombSettings{8000, 0.8, 0.3, 900}}) {
    r.coefficients.alpha = -7;
    CombResonator::refresh(r, s);
    EXPECT_NE(r.coefficients.alpha, -7) << s.damping << " " << s.decay_ms;
  }
}

// The ringing settles on the fundamental (the damping takes the harmonics
// first): its pitch is the tuning frequency for every law and polarity, and
// a decay law's fundamental falls 60 dB over the target (with the loop's
// gain taken at the pole; damping does not scale the fractional delay).
TEST(CombNode, TheRingingHasTheTunedPitchAndTheTargetDecay) {
  const struct {
    CombFeedbackLaw law;
    float setting;  // feedback, or the decay target in ms
    float hz;
    float damping;
  } cases[] = {
      {CombFeedbackLaw::feedback, 0.9995f, 220.5f, 0.9f},
      {CombFeedbackLaw::feedback, -0.9995f, 220.5f, 0.9f},
      {CombFeedbackLaw::feedback, 0.9995f, 1234.5f, 0.3f},
      {CombFeedbackLaw::feedback, -0.9995f, 1234.5f, 0.3f},
      {CombFeedbackLaw::decay_positive, 250.0f, 220.5f, 0.9f},
      {CombFeedbackLaw::decay_negative, 250.0f, 220.5f, 0.9f},
      {CombFeedbackLaw::decay_positive, 300.0f, 1234.5f, 0.3f},
      {CombFeedbackLaw::decay_negative, 300.0f, 1234.5f, 0.3f},
  };
  constexpr std::size_t kSettled = 24000;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.law) << " " << c.setting << " " << c.hz);
    const Controls k = controls(c.setting, c.damping);
    CombState s = state(c.law, k);
    const std::vector<double> y = ring(s, k, c.hz, 2 * kSettled);
    ASSERT_FALSE(s.node.resonator.coefficients.feedback_clamped);
    // A decay law tunes the decaying pole itself; the direct law aligns the
    // loop's phase on the unit circle, which strong damping moves a little.
    const bool direct = c.law == CombFeedbackLaw::feedback;
    EXPECT_NEAR(cents(crossing_hz(y, kSettled), c.hz), 0.0, direct ? 1.0 : 0.2);
    if (!direct) {
      // Half the target is 30 dB.
      const std::size_t half = static_cast<std::size_t>(c.setting * 24.0f);
      const std::size_t period = static_cast<std::size_t>(kRate / c.hz) + 2;
      const double fall = 20.0 * std::log10(peak(y, kSettled + half, period) / peak(y, kSettled, period));
      EXPECT_NEAR(fall, -30.0, 0.3);
    }
  }
}

TEST(CombNode, ResetEdgeNonFiniteExcitationAndMixRules) {
  const Controls k = controls(0.9f, 0.25f);
  CombState s = state(CombFeedbackLaw::feedback, k);
  Outputs out{};
  for (int i = 0; i < 2000; ++i) CombNode::render(s.node, at(480, i % 97 == 0 ? 1.0f : 0.0f), k, out);
  ASSERT_NE(out[wet], 0.0f);
  const std::uint64_t n = s.node.resonator.coefficients.delay;
  EXPECT_FLOAT_EQ(out[delay_samples], static_cast<float>(static_cast<double>(n) + s.node.resonator.coefficients.alpha));
  EXPECT_EQ(out[actual_feedback], 0.9f);
  EXPECT_EQ(out[decay_limited], 0.0f);
  EXPECT_EQ(out[tuning], 480.0f);

  // A rising reset edge empties the history: the wet signal is 0 until N
  // frames are written again, though the input stays high (an edge, not a
  // level).
  Inputs in = at(480, 1.0f);
  in[8] = 1.0f;
  for (std::uint64_t i = 0; i <= n; ++i) {
    CombNode::render(s.node, in, k, out);
    if (i < n) {
      EXPECT_EQ(out[wet], 0.0f) << i;
    }
    in[0] = 0.0f;
  }
  EXPECT_NE(out[wet], 0.0f);

  // A NaN excitation counts as 0: the loop rings on its own feedback.
  in[0] = std::nanf("");
  CombNode::render(s.node, in, k, out);
  EXPECT_EQ(out[dry], 0.0f);
  EXPECT_NE(out[loop], 0.0f);
  EXPECT_EQ(out[loop], out[feedback]);
  EXPECT_EQ(out[audio], out[wet]);  // mix 1, output gain 1

  // Mix 0: the audio is the dry excitation times the output gain; the mix
  // offset input moves the mix.
  Controls dry_only = controls(0.9f, 0.25f, 0.0f);
  dry_only[5] = 0.5f;   // excitation gain
  dry_only[6] = -2.0f;  // output gain
  in[0] = 0.75f;
  CombNode::render(s.node, in, dry_only, out);
  EXPECT_EQ(out[dry], 0.375f);
  EXPECT_EQ(out[audio], -0.75f);
  in[7] = 1.0f;  // mix offset
  CombNode::render(s.node, in, dry_only, out);
  EXPECT_EQ(out[audio], -2.0f * out[wet]);
}

TEST(CombNode, TranspositionRatioAndLinearFmSetTheTuning) {
  Controls k = controls(0.5f, 0.0f);
  k[0] = 1.5f;     // ratio
  k[1] = 12.0f;    // transpose
  k[2] = -600.0f;  // fine: -6 semitones
  CombState s = state(CombFeedbackLaw::feedback, k);
  Inputs in = at(200);
  in[2] = -6.0f;  // transpose input: 0 semitones in all
  in[3] = 40.0f;  // linear FM, added last
  Outputs out{};
  CombNode::render(s.node, in, k, out);
  EXPECT_EQ(out[tuning], 340.0f);
  EXPECT_EQ(s.node.semitones, 0.0f);
  in[2] = 6.0f;  // +12 semitones in all: twice the frequency
  CombNode::render(s.node, in, k, out);
  EXPECT_EQ(out[tuning], 640.0f);
  EXPECT_EQ(s.node.ratio, 2.0f);
  in[2] = 500.0f;  // held to +192 semitones, then to rate / 8
  CombNode::render(s.node, in, k, out);
  EXPECT_EQ(s.node.semitones, 192.0f);
  EXPECT_EQ(out[tuning], 6000.0f);
}

TEST(CombNode, PreparationSettlesTheStateAndTwinCopiesAreExact) {
  Controls k = controls(700.0f, 0.4f);
  k[0] = 2.0f;
  const CombState s = CombNode::prepare({layout(), CombFeedbackLaw::decay_negative}, 3, k);
  EXPECT_EQ(s.last_gate, 4294967295u);
  EXPECT_EQ(s.last_gate_companion, 0u);
  EXPECT_EQ(s.node_flag, 3);
  EXPECT_EQ(s.history_clear, 0);
  // Settled on 440 Hz times the ratio, the history still empty.
  EXPECT_EQ(s.node.resonator.coefficients,
            CombCoefficients::derive(layout(), CombFeedbackLaw::decay_negative, {880, 0.8, 0.4f, 700}));
  EXPECT_EQ(s.node.resonator.history.filled, 0u);

  CombState played = s;
  const Controls live = controls(700.0f, 0.4f);
  (void)ring(played, live, 300, 1500);
  CombState twin = s;
  std::size_t allocations = 0;
  {
    AllocationScope scope(Counted::ThisThread);
    twin = played;
    allocations = scope.allocations();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(twin.node.resonator.history.frames, played.node.resonator.history.frames);
  EXPECT_EQ(twin.node.resonator.history.write_index, 1500u % 1204u);
  EXPECT_EQ(twin.node.resonator.history.filled, 1204u);
  EXPECT_EQ(twin.node.resonator.coefficients, played.node.resonator.coefficients);
  EXPECT_EQ(twin.node.resonator.memory, played.node.resonator.memory);
  // Both go on alike.
  EXPECT_EQ(ring(twin, live, 300, 64), ring(played, live, 300, 64));

  // The note-start clear empties the history and rests the loop filter.
  CombNode::clear(played.node);
  EXPECT_EQ(played.node.resonator.history.filled, 0u);
  EXPECT_EQ(played.node.resonator.memory, 0.0);
}

TEST(CombNodeDeathTest, TwinsOfAnotherCapacityAreAFatalStop) {
  const Controls k = controls(0.8f, 0.25f);
  CombState a = state(CombFeedbackLaw::feedback, k);
  const CombState b = CombNode::prepare({CombLayout::make(kRate, 20).value(), CombFeedbackLaw::feedback}, 0, k);
  EXPECT_DEATH(CombAdapter::copy_state(a, b), "comb history lengths 1204 and 2404 must match");
}

}  // namespace
}  // namespace qz::synth
