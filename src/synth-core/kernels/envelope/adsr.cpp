/*
 * Prepares the ADSR law for stepping: it cleans the times, turns them into one-pole coefficients
 * and stores these beside the running level and stage. Building and reloading both sanitise first
 * and then derive, since the divisions and logarithms rely on finite, bounded times. The variant's
 * form is fixed when the envelope is made, and reloads and copies check that they meet the same
 * form.
 */
#include "synth-core/kernels/envelope/adsr.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"

namespace qz::synth {

namespace {

// The finite test must come first, because std::clamp would hand a NaN back. An infinity also
// takes the fallback, not the nearer limit.
float sanitise(float x, float lo, float hi, float fallback) noexcept {
  return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

// ln(13/3), ln 1000 and ln 10001: the attack aims at 1.3 and reaches 1, the
// decay tracks its sustain, the release aims at -0.0001 and reaches 0.
constexpr double kAttackLog = 1.4663370687934272;
// In the sustain stage the distance to the sustain level shrinks to a thousandth over one decay
// time.
constexpr double kSustainLog = 6.907755278982137;
constexpr double kReleaseLog = 9.210440366976517;

void derive(AdsrWide& e) noexcept {
  const double t = e.sample_rate / 1000.0;
  // At least one sample, so that the division by it stays bounded.
  const auto samples = [t](float ms) { return std::max(static_cast<double>(ms) * t, 1.0); };
  // expm1 keeps the digits that 1 - exp(-x) loses for small x, such as 1.466 / 480 = 0.003 for a
  // 10 ms attack at 48 kHz.
  const auto one_pole = [](double x) { return -std::expm1(-x); };
  const double s = static_cast<double>(e.times.sustain);
  e.sustain = s;
  e.attack = one_pole(kAttackLog / samples(e.times.attack_ms));
  // The decay aims 0.001 below the sustain so that it crosses it in finite time. From 1 to a
  // sustain of 0.5 the log is ln(501), about 6.22; at sustain 1 it would be 0, and the floor keeps
  // the coefficient positive.
  const double decay_log = std::max(std::log((1.0 - s + 0.001) / 0.001), 0x1p-52);
  e.decay = one_pole(decay_log / samples(e.times.decay_ms));
  e.sustain_tracking = one_pole(kSustainLog / samples(e.times.decay_ms));
  e.release = one_pole(kReleaseLog / samples(e.times.release_ms));
}

// No tracking coefficient is derived here, as the binary32 sustain step reuses decay.
void derive(AdsrNarrow& e) noexcept {
  const float t = e.sample_rate / 1000.0f;
  const auto samples = [t](float ms) { return std::max(ms * t, 1.0f); };
  const float s = e.times.sustain;
  e.attack = 1.0f - std::exp(-1.466336965560913f / samples(e.times.attack_ms));
  const float decay_log = std::max(std::log((1.0f - s + 0.001f) / 0.001f), 0x1p-23f);
  e.decay = 1.0f - std::exp(-decay_log / samples(e.times.decay_ms));
  e.release = 1.0f - std::exp(-9.210440635681152f / samples(e.times.release_ms));
}

}  // namespace

AdsrConfig AdsrConfig::sanitised() const noexcept {
  return {sanitise(attack_ms, 0.5f, 20000.0f, 5.0f), sanitise(decay_ms, 1.0f, 20000.0f, 150.0f),
          sanitise(sustain, 0.0f, 1.0f, 0.7f), sanitise(release_ms, 2.0f, 30000.0f, 250.0f)};
}

AdsrEnvelope AdsrEnvelope::make(float sample_rate, const AdsrConfig& config) noexcept {
  AdsrNarrow e;
  e.sample_rate = std::isfinite(sample_rate) ? std::max(sample_rate, 8000.0f) : 48000.0f;
  e.times = config.sanitised();
  derive(e);
  return AdsrEnvelope{e};
}

AdsrEnvelope AdsrEnvelope::make_wide(double sample_rate, const AdsrConfig& config) noexcept {
  AdsrWide e;
  e.sample_rate = std::isfinite(sample_rate) ? std::max(sample_rate, 8000.0) : 48000.0;
  e.times = config.sanitised();
  derive(e);
  return AdsrEnvelope{e};
}

void AdsrEnvelope::reload(AdsrConfig& config) noexcept {
  auto* e = std::get_if<AdsrNarrow>(&law);
  QZ_CHECK(e != nullptr, "envelope reload: the binary32 reload met a binary64 law");
  config = config.sanitised();
  e->times = config;
  derive(*e);
}

void AdsrEnvelope::reload_wide(const AdsrConfig& config) noexcept {
  auto* e = std::get_if<AdsrWide>(&law);
  QZ_CHECK(e != nullptr, "envelope reload: the binary64 reload met a binary32 law");
  e->times = config.sanitised();
  derive(*e);
}

void AdsrEnvelope::copy_from(const AdsrEnvelope& source) noexcept {
  QZ_CHECK(law.index() == source.law.index(), "checkpoint envelope law is bound by its Program");
  law = source.law;
}

AdsrStage AdsrEnvelope::stage() const noexcept {
  return std::visit([](const auto& e) { return e.stage; }, law);
}

// The level is left as it is, so an attack set in mid-release climbs from the current value
// without a jump.
void AdsrEnvelope::set_stage(AdsrStage s) noexcept {
  std::visit([s](auto& e) { e.stage = s; }, law);
}

}  // namespace qz::synth
