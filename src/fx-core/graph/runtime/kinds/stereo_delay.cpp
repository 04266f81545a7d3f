// The stereo delay (studio variant 0).
#include "fx-core/delay/stereo_delay.hpp"
#include "fx-core/graph/runtime/kinds/kind.hpp"

namespace qz::fx::kinds {

namespace {

// Processors receive their values by position, in the order of the node's parameters, so these
// rows can't be reordered on their own. set_parameter_target clamps a request to the row's range:
// a feedback of 1.2 becomes 0.97. At 120 bpm the beat maximum of 4 lasts 2000 ms, the same as the
// millisecond maximum.
constexpr ParameterDomain kRows[] = {
    entry(P::left_delay_ms, "Left time", "ms", 1, 2000, 340, 0),
    entry(P::right_delay_ms, "Right time", "ms", 1, 2000, 435, 0),
    entry(P::feedback, "Feedback", "linear", 0, 0.97, 0.38, 15),
    entry(P::crossfeed, "Cross feedback", "linear", 0, 1, 0.35, 15),
    entry(P::low_cut_hz, "Wet low cut", "Hz", 0, 3000, 95, 15),
    entry(P::high_cut_hz, "Wet high cut", "Hz", 200, 172800, 6500, 15),
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.02, 8, 0.4, 25),
    entry(P::mod_depth_ms, "Modulation depth", "ms", 0, 6, 0.22, 25),
    entry(P::stereo_phase, "Stereo LFO phase", "degrees", 0, 180, 90, 25),
    entry(P::duck_db, "Ducking depth", "dB", 0, 30, 0, 15),
    entry(P::duck_release_ms, "Ducking release", "ms", 20, 2000, 250, 15),
    entry(P::width, "Stereo width", "linear", 0, 2, 1, 15),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.25, 15),
    entry(P::left_beats, "Left time in beats (0 = ms)", "beats", 0, 4, 0, 0),
    entry(P::right_beats, "Right time in beats (0 = ms)", "beats", 0, 4, 0, 0),
};

}  // namespace

// Nodes keep a pointer to this row for as long as they live, which its namespace-scope lifetime
// allows.
constexpr KindDescriptor kStereoDelay =
    studio_row_rated<StereoDelay, ProcessorTag::stereo_delay>("stereo_delay", kRows);

}  // namespace qz::fx::kinds
