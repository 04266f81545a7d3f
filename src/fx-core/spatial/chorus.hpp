#pragma once
// StereoChorus: the processor of the `stereo_chorus` node (not the inline
// chorus). Up to four modulated voices per channel read one history ring
// per channel; a slow drift LFO detunes their modulation, the rate can
// follow the tempo, and the wet sum is toned, trimmed and mixed. The node's
// values arrive unsmoothed: every level and LFO setting glides here over
// 18 ms, delay changes cross-fade over 24 ms. Built with both 78 ms rings
// on the preparing side; per frame or per block (same bits) without
// allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/render/contract.hpp"
#include "fx-core/graph/processing/wet_tone.hpp"
#include "fx-core/history/glide.hpp"
#include "fx-core/history/layout.hpp"
#include "fx-core/history/ring.hpp"
#include "fx-core/history/smoother.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

class StereoChorus {
 public:
  // voices, lfo_rate_hz, mod_depth_ms, base_delay_ms, tap_spread_ms,
  // spread, stereo_phase, wave_shape, drift, low_cut_hz, high_cut_hz,
  // width, gain_db, mix, cycle_beats.
  static constexpr std::size_t kValues = 15;
  static constexpr std::size_t kVoices = 4;
  // 48 ms of base delay, 18 ms of tap spread and 12 ms of excursion.
  static constexpr double kRingMs = 78.0;
  static constexpr double kFadeSeconds = 0.024;
  static constexpr double kSmoothingSeconds = 0.018;
  static constexpr double kDriftHz = 0.17;

  // The values as the processor reads them: non-finite values take their
  // defaults, the others are held in their ranges.
  struct Settings {
    std::uint32_t voices = 3;
    std::array<double, kValues - 1> values{};
    friend bool operator==(const Settings&, const Settings&) = default;
  };
  [[nodiscard]] static Settings parse(std::span<const double> values) noexcept;

  [[nodiscard]] static Result<HistoryLayout<2>, dsp::StorageLayoutError> layout(double rate) noexcept;

  StereoChorus(const HistoryLayout<2>& layout, std::span<const double> values, float rate);
  StereoChorus(float rate, std::span<const double> values);

  // Nothing happens when the parsed values equal the applied ones.
  void update(std::span<const double> values) noexcept;
  // The graph tempo, before every frame; non-finite, non-positive and
  // unchanged tempos are ignored.
  void set_tempo(double tempo) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  // set_tempo(tempo) and process_frame for each frame.
  void process(dsp::ConstStereoBlock input, dsp::StereoBlock output, double tempo) noexcept;
  void reset() noexcept;
  [[nodiscard]] static constexpr std::uint64_t latency() noexcept { return 0; }

  // The voice LFO (0..1) at `phase`, blended towards a triangle by `shape`.
  [[nodiscard]] static double voice_lfo(double phase, double shape) noexcept;

  [[nodiscard]] const ParameterSmoother& rate() const noexcept { return rate_; }
  [[nodiscard]] const ParameterSmoother& weight(std::size_t voice) const noexcept { return weights_[voice]; }
  [[nodiscard]] const DelayPairGlide& fade() const noexcept { return fade_; }
  [[nodiscard]] const HistoryRing& ring(std::size_t channel) const noexcept { return rings_.rings[channel]; }
  [[nodiscard]] double tempo() const noexcept { return tempo_; }

 private:
  void apply() noexcept;
  [[nodiscard]] double rate_target_hz() const noexcept;

  RingPair rings_;
  std::array<ParameterSmoother, kVoices> weights_{};
  DelayPair pair_target_{};
  DelayPairGlide fade_;
  double sample_rate_;
  double tempo_ = 120.0;
  Settings applied_{};
  double main_phase_ = 0.0;
  double drift_phase_ = 0.0;
  ParameterSmoother rate_;
  ParameterSmoother excursion_;
  ParameterSmoother spread_;
  ParameterSmoother right_phase_;
  ParameterSmoother shape_;
  ParameterSmoother drift_;
  ParameterSmoother mix_;
  ParameterSmoother gain_;
  WetTone tone_;
  bool running_ = false;
};

}  // namespace qz::fx
