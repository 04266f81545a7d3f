// The resonance suppressor (studio variant 11): its analysis buffers are sized by the rate.
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/resonance/suppressor.hpp"

namespace qz::fx::kinds {

namespace {

// The detection ranges overlap, from 300 to 10000 Hz, so a row's own bounds do not order the low
// and high edges. The last row is a switch held as a whole number, 0 or 1.
constexpr ParameterDomain kRows[] = {
    entry(P::resonance_low_hz, "Detection low", "Hz", 90, 10000, 1400, 24),
    entry(P::resonance_high_hz, "Detection high", "Hz", 300, 12500, 5800, 24),
    entry(P::range_db, "Maximum reduction", "dB", 0, 18, 10, 10),
    entry(P::resonance_prominence_db, "Prominence", "dB", 3, 30, 9, 14),
    entry(P::threshold_db, "Threshold", "dBFS", -75, -12, -48, 14),
    entry(P::q, "Notch Q", "Q", 3, 26, 14, 18),
    entry(P::resonance_persistence_ms, "Persistence", "ms", 0, 100, 18, 14),
    entry(P::attack_ms, "Attack", "ms", 1, 120, 7, 18),
    entry(P::release_ms, "Release", "ms", 8, 1200, 100, 18),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 1, 12),
    whole(P::resonance_difference, "Listen to removed", "boolean", 0, 1, 0, 0),
};

// Works out the analysis plan from the layout's sample rate and asks the processor for its size,
// so the layout must carry the rate before this is called.
Result<dsp::StorageSize, EffectGraphError> storage(const ProcessorLayout& layout) {
  auto size = ResonanceSuppressor::storage(ResonancePlan::for_rate(layout.sample_rate));
  // The error is taken out and wrapped again because this function's error type is
  // EffectGraphError; a failed size is passed on, never replaced by zero.
  if (!size) return std::unexpected(size.error());
  return *size;
}

}  // namespace

constexpr KindDescriptor kResonanceSuppressor =
    studio_row_rated<ResonanceSuppressor, ProcessorTag::resonance>("resonance_suppressor", kRows, storage);

}  // namespace qz::fx::kinds
