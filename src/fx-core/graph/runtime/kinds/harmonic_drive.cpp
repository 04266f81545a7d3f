// The harmonic drive (studio variant 10): three bands driven at four times
// the rate.
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/multiband/drive.hpp"

namespace qz::fx::kinds {

namespace {

// Six shared rows come first, then five for each band in the order low, mid, high, and within a
// band always drive, curve, mix, level, protection. A band's field therefore sits at 6 + 5 * band
// + field: the mid mix is 6 + 5 * 1 + 2 = 13, and the last high row is 20. Keep the three groups
// alike when adding a control, since the processor gets positions and not names.
constexpr ParameterDomain kRows[] = {
    entry(P::low_crossover_hz, "Low crossover", "Hz", 30, 18000, 180, 24),
    entry(P::high_crossover_hz, "High crossover", "Hz", 80, 20000, 2800, 24),
    entry(P::mix, "Parallel mix", "linear", 0, 1, 1, 12),
    entry(P::gain_db, "Output gain", "dB", -18, 18, 0, 12),
    entry(P::drive_compensation, "Drive compensation", "linear", 0, 1, 0.55, 18),
    whole(P::drive_monitor, "Monitor band (0 = off)", "band", 0, 4, 0, 0),
    entry(P::low_drive_db, "Low drive", "dB", 0, 36, 3, 14),
    whole(P::low_drive_curve, "Low drive curve", "choice", 0, 2, 0, 0),
    entry(P::low_drive_mix, "Low drive mix", "linear", 0, 1, 0.22, 12),
    entry(P::low_drive_level_db, "Low level", "dB", -18, 18, 0, 12),
    entry(P::low_transient_protect, "Low transient protection", "linear", 0, 1, 0.3, 16),
    entry(P::mid_drive_db, "Mid drive", "dB", 0, 36, 8, 14),
    whole(P::mid_drive_curve, "Mid drive curve", "choice", 0, 2, 1, 0),
    entry(P::mid_drive_mix, "Mid drive mix", "linear", 0, 1, 0.45, 12),
    entry(P::mid_drive_level_db, "Mid level", "dB", -18, 18, 0, 12),
    entry(P::mid_transient_protect, "Mid transient protection", "linear", 0, 1, 0.4, 16),
    entry(P::high_drive_db, "High drive", "dB", 0, 36, 4, 14),
    whole(P::high_drive_curve, "High drive curve", "choice", 0, 2, 2, 0),
    entry(P::high_drive_mix, "High drive mix", "linear", 0, 1, 0.2, 12),
    entry(P::high_drive_level_db, "High level", "dB", -18, 18, 0, 12),
    entry(P::high_transient_protect, "High transient protection", "linear", 0, 1, 0.2, 16),
};

}  // namespace

// The unrated row fits as long as the processor keeps its working state inside the record: the
// planned storage is sizeof(HarmonicDrive) at every sample rate.
constexpr KindDescriptor kHarmonicDrive =
    studio_row<HarmonicDrive, ProcessorTag::harmonic_drive>("harmonic_drive", kRows);

}  // namespace qz::fx::kinds
