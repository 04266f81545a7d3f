#include "synth-core/voice/operator_loop.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <immintrin.h>

#include "base/check.hpp"
#include "synth-core/modular/runtime/fm_lanes.hpp"
#include "filter-core/elementary/sine.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/modular/runtime/output_limit.hpp"
#include "synth-core/modular/runtime/tuning.hpp"

namespace qz::synth::operator_loop {

namespace {

// The binary32 gatherer's value of one cabled port: the terms summed in
// binary64, rounded once and clamped to the input limit (a sum that is not
// finite gives 0).
[[gnu::always_inline]] inline float gathered(const InputTerm* term, std::uint32_t count, const float* row) noexcept {
  constexpr float limit = 1000000.0f;
  double sum = 0.0;
  for (std::uint32_t t = 0; t < count; ++t) {
    sum += static_cast<double>(term[t].scale * row[term[t].signal] + term[t].offset);
  }
  const float x = static_cast<float>(sum);
  return std::isfinite(x) ? std::clamp(x, -limit, limit) : 0.0f;
}

// What the operator keeps in locals through the run.
struct Step {
  double phase = 0.0;
  double index = 0.0;
  double rate = 48000.0;
  float level = 0.0f;
  float lo = 0.0f;
  float hi = 0.0f;
};

using Frequencies = std::array<std::array<float, kEpochs>, kLanes>;

// Epoch e's phase modulation port of lane `l`, gathered and kept in its row.
[[gnu::always_inline]] inline float modulation_of(const Lane& l, std::size_t e) noexcept {
  const float modulation = gathered(l.fed, l.fed_count, l.signals + e * l.width);
  l.rows[e * l.stride + 3] = modulation;
  return modulation;
}

// Epoch e's output of lane `l`, limited, and its delays.
[[gnu::always_inline]] inline void finish(const Lane& l, std::size_t e, float value) noexcept {
  float* const row = l.signals + e * l.width;
  row[l.output] = value;
  // The delays read this epoch's row and write the next one.
  for (std::size_t k = 0; k < l.delay_count; ++k) {
    const Delay& d = l.delays[k];
    const float held = gathered(d.terms, d.count, row);
    *d.held = held;
    if (e + 1 < l.epochs && d.output != kNoSignal) row[l.width + d.output] = held;
  }
}

// The first `epochs` epochs of four lanes, every lane stepping each of
// them: the phases, the arguments and the outputs four lanes to a vector,
// with the scalar steps' operations (a phase sum outside [0, 1) wraps lane
// by lane), the phases left in `steps`.
[[gnu::target("avx2,fma")]] void four_lanes(std::span<const Lane> lanes, std::array<Step, kLanes>& steps,
                                            const Frequencies& frequencies, std::size_t epochs) noexcept {
  const Lane& l0 = lanes[0];
  const Lane& l1 = lanes[1];
  const Lane& l2 = lanes[2];
  const Lane& l3 = lanes[3];
  const __m256d rate = _mm256_setr_pd(steps[0].rate, steps[1].rate, steps[2].rate, steps[3].rate);
  const __m256d index = _mm256_setr_pd(steps[0].index, steps[1].index, steps[2].index, steps[3].index);
  const __m256d two_pi = _mm256_set1_pd(2.0 * std::numbers::pi);
  const __m128 lo = _mm_setr_ps(steps[0].lo, steps[1].lo, steps[2].lo, steps[3].lo);
  const __m128 hi = _mm_setr_ps(steps[0].hi, steps[1].hi, steps[2].hi, steps[3].hi);
  const __m128 level = _mm_setr_ps(steps[0].level, steps[1].level, steps[2].level, steps[3].level);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 limit = _mm_set1_ps(kNodeOutputLimit);
  __m256d phase = _mm256_setr_pd(steps[0].phase, steps[1].phase, steps[2].phase, steps[3].phase);
  alignas(32) std::array<double, kLanes> arguments;
  alignas(32) std::array<double, kLanes> values;
  alignas(16) std::array<float, kLanes> out;
  for (std::size_t e = 0; e < epochs; ++e) {
    const __m128 modulation =
        _mm_setr_ps(modulation_of(l0, e), modulation_of(l1, e), modulation_of(l2, e), modulation_of(l3, e));
    const __m256d sum = fm_lanes::next_phases(
        phase, _mm_setr_ps(frequencies[0][e], frequencies[1][e], frequencies[2][e], frequencies[3][e]), lo, hi, rate);
    _mm256_store_pd(arguments.data(),
                    _mm256_add_pd(_mm256_mul_pd(index, _mm256_cvtps_pd(modulation)), _mm256_mul_pd(two_pi, phase)));
    phase = sum;
    filter::elementary::sine_run(arguments, values);
    const __m128 v = _mm_mul_ps(_mm256_cvtpd_ps(_mm256_load_pd(values.data())), level);
    _mm_store_ps(out.data(), v);
    if (_mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(v, magnitude), limit)) != 0xf) {
      for (float& x : out) x = output_limit::limited(x);
    }
    finish(l0, e, out[0]);
    finish(l1, e, out[1]);
    finish(l2, e, out[2]);
    finish(l3, e, out[3]);
  }
  alignas(32) std::array<double, kLanes> next;
  _mm256_store_pd(next.data(), phase);
  for (std::size_t j = 0; j < kLanes; ++j) steps[j].phase = next[j];
}

