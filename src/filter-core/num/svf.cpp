#include "filter-core/num/svf.hpp"

#include <algorithm>
#include <cmath>

namespace qz::filter {

namespace {

template <class T>
T sanitise_rate(float rate) {
  if (!std::isfinite(rate)) return T(48000);
  return std::max(static_cast<T>(rate), T(8000));
}

template <class T>
T sanitise_cutoff(T cutoff, T sample_rate) {
  if (!std::isfinite(cutoff)) cutoff = T(1000);
  return std::min(std::max(cutoff, T(20)), T(0.45) * sample_rate);
}

template <class T>
T sanitise_q(T q) {
  if (!std::isfinite(q)) q = T(1);
  return std::clamp(q, T(0.25), T(32));
}

}  // namespace

// --- binary64 ----------------------------------------------------------------

// The stored cutoff starts at 0, below every clamped cutoff, so apply() tunes.
SvfCoefficients::SvfCoefficients(float rate) : sample_rate(sanitise_rate<double>(rate)) {
  apply(std::min(0.45 * sample_rate, 1000.0), 1.0);
}

void SvfCoefficients::apply(double clamped_cutoff, double new_k) {
  if (clamped_cutoff == cutoff && new_k == k) return;
  if (clamped_cutoff != cutoff) {
    cutoff = clamped_cutoff;
    g = std::tan((3.141592653589793 * cutoff) / sample_rate);
  }
  k = new_k;
  a1 = 1.0 / ((k + g) * g + 1.0);
  a2 = a1 * g;
  a3 = a2 * g;
}

void SvfCoefficients::set_cutoff_q(double c, double q) {
  apply(sanitise_cutoff(c, sample_rate), 1.0 / sanitise_q(q));
}

void SvfCoefficients::set_cutoff_q_f32(float c, float q) {
  apply(sanitise_cutoff(static_cast<double>(c), sample_rate), 1.0 / static_cast<double>(sanitise_q(q)));
}

double SvfCoefficients::set_bell(double c, double q, double gain_db) {
  if (!std::isfinite(gain_db)) gain_db = 0.0;
  gain_db = std::clamp(gain_db, -48.0, 48.0);
  const double a = std::pow(10.0, gain_db * 0.025);
  apply(sanitise_cutoff(c, sample_rate), 1.0 / (sanitise_q(q) * a));
  return a * a - 1.0;
}

SvfTaps<double> SvfCoefficients::step(double x) noexcept {
  const double v3 = x - ic2;
  const double v1 = a1 * ic1 + a2 * v3;
  const double v2 = ic2 + a2 * ic1 + a3 * v3;
  ic1 = 2.0 * v1 - ic1;
  ic2 = 2.0 * v2 - ic2;
  return {v1, v2};
}

// --- binary32 ----------------------------------------------------------------

SvfCoefficientsF32::SvfCoefficientsF32(float rate) : sample_rate(sanitise_rate<float>(rate)) {
  apply(std::min(0.45f * sample_rate, 1000.0f), 2.0f);
}

void SvfCoefficientsF32::apply(float clamped_cutoff, float new_k) {
  if (clamped_cutoff == cutoff && new_k == k) return;
  if (clamped_cutoff != cutoff) {
    cutoff = clamped_cutoff;
    g = std::tan((3.1415927f * cutoff) / sample_rate);
  }
  k = new_k;
  a1 = 1.0f / ((k + g) * g + 1.0f);
  a2 = a1 * g;
  a3 = a2 * g;
}

void SvfCoefficientsF32::set_cutoff_resonance(float c, float resonance) {
  if (!std::isfinite(resonance)) resonance = 0.0f;
  resonance = std::clamp(resonance, 0.0f, 1.0f);
  apply(sanitise_cutoff(c, sample_rate), 2.0f + (resonance * -1.9f));
}

void SvfCoefficientsF32::set_cutoff_q(float c, float q) {
  apply(sanitise_cutoff(c, sample_rate), 1.0f / sanitise_q(q));
}

SvfTaps<float> SvfCoefficientsF32::step(float x) noexcept {
  const float v3 = x - ic2;
  const float v1 = a1 * ic1 + a2 * v3;
  const float v2 = ic2 + a2 * ic1 + a3 * v3;
  ic1 = 2.0f * v1 - ic1;
  ic2 = 2.0f * v2 - ic2;
  return {v1, v2};
}

}  // namespace qz::filter
