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
void Svf<T>::retune(T clamped_cutoff, T new_k) {
  if (clamped_cutoff != cutoff_) {
    cutoff_ = clamped_cutoff;
    g_ = std::tan((kPi<T> * cutoff_) / sample_rate_);
  }
  k_ = new_k;
  derive();
}

template <std::floating_point T>
T Svf<T>::set_bell(T c, T q, T gain_db) requires std::same_as<T, double> {
  if (!std::isfinite(gain_db)) gain_db = 0.0;
  gain_db = std::clamp(gain_db, -48.0, 48.0);
  const double a = std::pow(10.0, gain_db * 0.025);
  apply(svf_detail::sanitise_cutoff(c, sample_rate_), 1.0 / (svf_detail::sanitise_q(q) * a));
  return a * a - 1.0;
}

template <std::floating_point T>
void Svf<T>::set_prewarped(T g, T k) noexcept {
  g_ = g;
  k_ = k;
  derive();
}

template <std::floating_point T>
void Svf<T>::process(std::span<const T> input, std::span<SvfTaps<T>> output) noexcept {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) output[i] = step(input[i]);
}

template class Svf<double>;
template class Svf<float>;

}  // namespace qz::filter
