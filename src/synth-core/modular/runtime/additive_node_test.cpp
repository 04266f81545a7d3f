#include "synth-core/modular/runtime/additive_node.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/testing/allocation_counter.hpp"

namespace qz::synth {
namespace {

using base::testing::AllocationScope;
using base::testing::Counted;

constexpr std::size_t kInputs = 5;

// The controls of an additive node of `partials` partials: short contour
// stages (so that stages end while partials are silent), only partial 0
// sounding; partials from 6 on alike but for their ratios.
std::vector<float> controls_for(std::size_t partials) {
  std::vector<float> c(7 + 14 * partials, 0.0f);
  c[0] = 1.0f;  // ratio
  c[3] = 0.8f;  // level
  c[4] = 0.5f;  // phase modulation index
  for (std::size_t k = 0; k < partials; ++k) {
    float* p = c.data() + 7 + 14 * k;
    p[0] = static_cast<float>(k + 1);
    p[1] = k == 0 ? 0.5f : 0.0f;
    p[2] = 0.05f * static_cast<float>(k % 4);
    p[3] = 0.7f;
    const float attack = 1.0f + 0.25f * static_cast<float>(std::min<std::size_t>(k, 6));
    // (with a long release, so that the gate rises again at a level).
    const float release = k < 6 ? 1.5f : 40.0f;
    const float contour[9] = {0.2f, attack, 0.5f, 2.0f, 0.5f, release, 2.0f, -1.0f, -2.0f};
    std::copy(std::begin(contour), std::end(contour), p + 4);
    p[13] = 0.0f;
  }
  return c;
}

// One sample's controls, inputs and program flag along a schedule that
// moves a few partials' controls while they are silent and while they sound.
struct Sample {
  std::vector<float> c;
  std::array<float, kInputs> in{};
  bool program = false;
};

// Control moves: from sample `from` on, control `index` of partial
// `partial` holds `value`; `program` marks the sample of the move as one
// that asks for the comparison of the contour controls (a move without it
// is taken at the next sample that asks: every seventh up to 250, then
// those of the other moves).
struct Move {
  std::size_t partial, index;
  float value;
  int from;
  bool program;
};
constexpr Move kMoves[] = {
    {1, 1, 0.3f, 200, true},   // silent, then sounding
    {2, 0, 2.75f, 100, true},  // ratio moved while silent ...
    {2, 2, 0.4f, 160, true},   // ... and the phase offset ...
    {2, 1, 0.25f, 230, true},  // ... then sounding
    {3, 1, 0.2f, 0, true},     // sounding, silent, sounding again
    {3, 1, 0.0f, 150, true},   //
    {3, 1, 0.2f, 400, true},   //
    {4, 9, 4.0f, 0, true},     // a long release, so that the gate rises at a level
    {4, 5, 3.0f, 250, true},   // attack moved while silent
    {4, 13, 1.0f, 325, true},  // reset level on gate, while silent
    {4, 1, 0.3f, 340, true},   // then sounding
    {5, 1, -0.0f, 120, true},  // a negative zero level is silent too
    {5, 5, 6.0f, 262, false},  // attack moved while silent, taken at 325
    {5, 1, 0.3f, 360, false},  // then sounding
    {8, 13, 1.0f, 100, true},  // among partials alike, one resets its level on gate
    {9, 1, 0.2f, 420, true},   // and one sounds later
};

Sample sample_at(int t, std::size_t partials) {
  Sample s{controls_for(partials), {}, t % 7 == 0 && t < 250};
  for (const Move& m : kMoves) {
    if (m.partial >= partials) continue;
    if (t >= m.from) s.c[7 + 14 * m.partial + m.index] = m.value;
    if (t == m.from && m.program) s.program = true;
  }
  s.in[0] = static_cast<float>(180.0 * std::pow(1.013, t % 90));
  s.in[3] = static_cast<float>(0.2 * std::sin(0.03 * t));
  s.in[4] = (t >= 3 && t < 260) || (t >= 330 && t < 520) ? 1.0f : 0.0f;
  return s;
}

void expect_same_partials(const AdditivePartialAdapter& a, const AdditivePartialAdapter& b) {
  ASSERT_EQ(a.partials.size(), b.partials.size());
  for (std::size_t k = 0; k < a.partials.size(); ++k) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.partials[k].phase), std::bit_cast<std::uint64_t>(b.partials[k].phase))
        << "partial " << k;
    EXPECT_EQ(a.partials[k].contour, b.partials[k].contour) << "partial " << k;
    EXPECT_EQ(a.partials[k].gate_latch, b.partials[k].gate_latch) << "partial " << k;
  }
}

