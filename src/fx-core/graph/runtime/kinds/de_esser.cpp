// The de-esser (studio variant 4).
#include "fx-core/dynamics/sibilance.hpp"
#include "fx-core/graph/runtime/kinds/kind.hpp"

namespace qz::fx::kinds {

namespace {

// The frequency range does not follow the sample rate: 172800 Hz is far above the 24000 Hz Nyquist
// limit of a 48000 Hz stream, so a value within the range is not thereby below Nyquist. The ratio
// starts at 1, which keeps 1 / ratio finite.
constexpr ParameterDomain kRows[] = {
    entry(P::frequency, "Frequency", "Hz", 650, 172800, 7000, 18),
    entry(P::q, "Q", "Q", 0.25, 10, 1.8, 18),
    entry(P::threshold_db, "Threshold", "dBFS", -90, 0, -25, 12),
    entry(P::ratio, "Ratio", "ratio", 1, 40, 5, 12),
    entry(P::range_db, "Maximum reduction", "dB", 0, 36, 10, 12),
    entry(P::attack_ms, "Attack", "ms", 0.1, 100, 1.5, 12),
    entry(P::release_ms, "Release", "ms", 5, 1000, 60, 15),
    entry(P::knee_db, "Knee", "dB", 0, 24, 6, 12),
    entry(P::detector_ms, "RMS average", "ms", 0.3, 40, 3, 12),
    entry(P::stereo_link, "Stereo link", "linear", 0, 1, 1, 12),
    entry(P::split_mix, "Split band only", "linear", 0, 1, 1, 12),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 1, 12),
    whole(P::listen_key, "Listen to sidechain", "boolean", 0, 1, 0, 5),
};

}  // namespace

// Type and tag are named separately here, so change them together.
constexpr KindDescriptor kDeEsser = studio_row<DeEsser, ProcessorTag::de_esser>("de_esser", kRows);

}  // namespace qz::fx::kinds
