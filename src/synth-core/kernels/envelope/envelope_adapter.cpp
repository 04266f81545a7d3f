/*
 * Drives an ADSR law from a gate input and scales its output by a level control. process first
 * reloads changed times if asked, then turns a gate edge into an attack or release, then takes one
 * value from the law. gate_memory makes each edge act once, and loaded holds the times the law was
 * last given so that follow can skip an unchanged reload.
 */
#include "synth-core/kernels/envelope/envelope_adapter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/check.hpp"

namespace qz::synth {

namespace {
AdsrConfig config_of(std::span<const float> c) noexcept { return {c[0], c[1], c[2], c[3]}; }
}  // namespace

EnvelopeAdapter EnvelopeAdapter::make(float sample_rate, const AdsrConfig& config, bool wide) noexcept {
  EnvelopeAdapter adapter;
  if (wide) {
    // Only a lower limit is applied to a finite rate here; a non-finite one becomes 48000.
    const double rate = std::isfinite(sample_rate) ? std::max(static_cast<double>(sample_rate), 8000.0) : 48000.0;
    adapter.envelope = AdsrEnvelope::make_wide(rate, config);
  } else {
    adapter.envelope = AdsrEnvelope::make(sample_rate, config);
  }
  return adapter;
}

void EnvelopeAdapter::reload(const AdsrConfig& config) noexcept {
  if (std::holds_alternative<AdsrWide>(envelope.law)) {
    envelope.reload_wide(config);
  } else {
    AdsrConfig written = config;
    envelope.reload(written);
  }
}

void EnvelopeAdapter::follow(std::span<const float> controls) noexcept {
  QZ_CHECK(controls.size() >= 4, "envelope node: %zu controls", controls.size());
  bool same = true;
  for (std::size_t i = 0; i < 4; ++i) {
    // Compared as bits, a NaN control equals itself and does not reload on every sample, while 0.0
    // and -0.0 count as different.
    same = same && std::bit_cast<std::uint32_t>(controls[i]) == std::bit_cast<std::uint32_t>(loaded[i]);
  }
  if (!same) {
    reload(config_of(controls));
    std::copy_n(controls.begin(), 4, loaded.begin());
  }
}

float EnvelopeAdapter::process(float gate, std::span<const float> controls, bool reload_controls) noexcept {
  QZ_CHECK(controls.size() >= 5, "envelope node: %zu controls", controls.size());
  if (reload_controls) follow(controls);
  const bool high = gate >= 0.5f;  // NaN is low
  // Tested against the previous sample, so a held gate does not restart the attack, and a gate
  // falling while idle starts no release.
  if (high && gate_memory == 0) {
    envelope.set_stage(AdsrStage::Attack);
  } else if (!high && gate_memory != 0 && envelope.stage() != AdsrStage::Idle) {
    envelope.set_stage(AdsrStage::Release);
  }
  gate_memory = high ? 1 : 0;
  return envelope.next() * controls[4];
}

namespace runtime {

EnvelopeAdapter build_envelope_state(float sample_rate, std::span<const float> controls, bool wide) noexcept {
  QZ_CHECK(controls.size() >= 4, "envelope node: %zu controls", controls.size());
  EnvelopeAdapter adapter = EnvelopeAdapter::make(sample_rate, config_of(controls), wide);
  // Records what the law was built with, so a first reload with the same controls does nothing.
  std::copy_n(controls.begin(), 4, adapter.loaded.begin());
  return adapter;
}

}  // namespace runtime

}  // namespace qz::synth
