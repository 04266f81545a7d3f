#include "synth-core/phase_reconstruction/mixture_cell.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dsp-core/testing/mpfr_reference.hpp"
#include "synth-core/wavetable/reconstruction/mixture/classify.hpp"

// The cell of a panel is the read classification of the bound plan, level
// for component and frame for item; its variation bound is checked against
// the exact sum of its terms in GNU MPFR at 192 bits.

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;

// Five frames of 256 samples; small Taylor bounds in every record.
MixturePlan plan_of_five_frames() {
  WavetableSpec bank{2, {}};
  for (int f = 0; f < 5; ++f) {
    std::vector<float> frame(256);
    for (std::size_t i = 0; i < 256; ++i) {
      frame[i] = static_cast<float>(
          std::sin(2.0 * std::numbers::pi * static_cast<double>(static_cast<std::size_t>(f + 1) * i) / 256.0));
    }
    bank.frames.push_back(std::move(frame));
  }
  const auto storage = WavetableStoragePlan::plan_banks(bank).value();
  WavetableReconstruction r;
  r.storage = WavetableStoragePlan::build(storage, {});
  for (const WavetableMipLevel& level : storage.levels) {
    TaylorLevel t{{}, level.harmonics};
    for (std::size_t j = 0; j < 5; ++j) t.records.push_back({{{0.5, 0.0}}, 0.01, 0.02});
    r.taylor_levels.push_back(std::move(t));
  }
  r.level_jump_bounds.assign(storage.levels.size(), 0.125);
  r.level_jump_bounds.back() = 0.0;
  r.template_bound = 1e-12;
  r.taylor_bound_b = 0.02;
  r.frame_step_bound = 0.5;
  const auto geometry =
      MixtureGeometry::make(dsp::SharedBacking<WavetableReconstruction>::from_reservation({}, std::move(r)), 400.0 / 0.45)
          .value();
  return MixturePlan::bind_rate(geometry, {}).value();
}

class MixtureCellTest : public ::testing::Test {
 protected:
  const MixturePlan plan = plan_of_five_frames();
  PreparedMixture mixture{&plan, {}, 0.0, 0.0, 1.0};
};

TEST_F(MixtureCellTest, EntriesAreTheReadsLevelsAndFramesWithTheirWeights) {
  const RealInterval position{0.55, 0.7}, blend{2.0, 3.0};
  const auto cell = MixtureCell::lookup(mixture, position, blend, blend, {}, {});
  const auto k = MixtureClass::classify(plan, 0.55, 0.7, 2.0, 3.0, 2.0, 3.0, false, 0.0, false, 0.0);
  ASSERT_TRUE(cell && k);
  ASSERT_EQ(cell->count, k->count);
  EXPECT_EQ(cell->level, k->level);
  for (std::uint64_t i = 0; i < cell->count; ++i) {
    const MixtureCellEntry& e = cell->entries[i];
    const MixtureCombination& c = k->combinations[i];
    EXPECT_EQ(e.component, c.level);
    EXPECT_EQ(e.item, c.frame);
    EXPECT_EQ(e.weights[0].slope, c.frame_slope);
    EXPECT_EQ(e.weights[0].offset, c.frame_intercept);
    EXPECT_EQ(e.weights[0].selector, 0);  // the frame weight follows the position
    EXPECT_EQ(e.weights[1].slope, c.level_slope);
    EXPECT_EQ(e.weights[1].offset, c.level_intercept);
    EXPECT_EQ(e.weights[1].selector, 1);  // the level weight follows the blend coordinate
  }
  // Refused: outside [0, 1], across a frame boundary, and without a plan.
  EXPECT_FALSE(MixtureCell::lookup(mixture, {0.9, 1.1}, blend, blend, {}, {}));
  EXPECT_FALSE(MixtureCell::lookup(mixture, {0.2, 0.3}, blend, blend, {}, {}));
  const PreparedMixture empty{};
  EXPECT_FALSE(MixtureCell::lookup(empty, position, blend, blend, {}, {}));
}

TEST_F(MixtureCellTest, VariationBoundCoversTheExactSumOfItsTerms) {
  const RealInterval blend{2.0, 3.0};
  const auto cell = MixtureCell::lookup(mixture, {0.55, 0.7}, blend, blend, {}, {});
  ASSERT_TRUE(cell);
  const double a = 0.125, b = 1e-3, c = 0.01;
  const auto v = MixtureCell::variation_bound(mixture, *cell, a, b, c);
  ASSERT_TRUE(v);
  // template + b_B a + (frames - 1) b x frame step + c / fade width x jump.
  const Big exact = Big(1e-12) + Big(0.02) * Big(a) + Big(0.5) * Big(4.0) * Big(b) +
                    Big(0.125) * Big(c) / Big(plan.levels[0].fade_width);
  EXPECT_TRUE(exact <= Big(*v));
  EXPECT_TRUE(Big(*v) <= exact * Big(1.0 + 1e-9));
  // A point position and a point frequency leave only the first two terms.
  const auto point = MixtureCell::lookup(mixture, {0.6, 0.6}, {1.0, 1.0}, {1.0, 1.0}, {true, 0.6}, {true, 1.0});
  ASSERT_TRUE(point);
  const auto w = MixtureCell::variation_bound(mixture, *point, a, b, c);
  ASSERT_TRUE(w);
  const Big exact_point = Big(1e-12) + Big(0.02) * Big(a);
  EXPECT_TRUE(exact_point <= Big(*w));
  EXPECT_TRUE(Big(*w) <= exact_point * Big(1.0 + 1e-9));
  // Margins must be finite and not negative.
  EXPECT_FALSE(MixtureCell::variation_bound(mixture, *cell, -1.0, b, c));
  EXPECT_FALSE(MixtureCell::variation_bound(mixture, *cell, a, std::nan(""), c));
  EXPECT_FALSE(MixtureCell::variation_bound(mixture, *cell, a, 1e308, c));
}

TEST(PreparedMixture, ReaderFindsAnItemOnlyInsideTheMixture) {
  const std::array<PreparedMixtureItem, 2> items{};
  const std::array<PreparedMixtureComponent, 1> components{{{items}}};
  const PreparedMixture mixture{nullptr, components, 0.0, 0.0, 0.0};
  EXPECT_EQ(PreparedMixture::reader(mixture, 0, 1), &items[1]);
  EXPECT_EQ(PreparedMixture::reader(mixture, 0, 2), nullptr);
  EXPECT_EQ(PreparedMixture::reader(mixture, 1, 0), nullptr);
}

}  // namespace
}  // namespace qz::synth
