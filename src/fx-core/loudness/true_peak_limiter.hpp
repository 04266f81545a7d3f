#pragma once
// TruePeakLimiter: the processor of the `true_peak_limiter` node. It keeps
// the reconstructed (inter-sample) peak of a stereo signal under a ceiling
// in dBTP, deciding one gain per 128-frame block, smoothing the block gains
// with hold, program-dependent release and stereo linking, and moving each
// frame's gain from one block's value to the next along a contour. The
// signal is delayed by 384 frames (three blocks), the node's latency.
// Built on the preparing side; per frame or per block (same bits) without
// allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dsp-core/render/contract.hpp"
#include "fx-core/history/stereo.hpp"
#include "fx-core/loudness/reconstruction.hpp"

namespace qz::fx {

class TruePeakLimiter {
 public:
  // Descriptor order: input_trim_db, ceiling_dbtp, release_ms, hold_ms,
  // program_release, gain_contour, stereo_link, release_link.
  static constexpr std::size_t kValues = 8;
  static constexpr std::size_t kBlock = 128;
  static constexpr std::size_t kDelay = 384;
  static constexpr std::size_t kSlots = 8;
  static constexpr float kCeilingMargin = 0.98078525f;

  // Trim dB, ceiling dB, release ms, hold ms, program release, stereo
  // link, release link, contour.
  struct Settings {
    float trim_db = 0.0f;
    float ceiling_db = -1.0f;
    float release_ms = 75.0f;
    float hold_ms = 0.0f;
    float program_release = 0.35f;
    float stereo_link = 1.0f;
    float release_link = 1.0f;
    float contour = 0.65f;
    friend bool operator==(const Settings&, const Settings&) = default;
  };
  // The settings of the descriptor values (gain_contour moved to the end).
  [[nodiscard]] static Settings from_values(std::span<const double> values) noexcept;
  // Each setting held in its range; a non-finite one takes its default.
  [[nodiscard]] static Settings sanitise(const Settings& s) noexcept;

  TruePeakLimiter(float rate, const Settings& settings);
  TruePeakLimiter(float rate, std::span<const double> values) : TruePeakLimiter(rate, from_values(values)) {}

  void update(const Settings& settings) noexcept;
  void update(std::span<const double> values) noexcept { update(from_values(values)); }
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  void process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept;
  void reset() noexcept;
  [[nodiscard]] static constexpr std::uint64_t latency() noexcept { return kDelay; }

  // The contour weight at position b of a block.
  [[nodiscard]] static float contour_weight(std::size_t b, float contour) noexcept;

  [[nodiscard]] float ceiling() const noexcept { return ceiling_; }
  [[nodiscard]] float block_ms() const noexcept { return block_ms_; }
  [[nodiscard]] const Settings& settings() const noexcept { return settings_; }
  [[nodiscard]] Stereo<float> previous_gains() const noexcept { return {previous_[0], previous_[1]}; }
  [[nodiscard]] std::uint32_t hold(std::size_t channel) const noexcept { return hold_[channel]; }
  [[nodiscard]] float trim() const noexcept { return trim_current_; }

 private:
  struct Slot {
    std::array<float, 2> required{1.0f, 1.0f};
    std::array<float, 2> applied{1.0f, 1.0f};
  };
  struct Delayed {
    float x_left = 0.0f;
    float x_right = 0.0f;
    float w_left = 0.0f;
    float w_right = 0.0f;
  };

  void settle(std::uint64_t block) noexcept;
  [[nodiscard]] Slot& slot(std::uint64_t block) noexcept { return slots_[block % kSlots]; }

  TruePeakReconstructor estimator_;
  std::array<Delayed, kDelay> delay_{};
  std::array<Slot, kSlots> slots_{};
  std::uint64_t frames_ = 0;
  std::array<float, 2> previous_{1.0f, 1.0f};
  std::array<std::uint32_t, 2> hold_{};
  std::array<float, 2> program_{};
  float trim_current_ = 1.0f;
  float trim_target_ = 1.0f;
  float trim_coefficient_ = 0.0f;
  float ceiling_ = 1.0f;
  float block_ms_ = 0.0f;
  float program_coefficient_ = 0.0f;
  float rate_ = 48000.0f;
  Settings settings_{};
};

}  // namespace qz::fx
