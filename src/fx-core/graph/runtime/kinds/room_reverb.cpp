// The room reverb (studio variant 2).
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/spatial/room.hpp"

namespace qz::fx::kinds {

namespace {

// Decay is a time in seconds here, where the plate reverb takes a linear value. The high decay
// ratio scales it: 2.1 s at 0.48 is about 1 s for the highs. The bounds do not follow the sample
// rate; at 48 kHz half the rate is 24000 Hz, well under the 172800 Hz that the damping and high
// cut rows allow.
constexpr ParameterDomain kRows[] = {
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.25, 15),
    entry(P::predelay_ms, "Pre-delay", "ms", 0, 250, 16, 45),
    entry(P::decay_seconds, "Decay time", "s", 0.15, 20, 2.1, 45),
    entry(P::room_size, "Room size", "×", 0.5, 2, 1, 90),
    entry(P::diffusion, "Diffusion", "linear", 0, 1, 0.78, 30),
    entry(P::late_mix, "Early/late balance", "linear", 0, 1, 0.76, 25),
    entry(P::high_decay_ratio, "High decay ratio", "×", 0.1, 1, 0.48, 45),
    entry(P::damping_hz, "Damping", "Hz", 200, 172800, 3900, 45),
    entry(P::low_cut_hz, "Wet low cut", "Hz", 0, 3000, 80, 25),
    entry(P::high_cut_hz, "Wet high cut", "Hz", 200, 172800, 10500, 25),
    entry(P::width, "Stereo width", "linear", 0, 2, 1, 15),
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.02, 4, 0.62, 25),
    entry(P::mod_depth_ms, "Modulation depth", "ms", 0, 2, 0.15, 30),
};

}  // namespace

constexpr KindDescriptor kRoomReverb = studio_row_rated<Room, ProcessorTag::room>("room_reverb", kRows);

}  // namespace qz::fx::kinds
