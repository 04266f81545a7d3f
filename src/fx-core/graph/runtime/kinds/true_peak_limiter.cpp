// The true-peak limiter (studio variant 16); its lookahead lives in its record.
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/loudness/true_peak_limiter.hpp"

namespace qz::fx::kinds {

namespace {

// The ceiling's range ends at 0, so a request for +3 dBTP is stored as 0 and one for -30 as -24.
constexpr ParameterDomain kRows[] = {
    entry(P::input_trim_db, "Input trim", "dB", -24, 24, 0, 0),
    entry(P::ceiling_dbtp, "Ceiling", "dBTP", -24, 0, -1, 0),
    entry(P::release_ms, "Release", "ms", 5, 500, 75, 15),
    entry(P::hold_ms, "Hold", "ms", 0, 200, 0, 0),
    entry(P::program_release, "Program release", "linear", 0, 1, 0.35, 15),
    entry(P::gain_contour, "Gain contour", "linear", 0, 1, 0.65, 15),
    entry(P::stereo_link, "Stereo link", "linear", 0, 1, 1, 15),
    entry(P::release_link, "Release link", "linear", 0, 1, 1, 15),
};

}  // namespace

// The tag is called limiter while the type, the name and the kind code say true_peak_limiter; all
// of them mean this one processor.
constexpr KindDescriptor kTruePeakLimiter =
    studio_row<TruePeakLimiter, ProcessorTag::limiter>("true_peak_limiter", kRows);

}  // namespace qz::fx::kinds
