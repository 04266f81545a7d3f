// The audio-path reads allocate nothing once the tables are built.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "dsp-core/sample_sinc/window.hpp"

namespace qz::dsp::sample_sinc {
namespace {

// Shows that the counter works before the next test relies on a count of zero: the vector object
// and its buffer of three ints are two separate heap requests, hence 2.
TEST(SincReadAllocations, CounterSeesAllocations) {
  base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
  auto* p = new std::vector<int>(3);
  delete p;
  EXPECT_EQ(scope.allocations(), 2u);
}

TEST(SincReadAllocations, ReadsAllocateNothing) {
  std::vector<float> left(1000, 0.25f), right(1000, -0.25f);
  std::vector<SincReadLane> lanes;
  // Positions run from -29.5 to 880.5, so the first window starts before sample 0 and has to be
  // gathered, while the last, ending at sample 912, is read in place.
  for (int i = 0; i < 8; ++i) lanes.push_back({left, right, 10.5 + 130.0 * i - 40.0, 1.0 + 0.2 * i});
  std::vector<double> run(13);
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = 70.0 * static_cast<double>(i) - 20.0;
  std::vector<SincPair> values(run.size());
  // A run of windows inside the source and close together (widened once).
  std::vector<double> close(21);
  for (std::size_t i = 0; i < close.size(); ++i) close[i] = 300.25 + 0.9 * static_cast<double>(i);
  std::vector<SincPair> close_values(close.size());
  // Both kernel sets are fetched while this list is built, before the scope opens, so tables built
  // on first use are not counted. The vectors, output buffers included, are sized earlier for the
  // same reason.
  for (const SincKernels* k : {&SincKernels::ordered(), &SincKernels::balanced()}) {
    float sum = 0.0f;
    base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
    for (bool looped : {false, true}) {
      sum += window_at(*k, left, right, 500.25, 1.3, looped).first;
      sum += window_at(*k, left, right, -3.0, 1.3, looped).first;
      sum += read_batch4(*k, std::span<const SincReadLane, 4>(lanes.data(), 4), looped)[0].second;
      sum += read_batch8(*k, std::span<const SincReadLane, 8>(lanes.data(), 8), looped)[7].first;
      read_run_at_rate(*k, left, right, run, 1.3, looped, values);
      sum += values[12].first;
      read_run_at_rate(*k, left, right, close, 0.9, looped, close_values);
      sum += close_values[20].second;
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
  }
}

}  // namespace
}  // namespace qz::dsp::sample_sinc
