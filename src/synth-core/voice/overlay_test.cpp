/*
 * Checks the parameter modulation overlay from planning to restore, mostly by running a short path
 * and a step-by-step reference side by side and comparing their bits. The usual flow builds plans
 * by hand, plans the topology, builds the overlay from both, applies signal values, checks the
 * parameters and restores them. The randomized tests keep two copies of the same state, feed both
 * the same signals and compare after every epoch, so an error that builds up over epochs also
 * shows. The remaining tests cover bounds, kernel selection, allocation, a compiled preset and the
 * stops on broken input.
 */
#include "synth-core/voice/overlay.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "base/testing/allocation_counter.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/modular/presets/presets.hpp"
#include "synth-core/voice/overlay_kernels.hpp"
#include "synth-core/voice/parameter_storage.hpp"

namespace qz::synth {
namespace {

const NodeKind kFilter = NodeKind::filter(FilterMode::lowpass);

std::uint64_t position(const NodeKind& kind, ParameterCode code) {
  return parameter_catalog::position_of(kind, code, 0).value();
}

// The signal comes before the offset: term(-2, 0, 10) reads signal 0 with depth -2 and adds 10.
// The precision tag applies to both depth and offset.
ModulationTerm term(double scale, std::uint64_t signal, double offset = 0, Precision p = Precision::legacy_f32) {
  return ModulationTerm{MappingScalar{p, scale}, MappingScalar{p, offset}, signal};
}

// One dense target on the filter's cutoff driven by `terms`.
ModulationPlans cutoff_plan(std::vector<ModulationTerm> terms, bool native = false) {
  ModulationPlans plans;
  plans.expressions.push_back(ModulationExpression{std::move(terms)});
  // The target refers to expression 0 and is the only one, so its bound and its base sit in slot 0
  // of the overlay's arrays, which is where the tests look for them.
  plans.targets.push_back(ModulationTarget{position(kFilter, ParameterCode::cutoff), 0});
  plans.native_mapping = native;
  return plans;
}

// The plans need at least one target or run. Without them the topology and the overlay are empty
// optionals, and the dereferences below need a value.
EffectiveOverlay built(const ModulationPlans& plans, bool wide, float rate = 48000.0f, const NodeKind& kind = kFilter) {
  auto topology = OverlayTopology::plan(plans, wide);
  EXPECT_TRUE(topology && *topology);
  auto overlay = EffectiveOverlay::build(plans, kind.parameters(), rate, **topology);
  EXPECT_TRUE(overlay);
  return std::move(*overlay);
}

TEST(ModulationOverlay, NoTargetsNoOverlay) {
  const ModulationPlans plans;
  auto topology = OverlayTopology::plan(plans, false);
  ASSERT_TRUE(topology);
  EXPECT_FALSE(topology->has_value());
  // A default topology has no counts and so agrees with plans without targets, which makes this an
  // empty result. A topology with counts for the same plans stops instead, as the death test at
  // the end checks.
  EXPECT_FALSE(EffectiveOverlay::build(plans, kFilter.parameters(), 48000.0f, OverlayTopology{}).has_value());
}

TEST(ModulationOverlay, HertzBoundsFollowTheSampleRateCeiling) {
  const ModulationPlans plans = cutoff_plan({term(1, 0)});
  struct Case {
    float rate;
    float maximum;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 0.45 x 44100 is 19845 and 0.45 x 8000 is 3600. A rate of 1000 is first raised to 8000, hence
  // 3600 again. At 48000 and at NaN the ceiling is 21600, above the cutoff's own maximum, so 20000
  // stands.
  for (const Case c : {Case{44100, 19845}, Case{8000, 3600}, Case{1000, 3600}, Case{48000, 20000}, Case{nan, 20000}}) {
    EXPECT_EQ(built(plans, false, c.rate).bounds[0].maximum, c.maximum) << c.rate;
  }
  // The rate is held to 384000 before the factor applies, and 0.45 x 384000 is 172800.
  EXPECT_EQ(frequency_ceiling(1e9f), 172800.0f);
  EXPECT_EQ(frequency_ceiling(nan), 21600.0f);
}

TEST(ModulationOverlay, ZeroOffsetsKeepTheAuthoredValueAndRestoreUndoesEveryStep) {
  const std::uint64_t cutoff = position(kFilter, ParameterCode::cutoff);
  std::vector<float> params(kFilter.parameters().size(), 0.0f);
  // An empty sum is -0.0: the value stays as authored even beyond its bound.
  ModulationPlans empty = cutoff_plan({});
  EffectiveOverlay o = built(empty, false);
  // Far above the cutoff's maximum of 20000, so a clamp applied to an unmodulated value would
  // show.
  params[cutoff] = 50000.0f;
  const std::vector<double> signals = {0.25, 2.0};
  DenseTargets::apply_offsets(o, params, empty, signals);
  EXPECT_EQ(params[cutoff], 50000.0f);
  // The flag follows the application, not its effect: it is set although no value moved.
  EXPECT_TRUE(o.applied);

  ModulationPlans plans = cutoff_plan({term(1000, 1), term(-2, 0, 10)});
  EffectiveOverlay m = built(plans, false);
  params[cutoff] = 1000.0f;
  DenseTargets::apply_offsets(m, params, plans, signals);
  // -0 + (0 + 1000 x 2) + (10 + -2 x 0.25) = 2009.5 over the authored 1000.
  EXPECT_EQ(params[cutoff], 3009.5f);
  EffectiveOverlay::load_bases(m, params, plans);
  EXPECT_EQ(params[cutoff], 1000.0f);
  EXPECT_FALSE(m.applied);
  // The second application starts from the restored 1000 and so repeats the first result. Had the
  // restore been left out, it would have added 2009.5 to 3009.5 and given 5019.
  DenseTargets::apply_offsets(m, params, plans, signals);
  EXPECT_EQ(params[cutoff], 3009.5f);
  EffectiveOverlay::load_bases(m, params, plans);
  EffectiveOverlay::load_bases(m, params, plans);  // not applied: nothing
  EXPECT_EQ(params[cutoff], 1000.0f);

  // Clamped into the bound; a NaN signal gives NaN.
  const std::vector<double> loud = {0.0, 1e9};
  // Signal 1 alone contributes 1000 x 1e9, far beyond the upper bound.
  DenseTargets::apply_offsets(m, params, plans, loud);
  EXPECT_EQ(params[cutoff], 20000.0f);
  EffectiveOverlay::load_bases(m, params, plans);
  const std::vector<double> nan = {0.0, std::nan("")};
  // NaN is not equal to zero, so the authored value is not kept, and the clamp's comparisons are
  // false for NaN, so neither bound replaces it.
  DenseTargets::apply_offsets(m, params, plans, nan);
  EXPECT_TRUE(std::isnan(params[cutoff]));
}

TEST(ModulationOverlay, Binary64DepthIsNarrowedExceptUnderNativeMapping) {
  const std::vector<double> one = {1.0};
  const ModulationExpression e{{term(0.1, 0, 0, Precision::binary64)}};
  // Widening 0.1f gives about 0.1000000015, which differs from the binary64 0.1. The exact
  // comparison therefore tells whether the depth was narrowed, even though the term is tagged
  // binary64.
  EXPECT_EQ(e.evaluate(one), static_cast<double>(0.1f));
  EXPECT_EQ(e.evaluate_compensated(one), static_cast<double>(0.1f));
  EXPECT_EQ(e.evaluate_native(one).value(), 0.1);

  // The wide node under the native law: 1000 + 0.1 exactly in binary64.
  const std::uint64_t cutoff = position(kFilter, ParameterCode::cutoff);
  ModulationPlans native = cutoff_plan({term(0.1, 0, 0, Precision::binary64)}, true);
  EffectiveOverlay w = built(native, true);
  EXPECT_EQ(w.law, ExpressionLaw::native_mapping);
  std::vector<double> params(kFilter.parameters().size(), 0.0);
  params[cutoff] = 1000.0;
  OffsetStorage::apply_wide(w, params, native, one);
  EXPECT_EQ(params[cutoff], 1000.0 + 0.1);
  // The restore also prepares the legacy case below, which reuses params and must start from 1000
  // again.
  PreciseParameters::project(w, params, native);
  EXPECT_EQ(params[cutoff], 1000.0);

  // Wide storage alone does not select the native law: without native_mapping the depth is still
  // rounded to binary32, although the parameter and the sum are binary64.
  ModulationPlans plain = cutoff_plan({term(0.1, 0, 0, Precision::binary64)});
  EffectiveOverlay p = built(plain, true);
  OffsetStorage::apply_wide(p, params, plain, one);
  EXPECT_EQ(params[cutoff], 1000.0 + static_cast<double>(0.1f));
}

// The binary64 law's general steps, the reference for its short forms: the
// term's sum from an empty pair, then (unless that sum is exactly zero) the
// base plus the sum, clamped.
CompensatedSum general_sum(const ModulationTerm& t, double value) {
  CompensatedSum x;
  x.add_product(t.scale.value, value);
  // The offset is added even when it is zero, so every term goes through the same two steps and
  // the reference has no special case of its own.
  x.add(t.offset.value, 0.0);
  return x;
}

double general_apply(double base, CompensatedSum x, ParameterBound bound) {
  double h = x.sum;
  double o = x.compensation;
  // The pair is renormalized before the zero test, so parts that cancel count as zero: 1 and -1
  // become 0 with error 0.
  if (o != 0) {
    const TwoSum n = two_sum(h, o);
    h = n.sum;
    o = n.error;
  }
  // An exactly zero sum returns the base as it is, without clamping, so a base outside its bounds
  // stays there.
  if (h == 0 && o == 0) return base;
  CompensatedSum sum{base, 0.0};
  // The original pair is added, not the renormalized h and o, which serve only the zero test.
  sum.add(x.sum, x.compensation);
  return std::min(std::max(sum.value(), static_cast<double>(bound.minimum)), static_cast<double>(bound.maximum));
}

// Compared as words because == treats 0.0 and -0.0 as equal and NaN as different from itself;
// either would make a bit-for-bit check wrong.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Depths, values and bases over the whole binary64 range (the products
// cross both ends of the short form's range, overflow and underflow),
// with the special values, cancelling bases and nonzero offsets mixed in:
// the expression's pair and the modulated parameter match the general
// steps bit for bit.
TEST(ModulationOverlay, NativeLoneTermsGiveTheGeneralStepsBits) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double specials[] = {0.0,      -0.0,     1.0,     -1.0,      0.1,        3.0,
                             inf,      -inf,     nan,     0x1p-1074, -0x1p-1022, 0x1.fffffffffffffp1023,
                             0x1p-450, 0x1p-451, 0x1p500, 0x1p501,   0x1.8p-900, 0x1.8p1000};
  // The seed is fixed, so a failing case comes back on the next run. It must not be zero: a
  // shift-and-xor generator that reaches zero stays there.
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // A random sign and mantissa at an exponent in [-span, span] about `centre`.
  const auto random_double = [&](int centre, int span) {
    const std::uint64_t r = next();
    // With centre 0 and span 560 the remainder runs from 0 to 1120, which gives exponents from
    // -560 to 560.
    const int exponent = centre + static_cast<int>(r % static_cast<std::uint64_t>(2 * span + 1)) - span;
    // The shift leaves 52 random bits, as many as a binary64 fraction holds, so the mantissa
    // covers [1, 2) at full resolution.
    const double mantissa = 1.0 + static_cast<double>(next() >> 12) * 0x1p-52;
    return std::ldexp(r & (1u << 20) ? -mantissa : mantissa, exponent);
  };
  const std::uint64_t cutoff = position(kFilter, ParameterCode::cutoff);
  // Infinite bounds leave every sum as it is, so the rounding of the sum itself is compared and
  // not hidden behind a clamp.
  const ParameterBound open{-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  std::vector<double> params(kFilter.parameters().size(), 0.0);
  std::vector<double> signals(1);
  for (int i = 0; i < 60000; ++i) {
    // One draw selects the case by its remainder modulo 16: 0 gives a special depth, 1 a special
    // value, 4 a special base, 5 a cancelling base and 6 short mantissas. The offset uses the
    // remainder modulo 8, so 2 and 10 both give a nonzero one.
    const std::uint64_t pick = next();
    double a = pick % 16 == 0 ? specials[next() % std::size(specials)] : random_double(0, 560);
    double v = pick % 16 == 1 ? specials[next() % std::size(specials)] : random_double(0, 560);
    if (pick % 16 == 6) {
      // Short mantissas: the product is exact.
      a = std::ldexp(std::trunc(std::ldexp(a, 20 - std::ilogb(a))), std::ilogb(a) - 20);
      v = std::ldexp(std::trunc(std::ldexp(v, 20 - std::ilogb(v))), std::ilogb(v) - 20);
    }
    // The -0.0 case matters because it compares equal to zero yet has different bits, so a short
    // form that tests for a zero offset must still give the general result.
    const double offset = pick % 8 == 2 ? random_double(0, 40) : (pick % 8 == 3 ? -0.0 : 0.0);
    const ModulationTerm t = term(a, 0, offset, Precision::binary64);
    signals[0] = v;
    const double p = a * v;
    // The base is drawn within 60 binary orders of the product, where the two interact in
    // rounding. A zero or infinite product has no usable exponent, so the centre falls back to 0.
    double base = random_double(std::isfinite(p) && p != 0 ? std::ilogb(p) : 0, 60);
    if (pick % 16 == 4) base = specials[next() % std::size(specials)];
    // This cancels the rounded product, so what remains is mainly its rounding error. A law that
    // dropped the low part of the pair would give zero here.
    if (pick % 16 == 5) base = -p;
    const CompensatedSum want = general_sum(t, v);
    const CompensatedSum got = ModulationExpression{{t}}.evaluate_native(signals);
    ASSERT_EQ(bits(got.sum), bits(want.sum)) << a << " x " << v << " + " << offset;
    ASSERT_EQ(bits(got.compensation), bits(want.compensation)) << a << " x " << v << " + " << offset;

    ModulationPlans plans = cutoff_plan({t}, true);
    EffectiveOverlay o = built(plans, true);
    // Remainders 0, 4, 8 and 12 keep the planned bound. Special bases (4) therefore meet the
    // clamp, and cancelling bases (5) meet open bounds.
    const ParameterBound bound = pick % 4 == 0 ? o.bounds[0] : open;
    o.bounds[0] = bound;
    params[cutoff] = base;
    OffsetStorage::apply_wide(o, params, plans, signals);
    ASSERT_EQ(bits(params[cutoff]), bits(general_apply(base, want, bound))) << base << " + " << a << " x " << v;
    // The base slot must hold the authored value bit for bit, since the restore writes it back.
    ASSERT_EQ(bits((*o.wide_bases)[0]), bits(base));
  }
}

// Lone targets (one term without offset each, no table) over settled
// smoothers: the one-pass epoch gives the bits of the restore, the
// application and the rounding of the targets it stands for, epoch after
// epoch, with depths, signals and bases across the whole binary64 range
// (the short form's range left at both ends, zeros, NaN, infinities, bases
// beyond 2^1000) and bounds that clamp or stay open.
TEST(ModulationOverlay, SettledLoneEpochGivesTheStepsBits) {
  const double inf = std::numeric_limits<double>::infinity();
  const double specials[] = {0.0,  -0.0,      1.0,      -3.0,     inf,     -inf,       std::nan(""),
                             1e-5, 0x1p-1074, 0x1p-450, 0x1p-451, 0x1p500, 0x1.8p1000, 0x1.fffffffffffffp1023};
  // A fixed nonzero seed again, different from the other tests', so each test walks its own
  // repeatable sequence.
  std::uint64_t state = 0x2545f4914f6cdd1du;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const auto random_double = [&](int span) {
    if (next() % 8 == 0) return specials[next() % std::size(specials)];
    const int exponent = static_cast<int>(next() % static_cast<std::uint64_t>(2 * span + 1)) - span;
    const double mantissa = 1.0 + static_cast<double>(next() >> 12) * 0x1p-52;
    return std::ldexp(next() & 1 ? -mantissa : mantissa, exponent);
  };
  // Four of a filter bank's parameters, out of order.
  const NodeKind bank = NodeKind::plain(NodeKindCode::filter_bank);
  const std::size_t width = bank.parameters().size();
  // Bases and bounds are stored in target order, parameters by position. With the last parameter
  // as target 0, a mix-up of the two orders changes the result.
  const std::uint64_t positions[] = {width - 1, 0, width / 2, 1};
  const ParameterBound open{-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  for (int plan = 0; plan < 40; ++plan) {
    // One target (its own form) or four.
    const std::size_t count = plan % 2 == 0 ? 1 : std::size(positions);
    ModulationPlans plans;
    plans.native_mapping = true;
    for (std::uint64_t j = 0; j < count; ++j) {
      // Target j reads signal 3 - j, so target and signal indices differ too. A plan with one
      // target reads only signal 3, and an epoch that changes just another signal has to count as
      // unchanged for it.
      plans.expressions.push_back(ModulationExpression{{term(random_double(560), 3 - j, 0, Precision::binary64)}});
      plans.targets.push_back(ModulationTarget{positions[j], j});
    }
    const OverlayTopology topology = **OverlayTopology::plan(plans, true);
    ASSERT_EQ(topology.lone_count, count);
    // The size is a pair of bytes and allocations: however many lone targets there are, they take
    // one allocation.
    EXPECT_EQ(topology.lone_targets, (dsp::StorageSize{count * sizeof(LoneTarget), 1}));
    // Two overlays from the same plans: one goes through the separate steps, the other through the
    // one-pass epoch.
    EffectiveOverlay steps = built(plans, true, 48000.0f, bank);
    EffectiveOverlay settled = built(plans, true, 48000.0f, bank);
    ParameterRow reference;
    reference.values64.resize(width);
    for (double& v : reference.values64) v = random_double(40);
    reference.values32.resize(width);
    // Both rows start with binary32 values that are the rounded binary64 ones, the relation the
    // epoch has to maintain for its targets.
    for (std::size_t k = 0; k < width; ++k) reference.values32[k] = static_cast<float>(reference.values64[k]);
    ParameterRow row = reference;
    std::vector<double> signals(4);
    for (int epoch = 0; epoch < 300; ++epoch) {
      // New signal values, or (for the epoch that keeps every value) the
      // last ones, or one of them changed.
      const std::uint64_t pick = next() % 4;
      // A draw of 0 changes one signal, 1 keeps them all, and 2 or 3 replace them all. The kept
      // case exercises the early way out of the epoch.
      if (pick == 0) {
        signals[next() % signals.size()] = random_double(560);
      } else if (pick != 1) {
        for (double& v : signals) v = random_double(560);
      }
      for (std::size_t j = 0; j < count; ++j) {
        // Now and then a new authored value (the base the restore puts
        // back): near the product's magnitude, its negation, or anywhere;
        // and now and then a bound. In a voice a new base comes through
        // the smoothers' steps, which leave the applied values stale.
        if (pick == 1) continue;
        const ModulationTerm& t = plans.expressions[j].terms.front();
        const double p = t.scale.value * signals[t.signal];
        // The exponent of the product, or 0 where it is zero or not finite and has none. Case 0
        // below scales a random base by it.
        const int near = std::isfinite(p) && p != 0 ? std::ilogb(p) : 0;
        // A reference into the settled overlay's own slot. The value is copied to the other
        // overlay after the switch, so both restore the same base.
        double& base = (*settled.wide_bases)[j];
        switch (next() % 6) {
          case 0: base = std::ldexp(random_double(30), near); break;
          case 1: base = -p; break;
          case 2: base = random_double(1023); break;
          default: break;
        }
        (*steps.wide_bases)[j] = base;
        // The second choice builds a fresh overlay just to read the planned bound again, because
        // an earlier epoch may have replaced it with the open one. Both overlays get the same
        // choice.
        if (epoch % 7 == 0)
          steps.bounds[j] = settled.bounds[j] = next() % 2 ? open : built(plans, true, 48000.0f, bank).bounds[j];
        // The epoch compares only signals, not bases or bounds. With the flag left set and the
        // signals repeated, it would do nothing and keep values computed from the old base.
        settled.lone_current = false;
      }
      // The order matters: the restore brings back the bases, the application adds to them, and
      // the rounding then reads the modulated values.
      PreciseParameters::project(steps, reference.values64, plans);
      OffsetStorage::apply_wide(steps, reference.values64, plans, signals);
      for (const ModulationTarget& t : plans.targets) {
        reference.values32[t.parameter_position] = static_cast<float>(reference.values64[t.parameter_position]);
      }
      ASSERT_TRUE(OffsetStorage::settled_epoch(settled, row, plans, signals));
      ASSERT_EQ(settled.applied, steps.applied);
      // Every parameter is compared, not only the targets, so a write to a neighbouring position
      // is caught as well.
      for (std::size_t k = 0; k < width; ++k) {
        ASSERT_EQ(bits(row.values64[k]), bits(reference.values64[k])) << plan << " " << epoch << " " << k;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(row.values32[k]), std::bit_cast<std::uint32_t>(reference.values32[k]))
            << plan << " " << epoch << " " << k;
      }
      for (std::size_t j = 0; j < count; ++j) {
        ASSERT_EQ(bits((*settled.wide_bases)[j]), bits((*steps.wide_bases)[j])) << plan << " " << epoch << " " << j;
      }
    }
  }

  // An offset, a second term, a shared expression (a table) or two targets
  // on one parameter leave the overlay to the steps: no lone targets, and
  // the epoch touches nothing.
  const std::uint64_t cutoff = position(kFilter, ParameterCode::cutoff);
  // Each of these plans breaks one condition for lone targets and keeps the others, so a planner
  // that stopped checking one of them would fail on a single plan.
  ModulationPlans offset = cutoff_plan({term(2, 0, 0.5, Precision::binary64)}, true);
  ModulationPlans sum = cutoff_plan({term(2, 0, 0, Precision::binary64), term(1, 1, 0, Precision::binary64)}, true);
  ModulationPlans shared = cutoff_plan({term(2, 0, 0, Precision::binary64)}, true);
  // The second target uses expression 0 as well but sits on another parameter, so only the sharing
  // rules the plan out.
  shared.targets.push_back(ModulationTarget{cutoff == 0 ? 1u : 0u, 0});
  ModulationPlans legacy = cutoff_plan({term(2, 0, 0, Precision::binary64)}, false);
  ModulationPlans twice = cutoff_plan({term(2, 0, 0, Precision::binary64)}, true);
  twice.expressions.push_back(ModulationExpression{{term(3, 1, 0, Precision::binary64)}});
  twice.targets.push_back(ModulationTarget{cutoff, 1});
  for (const ModulationPlans* p : {&offset, &sum, &shared, &legacy, &twice}) {
    EXPECT_EQ((*OverlayTopology::plan(*p, true))->lone_count, 0u);
    EffectiveOverlay o = built(*p, true);
    EXPECT_TRUE(o.lone_targets.empty());
    ParameterRow row;
    row.values64.assign(kFilter.parameters().size(), 3.0);
    row.values32.assign(kFilter.parameters().size(), 3.0f);
    // Without lone targets the overlay's form is 0 and the call returns before it reaches the
    // table of epochs. The 3.0 written above is a marker that would reveal a write.
    EXPECT_FALSE(OffsetStorage::settled_epoch(o, row, *p, std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(row.values64[cutoff], 3.0);
    EXPECT_FALSE(o.applied);
  }
}

// Dense targets of one term each (narrow targets) over binary32 signals:
// the one-pass epoch gives the bits of the restore, the smoothers' step and
// the application it stands for, epoch after epoch, with smoothers moving
// and settled, depths and offsets that clamp, zero, NaN and infinite
// signals, and values written over between epochs.
TEST(ModulationOverlay, NarrowEpochGivesTheThreeStepsBits) {
  const NodeKind bank = NodeKind::plain(NodeKindCode::filter_bank);
  const std::size_t width = bank.parameters().size();
  const std::uint64_t positions[] = {width - 1, 0, width / 2, 1};
  const float specials[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -1.0f,
                            1e30f,
                            -1e30f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
  std::uint64_t state = 0x243f6a8885a308d3u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const auto random_float = [&](float span) {
    if (next() % 8 == 0) return specials[next() % std::size(specials)];
    // The draw maps to [-1, 1] in steps of one millionth and is then scaled: 1500000 becomes 0.5,
    // or 50 with a span of 100.
    return (static_cast<float>(next() % 2000001) / 1000000.0f - 1.0f) * span;
  };
  const auto word = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (int plan = 0; plan < 24; ++plan) {
    const std::size_t count = plan % 3 == 0 ? 1 : std::size(positions);
    ModulationPlans plans;
    for (std::uint64_t j = 0; j < count; ++j) {
      // Compiled depths and offsets are finite.
      const auto finite = [&](float span) {
        const float v = random_float(span);
        // A special value drawn here may be infinite or NaN; 0.5 takes its place so that the depth
        // or offset stays finite. Zeros and 1e30 pass through.
        return std::isfinite(v) ? static_cast<double>(v) : 0.5;
      };
      // Even plans use a zero offset, so a zero signal gives a zero sum and keeps the authored
      // value. In odd plans the offset usually moves the value even then.
      const double offset = plan % 2 == 0 ? 0.0 : finite(2.0f);
      plans.expressions.push_back(ModulationExpression{{term(finite(3.0f), 3 - j, offset)}});
      plans.targets.push_back(ModulationTarget{positions[j], j});
    }
    const OverlayTopology topology = **OverlayTopology::plan(plans, false);
    ASSERT_EQ(topology.narrow_count, count);
    EXPECT_EQ(topology.narrow_targets, (dsp::StorageSize{count * sizeof(NarrowTarget), 1}));
    EffectiveOverlay steps = built(plans, false, 48000.0f, bank);
    EffectiveOverlay narrow = built(plans, false, 48000.0f, bank);
    ASSERT_EQ(narrow.narrow_targets.size(), count);
    ParameterRow reference;
    std::vector<OnePole32> smoothers(width);
    for (OnePole32& s : smoothers) s = OnePole32{random_float(4.0f), random_float(4.0f), 0.5f};
    reference.values32.resize(width);
    for (std::size_t k = 0; k < width; ++k) reference.values32[k] = smoothers[k].current;
    reference.smoothers = std::move(smoothers);
    // The first 64 smoothers have their bits in active_mask and the rest in further words: a width
    // of 100 needs two words, so one goes here.
    reference.extended_masks.assign(width > 64 ? (width + 63) / 64 - 1 : 0, 0);
    // Every fourth plan starts with all smoothers settled, the others with all of them live. Later
    // epochs can wake smoothers in either case.
    reference.active_mask = plan % 4 == 0 ? 0 : live_mask_word(width, 0);
    ParameterRow row = reference;
    std::vector<float> signals(4);
    for (int epoch = 0; epoch < 200; ++epoch) {
      const std::uint64_t pick = next() % 8;
      if (pick == 0) {
        signals[next() % signals.size()] = random_float(100.0f);
      } else if (pick != 1) {
        for (float& v : signals) v = random_float(100.0f);
      }
      if (pick == 2) {
        // A new target for a few smoothers, live again.
        for (ParameterRow* r : {&reference, &row}) {
          auto& s = std::get<std::vector<OnePole32>>(r->smoothers);
          s[positions[epoch % count]].target = s[1].target = static_cast<float>(epoch);
          // The new target and its live bit go together. The 2u is the bit of smoother 1, and the
          // bits are or-ed in so that smoothers already moving stay live.
          r->active_mask |= (std::uint64_t{1} << (positions[epoch % count] % 64)) | 2u;
        }
      }
      if (pick == 3) {
        // Another writer of a modulated value between epochs.
        reference.values32[positions[0]] = row.values32[positions[0]] = random_float(9.0f);
      }
      // The restore comes first so that the smoothers step from authored values, and the
      // application last so that it moves the values they have just produced.
      EffectiveOverlay::load_bases(steps, reference.values32, plans);
      SmootherStorage::advance_active(reference);
      DenseTargets::apply_offsets_binary32(steps, reference.values32, plans, signals);
      SmootherStorage::step_overlay32(row, narrow, plans, signals);
      ASSERT_EQ(narrow.applied, steps.applied);
      // The one-pass epoch has to retire each smoother in the same epoch as the separate steps. A
      // bit cleared early or late would shift later epochs even if the values still agreed.
      ASSERT_EQ(row.active_mask, reference.active_mask);
      for (std::size_t k = 0; k < width; ++k) {
        ASSERT_EQ(word(row.values32[k]), word(reference.values32[k])) << plan << " " << epoch << " " << k;
      }
      for (std::size_t j = 0; j < count; ++j) {
        // The saved bases follow the moving smoothers, so they are compared every epoch; a wrong
        // base would otherwise surface only at the next restore.
        ASSERT_EQ(word(narrow.binary32_bases[j]), word(steps.binary32_bases[j])) << plan << " " << epoch << " " << j;
      }
    }
  }

  // Two terms, a shared expression (a table), two targets on one parameter,
  // runs or binary64 bases leave the overlay to the three steps: no narrow
  // targets, and the epoch still gives their bits.
  const std::uint64_t cutoff = position(kFilter, ParameterCode::cutoff);
  const std::uint64_t other = cutoff == 0 ? 1u : 0u;
  ModulationPlans sum = cutoff_plan({term(2, 0), term(1, 1, 0.5)});
  ModulationPlans shared = cutoff_plan({term(2, 0)});
  shared.targets.push_back(ModulationTarget{other, 0});
  ModulationPlans twice = cutoff_plan({term(2, 0)});
  twice.expressions.push_back(ModulationExpression{{term(3, 1)}});
  twice.targets.push_back(ModulationTarget{cutoff, 1});
  ModulationPlans runs;
  runs.expressions.push_back(ModulationExpression{{term(0.5, 1)}});
  // The run covers parameters 0, 1 and 2, all moved by expression 0. Its only term reads signal 1.
  runs.runs.push_back(ModulationRun{0, {0, 0, 0}});
  for (const ModulationPlans* p : {&sum, &shared, &twice, &runs}) {
    EXPECT_EQ((*OverlayTopology::plan(*p, false))->narrow_count, 0u);
    EffectiveOverlay steps = built(*p, false);
    EffectiveOverlay o = built(*p, false);
    EXPECT_TRUE(o.narrow_targets.empty());
    ParameterRow row;
    row.smoothers = std::vector<OnePole32>(kFilter.parameters().size());
    row.values32.assign(kFilter.parameters().size(), 3.0f);
    std::vector<float> reference = row.values32;
    const std::vector<float> signals = {1.5f, -2.0f};
    // The first epoch has nothing to restore and the second undoes the first, so both states of
    // the applied flag are covered. The reference takes no smoother step because no smoother has
    // been marked live.
    for (int epoch = 0; epoch < 2; ++epoch) {
      EffectiveOverlay::load_bases(steps, reference, *p);
      DenseTargets::apply_offsets_binary32(steps, reference, *p, signals);
      SmootherStorage::step_overlay32(row, o, *p, signals);
      EXPECT_EQ(row.values32, reference);
    }
  }
  // The same single-term plan has one narrow target with binary32 bases, but none when planned
  // wide.
  EXPECT_EQ((*OverlayTopology::plan(cutoff_plan({term(2, 0)}), true))->narrow_count, 0u);
}

// An overlay of narrow targets held once an epoch leaves it applied over
// settled smoothers gives the bits of step_overlay32 epoch after epoch
// (offsets that clamp, zero, NaN and infinite signals), and so do its
// values over runs of those epochs at once; it is not held
// while a smoother moves, before the overlay is applied, with more targets
// than it holds or with fewer signals than its targets read.
TEST(ModulationOverlay, HeldNarrowOverlayGivesTheEpochsBits) {
  const NodeKind bank = NodeKind::plain(NodeKindCode::filter_bank);
  const std::size_t width = bank.parameters().size();
  const std::uint64_t positions[] = {width - 1, 0, width / 2, 1, 2};
  // Keeps the last round of the loop below meaningful: with five positions, one plan must exceed
  // what a held overlay can take.
  static_assert(std::size(positions) > HeldNarrowOverlay::kTargets);
  const float specials[] = {
      0.0f, -0.0f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  std::uint64_t state = 0x13198a2e03707344u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const auto random_float = [&](float span) {
    if (next() % 6 == 0) return specials[next() % std::size(specials)];
    return (static_cast<float>(next() % 2000001) / 1000000.0f - 1.0f) * span;
  };
  const auto word = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (std::size_t count = 1; count <= std::size(positions); ++count) {
    for (const bool live : {false, true}) {
      SCOPED_TRACE(testing::Message() << count << " targets, smoothers live " << live);
      ModulationPlans plans;
      for (std::uint64_t j = 0; j < count; ++j) {
        // Depth falls by 1 and offset grows by 0.25 per target, with signals taken modulo 3.
        // Target 3 has depth -1.5 and offset 0.75 and reads signal 0, which it shares with target
        // 0.
        plans.expressions.push_back(
            ModulationExpression{{term(1.5 - static_cast<double>(j), j % 3, 0.25 * static_cast<double>(j))}});
        plans.targets.push_back(ModulationTarget{positions[j], j});
      }
      EffectiveOverlay steps = built(plans, false, 48000.0f, bank);
      EffectiveOverlay narrow = built(plans, false, 48000.0f, bank);
      ASSERT_EQ(narrow.narrow_targets.size(), count);
      ParameterRow reference;
      std::vector<OnePole32> smoothers(width);
      for (OnePole32& s : smoothers) {
        const float v = random_float(4.0f);
        // A settled smoother has its target at its current value; a live one has to travel 3 and
        // needs more than one epoch for it.
        s = OnePole32{v, live ? v + 3.0f : v, 0.5f};
      }
      reference.values32.resize(width);
      for (std::size_t k = 0; k < width; ++k) reference.values32[k] = smoothers[k].current;
      reference.smoothers = std::move(smoothers);
      reference.extended_masks.assign(width > 64 ? (width + 63) / 64 - 1 : 0, 0);
      reference.active_mask = live ? live_mask_word(width, 0) : 0;
      ParameterRow row = reference;
      HeldNarrowOverlay held;
      std::vector<float> signals(3);
      EXPECT_FALSE(HeldNarrowOverlay::hold(held, row, narrow, signals.size())) << "not applied yet";
      int first_held = -1;
      // The held epochs' signals and each target's values, for the values
      // of a run of them at once.
      std::vector<float> held_signals;
      std::vector<std::vector<float>> held_values(HeldNarrowOverlay::kTargets);
      for (int epoch = 0; epoch < 160; ++epoch) {
        // Each signal is drawn from a wide or a narrow range, so that some sums hit the bounds and
        // others stay between them.
        for (float& v : signals) v = random_float(next() % 2 == 0 ? 100.0f : 1.0f);
        SmootherStorage::step_overlay32(reference, steps, plans, signals);
        // Once the overlay is held, the row gets no more full epochs, while the reference keeps
        // running them. Agreement shows that nothing but the target values needed updating.
        if (held.count != 0) {
          // The call receives neither the row nor the overlay, yet the row is checked afterwards:
          // the held targets point at the row's values, so that storage must stay in place while
          // they are in use.
          HeldNarrowOverlay::apply(held, signals.data());
          held_signals.insert(held_signals.end(), signals.begin(), signals.end());
          for (std::size_t j = 0; j < held.count; ++j) held_values[j].push_back(*held.targets[j].value);
        } else {
          SmootherStorage::step_overlay32(row, narrow, plans, signals);
          if (HeldNarrowOverlay::hold(held, row, narrow, signals.size())) {
            first_held = epoch;
            // narrow_signal_end is one past the highest signal read, so one signal fewer is too
            // short by exactly one. The refusal also empties the held overlay, which is why it is
            // taken again below.
            EXPECT_FALSE(HeldNarrowOverlay::hold(held, row, narrow, narrow.narrow_signal_end - 1));
            EXPECT_EQ(held.count, 0u);
            ASSERT_TRUE(HeldNarrowOverlay::hold(held, row, narrow, signals.size()));
          }
        }
        for (std::size_t k = 0; k < width; ++k) {
          ASSERT_EQ(word(row.values32[k]), word(reference.values32[k])) << epoch << " " << k;
        }
      }
      // Runs of every length up to five from each held epoch (odd ones end
      // on a single epoch), into a strided row.
      const std::size_t held_epochs = held_signals.size() / signals.size();
      for (std::size_t j = 0; j < held.count; ++j) {
        for (std::size_t from = 0; from < held_epochs; ++from) {
          for (std::size_t length = 1; length <= 5 && from + length <= held_epochs; ++length) {
            // Twice the length, because the results are written with a stride of 2: a run of three
            // fills elements 0, 2 and 4.
            std::vector<float> out(2 * length, -1.0f);
            HeldNarrowOverlay::values(held.targets[j], held_signals.data() + from * signals.size(), signals.size(),
                                      length, out.data(), 2);
            for (std::size_t i = 0; i < length; ++i) {
              ASSERT_EQ(word(out[2 * i]), word(held_values[j][from + i])) << "target " << j << ", epoch " << from + i;
            }
          }
        }
      }
      if (count > HeldNarrowOverlay::kTargets) {
        EXPECT_EQ(first_held, -1);
      } else if (live) {
        // Held only from the epoch that retires the last moving smoother.
        EXPECT_GT(first_held, 0);
        EXPECT_EQ(reference.active_mask, 0u);
      } else {
        // With settled smoothers the first epoch already leaves the overlay applied, which was the
        // only condition lacking.
        EXPECT_EQ(first_held, 0);
      }
    }
  }
}

TEST(ModulationOverlay, SharedExpressionsGetATableAndRunsApplyInTargetOrder) {
  // Four consecutive bands from one shared expression: one run and a table
  // of one slot.
  const NodeKind bank = NodeKind::plain(NodeKindCode::filter_bank);
  const std::uint64_t first = position(bank, ParameterCode::band01);
  ModulationPlans plans;
  plans.expressions.push_back(ModulationExpression{{term(0.1, 0)}});
  plans.runs.push_back(ModulationRun{first, {0, 0, 0, 0}});
  auto topology = OverlayTopology::plan(plans, false);
  ASSERT_TRUE(topology && *topology);
  // Four parameters need four bases and four bounds, but they share one expression, which is
  // evaluated once into a single slot.
  EXPECT_EQ((*topology)->expression_slots, 1u);
  EXPECT_EQ((*topology)->binary32_base_count, 4u);
  EXPECT_EQ((*topology)->bounds, (dsp::StorageSize{4 * sizeof(ParameterBound), 1}));
  EffectiveOverlay o = *EffectiveOverlay::build(plans, bank.parameters(), 48000.0f, **topology);
  ASSERT_TRUE(o.legacy_table.has_value());
  // A run of four is too short for the eight-lane kernel, so the choice is between AVX2 and scalar
  // even where AVX-512F is available.
  EXPECT_EQ(o.run_kernel, cpu::features().avx2 ? 1 : 0);

  std::vector<float> params(bank.parameters().size(), 0.25f);
  const std::vector<double> signals = {0.5};
  // The scope opens after the overlay and the vectors exist, so building them is not counted; the
  // application and the restore have to run without allocating.
  base::testing::AllocationScope scope;
  DenseTargets::apply_offsets(o, params, plans, signals);
  // The depth is narrowed but the sum is formed in binary64 and rounded once at the end, giving
  // about 0.3.
  const float expected = static_cast<float>(0.25 + static_cast<double>(0.1f) * 0.5);
  for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(params[first + i], expected) << i;
  // The parameter just behind the run must keep its value, which catches a kernel that writes a
  // full block too far.
  EXPECT_EQ(params[first + 4], 0.25f);
  EffectiveOverlay::load_bases(o, params, plans);
  for (float v : params) EXPECT_EQ(v, 0.25f);
  EXPECT_EQ(scope.allocations(), 0u);

  // A checkpoint twin restores the same state.
  EffectiveOverlay twin = o;
  DenseTargets::apply_offsets(o, params, plans, signals);
  // The twin was copied while the overlay was not applied, so the flag goes back to false. The
  // parameters are not passed in and keep their modulated values.
  EffectiveOverlay::copy_checkpoint(o, twin);
  EXPECT_FALSE(o.applied);
}

TEST(ModulationOverlay, RunKernelsGiveTheScalarBits) {
  const cpu::Features& f = cpu::features();
  // Both zeros and NaN sit beside offsets well past the bounds, so the blocks mix kept, clamped
  // and NaN lanes, where the order of operands decides the bits.
  const double table[] = {0.0, -0.0, 0.5, -3.25, 1e9, -1e9, std::nan(""), 1e-30, 7.0};
  // Lengths 1 to 20 reach every split of a run: 15 is 8, 4 and 3 in the widest kernel, and 20 is
  // two blocks of eight and one of four.
  for (std::size_t n = 1; n <= 20; ++n) {
    std::vector<std::uint64_t> expressions(n);
    std::vector<float> authored(n);
    std::vector<ParameterBound> bounds(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Steps of 5 through nine entries visit them all before repeating, and n shifts the start.
      // For n = 3 the first indices are 3, 8 and 4.
      expressions[i] = (i * 5 + n) % std::size(table);
      // A third of the authored values are -0.0, whose sign must survive where the offset is zero.
      authored[i] = i % 3 == 0 ? -0.0f : static_cast<float>(i) * 0.37f - 2.0f;
      bounds[i] = {i % 2 ? -1.0f : -5.0f, i % 4 ? 3.0f : 20.0f};
    }
    std::vector<float> scalar = authored;
    overlay_kernels::run_scalar(table, expressions.data(), scalar.data(), bounds.data(), n);
    const auto same = [&](const std::vector<float>& v, const char* name) {
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(v[i]), std::bit_cast<std::uint32_t>(scalar[i]))
            << name << " " << n << " " << i;
      }
    };
    if (f.avx2) {
      std::vector<float> v = authored;
      overlay_kernels::run_avx2(table, expressions.data(), v.data(), bounds.data(), n);
      same(v, "avx2");
    }
    // Both features are required because the eight-lane kernel finishes a remainder of four or
    // more with the AVX2 block.
    if (f.avx2 && f.avx512f) {
      std::vector<float> v = authored;
      overlay_kernels::run_avx512(table, expressions.data(), v.data(), bounds.data(), n);
      same(v, "avx512");
    }
  }
}

// The kernel mode by the longest run and the processor's features, and
// each mode's kernel through the mode dispatch giving the scalar bits.
TEST(ModulationOverlay, KernelModeByLongestRunAndProcessor) {
  struct Case {
    std::size_t longest;
    bool avx2, avx512f;
    std::uint8_t mode;
  };
  // Runs shorter than 4 stay scalar and runs from 4 use AVX2. From 8 on AVX-512F is used, but only
  // together with AVX2: a processor reporting AVX-512F alone gets the scalar kernel.
  const Case cases[] = {
      {0, true, true, 0},  {1, true, true, 0},   {3, true, true, 0},   {3, false, false, 0}, {4, true, true, 1},
      {7, true, true, 1},  {4, true, false, 1},  {4, false, false, 0}, {8, true, true, 2},   {8, true, false, 1},
      {8, false, true, 0}, {8, false, false, 0}, {64, true, true, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ModulationPlans::kernel_mode(c.longest, c.avx2, c.avx512f), c.mode)
        << c.longest << " " << c.avx2 << " " << c.avx512f;
  }
  ModulationPlans plans;
  plans.runs.push_back(ModulationRun{0, std::vector<std::uint64_t>(9, 0)});
  const cpu::Features& f = cpu::features();
  EXPECT_EQ(plans.select_run_kernel(), ModulationPlans::kernel_mode(9, f.avx2, f.avx512f));

  const double table[] = {0.25, 0.0, -7.5};
  // Eleven entries give two blocks of four and three scalar steps under AVX2, or one block of
  // eight and three scalar steps under AVX-512F.
  const std::uint64_t expressions[] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1};
  const ParameterBound bounds[11] = {{-1, 1}, {-1, 1}, {-5, 5}, {0, 2}, {0, 2}, {-9, 9},
                                     {-1, 1}, {-1, 1}, {-5, 5}, {0, 2}, {0, 2}};
  std::array<float, 11> scalar{};
  scalar.fill(0.5f);
  ModeKernels::dispatch(0, table, expressions, scalar.data(), bounds, scalar.size());
  EXPECT_EQ(scalar[0], 0.75f);
  EXPECT_EQ(scalar[1], 0.5f);   // a zero offset keeps the authored value
  // 0.5 - 7.5 is -7, below the minimum of -5.
  EXPECT_EQ(scalar[2], -5.0f);  // clamped
  for (std::uint8_t mode = 1; mode <= 2; ++mode) {
    // A mode the processor lacks is skipped, since the dispatch itself runs whichever kernel it is
    // told to.
    if (!f.avx2 || (mode == 2 && !f.avx512f)) continue;
    std::array<float, 11> v{};
    v.fill(0.5f);
    ModeKernels::dispatch(mode, table, expressions, v.data(), bounds, v.size());
    EXPECT_EQ(v, scalar) << static_cast<int>(mode);
  }
}

TEST(ModulationOverlay, FactoryFolderModulationOnItsCompiledPlans) {
  auto program = compile::compile_patch(modular::presets::folded_sine_contours(), nullptr);
  ASSERT_TRUE(program);
  const ExecutableNode* folder = nullptr;
  // The pointer refers to a node inside the compiled program, so the program has to outlive its
  // use.
  for (const ExecutableNode& n : program->record().nodes.nodes) {
    if (n.id == 7) folder = &n;
  }
  ASSERT_NE(folder, nullptr);
  EffectiveOverlay o = built(folder->modulation, false, 48000.0f, folder->kind);
  std::vector<float> params(folder->parameters.binary32().begin(), folder->parameters.binary32().end());
  const std::uint64_t drive = position(folder->kind, ParameterCode::drive);
  const std::uint64_t bias = position(folder->kind, ParameterCode::bias);
  // Terms index the signals of the whole program, not of this node, so the vector has the
  // program's full signal count.
  std::vector<double> signals(program->record().nodes.signal_count, 0.0);
  // Every source of the two terms reads 0.5.
  for (const ModulationExpression& e : folder->modulation.expressions) {
    for (const ModulationTerm& t : e.terms) signals[t.signal] = 0.5;
  }
  DenseTargets::apply_offsets(o, params, folder->modulation, signals);
  EXPECT_EQ(params[drive], 4.0f + 6.0f * 0.5f);
  // The bias term has a depth of 1, so a source at 0.5 adds exactly 0.5 to the authored value.
  EXPECT_EQ(params[bias], folder->parameters.binary32()[bias] + 0.5f);
}

TEST(ModulationOverlayDeathTest, BrokenPlansAndMacroIndicesStop) {
  MacroValues narrow;
  // Each death statement runs in a child process, so the store in this process is unchanged by it.
  // Index 8 is the first one past the eight slots.
  EXPECT_DEATH(MacroValues::set(narrow, 8, MappingScalar::binary32(1)), "macro 8 of 8");
  EXPECT_DEATH(MacroValues::set(narrow, 0, MappingScalar::binary64(1)), "binary64 value");
  MacroValues wide{Precision::binary64};
  EXPECT_DEATH(MacroValues::set(wide, 8, MappingScalar::binary64(1)), "macro 8 of 8");
  // Widening is accepted where narrowing stops. The slot then holds the binary64 value of 0.1f,
  // not 0.1.
  MacroValues::set(wide, 7, MappingScalar::binary32(0.1f));
  EXPECT_EQ(wide.binary64[7], static_cast<double>(0.1f));

  const ModulationPlans plans = cutoff_plan({term(1, 0)});
  OverlayTopology topology = **OverlayTopology::plan(plans, false);
  // The plans have one target, so a topology with two bases disagrees with them, and build has to
  // stop before it uses either.
  topology.binary32_base_count = 2;
  EXPECT_DEATH(EffectiveOverlay::build(plans, kFilter.parameters(), 48000.0f, topology), "modulation target count");
  EXPECT_DEATH(
      EffectiveOverlay::build(ModulationPlans{}, kFilter.parameters(), 48000.0f, **OverlayTopology::plan(plans, false)),
      "modulation storage topology");
  EffectiveOverlay narrow_overlay = built(plans, false);
  std::vector<double> params(kFilter.parameters().size(), 0.0);
  // An overlay planned without wide has no binary64 bases to save into, so the wide application
  // stops.
  EXPECT_DEATH(OffsetStorage::apply_wide(narrow_overlay, params, plans, std::vector<double>{0.0}),
               "compiled wide modulation bases");
}

}  // namespace
}  // namespace qz::synth
