/*
 * Runs for_sample_rate and resolve over tables of inputs and compares the results exactly, without
 * a tolerance. The tests cover adapted ranges, refused rates, ranges that cannot hold a value, and
 * clamping with rounding. Their domains come from one helper with fixed texts and smoothing, which
 * lets the first test check that adaptation leaves those fields alone.
 */
#include "fx-core/graph/document/parameter_domain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qz::fx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The first test expects the "Label" text and the 5.0 smoothing literally, so a change here must
// be repeated there.
ParameterDomain domain(ParameterName name, double minimum, double maximum, double default_value, bool integer = false) {
  return ParameterDomain{"Label", "unit", minimum, maximum, default_value, 5.0, name, integer};
}

// Expected maxima are the fraction times the rate: 0.45 * 8000 = 3600 for ordinary cutoffs, 0.42 *
// 22050 = 9261 for the resonance pair. Delay minima are 1000 / rate, so 8 kHz gives 0.125 ms, and
// a default of 0 is lifted to that.
TEST(ParameterDomain, AdaptsCutoffsAndDelaysToTheSampleRate) {
  const struct {
    ParameterDomain given;
    float rate;
    double minimum, maximum, default_value;
  } cases[] = {
      {domain(ParameterName::frequency, 20, 172800, 1000), 8000.0f, 20, 3600, 1000},
      {domain(ParameterName::frequency, 20, 172800, 1000), 48000.0f, 20, 21600, 1000},
      {domain(ParameterName::side_shelf_hz, 500, 12000, 3500), 8000.0f, 500, 3600, 3500},
      {domain(ParameterName::octave_wet_cutoff_hz, 80, 8000, 2400), 8000.0f, 80, 3600, 2400},
      {domain(ParameterName::resonance_high_hz, 300, 12500, 5800), 22050.0f, 300, 9261, 5800},
      {domain(ParameterName::resonance_low_hz, 90, 10000, 1400), 8000.0f, 90, 3360, 1400},
      // The default follows a narrowed maximum.
      {domain(ParameterName::high_cut_hz, 1000, 172800, 18000), 32000.0f, 1000, 14400, 14400},
      // A NaN maximum becomes the cap.
      {domain(ParameterName::damping_hz, 200, kNaN, 4500), 8000.0f, 200, 3600, 3600},
      // Names without a cap keep their maximum.
      {domain(ParameterName::predelay_ms, 0, 200, 20), 8000.0f, 0, 200, 20},
      {domain(ParameterName::delay_ms, 0, 5000, 350), 44100.0f, 0.022675736961451247, 5000, 350},
      {domain(ParameterName::delay_ms, 0, 5000, 350), 48000.0f, 0.020833333333333332, 5000, 350},
      // The one-sample delay minimum is not capped like a cutoff.
      {domain(ParameterName::delay_ms, 0, 200000, 0), 8000.0f, 0.125, 200000, 0.125},
  };
  for (const auto& c : cases) {
    auto adapted = c.given.for_sample_rate(c.rate);
    ASSERT_TRUE(adapted.has_value()) << c.given.name.name();
    EXPECT_EQ(adapted->minimum, c.minimum) << c.given.name.name();
    EXPECT_EQ(adapted->maximum, c.maximum) << c.given.name.name();
    EXPECT_EQ(adapted->default_value, c.default_value) << c.given.name.name();
    EXPECT_EQ(adapted->label, "Label");
    EXPECT_EQ(adapted->smoothing_ms, 5.0);
    EXPECT_EQ(adapted->name, c.given.name);
  }
}

