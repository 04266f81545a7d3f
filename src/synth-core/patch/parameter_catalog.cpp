/*
 * Holds the parameter tables of the node kinds and answers which parameters a node has, where one
 * stands in its list and whether a value fits it. Constant rows are expanded once, on first use,
 * into descriptor lists kept for the life of the program: fixed rows first, then the repeated rows
 * item by item. NodeKind::parameters picks a list or a prefix of one from the kind code, the mode
 * and the item count. position_of relies on that layout to compute places by arithmetic, so row
 * order, table lengths and the numbers in indexed_family have to change together. descriptor_for
 * and accepts build on those results.
 */
#include "synth-core/patch/parameter_catalog.hpp"

#include <array>
#include <cmath>
#include <vector>

namespace qz::synth {
namespace {

// One parameter as written in the tables below, without an item index; descriptor adds the index
// when a list is built. The stepped rows here all use the choice unit and a smoothing of 0, and
// the rows with positive scale all have a minimum above zero. New rows should keep to both
// patterns.
struct Row {
  ParameterCode code;
  // Views a string literal, which lives as long as the program, so descriptors can copy the view
  // without owning the text.
  std::string_view label;
  // Both limits are inclusive in accepts, and both are replaced for some rows by apply_count.
  float minimum;
  float maximum;
  // Has to lie within the limits. apply_count and the additive case in expand replace it for some
  // rows.
  float default_value;
  ParameterUnit unit;
  // Only stepped changes what accepts allows: it restricts the value to whole numbers. The other
  // scales are passed on in the descriptor.
  ParameterScale scale;
  float smoothing;
};

// Fixed rows, then the rows repeated per item (partial, oscillator,
// channel, step, segment).
struct Template {
  // Listed once per node, with index 0. Their number is the offset at which the repeated rows
  // begin.
  std::span<const Row> fixed;
  // Listed once for each item, with the item number as index; empty for kinds whose list has one
  // fixed length.
  std::span<const Row> per_item;
};

// Seven rows. The table is chosen by kind code alone, so pulse_width is listed for an oscillator
// whatever its waveform. The row order is the order of the span that parameters returns and of the
// positions that position_of reports, so a row put in the middle shifts the positions after it.
// Restarting the phase on a note is off by default here, unlike in the two sync tables below.
constexpr Row kOscillatorFixed[] = {
    {ParameterCode::ratio, "Frequency ratio", 0.0f, 64.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::coarse, "Transpose", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear, 5.0f},
    {ParameterCode::fine, "Fine tune", -1200.0f, 1200.0f, 0.0f, ParameterUnit::cents, ParameterScale::linear, 5.0f},
    {ParameterCode::level, "Level", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::pulse_width, "Pulse width", 0.05f, 0.95f, 0.5f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::phase, "Note start phase", 0.0f, 1.0f, 0.0f, ParameterUnit::cycles, ParameterScale::linear, 0.0f},
    {ParameterCode::retrigger, "Restart phase on note", 0.0f, 1.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
};
// The seven oscillator rows, then the follower's own tuning and phase, the sync controls and the
// modulation index, 15 in all. The mode numbers follow the order in the label: 0 free, 1 hard, 2
// reverse, 3 soft, with hard as the default. phase_mod_depth stands last although its code is
// lower than those before it, so the rows are not sorted by code and can't be searched as if they
// were.
constexpr Row kSyncOscillatorFixed[] = {
    {ParameterCode::ratio, "Frequency ratio", 0.0f, 64.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::coarse, "Transpose", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear, 5.0f},
    {ParameterCode::fine, "Fine tune", -1200.0f, 1200.0f, 0.0f, ParameterUnit::cents, ParameterScale::linear, 5.0f},
    {ParameterCode::level, "Level", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::pulse_width, "Pulse width", 0.05f, 0.95f, 0.5f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::phase, "Note start phase", 0.0f, 1.0f, 0.0f, ParameterUnit::cycles, ParameterScale::linear, 0.0f},
    {ParameterCode::retrigger, "Restart both phases on note", 0.0f, 1.0f, 1.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::follower_ratio, "Following frequency ratio", 0.0f, 64.0f, 2.5f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::follower_coarse, "Following transpose", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones,
     ParameterScale::linear, 5.0f},
    {ParameterCode::follower_fine, "Following fine tune", -1200.0f, 1200.0f, 0.0f, ParameterUnit::cents,
     ParameterScale::linear, 5.0f},
    {ParameterCode::follower_phase, "Following note start phase", 0.0f, 1.0f, 0.0f, ParameterUnit::cycles,
     ParameterScale::linear, 0.0f},
    {ParameterCode::sync_mode, "Sync mode: free / hard / reverse / soft", 0.0f, 3.0f, 1.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::sync_phase, "Sync reset/pull target", 0.0f, 1.0f, 0.0f, ParameterUnit::cycles,
     ParameterScale::linear, 5.0f},
    {ParameterCode::sync_strength, "Soft circular phase pull", 0.0f, 1.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::phase_mod_depth, "Following read phase modulation index", 0.0f, 64.0f, 0.0f, ParameterUnit::index,
     ParameterScale::linear, 5.0f},
};
// Laid out row for row like the sync oscillator table, with the sync_clock codes where that one
// has the follower codes. The defaults differ: sync starts as 0, free, instead of 1, hard, and the
// clock ratio is 1 instead of 2.5. Codes shared by the two tables can therefore have different
// defaults, which is why a default has to be looked up through the kind.
constexpr Row kMultiWaveOscillatorFixed[] = {
    {ParameterCode::ratio, "Frequency ratio", 0.0f, 64.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::coarse, "Transpose", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear, 5.0f},
    {ParameterCode::fine, "Fine tune", -1200.0f, 1200.0f, 0.0f, ParameterUnit::cents, ParameterScale::linear, 5.0f},
    {ParameterCode::level, "Level", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::pulse_width, "Pulse width", 0.05f, 0.95f, 0.5f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::phase, "Note start phase", 0.0f, 1.0f, 0.0f, ParameterUnit::cycles, ParameterScale::linear, 0.0f},
    {ParameterCode::retrigger, "Restart audible and sync phases on note", 0.0f, 1.0f, 1.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::sync_clock_ratio, "Sync clock frequency ratio", 0.0f, 64.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::sync_clock_coarse, "Sync clock transpose", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones,
     ParameterScale::linear, 5.0f},
    {ParameterCode::sync_clock_fine, "Sync clock fine tune", -1200.0f, 1200.0f, 0.0f, ParameterUnit::cents,
     ParameterScale::linear, 5.0f},
    {ParameterCode::sync_clock_phase, "Sync clock note start phase", 0.0f, 1.0f, 0.0f, ParameterUnit::cycles,
     ParameterScale::linear, 0.0f},
    {ParameterCode::sync_mode, "Sync mode: free / hard / reverse / soft", 0.0f, 3.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::sync_phase, "Audible sync reset/pull target", 0.0f, 1.0f, 0.0f, ParameterUnit::cycles,
     ParameterScale::linear, 5.0f},
    {ParameterCode::sync_strength, "Soft circular phase pull", 0.0f, 1.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::phase_mod_depth, "Audible read phase modulation index", 0.0f, 64.0f, 0.0f, ParameterUnit::index,
     ParameterScale::linear, 5.0f},
};
// The fold threshold starts at 0.01 and has positive scale, so zero is not an accepted value. mix
// defaults to 1, the fully folded end of its label. drive, mix and output_gain are plain factors
// here, while the ladder filter uses the drive and output_gain codes in decibels.
constexpr Row kWavefolderFixed[] = {
    {ParameterCode::drive, "Fold drive", 0.0f, 32.0f, 2.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::bias, "Input bias", -8.0f, 8.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::threshold, "Fold threshold", 0.01f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::positive,
     5.0f},
    {ParameterCode::mix, "Aligned dry / folded mix", 0.0f, 1.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
    {ParameterCode::output_gain, "Output gain", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::offset, "Output offset", -4.0f, 4.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::retrigger, "Reset folding history on note", 0.0f, 1.0f, 1.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
};
// Used only for the feedback mode. Feedback may be negative but stays short of 1 in size, because
// a loop with a gain of 1 or more does not die away. The fourth row, at position 3, is the only
// one whose code differs from the decay table below; the other eight keep their positions in both.
constexpr Row kCombResonatorFeedbackFixed[] = {
    {ParameterCode::ratio, "Fundamental ratio", 0.0f, 64.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::coarse, "Transpose", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear, 5.0f},
    {ParameterCode::fine, "Fine tune", -1200.0f, 1200.0f, 0.0f, ParameterUnit::cents, ParameterScale::linear, 5.0f},
    {ParameterCode::feedback, "Signed loop feedback", -0.999999f, 0.999999f, 0.8f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::damping, "Loop damping memory", 0.0f, 0.95f, 0.25f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
    {ParameterCode::input_gain, "Excitation gain", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear,
     10.0f},
    {ParameterCode::output_gain, "Output gain", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::mix, "Dry/resonant mix", 0.0f, 1.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::retrigger, "Clear resonance on note", 0.0f, 1.0f, 1.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
};
// Used for each comb mode other than feedback. resonance_decay, a time from 50 to 60000 ms, takes
// position 3 in place of the feedback factor. A lookup of feedback on such a node finds nothing,
// and neither does a lookup of resonance_decay on a node in feedback mode.
constexpr Row kCombResonatorDecayPositiveFixed[] = {
    {ParameterCode::ratio, "Fundamental ratio", 0.0f, 64.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::coarse, "Transpose", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear, 5.0f},
    {ParameterCode::fine, "Fine tune", -1200.0f, 1200.0f, 0.0f, ParameterUnit::cents, ParameterScale::linear, 5.0f},
    {ParameterCode::resonance_decay, "Fundamental decay target", 50.0f, 60000.0f, 1000.0f, ParameterUnit::ms,
     ParameterScale::positive, 10.0f},
    {ParameterCode::damping, "Loop damping memory", 0.0f, 0.95f, 0.25f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
    {ParameterCode::input_gain, "Excitation gain", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear,
     10.0f},
    {ParameterCode::output_gain, "Output gain", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::mix, "Dry/resonant mix", 0.0f, 1.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::retrigger, "Clear resonance on note", 0.0f, 1.0f, 1.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
};
// Eleven rows: the seven oscillator rows plus four that shape the whole group. indexed_family
// repeats the number 11 as the start of the per-oscillator rows, so adding a row here without
// changing it there would make position_of return the wrong place for the unison_ratio to
// unison_pulse_width parameters.
constexpr Row kUnisonFixed[] = {
    {ParameterCode::ratio, "Frequency ratio", 0.0f, 64.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::coarse, "Transpose", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear, 5.0f},
    {ParameterCode::fine, "Fine tune", -1200.0f, 1200.0f, 0.0f, ParameterUnit::cents, ParameterScale::linear, 5.0f},
    {ParameterCode::level, "Level", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::pulse_width, "Pulse width", 0.05f, 0.95f, 0.5f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::phase, "Note start phase", 0.0f, 1.0f, 0.0f, ParameterUnit::cycles, ParameterScale::linear, 0.0f},
    {ParameterCode::retrigger, "Restart phase on note", 0.0f, 1.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::unison_detune, "Outer unison detune", 0.0f, 2400.0f, 15.0f, ParameterUnit::cents,
     ParameterScale::linear, 5.0f},
    {ParameterCode::unison_spread, "Symmetric stereo spread", 0.0f, 1.0f, 0.6f, ParameterUnit::plain,
     ParameterScale::linear, 10.0f},
    {ParameterCode::unison_phase_spread, "Restart phase span", 0.0f, 1.0f, 0.0f, ParameterUnit::cycles,
     ParameterScale::linear, 0.0f},
    {ParameterCode::unison_normalization, "Count gain normalization exponent", 0.0f, 1.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 10.0f},
};
// Six rows in the order of their codes, which follow one another in the enum; position_of needs
// both. The values adjust the group settings: with the default group pulse width of 0.5, an offset
// of -0.45 to 0.45 covers 0.05 to 0.95, the range of the group row itself. Levels are signed, so a
// single oscillator can be inverted.
constexpr Row kUnisonItem[] = {
    {ParameterCode::unison_ratio, "Oscillator frequency ratio", 0.0f, 64.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::unison_fine, "Oscillator fine tune", -2400.0f, 2400.0f, 0.0f, ParameterUnit::cents,
     ParameterScale::linear, 5.0f},
    {ParameterCode::unison_level, "Oscillator signed level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 10.0f},
    {ParameterCode::unison_pan, "Oscillator pan offset", -1.0f, 1.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 10.0f},
    {ParameterCode::unison_phase, "Oscillator restart phase offset", -1.0f, 1.0f, 0.0f, ParameterUnit::cycles,
     ParameterScale::linear, 0.0f},
    {ParameterCode::unison_pulse_width, "Oscillator pulse width offset", -0.45f, 0.45f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
};
// Has the modulation index at position 4, where the plain oscillator has its pulse width; the
// other six rows match that table. The index defaults to 1 here but to 0 in the two sync
// oscillator tables.
constexpr Row kFmOperatorFixed[] = {
    {ParameterCode::ratio, "Frequency ratio", 0.0f, 64.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::coarse, "Transpose", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear, 5.0f},
    {ParameterCode::fine, "Fine tune", -1200.0f, 1200.0f, 0.0f, ParameterUnit::cents, ParameterScale::linear, 5.0f},
    {ParameterCode::level, "Level", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::phase_mod_depth, "Phase modulation index", 0.0f, 64.0f, 1.0f, ParameterUnit::index,
     ParameterScale::linear, 5.0f},
    {ParameterCode::phase, "Note start phase", 0.0f, 1.0f, 0.0f, ParameterUnit::cycles, ParameterScale::linear, 0.0f},
    {ParameterCode::retrigger, "Restart phase on note", 0.0f, 1.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
};
// The same seven rows as the FM operator. Their number is the fixed count that indexed_family
// gives for additive, so the first partial's ratio is at position 7.
constexpr Row kAdditiveFixed[] = {
    {ParameterCode::ratio, "Frequency ratio", 0.0f, 64.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::coarse, "Transpose", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear, 5.0f},
    {ParameterCode::fine, "Fine tune", -1200.0f, 1200.0f, 0.0f, ParameterUnit::cents, ParameterScale::linear, 5.0f},
    {ParameterCode::level, "Level", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::phase_mod_depth, "Phase modulation index", 0.0f, 64.0f, 1.0f, ParameterUnit::index,
     ParameterScale::linear, 5.0f},
    {ParameterCode::phase, "Note start phase", 0.0f, 1.0f, 0.0f, ParameterUnit::cycles, ParameterScale::linear, 0.0f},
    {ParameterCode::retrigger, "Restart phase on note", 0.0f, 1.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
};
// Fourteen rows per partial in code order, from partial_ratio to partial_envelope_retrigger. The
// defaults of 1 for ratio and level stand only for the first partial; expand replaces them for the
// others. The envelope rows repeat the contour envelope's times and curves for each partial, but
// the envelope amount defaults to 0. A node with 64 partials has 7 + 64 * 14 = 903 rows.
constexpr Row kAdditiveItem[] = {
    {ParameterCode::partial_ratio, "Partial frequency ratio", 0.0f, 64.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::partial_level, "Partial signed level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 10.0f},
    {ParameterCode::partial_phase, "Partial phase offset", -1.0f, 1.0f, 0.0f, ParameterUnit::cycles,
     ParameterScale::linear, 5.0f},
    {ParameterCode::partial_envelope_amount, "Partial envelope amount", 0.0f, 1.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::partial_delay, "Delay", 0.0f, 20000.0f, 0.0f, ParameterUnit::ms, ParameterScale::linear, 0.0f},
    {ParameterCode::partial_attack, "Attack", 0.0f, 20000.0f, 5.0f, ParameterUnit::ms, ParameterScale::linear, 0.0f},
    {ParameterCode::partial_hold, "Hold", 0.0f, 20000.0f, 0.0f, ParameterUnit::ms, ParameterScale::linear, 0.0f},
    {ParameterCode::partial_decay, "Decay", 0.0f, 20000.0f, 150.0f, ParameterUnit::ms, ParameterScale::linear, 0.0f},
    {ParameterCode::partial_sustain, "Sustain", 0.0f, 1.0f, 0.7f, ParameterUnit::plain, ParameterScale::linear, 0.0f},
    {ParameterCode::partial_release, "Release", 0.0f, 30000.0f, 250.0f, ParameterUnit::ms, ParameterScale::linear,
     0.0f},
    {ParameterCode::partial_attack_curve, "Attack curvature", -8.0f, 8.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::partial_decay_curve, "Decay curvature", -8.0f, 8.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::partial_release_curve, "Release curvature", -8.0f, 8.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::partial_envelope_retrigger, "Reset envelope level on gate", 0.0f, 1.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
};
// Frame position uses the position code with a range of 0 to 1. The sample player uses the same
// code for a displacement from -1 to 1, so a range belongs to a kind and a code together, not to
// the code alone.
constexpr Row kWavetableFixed[] = {
    {ParameterCode::ratio, "Frequency ratio", 0.0f, 64.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::coarse, "Transpose", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear, 5.0f},
    {ParameterCode::fine, "Fine tune", -1200.0f, 1200.0f, 0.0f, ParameterUnit::cents, ParameterScale::linear, 5.0f},
    {ParameterCode::level, "Level", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::position, "Frame position", 0.0f, 1.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::phase, "Note start phase", 0.0f, 1.0f, 0.0f, ParameterUnit::cycles, ParameterScale::linear, 0.0f},
    {ParameterCode::retrigger, "Restart phase on note", 0.0f, 1.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::phase_mod_depth, "Phase modulation index", 0.0f, 64.0f, 1.0f, ParameterUnit::index,
     ParameterScale::linear, 5.0f},
};
// Reuses the level code under the label "Depth" with a maximum of 1, where the oscillators allow
// 4. A rate of 0 is accepted.
constexpr Row kLfoFixed[] = {
    {ParameterCode::rate, "Rate", 0.0f, 40.0f, 1.0f, ParameterUnit::hz, ParameterScale::linear, 5.0f},
    {ParameterCode::level, "Depth", 0.0f, 1.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::offset, "Offset", -1.0f, 1.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::retrigger, "Restart on note", 0.0f, 1.0f, 0.0f, ParameterUnit::choice, ParameterScale::stepped,
     0.0f},
};
// The times have minima above zero, 0.5, 1 and 2 ms, and positive scale. The contour envelope
// further down uses the same codes for attack, decay and release but admits 0 ms on a linear
// scale, so a time of 0 is accepted there and refused here.
constexpr Row kEnvelopeFixed[] = {
    {ParameterCode::attack, "Attack", 0.5f, 20000.0f, 5.0f, ParameterUnit::ms, ParameterScale::positive, 0.0f},
    {ParameterCode::decay, "Decay", 1.0f, 20000.0f, 150.0f, ParameterUnit::ms, ParameterScale::positive, 0.0f},
    {ParameterCode::sustain, "Sustain", 0.0f, 1.0f, 0.7f, ParameterUnit::plain, ParameterScale::linear, 0.0f},
    {ParameterCode::release, "Release", 2.0f, 30000.0f, 250.0f, ParameterUnit::ms, ParameterScale::positive, 0.0f},
    {ParameterCode::level, "Level", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
};
// One table for the whole kind, whatever the filter mode. key_tracking is centred on MIDI note 60,
// middle C, and is off by default.
constexpr Row kFilterFixed[] = {
    {ParameterCode::cutoff, "Cutoff", 20.0f, 20000.0f, 1200.0f, ParameterUnit::hz, ParameterScale::positive, 5.0f},
    {ParameterCode::resonance, "Resonance", 0.0f, 1.0f, 0.2f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::key_tracking, "Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
};
// The default Q, 0.70710677, is 1 / sqrt(2), the value at which a two-pole lowpass is maximally
// flat. With lowpass gain 1 and the other two mix gains 0, a new node passes only the lowpass
// output. The mix gains are plain signed factors, while input_gain and output_gain are in
// decibels, so their default of 0 means unity and not silence.
constexpr Row kStateVariableFilterFixed[] = {
    {ParameterCode::cutoff, "Cutoff", 20.0f, 20000.0f, 1200.0f, ParameterUnit::hz, ParameterScale::positive, 5.0f},
    {ParameterCode::quality, "Q", 0.25f, 32.0f, 0.70710677f, ParameterUnit::q, ParameterScale::positive, 5.0f},
    {ParameterCode::key_tracking, "Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::lowpass_gain, "Lowpass mix gain", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear,
     10.0f},
    {ParameterCode::bandpass_gain, "Raw bandpass mix gain", -4.0f, 4.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 10.0f},
    {ParameterCode::highpass_gain, "Highpass mix gain", -4.0f, 4.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear,
     10.0f},
    {ParameterCode::input_gain, "Input gain", -96.0f, 24.0f, 0.0f, ParameterUnit::db, ParameterScale::linear, 10.0f},
    {ParameterCode::output_gain, "Output gain", -96.0f, 24.0f, 0.0f, ParameterUnit::db, ParameterScale::linear, 10.0f},
};
// Resonance goes up to 1.25, past the point that its label gives as the start of self-oscillation.
// slope runs from 6 to 24 on a linear scale and not a stepped one, so values between the usual
// multiples of 6 dB per octave, such as 15, are accepted.
constexpr Row kLadderFilterFixed[] = {
    {ParameterCode::cutoff, "Stage cutoff / resonance tuning", 20.0f, 20000.0f, 1200.0f, ParameterUnit::hz,
     ParameterScale::positive, 5.0f},
    {ParameterCode::resonance, "Resonance (1 = self-oscillation threshold)", 0.0f, 1.25f, 0.2f, ParameterUnit::plain,
     ParameterScale::linear, 10.0f},
    {ParameterCode::key_tracking, "Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::drive, "Input drive", -24.0f, 36.0f, 0.0f, ParameterUnit::db, ParameterScale::linear, 10.0f},
    {ParameterCode::saturation, "Stage saturation", 0.0f, 1.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear,
     10.0f},
    {ParameterCode::passband_compensation, "Low-frequency gain compensation", 0.0f, 1.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 10.0f},
    {ParameterCode::slope, "Output tap slope", 6.0f, 24.0f, 24.0f, ParameterUnit::db_per_octave, ParameterScale::linear,
     10.0f},
    {ParameterCode::output_gain, "Output gain", -36.0f, 12.0f, 0.0f, ParameterUnit::db, ParameterScale::linear, 10.0f},
};
// Thirty-four rows: 8 global, 14 levels and 12 centres. The level codes run one ahead of the band
// numbers, because band01 is the lowpass and band14 the highpass. Band 1 has its level in band02
// and its centre in center01, and band 12 uses band13 and center12. The default centres double
// every second band: 125, 250, 500 on the odd bands and 175, 350, 700 on the even ones. The kind
// has no repeated rows, so all 34 are present on each node.
constexpr Row kFilterBankFixed[] = {
    {ParameterCode::coarse, "Global tuning", -48.0f, 48.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     5.0f},
    {ParameterCode::quality, "Bandpass Q", 0.5f, 32.0f, 7.0f, ParameterUnit::q, ParameterScale::positive, 5.0f},
    {ParameterCode::spacing, "Log-frequency spacing around 1 kHz", 0.25f, 4.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::positive, 5.0f},
    {ParameterCode::low_cutoff, "Lowpass cutoff", 20.0f, 20000.0f, 100.0f, ParameterUnit::hz, ParameterScale::positive,
     5.0f},
    {ParameterCode::high_cutoff, "Highpass cutoff", 20.0f, 20000.0f, 7500.0f, ParameterUnit::hz,
     ParameterScale::positive, 5.0f},
    {ParameterCode::output_gain, "Output gain", -36.0f, 12.0f, 0.0f, ParameterUnit::db, ParameterScale::linear, 10.0f},
    {ParameterCode::mix, "Dry/wet", 0.0f, 1.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::key_tracking, "Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::band01, "Lowpass level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::band02, "Band 1 level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::band03, "Band 2 level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::band04, "Band 3 level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::band05, "Band 4 level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::band06, "Band 5 level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::band07, "Band 6 level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::band08, "Band 7 level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::band09, "Band 8 level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::band10, "Band 9 level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::band11, "Band 10 level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::band12, "Band 11 level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::band13, "Band 12 level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::band14, "Highpass level", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::center01, "Band 1 center", 20.0f, 20000.0f, 125.0f, ParameterUnit::hz, ParameterScale::positive,
     5.0f},
    {ParameterCode::center02, "Band 2 center", 20.0f, 20000.0f, 175.0f, ParameterUnit::hz, ParameterScale::positive,
     5.0f},
    {ParameterCode::center03, "Band 3 center", 20.0f, 20000.0f, 250.0f, ParameterUnit::hz, ParameterScale::positive,
     5.0f},
    {ParameterCode::center04, "Band 4 center", 20.0f, 20000.0f, 350.0f, ParameterUnit::hz, ParameterScale::positive,
     5.0f},
    {ParameterCode::center05, "Band 5 center", 20.0f, 20000.0f, 500.0f, ParameterUnit::hz, ParameterScale::positive,
     5.0f},
    {ParameterCode::center06, "Band 6 center", 20.0f, 20000.0f, 700.0f, ParameterUnit::hz, ParameterScale::positive,
     5.0f},
    {ParameterCode::center07, "Band 7 center", 20.0f, 20000.0f, 1000.0f, ParameterUnit::hz, ParameterScale::positive,
     5.0f},
    {ParameterCode::center08, "Band 8 center", 20.0f, 20000.0f, 1400.0f, ParameterUnit::hz, ParameterScale::positive,
     5.0f},
    {ParameterCode::center09, "Band 9 center", 20.0f, 20000.0f, 2000.0f, ParameterUnit::hz, ParameterScale::positive,
     5.0f},
    {ParameterCode::center10, "Band 10 center", 20.0f, 20000.0f, 2800.0f, ParameterUnit::hz, ParameterScale::positive,
     5.0f},
    {ParameterCode::center11, "Band 11 center", 20.0f, 20000.0f, 4000.0f, ParameterUnit::hz, ParameterScale::positive,
     5.0f},
    {ParameterCode::center12, "Band 12 center", 20.0f, 20000.0f, 5600.0f, ParameterUnit::hz, ParameterScale::positive,
     5.0f},
};
// Four inputs as separate scalar codes, not an indexed family, so their number is fixed and the
// node's item count plays no part. Negative gains invert an input.
constexpr Row kMixerFixed[] = {
    {ParameterCode::gain1, "Input 1", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::gain2, "Input 2", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::gain3, "Input 3", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::gain4, "Input 4", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
};
// A curve of 0 selects the linear response, as the label says, and is the default. Gain can't be
// negative here, unlike in the mixer.
constexpr Row kVcaFixed[] = {
    {ParameterCode::gain, "Gain", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::bias, "Control bias", -1.0f, 1.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::curve, "Exponential response (0 = linear)", 0.0f, 8.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 10.0f},
};
// The defaults, scale 1 and offset 0, are neutral for a scale-and-offset step.
constexpr Row kMathFixed[] = {
    {ParameterCode::scale, "Scale", -16.0f, 16.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::offset, "Offset", -16.0f, 16.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
};
// Only a level; seed, slope and restart belong to the two noise kinds below.
constexpr Row kNoiseFixed[] = {
    {ParameterCode::level, "Level", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
};
// The default slope of -3.0103 dB per octave is -10 * log10(2), which halves the power for each
// doubling of frequency, as pink noise does. The seed stops at 16777215, or 2^24 - 1: binary32
// holds each whole number up to there exactly, so neighbouring seeds stay distinct even when
// stored as float.
constexpr Row kColoredNoiseFixed[] = {
    {ParameterCode::level, "Output level", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::slope, "Bilinear spectrum slope", -6.0f, 6.0f, -3.0103f, ParameterUnit::db_per_octave,
     ParameterScale::linear, 5.0f},
    {ParameterCode::low_cutoff, "Approximation range start", 1.0f, 20000.0f, 20.0f, ParameterUnit::hz,
     ParameterScale::positive, 5.0f},
    {ParameterCode::high_cutoff, "Approximation range end", 1.0f, 20000.0f, 20000.0f, ParameterUnit::hz,
     ParameterScale::positive, 5.0f},
    {ParameterCode::reference_frequency, "Unity magnitude frequency", 1.0f, 20000.0f, 1000.0f, ParameterUnit::hz,
     ParameterScale::positive, 5.0f},
    {ParameterCode::random_seed, "Note-start seed", 0.0f, 16777215.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::retrigger, "Restart history on note", 0.0f, 1.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::offset, "Output offset", -4.0f, 4.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
};
// Matches the coloured noise table row by row in codes, ranges and defaults; only the label of the
// slope differs. A change to one of the two probably concerns the other, but nothing in the code
// links them.
constexpr Row kPhysicalNoiseFixed[] = {
    {ParameterCode::level, "Output level", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::slope, "Physical-Hz spectrum slope", -6.0f, 6.0f, -3.0103f, ParameterUnit::db_per_octave,
     ParameterScale::linear, 5.0f},
    {ParameterCode::low_cutoff, "Approximation range start", 1.0f, 20000.0f, 20.0f, ParameterUnit::hz,
     ParameterScale::positive, 5.0f},
    {ParameterCode::high_cutoff, "Approximation range end", 1.0f, 20000.0f, 20000.0f, ParameterUnit::hz,
     ParameterScale::positive, 5.0f},
    {ParameterCode::reference_frequency, "Unity magnitude frequency", 1.0f, 20000.0f, 1000.0f, ParameterUnit::hz,
     ParameterScale::positive, 5.0f},
    {ParameterCode::random_seed, "Note-start seed", 0.0f, 16777215.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::retrigger, "Restart history on note", 0.0f, 1.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::offset, "Output offset", -4.0f, 4.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
};
// A single fixed row, so the first channel's rows start at position 1, the fixed count that
// indexed_family gives for this kind.
constexpr Row kSampleHoldBankFixed[] = {
    {ParameterCode::retrigger, "Reset hold bank on note", 0.0f, 1.0f, 1.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
};
// Six rows per channel in code order. The capture mode is a whole number from 0 to 4 with the
// meanings in its label. The hysteresis width may reach 32, the full distance between the
// threshold limits of -16 and 16. Gain and offset have a smoothing of 5 and are labelled live,
// while threshold, hysteresis and reset value have 0.
constexpr Row kSampleHoldBankItem[] = {
    {ParameterCode::capture_mode, "Capture (0 rising, 1 falling, 2 both, 3 track high, 4 track low)", 0.0f, 4.0f, 0.0f,
     ParameterUnit::choice, ParameterScale::stepped, 0.0f},
    {ParameterCode::capture_threshold, "Clock threshold", -16.0f, 16.0f, 0.5f, ParameterUnit::plain,
     ParameterScale::linear, 0.0f},
    {ParameterCode::capture_hysteresis, "Clock hysteresis width", 0.0f, 32.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 0.0f},
    {ParameterCode::capture_gain, "Live mapped gain", -16.0f, 16.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
    {ParameterCode::capture_offset, "Live mapped offset", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::capture_reset_value, "Reset held value", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 0.0f},
};
// Two rows for the whole bank. Coupling defaults to 1, parallel, and the restart on a note is on.
constexpr Row kTriggerDelayFixed[] = {
    {ParameterCode::coupling, "Coupling (0 independent, 1 parallel, 2 series)", 0.0f, 2.0f, 1.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::retrigger, "Reset bank on note", 0.0f, 1.0f, 1.0f, ParameterUnit::choice, ParameterScale::stepped,
     0.0f},
};
// Six rows per lane in code order. Delay and width are labelled as latched on arrival and have no
// smoothing; the pulse level is labelled live and is the only row here with smoothing. The default
// lane has no delay and a pulse of 10 ms.
constexpr Row kTriggerDelayItem[] = {
    {ParameterCode::trigger_delay, "Delay (latched on arrival)", 0.0f, 60000.0f, 0.0f, ParameterUnit::ms,
     ParameterScale::linear, 0.0f},
    {ParameterCode::trigger_width, "Pulse width (latched on arrival)", 0.0f, 60000.0f, 10.0f, ParameterUnit::ms,
     ParameterScale::linear, 0.0f},
    {ParameterCode::trigger_threshold, "Trigger threshold", -16.0f, 16.0f, 0.5f, ParameterUnit::plain,
     ParameterScale::linear, 0.0f},
    {ParameterCode::trigger_hysteresis, "Trigger hysteresis width", 0.0f, 32.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 0.0f},
    {ParameterCode::trigger_policy, "Busy retrigger (0 ignore, 1 restart, 2 extend)", 0.0f, 2.0f, 1.0f,
     ParameterUnit::choice, ParameterScale::stepped, 0.0f},
    {ParameterCode::trigger_level, "Live pulse level", -16.0f, 16.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
};
// The table for slews whose curve law is not exponential. It gives speeds per second, so a larger
// value means a faster change, the reverse of the time constants in the next table. A rate of 0 is
// accepted.
constexpr Row kSlewLinearFixed[] = {
    {ParameterCode::rise_rate, "Rise rate", 0.0f, 1e9f, 24.0f, ParameterUnit::per_second, ParameterScale::linear, 5.0f},
    {ParameterCode::fall_rate, "Fall rate", 0.0f, 1e9f, 36.0f, ParameterUnit::per_second, ParameterScale::linear, 5.0f},
    {ParameterCode::initial_value, "Reset value", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 0.0f},
    {ParameterCode::retrigger, "Reset on note", 0.0f, 1.0f, 0.0f, ParameterUnit::choice, ParameterScale::stepped, 0.0f},
    {ParameterCode::gain, "Output gain", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::offset, "Output offset", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 10.0f},
};
// Used instead of the linear table when the curve law is exponential. The first two rows have
// other codes, rise_time and fall_time in ms, with a minimum of 0.01 that keeps them above zero.
// The last four rows are the same in both tables and at the same positions.
constexpr Row kSlewExponentialFixed[] = {
    {ParameterCode::rise_time, "Rise time constant", 0.01f, 60000.0f, 120.0f, ParameterUnit::ms,
     ParameterScale::positive, 5.0f},
    {ParameterCode::fall_time, "Fall time constant", 0.01f, 60000.0f, 250.0f, ParameterUnit::ms,
     ParameterScale::positive, 5.0f},
    {ParameterCode::initial_value, "Reset value", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 0.0f},
    {ParameterCode::retrigger, "Reset on note", 0.0f, 1.0f, 0.0f, ParameterUnit::choice, ParameterScale::stepped, 0.0f},
    {ParameterCode::gain, "Output gain", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::offset, "Output offset", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 10.0f},
};
// Thirty-five rows. The 32 steps are scalar codes listed in full, so a node has them all even when
// length is set to less, and length keeps its range of 1 to 32. This differs from the control
// sequencer, whose step rows and length limit follow the node's item count. The duty stays between
// 0.01 and 0.99.
constexpr Row kStepSequencerFixed[] = {
    {ParameterCode::rate, "Internal step clock", 0.0f, 40.0f, 4.0f, ParameterUnit::hz, ParameterScale::linear, 5.0f},
    {ParameterCode::length, "Steps", 1.0f, 32.0f, 8.0f, ParameterUnit::choice, ParameterScale::stepped, 0.0f},
    {ParameterCode::duty, "Gate fraction", 0.01f, 0.99f, 0.5f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::step01, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step02, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step03, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step04, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step05, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step06, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step07, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step08, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step09, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step10, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step11, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step12, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step13, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step14, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step15, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step16, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step17, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step18, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step19, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step20, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step21, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step22, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step23, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step24, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step25, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step26, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step27, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step28, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step29, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step30, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step31, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
    {ParameterCode::step32, "Step pitch offset", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear,
     0.0f},
};
// The ratio runs from 0.015625, which is 1 / 64, to 64, so it reaches equally far below and above
// one cycle per quarter. It uses the ratio code, which in the oscillator tables starts at 0 on a
// linear scale. Here duty may be exactly 0 or 1, unlike in the step sequencer.
constexpr Row kMusicalClockFixed[] = {
    {ParameterCode::ratio, "Cycles / quarter", 0.015625f, 64.0f, 1.0f, ParameterUnit::plain, ParameterScale::positive,
     0.0f},
    {ParameterCode::offset, "Phase offset", 0.0f, 1.0f, 0.0f, ParameterUnit::cycles, ParameterScale::linear, 0.0f},
    {ParameterCode::duty, "Pulse duty", 0.0f, 1.0f, 0.5f, ParameterUnit::plain, ParameterScale::linear, 0.0f},
};
// Eight rows. The limits of length and initial_step are those for 16 channels; apply_count
// replaces them for each count, so an edit to those two rows here has no effect on the finished
// lists. The stage is counted from 0 while the length is counted from 1.
constexpr Row kSequentialSwitchFixed[] = {
    {ParameterCode::length, "Active stages", 1.0f, 16.0f, 16.0f, ParameterUnit::choice, ParameterScale::stepped, 0.0f},
    {ParameterCode::initial_step, "Reset stage (zero-based)", 0.0f, 15.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::direction, "Direction (0 forward, 1 reverse, 2 ping-pong)", 0.0f, 2.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::threshold, "Clock/reset threshold", -16.0f, 16.0f, 0.5f, ParameterUnit::plain,
     ParameterScale::linear, 0.0f},
    {ParameterCode::hysteresis, "Clock/reset hysteresis width", 0.0f, 32.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 0.0f},
    {ParameterCode::retrigger, "Reset on note", 0.0f, 1.0f, 1.0f, ParameterUnit::choice, ParameterScale::stepped, 0.0f},
    {ParameterCode::gain, "Output gain", -16.0f, 16.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::offset, "Output offset", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
};
// One row per channel, so channel i stands at position 8 + i.
constexpr Row kSequentialSwitchItem[] = {
    {ParameterCode::channel_gain, "Channel signed gain", -16.0f, 16.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
};
// Fourteen rows. length and initial_step show the values for 32 steps and are replaced by
// apply_count for each count. The three gains and three offsets belong to the three value rows of
// the table below, which are repeated for each step.
constexpr Row kControlSequencerFixed[] = {
    {ParameterCode::rate, "Internal rate", 0.0f, 1000.0f, 4.0f, ParameterUnit::hz, ParameterScale::linear, 5.0f},
    {ParameterCode::length, "Active steps", 1.0f, 32.0f, 32.0f, ParameterUnit::choice, ParameterScale::stepped, 0.0f},
    {ParameterCode::initial_step, "Reset step (zero-based)", 0.0f, 31.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::direction, "Direction (0 forward, 1 reverse, 2 ping-pong)", 0.0f, 2.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::threshold, "Trigger threshold", -16.0f, 16.0f, 0.5f, ParameterUnit::plain, ParameterScale::linear,
     0.0f},
    {ParameterCode::hysteresis, "Trigger hysteresis width", 0.0f, 32.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 0.0f},
    {ParameterCode::retrigger, "Reset on note", 0.0f, 1.0f, 1.0f, ParameterUnit::choice, ParameterScale::stepped, 0.0f},
    {ParameterCode::loop_mode, "Traversal (0 once, 1 loop)", 0.0f, 1.0f, 1.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::gain1, "Row 1 gain", -16.0f, 16.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::gain2, "Row 2 gain", -16.0f, 16.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::gain3, "Row 3 gain", -16.0f, 16.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::offset1, "Row 1 offset", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::offset2, "Row 2 offset", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::offset3, "Row 3 offset", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
};
// Six rows per step in code order: three values, then duration, gate fraction and mode. A node
// with 32 steps has 14 + 32 * 6 = 206 rows. The duration multiplier and the mode are labelled as
// latched on entry and have no smoothing, while the three values do.
constexpr Row kControlSequencerItem[] = {
    {ParameterCode::stage_value1, "Row 1 value", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::stage_value2, "Row 2 value", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::stage_value3, "Row 3 value", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::stage_time_scale, "Step duration multiplier (latched on entry)", 0.125f, 128.0f, 1.0f,
     ParameterUnit::plain, ParameterScale::linear, 0.0f},
    {ParameterCode::stage_duty, "Internal gate fraction", 0.0f, 1.0f, 0.5f, ParameterUnit::plain,
     ParameterScale::linear, 0.0f},
    {ParameterCode::stage_mode, "Step mode (0 normal, 1 skip, 2 stop; latched on entry)", 0.0f, 2.0f, 0.0f,
     ParameterUnit::choice, ParameterScale::stepped, 0.0f},
};
// The default is 0, and the limits of one million either way are those of the other wide control
// values in these tables.
constexpr Row kConstantFixed[] = {
    {ParameterCode::value, "Value", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
};
// pan defaults to 0, the middle of -1 to 1, and gain to 1.
constexpr Row kOutputFixed[] = {
    {ParameterCode::gain, "Gain", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::pan, "Stereo balance", -1.0f, 1.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
};
// Extends the plain envelope with delay, hold, three curvatures and a retrigger choice. The times
// start at 0 with linear scale, so a stage may be given no length at all. The curvatures default
// to 0.
constexpr Row kContourEnvelopeFixed[] = {
    {ParameterCode::delay, "Delay", 0.0f, 20000.0f, 0.0f, ParameterUnit::ms, ParameterScale::linear, 0.0f},
    {ParameterCode::attack, "Attack", 0.0f, 20000.0f, 5.0f, ParameterUnit::ms, ParameterScale::linear, 0.0f},
    {ParameterCode::hold, "Hold", 0.0f, 20000.0f, 0.0f, ParameterUnit::ms, ParameterScale::linear, 0.0f},
    {ParameterCode::decay, "Decay", 0.0f, 20000.0f, 150.0f, ParameterUnit::ms, ParameterScale::linear, 0.0f},
    {ParameterCode::sustain, "Sustain", 0.0f, 1.0f, 0.7f, ParameterUnit::plain, ParameterScale::linear, 0.0f},
    {ParameterCode::release, "Release", 0.0f, 30000.0f, 250.0f, ParameterUnit::ms, ParameterScale::linear, 0.0f},
    {ParameterCode::attack_curve, "Attack curvature", -8.0f, 8.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
    {ParameterCode::decay_curve, "Decay curvature", -8.0f, 8.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
    {ParameterCode::release_curve, "Release curvature", -8.0f, 8.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
    {ParameterCode::retrigger, "Reset envelope level on gate", 0.0f, 1.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::level, "Contour level", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
};
// Ten rows, four of which depend on the number of segments; the limits shown are those for 64 and
// apply_count replaces them. Loop points are segment numbers from 0. sustain_point counts from 1
// so that 0 can mean off, which is why it reaches 64 and not 63. release_start may equal the
// count, which its label gives as completing the function.
constexpr Row kFunctionGeneratorFixed[] = {
    {ParameterCode::initial_value, "Initial value", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 0.0f},
    {ParameterCode::time_scale, "Segment time multiplier", 0.001f, 1000.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::positive, 5.0f},
    {ParameterCode::loop_mode, "Loop: off / while gate / always", 0.0f, 2.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::loop_start, "First loop segment (zero based)", 0.0f, 63.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::loop_end, "Last loop segment (inclusive)", 0.0f, 63.0f, 63.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::sustain_point, "Hold after segment: 0 off, 1..count", 0.0f, 64.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::release_start, "Release segment (count completes)", 0.0f, 64.0f, 63.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::retrigger, "Restart level: current / initial", 0.0f, 1.0f, 1.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::gain, "Function gain", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::offset, "Function offset", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 10.0f},
};
// Three rows per segment, so segment i starts at position 10 + 3 * i. A duration of 0 is accepted.
constexpr Row kFunctionGeneratorItem[] = {
    {ParameterCode::segment_time, "Segment duration", 0.0f, 60000.0f, 100.0f, ParameterUnit::ms, ParameterScale::linear,
     0.0f},
    {ParameterCode::segment_value, "Segment target", -1000000.0f, 1000000.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 0.0f},
    {ParameterCode::segment_curve, "Segment curvature", -8.0f, 8.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
};
// The seven additive rows followed by four for the morph, so the first partial starts at position
// 11. The scan range defaults to the whole of 0 to 1.
constexpr Row kSpectralMorphFixed[] = {
    {ParameterCode::ratio, "Frequency ratio", 0.0f, 64.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::coarse, "Transpose", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear, 5.0f},
    {ParameterCode::fine, "Fine tune", -1200.0f, 1200.0f, 0.0f, ParameterUnit::cents, ParameterScale::linear, 5.0f},
    {ParameterCode::level, "Level", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::phase_mod_depth, "Phase modulation index", 0.0f, 64.0f, 1.0f, ParameterUnit::index,
     ParameterScale::linear, 5.0f},
    {ParameterCode::phase, "Note start phase", 0.0f, 1.0f, 0.0f, ParameterUnit::cycles, ParameterScale::linear, 0.0f},
    {ParameterCode::retrigger, "Restart phase on note", 0.0f, 1.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::morph_position, "Morph position", 0.0f, 1.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
    {ParameterCode::morph_cv_amount, "Morph position CV amount", -4.0f, 4.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::morph_start, "Scan start", 0.0f, 1.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::morph_end, "Scan end", 0.0f, 1.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
};
// The same fourteen codes as the additive partials, but ratio and level are labelled as
// multipliers. Their default of 1 therefore holds for each partial, and expand leaves it alone
// because its special defaults apply only to the additive kind.
constexpr Row kSpectralMorphItem[] = {
    {ParameterCode::partial_ratio, "Partial frequency multiplier", 0.0f, 64.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::partial_level, "Partial signed level multiplier", -4.0f, 4.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 10.0f},
    {ParameterCode::partial_phase, "Partial phase offset", -1.0f, 1.0f, 0.0f, ParameterUnit::cycles,
     ParameterScale::linear, 5.0f},
    {ParameterCode::partial_envelope_amount, "Partial envelope amount", 0.0f, 1.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::partial_delay, "Delay", 0.0f, 20000.0f, 0.0f, ParameterUnit::ms, ParameterScale::linear, 0.0f},
    {ParameterCode::partial_attack, "Attack", 0.0f, 20000.0f, 5.0f, ParameterUnit::ms, ParameterScale::linear, 0.0f},
    {ParameterCode::partial_hold, "Hold", 0.0f, 20000.0f, 0.0f, ParameterUnit::ms, ParameterScale::linear, 0.0f},
    {ParameterCode::partial_decay, "Decay", 0.0f, 20000.0f, 150.0f, ParameterUnit::ms, ParameterScale::linear, 0.0f},
    {ParameterCode::partial_sustain, "Sustain", 0.0f, 1.0f, 0.7f, ParameterUnit::plain, ParameterScale::linear, 0.0f},
    {ParameterCode::partial_release, "Release", 0.0f, 30000.0f, 250.0f, ParameterUnit::ms, ParameterScale::linear,
     0.0f},
    {ParameterCode::partial_attack_curve, "Attack curvature", -8.0f, 8.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::partial_decay_curve, "Decay curvature", -8.0f, 8.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::partial_release_curve, "Release curvature", -8.0f, 8.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::partial_envelope_retrigger, "Reset envelope level on gate", 0.0f, 1.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
};
// Start, end and offset are fractions from 0 to 1 and not sample counts. Speed is signed, so
// negative values are accepted. position is a displacement from -1 to 1 that defaults to 0, unlike
// the grain scan position in the next table, which uses the same code. retrigger defaults to on.
constexpr Row kSamplePlayerFixed[] = {
    {ParameterCode::ratio, "Frequency ratio", 0.0f, 64.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::coarse, "Transpose", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear, 5.0f},
    {ParameterCode::fine, "Fine tune", -1200.0f, 1200.0f, 0.0f, ParameterUnit::cents, ParameterScale::linear, 5.0f},
    {ParameterCode::level, "Level", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::speed, "Signed playback speed", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
    {ParameterCode::sample_start, "Source region start", 0.0f, 1.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
    {ParameterCode::sample_end, "Source region end", 0.0f, 1.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
    {ParameterCode::sample_offset, "Note start within source region", 0.0f, 1.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 0.0f},
    {ParameterCode::loop_mode, "One shot / forward / ping pong", 0.0f, 2.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::crossfade, "Source loop overlap", 0.0f, 2000.0f, 0.0f, ParameterUnit::ms, ParameterScale::linear,
     5.0f},
    {ParameterCode::crossfade_curve, "Linear to cosine overlap", 0.0f, 1.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::retrigger, "Restart on note", 0.0f, 1.0f, 1.0f, ParameterUnit::choice, ParameterScale::stepped,
     0.0f},
    {ParameterCode::freeze, "Freeze source cursor/scan", 0.0f, 1.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::position, "Live read-position displacement", -1.0f, 1.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::position_cv_amount, "Source position CV amount", -4.0f, 4.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
};
// Twenty-seven fixed rows; the spreads default to 0, so a new node has no random variation between
// grains from them. The window and boundary choices number their options in the order of their
// labels: 0 is Hann and 3 is Tukey, 0 is clamp and 2 is reflect. The seed has the same limit of
// 2^24 - 1 as the noise seeds. Density and duration may be changed separately: the defaults of 40
// per second and 100 ms give about four grains at a time.
constexpr Row kGranularFixed[] = {
    {ParameterCode::ratio, "Frequency ratio", 0.0f, 64.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 5.0f},
    {ParameterCode::coarse, "Transpose", -96.0f, 96.0f, 0.0f, ParameterUnit::semitones, ParameterScale::linear, 5.0f},
    {ParameterCode::fine, "Fine tune", -1200.0f, 1200.0f, 0.0f, ParameterUnit::cents, ParameterScale::linear, 5.0f},
    {ParameterCode::level, "Level", 0.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::speed, "Signed playback speed", -4.0f, 4.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
    {ParameterCode::position, "Grain scan position", 0.0f, 1.0f, 0.5f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
    {ParameterCode::sample_start, "Source region start", 0.0f, 1.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
    {ParameterCode::sample_end, "Source region end", 0.0f, 1.0f, 1.0f, ParameterUnit::plain, ParameterScale::linear,
     5.0f},
    {ParameterCode::rate, "Grain density", 0.0f, 1000.0f, 40.0f, ParameterUnit::hz, ParameterScale::linear, 5.0f},
    {ParameterCode::grain_size, "Grain duration", 1.0f, 2000.0f, 100.0f, ParameterUnit::ms, ParameterScale::linear,
     5.0f},
    {ParameterCode::grain_position_spread, "Birth-position spread", 0.0f, 1.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::grain_pitch_spread, "Birth-pitch spread", 0.0f, 2400.0f, 0.0f, ParameterUnit::cents,
     ParameterScale::linear, 5.0f},
    {ParameterCode::pan, "Stereo balance", -1.0f, 1.0f, 0.0f, ParameterUnit::plain, ParameterScale::linear, 10.0f},
    {ParameterCode::grain_pan_spread, "Birth-pan spread", 0.0f, 1.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::grain_gain_spread, "Birth-gain spread", 0.0f, 24.0f, 0.0f, ParameterUnit::db,
     ParameterScale::linear, 5.0f},
    {ParameterCode::grain_size_spread, "Birth-duration spread", 0.0f, 1.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::grain_timing_spread, "Launch-interval spread", 0.0f, 1.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::grain_reverse_chance, "Reverse-grain probability", 0.0f, 1.0f, 0.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::grain_window_shape, "Hann / triangle / Gaussian / Tukey", 0.0f, 3.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::grain_window_width, "Gaussian width / Tukey taper", 0.05f, 1.0f, 0.5f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::grain_window_skew, "Window peak position", 0.05f, 0.95f, 0.5f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
    {ParameterCode::scan_rate, "Independent source scan rate", -4.0f, 4.0f, 0.0f, ParameterUnit::hz,
     ParameterScale::linear, 5.0f},
    {ParameterCode::retrigger, "Restart on note", 0.0f, 1.0f, 1.0f, ParameterUnit::choice, ParameterScale::stepped,
     0.0f},
    {ParameterCode::freeze, "Freeze source cursor/scan", 0.0f, 1.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::grain_boundary_mode, "Clamp / wrap / reflect grains", 0.0f, 2.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::random_seed, "Birth-randomness seed", 0.0f, 16777215.0f, 0.0f, ParameterUnit::choice,
     ParameterScale::stepped, 0.0f},
    {ParameterCode::position_cv_amount, "Source position CV amount", -4.0f, 4.0f, 1.0f, ParameterUnit::plain,
     ParameterScale::linear, 5.0f},
};

// By kind code; comb resonators and slews have a second table by mode.
constexpr Template kTemplates[kNodeKinds] = {
    Template{{}, {}},                                           // performance
    Template{kOscillatorFixed, {}},                             // oscillator
    Template{kSyncOscillatorFixed, {}},                         // sync_oscillator
    Template{kMultiWaveOscillatorFixed, {}},                    // multi_wave_oscillator
    Template{kWavefolderFixed, {}},                             // wavefolder
    Template{kCombResonatorFeedbackFixed, {}},                  // comb_resonator
    Template{kUnisonFixed, kUnisonItem},                        // unison
    Template{kFmOperatorFixed, {}},                             // fm_operator
    Template{kAdditiveFixed, kAdditiveItem},                    // additive
    Template{kWavetableFixed, {}},                              // wavetable
    Template{kLfoFixed, {}},                                    // lfo
    Template{kEnvelopeFixed, {}},                               // envelope
    Template{kFilterFixed, {}},                                 // filter
    Template{kStateVariableFilterFixed, {}},                    // state_variable_filter
    Template{kLadderFilterFixed, {}},                           // ladder_filter
    Template{kFilterBankFixed, {}},                             // filter_bank
    Template{kMixerFixed, {}},                                  // mixer
    Template{kVcaFixed, {}},                                    // vca
    Template{kMathFixed, {}},                                   // math
    Template{kNoiseFixed, {}},                                  // noise
    Template{kColoredNoiseFixed, {}},                           // colored_noise
    Template{kPhysicalNoiseFixed, {}},                          // physical_noise
    Template{{}, {}},                                           // sample_hold
    Template{kSampleHoldBankFixed, kSampleHoldBankItem},        // sample_hold_bank
    Template{kTriggerDelayFixed, kTriggerDelayItem},            // trigger_delay
    Template{kSlewLinearFixed, {}},                             // slew
    Template{kStepSequencerFixed, {}},                          // step_sequencer
    Template{kMusicalClockFixed, {}},                           // musical_clock
    Template{kSequentialSwitchFixed, kSequentialSwitchItem},    // sequential_switch
    Template{kControlSequencerFixed, kControlSequencerItem},    // control_sequencer
    Template{{}, {}},                                           // unit_delay
    Template{kConstantFixed, {}},                               // constant
    Template{kOutputFixed, {}},                                 // output
    Template{kContourEnvelopeFixed, {}},                        // contour_envelope
    Template{kFunctionGeneratorFixed, kFunctionGeneratorItem},  // function_generator
    Template{kSpectralMorphFixed, kSpectralMorphItem},          // spectral_morph
    Template{kSamplePlayerFixed, {}},                           // sample_player
    Template{kGranularFixed, {}},                               // granular
};
// Kept outside kTemplates because that table has one entry per kind code, and this list depends on
// the comb mode as well.
constexpr Template kCombDecay = Template{kCombResonatorDecayPositiveFixed, {}};
// The second slew list, chosen by the curve law; the entry in kTemplates is the linear one.
constexpr Template kSlewExponential = Template{kSlewExponentialFixed, {}};

// The admitted item counts; outside them a kind has no parameters.
struct ItemCount {
  // With a maximum of 0, the default minimum of 1 makes an empty range, so no count fits a kind
  // without items. Code that reads the range has to test for the 0 first.
  std::uint8_t minimum = 1;
  std::uint8_t maximum = 0;  // 0: the kind has no items
};

// The largest counts equal the bounds of the matching parameter families, 16 for unison and 64 for
// partials and segments, so an item index made here always has a valid key name. Raising one means
// raising the family bound too. A kind with repeated rows that is missing here would get only its
// fixed rows.
constexpr ItemCount item_count(NodeKindCode code) noexcept {
  switch (code) {
    case NodeKindCode::unison: return {1, 16};
    case NodeKindCode::additive: return {1, 64};
    case NodeKindCode::spectral_morph: return {1, 64};
    case NodeKindCode::sample_hold_bank: return {1, 32};
    case NodeKindCode::trigger_delay: return {1, 32};
    case NodeKindCode::sequential_switch: return {1, 16};
    case NodeKindCode::control_sequencer: return {1, 32};
    case NodeKindCode::function_generator: return {1, 64};
    // Covers the kinds with one fixed list, including the filter bank and the step sequencer,
    // whose many rows are scalar codes and not repeated items.
    default: return {};
  }
}

// The values are passed by position and in another order than in Row: smoothing comes before the
// code, and the index goes between code and unit. Neighbouring floats can be swapped without a
// compile error, so a change to either type needs a look at this line.
ParameterDescriptor descriptor(const Row& row, std::uint8_t index) {
  return ParameterDescriptor{row.label, row.minimum, row.maximum, row.default_value, row.smoothing,
                             row.code,  index,       row.unit,    row.scale};
}

// Ranges of fixed rows that follow the item count n.
void apply_count(NodeKindCode code, std::size_t n, ParameterDescriptor& d) {
  // Exact, since the counts go no higher than 64.
  const auto f = static_cast<float>(n);
  // Replaces limits and default together, so that the default can't be left outside the new
  // limits.
  const auto set = [&d](float minimum, float maximum, float default_value) {
    d.minimum = minimum;
    d.maximum = maximum;
    d.default_value = default_value;
  };
  // Both sequencing kinds treat these two rows alike. With 5 items, length runs from 1 to 5 and
  // defaults to 5, and initial_step runs from 0 to 4 and defaults to 0. The other fixed rows keep
  // their table values.
  if (code == NodeKindCode::sequential_switch || code == NodeKindCode::control_sequencer) {
    if (d.code == ParameterCode::length) set(1, f, f);
    if (d.code == ParameterCode::initial_step) set(0, f - 1, 0);
    return;
  }
  // For 4 segments the cases below give loop_start 0 to 3 with default 0, loop_end 0 to 3 with
  // default 3, sustain_point 0 to 4 with default 0, and release_start 0 to 4 with default 3. By
  // default the loop therefore spans the whole function and release begins at the last segment.
  if (code != NodeKindCode::function_generator) return;
  switch (d.code) {
    case ParameterCode::loop_start: set(0, f - 1, 0); break;
    case ParameterCode::loop_end: set(0, f - 1, f - 1); break;
    case ParameterCode::sustain_point: set(0, f, 0); break;
    case ParameterCode::release_start: set(0, f, f - 1); break;
    default: break;
  }
}

// Builds one finished list: the fixed rows with index 0, then one block of repeated rows per item.
// With 0 items only the fixed rows remain. The block order is what makes a shorter list a prefix
// of a longer one and what position_of counts on.
std::vector<ParameterDescriptor> expand(NodeKindCode code, const Template& t, std::size_t items) {
  std::vector<ParameterDescriptor> rows;
  // The exact final size, so the list is built with a single allocation.
  rows.reserve(t.fixed.size() + items * t.per_item.size());
  for (const Row& row : t.fixed) {
    rows.push_back(descriptor(row, 0));
    // Without items there is no count to follow, and a count of 0 would turn limits such as f - 1
    // into -1.
    if (items > 0) apply_count(code, items, rows.back());
  }
  // Items are the outer loop, so all parameters of item 0 precede those of item 1. Swapping the
  // loops would group the rows by parameter and break both the prefix in NodeKind::parameters and
  // the arithmetic in position_of.
  for (std::size_t item = 0; item < items; ++item) {
    for (const Row& row : t.per_item) {
      ParameterDescriptor d = descriptor(row, static_cast<std::uint8_t>(item));
      // Additive partials default to the harmonic series with only the
      // first partial sounding.
      if (code == NodeKindCode::additive && d.code == ParameterCode::partial_ratio) {
        // Item 0 gets ratio 1 and item 63 gets 64, which is just the maximum of the row, so the
        // defaults stay within their limits at the largest count.
        d.default_value = static_cast<float>(item + 1);
      }
      if (code == NodeKindCode::additive && d.code == ParameterCode::partial_level) {
        d.default_value = item == 0 ? 1.0f : 0.0f;
      }
      rows.push_back(d);
    }
  }
  return rows;
}

// Has to name the same kinds as apply_count. A kind handled there but missing here would be
// expanded once for its largest count, and a node with 4 segments would then be offered loop
// points up to 63.
bool count_dependent(NodeKindCode code) noexcept {
  return code == NodeKindCode::sequential_switch || code == NodeKindCode::control_sequencer ||
         code == NodeKindCode::function_generator;
}

// Every table, expanded once on first use. Kinds whose fixed rows do not
// depend on the count keep one table for the largest count and hand out
// its prefix.
struct Catalogue {
  // By kind code. The entries of count-dependent kinds stay empty, their lists being in by_count.
  std::array<std::vector<ParameterDescriptor>, kNodeKinds> largest;
  std::vector<ParameterDescriptor> comb_decay;
  std::vector<ParameterDescriptor> slew_exponential;
  // By kind code, then by item count. Slot 0 of a count-dependent kind stays empty because its
  // counts start at 1; the other kinds have no slots at all.
  std::array<std::vector<std::vector<ParameterDescriptor>>, kNodeKinds> by_count;

  // Expands everything up front, so that later lookups only read and the spans they hand out are
  // never invalidated by a growing vector.
  Catalogue() {
    for (std::size_t i = 0; i < kNodeKinds; ++i) {
      const auto code = static_cast<NodeKindCode>(i);
      const ItemCount items = item_count(code);
      if (count_dependent(code)) {
        // One slot more than the maximum, so that the count itself can be the index.
        by_count[i].resize(items.maximum + 1u);
        for (std::size_t n = items.minimum; n <= items.maximum; ++n) by_count[i][n] = expand(code, kTemplates[i], n);
      } else {
        // For kinds without items the maximum is 0, and the list is just the fixed rows.
        largest[i] = expand(code, kTemplates[i], items.maximum);
      }
    }
    // The second lists have no repeated rows, hence 0 items.
    comb_decay = expand(NodeKindCode::comb_resonator, kCombDecay, 0);
    slew_exponential = expand(NodeKindCode::slew, kSlewExponential, 0);
  }
};

// The local static is built on the first call, and the language makes that initialisation happen
// once even when several threads arrive together. The object is const and lives until the program
// ends, which is what lets callers keep the spans and pointers taken from it.
const Catalogue& catalogue() {
  static const Catalogue instance;
  return instance;
}

}  // namespace

// Returns a view into the shared catalogue, without copying. The order of the tests matters: the
// kinds with a second list come first, then those without items, and the count is checked before
// it is used as an index or a length.
std::span<const ParameterDescriptor> NodeKind::parameters() const {
  const Catalogue& c = catalogue();
  const auto i = static_cast<std::size_t>(code);
  // The kind is tested first, so the mode is asked for only on a comb resonator; the same holds
  // for the curve law on the next line.
  if (code == NodeKindCode::comb_resonator && comb_mode() != CombMode::feedback) return c.comb_decay;
  if (code == NodeKindCode::slew && curve_law() == CurveLaw::exponential) return c.slew_exponential;
  const ItemCount items = item_count(code);
  // Ends here for kinds without items, so their count is not looked at and can't make the list
  // empty.
  if (items.maximum == 0) return c.largest[i];
  // A count outside the range gives an empty list and not an error; position_of and descriptor_for
  // then report no match.
  if (count < items.minimum || count > items.maximum) return {};
  if (count_dependent(code)) return c.by_count[i][count];
  // The rows of the first count items are the front of the largest list. An additive node with 2
  // partials gets the first 7 + 2 * 14 = 35 of its 903 rows. This works only for kinds whose fixed
  // rows don't change with the count, and the others have returned above.
  return std::span(c.largest[i]).first(kTemplates[i].fixed.size() + count * kTemplates[i].per_item.size());
}

namespace parameter_catalog {

namespace {

// An indexed family of a counted kind: its fixed parameters come first, then
// per item the family's members in id order.
struct IndexedFamily {
  ParameterCode first;  // the family's lowest id
  // Length of the kind's repeated table. The codes from first to first + members - 1 have to be
  // consecutive in the enum and in the same order as in that table.
  std::uint8_t members;
  // Length of the kind's fixed table, and so the position of item 0.
  std::uint8_t fixed;
};

// The numbers repeat the lengths of the tables above by hand, and no compile-time check ties them
// together: unison has 6 repeated and 11 fixed rows, the control sequencer 6 and 14. After a
// change to one of those tables the matching line here has to follow, or position_of returns the
// place of another parameter.
constexpr std::optional<IndexedFamily> indexed_family(NodeKindCode code) noexcept {
  switch (code) {
    case NodeKindCode::additive: return IndexedFamily{ParameterCode::partial_ratio, 14, 7};
    case NodeKindCode::unison: return IndexedFamily{ParameterCode::unison_ratio, 6, 11};
    case NodeKindCode::function_generator: return IndexedFamily{ParameterCode::segment_time, 3, 10};
    case NodeKindCode::sequential_switch: return IndexedFamily{ParameterCode::channel_gain, 1, 8};
    case NodeKindCode::control_sequencer: return IndexedFamily{ParameterCode::stage_value1, 6, 14};
    case NodeKindCode::trigger_delay: return IndexedFamily{ParameterCode::trigger_delay, 6, 2};
    case NodeKindCode::sample_hold_bank: return IndexedFamily{ParameterCode::capture_mode, 6, 1};
    // A kind without an entry still gets correct answers from the row scan in position_of, only
    // more slowly. Spectral morph takes that path, though it has repeated rows.
    default: return std::nullopt;
  }
}

}  // namespace

// The result is an index into kind.parameters() and holds only for that kind, mode and count. A
// code the node doesn't have, or an item index at or above its count, gives no value. For scalar
// codes the index is ignored, as it is when targets are compared.
std::optional<std::size_t> position_of(const NodeKind& kind, ParameterCode code, std::uint8_t index) {
  const auto rows = kind.parameters();
  if (rows.empty()) return std::nullopt;  // a count outside the kind's range
  // Indexed parameters of the counted kinds are found by arithmetic.
  if (const auto family = indexed_family(kind.code); family && is_indexed(code)) {
    // Done in signed integers so that a code below the family gives a negative number, which the
    // next line refuses, instead of a huge positive one.
    const int member = static_cast<int>(code) - static_cast<int>(family->first);
    // An indexed code from another family ends here: segment_time on an additive node gives 191 -
    // 171 = 20, past the 14 members. Returning at once is correct because such a kind has no
    // indexed rows outside its family.
    if (member < 0 || member >= family->members || index >= kind.count) return std::nullopt;
    // For partial_level with index 2 on an additive node this gives 7 + 14 * 2 + 1 = 36: seven
    // fixed rows, two whole partials, then the second row of the third.
    return std::size_t{family->fixed} + std::size_t{family->members} * index + static_cast<std::size_t>(member);
  }
  // Handles scalar codes for all kinds, and indexed codes for kinds without an entry in
  // indexed_family. The fixed rows aren't sorted by code, so they are compared one by one.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].code == code && (!is_indexed(code) || rows[i].index == index)) return i;
  }
  return std::nullopt;
}

// Gives null when position_of finds nothing, so callers have to test the result. Otherwise the
// pointer leads into the shared catalogue; it is not to be freed and stays valid until the program
// ends.
const ParameterDescriptor* descriptor_for(const NodeKind& kind, ParameterCode code, std::uint8_t index) {
  const auto position = position_of(kind, code, index);
  if (!position) return nullptr;
  // The second call to parameters returns the same view that position_of searched, since the kind
  // hasn't changed in between, so the position is in range.
  return &kind.parameters()[*position];
}

// Tests a value against a single descriptor; relations between parameters, such as a loop start
// and a loop end, are outside its view. The value is checked in the precision it is held in, so a
// binary64 value is not rounded to float before the comparison.
bool accepts(const ParameterDescriptor& d, ParameterValue value) noexcept {
  const auto within = [&d](auto v) {
    // The finite test is needed for NaN: both comparisons are false for it, so it would otherwise
    // pass as in range. The limits themselves are accepted. They are stored as float and widen
    // exactly for a binary64 value, which is thus compared with the nearest float to the written
    // limit; 0.95f is about 0.949999988.
    if (!std::isfinite(v) || v < d.minimum || v > d.maximum) return false;
    // Stepped parameters take whole numbers only: for a sync mode 2 passes and 1.5 does not. The
    // value is refused, not rounded.
    return d.scale != ParameterScale::stepped || std::trunc(v) == v;
  };
  // Picks the accessor that matches the stored precision; the lambda is generic, so both branches
  // apply the same rule to float and to double.
  if (value.precision == Precision::legacy_f32) return within(value.as_binary32());
  return within(value.as_binary64());
}

}  // namespace parameter_catalog

}  // namespace qz::synth
