#include "synth-core/voice/parameter_storage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "synth-core/voice/wide_input.hpp"

namespace qz::synth {
namespace {

constexpr float kNaN32 = std::numeric_limits<float>::quiet_NaN();

TEST(CompensatedArithmetic, SumsKeepWhatBinary64Loses) {
  CompensatedSum s;
  s.add(1e16, 0);
  for (int i = 0; i < 3; ++i) s.add(1.0, 0);
  EXPECT_EQ(static_cast<long double>(s.sum) + static_cast<long double>(s.compensation), 1e16L + 3);
  EXPECT_NE(1e16 + 1.0 + 1.0 + 1.0, 1e16 + 3);

  CompensatedSum p;
  p.add_product(0.1, 0.1);
  EXPECT_EQ(p.sum, 0.1 * 0.1);
  EXPECT_EQ(p.compensation, std::fma(0.1, 0.1, -(0.1 * 0.1)));
  EXPECT_NE(p.compensation, 0.0);
}

TEST(CompensatedArithmetic, AffineSums) {
  const MappingScalar one = MappingScalar::binary64(1);
  const std::vector<double> inputs = {0, 0, 2};
  const ModulationTerm single{MappingScalar::binary64(0.5), one, 2};
  const CompensatedSum s = WideInput::affine_sum(std::span(&single, 1), inputs);
  EXPECT_EQ(s.sum, 2.0);
  EXPECT_EQ(s.compensation, 0.0);
  EXPECT_EQ(WideInput::affine_sum({}, inputs), CompensatedSum{});

  const std::vector<ModulationTerm> many(1000,
                                         ModulationTerm{MappingScalar::binary64(0.1), MappingScalar::binary64(0), 0});
  const std::vector<double> unit = {1.0};
  const CompensatedSum t = WideInput::affine_sum(many, unit);
  // 1000 x binary64(0.1) needs 63 bits: exact in long double.
  const long double exact = 1000.0L * static_cast<long double>(0.1);
  EXPECT_EQ(static_cast<long double>(t.sum) + static_cast<long double>(t.compensation), exact);
  double plain = 0;
  for (int i = 0; i < 1000; ++i) plain += 0.1;
  EXPECT_NE(static_cast<long double>(plain), exact);
}

TEST(WideInputReads, CurrentAndDelayedValues) {
  std::vector<double> ring(16);
  for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<double>(i);
  const WideTransportRing transport{ring, 5, 7};
  const std::vector<InputBinding> inputs = {{3, 2}, {3, 5}, {3, 7}, {0, 0}};
  const std::span<const InputBinding> nodes[] = {inputs};
  const std::vector<double> current = {42.0, 43.0};
  const WideReadContext context{&transport, nodes, 0, current};
  EXPECT_EQ(WideInput::read(context, 0, 0), 6.0);  // ((5 - 2) & 7) + 3
  EXPECT_EQ(WideInput::read(context, 1, 0), 3.0);  // the region's first value
  EXPECT_EQ(WideInput::read(context, 2, 0), 9.0);  // wraps within the mask
  EXPECT_EQ(WideInput::read(context, 3, 1), 43.0);
  const WideReadContext none{nullptr, nodes, 0, current};
  EXPECT_DEATH(WideInput::read(none, 0, 0), "compiled wide transport");
}

TEST(Smoothers, OnePoleFormsAndTheirEdges) {
  EXPECT_EQ(OnePole32::make(3.0f, 0.0f, 48000.0f).coefficient, 1.0f);
  EXPECT_EQ(ScaledSmoother::make(3.0, 0.0f, 48000.0f).coefficient, 1.0);
  EXPECT_EQ(fx::ParameterSmoother(3.0, 0.0, 48000.0).coefficient, 1.0);
  // A rate below 1 or NaN counts as 1: n = 20 ms x 1 Hz = 0.02 samples.
  const float at_one = OnePole32::make(0, 20.0f, 1.0f).coefficient;
  EXPECT_EQ(OnePole32::make(0, 20.0f, 0.25f).coefficient, at_one);
  EXPECT_EQ(OnePole32::make(0, 20.0f, kNaN32).coefficient, at_one);
  EXPECT_EQ(at_one, 1.0f - std::exp(-1.0f / (1.0f * (20.0f / 1000.0f))));
  EXPECT_EQ(ScaledSmoother::make(0, 20.0f, 0.25f).coefficient, -std::expm1(-1.0 / (20.0 * 0.001 * 1.0)));
  EXPECT_EQ(ScaledSmoother::make(0, 20.0f, kNaN32).coefficient, 1.0);
  const ScaledSmoother big = ScaledSmoother::make(1e39, 5.0f, 48000.0f);
  EXPECT_EQ(big.target, 0.0);
  EXPECT_EQ(big.value(), 0.0);
  EXPECT_EQ(ScaledSmoother::make(0.3, 5.0f, 48000.0f).value(), 0.3);
}

TEST(Smoothers, ScaledStepMovesAFractionAndLandsOnTheTarget) {
  ScaledSmoother jump{0, 0, 2.5, 1.0};
  EXPECT_EQ(jump.step(), 2.5);
  EXPECT_EQ(jump.high, 2.5 * 0x1p512);

  ScaledSmoother half{0, 0, 1.0, 0.5};
  EXPECT_EQ(half.step(), 0.5);
  EXPECT_EQ(half.step(), 0.75);
  EXPECT_EQ(half.step(), 0.875);
  double v = 0;
  for (int i = 0; i < 2000 && v != 1.0; ++i) v = half.step();
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(half.value(), 1.0);
}

TEST(Smoothers, SnapMarksEverySmootherLive) {
  ParameterRow row;
  std::vector<ScaledSmoother> s(70, ScaledSmoother{0, 0, 0.25, 0.5});
  s[3].target = std::numeric_limits<double>::infinity();  // left where it is
  row.smoothers = std::move(s);
  row.values64.assign(70, 9.0);
  row.values32.assign(70, 9.0f);
  row.extended_masks.assign(1, 0);
  SmootherStorage::snap_to_targets(row);
  EXPECT_EQ(row.active_mask, ~std::uint64_t{0});
  EXPECT_EQ(row.extended_masks[0], 0x3Fu);
  EXPECT_EQ(row.extended_active, 1u);
  EXPECT_EQ(row.values64[0], 0.25);
  EXPECT_EQ(row.values32[69], 0.25f);
  EXPECT_EQ(row.values64[3], 0.0);

  EXPECT_EQ(live_mask_word(64, 1), 0u);
  EXPECT_EQ(live_mask_word(65, 1), 1u);
  EXPECT_EQ(live_mask_word(0, 0), 0u);
}

TEST(Smoothers, BuiltFromAStoreInEachForm) {
  const NodeKind filter = NodeKind::filter(FilterMode::lowpass);
  std::vector<float> values;
  for (const ParameterDescriptor& d : filter.parameters()) values.push_back(d.default_value);
  const auto store = modular::parameters::ParameterValues::make(values);
  const auto b32 = std::get<std::vector<OnePole32>>(
      smoothers::build(store, filter.parameters(), 48000.0f, SmootherForm::binary32_one_pole));
  const auto fx = std::get<std::vector<fx::ParameterSmoother>>(
      smoothers::build(store, filter.parameters(), 48000.0f, SmootherForm::effect));
  ASSERT_EQ(b32.size(), values.size());
  ASSERT_EQ(fx.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(b32[i].target, values[i]);
    EXPECT_EQ(fx[i].target, static_cast<double>(values[i]));
  }
  const auto empty = modular::parameters::ParameterValues::make(std::vector<double>{});
  EXPECT_EQ(
      std::get<std::vector<ScaledSmoother>>(smoothers::build(empty, {}, 48000.0f, SmootherForm::binary64_one_pole))
          .capacity(),
      0u);
  EXPECT_EQ(parameter_reads::binary32_at(modular::parameters::ParameterValues::make(std::vector<double>{0.1}), 0),
            0.1f);
  EXPECT_DEATH(parameter_reads::tagged_position5(store.size() > 5 ? empty : store), "parameter 5");
}

}  // namespace
}  // namespace qz::synth
