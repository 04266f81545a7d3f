#pragma once
// The wavetable bank slots of an instrument's voices: up to 16 banks read
// through the moment law, each a reconstruction bound to the voices' read
// rate in its own shared block. The geometry of every slot is planned (and
// sized) before the instrument reserves its resources; binding then carves
// each slot's block and level array out of that reservation. A slot whose
// geometry or binding fails keeps its cause for the voice that reads it,
// and what it would have used goes back to the budget. Preparing thread
// only; the bound plans are immutable and shared with the voices.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/shared/shared_backing.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"
#include "synth-core/wavetable/reconstruction/mixture/plan.hpp"

namespace qz::synth {

// One planned slot: not planned, or the geometry of its bank, or the cause
// that made the geometry fail.
struct PlannedWavetableSlot {
  bool planned = false;
  std::optional<MixtureGeometry> geometry;
  MixturePreparationError cause = MixturePreparationError::InvalidRate;
};

struct WavetableSlot {
  enum class Kind : std::uint8_t { empty, bound, failed };
  Kind kind = Kind::empty;
  dsp::SharedBacking<MixturePlan> plan;
  std::uint8_t cause = 0;  // a MixturePreparationError when failed
};

struct WavetableSlotPlan {
  static constexpr std::size_t kMaxSlots = 16;
  std::array<PlannedWavetableSlot, kMaxSlots> slots{};
  std::size_t count = 0;
  dsp::StorageSize size;  // every planned geometry's block and level array

  // Slot i reads `reconstructions[i]` (an empty entry is not planned) at
  // 32 x the sample rate x its oversampling factor (1, 2 or 4). More than
  // 16 banks is a broken plan and stops; a size that does not fit is
  // CapacityOverflow.
  [[nodiscard]] static Result<WavetableSlotPlan, dsp::StorageLayoutError> plan(
      std::span<const dsp::SharedBacking<WavetableReconstruction>> reconstructions,
      std::span<const std::uint8_t> oversampling, double sample_rate);
  // The block and level array of one bound geometry.
  static dsp::StorageSize slot_size(const MixtureGeometry& geometry) noexcept;

  // One entry per slot, in order; each planned slot is taken out of the
  // plan. `consumed` pays, slot by slot, the block and then the level
  // array; it must hold at least the plan's size.
  [[nodiscard]] static std::vector<WavetableSlot> bind(WavetableSlotPlan& plan, dsp::SynthesisReservation& consumed);
};

}  // namespace qz::synth
