#include "synth-core/voice/parameter_storage.hpp"

#include <gtest/gtest.h>

#include <bit>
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

// A row of `n` smoothers of one form, every one live, with values of both
// widths when `wide`.
template <class S>
ParameterRow row_of(std::vector<S> smoothers, bool wide) {
  ParameterRow row;
  const std::size_t n = smoothers.size();
  row.values32.assign(n, 0.0f);
  if (wide) row.values64.assign(n, 0.0);
  row.smoothers = std::move(smoothers);
  row.active_mask = live_mask_word(n, 0);
  row.extended_masks.assign(n > 64 ? (n - 1) / 64 : 0, 0);
  for (std::size_t j = 0; j < row.extended_masks.size(); ++j) row.extended_masks[j] = live_mask_word(n, j + 1);
  row.extended_active = live_mask_word(row.extended_masks.size(), 0);
  return row;
}

fx::ParameterSmoother effect(double value, double target, double k) {
  fx::ParameterSmoother s;
  s.current = value;
  s.target = target;
  s.coefficient = k;
  return s;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// One step of each form: a time of 0 jumps to the target, the binary64
// step's two formulas, and a smoother leaves the live set when its step
// changes nothing, even short of its target.
TEST(SmootherStorage, StepsEachFormAndRetiresWhatStopsMoving) {
  // Time 0 (k = 1) reaches the target in one step in every form.
  {
    ParameterRow r32 = row_of(std::vector{OnePole32::make(0.0f, 0.0f, 48000.0f)}, false);
    std::get<std::vector<OnePole32>>(r32.smoothers)[0].target = 2.0f;
    EXPECT_TRUE(SmootherStorage::advance_active(r32));
    EXPECT_EQ(r32.values32[0], 2.0f);
    ParameterRow r64 = row_of(std::vector{effect(0.0, 2.0, 1.0)}, true);
    EXPECT_TRUE(SmootherStorage::advance_active_wide(r64));
    EXPECT_EQ(r64.values64[0], 2.0);
    ParameterRow scaled = row_of(std::vector{ScaledSmoother::make(0.0, 0.0f, 48000.0f)}, true);
    std::get<std::vector<ScaledSmoother>>(scaled.smoothers)[0].target = 2.0;
    EXPECT_TRUE(SmootherStorage::advance_active_wide(scaled));
    EXPECT_EQ(scaled.values64[0], 2.0);
    EXPECT_EQ(scaled.values32[0], 2.0f);
  }
  // The binary64 step: an infinite difference takes k t + (1 - k) v.
  {
    ParameterRow row = row_of(std::vector{effect(-kInf, 1.0, 0.5), effect(0.0, 1.0, 0.5)}, true);
    SmootherStorage::advance_active_wide(row);
    EXPECT_EQ(row.values64[0], -kInf);
    EXPECT_EQ(row.values64[1], 0.5);
    EXPECT_EQ(row.values32[1], 0.5f);
    // -infinity stays -infinity: unchanged, so it retires; 0.5 moves on.
    EXPECT_EQ(row.active_mask, 0b10u);
  }
  // 1 + (1 + 2^-23 - 1) x 0.25 rounds back to 1 in binary32: the smoother
  // retires one ulp short of its target, and the binary32 pass writes only
  // binary32 values.
  {
    const float above = std::nextafter(1.0f, 2.0f);
    ParameterRow row = row_of(std::vector{OnePole32{1.0f, above, 0.25f}, OnePole32{0.0f, 1.0f, 0.5f}}, false);
    EXPECT_TRUE(SmootherStorage::advance_active(row));
    EXPECT_EQ(row.values32[0], 1.0f);
    EXPECT_EQ(row.values32[1], 0.5f);
    EXPECT_EQ(row.active_mask, 0b10u);
    for (int i = 0; i < 200 && row.active_mask != 0; ++i) SmootherStorage::advance_active(row);
    EXPECT_EQ(row.active_mask, 0u);
    EXPECT_EQ(row.values32[1], 1.0f);
    EXPECT_FALSE(SmootherStorage::advance_active(row));
  }
  // The compensated form retires once both of its words stop changing.
  {
    ParameterRow row = row_of(std::vector{ScaledSmoother{0, 0, 1.0, 0.5}}, true);
    int steps = 0;
    while (row.active_mask != 0 && steps < 5000) {
      SmootherStorage::advance_active_wide(row);
      ++steps;
    }
    EXPECT_EQ(row.active_mask, 0u);
    EXPECT_EQ(row.values64[0], 1.0);
    EXPECT_LT(steps, 5000);
  }
}

// 100 smoothers: 0 to 63 in the active mask, 64 to 99 in extended word 0,
// whose mask bit clears when the whole word has settled; each live smoother
// is stepped once per pass.
TEST(SmootherStorage, ExtendedWordsLeaveTheMaskWhenSettled) {
  std::vector<OnePole32> s(100, OnePole32{0.0f, 1.0f, 0.5f});
  for (std::size_t i = 0; i < 64; ++i) s[i] = OnePole32{0.0f, 0.0f, 0.5f};  // already settled
  ParameterRow row = row_of(std::move(s), false);
  ASSERT_EQ(row.extended_masks.size(), 1u);
  EXPECT_EQ(row.extended_masks[0], live_mask_word(36, 0));
  SmootherStorage::advance_active(row);
  EXPECT_EQ(row.active_mask, 0u);
  EXPECT_EQ(row.values32[64], 0.5f);
  EXPECT_EQ(row.values32[99], 0.5f);
  EXPECT_EQ(row.extended_active, 1u);
  for (int i = 0; i < 300 && row.extended_active != 0; ++i) SmootherStorage::advance_active(row);
  EXPECT_EQ(row.extended_masks[0], 0u);
  EXPECT_EQ(row.extended_active, 0u);
  EXPECT_EQ(row.values32[99], 1.0f);
}

// Without an overlay: a settled row is left untouched and reported
// unchanged; a moving binary64 row publishes its binary32 roundings.
TEST(SmootherStorage, UpdateControlsWithoutAnOverlay) {
  const ModulationPlans plans{};
  ParameterRow settled = row_of(std::vector{OnePole32{0.25f, 0.25f, 0.5f}}, false);
  settled.active_mask = 0;
  settled.values32[0] = 7.0f;
  EXPECT_FALSE(SmootherStorage::update_controls(settled, nullptr, plans, {}));
  EXPECT_EQ(settled.values32[0], 7.0f);

  ParameterRow wide = row_of(std::vector{effect(0.0, 0.1, 1.0), effect(3.0, 3.0, 0.5)}, true);
  wide.active_mask = 0b01;
  wide.values64[1] = 3.0;
  EXPECT_TRUE(SmootherStorage::update_controls(wide, nullptr, plans, {}));
  EXPECT_EQ(wide.values64[0], 0.1);
  EXPECT_EQ(wide.values32[0], 0.1f);
  EXPECT_EQ(wide.values32[1], 3.0f);
  // The next step changes nothing and retires the smoother; after that the
  // row reports no change.
  EXPECT_TRUE(SmootherStorage::update_controls(wide, nullptr, plans, {}));
  EXPECT_EQ(wide.active_mask, 0u);
  EXPECT_FALSE(SmootherStorage::update_controls(wide, nullptr, plans, {}));
}

TEST(SmootherStorage, RoundingIntoBinary32IsTheCastOfEachValue) {
  // Ties, values beyond the binary32 range, subnormal results, signed
  // zeros and NaN; every row length from empty, so both the paired lanes
  // and the tail are met, and a shorter binary32 row bounds the writes.
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> values{1.0 + 0x1p-24, 1.0 + 0x1p-23 + 0x1p-24,
                                   -0.0,          0x1p-140,
                                   -0x1.8p-149,   0x1p-151,
                                   3.5e38,        -1e300,
                                   inf,           -inf,
                                   std::nan(""),  0.1};
  for (std::size_t n = 0; n <= values.size(); ++n) {
    ParameterRow row;
    row.values64.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
    // One longer for an odd n (the last left alone), one shorter for an even n.
    row.values32.assign(n % 2 == 1 ? n + 1 : (n == 0 ? 1 : n - 1), -7.0f);
    const std::size_t written = std::min(row.values32.size(), n);
    SmootherStorage::round_into_binary32(row);
    for (std::size_t k = 0; k < written; ++k) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(row.values32[k]),
                std::bit_cast<std::uint32_t>(static_cast<float>(values[k])))
          << "value " << k << " of " << n;
    }
    for (std::size_t k = written; k < row.values32.size(); ++k) EXPECT_EQ(row.values32[k], -7.0f) << n;
  }
}

