#pragma once
// The spectral analysis routines of the resonance suppressor: its analysis
// window and the peak picker that turns one power spectrum into at most
// four notch requests (frequency and cut). Pure functions over caller
// buffers; nothing allocates.

#include <array>
#include <cstddef>
#include <span>

namespace qz::fx {

namespace resonance {

inline constexpr std::size_t kPeaks = 4;

struct PeakSettings {
  double low_hz = 1400.0;
  double high_hz = 5800.0;
  double prominence_db = 9.0;
  double floor_db = -48.0;
  double max_cut_db = 10.0;  // never negative
  double q = 14.0;
};

// One notch request; an empty slot is (0, 0).
struct ResonancePeak {
  double frequency = 0.0;
  double cut_db = 0.0;
  friend bool operator==(const ResonancePeak&, const ResonancePeak&) = default;
};

using PeakSlots = std::array<ResonancePeak, kPeaks>;

// w[i] = 0.5 - 0.5 cos(2 pi i / N) for i in [first, last), N = window.size().
void hann_window(std::span<float> window, std::size_t first, std::size_t last) noexcept;

// The running sums S[0] = 0, S[k + 1] = S[k] + power[k] (sums has one more
// entry than power).
void running_sums(std::span<const double> power, std::span<double> sums) noexcept;

// Up to four prominent strict local maxima of `power` between the
// settings' limits, each with the cut that brings it towards its
// surroundings; peaks closer than the notch spacing keep only the deepest.
[[nodiscard]] PeakSlots pick_peaks(std::span<const double> power, std::span<const double> sums, double bin_width,
                                   const PeakSettings& settings) noexcept;

}  // namespace resonance

}  // namespace qz::fx
