#include "fx-core/graph/compile/catalogue.hpp"

#include "fx-core/graph/runtime/kinds/kind.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace qz::fx::compile {
namespace {

using P = ParameterName;
using catalogue::entry;
using catalogue::whole;

// The catalogues of the studio kinds in catalogue order: the order of the
// resolved values a processor receives. Every domain is closed; integer
// entries have whole bounds and defaults. The inline kinds' catalogues are
// rows of the kind table (graph/runtime/kinds).
constexpr ParameterDomain kStereoDelay[] = {
    entry(P::left_delay_ms, "Left time", "ms", 1, 2000, 340, 0),
    entry(P::right_delay_ms, "Right time", "ms", 1, 2000, 435, 0),
    entry(P::feedback, "Feedback", "linear", 0, 0.97, 0.38, 15),
    entry(P::crossfeed, "Cross feedback", "linear", 0, 1, 0.35, 15),
    entry(P::low_cut_hz, "Wet low cut", "Hz", 0, 3000, 95, 15),
    entry(P::high_cut_hz, "Wet high cut", "Hz", 200, 172800, 6500, 15),
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.02, 8, 0.4, 25),
    entry(P::mod_depth_ms, "Modulation depth", "ms", 0, 6, 0.22, 25),
    entry(P::stereo_phase, "Stereo LFO phase", "degrees", 0, 180, 90, 25),
    entry(P::duck_db, "Ducking depth", "dB", 0, 30, 0, 15),
    entry(P::duck_release_ms, "Ducking release", "ms", 20, 2000, 250, 15),
    entry(P::width, "Stereo width", "linear", 0, 2, 1, 15),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.25, 15),
    entry(P::left_beats, "Left time in beats (0 = ms)", "beats", 0, 4, 0, 0),
    entry(P::right_beats, "Right time in beats (0 = ms)", "beats", 0, 4, 0, 0),
};
constexpr ParameterDomain kRoomReverb[] = {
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
constexpr ParameterDomain kStereoTremolo[] = {
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.02, 30, 3.8, 20),
    entry(P::depth, "Depth", "linear", 0, 1, 0.55, 20),
    entry(P::wave_shape, "Wave shape", "linear", 0, 1, 0, 20),
    entry(P::pulse_width, "Wave symmetry", "linear", 0.1, 0.9, 0.5, 20),
    entry(P::stereo_phase, "Stereo LFO phase", "degrees", 0, 180, 0, 20),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 1, 15),
    entry(P::cycle_beats, "Cycle in beats (0 = Hz)", "beats", 0, 8, 0, 0),
};
constexpr ParameterDomain kAutoPan[] = {
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.02, 30, 0.8, 20),
    entry(P::depth, "Depth", "linear", 0, 1, 0.55, 20),
    entry(P::wave_shape, "Wave shape", "linear", 0, 1, 0, 20),
    entry(P::pulse_width, "Wave symmetry", "linear", 0.1, 0.9, 0.5, 20),
    entry(P::pan, "Pan centre", "linear", -1, 1, 0, 10),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 1, 15),
    entry(P::cycle_beats, "Cycle in beats (0 = Hz)", "beats", 0, 8, 0, 0),
};
constexpr ParameterDomain kFlanger[] = {
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.02, 8, 0.24, 25),
    entry(P::base_delay_ms, "Base delay", "ms", 0.4, 12, 3.8, 50),
    entry(P::mod_depth_ms, "Modulation depth", "ms", 0, 8, 2.9, 50),
    entry(P::feedback, "Feedback", "linear", -0.95, 0.95, 0.5, 25),
    entry(P::damping_hz, "Feedback lowpass", "Hz", 200, 172800, 7000, 25),
    entry(P::stereo_phase, "Stereo LFO phase", "degrees", 0, 180, 90, 25),
    whole(P::invert_wet, "Invert wet", "boolean", 0, 1, 0, 15),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.5, 15),
};
constexpr ParameterDomain kStereoChorus[] = {
    whole(P::voices, "Voices", "voices", 1, 4, 3, 0),
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.02, 12, 0.65, 0),
    entry(P::mod_depth_ms, "Modulation depth", "ms", 0, 12, 3.2, 0),
    entry(P::base_delay_ms, "Base delay", "ms", 2, 48, 9, 0),
    entry(P::tap_spread_ms, "Tap spread", "ms", 0, 18, 7, 0),
    entry(P::spread, "Voice spread", "linear", 0, 1, 0.9, 0),
    entry(P::stereo_phase, "Stereo LFO phase", "degrees", 0, 180, 110, 0),
    entry(P::wave_shape, "LFO shape", "linear", 0, 1, 0, 0),
    entry(P::drift, "Drift", "linear", 0, 1, 0.18, 0),
    entry(P::low_cut_hz, "Wet low cut", "Hz", 0, 2400, 120, 0),
    entry(P::high_cut_hz, "Wet high cut", "Hz", 0, 20000, 9600, 0),
    entry(P::width, "Stereo width", "linear", 0, 2, 1, 0),
    entry(P::gain_db, "Wet trim", "dB", -18, 12, 0, 0),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.36, 0),
    entry(P::cycle_beats, "Cycle in beats (0 = Hz)", "beats", 0, 16, 0, 0),
};
constexpr ParameterDomain kTruePeakLimiter[] = {
    entry(P::input_trim_db, "Input trim", "dB", -24, 24, 0, 0),
    entry(P::ceiling_dbtp, "Ceiling", "dBTP", -24, 0, -1, 0),
    entry(P::release_ms, "Release", "ms", 5, 500, 75, 15),
    entry(P::hold_ms, "Hold", "ms", 0, 200, 0, 0),
    entry(P::program_release, "Program release", "linear", 0, 1, 0.35, 15),
    entry(P::gain_contour, "Gain contour", "linear", 0, 1, 0.65, 15),
    entry(P::stereo_link, "Stereo link", "linear", 0, 1, 1, 15),
    entry(P::release_link, "Release link", "linear", 0, 1, 1, 15),
};
constexpr ParameterDomain kRotarySpeaker[] = {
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
constexpr ParameterDomain kStereoPhaser[] = {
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
constexpr ParameterDomain kAcousticRoom[] = {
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
constexpr ParameterDomain kPatternDelay[] = {
    entry(P::mix, "Dry/wet", "linear", 0, 1, 0.3, 18),
    entry(P::base_delay_ms, "Beat time", "ms", 20, 1500, 360, 0),
    whole(P::pattern_division, "Timing division", "index", 0, 7, 0, 0),
    entry(P::feedback, "Feedback", "linear", 0, 0.94, 0.28, 22),
    whole(P::pattern_feedback_tap, "Feedback tap", "index", 0, 7, 2, 0),
    entry(P::crossfeed, "Cross feedback", "linear", 0, 1, 0.25, 22),
    entry(P::pattern_feedback_low_hz, "Feedback low cut", "Hz", 0, 1500, 90, 0),
    entry(P::damping_hz, "Feedback lowpass", "Hz", 0, 20000, 6600, 0),
    entry(P::low_cut_hz, "Wet low cut", "Hz", 0, 1800, 70, 0),
    entry(P::high_cut_hz, "Wet high cut", "Hz", 0, 20000, 0, 0),
    entry(P::duck_db, "Ducking depth", "dB", 0, 24, 3, 22),
    entry(P::duck_release_ms, "Ducking release", "ms", 30, 1800, 190, 24),
    entry(P::width, "Stereo width", "linear", 0, 2, 1, 0),
    entry(P::gain_db, "Wet trim", "dB", -18, 6, -1.5, 18),
    entry(P::tap_a_time, "Tap A time", "beats", 0.125, 4, 0.5, 0),
    entry(P::tap_a_level, "Tap A level", "linear", 0, 1, 0.84, 18),
    entry(P::tap_a_pan, "Tap A pan", "linear", -1, 1, -0.6, 18),
    entry(P::tap_b_time, "Tap B time", "beats", 0.125, 4, 0.75, 0),
    entry(P::tap_b_level, "Tap B level", "linear", 0, 1, 0.39, 18),
    entry(P::tap_b_pan, "Tap B pan", "linear", -1, 1, 0.65, 18),
    entry(P::tap_c_time, "Tap C time", "beats", 0.125, 4, 1, 0),
    entry(P::tap_c_level, "Tap C level", "linear", 0, 1, 0.53, 18),
    entry(P::tap_c_pan, "Tap C pan", "linear", -1, 1, 0, 18),
    entry(P::tap_d_time, "Tap D time", "beats", 0.125, 4, 1.5, 0),
    entry(P::tap_d_level, "Tap D level", "linear", 0, 1, 0.26, 18),
    entry(P::tap_d_pan, "Tap D pan", "linear", -1, 1, 0.8, 18),
    entry(P::tap_e_time, "Tap E time", "beats", 0.125, 4, 2, 0),
    entry(P::tap_e_level, "Tap E level", "linear", 0, 1, 0, 18),
    entry(P::tap_e_pan, "Tap E pan", "linear", -1, 1, -0.7, 18),
    entry(P::tap_f_time, "Tap F time", "beats", 0.125, 4, 2.5, 0),
    entry(P::tap_f_level, "Tap F level", "linear", 0, 1, 0, 18),
    entry(P::tap_f_pan, "Tap F pan", "linear", -1, 1, 0.65, 18),
    entry(P::tap_g_time, "Tap G time", "beats", 0.125, 4, 3, 0),
    entry(P::tap_g_level, "Tap G level", "linear", 0, 1, 0, 18),
    entry(P::tap_g_pan, "Tap G pan", "linear", -1, 1, -0.45, 18),
    entry(P::tap_h_time, "Tap H time", "beats", 0.125, 4, 4, 0),
    entry(P::tap_h_level, "Tap H level", "linear", 0, 1, 0, 18),
    entry(P::tap_h_pan, "Tap H pan", "linear", -1, 1, 0.35, 18),
};
constexpr ParameterDomain kResonanceSuppressor[] = {
    entry(P::resonance_low_hz, "Detection low", "Hz", 90, 10000, 1400, 24),
    entry(P::resonance_high_hz, "Detection high", "Hz", 300, 12500, 5800, 24),
    entry(P::range_db, "Maximum reduction", "dB", 0, 18, 10, 10),
    entry(P::resonance_prominence_db, "Prominence", "dB", 3, 30, 9, 14),
    entry(P::threshold_db, "Threshold", "dBFS", -75, -12, -48, 14),
    entry(P::q, "Notch Q", "Q", 3, 26, 14, 18),
    entry(P::resonance_persistence_ms, "Persistence", "ms", 0, 100, 18, 14),
    entry(P::attack_ms, "Attack", "ms", 1, 120, 7, 18),
    entry(P::release_ms, "Release", "ms", 8, 1200, 100, 18),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 1, 12),
    whole(P::resonance_difference, "Listen to removed", "boolean", 0, 1, 0, 0),
};
constexpr ParameterDomain kOctaveSynth[] = {
    entry(P::octave_dry, "Dry level", "linear", 0, 1.5, 1, 8),
    entry(P::octave_down_one, "One octave down", "linear", 0, 1.5, 0.55, 8),
    entry(P::octave_down_two, "Two octaves down", "linear", 0, 1.5, 0.2, 8),
    entry(P::octave_up, "One octave up", "linear", 0, 1.5, 0, 8),
    entry(P::octave_sub_color, "Sub colour", "linear", 0, 1, 0.28, 12),
    entry(P::octave_upper_color, "Upper colour", "linear", 0, 1, 0.38, 12),
    entry(P::octave_sub_cut_hz, "Sub low cut", "Hz", 0, 60, 18, 18),
    entry(P::octave_wet_cutoff_hz, "Voice cutoff", "Hz", 80, 8000, 2400, 18),
    entry(P::tracking_low_hz, "Tracking low", "Hz", 24, 210, 27, 14),
    entry(P::tracking_high_hz, "Tracking high", "Hz", 65, 440, 350, 14),
    entry(P::tracking_confidence, "Tracking confidence", "linear", 0.6, 0.98, 0.88, 14),
    entry(P::tracking_floor_db, "Tracking floor", "dBFS", -75, -12, -48, 14),
    entry(P::attack_ms, "Follower attack", "ms", 1, 120, 8, 12),
    entry(P::release_ms, "Follower release", "ms", 10, 750, 100, 12),
    entry(P::octave_glide_ms, "Glide", "ms", 0, 140, 14, 12),
};
constexpr ParameterDomain kStereoDetune[] = {
    entry(P::detune_dry, "Dry level", "linear", 0, 1.5, 1, 12),
    entry(P::detune_wet, "Wet level", "linear", 0, 1.5, 1, 12),
    entry(P::voice_a_detune, "Voice A detune", "cent", -50, 50, -9, 16),
    entry(P::voice_b_detune, "Voice B detune", "cent", -50, 50, 12, 16),
    entry(P::voice_a_delay_ms, "Voice A delay", "ms", 6, 120, 17, 0),
    entry(P::voice_a_level, "Voice A level", "linear", 0, 1, 0.28, 12),
    entry(P::voice_a_pan, "Voice A pan", "linear", -1, 1, -0.84, 12),
    entry(P::voice_b_delay_ms, "Voice B delay", "ms", 6, 120, 28, 0),
    entry(P::voice_b_level, "Voice B level", "linear", 0, 1, 0.28, 12),
    entry(P::voice_b_pan, "Voice B pan", "linear", -1, 1, 0.84, 12),
    entry(P::low_cut_hz, "Wet low cut", "Hz", 0, 900, 130, 20),
    entry(P::high_cut_hz, "Wet high cut", "Hz", 1200, 18000, 8800, 20),
    entry(P::detune_drift_cents, "Drift", "cent", 0, 12, 1.5, 18),
    entry(P::lfo_rate_hz, "Drift rate", "Hz", 0.05, 2.5, 0.31, 18),
    entry(P::detune_protection, "Transient protection", "linear", 0, 1, 0.45, 18),
    entry(P::duck_release_ms, "Protection release", "ms", 12, 240, 68, 18),
    whole(P::detune_source, "Input source", "choice", 0, 1, 0, 0),
};
constexpr ParameterDomain kHarmonicTremolo[] = {
    entry(P::lfo_rate_hz, "LFO rate", "Hz", 0.05, 24, 3.2, 16),
    entry(P::tremolo_low_depth, "Low band depth", "linear", 0, 1, 0.64, 14),
    entry(P::tremolo_high_depth, "High band depth", "linear", 0, 1, 0.76, 14),
    entry(P::mix, "Dry/wet", "linear", 0, 1, 1, 14),
    whole(P::tremolo_division, "Tempo division (0 = Hz)", "index", 0, 7, 0, 0),
    entry(P::wave_shape, "Wave shape", "linear", 0, 1, 0.18, 18),
    entry(P::pulse_width, "Wave symmetry", "linear", 0.15, 0.85, 0.5, 18),
    entry(P::tremolo_lamp_ms, "Lamp response", "ms", 0, 45, 4, 18),
    entry(P::tremolo_band_phase, "Band phase", "°", 0, 360, 180, 18),
    entry(P::stereo_phase, "Stereo phase", "degrees", -180, 180, 52, 18),
    entry(P::low_crossover_hz, "Low crossover", "Hz", 180, 3200, 630, 22),
    entry(P::tremolo_low_trim_db, "Low band trim", "dB", -12, 6, 0, 18),
    entry(P::tremolo_high_trim_db, "High band trim", "dB", -12, 6, 0, 18),
    entry(P::gain_db, "Output gain", "dB", -12, 9, 0, 18),
    entry(P::tremolo_protection, "Pick protection", "linear", 0, 1, 0.35, 18),
    entry(P::threshold_db, "Protection threshold", "dBFS", -60, -8, -40, 18),
    entry(P::release_ms, "Protection release", "ms", 12, 320, 95, 18),
};

std::span<const ParameterDomain> table(EffectKindCode code) {
  switch (code) {
    case EffectKindCode::input:
    case EffectKindCode::gain:
    case EffectKindCode::mixer:
    case EffectKindCode::equalizer:
    case EffectKindCode::echo:
    case EffectKindCode::reverb:
    case EffectKindCode::stereo_width:
    case EffectKindCode::linked_bus_dynamics:
    case EffectKindCode::compressor:
    case EffectKindCode::soft_clipper:
    case EffectKindCode::chorus:
    case EffectKindCode::phaser: return descriptor(runtime_kind(code)).catalogue;
    case EffectKindCode::stereo_delay: return kStereoDelay;
    case EffectKindCode::room_reverb: return kRoomReverb;
    case EffectKindCode::de_esser: return descriptor_for(code)->catalogue;
    case EffectKindCode::transient_shaper: return descriptor_for(code)->catalogue;
    case EffectKindCode::stereo_tremolo: return kStereoTremolo;
    case EffectKindCode::auto_pan: return kAutoPan;
    case EffectKindCode::flanger: return kFlanger;
    case EffectKindCode::saturation: return descriptor_for(code)->catalogue;
    case EffectKindCode::stereo_chorus: return kStereoChorus;
    case EffectKindCode::true_peak_limiter: return kTruePeakLimiter;
    case EffectKindCode::dynamic_equalizer: return descriptor_for(code)->catalogue;
    case EffectKindCode::multiband_compressor: return descriptor_for(code)->catalogue;
    case EffectKindCode::expander: return descriptor_for(code)->catalogue;
    case EffectKindCode::rotary_speaker: return kRotarySpeaker;
    case EffectKindCode::stereo_phaser: return kStereoPhaser;
    case EffectKindCode::acoustic_room: return kAcousticRoom;
    case EffectKindCode::pattern_delay: return kPatternDelay;
    case EffectKindCode::harmonic_drive: return descriptor_for(code)->catalogue;
    case EffectKindCode::resonance_suppressor: return kResonanceSuppressor;
    case EffectKindCode::octave_synth: return kOctaveSynth;
    case EffectKindCode::stereo_detune: return kStereoDetune;
    case EffectKindCode::harmonic_tremolo: return kHarmonicTremolo;
    case EffectKindCode::envelope_filter: return descriptor_for(code)->catalogue;
  }
  return {};
}

}  // namespace

std::vector<ParameterDomain> catalogue_for(const EffectKind& kind) {
  const std::span<const ParameterDomain> entries = table(kind.code);
  std::vector<ParameterDomain> catalogue(entries.begin(), entries.end());
  if (runtime_kind(kind.code) != RuntimeKind::studio) {
    const KindDescriptor& row = descriptor(runtime_kind(kind.code));
    if (row.adapt_catalogue != nullptr) row.adapt_catalogue(kind, catalogue);
  }
  return catalogue;
}

}  // namespace qz::fx::compile
