/*
 * Checks how the seed is packed and that a rising reset or a restart returns the adapter to the
 * output of a newly built one. Equality is exact, since equal state and inputs must give equal
 * floats.
 */
#include "synth-core/modular/runtime/noise_adapter.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qz::synth {
namespace {

constexpr float kNaN32 = std::numeric_limits<float>::quiet_NaN();

std::vector<float> controls(float seed) { return {2.0f, -3.0103f, 20.0f, 20000.0f, 1000.0f, seed, 0.0f, 0.25f}; }

TEST(NoiseAdapter, SeedTakesTheWordHighAndTheControlSaturated) {
  const struct {
    float control;
    // 7.9 truncates to 7, and 2^32 saturates.
    std::uint32_t low;
  } cases[] = {{kNaN32, 0}, {-5.0f, 0}, {7.9f, 7}, {4294967040.0f, 4294967040u}, {4294967296.0f, 0xFFFFFFFFu}};
  for (const auto& k : cases) {
    EXPECT_EQ(NoiseAdapter::seed(3, controls(k.control)), (std::uint64_t{3} << 32) | k.low) << k.control;
  }
}

TEST(NoiseAdapter, ResetEdgeReseedsAndOutputsMapTheShapedValue) {
  const std::vector<float> c = controls(11.0f);
  NoiseAdapter a = NoiseAdapter::make(48000.0f, 8, false, 5, c);
  NoiseAdapter fresh = NoiseAdapter::make(48000.0f, 8, false, 5, c);
  std::vector<float> quiet = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f};
  std::vector<float> out(3), expect(3);
  // Moves this generator ten draws ahead of the fresh one, so the match below can only come from
  // the reseed.
  for (int n = 0; n < 10; ++n) NoiseAdapter::process(a, quiet, c, out);
  std::vector<float> reset = quiet;
  reset[0] = 1.0f;
  NoiseAdapter::process(a, reset, c, out);
  NoiseAdapter::process(fresh, quiet, c, expect);
  EXPECT_EQ(out, expect);
  // Repeats the order of operations in process with gain 2, amplitude 0.5 and offset 0.25, so
  // exact comparison holds.
  EXPECT_EQ(out[0], 2.0f * out[1] * 0.5f + 0.25f);
  EXPECT_GE(out[2], -1.0f);
  EXPECT_LT(out[2], 1.0f);
  // Held high: no second reseed.
  NoiseAdapter::process(a, reset, c, out);
  NoiseAdapter::process(fresh, quiet, c, expect);
  EXPECT_EQ(out, expect);
  // Also clears the level left high by the reset epochs.
  NoiseAdapter::restart(a, c);
  NoiseAdapter again = NoiseAdapter::make(48000.0f, 8, false, 5, c);
  NoiseAdapter::process(a, quiet, c, out);
  NoiseAdapter::process(again, quiet, c, expect);
  EXPECT_EQ(out, expect);
}

}  // namespace
}  // namespace qz::synth
