// The envelope filter (studio variant 15).
#include "fx-core/dynamics/envelope.hpp"
#include "fx-core/graph/runtime/kinds/kind.hpp"

namespace qz::fx::kinds {

namespace {

// Row order is a contract: the processor receives its values as a bare span in this order, without
// names, so a row inserted or moved here shifts what EnvelopeFilter reads at each index. The
// number of rows counts too, because the shared studio build hands the value count to
// check_studio_shape before it constructs anything.
constexpr ParameterDomain kRows[] = {
    entry(P::frequency, "Base cutoff", "Hz", 45, 1800, 115, 14),
    entry(P::envelope_span, "Sweep range", "octaves", 0, 5, 3.75, 14),
    entry(P::q, "Q", "Q", 0.5, 7.5, 1.9, 12),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.84, 10),
    entry(P::envelope_morph, "Filter morph", "linear", -1, 1, -0.3, 12),
    whole(P::envelope_direction, "Sweep down", "", 0, 1, 0, 0),
    entry(P::envelope_body_hz, "Body protection", "Hz", 0, 380, 145, 16),
    entry(P::gain_db, "Wet trim", "dB", -18, 9, -1, 12),
    entry(P::threshold_db, "Sensitivity", "dBFS", -54, 0, -24, 14),
    entry(P::attack_ms, "Attack", "ms", 0.5, 100, 3.2, 14),
    entry(P::release_ms, "Release", "ms", 18, 850, 160, 14),
    entry(P::envelope_contour, "Sweep contour", "linear", 0, 1, 0.6, 14),
    entry(P::stereo_link, "Stereo link", "linear", 0, 1, 1, 10),
    entry(P::low_cut_hz, "Sidechain low cut", "Hz", 0, 1200, 45, 0),
    entry(P::high_cut_hz, "Sidechain high cut", "Hz", 0, 12000, 3600, 0),
    entry(P::rms_blend, "Peak/RMS blend", "linear", 0, 1, 0.26, 14),
    entry(P::detector_ms, "RMS average", "ms", 2, 100, 16, 14),
    whole(P::listen_key, "Listen to sidechain", "boolean", 0, 1, 0, 0),
};

}  // namespace

// The plan carries the tag alone and the storage is one allocation of sizeof(EnvelopeFilter), so a
// buffer added to the processor outside its record would need another storage hook.
constexpr KindDescriptor kEnvelopeFilter =
    studio_row<EnvelopeFilter, ProcessorTag::envelope_filter>("envelope_filter", kRows);

}  // namespace qz::fx::kinds
