#include "filter-core/num/svf.hpp"

#include <algorithm>
#include <cmath>

namespace qz::filter {

namespace {

double sanitise_rate(float rate) {
  if (!std::isfinite(rate)) return 48000.0;
  return std::max(static_cast<double>(rate), 8000.0);
}

float sanitise_rate_f32(float rate) {
  if (!std::isfinite(rate)) return 48000.0f;
  return std::max(rate, 8000.0f);
}

}  // namespace

// --- binary64 ----------------------------------------------------------------

SvfCoefficients::SvfCoefficients(float rate) : sample_rate(sanitise_rate(rate)) {
  cutoff = std::min(0.45 * sample_rate, 1000.0);
  k = 1.0;
  g = std::tan((3.141592653589793 * cutoff) / sample_rate);
  a1 = 1.0 / ((k + g) * g + 1.0);
  a2 = a1 * g;
  a3 = a2 * g;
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
  if (!std::isfinite(c)) c = 1000.0;
  if (!std::isfinite(q)) q = 1.0;
  c = std::min(std::max(c, 20.0), 0.45 * sample_rate);
  q = std::clamp(q, 0.25, 32.0);
  apply(c, 1.0 / q);
}

void SvfCoefficients::set_cutoff_q_f32(float c, float q) {
  const double wide = std::isfinite(c) ? static_cast<double>(c) : 1000.0;
  if (!std::isfinite(q)) q = 1.0f;
  q = std::clamp(q, 0.25f, 32.0f);
  apply(std::min(std::max(wide, 20.0), 0.45 * sample_rate), 1.0 / static_cast<double>(q));
}

double SvfCoefficients::set_bell(double c, double q, double gain_db) {
  if (!std::isfinite(c)) c = 1000.0;
  if (!std::isfinite(q)) q = 1.0;
  if (!std::isfinite(gain_db)) gain_db = 0.0;
  c = std::min(std::max(c, 20.0), 0.45 * sample_rate);
  q = std::clamp(q, 0.25, 32.0);
  gain_db = std::clamp(gain_db, -48.0, 48.0);
  const double a = std::pow(10.0, gain_db * 0.025);
  apply(c, 1.0 / (q * a));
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

SvfCoefficientsF32::SvfCoefficientsF32(float rate) : sample_rate(sanitise_rate_f32(rate)) {
  cutoff = std::min(0.45f * sample_rate, 1000.0f);
  k = 2.0f;
  g = std::tan((3.1415927f * cutoff) / sample_rate);
  a1 = 1.0f / ((k + g) * g + 1.0f);
  a2 = a1 * g;
  a3 = a2 * g;
}

float SvfCoefficientsF32::clamp_cutoff(float c) const noexcept {
  if (!std::isfinite(c)) c = 1000.0f;
  return std::min(std::max(c, 20.0f), 0.45f * sample_rate);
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
  apply(clamp_cutoff(c), 2.0f + (resonance * -1.9f));
}

void SvfCoefficientsF32::set_cutoff_q(float c, float q) {
  if (!std::isfinite(q)) q = 1.0f;
  q = std::clamp(q, 0.25f, 32.0f);
  apply(clamp_cutoff(c), 1.0f / q);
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
