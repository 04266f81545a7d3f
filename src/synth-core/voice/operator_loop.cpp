#include "synth-core/voice/operator_loop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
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

// One port of four lanes whose ports have the same number of terms (up
// to kTerms), read the same way every epoch: each term's scales and
// offsets lane by lane, and the signal each lane's term reads.
constexpr std::size_t kTerms = 4;
struct PortLanes {
  std::uint32_t count = 0;
  __m128 scale[kTerms];
  __m128 offset[kTerms];
  std::array<std::array<std::uint32_t, 4>, kTerms> signal{};
};

// Whether four lanes' fed ports and delays have one shape that PortLanes
// holds: the same number of terms in each port (up to kTerms), the same
// number of delays.
bool same_shape(const Lane* lanes) noexcept {
  const Lane& first = lanes[0];
  if (first.fed_count > kTerms) return false;
  for (std::size_t k = 0; k < first.delay_count; ++k) {
    if (first.delays[k].count > kTerms) return false;
  }
  for (std::size_t j = 1; j < 4; ++j) {
    const Lane& l = lanes[j];
    if (l.fed_count != first.fed_count || l.delay_count != first.delay_count) return false;
    for (std::size_t k = 0; k < first.delay_count; ++k) {
      if (l.delays[k].count != first.delays[k].count) return false;
    }
  }
  return true;
}

// The terms of four lanes' ports, `terms[j]` lane j's.
PortLanes port_lanes(const std::array<const InputTerm*, 4>& terms, std::uint32_t count) noexcept {
  PortLanes port;
  port.count = count;
  for (std::uint32_t t = 0; t < count; ++t) {
    port.scale[t] = _mm_setr_ps(terms[0][t].scale, terms[1][t].scale, terms[2][t].scale, terms[3][t].scale);
    port.offset[t] = _mm_setr_ps(terms[0][t].offset, terms[1][t].offset, terms[2][t].offset, terms[3][t].offset);
    for (std::size_t j = 0; j < 4; ++j) port.signal[t][j] = terms[j][t].signal;
  }
  return port;
}

// gathered for the four lanes of `port`, lane j reading rows[j]: each
// lane's terms in its order, summed in binary64 from 0, rounded once,
// clamped (a sum that is not finite gives +0).
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m128 gathered_lanes(const PortLanes& port,
                                                                             const float* const (&rows)[4]) noexcept {
  __m256d sum = _mm256_setzero_pd();
  for (std::uint32_t t = 0; t < port.count; ++t) {
    const __m128 x = _mm_setr_ps(rows[0][port.signal[t][0]], rows[1][port.signal[t][1]], rows[2][port.signal[t][2]],
                                 rows[3][port.signal[t][3]]);
    sum = _mm256_add_pd(sum, _mm256_cvtps_pd(_mm_add_ps(_mm_mul_ps(port.scale[t], x), port.offset[t])));
  }
  const __m128 x = _mm256_cvtpd_ps(sum);
  const __m128 limit = _mm_set1_ps(1000000.0f);
  const __m128 clamped = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-1000000.0f)), limit);
  const __m128 magnitude = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
  return _mm_and_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::infinity())), clamped);
}

