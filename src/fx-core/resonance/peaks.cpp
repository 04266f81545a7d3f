/*
 * Turns a power spectrum into a few notch requests. The running sums must be built from the same
 * spectrum first, since the picker takes its background means as differences of two sums. Each
 * local maximum is refined between bins, compared with its surroundings, turned into a cut and
 * then set against the slots already filled.
 */
#include "fx-core/resonance/peaks.hpp"

#include <algorithm>
#include <compare>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "base/check.hpp"

namespace qz::fx::resonance {

// Dividing by N rather than N - 1 makes the window periodic: entry 0 is 0 and entry N / 2 is 1.
void hann_window(std::span<float> window, std::size_t first, std::size_t last) noexcept {
  const auto n = static_cast<double>(window.size());
  for (std::size_t i = first; i < last && i < window.size(); ++i) {
    window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n));
  }
}

void running_sums(std::span<const double> power, std::span<double> sums) noexcept {
  QZ_CHECK(sums.size() == power.size() + 1, "running sums need one entry more than the spectrum");
  sums[0] = 0.0;
  for (std::size_t k = 0; k < power.size(); ++k) sums[k + 1] = sums[k] + power[k];
}

namespace {

double db(double p) noexcept { return 10.0 * std::log10(std::max(p, 1e-18)); }

// Mean power over bins [a, b) with b cut at n; 0 when empty.
double mean(std::span<const double> sums, std::int64_t a, std::int64_t b, std::int64_t n) noexcept {
  b = std::min(b, n);
  if (a >= b) return 0.0;
  return (sums[static_cast<std::size_t>(b)] - sums[static_cast<std::size_t>(a)]) / static_cast<double>(b - a);
}

}  // namespace

PeakSlots pick_peaks(std::span<const double> power, std::span<const double> sums, double bin_width,
                     const PeakSettings& s) noexcept {
  QZ_CHECK(s.max_cut_db >= 0.0, "resonance maximum cut must not be negative");
  PeakSlots slots{};
  const auto n = static_cast<std::int64_t>(power.size());
  if (n < 3) return slots;
  // The limits round outwards because refinement may move a peak back inside them; the exact
  // frequency is tested later. Bins 0 and n - 1 stay out, as each lacks a neighbour.
  const auto first = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(s.low_hz / bin_width)));
  const auto last = std::min<std::int64_t>(n - 2, static_cast<std::int64_t>(std::ceil(s.high_hz / bin_width)));
  if (last < first) return slots;
  // The factor 0.7 admits bins up to about 1.55 dB under the floor, since refinement can lift
  // their level over it.
  const double floor_power = 0.7 * std::pow(10.0, 0.1 * s.floor_db);
  for (std::int64_t k = first; k <= last; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const double p = power[i];
    // Written as a negated condition so that a NaN bin is skipped too.
    if (!(p >= floor_power && p > power[i - 1] && p > power[i + 1])) continue;
    const double a = db(power[i - 1]);
    const double c = db(p);
    const double e = db(power[i + 1]);
    // Vertex of the parabola through the three dB values. With a = -6, c = 0 and e = -2, d is 0.25
    // bins and the level 0.25 dB.
    const double d = std::clamp(0.5 * (a - e) / (a - 2.0 * c + e), -0.5, 0.5);
    const double level = c - 0.25 * (a - e) * d;
    if (level < s.floor_db) continue;
    const double f = (static_cast<double>(k) + d) * bin_width;
    if (!(s.low_hz <= f && f <= s.high_hz)) continue;

    // Guard, narrow and wide widths grow with frequency, with minima of 2, 5 and 10 bins. At k =
    // 128 they are 3, 12 and 32, so the narrow means cover bins 113 to 124 and 132 to 143.
    std::int64_t g = k / 35;
    if (g < 3) g = 2;
    std::int64_t w = k / 10;
    if (w < 6) w = 5;
    std::int64_t v = k / 4;
    if (v < 11) v = 10;
    const double left = mean(sums, std::max<std::int64_t>(1, k - g - w), k - g, n);
    const double right = mean(sums, k + 1 + g, k + 1 + g + w, n);
    const double wide_left = mean(sums, std::max<std::int64_t>(1, k - g - v), k - g, n);
    const double wide_right = mean(sums, k + 1 + g, k + 1 + g + v, n);
    const double background =
        std::max(std::fmax(std::fmax(left, right), 0.45 * std::fmax(wide_left, wide_right)), 1e-18);

    // Level -38 over background -55 with prominence 9 and floor -48 gives 0.65 x 8 = 5.2 dB,
    // scaled by 10/12 to about 4.33.
    const double cut = std::clamp(0.65 * (level - 10.0 * std::log10(background) - s.prominence_db), 0.0, s.max_cut_db) *
                       std::clamp((level - s.floor_db) / 12.0, 0.0, 1.0);
    if (!(cut > 0.0)) continue;
    const double spacing = std::max(2.25 * bin_width, f / (1.6 * s.q));

    bool deeper_near = false;
    for (const ResonancePeak& slot : slots) {
      if (std::fabs(slot.frequency - f) < spacing && slot.cut_db >= cut) deeper_near = true;
    }
    if (deeper_near) continue;
    for (ResonancePeak& slot : slots) {
      if (std::fabs(slot.frequency - f) < spacing) slot = {};
    }
    // Empty slots have cut 0 and are therefore filled first. Once the slots are full, only a
    // strictly deeper peak displaces the shallowest, so the result is not sorted by depth.
    std::size_t weakest = 0;
    for (std::size_t j = 1; j < kPeaks; ++j) {
      if (std::strong_order(slots[j].cut_db, slots[weakest].cut_db) < 0) weakest = j;
    }
    if (cut > slots[weakest].cut_db) slots[weakest] = {f, cut};
  }
  return slots;
}

}  // namespace qz::fx::resonance
