#pragma once
// The function generator node in binary32 and binary64: parameters and the
// time-scale input into the multi-segment engine's settings and segments
// (re-applied every sample; the engine ignores what did not change), the
// four control inputs as gate bits, and the engine's step on the nine
// outputs: value, raw, phase, segment, active, segment end, cycle, complete,
// blocked loop.

#include <cstdint>
#include <span>

#include "synth-core/kernels/envelope/mseg.hpp"
#include "synth-core/voice/node_state.hpp"

namespace qz::synth {

struct MsegNode {
  // Parameters 0..7 with `time_scale` (input 4) added to the multiplier.
  static MsegSettings settings(std::span<const float> c, float time_scale) noexcept;
  static MsegSettingsWide settings_wide(std::span<const double> c, double time_scale) noexcept;
  static MsegSegmentWide segment_at(std::span<const double> c, std::size_t k) noexcept;

  // The engine for `segments` segments from binary32 or binary64 controls.
  static FunctionGeneratorState make(double sample_rate, bool gated, std::uint64_t segments,
                                     std::span<const float> c) noexcept;
  static FunctionGeneratorState make_wide(double sample_rate, bool gated, std::uint64_t segments,
                                          std::span<const double> c) noexcept;

  static void configure(FunctionGeneratorState& state, std::span<const float> in, std::span<const float> c) noexcept;
  static void configure_wide(FunctionGeneratorState& state, std::span<const double> in,
                             std::span<const double> c) noexcept;

  static void process(FunctionGeneratorState& state, std::span<const float> in, std::span<const float> c,
                      std::span<float> out) noexcept;
  // process over `epochs` epochs of still controls, each with its bits:
  // epoch e's inputs at in[e x stride], its nine outputs at out[e x width].
  // The settings and segments configure reads then change only with the
  // time scale input, and configuring them again as they stand changes
  // nothing (the stored forms are sanitised, hence never NaN), so an epoch
  // whose time scale has the bits of the one before is not configured.
  static void process_run(FunctionGeneratorState& state, const float* in, std::size_t stride, std::span<const float> c,
                          std::size_t epochs, float* out, std::size_t width) noexcept;
  static void process_wide(FunctionGeneratorState& state, std::span<const double> in, std::span<const double> c,
                           std::span<double> out) noexcept;
};

// Byte 0 gate, 1 trigger, 2 reset, 3 hold: 1 when the input is at least 0.5.
template <class T>
std::uint32_t mseg_gate_bits(std::span<const T> in) noexcept {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (in[i] >= T{0.5}) bits |= 1u << (8 * i);
  }
  return bits;
}

}  // namespace qz::synth
