#pragma once
// The rise- and fall-limited follower shared by the slew node, the voice
// glide and the binary64 voice transport: a linear law (a rate in units per
// second, stepped with compensated addition so that long ramps land exactly)
// or an exponential one-pole law (a time constant in milliseconds).
// Coefficients are derived only when a sanitised setting changes; the step
// itself is one multiply-add or one compensated addition.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace qz::synth {

// Rise and fall (rates or times by the law) and the initial value.
struct SlewTimes {
  float rise = 0.0f;
  float fall = 0.0f;
  float initial = 0.0f;
  friend bool operator==(const SlewTimes&, const SlewTimes&) = default;
};

struct SlewInput {
  double target = 0.0;
  std::uint8_t gate = 0;
  std::uint8_t hold = 0;
  std::uint8_t jump = 0;
};

struct SlewStep {
  double value = 0.0;
  double change = 0.0;  // value minus the value before
};

struct SlewAdapter;

struct Slew {
  double rise_coefficient = 0.0;
  float rise_setting = 0.0f;
  double fall_coefficient = 0.0;
  float fall_setting = 0.0f;
  double sample_rate = 48000.0;
  double value = 0.0;
  double compensation = 0.0;
  std::pair<float, float> configured{0.0f, 0.0f};
  float initial_value = 0.0f;
  std::uint8_t law = 0;  // 0 linear, 1 exponential
  std::uint8_t gate_memory = 0;

  static Slew prepare(float sample_rate, std::uint8_t law, SlewTimes times) noexcept;
  void set_times(SlewTimes times) noexcept;
  void update(std::uint8_t new_law, SlewTimes times) noexcept;
  SlewStep step(SlewInput input) noexcept;

  // Linear (0): 0..1000000000 per second, defaults 24 and 36; exponential
  // (1): 0.01..60000 ms, defaults 120 and 250; the initial value within
  // +/-1000000, non-finite 0.
  [[nodiscard]] static SlewTimes clamp_times(SlewTimes times, std::uint8_t law) noexcept;
  // One move of value toward target under a law; the linear law carries its
  // rounding error in compensation.
  [[nodiscard]] static double advance_toward(double coefficient, std::uint8_t law, double value, double target,
                                             double& compensation) noexcept;

  friend bool operator==(const Slew&, const Slew&) = default;

 private:
  friend struct SlewAdapter;
  double coefficient_for(float setting) const noexcept;
  SlewStep finish_step(double target, std::uint8_t gate, std::uint8_t hold, std::uint8_t jump) noexcept;
};

// The binary32 slew node's form: the input packed in one word (the target as
// binary32 in bits 0..31, the gate, hold and jump flags in the bytes at
// bits 32, 40 and 48).
struct SlewAdapterStep {
  double change = 0.0;
  float value = 0.0f;
};

struct SlewAdapter {
  Slew slew;
  SlewAdapterStep step(std::uint64_t packed_input) noexcept;
  // A flag input: set from 0.5 on (a NaN is not).
  static std::uint8_t input_flag(float x) noexcept { return x >= 0.5f ? 1 : 0; }
  // The input word of the node's inputs: target, reset, bypass and hold.
  static std::uint64_t packed_input(const float* in) noexcept {
    const auto high = [](float x) { return std::uint64_t{input_flag(x)}; };
    return std::uint64_t{std::bit_cast<std::uint32_t>(in[0])} | (high(in[1]) << 32) | (high(in[3]) << 40) |
           (high(in[2]) << 48);
  }

  // The slew node. Controls: rise, fall, reset value, reset on note, output
  // gain, output offset; inputs: target, reset, bypass, hold, rise offset,
  // fall offset; outputs: value, raw, rising, falling, moving.
  static SlewAdapter make(float sample_rate, std::uint8_t law, std::span<const float> c) noexcept;
  static void process(SlewAdapter& state, std::span<const float> in, std::span<const float> c,
                      std::span<float> out) noexcept;
  // A bound on the values an output row holds: a value whose magnitude is
  // not at most `limit` (a NaN, an infinity, a large one) is replaced by
  // apart(value).
  struct RowBound {
    float limit;
    float (*apart)(float);
  };
  // process over `epochs` epochs of the same controls, epoch e's inputs at
  // in + e x stride and its outputs written into the row of `outputs`
  // values (at least 5) at out + e x width: c[4] x value + c[5] and the
  // value, each bounded, then rising, falling and moving as 1 or 0, the
  // rest 0. The times are set again only when the rise or fall offset
  // changes its bits: equal settings leave the follower as it is.
  static void process_rows(SlewAdapter& state, const float* in, std::size_t stride, std::span<const float> c,
                           std::size_t epochs, float* out, std::size_t width, std::size_t outputs,
                           RowBound bound) noexcept;
  static void process_wide(SlewAdapter& state, std::span<const double> in, std::span<const float> c,
                           std::span<double> out) noexcept;
  static void process_wide_controls(SlewAdapter& state, std::span<const double> in, std::span<const double> c,
                                    std::span<double> out) noexcept;
  // Note start and restart: the value becomes the reset value, compensation
  // and gate memory cleared; returns the value.
  static double restart(SlewAdapter& state, std::span<const float> c) noexcept;
  static double restart_wide(SlewAdapter& state, std::span<const double> c) noexcept;

  friend bool operator==(const SlewAdapter&, const SlewAdapter&) = default;
};

}  // namespace qz::synth
