#pragma once
// PatternDelay: the processor of the `pattern_delay` node. Eight taps (A to
// H) at multiples of one base time (free or a note division at the graph
// tempo), each with its level and pan; one selectable tap runs through a
// filtered, cross-fed, softly limited feedback loop; the wet sum is ducked
// by the input, toned, trimmed and mixed. Tap and feedback-tap changes
// cross-fade over 24 ms. Built with its rings on the preparing side; per
// frame (or per block, same bits) on the audio thread without allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/render/contract.hpp"
#include "fx-core/dynamics/cut_filter.hpp"
#include "fx-core/graph/processing/wet_tone.hpp"
#include "fx-core/history/glide.hpp"
#include "fx-core/history/layout.hpp"
#include "fx-core/history/ring.hpp"
#include "fx-core/history/stereo.hpp"

namespace qz::fx {

struct NoteDivision {
  std::string_view name;
  double beats;
};

class PatternDelay {
 public:
  // Positions of the values, in the catalogue order.
  enum Value : std::size_t {
    kMix,
    kBaseMs,
    kDivision,
    kFeedback,
    kFeedbackTap,
    kCrossfeed,
    kFeedbackLow,
    kDamping,
    kLowCut,
    kHighCut,
    kDuckDb,
    kDuckRelease,
    kWidth,
    kGainDb,
    kFirstTap
  };
  // mix, base_delay_ms, pattern_division, feedback, pattern_feedback_tap,
  // crossfeed, pattern_feedback_low_hz, damping_hz, low_cut_hz,
  // high_cut_hz, duck_db, duck_release_ms, width, gain_db, then time, level
  // and pan of taps A to H.
  static constexpr std::size_t kValues = 38;
  static constexpr std::size_t kTaps = 8;
  static constexpr double kRingMs = 6000.0;  // eight taps of up to 4 x 1500 ms
  static constexpr double kFadeSeconds = 0.024;
  static constexpr std::array<NoteDivision, 8> kDivisions = {{{"Free time", 0.0},
                                                              {"1/4", 1.0},
                                                              {"1/8D", 0.75},
                                                              {"1/4T", 0.6666666666666666},
                                                              {"1/8", 0.5},
                                                              {"1/16D", 0.375},
                                                              {"1/8T", 0.3333333333333333},
                                                              {"1/16", 0.25}}};

  [[nodiscard]] static Result<HistoryLayout<2>, dsp::StorageLayoutError> layout(double rate) noexcept;

  PatternDelay(const HistoryLayout<2>& layout, std::span<const double> values, float rate);
  PatternDelay(float rate, std::span<const double> values);

  // Takes the values; slow controls are compared every 0.5 ms in the frame.
  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right, double tempo) noexcept;
  void process(dsp::ConstStereoBlock input, dsp::StereoBlock output, double tempo) noexcept;
  void reset() noexcept;
  [[nodiscard]] static constexpr std::uint64_t latency() noexcept { return 0; }

  // The base time in samples for the values at `tempo`.
  [[nodiscard]] double base_samples(double tempo) const noexcept;
  // |x| above 1 becomes sign(x) (2 - 1/|x|).
  [[nodiscard]] static float soft_limit(float x) noexcept;

  [[nodiscard]] const Glide<double>& tap_fade(std::size_t tap) const noexcept { return taps_[tap]; }
  [[nodiscard]] const IndexGlide& feedback_fade() const noexcept { return feedback_tap_; }
  [[nodiscard]] const HistoryRing& ring(std::size_t channel) const noexcept { return rings_[channel]; }
  [[nodiscard]] float envelope() const noexcept { return envelope_; }
  [[nodiscard]] float wet_trim() const noexcept { return wet_trim_; }
  [[nodiscard]] float duck_depth() const noexcept { return duck_depth_; }

 private:
  void slow_controls() noexcept;

  std::uint64_t fade_length_;
  std::array<Glide<double>, kTaps> taps_;
  IndexGlide feedback_tap_;
  std::array<HistoryRing, 2> rings_;
  std::array<double, kValues> v_{};
  double rate_;
  CutFilterPair feedback_filters_;
  WetTone tone_;
  std::uint64_t countdown_ = 0;
  std::array<double, 8> applied_{};
  float envelope_ = 0.0f;
  float attack_ = 0.0f;
  float release_ = 0.0f;
  float duck_depth_ = 0.0f;
  float wet_trim_ = 1.0f;
  bool running_ = false;
};

}  // namespace qz::fx
