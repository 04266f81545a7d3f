/*
 * Holds the constant port tables of the node kinds and answers NodeKind::inputs and
 * NodeKind::outputs from them. Two template arrays, indexed by the numeric kind code, split a
 * kind's ports into fixed ones and ones repeated per lane. Kinds without lanes return their static
 * table; kinds with lanes return a prefix of a list that a shared Catalogue expands once, on first
 * use, for the largest lane count. Two kinds choose another input table by mode before that
 * lookup. A row's second field says, for an input, what applies when nothing is connected or how
 * the value is used, and for an output, what the signal carries.
 */
#include "synth-core/patch/port_catalog.hpp"

#include <array>
#include <deque>
#include <string>
#include <vector>

namespace qz::synth {
namespace {

// Fixed ports, then the ports repeated per lane (named without their lane
// number here).
struct PortTemplate {
  // Spans over the constexpr arrays below, which have static storage, so a span handed to a caller
  // stays valid however long the caller keeps it.
  std::span<const PortDescriptor> fixed;
  // Empty for kinds whose ports do not repeat. A kind can have lanes on one side only: unison
  // repeats outputs but no inputs.
  std::span<const PortDescriptor> per_lane;
};

// The note-derived signals a patch can route. Pitch is offered twice, as frequency in hertz and as
// note in semitones, so it can feed either a frequency input or a transpose input without
// conversion.
constexpr PortDescriptor kPerformanceOut[] = {
    {"frequency", "", SignalKind::hz, Unconnected::zero, 0},
    {"note", "", SignalKind::semitones, Unconnected::zero, 0},
    {"gate", "", SignalKind::gate, Unconnected::zero, 0},
    {"velocity", "", SignalKind::unipolar, Unconnected::zero, 0},
    {"pressure", "", SignalKind::unipolar, Unconnected::zero, 0},
    {"mod_wheel", "", SignalKind::unipolar, Unconnected::zero, 0},
    {"pitch_bend", "", SignalKind::semitones, Unconnected::zero, 0},
    {"timbre", "", SignalKind::unipolar, Unconnected::zero, 0},
};
// An unconnected frequency follows the note, so an oscillator plays in tune with no cable. The
// other inputs are offsets that read zero and therefore change nothing until connected.
constexpr PortDescriptor kOscillatorIn[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::hz, Unconnected::note_frequency, 0},
    {"transpose", "0", SignalKind::semitones, Unconnected::zero, 0},
    {"linear_fm", "0", SignalKind::hz, Unconnected::zero, 0},
    {"pulse_width", "0; added to parameter", SignalKind::value, Unconnected::zero, 0},
};
constexpr PortDescriptor kOscillatorOut[] = {
    {"audio", "", SignalKind::audio, Unconnected::zero, 0},
};
// The first four rows repeat the plain oscillator's inputs in the same order. For external_sync a
// connected cable carrying zero differs from no cable: the former silences the internal cycle
// clock, the latter leaves it running. The text states this, as the zero fallback alone cannot.
constexpr PortDescriptor kSyncOscillatorIn[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::hz, Unconnected::note_frequency, 0},
    {"transpose", "0", SignalKind::semitones, Unconnected::zero, 0},
    {"linear_fm", "0", SignalKind::hz, Unconnected::zero, 0},
    {"pulse_width", "0; added to parameter", SignalKind::value, Unconnected::zero, 0},
    {"following_transpose", "0; independent of leading transpose", SignalKind::semitones, Unconnected::zero, 0},
    {"following_linear_fm", "0; signed through-zero modulation", SignalKind::hz, Unconnected::zero, 0},
    {"sync_phase_offset", "0 cycles; wrapped reset/pull target", SignalKind::value, Unconnected::zero, 0},
    {"sync_strength_offset", "0; added and clamped to 0..1", SignalKind::value, Unconnected::zero, 0},
    {"external_sync", "internal cycle clock; connected zero overrides it", SignalKind::gate, Unconnected::zero, 0},
    {"external_sync_fraction", "0; event fraction in [0,1], invalid fractions suppress it", SignalKind::value,
     Unconnected::zero, 0},
    {"phase_modulation", "0; unit input times index gives following read radians", SignalKind::value, Unconnected::zero,
     0},
    {"reset", "0; rising frame restarts both phases and consumes sync edges", SignalKind::gate, Unconnected::zero, 0},
};
// Event outputs come in pairs: a gate marks the frame and a fraction places the event inside it.
// The fraction means something only while its gate is one, so a consumer has to read both. A cycle
// of 1 with a cycle_fraction of 0.25 is an event a quarter of the way into that frame.
constexpr PortDescriptor kSyncOscillatorOut[] = {
    {"audio", "construction-selected continuous source FIR, scaled by level", SignalKind::audio, Unconnected::zero, 0},
    {"raw", "unfiltered unity waveform; deliberate diagnostic/control tap", SignalKind::audio, Unconnected::zero, 0},
    {"leading_phase", "current wrapped leading phase", SignalKind::unipolar, Unconnected::zero, 0},
    {"following_phase", "current state after a fraction-zero event; before read PM", SignalKind::unipolar,
     Unconnected::zero, 0},
    {"cycle", "one in the frame owning an internal cycle endpoint", SignalKind::gate, Unconnected::zero, 0},
    {"cycle_fraction", "fraction within that frame, valid when cycle is one", SignalKind::unipolar, Unconnected::zero,
     0},
    {"sync", "one when the selected non-free sync law applies", SignalKind::gate, Unconnected::zero, 0},
    {"sync_fraction", "selected event fraction, valid when sync is one", SignalKind::unipolar, Unconnected::zero, 0},
    {"polarity", "persistent +1/-1 direction multiplier, before signed following Hz", SignalKind::bipolar,
     Unconnected::zero, 0},
};
// Runs parallel to the sync oscillator's inputs row by row, with the sync clock's transpose and
// linear FM in the places of the following ones. Here transpose moves the audible waveforms and
// sync_clock_transpose moves the clock that synchronizes them, each without the other.
constexpr PortDescriptor kMultiWaveOscillatorIn[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::hz, Unconnected::note_frequency, 0},
    {"transpose", "0", SignalKind::semitones, Unconnected::zero, 0},
    {"linear_fm", "0", SignalKind::hz, Unconnected::zero, 0},
    {"pulse_width", "0; added to parameter", SignalKind::value, Unconnected::zero, 0},
    {"sync_clock_transpose", "0; independent of audible transpose", SignalKind::semitones, Unconnected::zero, 0},
    {"sync_clock_linear_fm", "0; signed through-zero sync clock modulation", SignalKind::hz, Unconnected::zero, 0},
    {"sync_phase_offset", "0 cycles; wrapped reset/pull target", SignalKind::value, Unconnected::zero, 0},
    {"sync_strength_offset", "0; added and clamped to 0..1", SignalKind::value, Unconnected::zero, 0},
    {"external_sync", "internal cycle clock; connected zero overrides it", SignalKind::gate, Unconnected::zero, 0},
    {"external_sync_fraction", "0; event fraction in [0,1], invalid fractions suppress it", SignalKind::value,
     Unconnected::zero, 0},
    {"phase_modulation", "0; unit input times index gives following read radians", SignalKind::value, Unconnected::zero,
     0},
    {"reset", "0; rising frame restarts both phases and consumes sync edges", SignalKind::gate, Unconnected::zero, 0},
};
// The four waveforms share one audible phase, so they stay aligned when mixed. The phase, cycle,
// sync and polarity rows mirror the sync oscillator's, with the two phases named for the clock and
// the audible waveform.
constexpr PortDescriptor kMultiWaveOscillatorOut[] = {
    {"sine", "shared audible phase; selected source FIR and level", SignalKind::audio, Unconnected::zero, 0},
    {"saw", "shared audible phase; selected source FIR and level", SignalKind::audio, Unconnected::zero, 0},
    {"pulse", "shared audible phase; selected source FIR, pulse width and level", SignalKind::audio, Unconnected::zero,
     0},
    {"triangle", "shared audible phase; selected source FIR and level", SignalKind::audio, Unconnected::zero, 0},
    {"sync_clock_phase", "current wrapped synchronization clock phase", SignalKind::unipolar, Unconnected::zero, 0},
    {"audible_phase", "current state after a fraction-zero event; before read PM", SignalKind::unipolar,
     Unconnected::zero, 0},
    {"cycle", "one in the frame owning an internal cycle endpoint", SignalKind::gate, Unconnected::zero, 0},
    {"cycle_fraction", "fraction within that frame, valid when cycle is one", SignalKind::unipolar, Unconnected::zero,
     0},
    {"sync", "one when the selected non-free sync law applies", SignalKind::gate, Unconnected::zero, 0},
    {"sync_fraction", "selected event fraction, valid when sync is one", SignalKind::unipolar, Unconnected::zero, 0},
    {"polarity", "persistent +1/-1 direction multiplier, before signed following Hz", SignalKind::bipolar,
     Unconnected::zero, 0},
};
// The CV inputs are added to their parameters before sanitization, so an offset that pushes a
// parameter out of range is corrected along with it. Reset takes effect before the sample in the
// same frame is processed.
constexpr PortDescriptor kWavefolderIn[] = {
    {"input", "0; raw audio or CV signal", SignalKind::audio, Unconnected::zero, 0},
    {"drive_cv", "0; added to fold drive before sanitization", SignalKind::value, Unconnected::zero, 0},
    {"bias_cv", "0; added to input bias before sanitization", SignalKind::value, Unconnected::zero, 0},
    {"threshold_cv", "0; added to fold threshold before sanitization", SignalKind::value, Unconnected::zero, 0},
    {"mix_cv", "0; added to aligned dry/folded mix before sanitization", SignalKind::value, Unconnected::zero, 0},
    {"reset", "0; rising edge clears both interval endpoints before this sample", SignalKind::gate, Unconnected::zero,
     0},
};
// Dry is not the untouched input. It is the mean of the current and the preceding sample, so
// inputs 0 then 1 give 0.5, which carries the same half-sample delay as the interval-averaged
// folded signal. Mixing in the raw input instead would misalign the two.
constexpr PortDescriptor kWavefolderOut[] = {
    {"output", "aligned dry/folded mix times output gain plus output offset", SignalKind::audio, Unconnected::zero, 0},
    {"folded", "analytic interval average, scaled by this sample's fold threshold", SignalKind::audio,
     Unconnected::zero, 0},
    {"dry", "raw input averaged with the preceding sample; half-sample alignment", SignalKind::audio, Unconnected::zero,
     0},
    {"polarity", "current normalized transfer slope, +1 or -1; right-hand cusp slope", SignalKind::bipolar,
     Unconnected::zero, 0},
};
// Used in direct-feedback mode. Names, order and signal kinds match the decay table that follows;
// the two differ in the texts of feedback_offset and decay_offset, since each mode ignores one of
// them. Keep the rest in step, so that a change of mode leaves a patch's cables on the same ports.
constexpr PortDescriptor kCombResonatorFeedbackIn[] = {
    {"audio", "0; graph audio excitation, scaled by excitation gain", SignalKind::audio, Unconnected::zero, 0},
    {"frequency", "note frequency with pitch bend; fundamental target for either feedback polarity", SignalKind::hz,
     Unconnected::note_frequency, 0},
    {"transpose", "0; added before the shared exact exponential tuning law", SignalKind::semitones, Unconnected::zero,
     0},
    {"linear_fm", "0; added after ratio/transposition, then bounded to available pitch", SignalKind::hz,
     Unconnected::zero, 0},
    {"feedback_offset", "0; added to signed feedback before its strict stable bound", SignalKind::value,
     Unconnected::zero, 0},
    {"damping_offset", "0; added to one-pole memory before 0..=0.95 sanitization", SignalKind::value, Unconnected::zero,
     0},
    {"decay_offset", "0; ignored in direct-feedback mode", SignalKind::ms, Unconnected::zero, 0},
    {"mix_offset", "0; added to dry/resonant mix before 0..=1 sanitization", SignalKind::value, Unconnected::zero, 0},
    {"reset", "0; rising edge invalidates resonance history before this sample", SignalKind::gate, Unconnected::zero,
     0},
};
// Chosen by NodeKind::inputs for each comb mode other than feedback, so its texts must hold for
// either decay polarity. Here decay_offset acts, with the target held to 50 to 60000 ms, and
// feedback_offset is ignored.
constexpr PortDescriptor kCombResonatorDecayPositiveIn[] = {
    {"audio", "0; graph audio excitation, scaled by excitation gain", SignalKind::audio, Unconnected::zero, 0},
    {"frequency", "note frequency with pitch bend; fundamental target for either feedback polarity", SignalKind::hz,
     Unconnected::note_frequency, 0},
    {"transpose", "0; added before the shared exact exponential tuning law", SignalKind::semitones, Unconnected::zero,
     0},
    {"linear_fm", "0; added after ratio/transposition, then bounded to available pitch", SignalKind::hz,
     Unconnected::zero, 0},
    {"feedback_offset", "0; ignored in modal-decay modes; polarity is construction-time", SignalKind::value,
     Unconnected::zero, 0},
    {"damping_offset", "0; added to one-pole memory before 0..=0.95 sanitization", SignalKind::value, Unconnected::zero,
     0},
    {"decay_offset", "0; added to fundamental decay target before 50..=60000 ms sanitization", SignalKind::ms,
     Unconnected::zero, 0},
    {"mix_offset", "0; added to dry/resonant mix before 0..=1 sanitization", SignalKind::value, Unconnected::zero, 0},
    {"reset", "0; rising edge invalidates resonance history before this sample", SignalKind::gate, Unconnected::zero,
     0},
};
// The taps follow the signal round the loop. With damped at 0.5 and actual_feedback at -0.9,
// feedback is -0.45, and an excitation of 1 makes loop 0.55, which is what enters the delay
// history. When a decay target would need more feedback than the stable bound allows,
// decay_limited reads 1 and actual_feedback differs from what the target asks for. One output
// table serves the comb modes alike.
constexpr PortDescriptor kCombResonatorOut[] = {
    {"audio", "dry/resonant mix times output gain; current excitation creates a same-sample dependency",
     SignalKind::audio, Unconnected::zero, 0},
    {"wet", "resonant response before output gain and mix", SignalKind::audio, Unconnected::zero, 0},
    {"dry", "current excitation after input gain, before output gain and mix", SignalKind::audio, Unconnected::zero, 0},
    {"loop", "current excitation plus filtered feedback, written to delay history", SignalKind::audio,
     Unconnected::zero, 0},
    {"damped", "delayed history after the one-pole loop filter", SignalKind::audio, Unconnected::zero, 0},
    {"feedback", "damped history times the actual signed feedback coefficient", SignalKind::audio, Unconnected::zero,
     0},
    {"actual_feedback", "actual signed stable feedback; may differ from decay-mode target", SignalKind::value,
     Unconnected::zero, 0},
    {"delay_samples",
     "integer history offset plus interpolation weight; phase tuning includes loop damping, not graph latency",
     SignalKind::value, Unconnected::zero, 0},
    {"decay_limited", "1 when the modal decay target requires feedback above the stable bound; otherwise 0",
     SignalKind::gate, Unconnected::zero, 0},
    {"tuning_frequency",
     "effective bounded tuning target at the internal graph rate; direct-feedback mode aligns loop phase, uncapped "
     "decay modes target a modal pole",
     SignalKind::hz, Unconnected::zero, 0},
};
// The oscillator's inputs plus offsets for detune and spread. Detune is in cents while transpose
// is in semitones, so 100 on the former equals 1 on the latter.
constexpr PortDescriptor kUnisonIn[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::hz, Unconnected::note_frequency, 0},
    {"transpose", "0", SignalKind::semitones, Unconnected::zero, 0},
    {"linear_fm", "0", SignalKind::hz, Unconnected::zero, 0},
    {"pulse_width", "0; added to parameter", SignalKind::value, Unconnected::zero, 0},
    {"detune_offset", "0; added to outer detune in cents", SignalKind::cents, Unconnected::zero, 0},
    {"spread_offset", "0; added to symmetric stereo spread", SignalKind::value, Unconnected::zero, 0},
};
// The stereo pair comes first, so left and right keep positions 0 and 1 whatever the number of
// oscillators.
constexpr PortDescriptor kUnisonOut[] = {
    {"left", "", SignalKind::audio, Unconnected::zero, 0},
    {"right", "", SignalKind::audio, Unconnected::zero, 0},
};
// Repeated per lane as oscillator01, oscillator02 and so on after the stereo pair. A unison of 3
// therefore has 5 outputs.
constexpr PortDescriptor kUnisonOutLane[] = {
    {"oscillator", "", SignalKind::audio, Unconnected::zero, 0},
};
// phase_modulation has no unit of its own. The input is multiplied by the index to give radians,
// so an input of 0.5 with an index of 4 shifts the phase by 2 radians.
constexpr PortDescriptor kFmOperatorIn[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::hz, Unconnected::note_frequency, 0},
    {"transpose", "0", SignalKind::semitones, Unconnected::zero, 0},
    {"linear_fm", "0; signed through-zero modulation", SignalKind::hz, Unconnected::zero, 0},
    {"phase_modulation", "0; unit input times index gives radians", SignalKind::value, Unconnected::zero, 0},
};
constexpr PortDescriptor kFmOperatorOut[] = {
    {"audio", "", SignalKind::audio, Unconnected::zero, 0},
};
// The FM operator's inputs followed by envelope_gate, which falls back to the note gate so that
// the envelope follows the played note without a cable.
constexpr PortDescriptor kAdditiveIn[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::hz, Unconnected::note_frequency, 0},
    {"transpose", "0", SignalKind::semitones, Unconnected::zero, 0},
    {"linear_fm", "0; signed through-zero modulation", SignalKind::hz, Unconnected::zero, 0},
    {"phase_modulation", "0; unit input times index gives radians", SignalKind::value, Unconnected::zero, 0},
    {"envelope_gate", "note gate", SignalKind::gate, Unconnected::note_gate, 0},
};
constexpr PortDescriptor kAdditiveOut[] = {
    {"audio", "", SignalKind::audio, Unconnected::zero, 0},
};
// position_offset is added to a normalized frame position, so it is a fraction of the table and
// not a frame number.
constexpr PortDescriptor kWavetableIn[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::hz, Unconnected::note_frequency, 0},
    {"transpose", "0", SignalKind::semitones, Unconnected::zero, 0},
    {"linear_fm", "0; signed through-zero modulation", SignalKind::hz, Unconnected::zero, 0},
    {"phase_modulation", "0; unit input times index gives radians", SignalKind::value, Unconnected::zero, 0},
    {"position_offset", "0; added to normalized frame position", SignalKind::value, Unconnected::zero, 0},
};
constexpr PortDescriptor kWavetableOut[] = {
    {"audio", "", SignalKind::audio, Unconnected::zero, 0},
};
// Bipolar, unlike the envelopes' unipolar outputs, so modulation from it swings to both sides of
// the parameter it is added to. The kind has no inputs; its entry in kInputs is empty.
constexpr PortDescriptor kLfoOut[] = {
    {"modulation", "", SignalKind::bipolar, Unconnected::zero, 0},
};
// With no cable the gate is the note gate, so an envelope opens and closes with the key.
constexpr PortDescriptor kEnvelopeIn[] = {
    {"gate", "note gate", SignalKind::gate, Unconnected::note_gate, 0},
};
constexpr PortDescriptor kEnvelopeOut[] = {
    {"envelope", "", SignalKind::unipolar, Unconnected::zero, 0},
};
// The cutoff offset is in semitones and adds to key tracking, so 12 raises the cutoff by an octave
// wherever the note has put it.
constexpr PortDescriptor kFilterIn[] = {
    {"audio", "0", SignalKind::audio, Unconnected::zero, 0},
    {"cutoff_offset", "0; added to key tracking", SignalKind::semitones, Unconnected::zero, 0},
    {"resonance_offset", "0; added to parameter", SignalKind::value, Unconnected::zero, 0},
};
constexpr PortDescriptor kFilterOut[] = {
    {"audio", "", SignalKind::audio, Unconnected::zero, 0},
};
// q_offset has its own signal kind because it adds to the physical Q and not to a normalized
// resonance amount. The gain offset is in decibels, so zero leaves the input gain as set.
constexpr PortDescriptor kStateVariableFilterIn[] = {
    {"audio", "0", SignalKind::audio, Unconnected::zero, 0},
    {"cutoff_offset", "0; added before exponential transposition", SignalKind::semitones, Unconnected::zero, 0},
    {"q_offset", "0; added to physical Q", SignalKind::q, Unconnected::zero, 0},
    {"input_gain_offset", "0; added to input gain", SignalKind::db, Unconnected::zero, 0},
};
// The responses are related. Notch is lowpass plus highpass, and allpass takes bandpass divided by
// Q away from that sum. The raw bandpass peaks at Q, so with a Q of 4 its peak of 4 counts as 1 in
// the allpass, and normalized_bandpass offers that unity peak directly.
constexpr PortDescriptor kStateVariableFilterOut[] = {
    {"mixed", "", SignalKind::audio, Unconnected::zero, 0},
    {"lowpass", "", SignalKind::audio, Unconnected::zero, 0},
    {"bandpass", "raw response; peak gain Q", SignalKind::audio, Unconnected::zero, 0},
    {"highpass", "", SignalKind::audio, Unconnected::zero, 0},
    {"notch", "lowpass + highpass", SignalKind::audio, Unconnected::zero, 0},
    {"allpass", "lowpass + highpass - bandpass / Q", SignalKind::audio, Unconnected::zero, 0},
    {"normalized_bandpass", "unity peak gain", SignalKind::audio, Unconnected::zero, 0},
};
// Like the plain filter's inputs with a drive offset added. Drive is in decibels, so the fallback
// of zero adds no extra drive.
constexpr PortDescriptor kLadderFilterIn[] = {
    {"audio", "0", SignalKind::audio, Unconnected::zero, 0},
    {"cutoff_offset", "0; added to key tracking", SignalKind::semitones, Unconnected::zero, 0},
    {"resonance_offset", "0; added to parameter", SignalKind::value, Unconnected::zero, 0},
    {"drive_offset", "0; added to input drive", SignalKind::db, Unconnected::zero, 0},
};
// audio comes first and the individual filter responses follow as separate taps, so several slopes
// can be used at once from one node.
constexpr PortDescriptor kLadderFilterOut[] = {
    {"audio", "", SignalKind::audio, Unconnected::zero, 0},
    {"lowpass_6", "", SignalKind::audio, Unconnected::zero, 0},
    {"lowpass_12", "", SignalKind::audio, Unconnected::zero, 0},
    {"lowpass_18", "", SignalKind::audio, Unconnected::zero, 0},
    {"lowpass_24", "", SignalKind::audio, Unconnected::zero, 0},
    {"highpass_24", "", SignalKind::audio, Unconnected::zero, 0},
    {"bandpass_12", "", SignalKind::audio, Unconnected::zero, 0},
    {"bandpass_24", "", SignalKind::audio, Unconnected::zero, 0},
};
// The level inputs are spelled out because the number of bands is fixed, so no lane expansion
// applies. Their numbers are therefore not padded: band_1_level_offset here, against signal01 in
// an expanded list. Four general inputs precede 14 level offsets in band order.
constexpr PortDescriptor kFilterBankIn[] = {
    {"audio", "0", SignalKind::audio, Unconnected::zero, 0},
    {"tuning_offset", "0; added to global tuning and key tracking", SignalKind::semitones, Unconnected::zero, 0},
    {"q_offset", "0; added to bandpass Q", SignalKind::value, Unconnected::zero, 0},
    {"mix_offset", "0; added to dry/wet", SignalKind::value, Unconnected::zero, 0},
    {"lowpass_level_offset", "0; added to band level", SignalKind::value, Unconnected::zero, 0},
    {"band_1_level_offset", "0; added to band level", SignalKind::value, Unconnected::zero, 0},
    {"band_2_level_offset", "0; added to band level", SignalKind::value, Unconnected::zero, 0},
    {"band_3_level_offset", "0; added to band level", SignalKind::value, Unconnected::zero, 0},
    {"band_4_level_offset", "0; added to band level", SignalKind::value, Unconnected::zero, 0},
    {"band_5_level_offset", "0; added to band level", SignalKind::value, Unconnected::zero, 0},
    {"band_6_level_offset", "0; added to band level", SignalKind::value, Unconnected::zero, 0},
    {"band_7_level_offset", "0; added to band level", SignalKind::value, Unconnected::zero, 0},
    {"band_8_level_offset", "0; added to band level", SignalKind::value, Unconnected::zero, 0},
    {"band_9_level_offset", "0; added to band level", SignalKind::value, Unconnected::zero, 0},
    {"band_10_level_offset", "0; added to band level", SignalKind::value, Unconnected::zero, 0},
    {"band_11_level_offset", "0; added to band level", SignalKind::value, Unconnected::zero, 0},
    {"band_12_level_offset", "0; added to band level", SignalKind::value, Unconnected::zero, 0},
    {"highpass_level_offset", "0; added to band level", SignalKind::value, Unconnected::zero, 0},
};
// The separate band taps follow the combined audio output in the same order as the level inputs:
// lowpass, the 12 numbered bands, then highpass.
constexpr PortDescriptor kFilterBankOut[] = {
    {"audio", "", SignalKind::audio, Unconnected::zero, 0},    {"lowpass", "", SignalKind::audio, Unconnected::zero, 0},
    {"band_1", "", SignalKind::audio, Unconnected::zero, 0},   {"band_2", "", SignalKind::audio, Unconnected::zero, 0},
    {"band_3", "", SignalKind::audio, Unconnected::zero, 0},   {"band_4", "", SignalKind::audio, Unconnected::zero, 0},
    {"band_5", "", SignalKind::audio, Unconnected::zero, 0},   {"band_6", "", SignalKind::audio, Unconnected::zero, 0},
    {"band_7", "", SignalKind::audio, Unconnected::zero, 0},   {"band_8", "", SignalKind::audio, Unconnected::zero, 0},
    {"band_9", "", SignalKind::audio, Unconnected::zero, 0},   {"band_10", "", SignalKind::audio, Unconnected::zero, 0},
    {"band_11", "", SignalKind::audio, Unconnected::zero, 0},  {"band_12", "", SignalKind::audio, Unconnected::zero, 0},
    {"highpass", "", SignalKind::audio, Unconnected::zero, 0},
};
// Inputs are plain values and not audio, so control signals and audio can both be described by
// them. An unconnected input reads zero and adds nothing to a sum.
constexpr PortDescriptor kMixerIn[] = {
    {"input_1", "0", SignalKind::value, Unconnected::zero, 0},
    {"input_2", "0", SignalKind::value, Unconnected::zero, 0},
    {"input_3", "0", SignalKind::value, Unconnected::zero, 0},
    {"input_4", "0", SignalKind::value, Unconnected::zero, 0},
};
constexpr PortDescriptor kMixerOut[] = {
    {"value", "", SignalKind::value, Unconnected::zero, 0},
};
// control falls back to one, not zero, so the audio is not muted when nothing drives the control.
constexpr PortDescriptor kVcaIn[] = {
    {"audio", "0", SignalKind::audio, Unconnected::zero, 0},
    {"control", "1", SignalKind::unipolar, Unconnected::one, 0},
};
constexpr PortDescriptor kVcaOut[] = {
    {"audio", "", SignalKind::audio, Unconnected::zero, 0},
};
// Both operands read zero when unconnected. For an operation such as a product that makes the
// result zero, unlike the amplitude style inputs elsewhere that fall back to one.
constexpr PortDescriptor kMathIn[] = {
    {"a", "0", SignalKind::value, Unconnected::zero, 0},
    {"b", "0", SignalKind::value, Unconnected::zero, 0},
};
constexpr PortDescriptor kMathOut[] = {
    {"value", "", SignalKind::value, Unconnected::zero, 0},
};
// A source without inputs. The colored and physical kinds below add a reset and shaping inputs.
constexpr PortDescriptor kNoiseOut[] = {
    {"audio", "", SignalKind::audio, Unconnected::zero, 0},
};
// The three shifts act as frequency ratios through 2^(shift/12): 12 doubles the frequency, -12
// halves it and the fallback of 0 gives a factor of 1. amplitude multiplies the output, so it
// falls back to one; a zero there would silence the node.
constexpr PortDescriptor kColoredNoiseIn[] = {
    {"reset", "0; rising edge restarts random and filter histories", SignalKind::gate, Unconnected::zero, 0},
    {"slope_offset", "0; added at each internal sample", SignalKind::db_per_octave, Unconnected::zero, 0},
    {"range_start_shift", "0; multiplies start frequency by 2^(shift/12)", SignalKind::semitones, Unconnected::zero, 0},
    {"range_end_shift", "0; multiplies end frequency by 2^(shift/12)", SignalKind::semitones, Unconnected::zero, 0},
    {"reference_shift", "0; multiplies reference frequency by 2^(shift/12)", SignalKind::semitones, Unconnected::zero,
     0},
    {"amplitude", "1; signed output multiplier", SignalKind::value, Unconnected::one, 0},
};
// The three outputs tap successive stages of one random draw: white before shaping, raw after
// shaping, and audio after level, amplitude and offset. Setting amplitude to zero therefore
// affects audio but leaves raw and white running.
constexpr PortDescriptor kColoredNoiseOut[] = {
    {"audio", "colored times level and amplitude plus offset", SignalKind::audio, Unconnected::zero, 0},
    {"raw", "colored before level/amplitude/offset", SignalKind::audio, Unconnected::zero, 0},
    {"white", "same underlying uniform draw before spectrum shaping", SignalKind::audio, Unconnected::zero, 0},
};
// Same rows as the colored noise inputs, held in a separate array. A change meant for both kinds
// has to be made in both arrays.
constexpr PortDescriptor kPhysicalNoiseIn[] = {
    {"reset", "0; rising edge restarts random and filter histories", SignalKind::gate, Unconnected::zero, 0},
    {"slope_offset", "0; added at each internal sample", SignalKind::db_per_octave, Unconnected::zero, 0},
    {"range_start_shift", "0; multiplies start frequency by 2^(shift/12)", SignalKind::semitones, Unconnected::zero, 0},
    {"range_end_shift", "0; multiplies end frequency by 2^(shift/12)", SignalKind::semitones, Unconnected::zero, 0},
    {"reference_shift", "0; multiplies reference frequency by 2^(shift/12)", SignalKind::semitones, Unconnected::zero,
     0},
    {"amplitude", "1; signed output multiplier", SignalKind::value, Unconnected::one, 0},
};
// Row for row the same as the colored noise outputs, and likewise separate from them.
constexpr PortDescriptor kPhysicalNoiseOut[] = {
    {"audio", "colored times level and amplitude plus offset", SignalKind::audio, Unconnected::zero, 0},
    {"raw", "colored before level/amplitude/offset", SignalKind::audio, Unconnected::zero, 0},
    {"white", "same underlying uniform draw before spectrum shaping", SignalKind::audio, Unconnected::zero, 0},
};
// The trigger falls back to the note gate, so with no cable a new value is taken at each note. The
// value input falls back to zero, so it needs a source before the held value is of use.
constexpr PortDescriptor kSampleHoldIn[] = {
    {"value", "0", SignalKind::value, Unconnected::zero, 0},
    {"trigger", "note gate", SignalKind::gate, Unconnected::note_gate, 0},
};
constexpr PortDescriptor kSampleHoldOut[] = {
    {"value", "", SignalKind::value, Unconnected::zero, 0},
};
// These inputs act on the whole bank. enable falls back to one so that an unconnected bank runs;
// when low, clock edges are still consumed, so an edge that arrives while disabled does not
// capture later.
constexpr PortDescriptor kSampleHoldBankIn[] = {
    {"clock", "note gate; fallback for each unwired lane clock", SignalKind::gate, Unconnected::note_gate, 0},
    {"reset", "no source; rising edge loads all current reset values", SignalKind::gate, Unconnected::zero, 0},
    {"enable", "1; low retains raw samples, consumes edges and mutes capture/track flags", SignalKind::gate,
     Unconnected::one, 0},
};
// Repeated per lane, giving signal01, clock01, reset01, signal02 and so on. A lane clock without a
// cable uses the common clock, as the text says, while a connected cable replaces it even when it
// carries zero. Code that reads this table has to keep those two cases apart.
constexpr PortDescriptor kSampleHoldBankInLane[] = {
    {"signal", "0; finite values captured without changing their bits", SignalKind::value, Unconnected::zero, 0},
    {"clock", "common clock; a connected zero or fault overrides the common source", SignalKind::gate,
     Unconnected::zero, 0},
    {"reset", "no source; rising edge loads this lane's current reset value", SignalKind::gate, Unconnected::zero, 0},
};
// Summaries across lanes. any_sampled stays at 1 throughout continuous tracking, so it is a level
// in that case and not a single pulse per capture.
constexpr PortDescriptor kSampleHoldBankOut[] = {
    {"any_sampled", "1 if any lane captured on this internal frame, including continuous tracking", SignalKind::gate,
     Unconnected::zero, 0},
    {"any_tracking", "1 if any valid clock opens an enabled track gate", SignalKind::gate, Unconnected::zero, 0},
};
// raw keeps the captured bits, and value applies the live gain and offset on top of it, so a gain
// change is heard without a new capture. A held 0.5 with gain 2 and offset 1 gives a value of 2
// while raw stays at 0.5. Saturation at one million applies to value alone.
constexpr PortDescriptor kSampleHoldBankOutLane[] = {
    {"raw", "exact finite held bits; mapping does not rewrite this state", SignalKind::value, Unconnected::zero, 0},
    {"value", "held * live gain + live offset; saturates at +/-1000000", SignalKind::value, Unconnected::zero, 0},
    {"sampled", "1 on each successful capture frame; continuous while valid tracking", SignalKind::gate,
     Unconnected::zero, 0},
    {"tracking", "1 while enabled track gate is open; faulty signal does not close the clock", SignalKind::gate,
     Unconnected::zero, 0},
};
// Reset acts before the arrivals of the same sample, so a trigger that coincides with it survives
// as a new job. A low enable stops time instead of dropping jobs, so pending delays resume where
// they were.
constexpr PortDescriptor kTriggerDelayIn[] = {
    {"reset", "no source; rising edge cancels all jobs before trigger arrivals", SignalKind::gate, Unconnected::zero,
     0},
    {"enable", "1; low pauses time and mutes pulse/events while tracking edges", SignalKind::gate, Unconnected::one, 0},
};
// Delay and width offsets are taken at the accepted arrival. Moving them afterwards changes later
// pulses, not one already scheduled. Each trigger falls back to the note gate, so the channels all
// fire from the same note until they are connected.
constexpr PortDescriptor kTriggerDelayInLane[] = {
    {"trigger", "note gate; rising edge requests a pulse", SignalKind::gate, Unconnected::note_gate, 0},
    {"delay_offset", "0 ms; sampled at an accepted arrival and added before clamping", SignalKind::ms,
     Unconnected::zero, 0},
    {"width_offset", "0 ms; sampled at an accepted arrival and added before clamping", SignalKind::ms,
     Unconnected::zero, 0},
};
// Both combine the channels. any_busy remains 1 during a pause because the jobs still exist,
// whereas events stay quiet until time runs again.
constexpr PortDescriptor kTriggerDelayOut[] = {
    {"any_busy", "1 if any channel waits or has an active pulse, including while paused", SignalKind::gate,
     Unconnected::zero, 0},
    {"any_event", "1 on any fired event; includes zero-width pulses", SignalKind::gate, Unconnected::zero, 0},
};
// gate and event differ for degenerate pulses: a zero-width pulse, or one with a level of 0, still
// raises event for one sample though gate shows nothing. Use event to trigger other nodes and gate
// to carry a level.
constexpr PortDescriptor kTriggerDelayOutLane[] = {
    {"gate", "active pulse times its live signed level; 0 while paused", SignalKind::gate, Unconnected::zero, 0},
    {"event", "Boolean one-sample fired event, independent of width and level", SignalKind::gate, Unconnected::zero, 0},
    {"busy", "1 while waiting or pulsing, including while paused", SignalKind::gate, Unconnected::zero, 0},
};
// Used for slew laws other than exponential, with the rate offsets in units per second. Control
// inputs have a set precedence: bypass is considered before hold, so with both high the output
// follows the target.
constexpr PortDescriptor kSlewLinearIn[] = {
    {"target", "0; units defined by the routed signal", SignalKind::value, Unconnected::zero, 0},
    {"reset", "0; rising edge publishes initial value without advancing", SignalKind::gate, Unconnected::zero, 0},
    {"bypass", "0; high tracks target before hold is considered", SignalKind::gate, Unconnected::zero, 0},
    {"hold", "0; high retains state while reset edge detection continues", SignalKind::gate, Unconnected::zero, 0},
    {"rise_offset", "0; added to rise rate then sanitized", SignalKind::per_second, Unconnected::zero, 0},
    {"fall_offset", "0; added to fall rate then sanitized", SignalKind::per_second, Unconnected::zero, 0},
};
// Same ports in the same order as the linear table, but the two offsets have the kind ms because
// they add to time constants. The direction of the effect is reversed: a larger offset slows the
// movement here and speeds it up in the linear law.
constexpr PortDescriptor kSlewExponentialIn[] = {
    {"target", "0; units defined by the routed signal", SignalKind::value, Unconnected::zero, 0},
    {"reset", "0; rising edge publishes initial value without advancing", SignalKind::gate, Unconnected::zero, 0},
    {"bypass", "0; high tracks target before hold is considered", SignalKind::gate, Unconnected::zero, 0},
    {"hold", "0; high retains state while reset edge detection continues", SignalKind::gate, Unconnected::zero, 0},
    {"rise_offset", "0; added to rise time constant then sanitized", SignalKind::ms, Unconnected::zero, 0},
    {"fall_offset", "0; added to fall time constant then sanitized", SignalKind::ms, Unconnected::zero, 0},
};
// Serves both slew laws. rising, falling and moving describe the change of the internal state and
// not of the scaled value, so with a negative gain the value output falls while rising is 1.
constexpr PortDescriptor kSlewOut[] = {
    {"value", "raw state times gain plus offset", SignalKind::value, Unconnected::zero, 0},
    {"raw", "internal state before gain/offset", SignalKind::value, Unconnected::zero, 0},
    {"rising", "1 when this sample's internal change is positive", SignalKind::gate, Unconnected::zero, 0},
    {"falling", "1 when this sample's internal change is negative", SignalKind::gate, Unconnected::zero, 0},
    {"moving", "1 when this sample changes internal state, including reset/bypass", SignalKind::gate, Unconnected::zero,
     0},
};
// With no clock cable the sequencer runs from its internal clock, so the zero fallback does not
// mean stopped. enable follows the note gate, which makes the sequence run while a key is held.
constexpr PortDescriptor kStepSequencerIn[] = {
    {"clock", "internal clock; duty controls its gate width", SignalKind::gate, Unconnected::zero, 0},
    {"enable", "note gate", SignalKind::gate, Unconnected::note_gate, 0},
};
// pitch is in semitones, so it can be routed directly to a transpose input.
constexpr PortDescriptor kStepSequencerOut[] = {
    {"pitch", "", SignalKind::semitones, Unconnected::zero, 0},
    {"gate", "", SignalKind::gate, Unconnected::zero, 0},
};
// The same clock in several shapes: phase is unipolar, sine and cosine are bipolar, pulse and
// playing are gates, and quarter_hz is a frequency that can drive an input measured in hertz. The
// kind takes no inputs.
constexpr PortDescriptor kMusicalClockOut[] = {
    {"phase", "", SignalKind::unipolar, Unconnected::zero, 0},
    {"pulse", "", SignalKind::gate, Unconnected::zero, 0},
    {"sine", "", SignalKind::bipolar, Unconnected::zero, 0},
    {"cosine", "", SignalKind::bipolar, Unconnected::zero, 0},
    {"quarter_hz", "", SignalKind::hz, Unconnected::zero, 0},
    {"playing", "", SignalKind::gate, Unconnected::zero, 0},
};
// Reset is handled before clock and address in a sample. A connected address overrides stepping
// and is rounded, so 1.6 selects index 2, which is the third stage. With enable low the stage is
// held but edges are still tracked, so a clock that is already high does not count as a new edge
// on re-enabling.
constexpr PortDescriptor kSequentialSwitchIn[] = {
    {"clock", "no source; a connected rising edge advances immediately", SignalKind::gate, Unconnected::zero, 0},
    {"reset", "no source; a connected rising edge selects reset stage before clock/address", SignalKind::gate,
     Unconnected::zero, 0},
    {"enable", "1; low mutes output and holds stage while tracking edges", SignalKind::gate, Unconnected::one, 0},
    {"address", "no override; a connected cable selects a rounded zero-based index", SignalKind::value,
     Unconnected::zero, 0},
};
// Repeated as input01, input02 and so on. Lane names count from one while address and index count
// from zero, so index 0 corresponds to the first lane.
constexpr PortDescriptor kSequentialSwitchInLane[] = {
    {"input", "0; independently trimmed scalar signal", SignalKind::value, Unconnected::zero, 0},
};
// index keeps reporting the stage while the switch is disabled, although value is then zero.
// changed covers moves by reset, address or length as well as by clock, whereas wrapped reports
// clock wraps only.
constexpr PortDescriptor kSequentialSwitchOut[] = {
    {"value", "selected input times channel gain/output gain plus offset; zero when disabled", SignalKind::value,
     Unconnected::zero, 0},
    {"index", "zero-based active stage, including while disabled", SignalKind::value, Unconnected::zero, 0},
    {"changed", "1 only when this sample changes stage, including reset/address/length", SignalKind::gate,
     Unconnected::zero, 0},
    {"wrapped", "1 on forward/reverse clock wrap; ping-pong turns do not wrap", SignalKind::gate, Unconnected::zero, 0},
};
// One gate per stage, named stage01 onwards and placed after the four fixed outputs, so a switch
// of 8 stages has 12 outputs.
constexpr PortDescriptor kSequentialSwitchOutLane[] = {
    {"stage", "", SignalKind::gate, Unconnected::zero, 0},
};
// Several controls can arrive in one sample, and their order is fixed: reset, then stop, then
// direct selection, then clock. start has two uses, resuming a manual pause and moving on from a
// Stop step. rate_offset affects the internal rate, and the sum is clamped, so 990 Hz plus an
// offset of 20 runs at 1000 Hz.
constexpr PortDescriptor kControlSequencerIn[] = {
    {"clock", "internal clock; a connected clock owns gate width and advances on rising edges", SignalKind::gate,
     Unconnected::zero, 0},
    {"reset", "no source; rising edge resets before stop, direct selection and clock", SignalKind::gate,
     Unconnected::zero, 0},
    {"enable", "note gate; low pauses phase and mutes gates while tracking trigger edges", SignalKind::gate,
     Unconnected::note_gate, 0},
    {"address", "no override; connected rounded zero-based address holds selection", SignalKind::value,
     Unconnected::zero, 0},
    {"rate_offset", "0; added to internal rate then clamped to 0..1000 Hz", SignalKind::hz, Unconnected::zero, 0},
    {"start", "no source; rising edge resumes a pause or advances past a Stop step", SignalKind::gate,
     Unconnected::zero, 0},
    {"stop", "no source; rising edge pauses phase before direct selection", SignalKind::gate, Unconnected::zero, 0},
};
// One trigger per step, trigger01 onwards, after the seven fixed inputs. A sequencer of 16 steps
// thus has 23 inputs.
constexpr PortDescriptor kControlSequencerInLane[] = {
    {"trigger", "", SignalKind::gate, Unconnected::zero, 0},
};
// The row values hold while paused, so a patch keeps its pitch or level when the gate goes low.
// stopped covers a manual pause, a Stop step, the end and a sequence with all steps skipped; ended
// singles out one-shot termination. phase reads 0 under an external clock, because there is no
// internal period to measure.
constexpr PortDescriptor kControlSequencerOut[] = {
    {"row1", "selected row 1 value times gain plus offset; holds while paused", SignalKind::value, Unconnected::zero,
     0},
    {"row2", "selected row 2 value times gain plus offset; holds while paused", SignalKind::value, Unconnected::zero,
     0},
    {"row3", "selected row 3 value times gain plus offset; holds while paused", SignalKind::value, Unconnected::zero,
     0},
    {"index", "zero-based active step", SignalKind::value, Unconnected::zero, 0},
    {"gate", "normal running step gate; low when disabled, skipped or stopped", SignalKind::gate, Unconnected::zero, 0},
    {"entered", "1 on step entry, including reset and direct selection", SignalKind::gate, Unconnected::zero, 0},
    {"wrapped", "1 on forward/reverse wrap; ping-pong turns do not wrap", SignalKind::gate, Unconnected::zero, 0},
    {"stopped", "1 while manually paused, at a Stop step, ended or all steps skipped", SignalKind::gate,
     Unconnected::zero, 0},
    {"phase", "internal period phase in [0,1); external clock reports 0", SignalKind::value, Unconnected::zero, 0},
    {"ended", "1 on one-shot termination", SignalKind::gate, Unconnected::zero, 0},
};
// One gate per step after the ten fixed outputs, so 16 steps give 26 outputs.
constexpr PortDescriptor kControlSequencerOutLane[] = {
    {"stage", "", SignalKind::gate, Unconnected::zero, 0},
};
// Typed as a plain value with a zero fallback, as is its output.
constexpr PortDescriptor kUnitDelayIn[] = {
    {"value", "0", SignalKind::value, Unconnected::zero, 0},
};
constexpr PortDescriptor kUnitDelayOut[] = {
    {"value", "", SignalKind::value, Unconnected::zero, 0},
};
// A source without inputs, so its kInputs entry is empty on purpose.
constexpr PortDescriptor kConstantOut[] = {
    {"value", "", SignalKind::value, Unconnected::zero, 0},
};
// right falls back to an earlier input, which here is left, so connecting left alone plays the
// same signal on both sides. The order matters: left must stay ahead of right for the fallback to
// refer to it.
constexpr PortDescriptor kOutputIn[] = {
    {"left", "0", SignalKind::audio, Unconnected::zero, 0},
    {"right", "left input", SignalKind::audio, Unconnected::earlier_input, 0},
};
// The output node also exposes its two channels as ports of its own. Here both rows are
// independent; the copying from left to right is a matter for the inputs.
constexpr PortDescriptor kOutputOut[] = {
    {"left", "", SignalKind::audio, Unconnected::zero, 0},
    {"right", "", SignalKind::audio, Unconnected::zero, 0},
};
// Same gate input as the plain envelope, with the note gate as fallback.
constexpr PortDescriptor kContourEnvelopeIn[] = {
    {"gate", "note gate", SignalKind::gate, Unconnected::note_gate, 0},
};
// Shares its port name and range with the plain envelope, so the two kinds present the same output
// to a cable.
constexpr PortDescriptor kContourEnvelopeOut[] = {
    {"envelope", "", SignalKind::unipolar, Unconnected::zero, 0},
};
// gate and trigger are separate starts: a rising trigger restarts the function even when the gate
// is low. Reset publishes the initial value in its own sample without moving time on. While hold
// freezes time, edges of the controls are still observed.
constexpr PortDescriptor kFunctionGeneratorIn[] = {
    {"gate", "note gate", SignalKind::gate, Unconnected::note_gate, 0},
    {"trigger", "0; rising edge restarts even with a low gate", SignalKind::gate, Unconnected::zero, 0},
    {"reset", "0; rising edge publishes initial value without advancing", SignalKind::gate, Unconnected::zero, 0},
    {"hold", "0; freezes time while control edges are observed", SignalKind::gate, Unconnected::zero, 0},
    {"time_scale_offset", "0; added to physical time multiplier", SignalKind::value, Unconnected::zero, 0},
};
// phase alone does not tell the state, since it reads 1 both when sustaining and when complete.
// segment counts from one and is 0 when idle or complete, so segment, active and complete have to
// be read together. blocked_loop marks a loop of zero duration, which is halted until it is edited
// or reset; active stays high in that state.
constexpr PortDescriptor kFunctionGeneratorOut[] = {
    {"value", "raw function times gain plus offset", SignalKind::value, Unconnected::zero, 0},
    {"raw", "unscaled signed function value", SignalKind::value, Unconnected::zero, 0},
    {"phase", "current segment fraction; complete/sustain 1", SignalKind::unipolar, Unconnected::zero, 0},
    {"segment", "one-based active segment; idle/complete 0", SignalKind::value, Unconnected::zero, 0},
    {"active", "segment, sustain or blocked loop", SignalKind::gate, Unconnected::zero, 0},
    {"segment_end", "one or more segments ended at this sample", SignalKind::gate, Unconnected::zero, 0},
    {"cycle", "loop boundary taken at this sample", SignalKind::gate, Unconnected::zero, 0},
    {"complete", "final segment finished; endpoint retained", SignalKind::gate, Unconnected::zero, 0},
    {"blocked_loop", "zero-time loop detected; edit or reset to resume", SignalKind::gate, Unconnected::zero, 0},
};
// The additive inputs followed by morph_position. That input is scaled by morph_cv_amount before
// it meets the scan range, so an amount of 0 disconnects it in effect: 0.8 times 0 is 0.
constexpr PortDescriptor kSpectralMorphIn[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::hz, Unconnected::note_frequency, 0},
    {"transpose", "0", SignalKind::semitones, Unconnected::zero, 0},
    {"linear_fm", "0; signed through-zero modulation", SignalKind::hz, Unconnected::zero, 0},
    {"phase_modulation", "0; unit input times index gives radians", SignalKind::value, Unconnected::zero, 0},
    {"envelope_gate", "note gate", SignalKind::gate, Unconnected::note_gate, 0},
    {"morph_position", "0; scaled by morph_cv_amount before the scan range", SignalKind::value, Unconnected::zero, 0},
};
constexpr PortDescriptor kSpectralMorphOut[] = {
    {"audio", "", SignalKind::audio, Unconnected::zero, 0},
};
// gate and trigger fall back differently: a note starts playback with no cable, while trigger
// waits for one. gain falls back to one so that the player is audible unconnected. position_offset
// is scaled by position_cv_amount, but speed_offset is added to a signed speed, so -2 turns a
// speed of 1 into reverse playback at 1.
constexpr PortDescriptor kSamplePlayerIn[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::hz, Unconnected::note_frequency, 0},
    {"transpose", "0", SignalKind::semitones, Unconnected::zero, 0},
    {"linear_fm", "0; signed through-zero modulation", SignalKind::hz, Unconnected::zero, 0},
    {"speed_offset", "0; added to signed playback speed", SignalKind::value, Unconnected::zero, 0},
    {"position_offset", "0; scaled by position_cv_amount", SignalKind::value, Unconnected::zero, 0},
    {"gate", "note gate", SignalKind::gate, Unconnected::note_gate, 0},
    {"trigger", "0; a rising edge restarts at authored sample_offset", SignalKind::gate, Unconnected::zero, 0},
    {"crossfade_offset", "0; added in source milliseconds", SignalKind::value, Unconnected::zero, 0},
    {"gain", "1", SignalKind::value, Unconnected::one, 0},
    {"freeze", "0; high freezes the integrated cursor", SignalKind::gate, Unconnected::zero, 0},
};
// position is normalized over the whole asset and not over a loop or region. finished stays high
// after a one-shot ends, so its rising edge can start something else, and the next launch clears
// it.
constexpr PortDescriptor kSamplePlayerOut[] = {
    {"left", "", SignalKind::audio, Unconnected::zero, 0},
    {"right", "", SignalKind::audio, Unconnected::zero, 0},
    {"position", "whole-asset normalized cursor", SignalKind::unipolar, Unconnected::zero, 0},
    {"finished", "1 after one-shot completion until the next launch", SignalKind::gate, Unconnected::zero, 0},
};
// Automatic grains need the gate and a density, but a trigger edge launches one grain without
// either. With an unconnected gate, releasing the note stops new births; grains already sounding
// are not covered by that. pan_offset counts at a grain's birth. Freeze holds the scan position
// while active grains read on.
constexpr PortDescriptor kGranularIn[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::hz, Unconnected::note_frequency, 0},
    {"transpose", "0", SignalKind::semitones, Unconnected::zero, 0},
    {"linear_fm", "0; signed through-zero modulation", SignalKind::hz, Unconnected::zero, 0},
    {"speed_offset", "0; added to signed common grain speed", SignalKind::value, Unconnected::zero, 0},
    {"position_offset", "0; scaled by position_cv_amount", SignalKind::value, Unconnected::zero, 0},
    {"density_offset", "0; added to grain density", SignalKind::hz, Unconnected::zero, 0},
    {"size_offset", "0; added to duration in milliseconds", SignalKind::value, Unconnected::zero, 0},
    {"gate", "note gate; low stops new automatic grains", SignalKind::gate, Unconnected::note_gate, 0},
    {"trigger", "0; a rising edge launches one grain even with zero density/gate", SignalKind::gate, Unconnected::zero,
     0},
    {"pan_offset", "0; added to birth pan", SignalKind::bipolar, Unconnected::zero, 0},
    {"freeze", "0; high holds scan position while grains keep reading", SignalKind::gate, Unconnected::zero, 0},
    {"gain", "1", SignalKind::value, Unconnected::one, 0},
};
// overflow marks a refused birth in the current graph sample, so it is a momentary gate and not a
// latched error. position is relative to the source region here, unlike the sample player's, which
// spans the whole asset.
constexpr PortDescriptor kGranularOut[] = {
    {"left", "", SignalKind::audio, Unconnected::zero, 0},
    {"right", "", SignalKind::audio, Unconnected::zero, 0},
    {"active_grains", "current active grain count", SignalKind::value, Unconnected::zero, 0},
    {"overflow", "1 for a refused birth in this graph sample", SignalKind::gate, Unconnected::zero, 0},
    {"position", "current scan within source region", SignalKind::unipolar, Unconnected::zero, 0},
};

