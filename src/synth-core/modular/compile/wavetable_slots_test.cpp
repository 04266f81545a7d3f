// Wavetable bank slots: geometry planned and sized per slot, then bound to
// the voices' read rate inside the consumed reservation; failed slots keep
// their cause and charge nothing.
#include "synth-core/modular/compile/wavetable_slots.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace qz::synth {
namespace {

using dsp::StorageSize;

dsp::SharedBacking<WavetableReconstruction> reconstruction() {
  WavetableSpec bank{4, {}};
  for (int f = 0; f < 2; ++f) {
    std::vector<float> frame(256);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / 256.0;
      frame[i] = static_cast<float>(0.5 * std::sin(x) + 0.2 * std::sin(static_cast<double>(f + 2) * x));
    }
    bank.frames.push_back(std::move(frame));
  }
  const auto storage = WavetableStoragePlan::build(WavetableStoragePlan::plan_banks(bank).value(), {});
  return WavetableReconstruction::from_storage(storage).value();
}

TEST(WavetableSlots, PlannedSlotsBindAtTheirReadRateInsideTheirReservation) {
  const auto r = reconstruction();
  // The middle entry holds no bank, so an empty slot has to keep its place between two slots that
  // share one bank.
  const dsp::SharedBacking<WavetableReconstruction> banks[] = {r, {}, r};
  const std::uint8_t factors[] = {1, 1, 2};
  auto plan = WavetableSlotPlan::plan(banks, factors, 48000.0).value();
  ASSERT_EQ(plan.count, 3u);
  EXPECT_FALSE(plan.slots[1].planned);
  const StorageSize one = WavetableSlotPlan::slot_size(*plan.slots[0].geometry);
  EXPECT_EQ(one.bytes, dsp::SharedBacking<MixturePlan>::layout().bytes + 32 * 7);
  // Three slots are counted but only two are charged: the empty one adds neither bytes nor
  // allocations.
  EXPECT_EQ(plan.size, (StorageSize{2 * one.bytes, 2 * one.allocations}));

  auto budget = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
  {
    auto consumed = dsp::SynthesisBudget::reserve(budget, plan.size).value();
    const std::vector<WavetableSlot> slots = WavetableSlotPlan::bind(plan, consumed);
    // Binding has moved the whole reservation into the slots, so nothing is left here even though
    // the budget still counts it.
    EXPECT_EQ(consumed.size(), StorageSize{});
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[1].kind, WavetableSlot::Kind::empty);
    for (const std::size_t i : {0u, 2u}) {
      ASSERT_EQ(slots[i].kind, WavetableSlot::Kind::bound) << i;
      // Factor 1 gives 1536000 and factor 2 gives 3072000. The cutoffs below follow as 691200 and
      // 1382400, compared exactly, so the order of the operations matters.
      const double rate = 32.0 * 48000.0 * static_cast<double>(factors[i]);
      EXPECT_EQ(slots[i].plan->rate, rate);
      EXPECT_EQ(slots[i].plan->cutoff, 0.45 * rate);
      EXPECT_EQ(slots[i].plan->levels.front().fade_start, 0.45 * rate / 127.0 * 0.5);
      EXPECT_FALSE(plan.slots[i].geometry.has_value()) << "the slot was taken out of the plan";
    }
    // The slots are still alive here and hold the charge; it goes back when the block ends and
    // destroys them.
    EXPECT_EQ(budget->retained(), plan.size);
  }
  EXPECT_EQ(budget->retained(), StorageSize{});
}

TEST(WavetableSlots, AFailedGeometryOrBindingKeepsItsCauseAndChargesNothing) {
  const auto r = reconstruction();
  const dsp::SharedBacking<WavetableReconstruction> banks[] = {r, r};
  const std::uint8_t factors[] = {1, 1};
  // Planning as a whole still succeeds with a NaN rate. The error is kept in each slot and
  // surfaces when the plan is bound.
  auto nan = WavetableSlotPlan::plan(banks, factors, std::numeric_limits<double>::quiet_NaN()).value();
  EXPECT_EQ(nan.size, StorageSize{});
  dsp::SynthesisReservation none;
  const auto failed = WavetableSlotPlan::bind(nan, none);
  for (const WavetableSlot& s : failed) {
    EXPECT_EQ(s.kind, WavetableSlot::Kind::failed);
    EXPECT_EQ(s.cause, static_cast<std::uint8_t>(MixturePreparationError::InvalidRate));
  }
  // A slot whose geometry fails leaves its neighbour bound and charges only it.
  const std::uint8_t mixed[] = {1, 0};
  // Factor 0 makes the second slot's rate 32 * 48000 * 0 = 0, which is refused, while the first
  // slot is planned as usual.
  auto some = WavetableSlotPlan::plan(banks, mixed, 48000.0).value();
  EXPECT_EQ(some.size, WavetableSlotPlan::slot_size(*some.slots[0].geometry));
  {
    auto budget = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
    auto consumed = dsp::SynthesisBudget::reserve(budget, some.size).value();
    const auto slots = WavetableSlotPlan::bind(some, consumed);
    EXPECT_EQ(slots[0].kind, WavetableSlot::Kind::bound);
    EXPECT_EQ(slots[1].kind, WavetableSlot::Kind::failed);
    EXPECT_EQ(slots[1].cause, static_cast<std::uint8_t>(MixturePreparationError::InvalidRate));
    EXPECT_EQ(budget->retained(), some.size);
  }
#if defined(__SSE__)
  // Bound outside the default floating-point environment: both slots fail
  // and their reservations go back.
  auto plan = WavetableSlotPlan::plan(banks, factors, 48000.0).value();
  auto budget = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
  auto consumed = dsp::SynthesisBudget::reserve(budget, plan.size).value();
  // The plan and its reservation were made in the default environment, so only the binding meets
  // the changed mode. The register is restored before the expectations run, which keeps the mode
  // from leaking into later code on this thread.
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved | 0x8000u);  // flush to zero
  const auto slots = WavetableSlotPlan::bind(plan, consumed);
  _mm_setcsr(saved);
  for (const WavetableSlot& s : slots) {
    EXPECT_EQ(s.kind, WavetableSlot::Kind::failed);
    EXPECT_EQ(s.cause, static_cast<std::uint8_t>(MixturePreparationError::UnsupportedArithmetic));
  }
  // Both the slots and the reservation object are still in scope, so a zero here shows that the
  // binding itself gave the charge back.
  EXPECT_EQ(budget->retained(), StorageSize{});
#endif
}

}  // namespace
}  // namespace qz::synth
