// The studio stereo chorus (variant 8), apart from the inline chorus.
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/spatial/chorus.hpp"

namespace qz::fx::kinds {

namespace {

// A cycle of 0 beats leaves the LFO on its rate in Hz, where the default of 0.65 gives a cycle of
// about 1.54 s. Any other value sets the cycle in beats. Several identifiers also occur in the
// inline chorus's table, but with other bounds, such as a base delay of 2 to 48 ms instead of 1 to
// 30.
constexpr ParameterDomain kRows[] = {
    whole(P::voices, "Voices", "voices", 1, 4, 3, 0),
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.02, 12, 0.65, 0),
    entry(P::mod_depth_ms, "Modulation depth", "ms", 0, 12, 3.2, 0),
    entry(P::base_delay_ms, "Base delay", "ms", 2, 48, 9, 0),
    entry(P::tap_spread_ms, "Tap spread", "ms", 0, 18, 7, 0),
    entry(P::spread, "Voice spread", "linear", 0, 1, 0.9, 0),
    entry(P::stereo_phase, "Stereo LFO phase", "degrees", 0, 180, 110, 0),
    entry(P::wave_shape, "LFO shape", "linear", 0, 1, 0, 0),
    entry(P::drift, "Drift", "linear", 0, 1, 0.18, 0),
    entry(P::low_cut_hz, "Wet low cut", "Hz", 0, 2400, 120, 0),
    entry(P::high_cut_hz, "Wet high cut", "Hz", 0, 20000, 9600, 0),
    entry(P::width, "Stereo width", "linear", 0, 2, 1, 0),
    entry(P::gain_db, "Wet trim", "dB", -18, 12, 0, 0),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.36, 0),
    entry(P::cycle_beats, "Cycle in beats (0 = Hz)", "beats", 0, 16, 0, 0),
};

}  // namespace

// Has its own tag and name, so it stays distinct from kChorus.
constexpr KindDescriptor kStereoChorus =
    studio_row_rated<StereoChorus, ProcessorTag::stereo_chorus>("stereo_chorus", kRows);

}  // namespace qz::fx::kinds
