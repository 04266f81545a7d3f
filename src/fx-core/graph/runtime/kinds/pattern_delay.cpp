// The pattern delay (studio variant 1): eight tempo-locked taps.
#include "fx-core/delay/pattern_delay.hpp"
#include "fx-core/graph/runtime/kinds/kind.hpp"

namespace qz::fx::kinds {

namespace {

// Fourteen shared rows come first, then time, level and pan for each of the eight taps, A to H.
// Tap times are in beats: at the default beat of 360 ms, tap A at 0.5 beats is 180 ms and tap D at
// 1.5 beats is 540 ms, before any timing division. Taps E to H have a level of 0, so four taps
// sound by default. The feedback tap is a zero-based index, so its default of 2 is the third tap,
// C. Feedback ends at 0.94, short of the unity gain at which repeats would no longer fade.
constexpr ParameterDomain kRows[] = {
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.3, 18),
    entry(P::base_delay_ms, "Beat time", "ms", 20, 1500, 360, 0),
    whole(P::pattern_division, "Timing division", "index", 0, 7, 0, 0),
    entry(P::feedback, "Feedback", "linear", 0, 0.94, 0.28, 22),
    whole(P::pattern_feedback_tap, "Feedback tap", "index", 0, 7, 2, 0),
    entry(P::crossfeed, "Cross feedback", "linear", 0, 1, 0.25, 22),
    entry(P::pattern_feedback_low_hz, "Feedback low cut", "Hz", 0, 1500, 90, 0),
    entry(P::damping_hz, "Feedback lowpass", "Hz", 0, 20000, 6600, 0),
    entry(P::low_cut_hz, "Wet low cut", "Hz", 0, 1800, 70, 0),
    entry(P::high_cut_hz, "Wet high cut", "Hz", 0, 20000, 0, 0),
    entry(P::duck_db, "Ducking depth", "dB", 0, 24, 3, 22),
    entry(P::duck_release_ms, "Ducking release", "ms", 30, 1800, 190, 24),
    entry(P::width, "Stereo width", "linear", 0, 2, 1, 0),
    entry(P::gain_db, "Wet trim", "dB", -18, 6, -1.5, 18),
    entry(P::tap_a_time, "Tap A time", "beats", 0.125, 4, 0.5, 0),
    entry(P::tap_a_level, "Tap A level", "linear", 0, 1, 0.84, 18),
    entry(P::tap_a_pan, "Tap A pan", "linear", -1, 1, -0.6, 18),
    entry(P::tap_b_time, "Tap B time", "beats", 0.125, 4, 0.75, 0),
    entry(P::tap_b_level, "Tap B level", "linear", 0, 1, 0.39, 18),
    entry(P::tap_b_pan, "Tap B pan", "linear", -1, 1, 0.65, 18),
    entry(P::tap_c_time, "Tap C time", "beats", 0.125, 4, 1, 0),
    entry(P::tap_c_level, "Tap C level", "linear", 0, 1, 0.53, 18),
    entry(P::tap_c_pan, "Tap C pan", "linear", -1, 1, 0, 18),
    entry(P::tap_d_time, "Tap D time", "beats", 0.125, 4, 1.5, 0),
    entry(P::tap_d_level, "Tap D level", "linear", 0, 1, 0.26, 18),
    entry(P::tap_d_pan, "Tap D pan", "linear", -1, 1, 0.8, 18),
    entry(P::tap_e_time, "Tap E time", "beats", 0.125, 4, 2, 0),
    entry(P::tap_e_level, "Tap E level", "linear", 0, 1, 0, 18),
    entry(P::tap_e_pan, "Tap E pan", "linear", -1, 1, -0.7, 18),
    entry(P::tap_f_time, "Tap F time", "beats", 0.125, 4, 2.5, 0),
    entry(P::tap_f_level, "Tap F level", "linear", 0, 1, 0, 18),
    entry(P::tap_f_pan, "Tap F pan", "linear", -1, 1, 0.65, 18),
    entry(P::tap_g_time, "Tap G time", "beats", 0.125, 4, 3, 0),
    entry(P::tap_g_level, "Tap G level", "linear", 0, 1, 0, 18),
    entry(P::tap_g_pan, "Tap G pan", "linear", -1, 1, -0.45, 18),
    entry(P::tap_h_time, "Tap H time", "beats", 0.125, 4, 4, 0),
    entry(P::tap_h_level, "Tap H level", "linear", 0, 1, 0, 18),
    entry(P::tap_h_pan, "Tap H pan", "linear", -1, 1, 0.35, 18),
};

}  // namespace

// Adding or removing a tap means changing its three rows together, along with the upper bound of 7
// on the feedback tap index.
constexpr KindDescriptor kPatternDelay =
    studio_row_rated<PatternDelay, ProcessorTag::pattern_delay>("pattern_delay", kRows);

}  // namespace qz::fx::kinds
