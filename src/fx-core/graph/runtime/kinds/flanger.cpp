// The flanger (studio variant 7).
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/spatial/flanger.hpp"

namespace qz::fx::kinds {

namespace {

// Flanger reads these values by position, so the order here must match its constructor and its
// update.
constexpr ParameterDomain kRows[] = {
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.02, 8, 0.24, 25),
    entry(P::base_delay_ms, "Base delay", "ms", 0.4, 12, 3.8, 50),
    entry(P::mod_depth_ms, "Modulation depth", "ms", 0, 8, 2.9, 50),
    entry(P::feedback, "Feedback", "linear", -0.95, 0.95, 0.5, 25),
    entry(P::damping_hz, "Feedback lowpass", "Hz", 200, 172800, 7000, 25),
    entry(P::stereo_phase, "Stereo LFO phase", "degrees", 0, 180, 90, 25),
    whole(P::invert_wet, "Invert wet", "boolean", 0, 1, 0, 15),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.5, 15),
};

}  // namespace

// The rated row stores the sample rate in the layout, because storage then asks Flanger::layout
// for the ring sizes at that rate and adds the record itself. An error from that call is passed
// on.
constexpr KindDescriptor kFlanger = studio_row_rated<Flanger, ProcessorTag::flanger>("flanger", kRows);

}  // namespace qz::fx::kinds