// The first `epochs` epochs of `chains` x 4 lanes, every lane stepping each
// of them: the phases, the arguments and the outputs four lanes to a
// vector, with the scalar steps' operations (a phase sum outside [0, 1)
// wraps lane by lane), the phases left in `steps`. Two chains step in one
// loop, their epochs' sines taken in one run, so that each chain's steps
// fill the other's waits. `shaped`: every chain's lanes have one shape
// (same_shape), and their ports are gathered four lanes to a vector too.
template <std::size_t chains, bool shaped>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void lanes_together(
    const Lane* lanes, Step* steps, const std::array<float, kEpochs>* frequencies, std::size_t epochs) noexcept {
  constexpr std::size_t kWide = 4 * chains;
  const __m256d two_pi = _mm256_set1_pd(2.0 * std::numbers::pi);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 limit = _mm_set1_ps(kNodeOutputLimit);
  __m256d rate[chains], index[chains], phase[chains];
  __m128 lo[chains], hi[chains], level[chains];
  PortLanes fed[chains];
  std::array<PortLanes, kDelays> delays[chains];
  for (std::size_t c = 0; c < chains; ++c) {
    const Step* const s = steps + 4 * c;
    rate[c] = _mm256_setr_pd(s[0].rate, s[1].rate, s[2].rate, s[3].rate);
    index[c] = _mm256_setr_pd(s[0].index, s[1].index, s[2].index, s[3].index);
    lo[c] = _mm_setr_ps(s[0].lo, s[1].lo, s[2].lo, s[3].lo);
    hi[c] = _mm_setr_ps(s[0].hi, s[1].hi, s[2].hi, s[3].hi);
    level[c] = _mm_setr_ps(s[0].level, s[1].level, s[2].level, s[3].level);
    phase[c] = _mm256_setr_pd(s[0].phase, s[1].phase, s[2].phase, s[3].phase);
    if constexpr (shaped) {
      const Lane* const l = lanes + 4 * c;
      fed[c] = port_lanes({l[0].fed, l[1].fed, l[2].fed, l[3].fed}, l[0].fed_count);
      for (std::size_t k = 0; k < l[0].delay_count; ++k) {
        delays[c][k] =
            port_lanes({l[0].delays[k].terms, l[1].delays[k].terms, l[2].delays[k].terms, l[3].delays[k].terms},
                       l[0].delays[k].count);
      }
    }
  }
  // Each lane's signal row and input row of epoch e (shaped lanes), stepped
  // on epoch by epoch.
  std::array<float*, kWide> row;
  std::array<float*, kWide> port;
  for (std::size_t j = 0; j < kWide; ++j) {
    row[j] = lanes[j].signals;
    port[j] = lanes[j].rows;
  }
  alignas(32) std::array<double, kWide> arguments;
  alignas(32) std::array<double, kWide> values;
  alignas(16) std::array<float, kWide> out;
  // Each shaped chain's delays' held values of the latest epoch.
  alignas(16) std::array<std::array<float, 4>, kDelays> last_held[chains]{};
  for (std::size_t e = 0; e < epochs; ++e) {
    for (std::size_t c = 0; c < chains; ++c) {
      const Lane* const l = lanes + 4 * c;
      const std::array<float, kEpochs>* const f = frequencies + 4 * c;
      __m128 modulation;
      if constexpr (shaped) {
        const float* const rows[4] = {row[4 * c], row[4 * c + 1], row[4 * c + 2], row[4 * c + 3]};
        modulation = gathered_lanes(fed[c], rows);
        alignas(16) std::array<float, 4> kept;
        _mm_store_ps(kept.data(), modulation);
        for (std::size_t j = 0; j < 4; ++j) port[4 * c + j][3] = kept[j];
      } else {
        modulation =
            _mm_setr_ps(modulation_of(l[0], e), modulation_of(l[1], e), modulation_of(l[2], e), modulation_of(l[3], e));
      }
      const __m256d sum =
          fm_lanes::next_phases(phase[c], _mm_setr_ps(f[0][e], f[1][e], f[2][e], f[3][e]), lo[c], hi[c], rate[c]);
      _mm256_store_pd(arguments.data() + 4 * c, _mm256_add_pd(_mm256_mul_pd(index[c], _mm256_cvtps_pd(modulation)),
                                                              _mm256_mul_pd(two_pi, phase[c])));
      phase[c] = sum;
    }
    filter::elementary::sine_run(arguments, values);
    bool within = true;
    for (std::size_t c = 0; c < chains; ++c) {
      const __m128 v = _mm_mul_ps(_mm256_cvtpd_ps(_mm256_load_pd(values.data() + 4 * c)), level[c]);
      _mm_store_ps(out.data() + 4 * c, v);
      within = within && _mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(v, magnitude), limit)) == 0xf;
    }
    if (!within) {
      for (float& x : out) x = output_limit::limited(x);
    }
    if constexpr (shaped) {
      // Each lane's output into its row, then each delay of every lane
      // (the lanes' rows are their own).
      for (std::size_t c = 0; c < chains; ++c) {
        const Lane* const l = lanes + 4 * c;
        float* const rows[4] = {row[4 * c], row[4 * c + 1], row[4 * c + 2], row[4 * c + 3]};
        for (std::size_t j = 0; j < 4; ++j) rows[j][l[j].output] = out[4 * c + j];
        for (std::size_t k = 0; k < l[0].delay_count; ++k) {
          const float* const read[4] = {rows[0], rows[1], rows[2], rows[3]};
          std::array<float, 4>& held = last_held[c][k];
          _mm_store_ps(held.data(), gathered_lanes(delays[c][k], read));
          for (std::size_t j = 0; j < 4; ++j) {
            const Delay& d = l[j].delays[k];
            if (e + 1 < l[j].epochs && d.output != kNoSignal) rows[j][l[j].width + d.output] = held[j];
          }
        }
      }
    } else {
      for (std::size_t j = 0; j < kWide; ++j) finish(lanes[j], e, out[j]);
    }
    if constexpr (shaped) {
      for (std::size_t j = 0; j < kWide; ++j) {
        row[j] += lanes[j].width;
        port[j] += lanes[j].stride;
      }
    }
  }
  for (std::size_t c = 0; c < chains; ++c) {
    alignas(32) std::array<double, 4> next;
    _mm256_store_pd(next.data(), phase[c]);
    for (std::size_t j = 0; j < 4; ++j) steps[4 * c + j].phase = next[j];
    if constexpr (shaped) {
      // The delays' held values of the last epoch (nothing in the loop
      // reads them).
      const Lane* const l = lanes + 4 * c;
      for (std::size_t k = 0; epochs > 0 && k < l[0].delay_count; ++k) {
        for (std::size_t j = 0; j < 4; ++j) *l[j].delays[k].held = last_held[c][k][j];
      }
    }
  }
}

