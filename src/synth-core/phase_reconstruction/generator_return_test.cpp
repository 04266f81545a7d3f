#include "synth-core/phase_reconstruction/generator_return.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "fx-core/oversample/filters.hpp"

namespace qz::synth {
namespace {

const GeneratorReturnPlan& plan() {
  static const GeneratorReturnPlan p = GeneratorReturnPlan::make();
  return p;
}

TEST(GeneratorReturnPlan, WidensTheOversamplerKernels) {
  const auto h = fx::oversample::kaiser_sinc_kernel24();
  const auto taps = fx::oversample::kaiser_kernel79();
  for (std::size_t k = 0; k < 24; ++k) EXPECT_EQ(plan().halfband[k], static_cast<double>(h[k])) << k;
  for (std::size_t i = 0; i < 79; ++i) EXPECT_EQ(plan().taps[i], static_cast<double>(taps[i])) << i;
  // The half-band is symmetric about its centre and passes DC at 1.
  double dc = 0.5;
  for (std::size_t k = 0; k < 24; ++k) {
    EXPECT_EQ(plan().halfband[k], plan().halfband[23 - k]);
    dc += plan().halfband[k];
  }
  EXPECT_NEAR(dc, 1.0, 1e-4);  // binary32 taps
}

TEST(GeneratorReturn, WithoutOversamplingReturnsTheSampleBitForBit) {
  GeneratorReturn state;
  const double cases[] = {
      0.25, -0.0, 5e-324, -1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  for (const double x : cases) {
    const double frame[] = {x};
    EXPECT_EQ(std::bit_cast<std::uint64_t>(GeneratorReturn::return_frame(state, plan(), 0, frame)),
              std::bit_cast<std::uint64_t>(x));
  }
  EXPECT_EQ(state.return_index, 0u);
  EXPECT_EQ(state.halfband_index, 0u);
}

TEST(GeneratorReturn, ConstantInputSettlesOnceTheRingsAreFull) {
  double return_sum = -0.0;
  for (const double t : plan().taps) return_sum += t * 1.0;
  double halfband_sum = -0.0;
  for (const double h : plan().halfband) halfband_sum += h * 1.0;
  const double halfband_settled = 0.5 + halfband_sum;

  // Twice the rate: 79 samples have entered after 40 frames.
  GeneratorReturn twice;
  const double ones[] = {1.0, 1.0, 1.0, 1.0};
  for (int f = 0; f < 100; ++f) {
    const double y = GeneratorReturn::return_frame(twice, plan(), 1, std::span(ones).first(2));
    if (f >= 39) {
      EXPECT_EQ(y, return_sum) << f;
    } else {
      EXPECT_NE(y, return_sum) << f;
    }
  }
  // Four times the rate: the half-band settles once 47 samples have entered
  // (the 24th pair), well before either ring wraps back to its start.
  GeneratorReturn four;
  for (int p = 0; p < 200; ++p) {
    const double y = GeneratorReturn::halfband_pair(four, plan(), 1.0, 1.0);
    if (p >= 23) {
      EXPECT_EQ(y, halfband_settled) << p;
    } else {
      EXPECT_NE(y, halfband_settled) << p;
    }
  }
}

// An impulse at four times the rate is centred 23 samples later by the
// half-band and 39 samples at twice the rate later by the return: 101
// samples at four times the rate. Host frame f stands for sample 4f + 3.
TEST(GeneratorReturn, ImpulseComesOutAfterBothDelays) {
  GeneratorReturn state;
  double weighted = 0.0, total = 0.0;
  for (int f = 0; f < 80; ++f) {
    const double frame[] = {f == 0 ? 1.0 : 0.0, 0.0, 0.0, 0.0};
    const double y = GeneratorReturn::return_frame(state, plan(), 2, frame);
    weighted += (4.0 * f + 3.0) * y;
    total += y;
  }
  EXPECT_NEAR(weighted / total, 101.0, 1e-9);
  // An impulse on an even sample meets only the half-band's centre, then
  // every even return tap.
  double even = 0.0;
  for (std::size_t i = 0; i < 79; i += 2) even += plan().taps[i];
  EXPECT_NEAR(total, 0.5 * even, 1e-12);
}

// Against the plain convolutions written out with every tap (the half-band
// with its zero taps): random input over many wraps of both rings.
TEST(GeneratorReturn, MatchesTheDirectFormFilters) {
  std::vector<double> halfband47(47, 0.0);
  halfband47[23] = 0.5;
  for (std::size_t k = 0; k < 24; ++k) halfband47[2 * k] = plan().halfband[k];
  const auto convolve_at = [](const std::vector<double>& x, const std::vector<double>& h, std::size_t n) {
    double s = 0.0;
    for (std::size_t i = 0; i < h.size() && i <= n; ++i) s += h[i] * x[n - i];
    return s;
  };
  const std::vector<double> taps(plan().taps.begin(), plan().taps.end());
  std::mt19937_64 rng(91);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const std::uint8_t oversampling : {std::uint8_t{1}, std::uint8_t{2}}) {
    const std::size_t factor = std::size_t{1} << oversampling;
    const std::size_t frames = 300;
    std::vector<double> input(frames * factor);
    for (double& v : input) v = u(rng);
    std::vector<double> twice = input;
    if (oversampling == 2) {
      twice.assign(frames * 2, 0.0);
      for (std::size_t j = 0; j < twice.size(); ++j) twice[j] = convolve_at(input, halfband47, 2 * j + 1);
    }
    GeneratorReturn state;
    for (std::size_t f = 0; f < frames; ++f) {
      const double y =
          GeneratorReturn::return_frame(state, plan(), oversampling, std::span(input).subspan(f * factor, factor));
      EXPECT_NEAR(y, convolve_at(twice, taps, 2 * f + 1), 1e-13) << int{oversampling} << " frame " << f;
    }
  }
}

}  // namespace
}  // namespace qz::synth
