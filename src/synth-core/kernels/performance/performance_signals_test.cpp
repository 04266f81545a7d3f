#include "synth-core/kernels/performance/performance_signals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qz::synth {
namespace {

TEST(PerformanceSignals, OnePoleSteps) {
  PerformanceSignals p;
  p.layers[0][1] = {0.0, 1.0, 0.25};
  EXPECT_EQ(p.smooth(1), 0.25);
  EXPECT_EQ(p.smooth(1), 0.4375);
  p.layers[0][1] = {0.3, 0.8, 1.0};  // coefficient 1 jumps exactly
  EXPECT_EQ(p.smooth(1), 0.8);
  // A non-finite difference falls back to the weighted form.
  p.layers[0][0] = {1e308, -1e308, 0.5};
  EXPECT_EQ(p.smooth(0), 0.0);
}

TEST(PerformanceSignals, SlotClampsAndLayers) {
  PerformanceSignals p;
  p.layers[0][0] = {0.0, -3.0, 1.0};
  p.layers[0][2] = {0.0, -3.0, 1.0};
  EXPECT_EQ(p.smooth(0), -3.0);
  EXPECT_EQ(p.smooth(2), 0.0);
  EXPECT_EQ(p.smooth_pair(0), -3.0f);

  // Three layers sum error-free: the correctly rounded 0.6.
  PerformanceSignals q;
  q.second_layer = 1;
  q.third_layer = 1;
  q.layers[0][0] = {0.0, 0.1, 1.0};
  q.layers[1][0] = {0.0, 0.2, 1.0};
  q.layers[2][0] = {0.0, 0.3, 1.0};
  EXPECT_EQ(q.smooth(0), 0.6);
  EXPECT_NE(0.1 + 0.2 + 0.3, 0.6);
  // Without the second-layer flag only layer 1 counts on the binary64 path;
  // the binary32 path always adds layers 1 and 2.
  q.second_layer = 0;
  EXPECT_EQ(q.smooth(0), 0.1);
  EXPECT_EQ(q.smooth_pair(0), static_cast<float>(0.1 + 0.2 + 0.3));
  q.third_layer = 0;
  EXPECT_EQ(q.smooth_pair(0), static_cast<float>(0.1 + 0.2));
  // Three zeros of either sign give +0.
  PerformanceSignals z;
  z.layers[0][3] = {0.0, -0.0, 1.0};
  EXPECT_FALSE(std::signbit(z.smooth(3)));
}

}  // namespace
}  // namespace qz::synth