template <bool shaped>
[[gnu::target("avx2,fma"), gnu::flatten]] void four_lanes(const Lane* lanes, Step* steps,
                                                          const std::array<float, kEpochs>* frequencies,
                                                          std::size_t epochs) noexcept {
  lanes_together<1, shaped>(lanes, steps, frequencies, epochs);
}

template <bool shaped>
[[gnu::target("avx2,fma"), gnu::flatten]] void eight_lanes(const Lane* lanes, Step* steps,
                                                           const std::array<float, kEpochs>* frequencies,
                                                           std::size_t epochs) noexcept {
  lanes_together<2, shaped>(lanes, steps, frequencies, epochs);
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
  // The epochs each lane has stepped: eight lanes step together, and of
  // four to seven the first four, over the epochs they all take; the rest
  // step lane by lane.
  std::array<std::size_t, kLanes> from{};
  if (member == Member::four_lanes && count >= 4) {
    const std::size_t together = count == 8 ? 8 : 4;
    std::size_t common = kEpochs;
    for (std::size_t j = 0; j < together; ++j) common = std::min(common, lanes[j].epochs);
    const bool shaped = same_shape(lanes.data()) && (together == 4 || same_shape(lanes.data() + 4));
    if (together == 8) {
      (shaped ? eight_lanes<true> : eight_lanes<false>)(lanes.data(), steps.data(), frequencies.data(), common);
    } else {
      (shaped ? four_lanes<true> : four_lanes<false>)(lanes.data(), steps.data(), frequencies.data(), common);
    }
    std::fill(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(together), common);
  }
  std::size_t e = *std::min_element(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count));
  // The sines of four lanes (or eight) to a run.
  const std::size_t wide = count > 4 ? kLanes : 4;
  std::array<double, kLanes> arguments{};
  std::array<double, kLanes> values{};
  for (; e < epochs; ++e) {
    for (std::size_t j = 0; j < count; ++j) {
      const Lane& l = lanes[j];
      if (e < from[j] || e >= l.epochs) {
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
      filter::elementary::sine_run(std::span<const double>(arguments).first(wide), std::span(values).first(wide));
    }
    for (std::size_t j = 0; j < count; ++j) {
      if (e >= from[j] && e < lanes[j].epochs)
        finish(lanes[j], e, output_limit::limited(static_cast<float>(values[j]) * steps[j].level));
    }
  }
  for (std::size_t j = 0; j < count; ++j) lanes[j].source->phase = steps[j].phase;
}

}  // namespace qz::synth::operator_loop
