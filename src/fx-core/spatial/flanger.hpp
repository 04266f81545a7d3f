#pragma once
// Flanger: the processor of the `flanger` node. Per channel a short delay
// swept by a sine LFO (the right one offset by a phase), a damped feedback
// path and a wet signal that can be inverted. Built with its two 20 ms
// rings on the preparing side; per frame or per block (same bits) on the
// audio thread without allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/render/contract.hpp"
#include "fx-core/history/layout.hpp"
#include "fx-core/history/ring.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

class Flanger {
 public:
  // lfo_rate_hz, base_delay_ms, mod_depth_ms, feedback, damping_hz,
  // stereo_phase, invert_wet, mix.
  static constexpr std::size_t kValues = 8;
  static constexpr double kRingMs = 20.0;  // 12 ms of base delay and 8 ms of depth

  [[nodiscard]] static Result<HistoryLayout<2>, dsp::StorageLayoutError> layout(double rate) noexcept;

  Flanger(const HistoryLayout<2>& layout, std::span<const double> values, float rate);
  Flanger(float rate, std::span<const double> values);

  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  void process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept;
  void reset() noexcept;
  [[nodiscard]] static constexpr std::uint64_t latency() noexcept { return 0; }

  struct Voice {
    double base = 0.0;   // samples
    double depth = 0.0;  // samples, at most base - 2
  };
  [[nodiscard]] Voice voice() const noexcept;

  // One channel's wet sample at modulation `lfo` (-1..1): the cubic read is
  // heard, the linear read at the same position feeds the damped loop.
  [[nodiscard]] float channel(std::size_t channel, float input, double lfo, Voice voice) noexcept;

  [[nodiscard]] float damping() const noexcept { return damping_; }
  [[nodiscard]] float feedback_state(std::size_t channel) const noexcept { return state_[channel]; }

 private:
  void derive(bool damping, bool phase) noexcept;

  std::array<HistoryRing, 2> rings_;
  double rate_;
  double lfo_phase_ = 0.0;
  double sin_phase_ = 0.0;
  double cos_phase_ = 1.0;
  std::array<float, 2> state_{};
  float damping_ = 0.0f;
  std::array<double, kValues> v_{};
};

}  // namespace qz::fx