// Compensated smoothers at rest on their targets and next to it (one word
// one ulp off, a negative or tiny low word), over targets across the
// binary32 range and beyond it (signed zeros, subnormal and tiny binary64
// values, NaN, infinities) and coefficients of 1, below 1 and not finite:
// the pass gives each smoother's own step bit for bit, and retires the
// ones whose step changed nothing.
TEST(SmootherStorage, RestingCompensatedSmoothersStepAsTheirOwnStep) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double targets[] = {0.0,
                            -0.0,
                            1.0,
                            -0.3,
                            0x1p-149,
                            1e-300,
                            0x1p-1000,
                            0x1p-1060,
                            0x1.8p-1023,
                            kBinary32Largest,
                            -kBinary32Largest,
                            3.5e38,
                            kInf,
                            -kInf,
                            nan};
  const double coefficients[] = {1.0, 0.5, 1e-9, nan, kInf, -0.25};
  std::vector<ScaledSmoother> smoothers;
  for (double t : targets) {
    for (double k : coefficients) {
      const double high = t * 0x1p512;
      for (int form = 0; form < 4; ++form) {
        ScaledSmoother s{high, 0.0, t, k};
        if (form == 1) s.high = std::nextafter(high, kInf);
        if (form == 2) s.low = -0.0;
        if (form == 3) s.low = std::ldexp(1.0, std::isfinite(high) && high != 0 ? std::ilogb(high) - 60 : -1074);
        smoothers.push_back(s);
      }
    }
  }
  const std::size_t n = smoothers.size();
  ParameterRow row = row_of(smoothers, true);
  ASSERT_TRUE(SmootherStorage::advance_active_wide(row));
  const auto& stepped = std::get<std::vector<ScaledSmoother>>(row.smoothers);
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  for (std::size_t i = 0; i < n; ++i) {
    ScaledSmoother want = smoothers[i];
    const double value = want.step();
    const bool unchanged = bits(want.high) == bits(smoothers[i].high) && bits(want.low) == bits(smoothers[i].low);
    EXPECT_EQ(bits(row.values64[i]), bits(value)) << i;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(row.values32[i]), std::bit_cast<std::uint32_t>(static_cast<float>(value)))
        << i;
    EXPECT_EQ(bits(stepped[i].high), bits(want.high)) << i;
    EXPECT_EQ(bits(stepped[i].low), bits(want.low)) << i;
    const bool live =
        i < 64 ? (row.active_mask >> i & 1) != 0 : (row.extended_masks[(i - 64) / 64] >> ((i - 64) % 64) & 1) != 0;
    EXPECT_EQ(live, !unchanged) << i;
  }
}

TEST(SmootherStorage, TargetsAreReadAsBinary32) {
  const SmootherArray narrow = std::vector{OnePole32{0.0f, 0.5f, 1.0f}};
  const SmootherArray wide = std::vector{effect(0.0, 0.1, 1.0)};
  const SmootherArray scaled = std::vector{ScaledSmoother::make(0.1, 5.0f, 48000.0f)};
  EXPECT_EQ(SmootherStorage::target(narrow, 0), 0.5f);
  EXPECT_EQ(SmootherStorage::target(wide, 0), 0.1f);
  EXPECT_EQ(SmootherStorage::target(scaled, 0), 0.1f);
  EXPECT_DEATH(SmootherStorage::target(narrow, 1), "smoother 1 of 1");
}

}  // namespace
}  // namespace qz::synth