// Before this file's dynamic initialisation the scalar member is taken,
// which gives the same bits.
const bool kFourLanes = cpu::features().avx2 && cpu::features().fma;

}  // namespace

void run(std::span<const Lane> lanes) noexcept { run(kFourLanes ? Member::four_lanes : Member::scalar, lanes); }

void run(Member member, std::span<const Lane> lanes) noexcept {
  const std::size_t count = lanes.size();
  QZ_CHECK(count >= 1 && count <= kLanes, "operator loop lanes");
  QZ_CHECK(member == Member::scalar || kFourLanes, "the four-lane operator loop needs AVX2 with FMA");
  std::array<Step, kLanes> steps;
  Frequencies frequencies;
  std::size_t epochs = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const Lane& l = lanes[j];
    QZ_CHECK(l.source != nullptr && !l.source->reconstructed && l.controls.size() >= 5 && l.stride >= 4 &&
                 l.epochs <= kEpochs && l.fed_count > 0 && l.delay_count <= kDelays,
             "operator loop lane");
    const float lo = -0.45f * l.sample_rate;
    const float hi = 0.45f * l.sample_rate;
    QZ_CHECK(lo <= hi, "FM operator frequency bounds");
    steps[j] = {
        l.source->phase, static_cast<double>(l.controls[4]), static_cast<double>(l.sample_rate), l.controls[3], lo, hi};
    // The frequency ports are complete before the loop steps.
    tuning::key_frequencies(l.source->tuning, std::span<const float>(l.rows, l.epochs * l.stride), l.stride, l.controls,
                            std::span<float>(frequencies[j]).first(l.epochs));
    epochs = std::max(epochs, l.epochs);
  }
  std::size_t e = 0;
  if (member == Member::four_lanes && count == kLanes) {
    // The epochs every lane steps.
    e = std::min({lanes[0].epochs, lanes[1].epochs, lanes[2].epochs, lanes[3].epochs});
    four_lanes(lanes, steps, frequencies, e);
  }
  std::array<double, kLanes> arguments{};
  std::array<double, kLanes> values{};
  for (; e < epochs; ++e) {
    for (std::size_t j = 0; j < count; ++j) {
      const Lane& l = lanes[j];
      if (e >= l.epochs) {
        arguments[j] = 0.0;
        continue;
      }
      const float modulation = modulation_of(l, e);
      Step& s = steps[j];
      arguments[j] =
          FmOperatorSource::plain_step(s.phase, std::clamp(frequencies[j][e], s.lo, s.hi), s.rate, s.index, modulation);
    }
    if (count == 1) {
      values[0] = filter::elementary::sine(arguments[0]);
    } else {
      filter::elementary::sine_run(arguments, values);
    }
    for (std::size_t j = 0; j < count; ++j) {
      if (e < lanes[j].epochs)
        finish(lanes[j], e, output_limit::limited(static_cast<float>(values[j]) * steps[j].level));
    }
  }
  for (std::size_t j = 0; j < count; ++j) lanes[j].source->phase = steps[j].phase;
}

}  // namespace qz::synth::operator_loop
