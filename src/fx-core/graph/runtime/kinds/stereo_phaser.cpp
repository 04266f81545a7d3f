// The stereo phaser (studio variant 21); its stages live in its record.
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/spatial/phaser.hpp"

namespace qz::fx::kinds {

namespace {

// Feedback may be negative, and a request outside the range stops at the nearer end, so -2 becomes
// -0.88. The stage row is a whole-number selector from 0 to 3; a target is clamped first and
// rounded afterwards, so 2.5 becomes 3 and 7 becomes 3. The selector has no in-between values for
// a control to ask for.
constexpr ParameterDomain kRows[] = {
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.05, 12, 0.45, 24),
    entry(P::depth, "Depth", "linear", 0, 1, 0.65, 24),
    entry(P::feedback, "Feedback", "linear", -0.88, 0.88, 0.35, 16),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.5, 16),
    whole(P::phaser_stages, "Stages", "count", 0, 3, 1, 0),
    entry(P::frequency, "Centre frequency", "Hz", 80, 6000, 870, 22),
    entry(P::wave_shape, "Wave shape", "linear", 0, 1, 0.18, 22),
    entry(P::cycle_beats, "Cycle in beats (0 = Hz)", "beats", 0, 16, 0, 0),
    entry(P::phaser_spread, "Notch spread", "oct", 0, 3, 0.45, 24),
    entry(P::stereo_phase, "Stereo LFO phase", "degrees", 0, 180, 78, 24),
    entry(P::phaser_stereo_offset, "Stereo offset", "semitones", -12, 12, 0, 24),
    entry(P::damping_hz, "Feedback lowpass", "Hz", 180, 18000, 6400, 20),
    entry(P::low_cut_hz, "Feedback low cut", "Hz", 0, 800, 0, 18),
    entry(P::gain_db, "Output gain", "dB", -12, 12, 0, 18),
    entry(P::phaser_envelope, "Envelope amount", "linear", -1, 1, 0, 24),
    entry(P::release_ms, "Envelope release", "ms", 25, 900, 165, 24),
};

}  // namespace

// Only the type, tag, name and rows differ from kind to kind here; the helper supplies the
// functions the runtime calls through the row.
constexpr KindDescriptor kStereoPhaser = studio_row<StereoPhaser, ProcessorTag::stereo_phaser>("stereo_phaser", kRows);

}  // namespace qz::fx::kinds
