// The filter-bank node's levels and mix against the plain per-section form.
#include "synth-core/modular/runtime/filter_node.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace qz::synth {
namespace {

// Every level path (in range, past +/-4, a signed zero, infinities, NaN,
// from the control or the input), every section's place, a changing input
// and gain: the outputs bit for bit as each section's output times its
// held level, summed in section order and blended by the mix.
TEST(BankAdapter, LevelsAndMixAreThePlainPerSectionForm) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const std::array<float, 14> control_levels = {0.5f, -1.25f, 7.0f, -0.0f, kInf, 1.0f, -9.0f,
                                                kNaN, 3.9f,   0.0f, -kInf, 2.0f, 4.5f, -3.0f};
  const std::array<float, 14> input_levels = {0.25f, 0.0f, -2.0f, 0.0f, 0.0f,  kNaN, 0.0f,
                                              0.0f,  0.2f, -0.0f, 1.0f, -6.5f, 0.0f, kInf};
  std::vector<float> c(34, 0.0f);
  c[1] = 2.0f;     // width
  c[2] = 1.0f;     // spacing
  c[3] = 150.0f;   // low cutoff
  c[4] = 6000.0f;  // high cutoff
  c[6] = 0.625f;   // mix
  for (std::size_t k = 0; k < 14; ++k) c[8 + k] = control_levels[k];
  for (std::size_t k = 0; k < 12; ++k) c[22 + k] = filter::FilterBank::kDefaults[k];
  std::vector<float> in(18, 0.0f);
  for (std::size_t k = 0; k < 14; ++k) in[4 + k] = input_levels[k];
  PerformanceContext32 context{};
  context.values[1] = 60.0f;

  BankAdapter node = BankAdapter::make(48000.0f);
  BankAdapter plain = BankAdapter::make(48000.0f);
  std::vector<float> out(15, 0.0f);
  for (int n = 0; n < 600; ++n) {
    c[5] = n < 300 ? 0.0f : -6.0f;  // output gain dB
    in[0] = static_cast<float>(std::sin(0.07 * n) + 0.25 * std::sin(1.3 * n));
    BankAdapter::process(node, c, in, context, out);

    // The plain form: the same bank stepped, then the levels one by one.
    filter::FilterBank::Controls controls{};
    for (std::size_t k = 0; k < 12; ++k) controls[k] = c[22 + k];
    controls[filter::FilterBank::kPitchOffset] = (context.values[1] - 60.0f) * c[7] + (c[0] + in[1]);
    controls[filter::FilterBank::kWidth] = c[1] + in[2];
    controls[filter::FilterBank::kSpacing] = c[2];
    controls[filter::FilterBank::kLowCutoff] = c[3];
    controls[filter::FilterBank::kHighCutoff] = c[4];
    plain.bank.update(controls);
    const float gain = std::pow(10.0f, c[5] / 20.0f);
    const filter::FilterBank::Outputs sections = plain.bank.process(in[0]);
    float wet = 0.0f;
    std::array<float, 15> expected{};
    for (std::size_t k = 0; k < 14; ++k) {
      const float level = c[8 + k] + in[4 + k];
      const float l = std::isfinite(level) ? std::clamp(level, -4.0f, 4.0f) : 0.0f;
      const float v = sections[k] * l;
      wet += v;
      expected[1 + k] = v * gain;
    }
    expected[0] = ((wet - in[0]) * c[6] + in[0]) * gain;
    for (std::size_t k = 0; k < 15; ++k) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[k]), std::bit_cast<std::uint32_t>(expected[k])) << n << " " << k;
    }
  }
}

}  // namespace
}  // namespace qz::synth
