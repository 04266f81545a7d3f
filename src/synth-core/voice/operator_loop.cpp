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
#include "filter-core/elementary/sine_lanes.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/modular/runtime/output_limit.hpp"
#include "synth-core/modular/runtime/strided_copy.hpp"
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

// Four lanes' port sums with term t of `port` added, lane by lane: the
// term's scale times its value x plus its offset in binary32, the sum in
// binary64.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d with_term(__m256d sum, const PortLanes& port,
                                                                         std::uint32_t t, __m128 x) noexcept {
  return _mm256_add_pd(sum, _mm256_cvtps_pd(_mm_add_ps(_mm_mul_ps(port.scale[t], x), port.offset[t])));
}

// Four lanes' port sums rounded once to binary32 and clamped (a sum that
// is not finite gives +0).
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m128 bounded_sum(__m256d sum) noexcept {
  const __m128 x = _mm256_cvtpd_ps(sum);
  const __m128 limit = _mm_set1_ps(1000000.0f);
  const __m128 clamped = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-1000000.0f)), limit);
  const __m128 magnitude = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
  return _mm_and_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::infinity())), clamped);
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
    sum = with_term(sum, port, t, x);
  }
  return bounded_sum(sum);
}

// The steps s[0 .. 4) of four lanes, each field four lanes to a vector.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void step_lanes(const Step* s, __m256d& rate, __m256d& index,
                                                                       __m128& lo, __m128& hi, __m128& level,
                                                                       __m256d& phase) noexcept {
  rate = _mm256_setr_pd(s[0].rate, s[1].rate, s[2].rate, s[3].rate);
  index = _mm256_setr_pd(s[0].index, s[1].index, s[2].index, s[3].index);
  lo = _mm_setr_ps(s[0].lo, s[1].lo, s[2].lo, s[3].lo);
  hi = _mm_setr_ps(s[0].hi, s[1].hi, s[2].hi, s[3].hi);
  level = _mm_setr_ps(s[0].level, s[1].level, s[2].level, s[3].level);
  phase = _mm256_setr_pd(s[0].phase, s[1].phase, s[2].phase, s[3].phase);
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
    step_lanes(s, rate[c], index[c], lo[c], hi[c], level[c], phase[c]);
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

// Lanes of one layout: the voices of one program, whose rows hold the
// same signals at the same places. Each term a lane's ports read is then
// read by every lane at the same place, and is one of: the operator's
// output of the epoch (only a delay may read it), a delay's output (in
// epoch e's row the value the delay took at epoch e - 1; in the first row
// the run's), or a signal complete before the loop, whose terms' values
// are taken for the whole run before the loop steps.
constexpr std::size_t kCompleteTerms = 4;
enum class Source : std::uint8_t { output, delay, complete };
struct TermPlace {
  Source source = Source::complete;
  std::uint8_t index = 0;  // the delay, or the complete term's slot
};
struct UniformLayout {
  std::array<TermPlace, kTerms> fed{};
  std::array<std::array<TermPlace, kTerms>, kDelays> delays{};
  // The complete terms: the port (kDelays for the fed one) and the term.
  std::array<std::uint8_t, kCompleteTerms> complete_port{};
  std::array<std::uint8_t, kCompleteTerms> complete_term{};
  std::size_t complete = 0;
};

// The place of a term reading `signal` in lane `l`'s rows; false when it
// takes no slot that is left.
bool place_of(const Lane& l, std::uint32_t signal, std::size_t port, std::size_t term, UniformLayout& layout,
              TermPlace& place) noexcept {
  if (signal == l.output) {
    place = {Source::output, 0};
    return true;
  }
  for (std::size_t k = 0; k < l.delay_count; ++k) {
    if (l.delays[k].output == signal) {
      place = {Source::delay, static_cast<std::uint8_t>(k)};
      return true;
    }
  }
  if (layout.complete == kCompleteTerms) return false;
  layout.complete_port[layout.complete] = static_cast<std::uint8_t>(port);
  layout.complete_term[layout.complete] = static_cast<std::uint8_t>(term);
  place = {Source::complete, static_cast<std::uint8_t>(layout.complete++)};
  return true;
}

// Whether `count` lanes of one shape (same_shape) also share one layout
// that UniformLayout holds, and that layout.
bool uniform_layout(const Lane* lanes, std::size_t count, UniformLayout& layout) noexcept {
  const Lane& first = lanes[0];
  for (std::size_t j = 1; j < count; ++j) {
    const Lane& l = lanes[j];
    if (l.width != first.width || l.stride != first.stride || l.output != first.output ||
        l.fed_count != first.fed_count || l.delay_count != first.delay_count)
      return false;
    for (std::uint32_t t = 0; t < first.fed_count; ++t) {
      if (l.fed[t].signal != first.fed[t].signal) return false;
    }
    for (std::size_t k = 0; k < first.delay_count; ++k) {
      if (l.delays[k].output != first.delays[k].output || l.delays[k].count != first.delays[k].count) return false;
      for (std::uint32_t t = 0; t < first.delays[k].count; ++t) {
        if (l.delays[k].terms[t].signal != first.delays[k].terms[t].signal) return false;
      }
    }
  }
  layout = {};
  for (std::uint32_t t = 0; t < first.fed_count; ++t) {
    // The fed port is read before the operator steps.
    if (!place_of(first, first.fed[t].signal, kDelays, t, layout, layout.fed[t]) ||
        layout.fed[t].source == Source::output)
      return false;
  }
  for (std::size_t k = 0; k < first.delay_count; ++k) {
    for (std::uint32_t t = 0; t < first.delays[k].count; ++t) {
      if (!place_of(first, first.delays[k].terms[t].signal, k, t, layout, layout.delays[k][t])) return false;
    }
  }
  return true;
}

// Where a term's values of epoch e lie in a loop's local rows: base + e x
// step; and the place they come from.
struct TermRead {
  const float* base = nullptr;
  std::size_t step = 0;
  Source source = Source::complete;
};

// gathered_lanes of a port whose terms' values of epoch e lie at `reads`.
// `registers`: the loop's one delay, and the operator's output, hand
// their values of epoch e in as `held` and `output` (the bits the rows
// hold for them), which the terms reading them take in place of the rows.
template <bool registers>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m128 read_port(const PortLanes& port, const TermRead* reads,
                                                                        std::size_t e, __m128 output,
                                                                        __m128 held) noexcept {
  __m256d sum = _mm256_setzero_pd();
  for (std::uint32_t t = 0; t < port.count; ++t) {
    __m128 x;
    if (registers && reads[t].source == Source::output) {
      x = output;
    } else if (registers && reads[t].source == Source::delay) {
      x = held;
    } else {
      x = _mm_load_ps(reads[t].base + e * reads[t].step);
    }
    sum = with_term(sum, port, t, x);
  }
  return bounded_sum(sum);
}

// lanes_together<chains, true> for lanes of one layout: the terms read
// local rows, lane by lane side by side (the complete signals copied there
// before the loop steps), and the loop's outputs, fed values and delays
// wait in local rows too, written into the lanes' rows after it. Nothing
// in the loop reads the lanes' rows, so each epoch's operations are the
// ones it would take reading them. `one_delay`: the loop takes one delay,
// whose held values and the operator's outputs the loop keeps in registers
// from the epoch that takes them to the terms that read them (the rows
// still written for after the loop), out of the feedback chain's path.
template <std::size_t chains, bool one_delay>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void uniform_together(
    const Lane* lanes, Step* steps, const std::array<float, kEpochs>* frequencies, std::size_t epochs,
    const UniformLayout& layout) noexcept {
  constexpr std::size_t kWide = 4 * chains;
  const Lane& first = lanes[0];
  const std::size_t width = first.width;
  const std::size_t delay_count = first.delay_count;
  const __m256d two_pi = _mm256_set1_pd(2.0 * std::numbers::pi);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 limit = _mm_set1_ps(kNodeOutputLimit);
  // Epoch by epoch and lane by lane: the operator's outputs, the fed
  // port's values, each complete term's signal, and the delays' values in
  // each row (row 0 the run's, row e + 1 those taken at epoch e).
  // Flat rows of kWide values (the delays' rows kDelays such rows).
  constexpr std::size_t kTaken = kDelays * kWide;
  alignas(32) float out[kEpochs * kWide];
  alignas(32) float kept[kEpochs * kWide];
  alignas(32) float complete[kCompleteTerms][kEpochs * kWide];
  alignas(32) float taken[(kEpochs + 1) * kTaken];
  const auto read_of = [&](TermPlace place, std::size_t c) -> TermRead {
    switch (place.source) {
      case Source::output: return {out + 4 * c, kWide, Source::output};
      case Source::delay: return {taken + place.index * kWide + 4 * c, kTaken, Source::delay};
      case Source::complete: return {complete[place.index] + 4 * c, kWide, Source::complete};
    }
    return {};
  };
  __m256d rate[chains], index[chains], phase[chains];
  __m128 lo[chains], hi[chains], level[chains];
  PortLanes fed[chains];
  std::array<PortLanes, kDelays> delays[chains];
  TermRead fed_reads[chains][kTerms];
  TermRead delay_reads[chains][kDelays][kTerms];
  for (std::size_t c = 0; c < chains; ++c) {
    const Step* const s = steps + 4 * c;
    const Lane* const l = lanes + 4 * c;
    step_lanes(s, rate[c], index[c], lo[c], hi[c], level[c], phase[c]);
    fed[c] = port_lanes({l[0].fed, l[1].fed, l[2].fed, l[3].fed}, l[0].fed_count);
    for (std::uint32_t t = 0; t < fed[c].count; ++t) fed_reads[c][t] = read_of(layout.fed[t], c);
    for (std::size_t k = 0; k < delay_count; ++k) {
      delays[c][k] =
          port_lanes({l[0].delays[k].terms, l[1].delays[k].terms, l[2].delays[k].terms, l[3].delays[k].terms},
                     l[0].delays[k].count);
      for (std::uint32_t t = 0; t < delays[c][k].count; ++t) delay_reads[c][k][t] = read_of(layout.delays[k][t], c);
    }
  }
  for (std::size_t k = 0; k < delay_count; ++k) {
    const std::uint32_t signal = first.delays[k].output;
    for (std::size_t j = 0; j < kWide; ++j)
      taken[k * kWide + j] = signal == kNoSignal ? 0.0f : lanes[j].signals[signal];
  }
  for (std::size_t p = 0; p < layout.complete; ++p) {
    const std::size_t port = layout.complete_port[p];
    const std::uint32_t signal =
        (port == kDelays ? first.fed : first.delays[port].terms)[layout.complete_term[p]].signal;
    for (std::size_t j = 0; j < kWide; ++j) {
      copy_strided(lanes[j].signals + signal, width, complete[p] + j, kWide, epochs);
    }
  }
  alignas(32) std::array<double, kWide> arguments;
  alignas(32) std::array<double, kWide> values;
  // one_delay: each chain's delay values of row e and outputs of epoch e.
  __m128 held[chains], outputs[chains];
  for (std::size_t c = 0; c < chains; ++c) {
    held[c] = one_delay ? _mm_load_ps(taken + 4 * c) : _mm_setzero_ps();
    outputs[c] = _mm_setzero_ps();
  }
  // The chains' loops unrolled: their states stay in registers.
  for (std::size_t e = 0; e < epochs; ++e) {
#pragma GCC unroll 2
    for (std::size_t c = 0; c < chains; ++c) {
      const std::array<float, kEpochs>* const f = frequencies + 4 * c;
      const __m128 modulation = read_port<one_delay>(fed[c], fed_reads[c], e, outputs[c], held[c]);
      _mm_store_ps(kept + e * kWide + 4 * c, modulation);
      const __m256d sum =
          fm_lanes::next_phases(phase[c], _mm_setr_ps(f[0][e], f[1][e], f[2][e], f[3][e]), lo[c], hi[c], rate[c]);
      _mm256_store_pd(arguments.data() + 4 * c, _mm256_add_pd(_mm256_mul_pd(index[c], _mm256_cvtps_pd(modulation)),
                                                              _mm256_mul_pd(two_pi, phase[c])));
      phase[c] = sum;
    }
    filter::elementary::sine_lanes<kWide>(arguments.data(), values.data());
    bool within = true;
#pragma GCC unroll 2
    for (std::size_t c = 0; c < chains; ++c) {
      const __m128 v = _mm_mul_ps(_mm256_cvtpd_ps(_mm256_load_pd(values.data() + 4 * c)), level[c]);
      _mm_store_ps(out + e * kWide + 4 * c, v);
      outputs[c] = v;
      within = within && _mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(v, magnitude), limit)) == 0xf;
    }
    if (!within) {
      for (std::size_t j = 0; j < kWide; ++j) out[e * kWide + j] = output_limit::limited(out[e * kWide + j]);
      for (std::size_t c = 0; c < chains; ++c) outputs[c] = _mm_load_ps(out + e * kWide + 4 * c);
    }
// Every delay reads the row of epoch e (the values the delays took at
// the epoch before) and takes its value into the next.
#pragma GCC unroll 2
    for (std::size_t c = 0; c < chains; ++c) {
      if constexpr (one_delay) {
        held[c] = read_port<true>(delays[c][0], delay_reads[c][0], e, outputs[c], held[c]);
        _mm_store_ps(taken + (e + 1) * kTaken + 4 * c, held[c]);
      } else {
        for (std::size_t k = 0; k < delay_count; ++k) {
          _mm_store_ps(taken + (e + 1) * kTaken + k * kWide + 4 * c,
                       read_port<false>(delays[c][k], delay_reads[c][k], e, outputs[c], held[c]));
        }
      }
    }
  }
  // The rows, as the epochs would have written them.
  const std::uint32_t output = first.output;
  const std::size_t stride = first.stride;
  for (std::size_t j = 0; j < kWide; ++j) {
    const Lane& l = lanes[j];
    copy_strided(out + j, kWide, l.signals + output, width, epochs);
    copy_strided(kept + j, kWide, l.rows + 3, stride, epochs);
    // Row e + 1 takes the delays' values of epoch e while the lane steps on.
    const std::size_t rows = std::min(epochs + 1, l.epochs);
    for (std::size_t k = 0; k < delay_count; ++k) {
      const std::uint32_t to = l.delays[k].output;
      if (to != kNoSignal && rows > 1) {
        copy_strided(taken + kTaken + k * kWide + j, kTaken, l.signals + width + to, width, rows - 1);
      }
      if (epochs > 0) *l.delays[k].held = taken[epochs * kTaken + k * kWide + j];
    }
  }
  for (std::size_t c = 0; c < chains; ++c) {
    alignas(32) std::array<double, 4> next;
    _mm256_store_pd(next.data(), phase[c]);
    for (std::size_t j = 0; j < 4; ++j) steps[4 * c + j].phase = next[j];
  }
}

[[gnu::target("avx2,fma"), gnu::flatten]] void four_uniform(const Lane* lanes, Step* steps,
                                                            const std::array<float, kEpochs>* frequencies,
                                                            std::size_t epochs, const UniformLayout& layout) noexcept {
  if (lanes[0].delay_count == 1) {
    uniform_together<1, true>(lanes, steps, frequencies, epochs, layout);
  } else {
    uniform_together<1, false>(lanes, steps, frequencies, epochs, layout);
  }
}

[[gnu::target("avx2,fma"), gnu::flatten]] void eight_uniform(const Lane* lanes, Step* steps,
                                                             const std::array<float, kEpochs>* frequencies,
                                                             std::size_t epochs, const UniformLayout& layout) noexcept {
  if (lanes[0].delay_count == 1) {
    uniform_together<2, true>(lanes, steps, frequencies, epochs, layout);
  } else {
    uniform_together<2, false>(lanes, steps, frequencies, epochs, layout);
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
    UniformLayout layout;
    if (shaped && uniform_layout(lanes.data(), together, layout)) {
      (together == 8 ? eight_uniform : four_uniform)(lanes.data(), steps.data(), frequencies.data(), common, layout);
    } else if (together == 8) {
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
