#include "filter-core/num/svf.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>  // SSE2: the x86-64 baseline

#include "base/check.hpp"
#include "filter-core/elementary/library_float.hpp"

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
void Svf<T>::run_cutoff_resonance(std::span<const T> cutoff, std::span<const T> resonance, std::span<const T> x,
                                  std::span<T> v1, std::span<T> v2,
                                  std::span<T> k) noexcept requires std::same_as<T, float> {
  const std::size_t n = x.size();
  QZ_CHECK(cutoff.size() == n && resonance.size() == n && v1.size() == n && v2.size() == n && k.size() == n,
           "filter run spans of one length");
  constexpr std::size_t kChunk = 32;
  // Per epoch: 0 when the request is unchanged, 1 for a new damping only,
  // 2 for a new cutoff (tangent and coefficients from the arrays).
  alignas(16) std::array<std::uint8_t, kChunk> retune_kind;
  alignas(16) std::array<float, kChunk> damping;
  alignas(16) std::array<float, kChunk> clamped;
  alignas(16) std::array<float, kChunk> tangents;
  alignas(16) std::array<float, kChunk> c1;
  alignas(16) std::array<float, kChunk> c2;
  alignas(16) std::array<float, kChunk> c3;
  const float rate = sample_rate_;
  float ic1 = ic1_, ic2 = ic2_, a1 = a1_, a2 = a2_, a3 = a3_, damp = k_, g = g_, tuned = cutoff_;
  for (std::size_t first = 0; first < n; first += kChunk) {
    const std::size_t m = std::min(kChunk, n - first);
    // apply()'s comparisons: an unchanged request leaves the state equal
    // to it, so each epoch compares with the one before.
    float last_cutoff = tuned;
    float last_k = damp;
    for (std::size_t i = 0; i < m; ++i) {
      float r = resonance[first + i];
      if (!std::isfinite(r)) r = 0.0f;
      r = std::clamp(r, 0.0f, 1.0f);
      const float new_k = 2.0f + (r * -1.9f);
      const float c = svf_detail::sanitise_cutoff(cutoff[first + i], rate);
      retune_kind[i] = c != last_cutoff ? 2 : (new_k != last_k ? 1 : 0);
      last_cutoff = c;
      last_k = new_k;
      damping[i] = new_k;
      clamped[i] = c;
    }
    // Each group of eight with a new cutoff: its angles, their tangents
    // and derive()'s coefficients, four lanes at a time.
    for (std::size_t g0 = 0; g0 < m; g0 += 8) {
      const std::size_t gm = std::min<std::size_t>(8, m - g0);
      bool any = false;
      for (std::size_t i = g0; i < g0 + gm; ++i) any = any || retune_kind[i] == 2;
      if (!any) continue;
      for (std::size_t i = gm; i < 8; ++i) {
        clamped[g0 + i] = 1000.0f;
        damping[g0 + i] = 2.0f;
      }
      const __m128 pi = _mm_set1_ps(kPi<float>);
      const __m128 rates = _mm_set1_ps(rate);
      for (std::size_t i = g0; i < g0 + 8; i += 4) {
        _mm_store_ps(tangents.data() + i, _mm_div_ps(_mm_mul_ps(pi, _mm_load_ps(clamped.data() + i)), rates));
      }
      elementary::library_tan_run(std::span<const float>(tangents).subspan(g0, 8),
                                  std::span<float>(tangents).subspan(g0, 8));
      const __m128 one = _mm_set1_ps(1.0f);
      for (std::size_t i = g0; i < g0 + 8; i += 4) {
        const __m128 gv = _mm_load_ps(tangents.data() + i);
        const __m128 kv = _mm_load_ps(damping.data() + i);
        const __m128 b1 = _mm_div_ps(one, _mm_add_ps(_mm_mul_ps(_mm_add_ps(kv, gv), gv), one));
        const __m128 b2 = _mm_mul_ps(b1, gv);
        _mm_store_ps(c1.data() + i, b1);
        _mm_store_ps(c2.data() + i, b2);
        _mm_store_ps(c3.data() + i, _mm_mul_ps(b2, gv));
      }
    }
    for (std::size_t i = 0; i < m; ++i) {
      if (retune_kind[i] == 2) [[unlikely]] {
        tuned = clamped[i];
        g = tangents[i];
        damp = damping[i];
        a1 = c1[i];
        a2 = c2[i];
        a3 = c3[i];
      } else if (retune_kind[i] == 1) [[unlikely]] {
        damp = damping[i];
        a1 = 1.0f / ((damp + g) * g + 1.0f);
        a2 = a1 * g;
        a3 = a2 * g;
      }
      // step()'s operations.
      const float in = x[first + i];
      const float v3 = in - ic2;
      const float t1 = a1 * ic1 + a2 * v3;
      const float t2 = ic2 + a2 * ic1 + a3 * v3;
      ic1 = 2.0f * t1 - ic1;
      ic2 = 2.0f * t2 - ic2;
      v1[first + i] = t1;
      v2[first + i] = t2;
      k[first + i] = damp;
    }
  }
  ic1_ = ic1;
  ic2_ = ic2;
  a1_ = a1;
  a2_ = a2;
  a3_ = a3;
  k_ = damp;
  g_ = g;
  cutoff_ = tuned;
}

template <std::floating_point T>
void Svf<T>::process(std::span<const T> input, std::span<SvfTaps<T>> output) noexcept {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) output[i] = step(input[i]);
}

template class Svf<double>;
template class Svf<float>;

}  // namespace qz::filter
