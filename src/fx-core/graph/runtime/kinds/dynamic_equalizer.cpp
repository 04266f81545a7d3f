// The dynamic equaliser (studio variant 17).
#include "fx-core/dynamics/dynamic_eq.hpp"
#include "fx-core/graph/runtime/kinds/kind.hpp"

namespace qz::fx::kinds {

namespace {

// Static gain and dynamic range are both signed and span -18 to 18 dB, so either may boost or cut.
// By default the gain is 0 dB and the range -6 dB. The detector average begins at 0.5 ms and so
// never reaches a zero time constant.
constexpr ParameterDomain kRows[] = {
    entry(P::frequency, "Frequency", "Hz", 20, 20000, 2800, 12),
    entry(P::q, "Q", "Q", 0.35, 24, 2, 12),
    entry(P::gain_db, "Static gain", "dB", -18, 18, 0, 12),
    entry(P::range_db, "Dynamic range", "dB", -18, 18, -6, 12),
    entry(P::threshold_db, "Threshold", "dBFS", -84, 0, -24, 12),
    entry(P::ratio, "Ratio", "ratio", 1, 20, 2.5, 12),
    entry(P::knee_db, "Knee", "dB", 0, 24, 6, 12),
    entry(P::attack_ms, "Attack", "ms", 0.1, 200, 8, 12),
    entry(P::release_ms, "Release", "ms", 5, 2000, 110, 12),
    entry(P::rms_blend, "Peak/RMS blend", "linear", 0, 1, 1, 12),
    entry(P::detector_ms, "RMS average", "ms", 0.5, 100, 12, 12),
    entry(P::stereo_link, "Stereo link", "linear", 0, 1, 1, 12),
    whole(P::listen_key, "Listen to sidechain", "boolean", 0, 1, 0, 5),
};

}  // namespace

// Evaluated at compile time, so the descriptor needs no start-up code.
constexpr KindDescriptor kDynamicEqualizer =
    studio_row<DynamicEq, ProcessorTag::dynamic_equalizer>("dynamic_equalizer", kRows);

}  // namespace qz::fx::kinds
