/*
 * Planning adds up what each workable geometry will take, and binding later draws the same amounts
 * from one reservation, emptying the plan as it goes. The sizes in slot_size and the two takes in
 * bind must therefore agree. A bank that fails in either pass marks only its own slot, while a
 * size overflow fails the whole plan.
 */
#include "synth-core/modular/compile/wavetable_slots.hpp"

#include "base/check.hpp"

namespace qz::synth {

dsp::StorageSize WavetableSlotPlan::slot_size(const MixtureGeometry& geometry) noexcept {
  const dsp::StorageSize block = dsp::SharedBacking<MixturePlan>::layout();
  return {block.bytes + geometry.bytes, block.allocations + (geometry.bytes != 0 ? 1u : 0u)};
}

Result<WavetableSlotPlan, dsp::StorageLayoutError> WavetableSlotPlan::plan(
    std::span<const dsp::SharedBacking<WavetableReconstruction>> reconstructions,
    std::span<const std::uint8_t> oversampling, double sample_rate) {
  QZ_CHECK(reconstructions.size() <= kMaxSlots, "wavetable bank slot %zu of %zu", reconstructions.size(), kMaxSlots);
  QZ_CHECK(oversampling.size() == reconstructions.size(), "one oversampling factor per wavetable bank slot");
  WavetableSlotPlan out;
  out.count = reconstructions.size();
  for (std::size_t i = 0; i < reconstructions.size(); ++i) {
    if (!reconstructions[i]) continue;
    PlannedWavetableSlot& slot = out.slots[i];
    slot.planned = true;
    // At 48000 Hz and factor 2 this is 32 x 48000 x 2 = 3072000 reads per second.
    auto geometry =
        MixtureGeometry::make(reconstructions[i], 32.0 * sample_rate * static_cast<double>(oversampling[i]));
    if (!geometry) {
      // A failed geometry adds nothing to the size; bind passes its cause on.
      slot.cause = geometry.error();
      continue;
    }
    auto sum = dsp::StorageSize::plus(out.size, slot_size(*geometry));
    if (!sum) return std::unexpected(sum.error());
    out.size = *sum;
    slot.geometry = std::move(*geometry);
  }
  return out;
}

std::vector<WavetableSlot> WavetableSlotPlan::bind(WavetableSlotPlan& plan, dsp::SynthesisReservation& consumed) {
  std::vector<WavetableSlot> out(plan.count);
  // Read once before the loop, so a reservation that runs out partway trips the checks below
  // instead of leaving later slots unpaid.
  const bool paid = !consumed.empty();
  for (std::size_t i = 0; i < plan.count; ++i) {
    // The exchange leaves an unplanned slot behind, so binding the same plan again gives only
    // empty entries.
    PlannedWavetableSlot slot = std::exchange(plan.slots[i], PlannedWavetableSlot{});
    if (!slot.planned) continue;
    if (!slot.geometry) {
      out[i] = {WavetableSlot::Kind::failed, {}, static_cast<std::uint8_t>(slot.cause)};
      continue;
    }
    const MixtureGeometry& geometry = *slot.geometry;
    dsp::SynthesisReservation block;
    dsp::SynthesisReservation levels;
    if (paid) {
      auto b = consumed.take(dsp::SharedBacking<MixturePlan>::layout());
      QZ_CHECK(b.has_value(), "wavetable bank slot %zu: the consumed plan holds its block", i);
      block = std::move(*b);
      auto l = consumed.take({geometry.bytes, geometry.bytes != 0 ? 1u : 0u});
      QZ_CHECK(l.has_value(), "wavetable bank slot %zu: the consumed plan holds its levels", i);
      levels = std::move(*l);
    }
    auto bound = MixturePlan::bind_rate(geometry, std::move(levels));
    if (!bound) {
      // The level reservation has already moved into bind_rate, so only the block is left to
      // release here.
      if (!block.empty()) block.release();
      out[i] = {WavetableSlot::Kind::failed, {}, static_cast<std::uint8_t>(bound.error())};
      continue;
    }
    out[i] = {WavetableSlot::Kind::bound,
              dsp::SharedBacking<MixturePlan>::from_reservation(std::move(block), std::move(*bound)), 0};
  }
  return out;
}

}  // namespace qz::synth