// Silent partials are stepped later, over the samples they missed: the
// render must give the bits of stepping every partial every sample. The
// reference renders the same schedule with every silent partial's contour
// controls disturbed on the samples that do not ask for the comparison (the
// contour reads them only when asked), which keeps it on the every-sample
// steps; runs, a note restart and a change of rate fall inside.
TEST(AdditivePartialAdapter, SilentPartialsGiveTheBitsOfEverySampleSteps) {
  for (const std::size_t partials : {std::size_t{6}, std::size_t{kMaxPartials}}) {
    const std::vector<float> initial = controls_for(partials);
    AdditivePartialAdapter lagged = AdditivePartialAdapter::make(partials, 48000.0f, initial);
    AdditivePartialAdapter stepped = AdditivePartialAdapter::make(partials, 48000.0f, initial);
    bool sounded = false;
    for (int t = 0; t < 640;) {
      const float rate = t < 560 ? 48000.0f : 44100.0f;
      if (t == 450 || t == 600) {
        // A run of still controls between samples.
        const std::size_t length = t == 450 ? 20 : 7;
        const std::vector<float> c = sample_at(t, partials).c;
        std::vector<float> in(length * kInputs);
        for (std::size_t e = 0; e < length; ++e) {
          const Sample s = sample_at(t + static_cast<int>(e), partials);
          std::copy(s.in.begin(), s.in.end(), in.begin() + static_cast<std::ptrdiff_t>(e * kInputs));
        }
        std::vector<float> run_a(length), run_b(length);
        AdditivePartialAdapter::process_run(lagged, in, kInputs, c, rate, run_a);
        AdditivePartialAdapter::process_run(stepped, in, kInputs, c, rate, run_b);
        for (std::size_t e = 0; e < length; ++e) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(run_a[e]), std::bit_cast<std::uint32_t>(run_b[e]))
              << partials << " partials, run at " << t << " epoch " << e;
        }
        t += static_cast<int>(length);
        continue;
      }
      if (t == 480) {
        const std::vector<float> c = sample_at(t, partials).c;
        AdditivePartialAdapter::reset(lagged, 0.25f, c);
        AdditivePartialAdapter::reset(stepped, 0.25f, c);
      }
      const Sample s = sample_at(t, partials);
      std::vector<float> disturbed = s.c;
      if (!s.program) {
        for (std::size_t k = 0; k < partials; ++k) disturbed[7 + 14 * k + 4] += 1000.0f;
      }
      float a = 0.0f;
      {
        AllocationScope scope(Counted::ThisThread);
        a = AdditivePartialAdapter::process(lagged, s.in, s.c, rate, s.program);
        ASSERT_EQ(scope.allocations(), 0u);
      }
      const float b = AdditivePartialAdapter::process(stepped, s.in, disturbed, rate, s.program);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b))
          << partials << " partials, sample " << t;
      sounded = sounded || a != 0.0f;
      ++t;
    }
    EXPECT_TRUE(sounded);
    AdditivePartialAdapter::catch_up(lagged);
    AdditivePartialAdapter::catch_up(stepped);
    expect_same_partials(lagged, stepped);
  }
}

}  // namespace
}  // namespace qz::synth
