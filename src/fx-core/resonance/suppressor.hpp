#pragma once
// ResonanceSuppressor: the processor of the `resonance_suppressor` node. It
// finds narrow resonant peaks with the resonance analyzer and cuts them
// with up to four dynamic notches that follow the peaks in frequency and
// depth. A peak must persist before its notch engages; notches attack and
// release at their own rates, glide in frequency and are recycled when
// stronger peaks need a slot. A difference-listen switch outputs what the
// notches remove. Built on the preparing side; per frame or per block
// (same bits) without allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/render/contract.hpp"
#include "filter-core/num/svf.hpp"
#include "fx-core/history/smoother.hpp"
#include "fx-core/history/stereo.hpp"
#include "fx-core/resonance/analyzer.hpp"

namespace qz::fx {

struct NotchSlot {
  std::array<filter::SvfCoefficients, 2> filters;
  double frequency = 0.0;
  double target_frequency = 0.0;  // 0: free
  double depth = 0.0;
  double target_depth = 0.0;
  double age = 0.0;  // ms
  bool active = false;
  bool release_fast = false;
};

class ResonanceSuppressor {
 public:
  // resonance_low_hz, resonance_high_hz, range_db,
  // resonance_prominence_db, threshold_db, q, resonance_persistence_ms,
  // attack_ms, release_ms, mix, resonance_difference.
  static constexpr std::size_t kValues = 11;
  static constexpr std::size_t kSlots = 4;

  [[nodiscard]] static Result<dsp::StorageSize, dsp::StorageLayoutError> storage(const ResonancePlan& plan);

  ResonanceSuppressor(const ResonancePlan& plan, std::span<const double> values);
  ResonanceSuppressor(float rate, std::span<const double> values)
      : ResonanceSuppressor(ResonancePlan::for_rate(rate), values) {}

  void update(std::span<const double> values) noexcept;
  [[nodiscard]] Stereo<float> process_frame(float left, float right) noexcept;
  void process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept;
  void reset() noexcept;
  [[nodiscard]] static constexpr std::uint64_t latency() noexcept { return 0; }

  // The bookkeeping of one completed analysis.
  void take_analysis(const resonance::PeakSlots& peaks) noexcept;

  [[nodiscard]] const NotchSlot& slot(std::size_t i) const noexcept { return slots_[i]; }
  [[nodiscard]] const resonance::PeakSettings& settings() const noexcept { return settings_; }
  [[nodiscard]] const ResonanceAnalyzer& analyzer() const noexcept { return analyzer_; }

 private:
  ResonanceAnalyzer analyzer_;
  resonance::PeakSettings settings_{};
  std::array<NotchSlot, kSlots> slots_;
  double attack_ = 0.0;
  double release_ = 0.0;
  double fast_release_ = 0.0;
  double glide_ = 0.0;
  double mix_ = 1.0;
  double persistence_ms_ = 0.0;
  ParameterSmoother listen_;
  std::uint64_t refresh_counter_ = 0;
  std::array<double, kValues> stored_{};
  double sample_rate_;
};

}  // namespace qz::fx
