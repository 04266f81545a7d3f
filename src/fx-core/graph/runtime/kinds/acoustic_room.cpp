// The acoustic room (studio variant 3): a room built from eighteen values.
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/spatial/room.hpp"

namespace qz::fx::kinds {

namespace {

// After the unit come minimum, maximum and default: the decay time runs from 0.15 to 16 s and
// starts at 1.5 s. The low crossover ends at 700 Hz and the high one begins at 1100 Hz, so values
// within these ranges cannot cross. The wet low cut can be 0; the wet high cut goes no lower than
// 900 Hz.
constexpr ParameterDomain kRows[] = {
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.25, 18),
    entry(P::decay_seconds, "Decay time", "s", 0.15, 16, 1.5, 38),
    entry(P::predelay_ms, "Pre-delay", "ms", 0, 250, 18, 0),
    entry(P::room_size, "Room size", "×", 0.5, 2, 0.92, 0),
    entry(P::early_width, "Early width", "linear", 0, 2, 0.72, 22),
    entry(P::late_mix, "Early/late balance", "linear", 0, 1, 0.68, 22),
    entry(P::diffusion, "Diffusion", "linear", 0, 1, 0.75, 24),
    entry(P::width, "Stereo width", "linear", 0, 2, 1.18, 22),
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.02, 4, 0.46, 24),
    entry(P::mod_depth_ms, "Modulation depth", "ms", 0, 2, 0.2, 24),
    entry(P::low_decay_ratio, "Low decay ratio", "×", 0.2, 2, 0.82, 38),
    entry(P::low_crossover_hz, "Low crossover", "Hz", 60, 700, 225, 32),
    entry(P::high_decay_ratio, "High decay ratio", "×", 0.2, 2, 0.55, 38),
    entry(P::high_crossover_hz, "High crossover", "Hz", 1100, 14000, 4100, 32),
    entry(P::low_cut_hz, "Wet low cut", "Hz", 0, 1800, 95, 22),
    entry(P::high_cut_hz, "Wet high cut", "Hz", 900, 20000, 9800, 22),
    entry(P::duck_db, "Ducking depth", "dB", 0, 24, 4, 22),
    entry(P::duck_release_ms, "Ducking release", "ms", 30, 1800, 230, 24),
};

}  // namespace

// The descriptor refers to the rows, which have static storage and so outlive every use of it.
constexpr KindDescriptor kAcousticRoom = studio_row_rated<AcousticRoom, ProcessorTag::acoustic_room>(
    "acoustic_room", kRows, record_and_layout<AcousticRoom, Room>);

}  // namespace qz::fx::kinds