// Indexed by the numeric NodeKindCode, so the rows must follow the enum's order; the trailing
// comments name the kind each row belongs to. Inserting a kind without a row at the same place
// shifts the kinds after it onto foreign ports. Too many rows fail to compile, but too few do not:
// the remaining entries would be empty templates. For comb_resonator and slew the row is a default
// that NodeKind::inputs replaces in some modes.
constexpr PortTemplate kInputs[kNodeKinds] = {
    PortTemplate{{}, {}},                                        // performance
    PortTemplate{kOscillatorIn, {}},                             // oscillator
    PortTemplate{kSyncOscillatorIn, {}},                         // sync_oscillator
    PortTemplate{kMultiWaveOscillatorIn, {}},                    // multi_wave_oscillator
    PortTemplate{kWavefolderIn, {}},                             // wavefolder
    PortTemplate{kCombResonatorFeedbackIn, {}},                  // comb_resonator
    PortTemplate{kUnisonIn, {}},                                 // unison
    PortTemplate{kFmOperatorIn, {}},                             // fm_operator
    PortTemplate{kAdditiveIn, {}},                               // additive
    PortTemplate{kWavetableIn, {}},                              // wavetable
    PortTemplate{{}, {}},                                        // lfo
    PortTemplate{kEnvelopeIn, {}},                               // envelope
    PortTemplate{kFilterIn, {}},                                 // filter
    PortTemplate{kStateVariableFilterIn, {}},                    // state_variable_filter
    PortTemplate{kLadderFilterIn, {}},                           // ladder_filter
    PortTemplate{kFilterBankIn, {}},                             // filter_bank
    PortTemplate{kMixerIn, {}},                                  // mixer
    PortTemplate{kVcaIn, {}},                                    // vca
    PortTemplate{kMathIn, {}},                                   // math
    PortTemplate{{}, {}},                                        // noise
    PortTemplate{kColoredNoiseIn, {}},                           // colored_noise
    PortTemplate{kPhysicalNoiseIn, {}},                          // physical_noise
    PortTemplate{kSampleHoldIn, {}},                             // sample_hold
    PortTemplate{kSampleHoldBankIn, kSampleHoldBankInLane},      // sample_hold_bank
    PortTemplate{kTriggerDelayIn, kTriggerDelayInLane},          // trigger_delay
    PortTemplate{kSlewLinearIn, {}},                             // slew
    PortTemplate{kStepSequencerIn, {}},                          // step_sequencer
    PortTemplate{{}, {}},                                        // musical_clock
    PortTemplate{kSequentialSwitchIn, kSequentialSwitchInLane},  // sequential_switch
    PortTemplate{kControlSequencerIn, kControlSequencerInLane},  // control_sequencer
    PortTemplate{kUnitDelayIn, {}},                              // unit_delay
    PortTemplate{{}, {}},                                        // constant
    PortTemplate{kOutputIn, {}},                                 // output
    PortTemplate{kContourEnvelopeIn, {}},                        // contour_envelope
    PortTemplate{kFunctionGeneratorIn, {}},                      // function_generator
    PortTemplate{kSpectralMorphIn, {}},                          // spectral_morph
    PortTemplate{kSamplePlayerIn, {}},                           // sample_player
    PortTemplate{kGranularIn, {}},                               // granular
};

