#pragma once
// StereoPhaser: the processor of the `stereo_phaser` node (not the simple
// inline phaser). Per channel twelve first-order all-passes in normalised
// lattice form, tapped after 4, 6, 8 and 12 stages so the stage count
// cross-fades instead of clicking; swept by a sine/triangle LFO (free or
// tempo-synced) or the input envelope, with spread stage frequencies,
// damped regeneration, wet trim and bass protection. Coefficients are
// computed every round(rate / 4000) frames and ramped linearly between.
// Per frame or per block (same bits); no rings, nothing allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dsp-core/render/contract.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

namespace phaser {

inline constexpr std::size_t kStages = 12;

// 2^(spread x position_i) for the twelve stage positions.
[[nodiscard]] std::array<double, kStages> stage_multipliers(double spread) noexcept;

}  // namespace phaser

struct PhaserStage {
  double state = 0.0;
  double coefficient = 0.0;
  double increment = 0.0;
};

struct PhaserCascade {
  std::array<PhaserStage, phaser::kStages> stages{};
  double feedback_state = 0.0;
  std::array<float, 2> protection{};

  // The tapped sum r of one input through the twelve stages (the feedback
  // state is updated with `damping`).
  [[nodiscard]] double process(double x, double feedback, double damping,
                               const std::array<double, 4>& weights) noexcept;
};

class StereoPhaser {
 public:
  // Positions of the values, in the catalogue order.
  enum Value : std::size_t {
    kRate,
    kDepth,
    kFeedback,
    kMix,
    kStagesIndex,
    kFrequency,
    kShape,
    kCycleBeats,
    kSpread,
    kStereoPhase,
    kStereoOffset,
    kDamping,
    kLowCut,
    kGainDb,
    kEnvelope,
    kRelease
  };
  // lfo_rate_hz, depth, feedback, mix, phaser_stages, frequency, wave_shape,
  // cycle_beats, phaser_spread, stereo_phase, phaser_stereo_offset,
  // damping_hz, low_cut_hz, gain_db, phaser_envelope, release_ms.
  static constexpr std::size_t kValues = 16;
  static constexpr std::array<std::size_t, 4> kStageCounts = {4, 6, 8, 12};

  StereoPhaser(float rate, std::span<const double> values) noexcept;

  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right, double tempo) noexcept;
  void process(dsp::ConstStereoBlock input, dsp::StereoBlock output, double tempo) noexcept;
  void reset() noexcept;
  [[nodiscard]] static constexpr std::uint64_t latency() noexcept { return 0; }

  [[nodiscard]] double rate_hz(double tempo) const noexcept;
  [[nodiscard]] std::uint64_t interval() const noexcept { return interval_; }
  [[nodiscard]] const std::array<double, 4>& weights() const noexcept { return weights_; }
  [[nodiscard]] const PhaserCascade& cascade(std::size_t channel) const noexcept { return cascades_[channel]; }
  [[nodiscard]] const std::array<double, phaser::kStages>& multipliers() const noexcept { return multipliers_; }
  [[nodiscard]] double envelope() const noexcept { return envelope_; }
  // Stage i's frequency for LFO phase q and the current envelope, as the
  // coefficient refresh computes it (the channel's offset already in q).
  [[nodiscard]] double stage_frequency(std::size_t stage, double q, bool right) const noexcept;

 private:
  void clear() noexcept;
  void refresh(double p) noexcept;

  std::array<PhaserCascade, 2> cascades_{};
  double lfo_phase_ = 0.0;
  double envelope_ = 0.0;
  std::array<double, 4> weights_{};
  std::size_t selected_ = 1;
  std::uint64_t interval_ = 1;
  std::uint64_t countdown_ = 0;
  std::array<double, phaser::kStages> multipliers_{};
  double multiplier_spread_ = 0.0;
  double attack_ = 0.0;
  double release_ = 0.0;
  double weight_smoothing_ = 0.0;
  double damping_ = 0.0;
  float protection_ = 0.0f;
  float trim_ = 1.0f;
  bool initialized_ = false;
  float rate_;
  std::array<double, kValues> v_{};
};

}  // namespace qz::fx
