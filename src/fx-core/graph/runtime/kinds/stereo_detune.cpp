// The stereo detune (studio variant 13).
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/spatial/detune.hpp"

namespace qz::fx::kinds {

namespace {

// The order is not grouped by voice: the two detunes sit at indices 2 and 3, voice A's delay,
// level and pan at 4 to 6, voice B's at 7 to 9. Values travel by index, so regrouping the rows
// would hand them to the wrong voice. The input source is a whole-number choice, so a target of
// 0.6 is rounded to 1.
constexpr ParameterDomain kRows[] = {
    entry(P::detune_dry, "Dry level", "linear", 0, 1.5, 1, 12),
    entry(P::detune_wet, "Wet level", "linear", 0, 1.5, 1, 12),
    entry(P::voice_a_detune, "Voice A detune", "cent", -50, 50, -9, 16),
    entry(P::voice_b_detune, "Voice B detune", "cent", -50, 50, 12, 16),
    entry(P::voice_a_delay_ms, "Voice A delay", "ms", 6, 120, 17, 0),
    entry(P::voice_a_level, "Voice A level", "linear", 0, 1, 0.28, 12),
    entry(P::voice_a_pan, "Voice A pan", "linear", -1, 1, -0.84, 12),
    entry(P::voice_b_delay_ms, "Voice B delay", "ms", 6, 120, 28, 0),
    entry(P::voice_b_level, "Voice B level", "linear", 0, 1, 0.28, 12),
    entry(P::voice_b_pan, "Voice B pan", "linear", -1, 1, 0.84, 12),
    entry(P::low_cut_hz, "Wet low cut", "Hz", 0, 900, 130, 20),
    entry(P::high_cut_hz, "Wet high cut", "Hz", 1200, 18000, 8800, 20),
    entry(P::detune_drift_cents, "Drift", "cent", 0, 12, 1.5, 18),
    entry(P::lfo_rate_hz, "Drift rate", "Hz", 0.05, 2.5, 0.31, 18),
    entry(P::detune_protection, "Transient protection", "linear", 0, 1, 0.45, 18),
    entry(P::duck_release_ms, "Protection release", "ms", 12, 240, 68, 18),
    whole(P::detune_source, "Input source", "choice", 0, 1, 0, 0),
};

}  // namespace

// The tag given here and the type beside it must describe the same processor, since the node's
// state is built as that type.
constexpr KindDescriptor kStereoDetune =
    studio_row_rated<StereoDetune, ProcessorTag::stereo_detune>("stereo_detune", kRows);

}  // namespace qz::fx::kinds
