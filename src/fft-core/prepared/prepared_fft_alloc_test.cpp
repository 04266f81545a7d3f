// Transforms allocate nothing after preparation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "fft-core/prepared/prepared_fft.hpp"

namespace qz::fft {
namespace {

// Both precisions run whole transforms, then one budgeted loop covers the resumable path.
TEST(PreparedFftAllocations, TransformsAllocateNothing) {
  const PreparedFft<float> f32(1024);
  const PreparedFft<double> f64(1024);
  std::vector<float> re32(1024, 0.5f), im32(1024, 0.0f);
  std::vector<double> re64(1024, 0.5), im64(1024, 0.0);
  // The scope opens only after the plans and buffers exist, so their own allocations stay out of
  // the count, which covers this thread alone.
  base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
  f32.forward_whole(re32, im32);
  f32.inverse_whole(re32, im32);
  f64.forward_whole(re64, im64);
  f64.inverse_whole(re64, im64);
  FftProgress progress;
  while (!f32.forward(re32, im32, progress, 128)) {}
  EXPECT_EQ(scope.allocations(), 0u);
}

}  // namespace
}  // namespace qz::fft
