/*
 * Reads, writes and range-checks the voice settings. Reading goes through the two field tables,
 * with the voice record handing its envelope to the envelope's own reader, and looks at form only.
 * Writing first asks non_finite_field for a value JSON cannot carry and refuses the record if
 * there is one. Range checking is a separate step that a caller must run itself, since neither
 * reading nor writing does so.
 */
#include "synth-core/patch/voice.hpp"

#include <cmath>

#include "base/text.hpp"
#include "platform/json/record.hpp"

namespace qz::synth {
namespace {

// The position in this table is the index the switch in read_json receives, and also the order of
// values in the array form [attack, decay, sustain, release]. Reordering it means reordering the
// cases.
constexpr json::Field kAdsrFields[] = {{"attack_ms"}, {"decay_ms"}, {"sustain"}, {"release_ms"}};
constexpr json::RecordSpec kAdsr{"AdsrConfig", kAdsrFields};
constexpr json::Field kVoiceFields[] = {{"envelope"}, {"velocity_amount"}, {"gain"}};
constexpr json::RecordSpec kVoice{"VoiceConfig", kVoiceFields};

// -0.0 and every value inside the bounds pass; NaN fails every comparison.
bool within(float value, const float (&range)[2]) noexcept { return value >= range[0] && value <= range[1]; }

}  // namespace

json::Status read_json(json::Reader& r, AdsrConfig& envelope) {
  return json::read_record(r, kAdsr, [&](std::size_t field, json::Reader& v) -> json::Status {
    switch (field) {
      case 0: return v.read(envelope.attack_ms);
      case 1: return v.read(envelope.decay_ms);
      case 2: return v.read(envelope.sustain);
      default: return v.read(envelope.release_ms);
    }
  });
}

json::Status read_json(json::Reader& r, VoiceConfig& voice) {
  return json::read_record(r, kVoice, [&](std::size_t field, json::Reader& v) -> json::Status {
    switch (field) {
      // Goes on to the AdsrConfig overload above, so the envelope may be an object or an array
      // whatever form the voice itself has.
      case 0: return v.read(voice.envelope);
      case 1: return v.read(voice.velocity_amount);
      default: return v.read(voice.gain);
    }
  });
}

NonFinite non_finite_field(const VoiceConfig& voice) {
  const struct {
    float value;
    std::string_view name;
  } fields[] = {
      {voice.envelope.attack_ms, "attack_ms of voice envelope"},
      {voice.envelope.decay_ms, "decay_ms of voice envelope"},
      {voice.envelope.sustain, "sustain of voice envelope"},
      {voice.envelope.release_ms, "release_ms of voice envelope"},
      {voice.velocity_amount, "velocity_amount of voice"},
      {voice.gain, "gain of voice"},
  };
  for (const auto& f : fields) {
    // Stops at the first hit, so with both decay_ms and gain infinite only decay_ms is named.
    if (!std::isfinite(f.value)) return std::string(f.name);
  }
  return std::nullopt;
}

WriteStatus write_json(json::Writer& w, const VoiceConfig& voice) {
  // Must come before begin_object, so that a refused record leaves nothing half written in the
  // writer.
  if (auto s = refuse_non_finite(non_finite_field(voice)); !s) return s;
  w.begin_object();
  w.key("envelope");
  w.begin_object();
  w.member("attack_ms", voice.envelope.attack_ms);
  w.member("decay_ms", voice.envelope.decay_ms);
  w.member("sustain", voice.envelope.sustain);
  w.member("release_ms", voice.envelope.release_ms);
  w.end_object();
  w.member("velocity_amount", voice.velocity_amount);
  w.member("gain", voice.gain);
  w.end_object();
  return {};
}

namespace voice_config {

Result<void, AdmissionError> validate(const VoiceConfig& voice) {
  const struct {
    float value;
    const float (&range)[2];
    std::string_view name;
  } envelope[] = {
      {voice.envelope.attack_ms, kVoiceAttackMs, "Attack"},
      {voice.envelope.decay_ms, kVoiceDecayMs, "Decay"},
      {voice.envelope.sustain, kVoiceSustain, "Sustain"},
      {voice.envelope.release_ms, kVoiceReleaseMs, "Release"},
  };
  for (const auto& e : envelope) {
    if (!within(e.value, e.range)) {
      // The offending value is part of the text, which is why display_float has to cope with NaN
      // and infinities too.
      return std::unexpected(AdmissionError::invalid("invalid voice envelope " + std::string(e.name) + ": " +
                                                     base::display_float(e.value)));
    }
  }
  // These two share one message that gives neither the name nor the value.
  if (!within(voice.velocity_amount, kVoiceVelocityAmount) || !within(voice.gain, kVoiceGain)) {
    return std::unexpected(AdmissionError::invalid("invalid voice velocity amount or gain"));
  }
  return {};
}

}  // namespace voice_config

}  // namespace qz::synth
