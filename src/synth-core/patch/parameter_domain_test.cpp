/*
 * Checks how values are clamped to a parameter's domain and where a spectral morph node's
 * parameters sit. The clamp cases run from a table through clamp_to_domain, and the binary32 ones
 * again through clamp_f32, so the two entry points cannot drift apart. The position cases use the
 * node's own parameter list as the reference and then probe just outside the accepted counts and
 * indices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "synth-core/patch/parameter_catalog.hpp"

namespace qz::synth {
namespace {

// The bounds come in as floats, so a test can pass a NaN maximum.
ParameterDescriptor hz(float minimum, float maximum, float default_value) {
  ParameterDescriptor d;
  d.minimum = minimum;
  d.maximum = maximum;
  d.default_value = default_value;
  d.unit = ParameterUnit::hz;
  return d;
}

TEST(ParameterDomain, HertzCapsDefaultsClampsAndSteps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ParameterDescriptor cutoff = hz(20, 20000, 1000);
  ParameterDescriptor stepped;
  stepped.minimum = -8;
  stepped.maximum = 8;
  stepped.default_value = 1;
  stepped.scale = ParameterScale::stepped;
  // Each row gives the value, the rate and the exact result, whose precision must equal that of
  // the input. Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
  const struct {
    const ParameterDescriptor* d;
    ParameterValue in;
    double rate;
    ParameterValue out;
  } cases[] = {
      {&cutoff, ParameterValue::binary32(15000), 8000, ParameterValue::binary32(3600)},           // 0.45 x 8000
      {&cutoff, ParameterValue::binary32(15000), 1000, ParameterValue::binary32(3600)},           // rate held to 8000
      {&cutoff, ParameterValue::binary64(15000), 48000, ParameterValue::binary64(15000)},         // under the cap
      {&cutoff, ParameterValue::binary64(15000), nan, ParameterValue::binary64(15000)},           // 21600 cap
      {&cutoff, ParameterValue::binary64(25000), 1e9, ParameterValue::binary64(20000)},           // catalogue maximum
      {&cutoff, ParameterValue::binary32(std::nanf("")), 48000, ParameterValue::binary32(1000)},  // default
      {&cutoff, ParameterValue::binary64(-5), 48000, ParameterValue::binary64(20)},
      {&stepped, ParameterValue::binary32(2.5f), 48000, ParameterValue::binary32(3)},
      {&stepped, ParameterValue::binary64(-2.5), 48000, ParameterValue::binary64(-3)},
      {&stepped, ParameterValue::binary64(1e9), 48000, ParameterValue::binary64(8)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parameter_law::clamp_to_domain(*c.d, c.in, c.rate), c.out) << c.in.value << " at " << c.rate;
    if (c.in.precision == Precision::legacy_f32) {
      EXPECT_EQ(c.d->clamp_f32(c.in.as_binary32(), c.rate), c.out.as_binary32());
    }
  }
  // A catalogue maximum that is NaN takes the cap.
  EXPECT_EQ(hz(20, std::nanf(""), 1000).clamp_f32(1e6f, 48000), 21600.0f);
}

TEST(ParameterDomain, SpectralMorphPositionsFollowItsParameterList) {
  for (std::uint8_t n : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{64}}) {
    const auto rows = NodeKind::spectral_morph(n, SpectrumId{0}, SpectralInterpolation::polar).parameters();
    // Seven oscillator parameters, four morph parameters and fourteen for each partial: 25 rows
    // for one partial, 907 for 64. The loop below needs the full list, or missing rows would go
    // unnoticed.
    ASSERT_EQ(rows.size(), 11u + 14u * n);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(spectral_morph::position_of(n, rows[i].target()), i) << rows[i].target().debug_name();
    }
    // Partial indices start at zero, so index n is the first one past the end.
    EXPECT_FALSE(spectral_morph::position_of(n, ParameterTarget::partial_ratio(n)));
  }
  EXPECT_FALSE(spectral_morph::position_of(0, {ParameterCode::morph_position}));
  EXPECT_FALSE(spectral_morph::position_of(65, {ParameterCode::morph_position}));
  EXPECT_FALSE(spectral_morph::position_of(4, {ParameterCode::cutoff}));
}

}  // namespace
}  // namespace qz::synth
