// The octave synth (studio variant 12); its pitch detector lives in its record.
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/octave/synth.hpp"

namespace qz::fx::kinds {

namespace {

// By default the dry signal is at full level, the two lower octaves are mixed in at 0.55 and 0.2,
// and the upper one is silent. The lowest tracking bound of 24 Hz has a period of about 42 ms,
// against about 2.3 ms at 440 Hz. The two tracking ranges overlap between 65 and 210 Hz, so their
// order does not follow from the rows.
constexpr ParameterDomain kRows[] = {
    entry(P::octave_dry, "Dry level", "linear", 0, 1.5, 1, 8),
    entry(P::octave_down_one, "One octave down", "linear", 0, 1.5, 0.55, 8),
    entry(P::octave_down_two, "Two octaves down", "linear", 0, 1.5, 0.2, 8),
    entry(P::octave_up, "One octave up", "linear", 0, 1.5, 0, 8),
    entry(P::octave_sub_color, "Sub colour", "linear", 0, 1, 0.28, 12),
    entry(P::octave_upper_color, "Upper colour", "linear", 0, 1, 0.38, 12),
    entry(P::octave_sub_cut_hz, "Sub low cut", "Hz", 0, 60, 18, 18),
    entry(P::octave_wet_cutoff_hz, "Voice cutoff", "Hz", 80, 8000, 2400, 18),
    entry(P::tracking_low_hz, "Tracking low", "Hz", 24, 210, 27, 14),
    entry(P::tracking_high_hz, "Tracking high", "Hz", 65, 440, 350, 14),
    entry(P::tracking_confidence, "Tracking confidence", "linear", 0.6, 0.98, 0.88, 14),
    entry(P::tracking_floor_db, "Tracking floor", "dBFS", -75, -12, -48, 14),
    entry(P::attack_ms, "Follower attack", "ms", 1, 120, 8, 12),
    entry(P::release_ms, "Follower release", "ms", 10, 750, 100, 12),
    entry(P::octave_glide_ms, "Glide", "ms", 0, 140, 14, 12),
};

}  // namespace

// No storage function is passed, unlike for the resonance suppressor.
constexpr KindDescriptor kOctaveSynth = studio_row<OctaveSynth, ProcessorTag::octave>("octave_synth", kRows);

}  // namespace qz::fx::kinds
