// The multiband compressor (studio variant 18).
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/multiband/compressor.hpp"

namespace qz::fx::kinds {

namespace {

// Five rows for the whole effect are followed by nine for each band, 32 in all, with the nine in
// the same order for low, mid and high. The default times shorten as the band rises: attack is 24,
// 12 and 4 ms, release 160, 110 and 75 ms. Low notes need the longer ones, since one cycle at 50
// Hz already lasts 20 ms. The crossover ranges overlap, so the bounds of one row say nothing about
// which crossover is the higher. A ratio starts at 1, which means no compression.
constexpr ParameterDomain kRows[] = {
    entry(P::low_crossover_hz, "Low crossover", "Hz", 30, 18000, 180, 24),
    entry(P::high_crossover_hz, "High crossover", "Hz", 80, 20000, 2800, 24),
    entry(P::mix, "Parallel mix", "linear", 0, 1, 1, 12),
    entry(P::stereo_link, "Stereo link", "linear", 0, 1, 1, 12),
    whole(P::listen_band, "Solo band (0 = off)", "band", 0, 3, 0, 0),
    entry(P::low_threshold_db, "Low threshold", "dBFS", -80, 0, -24, 12),
    entry(P::low_ratio, "Low ratio", "ratio", 1, 20, 2.5, 12),
    entry(P::low_attack_ms, "Low attack", "ms", 0.1, 250, 24, 12),
    entry(P::low_release_ms, "Low release", "ms", 5, 2500, 160, 12),
    entry(P::low_knee_db, "Low knee", "dB", 0, 24, 6, 12),
    entry(P::low_range_db, "Low range", "dB", 0, 36, 12, 12),
    entry(P::low_makeup_db, "Low makeup", "dB", -18, 18, 0, 12),
    entry(P::low_rms_blend, "Low peak/RMS blend", "linear", 0, 1, 0.8, 12),
    entry(P::low_detector_ms, "Low RMS average", "ms", 0.5, 100, 18, 12),
    entry(P::mid_threshold_db, "Mid threshold", "dBFS", -80, 0, -22, 12),
    entry(P::mid_ratio, "Mid ratio", "ratio", 1, 20, 2, 12),
    entry(P::mid_attack_ms, "Mid attack", "ms", 0.1, 250, 12, 12),
    entry(P::mid_release_ms, "Mid release", "ms", 5, 2500, 110, 12),
    entry(P::mid_knee_db, "Mid knee", "dB", 0, 24, 6, 12),
    entry(P::mid_range_db, "Mid range", "dB", 0, 36, 12, 12),
    entry(P::mid_makeup_db, "Mid makeup", "dB", -18, 18, 0, 12),
    entry(P::mid_rms_blend, "Mid peak/RMS blend", "linear", 0, 1, 0.8, 12),
    entry(P::mid_detector_ms, "Mid RMS average", "ms", 0.5, 100, 12, 12),
    entry(P::high_threshold_db, "High threshold", "dBFS", -80, 0, -26, 12),
    entry(P::high_ratio, "High ratio", "ratio", 1, 20, 2.5, 12),
    entry(P::high_attack_ms, "High attack", "ms", 0.1, 250, 4, 12),
    entry(P::high_release_ms, "High release", "ms", 5, 2500, 75, 12),
    entry(P::high_knee_db, "High knee", "dB", 0, 24, 6, 12),
    entry(P::high_range_db, "High range", "dB", 0, 36, 12, 12),
    entry(P::high_makeup_db, "High makeup", "dB", -18, 18, 0, 12),
    entry(P::high_rms_blend, "High peak/RMS blend", "linear", 0, 1, 0.65, 12),
    entry(P::high_detector_ms, "High RMS average", "ms", 0.5, 100, 6, 12),
};

}  // namespace

// The processor type and its tag are template arguments and must belong together, as the tag is
// what identifies the state held by a node. Being constexpr, the descriptor and its rows are fixed
// at compile time.
constexpr KindDescriptor kMultibandCompressor =
    studio_row<MultibandCompressor, ProcessorTag::multiband>("multiband_compressor", kRows);

}  // namespace qz::fx::kinds