// Same order and indexing as kInputs, and both tables must change together when a kind is added.
// The entries with a second list are the kinds for which lanes() gives a maximum. A per-lane list
// on another kind would be ignored, because kinds without lanes hand out only their fixed ports.
constexpr PortTemplate kOutputs[kNodeKinds] = {
    PortTemplate{kPerformanceOut, {}},                             // performance
    PortTemplate{kOscillatorOut, {}},                              // oscillator
    PortTemplate{kSyncOscillatorOut, {}},                          // sync_oscillator
    PortTemplate{kMultiWaveOscillatorOut, {}},                     // multi_wave_oscillator
    PortTemplate{kWavefolderOut, {}},                              // wavefolder
    PortTemplate{kCombResonatorOut, {}},                           // comb_resonator
    PortTemplate{kUnisonOut, kUnisonOutLane},                      // unison
    PortTemplate{kFmOperatorOut, {}},                              // fm_operator
    PortTemplate{kAdditiveOut, {}},                                // additive
    PortTemplate{kWavetableOut, {}},                               // wavetable
    PortTemplate{kLfoOut, {}},                                     // lfo
    PortTemplate{kEnvelopeOut, {}},                                // envelope
    PortTemplate{kFilterOut, {}},                                  // filter
    PortTemplate{kStateVariableFilterOut, {}},                     // state_variable_filter
    PortTemplate{kLadderFilterOut, {}},                            // ladder_filter
    PortTemplate{kFilterBankOut, {}},                              // filter_bank
    PortTemplate{kMixerOut, {}},                                   // mixer
    PortTemplate{kVcaOut, {}},                                     // vca
    PortTemplate{kMathOut, {}},                                    // math
    PortTemplate{kNoiseOut, {}},                                   // noise
    PortTemplate{kColoredNoiseOut, {}},                            // colored_noise
    PortTemplate{kPhysicalNoiseOut, {}},                           // physical_noise
    PortTemplate{kSampleHoldOut, {}},                              // sample_hold
    PortTemplate{kSampleHoldBankOut, kSampleHoldBankOutLane},      // sample_hold_bank
    PortTemplate{kTriggerDelayOut, kTriggerDelayOutLane},          // trigger_delay
    PortTemplate{kSlewOut, {}},                                    // slew
    PortTemplate{kStepSequencerOut, {}},                           // step_sequencer
    PortTemplate{kMusicalClockOut, {}},                            // musical_clock
    PortTemplate{kSequentialSwitchOut, kSequentialSwitchOutLane},  // sequential_switch
    PortTemplate{kControlSequencerOut, kControlSequencerOutLane},  // control_sequencer
    PortTemplate{kUnitDelayOut, {}},                               // unit_delay
    PortTemplate{kConstantOut, {}},                                // constant
    PortTemplate{kOutputOut, {}},                                  // output
    PortTemplate{kContourEnvelopeOut, {}},                         // contour_envelope
    PortTemplate{kFunctionGeneratorOut, {}},                       // function_generator
    PortTemplate{kSpectralMorphOut, {}},                           // spectral_morph
    PortTemplate{kSamplePlayerOut, {}},                            // sample_player
    PortTemplate{kGranularOut, {}},                                // granular
};

