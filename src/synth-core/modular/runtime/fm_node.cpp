#include "synth-core/modular/runtime/fm_node.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <emmintrin.h>

#include "base/check.hpp"
#include "filter-core/elementary/sine.hpp"
#include "synth-core/kernels/phase/phase.hpp"

namespace qz::synth {

FmOperatorSource FmOperatorSource::make(float start_phase) noexcept {
  FmOperatorSource s;
  start_note(s, static_cast<double>(start_phase));
  return s;
}

FmOperatorSource FmOperatorSource::make_reconstructed(double sample_rate, double start_phase,
                                                      const PhasePlanHolder& plan) {
  QZ_CHECK(static_cast<bool>(plan), "prepared reconstructed phase source plan");
  FmOperatorSource s;
  s.reconstructed = ReconstructedBlock(ReconstructedPhaseState::make(sample_rate, start_phase, plan));
  s.phase = s.reconstructed->history.phase;
  return s;
}

void FmOperatorSource::start_note(FmOperatorSource& s, double start_phase) noexcept {
  s.phase = std::isfinite(start_phase) ? phase::wrap(start_phase) : 0.0;
  if (s.phase >= 1.0) s.phase = 0.0;
  if (s.reconstructed) s.reconstructed->start_note(s.phase);
}

void FmOperatorSource::copy_checkpoint(FmOperatorSource& twin, const FmOperatorSource& source) noexcept {
  QZ_CHECK(static_cast<bool>(twin.reconstructed) == static_cast<bool>(source.reconstructed),
           "checkpoint construction source law");
  if (twin.reconstructed) {
    twin.reconstructed = source.reconstructed;
  } else {
    twin.phase = source.phase;
  }
  twin.tuning = source.tuning;
}

float FmOperatorSource::process(FmOperatorSource& s, std::span<const float> in, std::span<const float> c,
                                float sample_rate) noexcept {
  QZ_CHECK(in.size() >= 4 && c.size() >= 5, "FM operator node ports");
  const float lo = -0.45f * sample_rate;
  const float hi = 0.45f * sample_rate;
  QZ_CHECK(lo <= hi, "FM operator frequency bounds");
  const float f = std::clamp(tuning::key_frequency(s.tuning, in, c), lo, hi);
  if (s.reconstructed) {
    const double modulation = static_cast<double>(c[4]) * static_cast<double>(in[3]);
    return static_cast<float>(ReconstructedFm::step(*s.reconstructed, {modulation, f, c[3], 0.0f}));
  }
  const double argument = plain_step(s.phase, f, static_cast<double>(sample_rate), static_cast<double>(c[4]), in[3]);
  return static_cast<float>(filter::elementary::sine(argument)) * c[3];
}

void FmOperatorSource::process_run(FmOperatorSource& s, std::span<const float> in, std::size_t stride,
                                   std::span<const float> c, float sample_rate, std::span<float> out) noexcept {
  const std::size_t count = out.size();
  QZ_CHECK(stride >= 4 && c.size() >= 5 && in.size() >= count * stride, "FM operator node ports");
  if (s.reconstructed) {
    for (std::size_t e = 0; e < count; ++e) out[e] = process(s, in.subspan(e * stride, stride), c, sample_rate);
    return;
  }
  const float lo = -0.45f * sample_rate;
  const float hi = 0.45f * sample_rate;
  QZ_CHECK(lo <= hi, "FM operator frequency bounds");
  const double rate = static_cast<double>(sample_rate);
  const double index = static_cast<double>(c[4]);
  const float level = c[3];
  constexpr std::size_t kChunk = 32;
  std::array<float, kChunk> frequencies;
  std::array<double, kChunk> increments;
  std::array<double, kChunk> arguments;
  const __m128 bound_lo = _mm_set1_ps(lo);
  const __m128 bound_hi = _mm_set1_ps(hi);
  const __m128d rates = _mm_set1_pd(rate);
  std::array<double, kChunk> values;
  double phi = s.phase;
  for (std::size_t first = 0; first < count; first += kChunk) {
    const std::size_t n = std::min(kChunk, count - first);
    const std::span<const float> rows = in.subspan(first * stride, n * stride);
    tuning::key_frequencies(s.tuning, rows, stride, c, std::span<float>(frequencies).first(n));
    // The increments first, four a pass in SSE2 lanes: each frequency held
    // to its bounds (max(lo, f) and min(hi, f) keep a NaN, as std::clamp
    // does), widened and divided by the rate; then the phases in turn.
    std::size_t e = 0;
    for (; e + 4 <= n; e += 4) {
      const __m128 f = _mm_min_ps(bound_hi, _mm_max_ps(bound_lo, _mm_loadu_ps(frequencies.data() + e)));
      _mm_storeu_pd(increments.data() + e, _mm_div_pd(_mm_cvtps_pd(f), rates));
      _mm_storeu_pd(increments.data() + e + 2, _mm_div_pd(_mm_cvtps_pd(_mm_movehl_ps(f, f)), rates));
    }
    for (; e < n; ++e) increments[e] = static_cast<double>(std::clamp(frequencies[e], lo, hi)) / rate;
    for (e = 0; e < n; ++e) {
      arguments[e] = plain_argument(plain_advance(phi, increments[e]), index, rows[e * stride + 3]);
    }
    filter::elementary::sine_run(std::span<const double>(arguments).first(n), std::span<double>(values).first(n));
    for (e = 0; e < n; ++e) out[first + e] = static_cast<float>(values[e]) * level;
  }
  s.phase = phi;
}

}  // namespace qz::synth
