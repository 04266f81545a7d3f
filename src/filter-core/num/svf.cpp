#include "filter-core/num/svf.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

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

template <class T>
constexpr T kInitialK = std::same_as<T, float> ? T(2) : T(1);

// pi rounded to the sample type (3.1415927f in binary32).
template <class T>
constexpr T kPi = static_cast<T>(3.141592653589793);

}  // namespace

// The stored cutoff starts at 0, below every clamped cutoff, so apply() tunes.
template <std::floating_point T>
Svf<T>::Svf(float rate) : sample_rate_(sanitise_rate<T>(rate)) {
  apply(std::min(T(0.45) * sample_rate_, T(1000)), kInitialK<T>);
}

template <std::floating_point T>
void Svf<T>::derive() noexcept {
  a1_ = T(1) / ((k_ + g_) * g_ + T(1));
  a2_ = a1_ * g_;
  a3_ = a2_ * g_;
}

template <std::floating_point T>
void Svf<T>::apply(T clamped_cutoff, T new_k) {
  if (clamped_cutoff == cutoff_ && new_k == k_) return;
  if (clamped_cutoff != cutoff_) {
    cutoff_ = clamped_cutoff;
    g_ = std::tan((kPi<T> * cutoff_) / sample_rate_);
  }
  k_ = new_k;
  derive();
}

template <std::floating_point T>
void Svf<T>::set_cutoff_q(T c, T q) {
  apply(sanitise_cutoff(c, sample_rate_), T(1) / sanitise_q(q));
}

template <std::floating_point T>
void Svf<T>::set_cutoff_q_f32(float c, float q) requires std::same_as<T, double> {
  apply(sanitise_cutoff(static_cast<double>(c), sample_rate_), 1.0 / static_cast<double>(sanitise_q(q)));
}

template <std::floating_point T>
T Svf<T>::set_bell(T c, T q, T gain_db) requires std::same_as<T, double> {
  if (!std::isfinite(gain_db)) gain_db = 0.0;
  gain_db = std::clamp(gain_db, -48.0, 48.0);
  const double a = std::pow(10.0, gain_db * 0.025);
  apply(sanitise_cutoff(c, sample_rate_), 1.0 / (sanitise_q(q) * a));
  return a * a - 1.0;
}

template <std::floating_point T>
void Svf<T>::set_cutoff_resonance(T c, T resonance) requires std::same_as<T, float> {
  if (!std::isfinite(resonance)) resonance = 0.0f;
  resonance = std::clamp(resonance, 0.0f, 1.0f);
  apply(sanitise_cutoff(c, sample_rate_), 2.0f + (resonance * -1.9f));
}

template <std::floating_point T>
void Svf<T>::set_prewarped(T g, T k) noexcept {
  g_ = g;
  k_ = k;
  derive();
}

template <std::floating_point T>
SvfTaps<T> Svf<T>::step(T x) noexcept {
  const T v3 = x - ic2_;
  const T v1 = a1_ * ic1_ + a2_ * v3;
  const T v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
  ic1_ = T(2) * v1 - ic1_;
  ic2_ = T(2) * v2 - ic2_;
  return {v1, v2};
}

template <std::floating_point T>
void Svf<T>::process(std::span<const T> input, std::span<SvfTaps<T>> output) noexcept {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) output[i] = step(input[i]);
}

template <std::floating_point T>
void Svf<T>::flush_states_below(T floor) noexcept {
  if (std::abs(ic1_) < floor) ic1_ = T(0);
  if (std::abs(ic2_) < floor) ic2_ = T(0);
}

template class Svf<double>;
template class Svf<float>;

}  // namespace qz::filter
