// The transient shaper (studio variant 5).
#include "fx-core/dynamics/transient.hpp"
#include "fx-core/graph/runtime/kinds/kind.hpp"

namespace qz::fx::kinds {

namespace {

// Requests outside a range are clamped, not refused: an attack of 0.05 ms becomes 0.15 ms, so the
// attack time can't be set to zero.
constexpr ParameterDomain kRows[] = {
    entry(P::attack_gain_db, "Attack gain", "dB", -18, 18, 4, 15),
    entry(P::sustain_gain_db, "Sustain gain", "dB", -18, 18, 0, 15),
    entry(P::attack_ms, "Attack", "ms", 0.15, 15, 1.8, 15),
    entry(P::release_ms, "Release", "ms", 20, 350, 45, 15),
    entry(P::stereo_link, "Stereo link", "linear", 0, 1, 1, 15),
    entry(P::low_cut_hz, "Detector low cut", "Hz", 0, 3000, 0, 15),
    entry(P::gain_db, "Output gain", "dB", -24, 12, 0, 15),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 1, 15),
};

}  // namespace

// The quoted name is the kind's text name; lookup goes by kind code.
constexpr KindDescriptor kTransientShaper =
    studio_row<TransientShaper, ProcessorTag::transient_shaper>("transient_shaper", kRows);

}  // namespace qz::fx::kinds
