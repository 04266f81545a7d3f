#pragma once
// ResonanceAnalyzer: the spectrum analyser of the resonance suppressor. It
// decimates the stereo input to an analysis rate near 36 kHz or below,
// keeps a history ring, and every quarter of an FFT length takes a
// Hann-windowed block of the newest frames, transforms left and right
// together with one complex FFT, forms the power spectrum (the louder
// channel per bin) and picks its peaks. The work of one analysis is spread
// over many frames: at most 32 frames copied or 128 FFT steps per frame.
// Every buffer is allocated at construction.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "fft-core/prepared/prepared_fft.hpp"
#include "filter-core/num/svf.hpp"
#include "fx-core/resonance/peaks.hpp"

namespace qz::fx {

struct ResonancePlan {
  std::uint64_t decimation = 1;
  double analysis_rate = 48000.0;
  std::uint64_t size = 2048;  // FFT length N
  float sample_rate = 48000.0f;

  [[nodiscard]] static ResonancePlan for_rate(float sample_rate) noexcept;
};

struct ResonanceAnalysis {
  bool complete = false;
  resonance::PeakSlots peaks{};
};

class ResonanceAnalyzer {
 public:
  static constexpr std::size_t kSections = 6;
  static constexpr std::uint64_t kCopyFrames = 32;
  static constexpr std::uint64_t kFftSteps = 128;
  enum class State : std::uint8_t { idle, copying, transforming };

  [[nodiscard]] static Result<dsp::StorageSize, dsp::StorageLayoutError> storage(const ResonancePlan& plan);

  explicit ResonanceAnalyzer(const ResonancePlan& plan);

  void reset() noexcept;
  [[nodiscard]] ResonanceAnalysis push_frame(float left, float right, const resonance::PeakSettings& settings) noexcept;

  [[nodiscard]] const ResonancePlan& plan() const noexcept { return plan_; }
  [[nodiscard]] State state() const noexcept { return state_; }
  [[nodiscard]] std::uint64_t hop_countdown() const noexcept { return hop_countdown_; }
  [[nodiscard]] const std::vector<double>& power() const noexcept { return power_; }

 private:
  void spectrum() noexcept;

  ResonancePlan plan_;
  std::array<std::array<filter::SvfCoefficients, kSections>, 2> filters_;
  std::vector<std::array<float, 2>> ring_;
  std::uint64_t position_ = 0;
  std::vector<float> window_;
  std::vector<float> real_;
  std::vector<float> imag_;
  std::vector<double> power_;
  std::vector<double> sums_;
  fft::PreparedFft<float> fft_;
  fft::FftProgress progress_{};
  State state_ = State::idle;
  std::uint64_t copy_start_ = 0;
  std::uint64_t copied_ = 0;
  std::uint64_t decimation_counter_ = 0;
  std::uint64_t hop_countdown_ = 0;
};

}  // namespace qz::fx
