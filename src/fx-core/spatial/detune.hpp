#pragma once
// StereoDetune: the processor of the `stereo_detune` node, the doubling
// effect of two slightly pitch-shifted, delayed copies panned apart. Each
// voice reads its channel's history at a drifting position; when the drift
// has gone too far it splices, by waveform matching, to a position where
// the wave continues, and cross-fades there over 6 ms. A slow drift LFO
// animates the detune and a transient detector pulls the voices down on
// attacks. Built with its two 147 ms rings; per frame or per block (same
// bits) without allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/render/contract.hpp"
#include "filter-core/num/svf.hpp"
#include "fx-core/history/layout.hpp"
#include "fx-core/history/ring.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

struct DetuneVoice {
  bool splice_active = false;
  double old_position = 0.0;
  std::uint64_t splice_length = 1;
  std::uint64_t splice_counter = 0;
  double base_delay = 0.0;
  double offset = 0.0;
  float pan_left = 0.0f;
  float pan_right = 0.0f;
  double ratio = 1.0;
  double drift_phase = 0.0;
  float peak = 0.0f;
  float slow = 0.0f;
  float hold = 0.0f;
};

class StereoDetune {
 public:
  // Positions of the values, in the catalogue order.
  enum Value : std::size_t {
    kDry,
    kWet,
    kDetuneA,
    kDetuneB,
    kDelayA,
    kLevelA,
    kPanA,
    kDelayB,
    kLevelB,
    kPanB,
    kLowCut,
    kHighCut,
    kDrift,
    kLfoRate,
    kProtection,
    kRelease,
    kSource
  };
  // detune_dry, detune_wet, voice_a_detune, voice_b_detune,
  // voice_a_delay_ms, voice_a_level, voice_a_pan, voice_b_delay_ms,
  // voice_b_level, voice_b_pan, low_cut_hz, high_cut_hz,
  // detune_drift_cents, lfo_rate_hz, detune_protection, duck_release_ms,
  // detune_source.
  static constexpr std::size_t kValues = 17;
  static constexpr double kRingMs = 147.0;
  static constexpr double kSpliceMs = 6.0;
  static constexpr double kButterworthQ = 0.7071067811865476;

  [[nodiscard]] static Result<HistoryLayout<2>, dsp::StorageLayoutError> layout(double rate) noexcept;

  StereoDetune(const HistoryLayout<2>& layout, std::span<const double> values, float rate);
  StereoDetune(float rate, std::span<const double> values);

  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  void process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept;
  void reset() noexcept;
  [[nodiscard]] static constexpr std::uint64_t latency() noexcept { return 0; }

  // The delay near `preferred` inside lo..hi where the wave read at the
  // current delay `current` continues best (by normalised correlation over
  // 8 ms, slightly favouring the preferred delay); the preferred delay on
  // silence. `channel` and `blend` choose the read as RingPair does.
  [[nodiscard]] static double find_splice(const RingPair& rings, std::size_t channel, float blend, double current,
                                          double lo, double hi, double preferred, double rate) noexcept;

  [[nodiscard]] const DetuneVoice& voice(std::size_t v) const noexcept { return voices_[v]; }
  [[nodiscard]] const RingPair& rings() const noexcept { return rings_; }
  [[nodiscard]] float source_blend() const noexcept { return source_blend_; }

 private:
  [[nodiscard]] float voice_step(std::size_t v, float blend) noexcept;

  std::array<DetuneVoice, 2> voices_{};
  RingPair rings_;
  std::array<filter::SvfCoefficients, 2> high_pass_;
  std::array<filter::SvfCoefficients, 2> low_pass_;
  float source_blend_ = 0.0f;
  float rate_;
  float blend_coefficient_ = 0.0f;
  float peak_decay_ = 0.0f;
  float slow_coefficient_ = 0.0f;
  float recovery_ = 0.0f;
  std::array<double, kValues> v_{};
};

}  // namespace qz::fx