// The lane count member and its admitted range; outside it the lists are empty.
struct Lanes {
  // Lowest admitted count, inclusive. The defaults together form an empty range.
  std::uint8_t minimum = 1;
  // Also the number of lanes the catalogue expands, so raising it in lanes() is enough to lengthen
  // the lists. Names are padded for two digits; from lane 100 on they would have three.
  std::uint8_t maximum = 0;  // 0: no lanes
};

// The single source of lane limits: the Catalogue constructor sizes its lists from it and ports_of
// checks a node's count against it. Both must agree, because a count admitted beyond the expanded
// length would ask for a prefix longer than the vector.
constexpr Lanes lanes(NodeKindCode code) noexcept {
  switch (code) {
    case NodeKindCode::unison: return {1, 16};
    case NodeKindCode::sample_hold_bank: return {1, 32};
    case NodeKindCode::trigger_delay: return {1, 32};
    case NodeKindCode::sequential_switch: return {1, 16};
    case NodeKindCode::control_sequencer: return {1, 32};
    // Maximum 0 marks a kind without lanes, and both callers test for exactly that.
    default: return {};
  }
}

// The lists of kinds with lanes, expanded once for the largest lane count;
// a node's list is a prefix of it. Lane names live in `names` (a deque
// keeps them in place).
struct Catalogue {
  // PortDescriptor holds its name as a view, so these strings must neither move nor change once a
  // row refers to them. A vector would relocate its strings when growing and leave views of short
  // names pointing at their old inline buffers; appending to a deque leaves existing elements
  // where they are.
  std::deque<std::string> names;
  // Indexed by kind code like the templates. Entries of kinds without lanes stay empty.
  std::array<std::vector<PortDescriptor>, kNodeKinds> inputs;
  std::array<std::vector<PortDescriptor>, kNodeKinds> outputs;

