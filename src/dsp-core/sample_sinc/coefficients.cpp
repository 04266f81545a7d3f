/*
 * Computes the window once for all rows and taps, then multiplies it by the sinc of each band and
 * divides each row by its own sum. The work stays in double until the final store as float.
 */
#include "dsp-core/sample_sinc/coefficients.hpp"

#include <algorithm>
#include <cmath>

namespace qz::dsp::sample_sinc::coefficients {

double bessel_series(double y) noexcept {
  double sum = 1.0;
  double term = 1.0;
  for (int i = 1; i <= 23; ++i) {
    // Each term is the previous one times (y / i)^2, which sums (y^i / i!)^2; y is therefore half
    // the usual Bessel argument.
    const double q = y / static_cast<double>(i);
    term = q * q * term;
    sum = sum + term;
    if (sum * 1e-12 > term) break;
  }
  return sum;
}

SincTable build_table() {
  const double normaliser = bessel_series(4.3);

  // Window values, one set of 513 x 64 shared by every band.
  std::vector<double> window(kRows * kTaps);
  for (std::size_t j = 0; j < kRows; ++j) {
    for (std::size_t k = 0; k < kTaps; ++k) {
      const double x = static_cast<double>(j) * -0.001953125 + (static_cast<double>(k) - 31.0);
      const double t = x * 0.03125;
      // At x = 0 this gives y = 4.3, the normaliser's argument, so the window peaks at 1. At x =
      // -32 or 32 the root is 0.
      const double y = std::sqrt(std::max(1.0 - t * t, 0.0)) * 8.6 * 0.5;
      window[j * kTaps + k] = bessel_series(y) / normaliser;
    }
  }

  SincTable table;
  table.values.reserve(kTableValues);
  double h[kTaps];
  for (std::size_t c = 0; c < kBands; ++c) {
    // The cutoff falls from 0.4 in band 0 to 0.4 / 2 = 0.2 in band 32.
    const double fc = 0.4 / (static_cast<double>(c) * 0.03125 + 1.0);
    for (std::size_t j = 0; j < kRows; ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < kTaps; ++k) {
        const double x = static_cast<double>(j) * -0.001953125 + (static_cast<double>(k) - 31.0);
        // x is a multiple of 1/512 and exact, so the test for 0 is reliable; 2 fc is the limit
        // there.
        const double s = x != 0.0 ? std::sin(fc * 6.283185307179586 * x) / (x * 3.141592653589793) : 2.0 * fc;
        h[k] = window[j * kTaps + k] * s;
        sum = k == 0 ? h[0] : sum + h[k];
      }
      // The division waits for the whole row's sum. Pushing in this loop order produces the layout
      // that SincTable::row indexes.
      for (std::size_t k = 0; k < kTaps; ++k) table.values.push_back(static_cast<float>(h[k] / sum));
    }
  }
  return table;
}

const SincTable& table() {
  // A function-local static: one thread builds, concurrent first callers wait.
  static const SincTable instance = build_table();
  return instance;
}

}  // namespace qz::dsp::sample_sinc::coefficients
