// Saturation (studio variant 9): a waveshaper at four times the rate.
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/saturation/saturation.hpp"

namespace qz::fx::kinds {

namespace {

// Drive and output gain are in decibels, so the default drive of 7 dB is a gain of about 2.24. The
// bias range is symmetrical around 0, its default. The compensation and the mix are plain
// fractions from 0 to 1.
constexpr ParameterDomain kRows[] = {
    entry(P::drive_db, "Drive", "dB", -12, 36, 7, 12),
    entry(P::bias, "Bias", "linear", -0.65, 0.65, 0, 15),
    entry(P::saturation_shape, "Curve shape", "linear", 0, 1, 0.25, 15),
    entry(P::low_cut_hz, "Low cut", "Hz", 0, 3000, 15, 20),
    entry(P::high_cut_hz, "High cut", "Hz", 1000, 172800, 18000, 20),
    entry(P::drive_compensation, "Drive compensation", "linear", 0, 1, 0.45, 12),
    entry(P::gain_db, "Output gain", "dB", -30, 18, 0, 12),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 1, 15),
};

}  // namespace

constexpr KindDescriptor kSaturation = studio_row<Saturation, ProcessorTag::saturation>("saturation", kRows);

}  // namespace qz::fx::kinds
