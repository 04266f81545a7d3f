// The lookahead expander (studio variant 19): its layout carries the
// lookahead mode, and its storage is the record and the lookahead ring.
#include "fx-core/gate/lookahead.hpp"
#include "fx-core/graph/runtime/kinds/kind.hpp"

namespace qz::fx::kinds {

namespace {

// These rows reach Expander as a bare span in this order. The lookahead mode is not among them: it
// is part of the node's kind and travels through the layout, because it decides how much memory
// the node needs.
constexpr ParameterDomain kRows[] = {
    entry(P::threshold_db, "Threshold", "dBFS", -96, 0, -40, 12),
    entry(P::ratio, "Ratio", "ratio", 1, 20, 3, 12),
    entry(P::knee_db, "Knee", "dB", 0, 24, 6, 12),
    entry(P::range_db, "Maximum attenuation", "dB", 0, 96, 30, 12),
    entry(P::hysteresis_db, "Hysteresis", "dB", 0, 24, 4, 12),
    entry(P::attack_ms, "Attack", "ms", 0, 120, 0.8, 12),
    entry(P::hold_ms, "Hold", "ms", 0, 1000, 25, 0),
    entry(P::release_ms, "Release", "ms", 5, 2000, 90, 12),
    entry(P::peak_release_ms, "Peak release", "ms", 0.5, 180, 12, 12),
    entry(P::rms_blend, "Peak/RMS blend", "linear", 0, 1, 0.25, 12),
    entry(P::detector_ms, "RMS average", "ms", 0.5, 150, 10, 12),
    entry(P::low_cut_hz, "Sidechain low cut", "Hz", 0, 18000, 80, 0),
    entry(P::high_cut_hz, "Sidechain high cut", "Hz", 0, 20000, 0, 0),
    entry(P::stereo_link, "Stereo link", "linear", 0, 1, 1, 12),
    whole(P::listen_key, "Listen to sidechain", "boolean", 0, 1, 0, 0),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 1, 12),
};

// The rate is ignored and not stored in the layout, since the ring is sized in frames by the mode
// alone. Both storage and build read the mode recorded here.
Result<ProcessorLayout, EffectGraphError> plan(const EffectKind& kind, float) {
  ProcessorLayout layout;
  layout.tag = ProcessorTag::expander;
  layout.mode = kind.mode;
  return layout;
}

Result<dsp::StorageSize, EffectGraphError> storage(const ProcessorLayout& layout) {
  // The mask keeps the table index within 0 to 3 whatever the upper bits of the mode hold.
  const std::uint64_t frames = kLookaheadFrames[layout.mode & 3];
  // Without lookahead there is no ring to count, so the record is the only allocation.
  if (frames == 0) return dsp::StorageSize{sizeof(Expander), 1};
  // One ring with four binary32 samples for each lookahead frame: 100 frames would give 400
  // samples, or 1600 bytes, besides the record.
  return record_with_rings(sizeof(Expander), 1, frames * 4);
}

// The shared studio build cannot serve here because this constructor takes the mode between the
// rate and the values. The tag and the value count are checked first, before anything is
// allocated.
ProcessorState build(const NodeLayout& layout, std::span<const double> v, float rate) {
  expect(layout, ProcessorTag::expander);
  check_studio_shape(ProcessorTag::expander, v.size());
  return std::make_unique<Expander>(rate, static_cast<LookaheadMode>(layout.processor.mode), v);
}

}  // namespace

// Only plan, storage and build are the kind's own; the remaining studio templates need no more of
// Expander than update, process_frame and reset.
constexpr KindDescriptor kExpander{RuntimeKind::studio,
                                   "expander",
                                   ProcessorTag::expander,
                                   kRows,
                                   nullptr,
                                   plan,
                                   storage,
                                   build,
                                   studio_rows::apply<Expander>,
                                   studio_rows::frame<Expander>,
                                   studio_rows::block<Expander>,
                                   no_op,
                                   studio_rows::clear<Expander>};

}  // namespace qz::fx::kinds