TEST(ParameterDomain, RefusesRatesOutsideTheGraphRange) {
  const ParameterDomain level = domain(ParameterName::level, 0, 4, 1);
  // The first two values are the floats directly outside the inclusive limits, so a loosened
  // comparison would show up here. The NaN and infinity rows cover rates that are not finite.
  const float refused[] = {
      std::nextafter(8000.0f, 0.0f),          std::nextafter(384000.0f, 1e9f),        0.0f, -48000.0f,
      std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  for (float rate : refused) {
    EXPECT_EQ(level.for_sample_rate(rate), std::unexpected(EffectGraphError::sample_rate())) << rate;
    // The request of 1.0 is valid, so the error can only come from the rate.
    EXPECT_EQ(level.resolve(3, ParameterName::level, 1.0, rate), std::unexpected(EffectGraphError::sample_rate()));
  }
  // Both limits themselves belong to the range.
  EXPECT_TRUE(level.for_sample_rate(8000.0f).has_value());
  EXPECT_TRUE(level.for_sample_rate(384000.0f).has_value());
}

TEST(ParameterDomain, RefusesARangeThatCannotHoldAValue) {
  // predelay_ms has no cap, so its infinite or NaN maximum stays and is refused, whereas the NaN
  // maximum of damping_hz above was replaced by the cap. The third row is inverted from the start;
  // the last becomes inverted only through the cap.
  const ParameterDomain cases[] = {
      domain(ParameterName::predelay_ms, 0, kInf, 0), domain(ParameterName::predelay_ms, 0, kNaN, 0),
      domain(ParameterName::predelay_ms, 10, 5, 0),
      domain(ParameterName::frequency, 5000, 20000, 6000),  // cap 3600 at 8 kHz falls below the minimum
  };
  for (const ParameterDomain& d : cases) {
    EXPECT_EQ(d.for_sample_rate(8000.0f),
              std::unexpected(EffectGraphError::invalid("invalid physical parameter range")));
  }
}

TEST(ParameterDomain, ResolvesByClampingAndRoundingWholeEntries) {
  const ParameterDomain frequency = domain(ParameterName::frequency, 20, 172800, 1000);
  const ParameterDomain delay = domain(ParameterName::delay_ms, 0, 5000, 350);
  // An integer entry whose range spans zero, so that rounding can be tested on both signs.
  const ParameterDomain count = domain(ParameterName::voices, -4, 4, 3, true);
  // Halves move away from zero: 2.5 gives 3, -0.5 gives -1 and -2.5 gives -3, while 2.4999 gives
  // 2. The request of 9 is clamped to 4. A frequency of 5000 at 8 kHz stops at the cap of 3600,
  // and a delay of 0 rises to one sample.
  const struct {
    const ParameterDomain* domain;
    double requested;
    float rate;
    double value;
  } cases[] = {
      {&frequency, 5000, 8000.0f, 3600}, {&frequency, 10, 48000.0f, 20},
      {&frequency, 440, 48000.0f, 440},  {&delay, 0, 44100.0f, 0.022675736961451247},
      {&count, 2.5, 48000.0f, 3},        {&count, -0.5, 48000.0f, -1},
      {&count, -2.5, 48000.0f, -3},      {&count, 2.4999, 48000.0f, 2},
      {&count, 9, 48000.0f, 4},
  };
  for (const auto& c : cases) {
    auto resolved = c.domain->resolve(17, c.domain->name, c.requested, c.rate);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->value, c.value) << c.requested;
    EXPECT_EQ(resolved->requested, c.requested);
    EXPECT_EQ(resolved->node, 17u);
    EXPECT_EQ(resolved->name, c.domain->name);
    EXPECT_EQ(resolved->domain, *c.domain);  // as given, not adapted
    EXPECT_EQ(resolved->sample_rate, c.rate);
    // The bounds in the result must be the adapted ones, even though its domain member keeps the
    // original, so they are compared with a separate adaptation at the same rate.
    auto adapted = c.domain->for_sample_rate(c.rate);
    ASSERT_TRUE(adapted.has_value());
    EXPECT_EQ(resolved->minimum, adapted->minimum);
    EXPECT_EQ(resolved->maximum, adapted->maximum);
  }
  // Infinities are refused like NaN and not clamped to the nearest bound, because resolve tests
  // the request before it clamps.
  for (double requested : {kNaN, kInf, -kInf}) {
    EXPECT_EQ(frequency.resolve(1, ParameterName::frequency, requested, 48000.0f),
              std::unexpected(EffectGraphError::invalid("non-finite physical effect parameter")));
  }
  // The rate is checked first.
  EXPECT_EQ(frequency.resolve(1, ParameterName::frequency, kNaN, 1.0f),
            std::unexpected(EffectGraphError::sample_rate()));
}

}  // namespace
}  // namespace qz::fx
