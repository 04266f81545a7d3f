/*
 * Designs one band in two layers. Construction and update pass each request through clamped, which
 * needs sample_rate for its upper frequency limit, and hand the result to design, which works from
 * its arguments alone. The clamped values are then stored beside the coefficients as the key that
 * later updates are compared with.
 */
#include "filter-core/num/eq_band.hpp"

#include <algorithm>
#include <cmath>

namespace qz::filter {

EqBandFilter::EqBandFilter(float rate, const EqBandRequest& request) {
  sample_rate = std::isfinite(rate) ? std::clamp(static_cast<double>(rate), 8000.0, 384000.0) : 48000.0;
  update(request);  // the stored frequency 0 lies below every clamped one, so this designs
}

EqBandRequest EqBandFilter::clamped(const EqBandRequest& request) const {
  EqBandRequest r = request;
  // Replacement comes before clamping because std::clamp hands NaN back, and NaN in the key would
  // never compare equal. Infinity also takes the default: an infinite gain becomes 0 dB, not 24.
  if (!std::isfinite(r.frequency)) r.frequency = 1000.0;
  if (!std::isfinite(r.gain_db)) r.gain_db = 0.0;
  if (!std::isfinite(r.q)) r.q = 0.707;
  r.frequency = std::clamp(r.frequency, 20.0, 0.45 * sample_rate);
  r.gain_db = std::clamp(r.gain_db, -24.0, 24.0);
  r.q = std::clamp(r.q, 0.1, 24.0);
  return r;
}

void EqBandFilter::update(const EqBandRequest& request) {
  const EqBandRequest r = clamped(request);
  // Shape is compared as the raw byte, so a change from 0 to 7 designs the same peak again.
  if (r.frequency == frequency && r.gain_db == gain && r.q == q && r.shape == shape) return;
  coefficients = design(r, sample_rate);
  frequency = r.frequency;
  gain = r.gain_db;
  q = r.q;
  shape = r.shape;
}

EqCoefficients EqBandFilter::design(const EqBandRequest& request, double rate) {
  const auto shape = static_cast<EqShape>(request.shape <= 4 ? request.shape : 0);
  const bool gain_shape = shape == EqShape::Peak || shape == EqShape::LowShelf || shape == EqShape::HighShelf;
  if (!std::isfinite(request.frequency) || !std::isfinite(request.q) || !std::isfinite(rate) ||
      (gain_shape && !std::isfinite(request.gain_db))) {
    return {};
  }
  const double fs = std::max(rate, 1.0);
  // Keeps w strictly between 0 and pi, so the sine and alpha stay positive and no a0 below can
  // reach zero.
  const double f = std::clamp(request.frequency, std::max(1e-6 * fs, 1e-4), 0.499 * fs);
  const double w = (f / fs) * 6.283185307179586;
  const double c = std::cos(w);
  const double alpha = std::sin(w) / (2.0 * std::clamp(request.q, 1e-4, 1e4));
  double a0 = 1.0, b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  switch (shape) {
    case EqShape::Peak: {
      // Divides by 40, not 20, because the gain at the centre is a * a: 12 dB gives a = 1.995 and
      // a gain of 3.981.
      const double a = std::pow(10.0, std::clamp(request.gain_db, -120.0, 120.0) / 40.0);
      a0 = 1.0 + alpha / a;
      b0 = 1.0 + alpha * a;
      b1 = -2.0 * c;
      b2 = 1.0 - alpha * a;
      a1 = -2.0 * c;
      a2 = 1.0 - alpha / a;
      break;
    }
    case EqShape::LowShelf:
    case EqShape::HighShelf: {
      const double a = std::pow(10.0, std::clamp(request.gain_db, -120.0, 120.0) / 40.0);
      const double u = a + 1.0, v = a - 1.0, s = 2.0 * std::sqrt(a) * alpha;
      // At 0 Hz the b terms sum to 4 * a * a * (1 - c) and the a terms to 4 * (1 - c), a gain of a
      // * a; at half the rate it is 1. The high shelf mirrors this.
      if (shape == EqShape::LowShelf) {
        a0 = u + v * c + s;
        b0 = a * (u - v * c + s);
        b1 = 2.0 * a * (v - u * c);
        b2 = a * (u - v * c - s);
        a1 = -2.0 * (v + u * c);
        a2 = u + v * c - s;
      } else {
        a0 = u - v * c + s;
        b0 = a * (u + v * c + s);
        b1 = -2.0 * a * (v + u * c);
        b2 = a * (u + v * c - s);
        a1 = 2.0 * (v - u * c);
        a2 = u - v * c - s;
      }
      break;
    }
    case EqShape::Lowpass:
      a0 = 1.0 + alpha;
      b0 = (1.0 - c) / 2.0;
      b1 = 1.0 - c;
      b2 = (1.0 - c) / 2.0;
      a1 = -2.0 * c;
      a2 = 1.0 - alpha;
      break;
    case EqShape::Highpass:
      a0 = 1.0 + alpha;
      b0 = (1.0 + c) / 2.0;
      b1 = -(1.0 + c);
      b2 = (1.0 + c) / 2.0;
      a1 = -2.0 * c;
      a2 = 1.0 - alpha;
      break;
  }
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace qz::filter
