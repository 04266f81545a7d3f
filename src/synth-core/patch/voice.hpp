#pragma once
// The settings every voice of a patch shares: the ADSR voice envelope, how
// far velocity scales the level, and a fixed gain. The reader checks the
// form only; ranges are checked at admission by voice_config::validate, so
// a patch with an out-of-range attack still reads and writes back unchanged.

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "synth-core/kernels/envelope/adsr.hpp"
#include "synth-core/patch/admission_error.hpp"
#include "synth-core/patch/write_error.hpp"

namespace qz::synth {

// The envelope is the kernels' AdsrConfig: one type from the document to
// the envelope law.
struct VoiceConfig {
  AdsrConfig envelope;
  float velocity_amount = 0;
  float gain = 0;
  friend bool operator==(const VoiceConfig&, const VoiceConfig&) = default;
};

// Admitted ranges, inclusive (the envelope node's parameter ranges).
inline constexpr float kVoiceAttackMs[2] = {0.5f, 20000.0f};
inline constexpr float kVoiceDecayMs[2] = {1.0f, 20000.0f};
inline constexpr float kVoiceSustain[2] = {0.0f, 1.0f};
inline constexpr float kVoiceReleaseMs[2] = {2.0f, 30000.0f};
inline constexpr float kVoiceVelocityAmount[2] = {0.0f, 1.0f};
inline constexpr float kVoiceGain[2] = {0.0f, 4.0f};

[[nodiscard]] json::Status read_json(json::Reader& r, AdsrConfig& envelope);
[[nodiscard]] json::Status read_json(json::Reader& r, VoiceConfig& voice);

NonFinite non_finite_field(const VoiceConfig& voice);
WriteStatus write_json(json::Writer& w, const VoiceConfig& voice);

namespace voice_config {
// The first failure in the order attack, decay, sustain, release, then
// velocity amount and gain: "invalid voice envelope Attack: 0.49", "invalid
// voice velocity amount or gain".
[[nodiscard]] Result<void, AdmissionError> validate(const VoiceConfig& voice);
}  // namespace voice_config

}  // namespace qz::synth
