// The rotary speaker (studio variant 20).
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/spatial/rotary.hpp"

namespace qz::fx::kinds {

namespace {

// Slow speeds end at 2.5 Hz, where fast speeds begin, so within bounds a rotor's slow speed cannot
// exceed its fast one. By default the horn turns at 0.88 or 6.65 Hz, about 53 or 399 turns a
// minute. The drum's default acceleration is 1250 ms against the horn's 270, so the two rotors
// reach speed at different moments. The mode is a whole number from 0 to 2.
constexpr ParameterDomain kRows[] = {
    whole(P::rotary_mode, "Rotor speed", "mode", 0, 2, 0, 0),
    entry(P::rotor_balance, "Horn/drum balance", "linear", -1, 1, 0, 16),
    entry(P::rotary_doppler, "Doppler amount", "linear", 0, 1, 1, 25),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 1, 18),
    entry(P::horn_slow_hz, "Horn slow speed", "Hz", 0.1, 2.5, 0.88, 0),
    entry(P::horn_fast_hz, "Horn fast speed", "Hz", 2.5, 12, 6.65, 0),
    entry(P::horn_acceleration_ms, "Horn acceleration", "ms", 30, 6000, 270, 0),
    entry(P::horn_deceleration_ms, "Horn deceleration", "ms", 30, 6000, 480, 0),
    entry(P::drum_slow_hz, "Drum slow speed", "Hz", 0.1, 2.5, 0.68, 0),
    entry(P::drum_fast_hz, "Drum fast speed", "Hz", 2.5, 12, 5.95, 0),
    entry(P::drum_acceleration_ms, "Drum acceleration", "ms", 30, 8000, 1250, 0),
    entry(P::drum_deceleration_ms, "Drum deceleration", "ms", 30, 8000, 1900, 0),
    entry(P::low_crossover_hz, "Crossover", "Hz", 250, 2400, 800, 18),
    entry(P::mic_distance_m, "Microphone distance", "m", 0.28, 2.4, 0.62, 38),
    entry(P::mic_angle_degrees, "Microphone angle", "°", 0, 180, 100, 24),
    entry(P::rotary_directivity, "Directivity", "linear", 0, 1, 0.82, 20),
    entry(P::high_cut_hz, "Cabinet high cut", "Hz", 1600, 20000, 14000, 18),
    entry(P::gain_db, "Output gain", "dB", -18, 12, 0, 16),
};

}  // namespace

// The processor type and the tag have to name the same effect, since a node's state is looked up
// by what was built.
constexpr KindDescriptor kRotarySpeaker =
    studio_row_rated<RotarySpeaker, ProcessorTag::rotary_speaker>("rotary_speaker", kRows);

}  // namespace qz::fx::kinds
