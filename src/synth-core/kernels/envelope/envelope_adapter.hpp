#pragma once
// The envelope node: a gate input drives the ADSR law's attack and release,
// and the law is reloaded when the node's authored times change bit for bit.

#include <array>
#include <cstdint>
#include <span>

#include "synth-core/kernels/envelope/adsr.hpp"

namespace qz::synth {

struct EnvelopeAdapter {
  AdsrEnvelope envelope{};
  std::uint8_t gate_memory = 0;
  std::array<float, 4> loaded{};  // attack, decay, sustain, release last loaded

  // The law for a rate: binary64 (wide) or binary32; level 0, idle.
  static EnvelopeAdapter make(float sample_rate, const AdsrConfig& config, bool wide) noexcept;
  // New times for the law in its own form.
  void reload(const AdsrConfig& config) noexcept;
  // One sample: controls attack, decay, sustain, release, level; reload asks
  // for the comparison with the times last loaded. Returns value x level.
  float process(float gate, std::span<const float> controls, bool reload_controls) noexcept;
  // process's reload alone: the law reloaded when the first four controls
  // differ bit for bit from the times last loaded.
  void follow(std::span<const float> controls) noexcept;
};

namespace runtime {
// The envelope node's state from its first four controls.
EnvelopeAdapter build_envelope_state(float sample_rate, std::span<const float> controls, bool wide) noexcept;
}  // namespace runtime

}  // namespace qz::synth