  // Appends lane by lane and not port by port: with ports signal, clock and reset the order is
  // signal01, clock01, reset01, signal02. This makes the list for a smaller count an exact prefix
  // of the full one. Grouping by port would break the slicing in ports_of.
  std::vector<PortDescriptor> expand(const PortTemplate& t, std::size_t lane_count) {
    // Fixed ports keep their names, which view string literals, so they need no entry in names.
    std::vector<PortDescriptor> ports(t.fixed.begin(), t.fixed.end());
    // Lanes count from one because the number goes into the port name.
    for (std::size_t lane = 1; lane <= lane_count; ++lane) {
      // Taken by value, since the name is replaced and the template rows are constant and reused
      // for the next lane.
      for (PortDescriptor port : t.per_lane) {
        std::string& name = names.emplace_back(port.name);
        // Pads to two digits, so lane 3 of signal becomes signal03 and lane 12 becomes signal12.
        if (lane < 10) name += '0';
        name += std::to_string(lane);
        // Must come after the last append. The view records address and length, and a later append
        // could change the length or reallocate the text.
        port.name = name;
        ports.push_back(port);
      }
    }
    return ports;
  }

  // Expands both sides for kinds with lanes. A side without per-lane ports, such as the unison
  // inputs, comes out as a copy of its fixed list, so ports_of can treat both sides alike.
  Catalogue() {
    for (std::size_t i = 0; i < kNodeKinds; ++i) {
      const std::size_t n = lanes(static_cast<NodeKindCode>(i)).maximum;
      // Kinds without lanes are served straight from the static tables, so nothing is copied for
      // them.
      if (n == 0) continue;
      inputs[i] = expand(kInputs[i], n);
      outputs[i] = expand(kOutputs[i], n);
    }
  }
};

