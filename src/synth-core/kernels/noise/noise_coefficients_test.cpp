#include "synth-core/kernels/noise/noise_coefficients.hpp"

#include <gtest/gtest.h>

#include "platform/cpu/cpu.hpp"

namespace qz::synth {
namespace {

struct Retune {
  NoiseGeometry geometry;
  NoisePoles poles{};
  NoiseSections sections{};
  NoiseRetuneContext context;

  Retune(std::uint64_t count, double ratio) {
    geometry = noise_geometry::physical(48000.0, count, NoiseShelf{});
    context = {&geometry, 48000.0, ratio, 0.0254, count, true};
  }
};

TEST(NoiseCoefficients, VectorRoutesGiveTheScalarCoefficients) {
  using Route = void (*)(const NoiseRetuneContext&, NoisePoles&, NoiseSections&);
  std::vector<Route> routes;
  if (cpu::features().avx) routes.push_back(&NoiseCoefficients::retune_avx2);
  if (cpu::features().avx512f) routes.push_back(&NoiseCoefficients::retune_avx512);
  // 13 sections: whole groups of 4 or 8 and a scalar rest; 3 and 7: too few
  // for a group of the wider route; 32: the full filter.
  for (std::uint64_t count : {1u, 3u, 4u, 7u, 13u, 32u}) {
    for (double ratio : {1.0, 0.71, 1.3}) {
      for (bool redesign : {true, false}) {
        Retune scalar(count, ratio);
        scalar.context.geometry_changed = true;
        NoiseRetuner::retune(scalar.context, scalar.poles, scalar.sections, 0);
        for (Route route : routes) {
          Retune r(count, ratio);
          if (!redesign) {
            r.poles = scalar.poles;  // the stored pole sets are kept
            r.context.geometry_changed = false;
          }
          route(r.context, r.poles, r.sections);
          EXPECT_EQ(r.poles, scalar.poles) << count << " " << ratio;
          EXPECT_EQ(r.sections, scalar.sections) << count << " " << ratio;
        }
        // Ratio 1: the zero set equals the pole set and every section is
        // transparent.
        if (ratio == 1.0) {
          for (std::size_t k = 0; k < count; ++k) {
            const PhysicalSection& s = scalar.sections[k];
            EXPECT_EQ(s.b0, 1.0);
            EXPECT_EQ(s.b1, s.a1);
            EXPECT_EQ(s.b2, s.a2);
          }
        }
      }
    }
  }
}

TEST(NoiseCoefficients, MoreSectionsThanTheFilterHoldsStop) {
  Retune r(4, 0.7);
  r.context.count = 33;
  if (cpu::features().avx) {
    EXPECT_DEATH(NoiseCoefficients::retune_avx2(r.context, r.poles, r.sections), "noise retuning of 33 sections");
  }
}

}  // namespace
}  // namespace qz::synth
