// The kernels that run on render threads allocate nothing.

#include <gtest/gtest.h>

#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "dsp-core/enclosure/packed.hpp"
#include "dsp-core/reconstruction/decimator.hpp"
#include "dsp-core/reconstruction/interpolation.hpp"

namespace qz::dsp {
namespace {

using base::testing::AllocationScope;
using base::testing::Counted;

TEST(RenderKernels, AllocateNothing) {
  // Prepared outside the counted region.
  const auto coefficients = Decimator::make();
  // Both tables are fetched before the scope opens, so whatever their setup allocates is not
  // counted.
  const auto table = interpolation::weight_table();
  std::array<double, 129> h{};
  // The vectors get their full size here, as growing one inside the scope would count as an
  // allocation.
  std::vector<double> p(16 + 31, 0.25), q(16, 0.5), out(16);
  std::array<double, 60> samples{};
  for (std::size_t i = 0; i < 60; ++i) samples[i] = static_cast<double>(i % 7);
  std::array<double, 96> read{};
  CardinalSpan span;
  for (std::size_t i = 0; i < span.samples.size(); ++i) span.samples[i] = static_cast<double>(i % 5);
  std::vector<RealInterval> c(9, RealInterval{1, 2}), acc(9, RealInterval{0.5, 0.75});
  const bool vector = packed::vector_available();

  const AllocationScope scope(Counted::ThisThread);
  double sink = Decimator::symmetric_fir_129(coefficients, h);
  Decimator::halfband_sum_scalar(coefficients, p.data(), q.data(), out);
  // The wide kernel runs only when kernel_kind is at least 1; otherwise this test covers just the
  // scalar one. Both write to out, so the later call's result is the one read.
  if (coefficients.kernel_kind >= 1) Decimator::fir_sum_wide_long(coefficients, p.data(), q.data(), out.data());
  interpolation::all_component_weights(table, samples, false, 0.0, read);
  const auto e = interpolation::weights_for_span(span, 0.25, 0.5);
  packed::evaluate(vector, {0.5, 0.5}, c, acc);
  packed::evaluate_symmetric(vector, {0.5, 0.5}, c, acc);
  packed::evaluate_symmetric_at(vector, 0.5, c, c, acc);
  // One value from each kind of result goes into sink, so the outputs of the kernels are used.
  sink += read[3] + out[2] + e.enclosure.values[4].upper + acc[0].upper;
  EXPECT_EQ(scope.allocations(), 0u);
  // True for every value but NaN; it checks no particular result.
  EXPECT_TRUE(sink == sink);
}

}  // namespace
}  // namespace qz::dsp