const Catalogue& catalogue() {
  // Built on the first call, and the language makes that initialization happen once even when
  // threads race to it. That call allocates the lists and names; later ones only return the
  // reference. Being const afterwards, the vectors never reallocate, so spans into them stay valid
  // until static destruction at exit.
  static const Catalogue instance;
  return instance;
}

// Kinds without lanes hand out their table as it stands.
std::span<const PortDescriptor> ports_of(const NodeKind& kind, const PortTemplate& t,
                                         const std::vector<PortDescriptor>& expanded) {
  const Lanes l = lanes(kind.code);
  // The count is not looked at here, so a kind without lanes lists its ports whatever count it
  // holds.
  if (l.maximum == 0) return t.fixed;
  // An inadmissible count yields no ports at all, not even the fixed ones. This check also keeps
  // the prefix below within the vector: for a unison, counts of 0 and 17 both stop here.
  if (kind.count < l.minimum || kind.count > l.maximum) return {};
  // A sample_hold_bank with 4 lanes has 3 fixed and 3 per-lane inputs, so it gets the first 3 + 4
  // * 3 = 15 rows of the 99 expanded for 32 lanes. Where the per-lane list is empty the product is
  // 0 and the fixed rows remain.
  return std::span(expanded).first(t.fixed.size() + kind.count * t.per_lane.size());
}

}  // namespace

