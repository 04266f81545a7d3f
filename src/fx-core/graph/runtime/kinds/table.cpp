/*
 * Finds the descriptor row through which the runtime builds and runs a node. Kinds that come
 * before studio in RuntimeKind are looked up by index in kTable, while studio kinds are told apart
 * by their kind code in a switch. The runtime looks a row up when it builds a node and keeps the
 * pointer, so processing needs no search. A new studio kind needs its own case here.
 */
#include "fx-core/graph/runtime/kinds/kind.hpp"

#include <array>

namespace qz::fx {

namespace {

// One row per inline kind, in RuntimeKind order; the studio rows by kind
// code below.
const std::array<const KindDescriptor*, static_cast<std::size_t>(RuntimeKind::studio)> kTable{
    &kinds::kInput,      &kinds::kGain,        &kinds::kMixer,       &kinds::kEqualizer,
    &kinds::kEcho,       &kinds::kReverb,      &kinds::kStereoWidth, &kinds::kLinkedBusDynamics,
    &kinds::kCompressor, &kinds::kSoftClipper, &kinds::kChorus,      &kinds::kPhaser,
};

}  // namespace

const KindDescriptor* descriptor_for(EffectKindCode code) noexcept {
  const RuntimeKind kind = runtime_kind(code);
  // Codes 0 to 11 are also indices into kTable: input is 0 and phaser is 11.
  if (kind != RuntimeKind::studio) return kTable[static_cast<std::size_t>(kind)];
  switch (code) {
    case EffectKindCode::transient_shaper: return &kinds::kTransientShaper;
    case EffectKindCode::expander: return &kinds::kExpander;
    case EffectKindCode::saturation: return &kinds::kSaturation;
    case EffectKindCode::envelope_filter: return &kinds::kEnvelopeFilter;
    case EffectKindCode::de_esser: return &kinds::kDeEsser;
    case EffectKindCode::dynamic_equalizer: return &kinds::kDynamicEqualizer;
    case EffectKindCode::multiband_compressor: return &kinds::kMultibandCompressor;
    case EffectKindCode::harmonic_drive: return &kinds::kHarmonicDrive;
    case EffectKindCode::stereo_delay: return &kinds::kStereoDelay;
    case EffectKindCode::room_reverb: return &kinds::kRoomReverb;
    case EffectKindCode::stereo_tremolo: return &kinds::kStereoTremolo;
    case EffectKindCode::auto_pan: return &kinds::kAutoPan;
    case EffectKindCode::flanger: return &kinds::kFlanger;
    case EffectKindCode::stereo_chorus: return &kinds::kStereoChorus;
    case EffectKindCode::true_peak_limiter: return &kinds::kTruePeakLimiter;
    case EffectKindCode::rotary_speaker: return &kinds::kRotarySpeaker;
    case EffectKindCode::stereo_phaser: return &kinds::kStereoPhaser;
    case EffectKindCode::acoustic_room: return &kinds::kAcousticRoom;
    case EffectKindCode::pattern_delay: return &kinds::kPatternDelay;
    case EffectKindCode::resonance_suppressor: return &kinds::kResonanceSuppressor;
    case EffectKindCode::octave_synth: return &kinds::kOctaveSynth;
    case EffectKindCode::stereo_detune: return &kinds::kStereoDetune;
    case EffectKindCode::harmonic_tremolo: return &kinds::kHarmonicTremolo;
    // build_nodes checks for this null before it uses the row.
    default: return nullptr;  // a code outside the enumeration
  }
}

// Takes only the inline kinds, because studio is one value shared by many rows and can't pick
// among them. A kTable initialiser that is too short would still compile and leave null at the
// end, which the index check doesn't catch.
const KindDescriptor& descriptor(RuntimeKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  QZ_CHECK(index < kTable.size(), "a studio kind's row is found by its kind code");
  return *kTable[index];
}

}  // namespace qz::fx
