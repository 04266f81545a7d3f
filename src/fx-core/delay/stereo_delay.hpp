#pragma once
// StereoDelay: the processor of the `stereo_delay` node. Two modulated
// lines with tempo-synced times, band-limited feedback cross-fed between
// the channels, echoes ducked by the input, wet width and a dry/wet mix.
// A change of a delay time glides over 24 ms instead of jumping. Built on
// the preparing side with both rings; stepped per frame (or a block at a
// time, same bits) on the audio thread, where nothing allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/render/contract.hpp"
#include "fx-core/history/glide.hpp"
#include "fx-core/history/layout.hpp"
#include "fx-core/history/ring.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

namespace studio {

// The delay of one channel in samples: `beats` at `tempo` (clamped to
// 1..2000 ms) when beats is non-zero, else `ms`.
[[nodiscard]] double delay_samples(double ms, double beats, double tempo, double rate) noexcept;

}  // namespace studio

class StereoDelay {
 public:
  // Positions of the values, in the catalogue order.
  enum Value : std::size_t {
    kLeftMs,
    kRightMs,
    kFeedback,
    kCrossfeed,
    kLowCut,
    kHighCut,
    kLfoRate,
    kModDepth,
    kStereoPhase,
    kDuckDb,
    kDuckRelease,
    kWidth,
    kMix,
    kLeftBeats,
    kRightBeats
  };
  // left_delay_ms, right_delay_ms, feedback, crossfeed, low_cut_hz,
  // high_cut_hz, lfo_rate_hz, mod_depth_ms, stereo_phase, duck_db,
  // duck_release_ms, width, mix, left_beats, right_beats.
  static constexpr std::size_t kValues = 15;
  // 2000 ms of delay and 6 ms of modulation headroom.
  static constexpr double kRingMs = 2006.0;
  static constexpr double kGlideMs = 24.0;

  [[nodiscard]] static Result<HistoryLayout<2>, dsp::StorageLayoutError> layout(double rate) noexcept;

  StereoDelay(const HistoryLayout<2>& layout, std::span<const double> values, float rate);
  // The same with the layout of `rate` (which every usable rate has).
  StereoDelay(float rate, std::span<const double> values);

  // Coefficients are derived again only for the values that changed (any
  // difference of bits, NaN included).
  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right, double tempo) noexcept;
  // The block form of process_frame at one tempo; in place allowed.
  void process(dsp::ConstStereoBlock input, dsp::StereoBlock output, double tempo) noexcept;
  void reset() noexcept;
  [[nodiscard]] static constexpr std::uint64_t latency() noexcept { return 0; }

  [[nodiscard]] std::uint64_t glide_length() const noexcept { return glide_length_; }
  [[nodiscard]] const DelayGlide& glide(std::size_t channel) const noexcept { return glides_[channel]; }
  [[nodiscard]] const HistoryRing& ring(std::size_t channel) const noexcept { return rings_[channel]; }
  [[nodiscard]] float low_state(std::size_t channel) const noexcept { return low_state_[channel]; }
  [[nodiscard]] float duck_scale() const noexcept { return duck_scale_; }
  [[nodiscard]] float envelope() const noexcept { return envelope_; }

 private:
  void derive(bool low, bool high, bool phase, bool duck, bool release) noexcept;

  std::array<HistoryRing, 2> rings_;
  double rate_;
  std::uint64_t glide_length_;
  std::array<DelayGlide, 2> glides_;
  bool started_ = false;
  std::array<float, 2> low_state_{};
  std::array<float, 2> high_state_{};
  double lfo_phase_ = 0.0;
  double sin_phase_ = 0.0;
  double cos_phase_ = 1.0;
  float envelope_ = 0.0f;
  float attack_ = 0.0f;
  float release_ = 0.0f;
  float duck_scale_ = 0.0f;
  float low_cut_ = 0.0f;
  float high_cut_ = 0.0f;
  std::array<double, kValues> v_{};
};

}  // namespace qz::fx