// Handles the kinds whose input table depends on a mode, then falls through to the general lookup.
// The code is compared before comb_mode() or curve_law() is called, so each accessor is used only
// on its own kind. Both special kinds have no lanes, so returning a static table directly skips
// nothing. The returned span does not refer to the node itself and remains valid after the node
// changes, but it then describes the old settings.
std::span<const PortDescriptor> NodeKind::inputs() const {
  if (code == NodeKindCode::comb_resonator && comb_mode() != CombMode::feedback) return kCombResonatorDecayPositiveIn;
  if (code == NodeKindCode::slew && curve_law() == CurveLaw::exponential) return kSlewExponentialIn;
  const auto i = static_cast<std::size_t>(code);
  // Refers to the catalogue even for kinds without lanes, so the first such call builds it; their
  // expanded vector is empty and goes unused.
  return ports_of(*this, kInputs[i], catalogue().inputs[i]);
}

// Needs no mode checks, because comb_resonator and slew each have one output table for their
// modes. Otherwise it follows the same path as inputs, with the same results for lane counts out
// of range. The cast relies on the code being below kNodeKinds, as neither array access is bounds
// checked.
std::span<const PortDescriptor> NodeKind::outputs() const {
  const auto i = static_cast<std::size_t>(code);
  return ports_of(*this, kOutputs[i], catalogue().outputs[i]);
}

}  // namespace qz::synth
