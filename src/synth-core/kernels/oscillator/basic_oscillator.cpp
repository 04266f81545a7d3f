#include "synth-core/kernels/oscillator/basic_oscillator.hpp"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::synth {

namespace {

// waveform_sample_of<W>'s sample of one epoch, its oscillator rebuilt from
// the epoch's phase, increment and width.
template <std::uint8_t W>
float edge_sample(float t, float dt, float width) noexcept {
  Oscillator o;
  o.phase = t;
  o.increment = dt;
  o.pulse_width = width;
  return waveform_sample_of<W>(o);
}

template <std::uint8_t W>
void edge_samples_plain(const float* t, const float* dt, const float* widths, std::size_t count, float level,
                        float* out) noexcept {
  for (std::size_t e = 0; e < count; ++e) out[e] = edge_sample<W>(t[e], dt[e], W == 2 ? widths[e] : 0.5f) * level;
}

// Lanes of `a` where the mask is set, of `b` elsewhere.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 select8(__m256 mask, __m256 a, __m256 b) noexcept {
  return _mm256_blendv_ps(b, a, mask);
}

// oscillator_detail::blep in each lane: both corrections formed, the one
// its tests pick kept (a lane that picks neither is 0).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 blep8(__m256 t, __m256 dt) noexcept {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 x1 = _mm256_div_ps(t, dt);
  const __m256 rising =
      _mm256_add_ps(_mm256_sub_ps(_mm256_add_ps(x1, x1), _mm256_mul_ps(x1, x1)), _mm256_set1_ps(-1.0f));
  const __m256 x2 = _mm256_div_ps(_mm256_sub_ps(t, one), dt);
  const __m256 falling =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x2, x2), _mm256_mul_ps(_mm256_set1_ps(2.0f), x2)), one);
  const __m256 late = _mm256_cmp_ps(t, _mm256_sub_ps(one, dt), _CMP_GT_OQ);
  return select8(_mm256_cmp_ps(t, dt, _CMP_LT_OQ), rising, _mm256_and_ps(late, falling));
}

template <std::uint8_t W>
[[gnu::target("avx2")]] void edge_samples_avx2(const float* t, const float* dt, const float* widths, std::size_t count,
                                               float level, float* out) noexcept {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 minus_one = _mm256_set1_ps(-1.0f);
  const __m256 gain = _mm256_set1_ps(level);
  std::size_t e = 0;
  for (; e + 8 <= count; e += 8) {
    const __m256 p = _mm256_loadu_ps(t + e);
    const __m256 d = _mm256_loadu_ps(dt + e);
    __m256 sample;
    if constexpr (W == 1) {
      sample = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), p), one), blep8(p, d));
    } else {
      const __m256 width = _mm256_loadu_ps(widths + e);
      __m256 p2 = _mm256_sub_ps(p, width);
      p2 = select8(_mm256_cmp_ps(p2, _mm256_setzero_ps(), _CMP_LT_OQ), _mm256_add_ps(p2, one), p2);
      const __m256 high = select8(_mm256_cmp_ps(p, width, _CMP_LT_OQ), one, minus_one);
      sample = _mm256_sub_ps(_mm256_add_ps(high, blep8(p, d)), blep8(p2, d));
    }
    // std::clamp to [-1, 1]: a NaN stays.
    sample = select8(_mm256_cmp_ps(sample, minus_one, _CMP_LT_OQ), minus_one,
                     select8(_mm256_cmp_ps(one, sample, _CMP_LT_OQ), one, sample));
    _mm256_storeu_ps(out + e, _mm256_mul_ps(sample, gain));
  }
  // The tail is baseline code, reached by a jump that leaves the upper
  // halves of the vector registers in use unless they are cleared here:
  // behind them the baseline instructions (here and in the caller, up to
  // the next clearing) run many times slower.
  _mm256_zeroupper();
  edge_samples_plain<W>(t + e, dt + e, widths + e, count - e, level, out + e);
}

const bool kEdgeLanes = cpu::features().avx2;

}  // namespace

void edge_samples(std::uint8_t waveform, const float* t, const float* dt, const float* widths, std::size_t count,
                  float level, float* out) noexcept {
  QZ_CHECK(waveform == 1 || waveform == 2, "edge samples of the saw or the pulse");
  if (waveform == 1) {
    (kEdgeLanes ? edge_samples_avx2<1> : edge_samples_plain<1>)(t, dt, widths, count, level, out);
  } else {
    (kEdgeLanes ? edge_samples_avx2<2> : edge_samples_plain<2>)(t, dt, widths, count, level, out);
  }
}

float poly_blep(float t, float dt) noexcept { return oscillator_detail::blep(t, dt); }

Oscillator Oscillator::make(float sample_rate_hz, std::uint8_t waveform_byte) noexcept {
  QZ_CHECK(std::isfinite(sample_rate_hz) && sample_rate_hz > 0.0f, "oscillator at a sample rate of %g",
           static_cast<double>(sample_rate_hz));
  Oscillator o;
  o.sample_rate = sample_rate_hz;
  o.waveform = waveform_byte;
  o.set_frequency(440.0f);
  return o;
}

}  // namespace qz::synth
