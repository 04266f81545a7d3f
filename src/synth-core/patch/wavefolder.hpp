#pragma once
// The six continuous controls of a Wavefolder node, forced into their
// catalogue ranges before the folding sees them, whatever modulation does.
// Allocation-free; called on the render path.

namespace qz::synth {

struct WavefolderSettings {
  float drive = 2;
  float bias = 0;
  float threshold = 1;
  float mix = 1;
  float gain = 1;
  float offset = 0;

  // A value that is not finite takes its parameter's default (an infinity
  // is not clamped to the nearer bound); the others are clamped to the
  // parameter's range. -0.0 stays -0.0.
  static WavefolderSettings clamp(const WavefolderSettings& settings) noexcept;

  friend bool operator==(const WavefolderSettings&, const WavefolderSettings&) = default;
};

}  // namespace qz::synth
