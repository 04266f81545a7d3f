// The additive glass with per-partial contours, and the spectral morphs
// that keep those contours over the generated spectrum bank.
#include "synth-core/modular/presets/presets.hpp"

#include <cmath>

namespace qz::synth::modular::presets {

Patch modular_evolving_additive_contours() {
  Patch p = modular_additive_glass();
  p.name = "Modular evolving additive contours";
  p.voice.envelope.release_ms = 400.0f;
  NodeSpec& source = node_with_id(p, 1);
  // n starts at 1 so that the square root below is not zero; i is the zero-based index the targets
  // take. For n = 10, i = 9: delay 4 x 1 = 4, attack 4.7, hold 4, decay 85, sustain 0.6 / 3.162 +
  // 0.2 = 0.39, release 116.
  for (std::uint8_t n = 1; n <= 32; ++n) {
    const std::uint8_t i = static_cast<std::uint8_t>(n - 1);
    const float a = static_cast<float>(i);
    const auto set = [&](ParameterTarget t, float v) {
      writes::set_parameter(source.parameters, t, ParameterValue::binary32(v));
    };
    set(ParameterTarget::partial_envelope_amount(i), 1.0f);
    set(ParameterTarget::partial_delay(i), 4.0f * static_cast<float>(i % 4));
    set(ParameterTarget::partial_attack(i), a * 0.3f + 2.0f);
    set(ParameterTarget::partial_hold(i), static_cast<float>(i % 5));
    set(ParameterTarget::partial_decay(i), 5.0f * a + 40.0f);
    set(ParameterTarget::partial_sustain(i), 0.6f / std::sqrt(static_cast<float>(n)) + 0.2f);
    set(ParameterTarget::partial_release(i), 4.0f * a + 80.0f);
    set(ParameterTarget::partial_attack_curve(i), -2.0f);
    set(ParameterTarget::partial_decay_curve(i), -3.0f);
    set(ParameterTarget::partial_release_curve(i), -2.0f);
    set(ParameterTarget::partial_envelope_retrigger(i), 1.0f);
  }
  return p;
}

Patch spectral_morph(SpectralInterpolation interpolation) {
  Patch p = modular_evolving_additive_contours();
  p.name = interpolation == SpectralInterpolation::polar ? "Modular spectral morph Polar"
                                                         : "Modular spectral morph Cartesian";
  p.spectra = {spectrum_bank()};
  NodeSpec& source = node_with_id(p, 1);
  // The bank's frames must hold at least these 32 partials, which SpectralBankAdapter checks as it
  // renders.
  source.kind = NodeKind::spectral_morph(32, SpectrumId{1}, interpolation);
  // The morph multiplies the bank's ratios and levels by the partial controls, so the glass's own
  // are dropped and the contours kept.
  source.parameters.retain_envelope_controls();
  // Appending may reallocate the node list, so the source reference must not be used from here on.
  p.nodes.push_back(node(3, NodeKind::lfo(LfoShape::sine), {{"rate", 0.13f}, {"level", 0.4f}, {"offset", 0.5f}}));
  // The morph scales input 5, adds it to its position control and clamps the sum to 0..1.
  p.cables.push_back(cable(3, 0, 1, 5));
  p.macros = {macro(0, "Morph scan", 0.0f, {{1, "morph_position", 1.0f}})};
  return p;
}

}  // namespace qz::synth::modular::presets
