// Stereo tremolo (studio variant 6, mode 0).
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/tremolo/motion.hpp"

namespace qz::fx::kinds {

namespace {

// These seven rows give build seven values, and check_studio_shape is handed that count, so a row
// can't be added here alone.
constexpr ParameterDomain kRows[] = {
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.02, 30, 3.8, 20),
    entry(P::depth, "Depth", "linear", 0, 1, 0.55, 20),
    entry(P::wave_shape, "Wave shape", "linear", 0, 1, 0, 20),
    entry(P::pulse_width, "Wave symmetry", "linear", 0.1, 0.9, 0.5, 20),
    entry(P::stereo_phase, "Stereo LFO phase", "degrees", 0, 180, 0, 20),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 1, 15),
    entry(P::cycle_beats, "Cycle in beats (0 = Hz)", "beats", 0, 8, 0, 0),
};

// Called once per node by build_nodes, through the row. Both checks run before the processor is
// constructed, so a layout planned for another processor stops here. The span views an array on
// the caller's stack and is valid only during this call.
ProcessorState build(const NodeLayout& layout, std::span<const double> v, float rate) {
  expect(layout, ProcessorTag::stereo_motion);
  check_studio_shape(ProcessorTag::stereo_motion, v.size());
  return std::make_unique<StereoMotion>(rate, v, StereoMotion::kTremolo);
}

}  // namespace

// The row is written out by hand because kTremolo has to reach both the rated entry and build, and
// the two must name the same mode. The no_op means this kind has nothing to settle after a
// smoothing reset.
constexpr KindDescriptor kStereoTremolo{RuntimeKind::studio,
                                        "stereo_tremolo",
                                        ProcessorTag::stereo_motion,
                                        kRows,
                                        nullptr,
                                        rated<ProcessorTag::stereo_motion, StereoMotion::kTremolo>,
                                        one_record<StereoMotion>,
                                        build,
                                        studio_rows::apply<StereoMotion>,
                                        studio_rows::frame<StereoMotion>,
                                        studio_rows::block<StereoMotion>,
                                        no_op,
                                        studio_rows::clear<StereoMotion>};

}  // namespace qz::fx::kinds
