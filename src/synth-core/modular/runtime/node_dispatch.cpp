#include "synth-core/modular/runtime/node_dispatch.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <type_traits>
#include <utility>

#include <emmintrin.h>
#include <immintrin.h>

#include "base/check.hpp"
#include "filter-core/elementary/library_float.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/engine/transport_clock.hpp"
#include "synth-core/kernels/envelope/adsr_stages.hpp"
#include "synth-core/modular/runtime/moment_source.hpp"
#include "synth-core/modular/runtime/staged_controls.hpp"
#include "synth-core/modular/runtime/strided_copy.hpp"

namespace qz::synth {

namespace {

struct Narrow {
  NodeStorageRow& row;
  std::span<const float> in;
  std::span<const float> c;
  bool program_flag;
  const PerformanceContext32& context;
  bool external_clock;
  float sample_rate;
  std::span<float> out;
};

// Up to kPartialRun epochs of a node with still controls, program flag
// false: epoch e's inputs at e x stride of `in`, its one output at out[e].
struct NarrowRun {
  NodeStorageRow& row;
  std::span<const float> in;
  std::size_t stride;
  float sample_rate;
  std::span<float> out;
};

// Up to kPartialRun epochs of a node whose controls move: moves.step moves
// them to each epoch (and returns its program flag) before the epoch is
// rendered; inputs and the one output as for NarrowRun.
struct NarrowMovingRun {
  NodeStorageRow& row;
  std::span<const float> in;
  std::size_t stride;
  ControlMoves moves;
  float sample_rate;
  std::span<float> out;
};

// A block of epochs of the binary32 route: each epoch's inputs (stride
// apart), controls (c_stride apart, or one row for all when it is 0),
// note number and outputs (outputs apart).
struct NarrowBlock {
  NodeStorageRow& row;
  std::span<const float> in;
  std::size_t stride;
  std::span<const float> c;
  std::size_t c_stride;
  std::span<const float> notes;
  std::span<float> out;
  std::size_t outputs;
};

// A run of still controls on the binary32 route written straight into the
// epochs' rows: epoch e's inputs at e x stride of `in`, its context at
// contexts[e], its outputs at e x width of `out` (the node's first output).
// Each epoch gets run_narrow's clearing, kernel and limits.
struct NarrowRows {
  NodeStorageRow& row;
  std::size_t epochs;
  const float* in;
  std::size_t stride;
  const PerformanceContext32* contexts;
  float* out;
  std::size_t width;
  std::size_t outputs;
  bool external_clock;
  bool stepped_transports;  // as render_stepped_run promises them
  float sample_rate;
};

struct Wide {
  NodeStorageRow& row;
  std::span<const double> in;
  std::span<const float> c32;
  std::span<const double> c64;  // empty unless the row holds binary64 controls
  const PerformanceContext64& context;
  std::span<double> out;
};

// One node over a run on the binary64 entry's ordinary route, everything
// render_node does for each epoch.
struct WideRun {
  NodeStorageRow& row;
  std::size_t epochs;
  std::span<const double> inputs;
  std::size_t in_stride;
  std::span<const PerformanceContext64> contexts;
  bool external_clock;
  float sample_rate;
  std::span<double> signals;
  std::size_t width;
  std::size_t first_output;
  std::size_t outputs;
  std::span<float> in32;
  std::span<float> out32;
  wide_dispatch::EpochStep moving;  // empty for still parameters
};

template <class T>
T& state_of(NodeStorageRow& row) noexcept {
  T* state = std::get_if<T>(&row.state.kernel);
  QZ_CHECK(state != nullptr, "node state matches its family");
  return *state;
}

using output_limit::limit_all;
using output_limit::limited;

// Whether the machine runs AVX: lanes of four doubles or eight floats, and
// the encoding of scalar operations with three operands.
const bool kAvxLanes = cpu::features().avx;

// A node's outputs to 0 before its kernel runs. Nodes have one output or
// a few: stores in groups of four and a tail of at most three, no call to
// memset (which a loop of single stores becomes).
template <class T>
[[gnu::always_inline]] inline void clear_all(std::span<T> out) noexcept {
  T* p = out.data();
  std::size_t n = out.size();
  for (; n >= 4; n -= 4, p += 4) std::fill_n(p, 4, T{0});
  if (n >= 2) {
    std::fill_n(p, 2, T{0});
    n -= 2;
    p += 2;
  }
  if (n == 1) *p = T{0};
}

// A node's outputs in each epoch's row of a run (rows `width` apart):
// cleared, or limited. A single output (most nodes) is one strided loop.
template <class T>
void clear_rows(T* first, std::size_t epochs, std::size_t width, std::size_t outputs) noexcept {
  if (outputs == 1) {
    for (std::size_t e = 0; e < epochs; ++e) first[e * width] = T{0};
    return;
  }
  if constexpr (std::is_same_v<T, float>) {
    // Two to eight binary32 outputs: the row's first and last two (or
    // four) values in two stores that may overlap.
    const __m128 zero = _mm_setzero_ps();
    if (outputs >= 4 && outputs <= 8) {
      for (std::size_t e = 0; e < epochs; ++e) {
        float* row = first + e * width;
        _mm_storeu_ps(row, zero);
        _mm_storeu_ps(row + outputs - 4, zero);
      }
      return;
    }
    if (outputs >= 2 && outputs < 4) {
      for (std::size_t e = 0; e < epochs; ++e) {
        float* row = first + e * width;
        _mm_storel_pi(reinterpret_cast<__m64*>(row), zero);
        _mm_storel_pi(reinterpret_cast<__m64*>(row + outputs - 2), zero);
      }
      return;
    }
  }
  for (std::size_t e = 0; e < epochs; ++e) clear_all(std::span<T>(first + e * width, outputs));
}

// Whether every output of every row lies within the limit (a NaN or an
// infinity does not), the rows' tests joined into one mask: the test
// output_limit::within makes of each row, one branch for the run.
[[gnu::always_inline]] inline bool rows_within(const double* first, std::size_t epochs, std::size_t width,
                                               std::size_t outputs) noexcept {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m128d limit = _mm_set1_pd(static_cast<double>(kNodeOutputLimit));
  __m128d all = _mm_castsi128_pd(_mm_set1_epi64x(-1));
  for (std::size_t e = 0; e < epochs; ++e) {
    const double* row = first + e * width;
    std::size_t i = 0;
    for (; i + 2 <= outputs; i += 2) {
      all = _mm_and_pd(all, _mm_cmple_pd(_mm_and_pd(_mm_loadu_pd(row + i), magnitude), limit));
    }
    if (i < outputs) all = _mm_and_pd(all, _mm_cmple_pd(_mm_and_pd(_mm_load1_pd(row + i), magnitude), limit));
  }
  return _mm_movemask_pd(all) == 3;
}

// The same for binary32 rows: a row of two to eight values in two loads
// that may overlap (its first and last two, or four), of nine to twelve in
// three; a wider one four values a load, its last four taken in one load
// that may test some twice (unrolled for rows of up to 44 values).
[[gnu::always_inline]] inline bool rows_within(const float* first, std::size_t epochs, std::size_t width,
                                               std::size_t outputs) noexcept {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 limit = _mm_set1_ps(kNodeOutputLimit);
  __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
  const auto within = [&](__m128 x) { all = _mm_and_ps(all, _mm_cmple_ps(_mm_and_ps(x, magnitude), limit)); };
  if (outputs >= 4 && outputs <= 8) {
    for (std::size_t e = 0; e < epochs; ++e) {
      const float* row = first + e * width;
      within(_mm_loadu_ps(row));
      within(_mm_loadu_ps(row + outputs - 4));
    }
  } else if (outputs < 4) {
    // Two values a load, the upper lanes 0.
    const __m128 zero = _mm_setzero_ps();
    for (std::size_t e = 0; e < epochs; ++e) {
      const float* row = first + e * width;
      within(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(row)));
      within(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(row + outputs - 2)));
    }
  } else if (outputs <= 12) {
    // Nine to twelve values: the first eight and the last four.
    for (std::size_t e = 0; e < epochs; ++e) {
      const float* row = first + e * width;
      within(_mm_loadu_ps(row));
      within(_mm_loadu_ps(row + 4));
      within(_mm_loadu_ps(row + outputs - 4));
    }
  } else if (outputs <= 44) {
    // Thirteen to 44 values: the loads unrolled for the row's length.
    const auto in_limit = [&](const float* x) { return _mm_cmple_ps(_mm_and_ps(_mm_loadu_ps(x), magnitude), limit); };
    // A row's loads from its start, at 4 x I, joined to `row_all`.
    const auto joined = [&]<std::size_t... I>(const float* row, __m128 row_all, std::index_sequence<I...>) {
      ((row_all = _mm_and_ps(row_all, in_limit(row + 4 * I))), ...);
      return row_all;
    };
    const auto test = [&]<std::size_t Loads>() {
      for (std::size_t e = 0; e < epochs; ++e) {
        const float* row = first + e * width;
        all = _mm_and_ps(all, joined(row, in_limit(row + outputs - 4), std::make_index_sequence<Loads - 1>{}));
      }
    };
    switch ((outputs + 3) / 4) {
      case 4: test.template operator()<4>(); break;
      case 5: test.template operator()<5>(); break;
      case 6: test.template operator()<6>(); break;
      case 7: test.template operator()<7>(); break;
      case 8: test.template operator()<8>(); break;
      case 9: test.template operator()<9>(); break;
      case 10: test.template operator()<10>(); break;
      default: test.template operator()<11>(); break;
    }
  } else {
    for (std::size_t e = 0; e < epochs; ++e) {
      const float* row = first + e * width;
      std::size_t i = 0;
      for (; i + 4 <= outputs; i += 4) within(_mm_loadu_ps(row + i));
      if (i < outputs) within(_mm_loadu_ps(row + outputs - 4));
    }
  }
  return _mm_movemask_ps(all) == 15;
}

// The first slot of rows `width` apart limited, eight rows tested at a time
// (eight within the limit stay); returns the rows done, a multiple of 8.
[[gnu::target("avx")]] std::size_t limit_column_avx(float* x, std::size_t epochs, std::size_t width) noexcept {
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 limit = _mm256_set1_ps(kNodeOutputLimit);
  std::size_t e = 0;
  for (; e + 8 <= epochs; e += 8, x += 8 * width) {
    const __m256 v = _mm256_setr_ps(x[0], x[width], x[2 * width], x[3 * width], x[4 * width], x[5 * width],
                                    x[6 * width], x[7 * width]);
    if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(v, magnitude), limit, _CMP_LE_OQ)) == 255) continue;
    for (std::size_t k = 0; k < 8; ++k) x[k * width] = limited(x[k * width]);
  }
  return e;
}

template <class T>
void limit_rows(T* first, std::size_t epochs, std::size_t width, std::size_t outputs) noexcept {
  if (outputs == 1) {
    std::size_t e = 0;
    if constexpr (std::is_same_v<T, float>) {
      if (kAvxLanes && epochs >= 8) e = limit_column_avx(first, epochs, width);
      // Four rows' values tested at a time; four within the limit stay.
      const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
      const __m128 limit = _mm_set1_ps(kNodeOutputLimit);
      for (T* x = first + e * width; e + 4 <= epochs; e += 4, x += 4 * width) {
        const __m128 v = _mm_setr_ps(x[0], x[width], x[2 * width], x[3 * width]);
        if (_mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(v, magnitude), limit)) == 15) continue;
        for (std::size_t k = 0; k < 4; ++k) x[k * width] = limited(x[k * width]);
      }
    }
    for (; e < epochs; ++e) {
      T& x = first[e * width];
      if (!(std::abs(x) <= static_cast<T>(kNodeOutputLimit))) x = limited(x);
    }
    return;
  }
  // Rows all within the limit keep every value; else each row is limited
  // as it would be alone.
  if (rows_within(first, epochs, width, outputs)) return;
  for (std::size_t e = 0; e < epochs; ++e) limit_all(std::span<T>(first + e * width, outputs));
}

// A row of a few outputs copied four at a time and a tail, inline (the
// library's memmove is a call a row).
[[gnu::always_inline]] inline void copy_row(const float* from, float* to, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(to + i, _mm_loadu_ps(from + i));
  if (i + 2 <= n) {
    to[i] = from[i];
    to[i + 1] = from[i + 1];
    i += 2;
  }
  if (i < n) to[i] = from[i];
}

// The limit of a value past it, kept out of line: the loops that call it
// stay scalar, one comparison a value.
[[gnu::noinline, gnu::cold]] double limited_apart(double x) noexcept { return limited(x); }

// A value written limited, as limit_all keeps a single output.
[[gnu::always_inline]] inline void put_limited(double& slot, double x) noexcept {
  slot = x;
  if (!(std::abs(x) <= static_cast<double>(kNodeOutputLimit))) [[unlikely]]
    slot = limited_apart(x);
}

[[gnu::noinline, gnu::cold]] float limited_apart(float x) noexcept { return limited(x); }

// A binary32 value written limited, as limit_all keeps a single output.
[[gnu::always_inline]] inline void put_limited(float& slot, float x) noexcept {
  slot = x;
  if (!(std::abs(x) <= kNodeOutputLimit)) [[unlikely]]
    slot = limited_apart(x);
}

// Whether every value of a run lies within the node output limit (a NaN or
// an infinity does not), four values a test and the tail one by one.
[[gnu::always_inline]] inline bool samples_within(const float* x, std::size_t count) noexcept {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 limit = _mm_set1_ps(kNodeOutputLimit);
  __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
  std::size_t e = 0;
  for (; e + 4 <= count; e += 4) all = _mm_and_ps(all, _mm_cmple_ps(_mm_and_ps(_mm_loadu_ps(x + e), magnitude), limit));
  bool within = _mm_movemask_ps(all) == 15;
  for (; e < count; ++e) within = within && std::abs(x[e]) <= kNodeOutputLimit;
  return within;
}

// Whether every value of a run has the given bits, four values a test
// and the tail one by one.
[[gnu::always_inline]] inline bool same_bits_as(const float* x, std::size_t count, std::uint32_t bits) noexcept {
  const __m128i word = _mm_set1_epi32(static_cast<int>(bits));
  __m128i all = _mm_set1_epi32(-1);
  std::size_t e = 0;
  for (; e + 4 <= count; e += 4) {
    all = _mm_and_si128(all, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + e)), word));
  }
  bool same = _mm_movemask_epi8(all) == 0xFFFF;
  for (; e < count; ++e) same = same && std::bit_cast<std::uint32_t>(x[e]) == bits;
  return same;
}

// The outputs after the first of each row, cleared (a kernel of one output
// writes only the first).
void clear_after_first(const NarrowRows& a) noexcept {
  if (a.outputs <= 1) return;
  for (std::size_t e = 0; e < a.epochs; ++e) std::fill_n(a.out + e * a.width + 1, a.outputs - 1, 0.0f);
}

// ---- binary32 kernels --------------------------------------------------

// The pulse width of a control and its input: 0.5 for a non-finite sum,
// held to 0.05..0.95.
[[gnu::always_inline]] inline float oscillator_width32(float control, float input) noexcept {
  float pw = control + input;
  if (!std::isfinite(pw)) pw = 0.5f;
  return std::clamp(pw, 0.05f, 0.95f);
}

void oscillator32(const Narrow& a) {
  auto& s = state_of<OscillatorNodeState>(a.row);
  QZ_CHECK(a.c.size() >= 5 && a.in.size() >= 4, "oscillator node ports");
  const float pw = oscillator_width32(a.c[4], a.in[3]);
  float sample = 0.0f;
  switch (s.numerics) {
    case OscillatorNumerics::ordinary:
      s.oscillator.set_frequency(tuning::key_frequency(s.tuning, a.in, a.c));
      s.oscillator.pulse_width = pw;
      sample = s.oscillator.waveform_sample();
      break;
    case OscillatorNumerics::accurate:
      s.phase.set_frequency(tuning::key_frequency(s.tuning, a.in, a.c));
      s.phase.pulse_width = static_cast<double>(pw);
      sample = static_cast<float>(s.phase.render_sample());
      break;
    case OscillatorNumerics::wide_narrow:
    case OscillatorNumerics::wide:
      s.phase.set_frequency_wide(Binary64Tuning::frequency(s.wide_tuning, a.in, a.c));
      s.phase.pulse_width = static_cast<double>(pw);
      sample = static_cast<float>(s.phase.render_sample());
      break;
  }
  QZ_CHECK(!a.out.empty(), "oscillator node outputs");
  a.out[0] = sample * a.c[3];
}

// A run's values stored into the first slot of `count` rows `width` apart.
[[gnu::always_inline]] inline void put_rows(const float* v, std::size_t count, float* out, std::size_t width) noexcept {
  copy_strided(v, 1, out, width, count);
}

// The ordinary numerics over a run, waveform W: the run's frequencies
// from the tuning's run form, kPartialRun at a time, then the oscillator
// steps through them in registers. A frequency with the bits of the one
// before leaves the increment and leak it set (both derive from it and the
// rate alone), so only a changed one is set again. The saw and the pulse
// step their phases through a chunk first and take its samples together.
template <std::uint8_t W>
[[gnu::always_inline]] inline void ordinary_rows32(OscillatorNodeState& s, std::span<const float> c,
                                                   const NarrowRows& a) noexcept {
  Oscillator o = s.oscillator;
  const float level = c[3];
  const float width_control = c[4];
  std::array<float, kPartialRun> frequencies;
  std::uint32_t held = 0;
  for (std::size_t first = 0; first < a.epochs; first += kPartialRun) {
    const std::size_t count = std::min(kPartialRun, a.epochs - first);
    const float* in = a.in + first * a.stride;
    tuning::key_frequencies(s.tuning, std::span<const float>(in, count * a.stride), a.stride, c,
                            std::span<float>(frequencies).first(count));
    if constexpr (W == 1 || W == 2) {
      // The phases stepped first, each epoch's as the sample would leave
      // it; then the samples of the saw or pulse together.
      std::array<float, kPartialRun> phases, increments, widths, samples;
      if (first == 0) {
        o.set_frequency(frequencies[0]);
        held = std::bit_cast<std::uint32_t>(frequencies[0]);
      }
      if (same_bits_as(frequencies.data(), count, held)) {
        // One frequency for the chunk: one increment.
        const float increment = o.increment;
        float phase = o.phase;
        std::fill_n(increments.begin(), count, increment);
        const auto advance = [&phase, increment ](float& slot) __attribute__((always_inline)) {
          slot = phase;
          phase += increment;
          if (phase >= 1.0f) phase -= 1.0f;
        };
        std::size_t k = 0;
        for (; k + 4 <= count; k += 4) {
          advance(phases[k]);
          advance(phases[k + 1]);
          advance(phases[k + 2]);
          advance(phases[k + 3]);
        }
        for (; k < count; ++k) advance(phases[k]);
        o.phase = phase;
        if constexpr (W == 2) {
          for (std::size_t e = 0; e < count; ++e) widths[e] = oscillator_width32(width_control, in[e * a.stride + 3]);
        }
      } else {
        for (std::size_t e = 0; e < count; ++e) {
          const auto bits = std::bit_cast<std::uint32_t>(frequencies[e]);
          if (bits != held) {
            o.set_frequency(frequencies[e]);
            held = bits;
          }
          if constexpr (W == 2) widths[e] = oscillator_width32(width_control, in[e * a.stride + 3]);
          phases[e] = o.phase;
          increments[e] = o.increment;
          o.phase += o.increment;
          if (o.phase >= 1.0f) o.phase -= 1.0f;
        }
      }
      o.pulse_width = W == 2 ? widths[count - 1] : oscillator_width32(width_control, in[(count - 1) * a.stride + 3]);
      edge_samples(W, phases.data(), increments.data(), widths.data(), count, level, samples.data());
      if (samples_within(samples.data(), count)) {
        put_rows(samples.data(), count, a.out + first * a.width, a.width);
      } else {
        for (std::size_t e = 0; e < count; ++e) put_limited(a.out[(first + e) * a.width], samples[e]);
      }
      continue;
    }
    for (std::size_t e = 0; e < count; ++e) {
      const float f = frequencies[e];
      const auto bits = std::bit_cast<std::uint32_t>(f);
      if (first + e == 0 || bits != held) {
        o.set_frequency(f);
        held = bits;
      }
      o.pulse_width = oscillator_width32(width_control, in[e * a.stride + 3]);
      put_limited(a.out[(first + e) * a.width], waveform_sample_of<W>(o) * level);
    }
  }
  s.oscillator = o;
}

// The binary64 phase over a run: each epoch's frequency and width as
// oscillator32 sets them (the accurate numerics' binary32 frequency set
// through set_frequency_wide, which clamps its widened value to the same
// bits and derives the same increment and leak), the phase's run form
// stepping through them, each sample rounded to binary32 and scaled.
void phase_rows32(OscillatorNodeState& s, std::span<const float> c, const NarrowRows& a) noexcept {
  const float level = c[3];
  const float width_control = c[4];
  const bool accurate = s.numerics == OscillatorNumerics::accurate;
  std::array<float, kPartialRun> narrow_frequencies;
  std::array<double, kPartialRun> frequencies;
  std::array<double, kPartialRun> widths;
  std::array<double, kPartialRun> samples;
  for (std::size_t first = 0; first < a.epochs; first += kPartialRun) {
    const std::size_t count = std::min(kPartialRun, a.epochs - first);
    const float* in = a.in + first * a.stride;
    if (accurate) {
      tuning::key_frequencies(s.tuning, std::span<const float>(in, count * a.stride), a.stride, c,
                              std::span<float>(narrow_frequencies).first(count));
      for (std::size_t e = 0; e < count; ++e) frequencies[e] = static_cast<double>(narrow_frequencies[e]);
    } else {
      for (std::size_t e = 0; e < count; ++e) {
        frequencies[e] =
            Binary64Tuning::frequency(s.wide_tuning, std::span<const float>(in + e * a.stride, a.stride), c);
      }
    }
    for (std::size_t e = 0; e < count; ++e) {
      widths[e] = static_cast<double>(oscillator_width32(width_control, in[e * a.stride + 3]));
    }
    s.phase.render_run(std::span<const double>(frequencies).first(count), std::span<const double>(widths).first(count),
                       std::span<double>(samples).first(count));
    for (std::size_t e = 0; e < count; ++e) {
      put_limited(a.out[(first + e) * a.width], static_cast<float>(samples[e]) * level);
    }
  }
}

// The ordinary numerics' waveforms, in the AVX encoding of their scalar
// operations (the same operations, so the same bits) where the machine
// has it.
template <std::uint8_t W>
[[gnu::target("avx")]] void ordinary_rows_avx(OscillatorNodeState& s, std::span<const float> c,
                                              const NarrowRows& a) noexcept {
  ordinary_rows32<W>(s, c, a);
}

void oscillator_rows32(const NarrowRows& a) noexcept {
  auto& s = state_of<OscillatorNodeState>(a.row);
  const std::span<const float> c = a.row.parameters.values32;
  QZ_CHECK(c.size() >= 5 && a.stride >= 4 && a.outputs >= 1, "oscillator node ports");
  clear_after_first(a);
  if (s.numerics != OscillatorNumerics::ordinary) {
    phase_rows32(s, c, a);
    return;
  }
  if (kAvxLanes) {
    switch (s.oscillator.waveform) {
      case 0: ordinary_rows_avx<0>(s, c, a); return;
      case 1: ordinary_rows_avx<1>(s, c, a); return;
      case 2: ordinary_rows_avx<2>(s, c, a); return;
      default: ordinary_rows_avx<3>(s, c, a); return;
    }
  }
  switch (s.oscillator.waveform) {
    case 0: ordinary_rows32<0>(s, c, a); break;
    case 1: ordinary_rows32<1>(s, c, a); break;
    case 2: ordinary_rows32<2>(s, c, a); break;
    default: ordinary_rows32<3>(s, c, a); break;
  }
}

void lfo32(const Narrow& a) {
  auto& s = state_of<LfoNodeState>(a.row);
  QZ_CHECK(!a.c.empty(), "lfo node controls");
  Lfo::set_rate(s, a.c[0]);
  const float v = Lfo::step(s);
  QZ_CHECK(a.c.size() >= 3 && !a.out.empty(), "lfo node ports");
  a.out[0] = v * a.c[1] + a.c[2];
}

[[gnu::target("avx")]] void clear_upper_halves() noexcept { _mm256_zeroupper(); }

const bool kClearUpperHalves = cpu::features().avx;

// The binary32 sine LFO steps its phase through a chunk first, each
// epoch's as Lfo::step leaves it, then takes the chunk's sines together in
// the library's lanes. A rising phase that is still below 1 after eight
// more steps wrapped at none of them, so those eight are sums alone.
[[gnu::always_inline]] inline void lfo_sine_rows32(LfoNodeState& s, float level, float offset,
                                                   const NarrowRows& a) noexcept {
  const float two_pi = static_cast<float>(2.0 * std::numbers::pi);
  std::array<float, kPartialRun> phases, arguments, sines;
  float phase = s.phase;
  const float increment = s.increment;
  const bool rising = increment >= 0.0f;
  for (std::size_t first = 0; first < a.epochs; first += kPartialRun) {
    const std::size_t count = std::min(kPartialRun, a.epochs - first);
    std::size_t at = 0;
    for (; at + 8 <= count; at += 8) {
      std::array<float, 8> p;
      p[0] = phase;
      for (std::size_t i = 1; i < 8; ++i) p[i] = p[i - 1] + increment;
      const float end = p[7] + increment;
      if (rising && !(end >= 1.0f)) {
        std::copy(p.begin(), p.end(), phases.begin() + static_cast<std::ptrdiff_t>(at));
        phase = end;
        continue;
      }
      for (std::size_t i = at; i < at + 8; ++i) {
        phases[i] = phase;
        phase = phase + increment;
        if (phase >= 1.0f) phase -= 1.0f;
      }
    }
    for (; at < count; ++at) {
      phases[at] = phase;
      phase = phase + increment;
      if (phase >= 1.0f) phase -= 1.0f;
    }
    for (std::size_t e = 0; e < count; ++e) arguments[e] = two_pi * phases[e];
    filter::elementary::library_sin_run(std::span<const float>(arguments).first(count),
                                        std::span<float>(sines).first(count));
    for (std::size_t e = 0; e < count; ++e) sines[e] = sines[e] * level + offset;
    if (samples_within(sines.data(), count)) {
      // Four rows a step: the rows lie a width apart.
      float* row = a.out + first * a.width;
      std::size_t e = 0;
      for (; e + 4 <= count; e += 4, row += 4 * a.width) {
        row[0] = sines[e];
        row[a.width] = sines[e + 1];
        row[2 * a.width] = sines[e + 2];
        row[3 * a.width] = sines[e + 3];
      }
      for (; e < count; ++e, row += a.width) row[0] = sines[e];
    } else {
      for (std::size_t e = 0; e < count; ++e) put_limited(a.out[(first + e) * a.width], sines[e]);
    }
  }
  s.phase = phase;
}

// Still controls set the same rate each epoch, which leaves the state as
// one setting does: the rate is set once, then the LFO steps.
[[gnu::always_inline]] inline void lfo_rows32_of(const NarrowRows& a) noexcept {
  auto& s = state_of<LfoNodeState>(a.row);
  const std::span<const float> c = a.row.parameters.values32;
  QZ_CHECK(c.size() >= 3 && a.outputs >= 1, "lfo node ports");
  clear_after_first(a);
  if (a.epochs == 0) return;
  Lfo::set_rate(s, c[0]);
  const float level = c[1];
  const float offset = c[2];
  if (s.form != LfoNodeState::kAccurate && s.shape != 1) {
    lfo_sine_rows32(s, level, offset, a);
    return;
  }
  for (std::size_t e = 0; e < a.epochs; ++e) put_limited(a.out[e * a.width], Lfo::step(s) * level + offset);
}

// The same in the AVX encoding of its scalar operations (the same
// operations, so the same bits) where the machine has it.
[[gnu::target("avx")]] void lfo_rows32_avx(const NarrowRows& a) noexcept { lfo_rows32_of(a); }

void lfo_rows32(const NarrowRows& a) noexcept {
  if (kAvxLanes) return lfo_rows32_avx(a);
  lfo_rows32_of(a);
}

void noise32(const Narrow& a) {
  auto& s = state_of<WhiteNoiseState>(a.row);
  std::uint32_t x = s.word;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  s.word = x;
  QZ_CHECK(!a.c.empty() && !a.out.empty(), "noise node ports");
  a.out[0] = (static_cast<float>(x >> 8) * 1.1920928955078125e-07f - 1.0f) * a.c[0];
}

// Still controls: the white noise node's run, each epoch's outputs as
// noise32 writes them, limited, its word kept in a register for the run.
[[gnu::always_inline]] inline void noise_rows32_of(const NarrowRows& a) noexcept {
  auto& s = state_of<WhiteNoiseState>(a.row);
  const std::span<const float> c = a.row.parameters.values32;
  QZ_CHECK(!c.empty() && a.outputs >= 1, "noise node ports");
  const float level = c[0];
  std::uint32_t x = s.word;
  for (std::size_t e = 0; e < a.epochs; ++e) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    float* row = a.out + e * a.width;
    put_limited(row[0], (static_cast<float>(x >> 8) * 1.1920928955078125e-07f - 1.0f) * level);
    std::fill_n(row + 1, a.outputs - 1, 0.0f);
  }
  s.word = x;
}

// The same in the AVX encoding of its scalar operations (the same
// operations, so the same bits) where the machine has it.
[[gnu::target("avx")]] void noise_rows32_avx(const NarrowRows& a) noexcept { noise_rows32_of(a); }

void noise_rows32(const NarrowRows& a) noexcept {
  if (kAvxLanes) return noise_rows32_avx(a);
  noise_rows32_of(a);
}

void sample_hold32(const Narrow& a) {
  auto& s = state_of<SampleHoldState>(a.row);
  QZ_CHECK(a.in.size() >= 2, "sample and hold node inputs");
  const bool gate = a.in[1] >= 0.5f;
  if (gate && !s.previous_gate) s.held = a.in[0];
  s.previous_gate = gate;
  QZ_CHECK(!a.out.empty(), "sample and hold node outputs");
  a.out[0] = s.held;
}

void slew32(const Narrow& a) { SlewAdapter::process(state_of<SlewAdapter>(a.row), a.in, a.c, a.out); }

// Still controls: the slew node's steps over the run, each epoch's outputs
// as slew32 writes them, limited (the motion flags are 0 or 1).
void slew_rows32(const NarrowRows& a) noexcept {
  auto& s = state_of<SlewAdapter>(a.row);
  const std::span<const float> c = a.row.parameters.values32;
  QZ_CHECK(c.size() >= 6 && a.outputs >= 5, "slew node ports");
  // The values are bounded as put_limited bounds them.
  SlewAdapter::process_rows(s, a.in, a.stride, c, a.epochs, a.out, a.width, a.outputs,
                            {kNodeOutputLimit, limited_apart});
}

void utility32(const Narrow& a) { UtilityNode::process(state_of<UtilityNode>(a.row), a.in, a.c, a.context, a.out); }

// Eight epochs' values of one input, loaded one by one.
[[gnu::target("avx")]] [[gnu::always_inline]] inline __m256 rows8(const float* x, std::size_t stride) noexcept {
  return _mm256_setr_ps(x[0], x[stride], x[2 * stride], x[3 * stride], x[4 * stride], x[5 * stride], x[6 * stride],
                        x[7 * stride]);
}

// A Vca without its exponential response over whole groups of eight
// epochs in AVX lanes, each lane the epoch's own arithmetic: the control
// bias + the input, 0 unless finite and above 0, at most 1, then
// (signal x that) x level, written limited. Returns the epochs done.
[[gnu::target("avx")]] std::size_t linear_vca_rows(const float* in, std::size_t stride, float level, float bias,
                                                   float* out, std::size_t width, std::size_t epochs) noexcept {
  const __m256 b = _mm256_set1_ps(bias), l = _mm256_set1_ps(level), one = _mm256_set1_ps(1.0f);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
  const __m256 limit = _mm256_set1_ps(kNodeOutputLimit);
  std::size_t e = 0;
  for (; e + 8 <= epochs; e += 8) {
    const float* x = in + e * stride;
    const __m256 v = _mm256_add_ps(b, rows8(x + 1, stride));
    // Finite (so not NaN) and above 0; 1 from 1 up.
    const __m256 valid = _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ),
                                       _mm256_cmp_ps(_mm256_and_ps(v, magnitude), largest, _CMP_LE_OQ));
    const __m256 g = _mm256_and_ps(_mm256_min_ps(v, one), valid);
    const __m256 y = _mm256_mul_ps(_mm256_mul_ps(rows8(x, stride), g), l);
    alignas(32) std::array<float, 8> w;
    _mm256_store_ps(w.data(), y);
    float* o = out + e * width;
    if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(y, magnitude), limit, _CMP_LE_OQ)) == 0xFF) {
      for (std::size_t k = 0; k < 8; ++k) o[k * width] = w[k];
    } else {
      for (std::size_t k = 0; k < 8; ++k) put_limited(o[k * width], w[k]);
    }
  }
  return e;
}

// Two rows' four values, the first in the low half.
[[gnu::target("avx")]] [[gnu::always_inline]] inline __m256 two_rows(const float* low, const float* high) noexcept {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
}

// A mixer over whole groups of eight epochs in AVX lanes, each lane the
// epoch's sum in the kernel's order, ((x0 g0 + x1 g1) + x2 g2) + x3 g3,
// written limited. Returns the epochs done.
[[gnu::target("avx")]] std::size_t mixer_rows(const float* in, std::size_t stride, std::span<const float, 4> gains,
                                              float* out, std::size_t width, std::size_t epochs) noexcept {
  const __m256 g0 = _mm256_set1_ps(gains[0]), g1 = _mm256_set1_ps(gains[1]);
  const __m256 g2 = _mm256_set1_ps(gains[2]), g3 = _mm256_set1_ps(gains[3]);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 limit = _mm256_set1_ps(kNodeOutputLimit);
  std::size_t e = 0;
  for (; e + 8 <= epochs; e += 8) {
    // Epochs e..e+3 in the low halves, e+4..e+7 in the high ones, each
    // half's four rows turned into the four inputs' values.
    const float* x = in + e * stride;
    const __m256 r0 = two_rows(x, x + 4 * stride), r1 = two_rows(x + stride, x + 5 * stride);
    const __m256 r2 = two_rows(x + 2 * stride, x + 6 * stride), r3 = two_rows(x + 3 * stride, x + 7 * stride);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 p0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 p1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 p2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 p3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 sum =
        _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p0, g0), _mm256_mul_ps(p1, g1)), _mm256_mul_ps(p2, g2)),
                      _mm256_mul_ps(p3, g3));
    alignas(32) std::array<float, 8> w;
    _mm256_store_ps(w.data(), sum);
    float* o = out + e * width;
    if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(sum, magnitude), limit, _CMP_LE_OQ)) == 0xFF) {
      for (std::size_t k = 0; k < 8; ++k) o[k * width] = w[k];
    } else {
      for (std::size_t k = 0; k < 8; ++k) put_limited(o[k * width], w[k]);
    }
  }
  return e;
}

// A constant node's rows: its value limited once (every epoch writes the
// same bits), then stored into each row, four rows a step, and any further
// outputs cleared.
[[gnu::always_inline]] inline void constant_rows32(float control, const NarrowRows& a) noexcept {
  float value;
  put_limited(value, control);
  const std::size_t width = a.width;
  float* row = a.out;
  std::size_t e = 0;
  for (; e + 4 <= a.epochs; e += 4, row += 4 * width) {
    row[0] = value;
    row[width] = value;
    row[2 * width] = value;
    row[3 * width] = value;
  }
  for (; e < a.epochs; ++e, row += width) row[0] = value;
  clear_after_first(a);
}

// The lane operations of a Math node, on one value and on four.
template <MathOperation Op>
[[gnu::always_inline]] inline float math_operation32(float x, float y) noexcept {
  if constexpr (Op == MathOperation::add) return x + y;
  if constexpr (Op == MathOperation::subtract) return x - y;
  return x * y;
}

template <MathOperation Op>
[[gnu::always_inline]] inline __m128 math_operation32(__m128 x, __m128 y) noexcept {
  if constexpr (Op == MathOperation::add) return _mm_add_ps(x, y);
  if constexpr (Op == MathOperation::subtract) return _mm_sub_ps(x, y);
  return _mm_mul_ps(x, y);
}

// A Math node of a lane operation (add, subtract, multiply) over the run:
// four epochs at a time in SSE lanes, each lane the epoch's own arithmetic,
// (a op b) x scale + shift, written limited; then the rest one by one.
template <MathOperation Op>
void math_rows32(float scale, float shift, const NarrowRows& a) noexcept {
  const __m128 s = _mm_set1_ps(scale), f = _mm_set1_ps(shift);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 limit = _mm_set1_ps(kNodeOutputLimit);
  const std::size_t stride = a.stride;
  std::size_t e = 0;
  for (; e + 4 <= a.epochs; e += 4) {
    // Each epoch's pair of inputs, then the four firsts and the four seconds.
    const float* x = a.in + e * stride;
    const __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(x)),
                                    reinterpret_cast<const __m64*>(x + stride));
    const __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(x + 2 * stride)),
                                    reinterpret_cast<const __m64*>(x + 3 * stride));
    const __m128 first = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 second = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 v = _mm_add_ps(_mm_mul_ps(math_operation32<Op>(first, second), s), f);
    alignas(16) std::array<float, 4> w;
    _mm_store_ps(w.data(), v);
    float* o = a.out + e * a.width;
    if (_mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(v, magnitude), limit)) == 15) {
      for (std::size_t k = 0; k < 4; ++k) o[k * a.width] = w[k];
    } else {
      for (std::size_t k = 0; k < 4; ++k) put_limited(o[k * a.width], w[k]);
    }
  }
  for (; e < a.epochs; ++e) {
    const float* x = a.in + e * stride;
    put_limited(a.out[e * a.width], math_operation32<Op>(x[0], x[1]) * scale + shift);
  }
  clear_after_first(a);
}

// The utility kernels' run form in binary32, every output limited as it is
// written (each one's limit alone, which limit_all gives it).
[[gnu::always_inline]] inline void utility_rows_of(const NarrowRows& a) noexcept {
  UtilityNode& s = state_of<UtilityNode>(a.row);
  if (s.kind == UtilityKind::vca && kAvxLanes && a.stride >= 2 && a.outputs >= 1 && a.epochs >= 8) {
    const std::span<const float> c = a.row.parameters.values32;
    QZ_CHECK(c.size() >= 3, "vca node ports");
    utility_detail::follow_amount(s, c[2]);
    if (s.response.amount == 0.0f) {
      const std::size_t done = linear_vca_rows(a.in, a.stride, c[0], c[1], a.out, a.width, a.epochs);
      if (a.outputs > 1) {
        for (std::size_t e = 0; e < done; ++e) std::fill_n(a.out + e * a.width + 1, a.outputs - 1, 0.0f);
      }
      // The rest as the plain run renders it.
      const auto put = [](float& slot, float x) { put_limited(slot, x); };
      utility_detail::run_epochs<float, float>(s, a.in + done * a.stride, a.stride, c, a.contexts + done,
                                               a.epochs - done, a.out + done * a.width, a.width, a.outputs, put);
      return;
    }
  }
  if (s.kind == UtilityKind::constant && a.outputs >= 1) {
    // One value for every epoch: limited once, then written into each row.
    const std::span<const float> c = a.row.parameters.values32;
    QZ_CHECK(!c.empty(), "constant node ports");
    constant_rows32(c[0], a);
    return;
  }
  if (s.kind == UtilityKind::performance && a.outputs >= 8) {
    // The contexts' eight values copied row by row, tested against the
    // limit as they pass; rows with a value past it then limited as each
    // value written limited would be. Any further outputs cleared.
    const PerformanceContext32* contexts = a.contexts;
    float* row = a.out;
    const std::size_t width = a.width, epochs = a.epochs;
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 limit = _mm_set1_ps(kNodeOutputLimit);
    __m128 within = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (std::size_t e = 0; e < epochs; ++e, row += width) {
      const float* v = contexts[e].values.data();
      const __m128 low = _mm_loadu_ps(v), high = _mm_loadu_ps(v + 4);
      _mm_storeu_ps(row, low);
      _mm_storeu_ps(row + 4, high);
      within = _mm_and_ps(within, _mm_and_ps(_mm_cmple_ps(_mm_and_ps(low, magnitude), limit),
                                             _mm_cmple_ps(_mm_and_ps(high, magnitude), limit)));
    }
    if (a.outputs > 8) {
      for (std::size_t e = 0; e < a.epochs; ++e) std::fill_n(a.out + e * width + 8, a.outputs - 8, 0.0f);
    }
    if (_mm_movemask_ps(within) != 15) limit_rows(a.out, a.epochs, a.width, 8);
    return;
  }
  if (s.kind == UtilityKind::math && a.stride >= 2 && a.outputs >= 1) {
    const std::span<const float> c = a.row.parameters.values32;
    QZ_CHECK(c.size() >= 2, "math node ports");
    switch (s.operation) {
      case MathOperation::add: math_rows32<MathOperation::add>(c[0], c[1], a); return;
      case MathOperation::subtract: math_rows32<MathOperation::subtract>(c[0], c[1], a); return;
      case MathOperation::multiply: math_rows32<MathOperation::multiply>(c[0], c[1], a); return;
      default: break;  // the rest as the plain run renders them
    }
  }
  if (s.kind == UtilityKind::mixer && a.stride >= 4 && a.outputs >= 1) {
    // Eight epochs at a time in AVX lanes where there are any, then four
    // in SSE lanes, each lane the sum in the kernel's order (four sums
    // within the limit written as they are); then the rest one by one.
    const std::span<const float> c = a.row.parameters.values32;
    QZ_CHECK(c.size() >= 4, "mixer node ports");
    const float g0 = c[0], g1 = c[1], g2 = c[2], g3 = c[3];
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 limit = _mm_set1_ps(kNodeOutputLimit);
    std::size_t e = kAvxLanes ? mixer_rows(a.in, a.stride, c.first<4>(), a.out, a.width, a.epochs) : 0;
    for (; e + 4 <= a.epochs; e += 4) {
      const float* x = a.in + e * a.stride;
      __m128 p0 = _mm_loadu_ps(x);
      __m128 p1 = _mm_loadu_ps(x + a.stride);
      __m128 p2 = _mm_loadu_ps(x + 2 * a.stride);
      __m128 p3 = _mm_loadu_ps(x + 3 * a.stride);
      _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
      const __m128 sum =
          _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(p0, _mm_set1_ps(g0)), _mm_mul_ps(p1, _mm_set1_ps(g1))),
                                _mm_mul_ps(p2, _mm_set1_ps(g2))),
                     _mm_mul_ps(p3, _mm_set1_ps(g3)));
      alignas(16) std::array<float, 4> v;
      _mm_store_ps(v.data(), sum);
      float* o = a.out + e * a.width;
      if (_mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(sum, magnitude), limit)) == 15) {
        for (std::size_t k = 0; k < 4; ++k) o[k * a.width] = v[k];
      } else {
        for (std::size_t k = 0; k < 4; ++k) put_limited(o[k * a.width], v[k]);
      }
    }
    for (; e < a.epochs; ++e) {
      const float* x = a.in + e * a.stride;
      put_limited(a.out[e * a.width], ((x[0] * g0 + x[1] * g1) + x[2] * g2) + x[3] * g3);
    }
    if (a.outputs > 1) {
      for (std::size_t i = 0; i < a.epochs; ++i) std::fill_n(a.out + i * a.width + 1, a.outputs - 1, 0.0f);
    }
    return;
  }
  if (s.kind == UtilityKind::output && a.stride >= 2 && a.outputs >= 2) {
    // Epochs' pairs in SSE lanes, each product in the kernel's order: four
    // epochs a step while their values lie within the limit, then two a
    // step, a pair of epochs with a value past the limit written value by
    // value.
    const std::span<const float> c = a.row.parameters.values32;
    QZ_CHECK(c.size() >= 2, "output node ports");
    const float level = c[0];
    const float left = std::sqrt(1.0f - c[1]), right = std::sqrt(1.0f + c[1]);
    const __m128 sides = _mm_setr_ps(left, right, left, right);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 limit = _mm_set1_ps(kNodeOutputLimit);
    const __m128 scaled = _mm_set1_ps(level);
    std::size_t e = 0;
    for (; e + 4 <= a.epochs; e += 4) {
      // Four epochs as two pairs of pairs, one test for all eight values.
      const float* x = a.in + e * a.stride;
      const __m128 low = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(x)),
                                      reinterpret_cast<const __m64*>(x + a.stride));
      const __m128 high = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(x + 2 * a.stride)),
                                       reinterpret_cast<const __m64*>(x + 3 * a.stride));
      const __m128 v0 = _mm_mul_ps(_mm_mul_ps(scaled, low), sides);
      const __m128 v1 = _mm_mul_ps(_mm_mul_ps(scaled, high), sides);
      if (_mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(_mm_and_ps(v0, magnitude), limit),
                                     _mm_cmple_ps(_mm_and_ps(v1, magnitude), limit))) != 15) {
        break;  // the pairs below write them value by value
      }
      float* o = a.out + e * a.width;
      _mm_storel_pi(reinterpret_cast<__m64*>(o), v0);
      _mm_storeh_pi(reinterpret_cast<__m64*>(o + a.width), v0);
      _mm_storel_pi(reinterpret_cast<__m64*>(o + 2 * a.width), v1);
      _mm_storeh_pi(reinterpret_cast<__m64*>(o + 3 * a.width), v1);
    }
    for (; e + 2 <= a.epochs; e += 2) {
      const float* x = a.in + e * a.stride;
      const __m128 pairs = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(x)),
                                        reinterpret_cast<const __m64*>(x + a.stride));
      const __m128 v = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(level), pairs), sides);
      float* first = a.out + e * a.width;
      float* second = first + a.width;
      if (_mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(v, magnitude), limit)) == 15) {
        _mm_storel_pi(reinterpret_cast<__m64*>(first), v);
        _mm_storeh_pi(reinterpret_cast<__m64*>(second), v);
        continue;
      }
      alignas(16) std::array<float, 4> w;
      _mm_store_ps(w.data(), v);
      put_limited(first[0], w[0]);
      put_limited(first[1], w[1]);
      put_limited(second[0], w[2]);
      put_limited(second[1], w[3]);
    }
    for (; e < a.epochs; ++e) {
      const float* x = a.in + e * a.stride;
      put_limited(a.out[e * a.width], level * x[0] * left);
      put_limited(a.out[e * a.width + 1], level * x[1] * right);
    }
    if (a.outputs > 2) {
      for (std::size_t i = 0; i < a.epochs; ++i) std::fill_n(a.out + i * a.width + 2, a.outputs - 2, 0.0f);
    }
    return;
  }
  const auto put = [](float& slot, float x) { put_limited(slot, x); };
  utility_detail::run_epochs<float, float>(s, a.in, a.stride, a.row.parameters.values32, a.contexts, a.epochs, a.out,
                                           a.width, a.outputs, put);
}

// The same in the AVX encoding of its scalar operations (the same
// operations, so the same bits) where the machine has it.
[[gnu::target("avx")]] void utility_rows_avx(const NarrowRows& a) noexcept { utility_rows_of(a); }

void utility_rows32(const NarrowRows& a) noexcept {
  if (kAvxLanes) return utility_rows_avx(a);
  utility_rows_of(a);
}

void unit_delay32(const Narrow&) {}

void step_sequencer32(const Narrow& a) {
  QZ_CHECK(a.out.size() >= 2, "step sequencer outputs");
  const auto [pitch, gate] =
      StepClock::process(state_of<StepClockState>(a.row), a.in, a.c, a.external_clock, a.sample_rate);
  a.out[0] = pitch;
  a.out[1] = gate;
}

// The step sequencer's run form: pitch and gate written into the epochs'
// rows (any further outputs cleared), then limited.
void step_sequencer_rows32(const NarrowRows& a) noexcept {
  QZ_CHECK(a.outputs >= 2, "step sequencer outputs");
  if (a.outputs > 2) clear_rows(a.out, a.epochs, a.width, a.outputs);
  StepClock::process_run(state_of<StepClockState>(a.row), a.in, a.stride, a.row.parameters.values32, a.external_clock,
                         a.sample_rate, a.epochs, a.out, a.width);
  limit_rows(a.out, a.epochs, a.width, a.outputs);
}

void trigger_delay32(const Narrow& a) {
  TriggerDelayAdapter::process(*state_of<std::unique_ptr<TriggerDelayAdapter>>(a.row), a.in, a.c, a.out);
}

void control_sequencer32(const Narrow& a) {
  ControlSequenceAdapter::process(*state_of<std::unique_ptr<ControlSequenceAdapter>>(a.row), a.in, a.c, a.out);
}

// The run forms of still controls that read their settings once: every
// row cleared before the epochs and limited after them, as run_narrow does.
void trigger_delay_rows32(const NarrowRows& a) noexcept {
  clear_rows(a.out, a.epochs, a.width, a.outputs);
  TriggerDelayAdapter::process_run(*state_of<std::unique_ptr<TriggerDelayAdapter>>(a.row), a.in, a.stride,
                                   a.row.parameters.values32, a.epochs, a.out, a.width, a.outputs);
  limit_rows(a.out, a.epochs, a.width, a.outputs);
}

// The control sequencer writes its rows whole, then they are limited: only
// the three row values can pass the limit (the index is below 32, the phase
// within the longest step's length over the shortest step's, the gate,
// flags and stage outputs 0 or 1), so only they are limited. Each row's
// first four values are tested in one load (the index among them), the
// rows' tests joined; a run with a value past the limit is then limited as
// before.
void control_sequencer_rows32(const NarrowRows& a) noexcept {
  QZ_CHECK(a.outputs >= 10, "control sequencer outputs");
  ControlSequenceAdapter::process_run(*state_of<std::unique_ptr<ControlSequenceAdapter>>(a.row), a.in, a.stride,
                                      a.row.parameters.values32, a.epochs, a.out, a.width, a.outputs);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 limit = _mm_set1_ps(kNodeOutputLimit);
  __m128 within = _mm_castsi128_ps(_mm_set1_epi32(-1));
  const float* row = a.out;
  for (std::size_t e = 0; e < a.epochs; ++e, row += a.width) {
    within = _mm_and_ps(within, _mm_cmple_ps(_mm_and_ps(_mm_loadu_ps(row), magnitude), limit));
  }
  if (_mm_movemask_ps(within) != 15) limit_rows(a.out, a.epochs, a.width, 3);
}

void sample_hold_bank32(const Narrow& a) {
  SampleHoldAdapter::process(*state_of<std::unique_ptr<SampleHoldAdapter>>(a.row), a.in, a.c, a.out);
}

// The bank's run form: the bank writes its rows whole, then they are
// limited, as run_narrow limits them, unless the bank found them within
// the limit (its held limit is the node output limit).
void sample_hold_bank_rows32(const NarrowRows& a) noexcept {
  if (!SampleHoldAdapter::process_run(*state_of<std::unique_ptr<SampleHoldAdapter>>(a.row), a.in, a.stride,
                                      a.row.parameters.values32, a.epochs, a.out, a.width, a.outputs)) {
    limit_rows(a.out, a.epochs, a.width, a.outputs);
  }
}

void switch32(const Narrow& a) { SwitchAdapter::process(state_of<SwitchAdapter>(a.row), a.in, a.c, a.out); }

// The sequential switch's run form, each epoch's row cleared and written by
// the switch, then limited: only the value can pass the limit (the step is
// below 16, the flags and stage outputs 0 or 1), so only it is tested.
void switch_rows32(const NarrowRows& a) noexcept {
  SwitchAdapter::process_run(state_of<SwitchAdapter>(a.row), a.in, a.stride, a.row.parameters.values32, a.epochs, a.out,
                             a.width, a.outputs);
  limit_rows(a.out, a.epochs, a.width, 1);
}

void sample_player32(const Narrow& a) {
  SampleAdapter::process(*state_of<std::unique_ptr<SampleAdapter>>(a.row), a.in, a.c, a.out);
}

void granular32(const Narrow& a) {
  GrainAdapter::process(*state_of<std::unique_ptr<GrainAdapter>>(a.row), a.in, a.c, a.out);
}

void sample_player_block32(const NarrowBlock& a) {
  SampleAdapter::process_block(*state_of<std::unique_ptr<SampleAdapter>>(a.row), a.in, a.stride, a.c, a.c_stride, a.out,
                               a.outputs);
}

void granular_block32(const NarrowBlock& a) {
  GrainAdapter::process_block(*state_of<std::unique_ptr<GrainAdapter>>(a.row), a.in, a.stride, a.c, a.c_stride, a.out,
                              a.outputs);
}

// ---- native binary64 kernels ---------------------------------------------

void shaped_noise32(const Narrow& a) {
  NoiseAdapter::process(*state_of<std::unique_ptr<NoiseAdapter>>(a.row), a.in, a.c, a.out);
}

// Still controls: the noise node's run in stretches that share the
// shaper's settings, each epoch's outputs as shaped_noise32 writes them,
// limited.
void shaped_noise_rows32(const NarrowRows& a) noexcept {
  auto& s = *state_of<std::unique_ptr<NoiseAdapter>>(a.row);
  const std::span<const float> c = a.row.parameters.values32;
  QZ_CHECK(c.size() >= 8 && a.outputs >= 3 && a.stride >= 6, "noise node ports");
  std::array<float, kPartialRun> shaped, uniform;
  for (std::size_t first = 0; first < a.epochs; first += kPartialRun) {
    const std::size_t count = std::min(kPartialRun, a.epochs - first);
    const float* in = a.in + first * a.stride;
    NoiseAdapter::process_run(s, in, a.stride, c, count, shaped.data(), uniform.data());
    for (std::size_t e = 0; e < count; ++e) {
      float* row = a.out + (first + e) * a.width;
      put_limited(row[0], c[0] * shaped[e] * in[e * a.stride + 5] + c[7]);
      put_limited(row[1], shaped[e]);
      put_limited(row[2], uniform[e]);
      std::fill_n(row + 3, a.outputs - 3, 0.0f);
    }
  }
}

void envelope32(const Narrow& a) {
  QZ_CHECK(!a.in.empty() && !a.out.empty(), "envelope node ports");
  a.out[0] = state_of<EnvelopeAdapter>(a.row).process(a.in[0], a.c, a.row.overlay != nullptr);
}

using adsr_detail::law_kept;
using adsr_detail::law_step;

// The first epoch after i whose gate does not have the level `high` (i's
// own), or the run's end: four gates a test, then one by one.
[[gnu::always_inline]] inline std::size_t gate_stretch(const NarrowRows& a, std::size_t i, bool high) noexcept {
  const __m128 half = _mm_set1_ps(0.5f);
  const int want = high ? 0xf : 0;
  const std::size_t s = a.stride;
  std::size_t e = i + 1;
  for (; e + 4 <= a.epochs; e += 4) {
    const float* g = a.in + e * s;
    const __m128 v = _mm_setr_ps(g[0], g[s], g[2 * s], g[3 * s]);
    const int levels = _mm_movemask_ps(_mm_cmpge_ps(v, half));  // NaN is low
    if (levels != want) return e + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(levels ^ want)));
  }
  for (; e < a.epochs; ++e) {
    if ((a.in[e * s] >= 0.5f) != high) return e;
  }
  return a.epochs;
}

// The law stepped through epoch i and on until `end` (the gate keeps its
// level there, so no edge moves the stage) while the step keeps the stage
// S it starts in, each value times the level and limited. Returns the next
// epoch.
template <AdsrStage S, class Law>
[[gnu::always_inline]] inline std::size_t envelope_stage_rows(Law& e, float level, const NarrowRows& a, std::size_t i,
                                                              std::size_t end) noexcept {
  if constexpr (std::is_same_v<Law, AdsrNarrow>) {
    const __m128 scale = _mm_set_ss(level);
    return adsr_detail::stage_run<S>(e, i, end, [&](std::size_t k, __m128 v) {
      put_limited(a.out[k * a.width], _mm_cvtss_f32(_mm_mul_ss(v, scale)));
    });
  } else {
    return adsr_detail::stage_run<S>(e, i, end,
                                     [&](std::size_t k, float v) { put_limited(a.out[k * a.width], v * level); });
  }
}

// EnvelopeAdapter::process over a run, the law (of type Law) stepped in
// registers, a stretch of one stage and one gate level at a time. While
// the gate holds high in the sustain, each step is tested for leaving the
// law as it was: from such a step on every step would, so the epochs until
// the gate falls take its value without stepping. An idle law under a low
// gate is not moved by a step either: those epochs take the idle value.
// From epoch i on, the gate at level `high` until `end` (known when i is
// short of it), as the loop itself would have gone on there.
template <class Law>
[[gnu::always_inline]] inline void envelope_law_rows32(EnvelopeAdapter& s, Law& law, float level, const NarrowRows& a,
                                                       std::size_t i = 0, std::size_t end = 0,
                                                       bool high = false) noexcept {
  Law e = law;
  std::uint8_t memory = s.gate_memory;
  // The gate keeps its level from i until `end`.
  while (i < a.epochs) {
    if (i >= end) {
      high = a.in[i * a.stride] >= 0.5f;  // NaN is low
      end = gate_stretch(a, i, high);
    }
    if (high && memory == 0) {
      e.stage = AdsrStage::Attack;
    } else if (!high && memory != 0 && e.stage != AdsrStage::Idle) {
      e.stage = AdsrStage::Release;
    }
    memory = high ? 1 : 0;
    switch (e.stage) {
      case AdsrStage::Attack: i = envelope_stage_rows<AdsrStage::Attack>(e, level, a, i, end); continue;
      case AdsrStage::Decay: i = envelope_stage_rows<AdsrStage::Decay>(e, level, a, i, end); continue;
      case AdsrStage::Release: i = envelope_stage_rows<AdsrStage::Release>(e, level, a, i, end); continue;
      case AdsrStage::Sustain:
        if (!high) break;
        do {
          const Law before = e;
          put_limited(a.out[i * a.width], law_step(e) * level);
          ++i;
          if (law_kept(before, e)) {
            const float held = a.out[(i - 1) * a.width];
            for (; i < end; ++i) a.out[i * a.width] = held;
            break;
          }
        } while (i < end);
        continue;
      case AdsrStage::Idle:
        if (high) break;
        // The value of a step that moves nothing, until the gate rises.
        put_limited(a.out[i * a.width], law_step(e) * level);
        {
          const float idle = a.out[i * a.width];
          for (++i; i < end; ++i) a.out[i * a.width] = idle;
        }
        continue;
    }
    put_limited(a.out[i * a.width], law_step(e) * level);
    ++i;
  }
  law = e;
  s.gate_memory = memory;
}

// Still controls: the reload envelope32 asks for (a row with an overlay)
// can change the law at the run's first epoch only, after which the times
// loaded are the controls' own.
[[gnu::always_inline]] inline void envelope_rows_of(const NarrowRows& a) noexcept {
  auto& s = state_of<EnvelopeAdapter>(a.row);
  const std::span<const float> c = a.row.parameters.values32;
  QZ_CHECK(a.stride >= 1 && a.outputs >= 1 && c.size() >= 5, "envelope node ports");
  clear_after_first(a);
  if (a.epochs == 0) return;
  if (a.row.overlay != nullptr) s.follow(c);
  if (auto* wide = std::get_if<AdsrWide>(&s.envelope.law)) {
    envelope_law_rows32(s, *wide, c[4], a);
  } else {
    envelope_law_rows32(s, *std::get_if<AdsrNarrow>(&s.envelope.law), c[4], a);
  }
}

// The same in the AVX encoding of its scalar operations (the same
// operations, so the same bits), whose three operands spare the register
// copies the loops otherwise make at each step.
[[gnu::target("avx")]] void envelope_rows_avx(const NarrowRows& a) noexcept { envelope_rows_of(a); }

void envelope_rows32(const NarrowRows& a) noexcept {
  if (kAvxLanes) return envelope_rows_avx(a);
  envelope_rows_of(a);
}

// The voice's transport under the names the clock reads; the frame count
// already widened (a count within 64 bits through the 64-bit conversion,
// which rounds it as the 128-bit one does).
struct ClockView {
  double frames = 0.0;
  double beat_origin = 0.0;
  double tempo = 120.0;
  double sample_rate = 48000.0;
  bool playing = false;
};

[[gnu::always_inline]] inline ClockView clock_view(const TransportClock& t) noexcept {
  const auto low = static_cast<std::uint64_t>(t.frames);
  const double frames = low == t.frames ? static_cast<double>(low) : static_cast<double>(t.frames);
  return {frames, t.beat_base, t.tempo_bpm, t.clock_rate, t.running};
}

void musical_clock32(const Narrow& a) {
  QZ_CHECK(a.context.transport != nullptr, "musical clock reads the voice transport");
  state_of<MusicalClock>(a.row).process(clock_view(*a.context.transport), a.c, a.out);
}

// The lanes of `a` where the mask is set, of `b` elsewhere.
[[gnu::target("avx")]] [[gnu::always_inline]] inline __m256d select4(__m256d mask, __m256d a, __m256d b) noexcept {
  return _mm256_or_pd(_mm256_and_pd(mask, a), _mm256_andnot_pd(mask, b));
}

// unit_fraction in each lane of a finite x: x less its truncation, with
// the sign of x, moved up by 1 when below 0. Below 1 in magnitude that is
// x (a -0 kept), from 1 to 2 it is x - 1, on to 2^52 the truncation is the
// 64-bit conversion's, and from 2^52 on x is whole: its signed zero.
[[gnu::target("avx")]] [[gnu::always_inline]] inline __m256d unit_fractions(__m256d x) noexcept {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d part = _mm256_sub_pd(x, _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
  const __m256d r = _mm256_or_pd(_mm256_andnot_pd(sign, part), _mm256_and_pd(sign, x));
  return select4(_mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_LT_OQ), _mm256_add_pd(r, _mm256_set1_pd(1.0)), r);
}

// The clock's run form in AVX lanes, four epochs a step, for a clock
// without the quadrature pair, over the epochs from the first on that
// share the first one's beat base (so the cache is looked at once) and
// count fewer than 2^63 frames, 32 at a time: each lane the epoch's own
// arithmetic (the product, quotient and fractions of wrap_held), a lane
// whose quotient is not finite taken by wrap_held itself. Every row is
// written whole: the phase, gate, two zeros, beats per second and running
// flag, any further outputs 0. Only the beats per second (and a phase from
// wrap_held) can lie past the limit: the rows are limited when one does.
// Returns the epochs done, which leave the clock as the per-epoch form
// leaves it; none (and nothing changed) for a clock the lanes do not take.
// Stepped transports are read from the first alone: a running clock's
// count moves on by one an epoch (below 2^53 to the run's end, so that
// the count's conversion is the first's plus the epoch, exactly), a
// stopped one's stays, and the beat base, tempo, rate and running flag
// are the first's; the chunks' values are those the reads would give.
[[gnu::target("avx")]] std::size_t clock_lanes(MusicalClock& s, const NarrowRows& a) noexcept {
  constexpr std::size_t kChunk = 32;
  const std::span<const float> c = a.row.parameters.values32;
  QZ_CHECK(c.size() >= 3, "musical clock: %zu controls", c.size());
  if (s.quadrature != 0 || a.epochs < 4) return 0;
  QZ_CHECK(a.contexts[0].transport != nullptr, "musical clock reads the voice transport");
  const std::uint64_t position = std::bit_cast<std::uint64_t>(a.contexts[0].transport->beat_base);
  const float r = musical_clock::sanitise_rate(c[0]);
  const double rate = static_cast<double>(r);
  const double offset = musical_clock::held_offset(c[1]);
  const __m256d rates = _mm256_set1_pd(rate), offsets = _mm256_set1_pd(offset);
  const __m256d gate_width = _mm256_set1_pd(musical_clock::held_gate_width(c[2]));
  const __m256d one = _mm256_set1_pd(1.0), minutes = _mm256_set1_pd(60.0);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const __m256d largest = _mm256_set1_pd(std::numeric_limits<double>::max());
  const __m128 magnitude32 = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 limit = _mm_set1_ps(kNodeOutputLimit);
  __m128 within = _mm_castsi128_ps(_mm_set1_epi32(-1));
  alignas(32) std::array<double, kChunk> frames, tempi, sample_rates;
  alignas(32) std::array<double, 4> phases;
  alignas(16) std::array<std::int32_t, kChunk> running;
  double origin = 0.0;
  const TransportClock& head = *a.contexts[0].transport;
  const bool stepped = a.stepped_transports && (head.frames >> 53) == 0 &&
                       static_cast<std::uint64_t>(head.frames) + a.epochs <= std::uint64_t{1} << 53;
  const __m256d count_step = _mm256_set1_pd(head.running ? 4.0 : 0.0);
  if (stepped) {
    std::fill(tempi.begin(), tempi.end(), head.tempo_bpm);
    std::fill(sample_rates.begin(), sample_rates.end(), head.clock_rate);
    std::fill(running.begin(), running.end(), head.running ? 1 : 0);
  }
  std::size_t first = 0;
  for (; first < a.epochs; first += kChunk) {
    const std::size_t count = std::min(kChunk, a.epochs - first);
    // The chunk's transports; any bit of `odd` set stops the lanes here.
    std::uint64_t odd = 0;
    for (std::size_t e = 0; !stepped && e < count; ++e) {
      const TransportClock* t = a.contexts[first + e].transport;
      QZ_CHECK(t != nullptr, "musical clock reads the voice transport");
      const auto low = static_cast<std::uint64_t>(t->frames);
      odd |= static_cast<std::uint64_t>(t->frames >> 64) | low >> 63 |
             (std::bit_cast<std::uint64_t>(t->beat_base) ^ position);
      frames[e] = static_cast<double>(static_cast<std::int64_t>(low));  // the count itself, below 2^63
      tempi[e] = t->tempo_bpm;
      sample_rates[e] = t->clock_rate;
      running[e] = t->running ? 1 : 0;
    }
    if (odd != 0) break;
    if (first == 0) {
      MusicalClockCache& cache = s.cache;
      if (cache.valid == 0 || position != std::bit_cast<std::uint64_t>(cache.beat_position) ||
          std::bit_cast<std::uint32_t>(r) != std::bit_cast<std::uint32_t>(cache.rate)) {
        cache = {1, std::bit_cast<double>(position), musical_clock::origin_fraction(std::bit_cast<double>(position), r),
                 r};
      }
      origin = cache.phase;
    }
    const __m256d origins = _mm256_set1_pd(origin);
    // The lanes past the run take its last epoch again; their rows are not
    // written. (Stepped transports fill every lane's tempo, rate and flag
    // before the chunks, and the counts are worked out in the lanes.)
    for (std::size_t e = count; !stepped && e % 4 != 0; ++e) {
      frames[e] = frames[count - 1];
      tempi[e] = tempi[count - 1];
      sample_rates[e] = sample_rates[count - 1];
      running[e] = running[count - 1];
    }
    __m256d last = _mm256_setzero_pd();
    // Four epochs from k: their counts, tempi, rates times 60 and running
    // flags.
    const auto four = [&](std::size_t k, __m256d counts, __m256d tempo, __m256d divisor, __m128 run)
        __attribute__((target("avx"), always_inline)) {
      const __m256d x = _mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(counts, tempo), rates), divisor);
      __m256d p = unit_fractions(_mm256_add_pd(offsets, _mm256_add_pd(origins, unit_fractions(x))));
      p = _mm256_andnot_pd(_mm256_cmp_pd(p, one, _CMP_EQ_OQ), p);
      const int finite = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(x, magnitude), largest, _CMP_LE_OQ));
      if (finite != 15) [[unlikely]] {
        _mm256_store_pd(phases.data(), p);
        _mm256_store_pd(frames.data() + k, counts);
        for (std::size_t j = 0; j < 4; ++j) {
          if ((finite >> j & 1) == 0) {
            phases[j] =
                musical_clock::wrap_held(frames[k + j], tempi[k + j], sample_rates[k + j], origin, rate, offset);
          }
        }
        p = _mm256_load_pd(phases.data());
        within = _mm_setzero_ps();
      }
      last = p;
      const __m128 values = _mm256_cvtpd_ps(p);
      const __m128 gate =
          _mm_mul_ps(_mm256_cvtpd_ps(_mm256_and_pd(_mm256_cmp_pd(p, gate_width, _CMP_LT_OQ), one)), run);
      const __m128 beats = _mm256_cvtpd_ps(_mm256_div_pd(tempo, minutes));
      within = _mm_and_ps(within, _mm_cmple_ps(_mm_and_ps(beats, magnitude32), limit));
      // Each row's first four (phase, gate, 0, 0) and next two (beats per
      // second, running flag), epoch j's in the low half of heads[j], tails[j].
      const __m128 zero = _mm_setzero_ps();
      const __m128 low = _mm_unpacklo_ps(values, gate), high = _mm_unpackhi_ps(values, gate);
      const __m128 heads[4] = {_mm_movelh_ps(low, zero), _mm_movehl_ps(zero, low), _mm_movelh_ps(high, zero),
                               _mm_movehl_ps(zero, high)};
      const __m128 beats_low = _mm_unpacklo_ps(beats, run), beats_high = _mm_unpackhi_ps(beats, run);
      const __m128 tails[4] = {beats_low, _mm_movehl_ps(beats_low, beats_low), beats_high,
                               _mm_movehl_ps(beats_high, beats_high)};
      float* row = a.out + (first + k) * a.width;
      if (k + 4 <= count) {
        for (std::size_t j = 0; j < 4; ++j, row += a.width) {
          _mm_storeu_ps(row, heads[j]);
          _mm_storel_pi(reinterpret_cast<__m64*>(row + 4), tails[j]);
        }
        return;
      }
      for (std::size_t j = 0; k + j < count; ++j, row += a.width) {
        _mm_storeu_ps(row, heads[j]);
        _mm_storel_pi(reinterpret_cast<__m64*>(row + 4), tails[j]);
      }
    };
    if (stepped) {
      // The tempo, rate and flag of every epoch are the first's. Lanes past
      // the run count on; their rows are not written, and a lane of theirs
      // that is not finite only asks for the limit pass, which keeps the
      // written rows' bits.
      const __m256d tempo = _mm256_set1_pd(head.tempo_bpm);
      const __m256d divisor = _mm256_mul_pd(_mm256_set1_pd(head.clock_rate), minutes);
      const __m128 run = _mm_set1_ps(head.running ? 1.0f : 0.0f);
      const auto at = static_cast<double>(static_cast<std::uint64_t>(head.frames) + (head.running ? first : 0));
      __m256d counts = _mm256_add_pd(_mm256_set1_pd(at), _mm256_mul_pd(_mm256_setr_pd(0.0, 1.0, 2.0, 3.0),
                                                                       _mm256_set1_pd(head.running ? 1.0 : 0.0)));
      for (std::size_t k = 0; k < count; k += 4, counts = _mm256_add_pd(counts, count_step)) {
        four(k, counts, tempo, divisor, run);
      }
    } else {
      for (std::size_t k = 0; k < count; k += 4) {
        four(k, _mm256_load_pd(frames.data() + k), _mm256_load_pd(tempi.data() + k),
             _mm256_mul_pd(_mm256_load_pd(sample_rates.data() + k), minutes),
             _mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(running.data() + k))));
      }
    }
    // The last phase: the chunk's last epoch's.
    _mm256_store_pd(phases.data(), last);
    s.last_phase = phases[(count - 1) % 4];
  }
  if (first == 0) return 0;
  const std::size_t done = std::min(first, a.epochs);
  if (a.outputs > 6) {
    for (std::size_t e = 0; e < done; ++e) std::fill_n(a.out + e * a.width + 6, a.outputs - 6, 0.0f);
  }
  if (_mm_movemask_ps(within) != 15) limit_rows(a.out, done, a.width, a.outputs);
  return done;
}

// The clock's run form: each epoch reads its own transport; every row is
// cleared first (the sine and cosine stay 0 without the quadrature flag)
// and limited after. The lanes take what they can; the per-epoch form the
// rest.
void musical_clock_rows32(const NarrowRows& a) noexcept {
  QZ_CHECK(a.outputs >= 6, "musical clock outputs");
  MusicalClock& clock = state_of<MusicalClock>(a.row);
  const std::size_t done = kAvxLanes ? clock_lanes(clock, a) : 0;
  if (done == a.epochs) return;
  const std::size_t epochs = a.epochs - done;
  float* const out = a.out + done * a.width;
  clear_rows(out, epochs, a.width, a.outputs);
  const auto transport_at = [&a, done](std::size_t e) {
    QZ_CHECK(a.contexts[done + e].transport != nullptr, "musical clock reads the voice transport");
    return clock_view(*a.contexts[done + e].transport);
  };
  clock.process_run(transport_at, a.row.parameters.values32, epochs, out, a.width);
  limit_rows(out, epochs, a.width, a.outputs);
}

void fm_operator32(const Narrow& a) {
  QZ_CHECK(!a.out.empty(), "FM operator node outputs");
  a.out[0] = FmOperatorSource::process(state_of<FmOperatorSource>(a.row), a.in, a.c, a.sample_rate);
}

void fm_operator_run32(const NarrowRun& a) {
  FmOperatorSource::process_run(state_of<FmOperatorSource>(a.row), a.in, a.stride, a.row.parameters.values32,
                                a.sample_rate, a.out);
}

void filter_bank32(const Narrow& a) {
  BankAdapter::process(*state_of<std::unique_ptr<BankAdapter>>(a.row), a.c, a.in, a.context, a.out);
}

void filter_bank_block32(const NarrowBlock& a) {
  BankAdapter::process_block(*state_of<std::unique_ptr<BankAdapter>>(a.row), a.in, a.stride, a.c, a.c_stride, a.notes,
                             a.out, a.outputs);
}

// The block kernel writing the epochs' rows itself: every one of its
// fifteen outputs is written, so nothing is cleared; the rows are limited
// after it (only the main output when nothing reads the sections, which
// are then zero).
void filter_bank_rows32(const NarrowRows& a) noexcept {
  constexpr std::size_t kOutputs = 15;
  QZ_CHECK(a.outputs == kOutputs, "filter bank node outputs");
  const std::span<const float> c = a.row.parameters.values32;
  BankAdapter& s = *state_of<std::unique_ptr<BankAdapter>>(a.row);
  std::array<float, kPartialRun> notes;
  for (std::size_t first = 0; first < a.epochs; first += kPartialRun) {
    const std::size_t count = std::min(kPartialRun, a.epochs - first);
    for (std::size_t e = 0; e < count; ++e) notes[e] = a.contexts[first + e].values[1];
    BankAdapter::process_block(s, std::span<const float>(a.in + first * a.stride, (count - 1) * a.stride + a.stride),
                               a.stride, c, 0, std::span<const float>(notes).first(count),
                               std::span<float>(a.out + first * a.width, (count - 1) * a.width + kOutputs), a.width);
  }
  limit_rows(a.out, a.epochs, a.width, s.sections_read ? kOutputs : 1);
}

void multi_wave32(const Narrow& a) {
  MultiWaveNode::process(*state_of<std::unique_ptr<MultiWaveNode>>(a.row), a.in, a.c, a.out);
}

// The multi-wave node's run form: its eleven outputs (any further ones
// cleared) written into the epochs' rows, then limited.
void multi_wave_rows32(const NarrowRows& a) noexcept {
  constexpr std::size_t kOutputs = 11;
  QZ_CHECK(a.outputs >= kOutputs, "multi-wave node outputs");
  if (a.outputs > kOutputs) clear_rows(a.out, a.epochs, a.width, a.outputs);
  MultiWaveNode::process_run(*state_of<std::unique_ptr<MultiWaveNode>>(a.row), a.in, a.stride,
                             a.row.parameters.values32, a.epochs, a.out, a.width);
  limit_rows(a.out, a.epochs, a.width, a.outputs);
}

void sync_oscillator32(const Narrow& a) {
  sync::render_sync_adapter(*state_of<std::unique_ptr<SyncOscillatorNode>>(a.row), a.in, a.c, a.out);
}

void sync_oscillator_block32(const NarrowBlock& a) {
  SyncOscillatorNode::process_run(*state_of<std::unique_ptr<SyncOscillatorNode>>(a.row), a.in, a.stride, a.c,
                                  a.c_stride, a.out, a.outputs);
}

void wavefolder32(const Narrow& a) { WavefolderNode::process(state_of<WavefolderNode>(a.row), a.in, a.c, a.out); }

void wavefolder_block32(const NarrowBlock& a) {
  WavefolderNode::process_run(state_of<WavefolderNode>(a.row), a.in, a.stride, a.c, a.c_stride, a.out, a.outputs);
}

void comb32(const Narrow& a) { CombNode::render(state_of<std::unique_ptr<CombState>>(a.row)->node, a.in, a.c, a.out); }

void additive32(const Narrow& a) {
  QZ_CHECK(!a.out.empty(), "additive node outputs");
  a.out[0] = AdditivePartialAdapter::process(*state_of<std::unique_ptr<AdditivePartialAdapter>>(a.row), a.in, a.c,
                                             a.sample_rate, a.program_flag);
}

void additive_run32(const NarrowRun& a) {
  AdditivePartialAdapter::process_run(*state_of<std::unique_ptr<AdditivePartialAdapter>>(a.row), a.in, a.stride,
                                      a.row.parameters.values32, a.sample_rate, a.out);
}

void additive_moving32(const NarrowMovingRun& a) {
  AdditivePartialAdapter::process_moving(*state_of<std::unique_ptr<AdditivePartialAdapter>>(a.row), a.in, a.stride,
                                         a.row.parameters.values32, a.moves, a.sample_rate, a.out);
}

void contour32(const Narrow& a) {
  QZ_CHECK(!a.in.empty() && !a.out.empty(), "contour envelope node ports");
  a.out[0] = state_of<std::unique_ptr<ContourAdapter>>(a.row)->process(a.in[0], a.c, a.program_flag);
}

void spectral32(const Narrow& a) {
  QZ_CHECK(!a.out.empty(), "spectral morph node outputs");
  a.out[0] = SpectralBankAdapter::process(*state_of<std::unique_ptr<SpectralBankAdapter>>(a.row), a.in, a.c,
                                          a.sample_rate, a.program_flag);
}

void spectral_run32(const NarrowRun& a) {
  SpectralBankAdapter::process_run(*state_of<std::unique_ptr<SpectralBankAdapter>>(a.row), a.in, a.stride,
                                   a.row.parameters.values32, a.sample_rate, a.out);
}

// The plain law only: a reconstructed wavetable renders on the checked path.
void wavetable32(const Narrow& a) {
  QZ_CHECK(!a.out.empty(), "wavetable node outputs");
  a.out[0] = WavetableSource::process(state_of<WavetableSource>(a.row), a.in, a.c, a.sample_rate);
}

void wavetable_run32(const NarrowRun& a) {
  WavetableSource::process_run(state_of<WavetableSource>(a.row), a.in, a.stride, a.row.parameters.values32,
                               a.sample_rate, a.out);
}

void unison32(const Narrow& a) {
  UnisonAdapter::process(*state_of<std::unique_ptr<UnisonAdapter>>(a.row), a.in, a.c, a.out);
}

// The unison's run form, each epoch's row limited after it as run_narrow
// limits it (process writes every output, so no row needs clearing).
void unison_rows32(const NarrowRows& a) noexcept {
  UnisonAdapter& s = *state_of<std::unique_ptr<UnisonAdapter>>(a.row);
  QZ_CHECK(a.outputs == s.voices.size() + 2, "unison node outputs");
  UnisonAdapter::process_run(s, a.in, a.stride, a.row.parameters.values32, a.epochs, a.out, a.width);
  limit_rows(a.out, a.epochs, a.width, a.outputs);
}

void ladder32(const Narrow& a) {
  LadderNode::process(*state_of<std::unique_ptr<LadderNode>>(a.row), a.in, a.c, a.context, a.out);
}

void filter32(const Narrow& a) {
  QZ_CHECK(!a.out.empty(), "filter node outputs");
  a.out[0] = SvfNode::process(*state_of<std::unique_ptr<SvfNode>>(a.row), a.c, a.in, a.context.values[1]);
}

void filter_block32(const NarrowBlock& a) {
  SvfNode::process_run(*state_of<std::unique_ptr<SvfNode>>(a.row), a.in, a.stride, a.c, a.c_stride, a.notes, a.out,
                       a.outputs);
}

// The filter node's run form: its value written straight into the epochs'
// rows (any further outputs cleared), the rows limited after it.
void filter_rows32(const NarrowRows& a) noexcept {
  if (a.epochs == 0) return;
  QZ_CHECK(a.outputs >= 1, "filter node outputs");
  if (a.outputs > 1) clear_rows(a.out, a.epochs, a.width, a.outputs);
  SvfNode& s = *state_of<std::unique_ptr<SvfNode>>(a.row);
  std::array<float, kPartialRun> notes;
  for (std::size_t first = 0; first < a.epochs; first += kPartialRun) {
    const std::size_t count = std::min(kPartialRun, a.epochs - first);
    for (std::size_t e = 0; e < count; ++e) notes[e] = a.contexts[first + e].values[1];
    SvfNode::process_run(s, std::span<const float>(a.in + first * a.stride, (count - 1) * a.stride + a.stride),
                         a.stride, a.row.parameters.values32, 0, std::span<const float>(notes).first(count),
                         std::span<float>(a.out + first * a.width, (count - 1) * a.width + 1), a.width);
  }
  limit_rows(a.out, a.epochs, a.width, a.outputs);
}

void state_variable32(const Narrow& a) {
  QZ_CHECK(a.c.size() == 8, "compiled node control storage matches its catalog");
  StateVariableNode::process(*state_of<std::unique_ptr<StateVariableNode>>(a.row), a.in, a.c, a.context, a.out);
}

void state_variable_block32(const NarrowBlock& a) {
  StateVariableNode::process_block(*state_of<std::unique_ptr<StateVariableNode>>(a.row), a.in, a.stride, a.c,
                                   a.c_stride, a.notes, a.out, a.outputs);
}

// The state-variable node's run form: its seven outputs (any further ones
// cleared) written into the epochs' rows, then limited.
void state_variable_rows32(const NarrowRows& a) noexcept {
  if (a.epochs == 0) return;
  QZ_CHECK(a.row.parameters.values32.size() == 8, "compiled node control storage matches its catalog");
  if (a.outputs > 7) clear_rows(a.out, a.epochs, a.width, a.outputs);
  StateVariableNode::process_rows(*state_of<std::unique_ptr<StateVariableNode>>(a.row),
                                  std::span<const float>(a.in, (a.epochs - 1) * a.stride + a.stride), a.stride,
                                  a.row.parameters.values32,
                                  std::span<const PerformanceContext32>(a.contexts, a.epochs),
                                  std::span<float>(a.out, (a.epochs - 1) * a.width + a.outputs), a.width, a.outputs);
  limit_rows(a.out, a.epochs, a.width, a.outputs);
}

void function32(const Narrow& a) {
  MsegNode::process(*state_of<std::unique_ptr<FunctionGeneratorState>>(a.row), a.in, a.c, a.out);
}

// The function generator's run form; outputs past its nine cleared, and
// each epoch's row limited as run_narrow limits it.
void function_rows32(const NarrowRows& a) noexcept {
  QZ_CHECK(a.outputs >= 9, "function generator ports");
  MsegNode::process_run(*state_of<std::unique_ptr<FunctionGeneratorState>>(a.row), a.in, a.stride,
                        a.row.parameters.values32, a.epochs, a.out, a.width);
  if (a.outputs > 9) {
    for (std::size_t e = 0; e < a.epochs; ++e) std::fill_n(a.out + e * a.width + 9, a.outputs - 9, 0.0f);
  }
  limit_rows(a.out, a.epochs, a.width, a.outputs);
}

// Numerics 2 and 3 only; the others take the binary32 route.
// The pulse width of a control and its input: the binary32 bounds 0.05
// and 0.95, widened; 0.5 for a non-finite sum.
double oscillator_width(double control, double input) noexcept {
  double pw = control + input;
  if (!std::isfinite(pw)) pw = 0.5;
  return std::clamp(pw, static_cast<double>(0.05f), static_cast<double>(0.95f));
}

bool oscillator64(const Wide& a) {
  auto& s = state_of<OscillatorNodeState>(a.row);
  if (s.numerics != OscillatorNumerics::wide_narrow && s.numerics != OscillatorNumerics::wide) return false;
  const double f = a.c64.empty() ? Binary64Tuning::frequency_wide_inputs(s.wide_tuning, a.in, a.c32)
                                 : Binary64Tuning::frequency_wide(s.wide_tuning, a.in, a.c64);
  s.phase.set_frequency_wide(f);
  const std::size_t controls = a.c64.empty() ? a.c32.size() : a.c64.size();
  QZ_CHECK(controls >= 5 && a.in.size() >= 4, "oscillator node ports");
  const auto c = [&](std::size_t i) { return a.c64.empty() ? static_cast<double>(a.c32[i]) : a.c64[i]; };
  s.phase.pulse_width = oscillator_width(c(4), a.in[3]);
  double sample = s.phase.render_sample();
  QZ_CHECK(!a.out.empty(), "oscillator node outputs");
  if (s.numerics == OscillatorNumerics::wide_narrow) sample = static_cast<double>(static_cast<float>(sample));
  a.out[0] = sample * c(3);
  return true;
}

// An oscillator run's samples into the rows from epoch `first`: rounded
// to binary32 for numerics 2, times each epoch's level, the first output
// limited as it is written and any further ones cleared and limited.
template <class Level>
[[gnu::always_inline]] inline void put_oscillator_samples(const WideRun& r, std::size_t first,
                                                          std::span<const double> samples, bool narrow,
                                                          Level level) noexcept {
  double* rows = r.signals.data() + first * r.width + r.first_output;
  for (std::size_t e = 0; e < samples.size(); ++e) {
    double sample = samples[e];
    if (narrow) sample = static_cast<double>(static_cast<float>(sample));
    const double x = sample * level(e);
    if (r.outputs == 1) {
      put_limited(rows[e * r.width], x);
      continue;
    }
    const std::span<double> out(rows + e * r.width, r.outputs);
    clear_all(out);
    out[0] = x;
    limit_all(out);
  }
}

bool wide_oscillator(const OscillatorNodeState& s) noexcept {
  return s.numerics == OscillatorNumerics::wide_narrow || s.numerics == OscillatorNumerics::wide;
}

// One chunk of at most kPartialRun epochs of an oscillator run: what the
// phase steps through and what its samples are scaled by.
struct OscillatorChunk {
  std::array<double, kPartialRun> frequencies;
  std::array<double, kPartialRun> widths;
  std::array<double, kPartialRun> levels;
  std::array<double, kPartialRun> samples;
};

// The frequencies, widths and levels of epochs first .. first + count of
// a numerics 2 or 3 run. Still controls: the tuning reads only the inputs,
// so the frequencies are gathered in one call. Moving controls: each
// epoch's parameter step, then the frequency, width and level oscillator64
// reads from the controls as that step leaves them.
[[gnu::always_inline]] inline void oscillator_controls(const WideRun& r, std::size_t first, std::size_t count,
                                                       OscillatorChunk& chunk) noexcept {
  auto& s = state_of<OscillatorNodeState>(r.row);
  const std::span<const float> c32 = r.row.parameters.values32;
  const std::span<const double> c64 = r.row.parameters.values64;
  const std::size_t controls = c64.empty() ? c32.size() : c64.size();
  QZ_CHECK(controls >= 5 && r.in_stride >= 4 && r.outputs >= 1, "oscillator node ports");
  const auto c = [&](std::size_t i) { return c64.empty() ? static_cast<double>(c32[i]) : c64[i]; };
  if (r.moving.step == nullptr) {
    const double level = c(3);
    const double width_control = c(4);
    const std::span<const double> in = r.inputs.subspan(first * r.in_stride, count * r.in_stride);
    if (c64.empty()) {
      Binary64Tuning::frequency_wide_inputs_run(s.wide_tuning, in, r.in_stride, c32,
                                                std::span<double>(chunk.frequencies).first(count));
    } else {
      Binary64Tuning::frequency_wide_run(s.wide_tuning, in, r.in_stride, c64,
                                         std::span<double>(chunk.frequencies).first(count));
    }
    for (std::size_t e = 0; e < count; ++e) {
      chunk.widths[e] = oscillator_width(width_control, in[e * r.in_stride + 3]);
      chunk.levels[e] = level;
    }
    return;
  }
  for (std::size_t e = 0; e < count; ++e) {
    (void)r.moving.step(r.moving.state, first + e);
    const std::span<const double> in = r.inputs.subspan((first + e) * r.in_stride, r.in_stride);
    chunk.frequencies[e] = c64.empty() ? Binary64Tuning::frequency_wide_inputs(s.wide_tuning, in, c32)
                                       : Binary64Tuning::frequency_wide(s.wide_tuning, in, c64);
    chunk.widths[e] = oscillator_width(c(4), in[3]);
    chunk.levels[e] = c(3);
  }
}

// Numerics 2 and 3 over a run, of still or moving controls: each chunk's
// controls, then the phase steps through the chunk in one call, each epoch
// with oscillator64's bits.
bool oscillator_run64(const WideRun& r) noexcept {
  auto& s = state_of<OscillatorNodeState>(r.row);
  if (!wide_oscillator(s)) return false;
  const bool narrow_samples = s.numerics == OscillatorNumerics::wide_narrow;
  OscillatorChunk chunk;
  for (std::size_t first = 0; first < r.epochs; first += kPartialRun) {
    const std::size_t count = std::min(kPartialRun, r.epochs - first);
    oscillator_controls(r, first, count, chunk);
    s.phase.render_run(std::span<const double>(chunk.frequencies).first(count),
                       std::span<const double>(chunk.widths).first(count),
                       std::span<double>(chunk.samples).first(count));
    put_oscillator_samples(r, first, std::span<const double>(chunk.samples).first(count), narrow_samples,
                           [&chunk](std::size_t e) { return chunk.levels[e]; });
  }
  return true;
}

// The table's moving entry: the same run, each epoch after its step.
bool oscillator_moving_run64(const WideRun& r) noexcept { return oscillator_run64(r); }

// The native kernels below need binary64 controls; without them the node
// falls to the binary32 route, which refuses it.
bool native_fm64(const Wide& a) {
  if (a.c64.empty()) return false;
  QZ_CHECK(!a.out.empty(), "FM operator node outputs");
  a.out[0] = Fm64Source::process(state_of<Fm64Source>(a.row), a.in, a.c64);
  return true;
}

// The plain form over a run, kPartialRun epochs at a time, each epoch with
// native_fm64's bits; the reconstructed form declines.
bool fm_run64(const WideRun& r) noexcept {
  const std::span<const double> c64 = r.row.parameters.values64;
  auto& s = state_of<Fm64Source>(r.row);
  if (c64.empty() || s.reconstructed) return false;
  QZ_CHECK(r.outputs >= 1, "FM operator node outputs");
  double* rows = r.signals.data() + r.first_output;
  // A single output is written limited; more are cleared, then limited.
  if (r.outputs > 1) clear_rows(rows, r.epochs, r.width, r.outputs);
  std::array<double, kPartialRun> samples;
  for (std::size_t first = 0; first < r.epochs; first += kPartialRun) {
    const std::size_t count = std::min(kPartialRun, r.epochs - first);
    Fm64Source::plain_run(s, r.inputs.subspan(first * r.in_stride, count * r.in_stride), r.in_stride, c64,
                          std::span<double>(samples).first(count));
    if (r.outputs == 1) {
      for (std::size_t e = 0; e < count; ++e) put_limited(rows[(first + e) * r.width], samples[e]);
      continue;
    }
    for (std::size_t e = 0; e < count; ++e) rows[(first + e) * r.width] = samples[e];
  }
  if (r.outputs > 1) limit_rows(rows, r.epochs, r.width, r.outputs);
  return true;
}

bool precise_ladder64(const Wide& a) {
  if (a.c64.empty()) return false;
  PreciseLadderNode::process(*state_of<std::unique_ptr<PreciseLadderNode>>(a.row), a.c64, a.in, a.context, a.out);
  return true;
}

bool precise_svf64(const Wide& a) {
  if (a.c64.empty()) return false;
  PreciseSvfNode::process(*state_of<std::unique_ptr<PreciseSvfNode>>(a.row), a.c64, a.in, a.context, a.out);
  return true;
}

// precise_svf64 over a run of still controls: the kernel's run form writes
// each epoch's outputs (seven at most; any further ones cleared), then the
// rows are limited.
bool precise_svf_run64(const WideRun& r) noexcept {
  const std::span<const double> c64 = r.row.parameters.values64;
  if (c64.empty()) return false;
  double* rows = r.signals.data() + r.first_output;
  if (r.outputs > 7) clear_rows(rows, r.epochs, r.width, r.outputs);
  PreciseSvfNode::process_run(*state_of<std::unique_ptr<PreciseSvfNode>>(r.row), c64, r.inputs, r.in_stride,
                              r.contexts.first(r.epochs), r.signals.subspan(r.first_output), r.width, r.outputs);
  limit_rows(rows, r.epochs, r.width, r.outputs);
  return true;
}

// Short wrappers (the utility kernels are themselves inline), inlined into
// the run loops, which call them for every epoch.
[[gnu::always_inline]] inline bool slew64(const Wide& a) {
  auto& s = state_of<SlewAdapter>(a.row);
  if (a.c64.empty()) {
    SlewAdapter::process_wide(s, a.in, a.c32, a.out);
  } else {
    SlewAdapter::process_wide_controls(s, a.in, a.c64, a.out);
  }
  return true;
}

[[gnu::always_inline]] inline bool utility64(const Wide& a) {
  auto& s = state_of<UtilityNode>(a.row);
  if (a.c64.empty()) {
    UtilityNode::process_wide(s, a.in, a.c32, a.context, a.out);
  } else {
    UtilityNode::process_wide_controls(s, a.in, a.c64, a.context, a.out);
  }
  return true;
}

// The utility kernels over a run of still controls, each kind in a loop
// of its own, every output limited as it is written (the limit of a value
// alone, which limit_all gives each one).
bool utility_run64(const WideRun& r) noexcept {
  auto& s = state_of<UtilityNode>(r.row);
  const std::span<const float> c32 = r.row.parameters.values32;
  const std::span<const double> c64 = r.row.parameters.values64;
  const auto put = [](double& slot, double x) { put_limited(slot, x); };
  double* rows = r.signals.data() + r.first_output;
  if (c64.empty()) {
    utility_detail::run_epochs<double, float>(s, r.inputs.data(), r.in_stride, c32, r.contexts.data(), r.epochs, rows,
                                              r.width, r.outputs, put);
  } else {
    utility_detail::run_epochs<double, double>(s, r.inputs.data(), r.in_stride, c64, r.contexts.data(), r.epochs, rows,
                                               r.width, r.outputs, put);
  }
  return true;
}

bool wide_value64(const Wide& a) {
  WideValueAdapter::render(state_of<WideValue>(a.row), a.in, a.c32, a.c64, a.out);
  return true;
}

// Binary64 controls only; without them the node falls to the binary32
// route, which refuses it.
bool function64(const Wide& a) {
  if (a.c64.empty()) return false;
  MsegNode::process_wide(*state_of<std::unique_ptr<FunctionGeneratorState>>(a.row), a.in, a.c64, a.out);
  return true;
}

// ---- the table -----------------------------------------------------------

// A family's binary32 kernel (or the invariant a node of a family without
// one breaks) and its native binary64 kernel, if any; a native kernel
// returns false, before it touches anything, when the row needs the
// binary32 route after all (the row's numerics or the width of its
// controls decide, the same for every epoch).
struct FamilyKernels {
  void (*narrow)(const Narrow&) = nullptr;
  const char* no_narrow = "node family has no kernel";
  bool (*wide)(const Wide&) = nullptr;
  // The binary32 kernel over a run of still controls (one output).
  void (*narrow_run)(const NarrowRun&) = nullptr;
  // The native binary64 kernel over a run of still controls, every epoch's
  // outputs cleared and limited; false as for the wide kernel.
  bool (*wide_run)(const WideRun&) noexcept = nullptr;
  // The same over a run of moving controls, each epoch after its parameter
  // step; false (before any step) as for the wide kernel.
  bool (*wide_moving_run)(const WideRun&) noexcept = nullptr;
  // The binary32 kernel over a run of moving controls (one output, no
  // context read).
  void (*narrow_moving_run)(const NarrowMovingRun&) = nullptr;
  // The binary32 kernel over a block of epochs, with the bits of `narrow`
  // epoch by epoch (writing only each epoch's outputs).
  void (*narrow_block)(const NarrowBlock&) = nullptr;
  // The binary32 kernel over a run of still controls, writing the epochs'
  // rows itself, each epoch with narrow's bits and run_narrow's clearing
  // and limits.
  void (*narrow_rows)(const NarrowRows&) noexcept = nullptr;
};

constexpr FamilyKernels narrow_only(void (*narrow)(const Narrow&)) { return {narrow, nullptr, nullptr, nullptr}; }

constexpr std::array<FamilyKernels, kNodeFamilies> make_table() {
  std::array<FamilyKernels, kNodeFamilies> t{};
  const auto at = [&t](NodeFamily f) -> FamilyKernels& { return t[static_cast<std::size_t>(f)]; };
  at(NodeFamily::oscillator) = {oscillator32, nullptr,          oscillator64,
                                nullptr,      oscillator_run64, oscillator_moving_run64};
  at(NodeFamily::oscillator).narrow_rows = oscillator_rows32;
  at(NodeFamily::fm_numerics) = {nullptr, "native FM requires the validated wide entry", native_fm64, nullptr,
                                 fm_run64};
  at(NodeFamily::lfo) = narrow_only(lfo32);
  at(NodeFamily::lfo).narrow_rows = lfo_rows32;
  at(NodeFamily::envelope) = narrow_only(envelope32);
  at(NodeFamily::envelope).narrow_rows = envelope_rows32;
  at(NodeFamily::filter) = {filter32, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, filter_block32};
  at(NodeFamily::filter).narrow_rows = filter_rows32;
  at(NodeFamily::musical_clock) = narrow_only(musical_clock32);
  at(NodeFamily::musical_clock).narrow_rows = musical_clock_rows32;
  at(NodeFamily::ladder) = narrow_only(ladder32);
  at(NodeFamily::unison) = narrow_only(unison32);
  at(NodeFamily::unison).narrow_rows = unison_rows32;
  at(NodeFamily::fm_legacy) = {fm_operator32, nullptr, nullptr, fm_operator_run32};
  at(NodeFamily::filter_bank) = {filter_bank32, nullptr, nullptr, nullptr,
                                 nullptr,       nullptr, nullptr, filter_bank_block32};
  at(NodeFamily::filter_bank).narrow_rows = filter_bank_rows32;
  at(NodeFamily::multi_wave) = narrow_only(multi_wave32);
  at(NodeFamily::multi_wave).narrow_rows = multi_wave_rows32;
  at(NodeFamily::sync_oscillator) = {sync_oscillator32, nullptr, nullptr, nullptr,
                                     nullptr,           nullptr, nullptr, sync_oscillator_block32};
  at(NodeFamily::wavefolder) = {wavefolder32, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, wavefolder_block32};
  at(NodeFamily::comb) = narrow_only(comb32);
  at(NodeFamily::additive) = {additive32, nullptr, nullptr, additive_run32, nullptr, nullptr, additive_moving32};
  at(NodeFamily::contour_envelope) = narrow_only(contour32);
  at(NodeFamily::spectral_morph) = {spectral32, nullptr, nullptr, spectral_run32};
  at(NodeFamily::wavetable) = {wavetable32, nullptr, nullptr, wavetable_run32};
  at(NodeFamily::state_variable) = {state_variable32, nullptr, nullptr, nullptr,
                                    nullptr,          nullptr, nullptr, state_variable_block32};
  at(NodeFamily::state_variable).narrow_rows = state_variable_rows32;
  at(NodeFamily::ladder_numerics) = {nullptr, "native wide filter cannot enter binary32 dispatcher", precise_ladder64};
  at(NodeFamily::state_variable_numerics) = {nullptr, "native wide filter cannot enter binary32 dispatcher",
                                             precise_svf64, nullptr, precise_svf_run64};
  at(NodeFamily::noise) = narrow_only(noise32);
  at(NodeFamily::noise).narrow_rows = noise_rows32;
  at(NodeFamily::colored_noise) = narrow_only(shaped_noise32);
  at(NodeFamily::colored_noise).narrow_rows = shaped_noise_rows32;
  at(NodeFamily::sample_hold) = narrow_only(sample_hold32);
  at(NodeFamily::slew) = {slew32, nullptr, slew64};
  at(NodeFamily::slew).narrow_rows = slew_rows32;
  at(NodeFamily::step_sequencer) = narrow_only(step_sequencer32);
  at(NodeFamily::step_sequencer).narrow_rows = step_sequencer_rows32;
  at(NodeFamily::sequential_switch) = narrow_only(switch32);
  at(NodeFamily::sequential_switch).narrow_rows = switch_rows32;
  at(NodeFamily::sample_hold_bank) = narrow_only(sample_hold_bank32);
  at(NodeFamily::sample_hold_bank).narrow_rows = sample_hold_bank_rows32;
  at(NodeFamily::control_sequencer) = narrow_only(control_sequencer32);
  at(NodeFamily::control_sequencer).narrow_rows = control_sequencer_rows32;
  at(NodeFamily::trigger_delay) = narrow_only(trigger_delay32);
  at(NodeFamily::trigger_delay).narrow_rows = trigger_delay_rows32;
  at(NodeFamily::unit_delay) = narrow_only(unit_delay32);
  at(NodeFamily::wide_control) = {nullptr, "wide value state requires precise signal dispatch", wide_value64};
  at(NodeFamily::stateless) = {utility32, nullptr, utility64, nullptr, utility_run64};
  at(NodeFamily::stateless).narrow_rows = utility_rows32;
  at(NodeFamily::function_generator) = narrow_only(function32);
  at(NodeFamily::function_generator).narrow_rows = function_rows32;
  at(NodeFamily::sample_player) = {sample_player32, nullptr, nullptr, nullptr,
                                   nullptr,         nullptr, nullptr, sample_player_block32};
  at(NodeFamily::granular) = {granular32, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, granular_block32};
  at(NodeFamily::function_generator_numerics) = {nullptr, "native function cannot enter binary32 dispatcher",
                                                 function64};
  return t;
}

constexpr std::array<FamilyKernels, kNodeFamilies> kFamilyKernels = make_table();

const FamilyKernels& kernels_of(NodeFamily family) noexcept;

}  // namespace

bool runtime::renders_binary32(NodeFamily family) noexcept {
  const auto index = static_cast<std::size_t>(family);
  return index < kFamilyKernels.size() && kFamilyKernels[index].narrow != nullptr;
}

bool runtime::renders_binary64(NodeFamily family) noexcept {
  const auto index = static_cast<std::size_t>(family);
  return index < kFamilyKernels.size() &&
         (kFamilyKernels[index].narrow != nullptr || kFamilyKernels[index].wide != nullptr);
}

namespace {

const FamilyKernels& kernels_of(NodeFamily family) noexcept {
  const auto index = static_cast<std::size_t>(family);
  QZ_CHECK(index < kFamilyKernels.size(), "node family %zu", index);
  return kFamilyKernels[index];
}

void run_narrow(const Narrow& a) noexcept {
  const FamilyKernels& k = kernels_of(a.row.state.family);
  QZ_CHECK(k.narrow != nullptr, "%s", k.no_narrow);
  clear_all(a.out);
  k.narrow(a);
  limit_all(a.out);
}

// The binary32 route over a run, kPartialRun epochs at a time: the
// epochs' inputs narrowed at once, each epoch's kernel writing its own row
// of a block of outputs (after the epoch's parameter step, for moving
// parameters), the block limited and widened into the epochs' rows. No
// kernel reads another epoch's inputs or outputs, and no parameter step
// reads the node's own outputs, so each epoch gets the bits of its own
// route. False for a node with more ports or outputs than the blocks hold.
constexpr std::size_t kBlockPorts = 32;
constexpr std::size_t kBlockOutputs = 16;
// Enough controls for a block kernel's widest row (the sync oscillator's 15).
constexpr std::size_t kBlockControls = 16;

template <std::size_t F, bool Moving>
bool narrow_blocks(const WideRun& r) noexcept {
  constexpr FamilyKernels k = kFamilyKernels[F];
  const std::size_t stride = r.in_stride;
  const std::size_t outputs = r.outputs;
  if (stride > kBlockPorts || outputs > kBlockOutputs) return false;
  const std::span<const float> c32 = r.row.parameters.values32;
  // Moving controls wider than a block row take the kernel epoch by epoch.
  [[maybe_unused]] const bool block = k.narrow_block != nullptr && (!Moving || c32.size() <= kBlockControls);
  std::array<float, kPartialRun * kBlockPorts> in32;
  std::array<float, kPartialRun * kBlockOutputs> out32;
  for (std::size_t first = 0; first < r.epochs; first += kPartialRun) {
    const std::size_t count = std::min(kPartialRun, r.epochs - first);
    const std::span<const double> from = r.inputs.subspan(first * stride, count * stride);
    std::transform(from.begin(), from.end(), in32.begin(), [](double x) { return static_cast<float>(x); });
    std::fill_n(out32.begin(), count * outputs, 0.0f);
    [[maybe_unused]] bool whole = false;
    if constexpr (Moving && k.narrow_moving_run != nullptr) {
      // A kernel that takes the moving run whole moves the controls itself.
      if (outputs == 1) {
        k.narrow_moving_run({r.row, std::span<const float>(in32).first(count * stride), stride,
                             ControlMoves{r.moving.step, r.moving.state, first, r.moving.moving_words}, r.sample_rate,
                             std::span<float>(out32).first(count)});
        whole = true;
      }
    }
    if constexpr (k.narrow_block != nullptr) {
      if (block) {
        // Each epoch's note and, for moving parameters, its controls after
        // its parameter step (which reads nothing the kernel writes).
        std::array<float, kPartialRun> notes;
        std::array<float, kPartialRun * kBlockControls> controls;
        const std::size_t c_stride = Moving ? c32.size() : 0;
        for (std::size_t e = 0; e < count; ++e) {
          notes[e] = static_cast<float>(r.contexts[first + e].values[1]);
          if constexpr (Moving) {
            (void)r.moving.step(r.moving.state, first + e);
            std::copy(c32.begin(), c32.end(), controls.begin() + static_cast<std::ptrdiff_t>(e * c_stride));
          }
        }
        k.narrow_block({r.row, std::span<const float>(in32).first(count * stride), stride,
                        Moving ? std::span<const float>(controls).first(count * c_stride) : c32, c_stride,
                        std::span<const float>(notes).first(count), std::span<float>(out32).first(count * outputs),
                        outputs});
        whole = true;
      }
    }
    for (std::size_t e = 0; !whole && e < count; ++e) {
      bool changed = false;
      if constexpr (Moving) changed = r.moving.step(r.moving.state, first + e);
      const PerformanceContext32 context32 = narrow(r.contexts[first + e]);
      k.narrow({r.row, std::span<const float>(in32.data() + e * stride, stride), c32, changed, context32,
                r.external_clock, r.sample_rate, std::span<float>(out32.data() + e * outputs, outputs)});
    }
    limit_all(std::span<float>(out32).first(count * outputs));
    // Limited binary32 values widen to values the binary64 limit keeps.
    double* rows = r.signals.data() + first * r.width + r.first_output;
    if (outputs == 1) {
      for (std::size_t e = 0; e < count; ++e) rows[e * r.width] = static_cast<double>(out32[e]);
      continue;
    }
    for (std::size_t e = 0; e < count; ++e) {
      for (std::size_t o = 0; o < outputs; ++o) rows[e * r.width + o] = static_cast<double>(out32[e * outputs + o]);
    }
  }
  return true;
}

// The binary64 kernel of family F over still parameters, epoch by epoch
// until it declines the row (its numerics or the width of its controls
// decide, so it declines at the first epoch or never): the number of
// epochs it rendered, their outputs limited.
template <std::size_t F>
std::size_t wide_epochs(const WideRun& r) noexcept {
  constexpr FamilyKernels k = kFamilyKernels[F];
  const std::span<const float> c32 = r.row.parameters.values32;
  const std::span<const double> c64 = r.row.parameters.values64;
  const std::size_t stride = r.in_stride;
  const std::size_t width = r.width;
  const std::size_t outputs = r.outputs;
  double* rows = r.signals.data() + r.first_output;
  std::size_t e = 0;
  for (; e < r.epochs; ++e) {
    const std::span<double> out(rows + e * width, outputs);
    clear_all(out);
    if (!k.wide({r.row, r.inputs.subspan(e * stride, stride), c32, c64, r.contexts[e], out})) break;
  }
  limit_rows(rows, e, width, outputs);
  return e;
}

// Family F epoch by epoch from epoch `first` on, each epoch as render_node
// renders it (after its parameter step, for moving parameters): the
// binary64 kernel where the row takes it, else the binary32 route, whose
// limited outputs widen to values the binary64 limit keeps.
template <std::size_t F, bool Moving>
void each_epoch(const WideRun& r, std::size_t first) noexcept {
  constexpr FamilyKernels k = kFamilyKernels[F];
  const std::span<const float> c32 = r.row.parameters.values32;
  const std::span<const double> c64 = r.row.parameters.values64;
  for (std::size_t e = first; e < r.epochs; ++e) {
    bool changed = false;
    if constexpr (Moving) changed = r.moving.step(r.moving.state, e);
    const std::span<const double> in = r.inputs.subspan(e * r.in_stride, r.in_stride);
    const std::span<double> out = r.signals.subspan(e * r.width + r.first_output, r.outputs);
    if constexpr (k.wide != nullptr) {
      clear_all(out);
      if (k.wide({r.row, in, c32, c64, r.contexts[e], out})) {
        limit_all(out);
        continue;
      }
    }
    if constexpr (k.narrow != nullptr) {
      std::transform(in.begin(), in.end(), r.in32.begin(), [](double x) { return static_cast<float>(x); });
      const PerformanceContext32 context32 = narrow(r.contexts[e]);
      clear_all(r.out32);
      k.narrow({r.row, r.in32, c32, changed, context32, r.external_clock, r.sample_rate, r.out32});
      limit_all(r.out32);
      std::transform(r.out32.begin(), r.out32.end(), out.begin(), [](float x) { return static_cast<double>(x); });
    } else {
      QZ_CHECK(false, "%s", k.no_narrow);
    }
  }
}

// The run loop of family F, its kernels called directly. A kernel reads
// only its gathered inputs, never another epoch's outputs, so the epochs'
// outputs may be limited after all of them have rendered.
template <std::size_t F, bool Moving>
void run_family(const WideRun& r) noexcept {
  constexpr FamilyKernels k = kFamilyKernels[F];
  std::size_t rendered = 0;
  if constexpr (Moving && k.wide_moving_run != nullptr) {
    if (k.wide_moving_run(r)) return;
  }
  if constexpr (!Moving) {
    if constexpr (k.wide_run != nullptr) {
      if (k.wide_run(r)) return;
    }
    if constexpr (k.wide != nullptr) {
      rendered = wide_epochs<F>(r);
      if (rendered == r.epochs) return;
    }
  }
  if constexpr (k.narrow != nullptr && (!Moving || k.wide == nullptr)) {
    if (rendered == 0 && narrow_blocks<F, Moving>(r)) return;
  }
  each_epoch<F, Moving>(r, rendered);
}

// One epoch of family F as render_node renders it on the ordinary route:
// the binary64 kernel where the row takes it, else the binary32 route with
// run_narrow's clearing and limits, whose limited outputs widen to values
// the binary64 limit keeps. The spans come in registers: the kernel's
// first loads wait on no store.
template <std::size_t F>
void epoch_family(NodeStorageRow& row, std::span<const double> in, const PerformanceContext64& context,
                  std::span<double> out, const wide_dispatch::EpochRoute& route) noexcept {
  constexpr FamilyKernels k = kFamilyKernels[F];
  if constexpr (k.wide != nullptr) {
    clear_all(out);
    if (k.wide({row, in, row.parameters.values32, row.parameters.values64, context, out})) {
      limit_all(out);
      return;
    }
  }
  QZ_CHECK(in.size() <= route.scratch_in.size(), "compiled adapter input span");
  QZ_CHECK(out.size() <= route.scratch_out.size(), "compiled adapter output span");
  const std::span<float> in32 = route.scratch_in.first(in.size());
  const std::span<float> out32 = route.scratch_out.first(out.size());
  std::transform(in.begin(), in.end(), in32.begin(), [](double x) { return static_cast<float>(x); });
  const PerformanceContext32 context32 = narrow(context);
  if constexpr (k.narrow != nullptr) {
    clear_all(out32);
    k.narrow({row, in32, row.parameters.values32, route.program_flag, context32, route.external_clock,
              route.sample_rate, out32});
    limit_all(out32);
  } else {
    QZ_CHECK(false, "%s", k.no_narrow);
  }
  std::transform(out32.begin(), out32.end(), out.begin(), [](float x) { return static_cast<double>(x); });
}

using FamilyEpoch = void (*)(NodeStorageRow&, std::span<const double>, const PerformanceContext64&, std::span<double>,
                             const wide_dispatch::EpochRoute&) noexcept;

template <std::size_t... F>
constexpr std::array<FamilyEpoch, sizeof...(F)> make_epochs(std::index_sequence<F...>) {
  return {&epoch_family<F>...};
}

constexpr std::array<FamilyEpoch, kNodeFamilies> kFamilyEpochs = make_epochs(std::make_index_sequence<kNodeFamilies>{});

using FamilyRun = void (*)(const WideRun&) noexcept;

template <bool Moving, std::size_t... F>
constexpr std::array<FamilyRun, sizeof...(F)> make_runs(std::index_sequence<F...>) {
  return {&run_family<F, Moving>...};
}

constexpr std::array<FamilyRun, kNodeFamilies> kFamilyRuns =
    make_runs<false>(std::make_index_sequence<kNodeFamilies>{});
constexpr std::array<FamilyRun, kNodeFamilies> kMovingRuns = make_runs<true>(std::make_index_sequence<kNodeFamilies>{});

}  // namespace

LfoNodeState LfoNode::make(float sample_rate, std::uint8_t shape, float rate, bool accurate) noexcept {
  LfoNodeState s;
  s.sample_rate = std::isfinite(sample_rate) ? std::max(sample_rate, 8000.0f) : 8000.0f;
  s.shape = shape;
  if (accurate) {
    s.form = LfoNodeState::kAccurate;
    s.accurate.accumulator = {0.0, 0.0, static_cast<double>(s.sample_rate)};
    s.accurate.shape = shape == 1 ? 1 : 0;
  }
  Lfo::set_rate(s, rate);
  return s;
}

void LfoNode::copy_checkpoint(LfoNodeState& target, const LfoNodeState& source) noexcept {
  QZ_CHECK(target.form == source.form, "checkpoint LFO phase law");
  target = source;
}

void Lfo::set_rate(LfoNodeState& state, float rate) noexcept {
  if (!std::isfinite(rate)) rate = 1.0f;
  rate = std::clamp(rate, 0.0f, 40.0f);
  if (state.form == LfoNodeState::kAccurate) {
    state.accurate.rate = rate;
  } else {
    state.increment = rate / state.sample_rate;
  }
}

void Lfo::restart(LfoNodeState& state) noexcept {
  state.phase = 0.0f;
  state.accurate.accumulator.position_hi = 0.0;
  state.accurate.accumulator.position_lo = 0.0;
}

float Lfo::step(LfoNodeState& state) noexcept {
  if (state.form == LfoNodeState::kAccurate) return state.accurate.step();
  const float p = state.phase;
  const float two_pi = static_cast<float>(2.0 * std::numbers::pi);
  const float v = state.shape == 1 ? 1.0f - 4.0f * std::abs(p - 0.5f) : std::sin(two_pi * p);
  state.phase = p + state.increment;
  if (state.phase >= 1.0f) state.phase -= 1.0f;
  return v;
}

NodeRenderResult runtime::render_node(NodeStorageRow& row, std::span<const float> in, bool program_flag,
                                      const PerformanceContext32& context, bool external_clock, float sample_rate,
                                      std::span<float> out, StagedControls* staged) noexcept {
  // A moment-law wavetable renders its checked step, which may fail.
  if (row.state.family == NodeFamily::wavetable) {
    auto& source = state_of<WavetableSource>(row);
    if (source.moment) {
      QZ_CHECK(staged != nullptr && staged->work != nullptr, "Moment20 uses checked graph rendering");
      QZ_CHECK(!out.empty(), "wavetable node outputs");
      std::fill(out.begin(), out.end(), 0.0f);
      const auto sample = MomentSource::process(source, in, row.parameters.values32, sample_rate, *staged->work);
      if (!sample) {
        staged->cause = sample.error();
        return {true};
      }
      out[0] = *sample;
      limit_all(out);
      return {};
    }
  }
  run_narrow({row, in, row.parameters.values32, program_flag, context, external_clock, sample_rate, out});
  return {};
}

namespace {

// render_run for the families without a row kernel, out of line: their
// scratch makes a frame the row kernels' calls need not set up.
[[gnu::noinline]] void render_run_apart(NodeStorageRow& row, std::size_t epochs, std::span<const float> inputs,
                                        std::size_t in_stride, std::span<const PerformanceContext32> contexts,
                                        bool external_clock, float sample_rate, std::span<float> signals,
                                        std::size_t width, std::size_t first_output, std::size_t outputs) noexcept {
  if (row.state.family == NodeFamily::wavetable && !state_of<WavetableSource>(row).moment) {
    // The plain law's run form, with the narrow route's clearing and limits:
    // the first output's values written limited (a run within the limit
    // keeps its values: tested four at a time), the others cleared (a
    // limited zero is zero). The kernel reads none of the rows.
    QZ_CHECK(outputs >= 1, "wavetable node outputs");
    // A voice's whole run at a time (its choice of tables is taken up
    // again call by call, so any parts give the same bits).
    std::array<float, runtime::kRunEpochs> run_out;
    if (outputs > 1) clear_rows(signals.data() + first_output + 1, epochs, width, outputs - 1);
    for (std::size_t first = 0; first < epochs; first += runtime::kRunEpochs) {
      const std::size_t count = std::min(runtime::kRunEpochs, epochs - first);
      wavetable_run32({row, inputs.subspan(first * in_stride, count * in_stride), in_stride, sample_rate,
                       std::span<float>(run_out).first(count)});
      float* const o = signals.data() + first * width + first_output;
      if (output_limit::within(std::span<const float>(run_out).first(count))) {
        put_rows(run_out.data(), count, o, width);
      } else {
        for (std::size_t e = 0; e < count; ++e) o[e * width] = limited(run_out[e]);
      }
    }
    return;
  }
  if (row.state.family == NodeFamily::wavetable) {
    // A moment-law source has only the checked step: render_node keeps it.
    for (std::size_t e = 0; e < epochs; ++e) {
      runtime::render_node(row, inputs.subspan(e * in_stride, in_stride), false, contexts[e], external_clock,
                           sample_rate, signals.subspan(e * width + first_output, outputs), nullptr);
    }
    return;
  }
  const FamilyKernels& k = kernels_of(row.state.family);
  QZ_CHECK(k.narrow != nullptr, "%s", k.no_narrow);
  if (k.narrow_run != nullptr && outputs == 1) {
    // A kernel that steps the whole run at once, its epochs' outputs limited.
    std::array<float, kPartialRun> run_out;
    for (std::size_t first = 0; first < epochs; first += kPartialRun) {
      const std::size_t count = std::min(kPartialRun, epochs - first);
      k.narrow_run({row, inputs.subspan(first * in_stride, count * in_stride), in_stride, sample_rate,
                    std::span<float>(run_out).first(count)});
      // (A run within the limit keeps its values: tested four at a time.)
      float* const o = signals.data() + first * width + first_output;
      if (output_limit::within(std::span<const float>(run_out).first(count))) {
        put_rows(run_out.data(), count, o, width);
      } else {
        for (std::size_t e = 0; e < count; ++e) o[e * width] = limited(run_out[e]);
      }
    }
    return;
  }
  if (k.narrow_block != nullptr && outputs <= kBlockOutputs) {
    // A kernel that steps a block of epochs at once: its outputs written
    // into a cleared block, limited, then copied into the epochs' rows.
    std::array<float, kPartialRun> notes;
    std::array<float, kPartialRun * kBlockOutputs> block;
    for (std::size_t first = 0; first < epochs; first += kPartialRun) {
      const std::size_t count = std::min(kPartialRun, epochs - first);
      for (std::size_t e = 0; e < count; ++e) notes[e] = contexts[first + e].values[1];
      std::fill_n(block.begin(), count * outputs, 0.0f);
      k.narrow_block({row, inputs.subspan(first * in_stride, count * in_stride), in_stride, row.parameters.values32, 0,
                      std::span<const float>(notes).first(count), std::span<float>(block).first(count * outputs),
                      outputs});
      limit_all(std::span<float>(block).first(count * outputs));
      for (std::size_t e = 0; e < count; ++e) {
        copy_row(block.data() + e * outputs, signals.data() + (first + e) * width + first_output, outputs);
      }
    }
    return;
  }
  // A kernel reads only its gathered inputs, never another epoch's outputs:
  // every row is cleared before the kernels run and limited after them.
  clear_rows(signals.data() + first_output, epochs, width, outputs);
  for (std::size_t e = 0; e < epochs; ++e) {
    k.narrow({row, inputs.subspan(e * in_stride, in_stride), row.parameters.values32, false, contexts[e],
              external_clock, sample_rate, signals.subspan(e * width + first_output, outputs)});
  }
  limit_rows(signals.data() + first_output, epochs, width, outputs);
}

}  // namespace

namespace {

// render_run and render_stepped_run, which differ only in what the row
// kernels are told of the transports.
template <bool Stepped>
[[gnu::always_inline]] inline void render_run_of(NodeStorageRow& row, std::size_t epochs, std::span<const float> inputs,
                                                 std::size_t in_stride, std::span<const PerformanceContext32> contexts,
                                                 bool external_clock, float sample_rate, std::span<float> signals,
                                                 std::size_t width, std::size_t first_output,
                                                 std::size_t outputs) noexcept {
  QZ_CHECK(
      contexts.size() >= epochs && (epochs == 0 || ((epochs - 1) * in_stride + in_stride <= inputs.size() &&
                                                    (epochs - 1) * width + first_output + outputs <= signals.size())),
      "node run rows within their storage");
  // (No wavetable source has a row kernel.)
  const FamilyKernels& k = kernels_of(row.state.family);
  if (k.narrow_rows != nullptr) {
    QZ_CHECK(k.narrow != nullptr, "%s", k.no_narrow);
    // Kernels built for the baseline (and the library calls they make) run
    // slowly behind vector code that left the upper halves of the vector
    // registers in use; clearing them changes no value, as every vector
    // register is free across a call.
    if (kClearUpperHalves) clear_upper_halves();
    k.narrow_rows({row, epochs, inputs.data(), in_stride, contexts.data(), signals.data() + first_output, width,
                   outputs, external_clock, Stepped, sample_rate});
    return;
  }
  render_run_apart(row, epochs, inputs, in_stride, contexts, external_clock, sample_rate, signals, width, first_output,
                   outputs);
}

}  // namespace

void runtime::render_run(NodeStorageRow& row, std::size_t epochs, std::span<const float> inputs, std::size_t in_stride,
                         std::span<const PerformanceContext32> contexts, bool external_clock, float sample_rate,
                         std::span<float> signals, std::size_t width, std::size_t first_output,
                         std::size_t outputs) noexcept {
  render_run_of<false>(row, epochs, inputs, in_stride, contexts, external_clock, sample_rate, signals, width,
                       first_output, outputs);
}

void runtime::render_stepped_run(NodeStorageRow& row, std::size_t epochs, std::span<const float> inputs,
                                 std::size_t in_stride, std::span<const PerformanceContext32> contexts,
                                 bool external_clock, float sample_rate, std::span<float> signals, std::size_t width,
                                 std::size_t first_output, std::size_t outputs) noexcept {
  render_run_of<true>(row, epochs, inputs, in_stride, contexts, external_clock, sample_rate, signals, width,
                      first_output, outputs);
}

bool runtime::render_moving_run(NodeStorageRow& row, std::size_t epochs, std::span<const float> inputs,
                                std::size_t in_stride, std::span<const PerformanceContext32> contexts,
                                float sample_rate, std::span<float> signals, std::size_t width,
                                std::size_t first_output, std::size_t outputs, const ControlMoves& moves) noexcept {
  const FamilyKernels& k = kernels_of(row.state.family);
  const std::span<const float> c32 = row.parameters.values32;
  const bool whole = k.narrow_moving_run != nullptr && outputs == 1;
  const bool block = k.narrow_block != nullptr && outputs <= kBlockOutputs && c32.size() <= kBlockControls;
  if (!whole && !block) return false;
  QZ_CHECK(
      contexts.size() >= epochs && (epochs == 0 || ((epochs - 1) * in_stride + in_stride <= inputs.size() &&
                                                    (epochs - 1) * width + first_output + outputs <= signals.size())),
      "node run rows within their storage");
  // kPartialRun epochs at a time, each one's outputs cleared and limited
  // as run_narrow clears and limits them.
  std::array<float, kPartialRun * kBlockOutputs> out32;
  for (std::size_t first = 0; first < epochs; first += kPartialRun) {
    const std::size_t count = std::min(kPartialRun, epochs - first);
    const std::span<const float> in = inputs.subspan(first * in_stride, count * in_stride);
    std::fill_n(out32.begin(), count * outputs, 0.0f);
    if (whole) {
      // The kernel moves the controls itself.
      k.narrow_moving_run({row, in, in_stride,
                           ControlMoves{moves.step, moves.state, first, moves.moving_words, moves.rows}, sample_rate,
                           std::span<float>(out32).first(count)});
    } else {
      // Each epoch's controls after its step (which reads nothing the
      // kernel writes) and its note, then the block at once.
      std::array<float, kPartialRun> notes;
      std::array<float, kPartialRun * kBlockControls> controls;
      const std::size_t c_stride = c32.size();
      for (std::size_t e = 0; e < count; ++e) notes[e] = contexts[first + e].values[1];
      // The later epochs' controls at once from the first that can take
      // them so.
      for (std::size_t e = 0; e < count; ++e) {
        if (e > 0 && moves.rows != nullptr &&
            moves.rows(moves.state, first + e, count - e,
                       {nullptr, c_stride, controls.data() + e * c_stride, 1, c_stride})) {
          break;
        }
        (void)moves.step(moves.state, first + e);
        copy_row(c32.data(), controls.data() + e * c_stride, c_stride);
      }
      k.narrow_block({row, in, in_stride, std::span<const float>(controls).first(count * c_stride), c_stride,
                      std::span<const float>(notes).first(count), std::span<float>(out32).first(count * outputs),
                      outputs});
    }
    limit_all(std::span<float>(out32).first(count * outputs));
    for (std::size_t e = 0; e < count; ++e) {
      copy_row(out32.data() + e * outputs, signals.data() + (first + e) * width + first_output, outputs);
    }
  }
  return true;
}

NodeRenderResult wide_dispatch::render_node(NodeStorageRow& row, std::span<const double> in, bool program_flag,
                                            const PerformanceContext64& context, bool external_clock, float sample_rate,
                                            std::span<double> out, std::span<float> scratch_in,
                                            std::span<float> scratch_out, StagedControls* staged,
                                            bool checked_route) noexcept {
  const FamilyKernels& k = kernels_of(row.state.family);
  if (k.wide != nullptr) {
    clear_all(out);
    if (k.wide({row, in, row.parameters.values32, row.parameters.values64, context, out})) {
      limit_all(out);
      return {};
    }
  }
  QZ_CHECK(in.size() <= scratch_in.size(), "compiled adapter input span");
  QZ_CHECK(out.size() <= scratch_out.size(), "compiled adapter output span");
  const std::span<float> in32 = scratch_in.first(in.size());
  const std::span<float> out32 = scratch_out.first(out.size());
  std::transform(in.begin(), in.end(), in32.begin(), [](double x) { return static_cast<float>(x); });
  const PerformanceContext32 context32 = narrow(context);
  if (checked_route) {
    const NodeRenderResult r =
        runtime::render_node(row, in32, program_flag, context32, external_clock, sample_rate, out32, staged);
    if (r.failed) return r;
  } else {
    run_narrow({row, in32, row.parameters.values32, program_flag, context32, external_clock, sample_rate, out32});
  }
  // Limited binary32 values widen to values the binary64 limit keeps.
  std::transform(out32.begin(), out32.end(), out.begin(), [](float x) { return static_cast<double>(x); });
  return {};
}

void wide_dispatch::render_epoch(NodeStorageRow& row, std::span<const double> in, const PerformanceContext64& context,
                                 std::span<double> out, const EpochRoute& route) noexcept {
  const auto index = static_cast<std::size_t>(row.state.family);
  QZ_CHECK(index < kFamilyEpochs.size(), "node family %zu", index);
  kFamilyEpochs[index](row, in, context, out, route);
}

void wide_dispatch::render_run(NodeStorageRow& row, std::size_t epochs, std::span<const double> inputs,
                               std::size_t in_stride, std::span<const PerformanceContext64> contexts,
                               bool external_clock, float sample_rate, std::span<double> signals, std::size_t width,
                               std::size_t first_output, std::size_t outputs, std::span<float> scratch_in,
                               std::span<float> scratch_out, EpochStep moving) noexcept {
  QZ_CHECK(
      contexts.size() >= epochs && (epochs == 0 || ((epochs - 1) * in_stride + in_stride <= inputs.size() &&
                                                    (epochs - 1) * width + first_output + outputs <= signals.size())),
      "node run rows within their storage");
  QZ_CHECK(in_stride <= scratch_in.size(), "compiled adapter input span");
  QZ_CHECK(outputs <= scratch_out.size(), "compiled adapter output span");
  const FamilyKernels& k = kernels_of(row.state.family);
  constexpr std::size_t kRunPorts = 8;
  if (moving.step != nullptr) {
    kMovingRuns[static_cast<std::size_t>(row.state.family)](
        {row, epochs, inputs, in_stride, contexts, external_clock, sample_rate, signals, width, first_output, outputs,
         scratch_in.first(in_stride), scratch_out.first(outputs), moving});
    return;
  }
  if (k.narrow_run != nullptr && outputs == 1 && in_stride <= kRunPorts) {
    // The narrow route's conversions and limits around a kernel that steps
    // the whole run at once.
    std::array<float, kPartialRun * kRunPorts> run_in;
    std::array<float, kPartialRun> run_out;
    for (std::size_t first = 0; first < epochs; first += kPartialRun) {
      const std::size_t count = std::min(kPartialRun, epochs - first);
      const std::span<const double> from = inputs.subspan(first * in_stride, count * in_stride);
      std::transform(from.begin(), from.end(), run_in.begin(), [](double x) { return static_cast<float>(x); });
      k.narrow_run({row, std::span<const float>(run_in).first(count * in_stride), in_stride, sample_rate,
                    std::span<float>(run_out).first(count)});
      for (std::size_t e = 0; e < count; ++e) {
        signals[(first + e) * width + first_output] = static_cast<double>(limited(run_out[e]));
      }
    }
    return;
  }
  kFamilyRuns[static_cast<std::size_t>(row.state.family)](
      {row, epochs, inputs, in_stride, contexts, external_clock, sample_rate, signals, width, first_output, outputs,
       scratch_in.first(in_stride), scratch_out.first(outputs), moving});
}

bool runtime::groups(const NodeStorageRow& row) noexcept {
  if (row.state.family == NodeFamily::sync_oscillator) {
    const auto* s = std::get_if<std::unique_ptr<SyncOscillatorNode>>(&row.state.kernel);
    return s != nullptr && SyncOscillatorNode::groups(**s);
  }
  return row.state.family == NodeFamily::ladder || row.state.family == NodeFamily::state_variable ||
         row.state.family == NodeFamily::filter || row.state.family == NodeFamily::envelope;
}

namespace {

// Whether a row's smoothers still move (its overlay aside).
bool smoothing(const NodeStorageRow& row) noexcept {
  return row.parameters.active_mask != 0 || row.parameters.extended_active != 0;
}

// The first epochs of a group step's run one by one, as render_node renders
// them: each after its parameter step, its outputs cleared, written by
// epoch(e, out) and limited. Under an overlay every epoch; without one
// (as the voice's own run renders it) only until the step that settles the
// smoothers, the rest still. The epochs rendered (none without a step).
template <class Epoch>
[[gnu::always_inline]] inline std::size_t render_settling(const runtime::NodeRun32& r, Epoch epoch) noexcept {
  if (r.step == nullptr) return 0;
  std::size_t e = 0;
  for (; e < r.epochs && (e == 0 || r.row->overlay != nullptr || smoothing(*r.row)); ++e) {
    (void)r.step(r.state, e);
    const std::span<float> out = r.signals.subspan(e * r.width + r.first_output, r.outputs);
    clear_all(out);
    epoch(e, out);
    limit_all(out);
  }
  return e;
}

// State-variable runs, each limited: a moving one through render_settling;
// the still ones through the node's group step, four at a time (as it
// groups them), their outputs past the seven cleared, limited unless the
// step found them all within the limit.
void state_variable_groups(std::span<const runtime::NodeRun32> runs) noexcept {
  constexpr std::size_t kBatch = 4;
  std::array<StateVariableNode::Rows, kBatch> still;
  std::size_t count = 0;
  const auto step_still = [&still](std::size_t n) {
    if (StateVariableNode::process_group(std::span<const StateVariableNode::Rows>(still).first(n))) return;
    for (const StateVariableNode::Rows& r : std::span<const StateVariableNode::Rows>(still).first(n)) {
      limit_rows(r.out.data(), r.contexts.size(), r.width, r.outputs);
    }
  };
  for (const runtime::NodeRun32& r : runs) {
    StateVariableNode& s = *state_of<std::unique_ptr<StateVariableNode>>(*r.row);
    const std::span<const float> c = r.row->parameters.values32;
    QZ_CHECK(c.size() == 8, "compiled node control storage matches its catalog");
    const std::size_t e = render_settling(r, [&](std::size_t at, std::span<float> out) {
      StateVariableNode::process(s, r.inputs.subspan(at * r.in_stride, r.in_stride), c, r.contexts[at], out);
    });
    if (e >= r.epochs) continue;
    const std::size_t n = r.epochs - e;
    const std::span<float> out = r.signals.subspan(e * r.width + r.first_output);
    if (r.outputs > 7) clear_rows(out.data(), n, r.width, r.outputs);
    still[count++] = {
        &s, r.inputs.subspan(e * r.in_stride), r.in_stride, c, r.contexts.subspan(e, n), out, r.width, r.outputs};
    if (count == kBatch) {
      step_still(count);
      count = 0;
    }
  }
  step_still(count);
}

// Sync oscillator runs, each limited: a moving one through
// render_settling; the still ones through the node's group step, four at a
// time, their outputs past the nine cleared, limited unless the step found
// them within the limit.
void sync_oscillator_groups(std::span<const runtime::NodeRun32> runs) noexcept {
  constexpr std::size_t kBatch = 4;
  constexpr std::size_t kOutputs = 9;
  std::array<SyncOscillatorNode::Rows, kBatch> still;
  std::size_t count = 0;
  const auto step_still = [&still](std::size_t n) {
    std::array<bool, kBatch> within{};
    SyncOscillatorNode::process_group(std::span<const SyncOscillatorNode::Rows>(still).first(n), within);
    for (std::size_t i = 0; i < n; ++i) {
      const SyncOscillatorNode::Rows& r = still[i];
      if (!within[i]) limit_rows(r.out.data(), r.epochs, r.width, kOutputs);
    }
  };
  for (const runtime::NodeRun32& r : runs) {
    SyncOscillatorNode& s = *state_of<std::unique_ptr<SyncOscillatorNode>>(*r.row);
    const std::span<const float> c = r.row->parameters.values32;
    QZ_CHECK(c.size() >= 15 && r.outputs >= kOutputs, "compiled node control storage matches its catalog");
    const std::size_t e = render_settling(r, [&](std::size_t at, std::span<float> out) {
      SyncOscillatorNode::process(s, r.inputs.subspan(at * r.in_stride, r.in_stride), c, out);
    });
    if (e >= r.epochs) continue;
    const std::size_t n = r.epochs - e;
    const std::span<float> out = r.signals.subspan(e * r.width + r.first_output);
    if (r.outputs > kOutputs) clear_rows(out.data() + kOutputs, n, r.width, r.outputs - kOutputs);
    still[count++] = {&s, r.inputs.subspan(e * r.in_stride), r.in_stride, c, out, r.width, n};
    if (count == kBatch) {
      step_still(count);
      count = 0;
    }
  }
  step_still(count);
}

// Filter node runs, each limited, through the node's group step eight at
// a time, their outputs past the first cleared, as filter_rows32 renders
// them. A moving run without an overlay through render_settling, then the
// rest still. One under an overlay with each epoch's controls after its
// parameter step (which reads nothing the node writes), as its block
// kernel takes them, unless its run or its controls outgrow the rows kept
// for them, when render_settling steps it epoch by epoch.
void filter_groups(std::span<const runtime::NodeRun32> runs) noexcept {
  constexpr std::size_t kBatch = 8;
  constexpr std::size_t kMovingControls = 4;
  std::array<SvfNode::Rows, kBatch> batch;
  std::array<std::size_t, kBatch> outputs;
  std::array<std::array<float, runtime::kRunEpochs * kMovingControls>, kBatch> controls;
  std::size_t count = 0;
  const auto step_batch = [&batch, &outputs](std::size_t n) {
    SvfNode::process_group(std::span<const SvfNode::Rows>(batch).first(n));
    for (std::size_t i = 0; i < n; ++i) {
      limit_rows(batch[i].out.data(), batch[i].contexts.size(), batch[i].width, outputs[i]);
    }
  };
  for (const runtime::NodeRun32& r : runs) {
    SvfNode& s = *state_of<std::unique_ptr<SvfNode>>(*r.row);
    const std::span<const float> c = r.row->parameters.values32;
    QZ_CHECK(c.size() >= 3 && r.in_stride >= 3 && r.outputs >= 1, "filter node ports");
    std::size_t e = 0;  // the epochs before it rendered
    std::span<const float> from = c;
    std::size_t c_stride = 0;
    if (r.step != nullptr &&
        (r.row->overlay == nullptr || r.epochs > runtime::kRunEpochs || c.size() > kMovingControls)) {
      e = render_settling(r, [&](std::size_t at, std::span<float> out) {
        out[0] = SvfNode::process(s, c, r.inputs.subspan(at * r.in_stride, r.in_stride), r.contexts[at].values[1]);
      });
    } else if (r.step != nullptr) {
      c_stride = c.size();
      float* to = controls[count].data();
      for (std::size_t i = 0; i < r.epochs; ++i) {
        (void)r.step(r.state, i);
        std::copy(c.begin(), c.end(), to + i * c_stride);
      }
      from = std::span<const float>(to, r.epochs * c_stride);
    }
    if (e >= r.epochs) continue;
    const std::size_t n = r.epochs - e;
    const std::span<float> out = r.signals.subspan(e * r.width + r.first_output);
    if (r.outputs > 1) clear_rows(out.data(), n, r.width, r.outputs);
    outputs[count] = r.outputs;
    batch[count++] = {&s,       r.inputs.subspan(e * r.in_stride), r.in_stride, from,
                      c_stride, r.contexts.subspan(e, n),          out,         r.width};
    if (count == kBatch) {
      step_batch(count);
      count = 0;
    }
  }
  step_batch(count);
}

// A voice's run as the node's row kernels take it, from epoch `from` on;
// its transports are not promised to be stepped.
[[gnu::always_inline]] inline NarrowRows rows_of(const runtime::NodeRun32& r, std::size_t from = 0) noexcept {
  return {*r.row,
          r.epochs - from,
          r.inputs.data() + from * r.in_stride,
          r.in_stride,
          r.contexts.data() + from,
          r.signals.data() + from * r.width + r.first_output,
          r.width,
          r.outputs,
          false,
          false,
          r.sample_rate};
}

// A still envelope run whose binary32 law steps one stage from its first
// epoch: a decay under a high gate it held, or a release under a low one.
struct EnvelopeLane {
  EnvelopeAdapter* adapter = nullptr;
  AdsrNarrow* law = nullptr;
  const runtime::NodeRun32* run = nullptr;
  float level = 0.0f;
  std::size_t end = 0;  // where the gate's level ends
  bool high = false;
  std::size_t stop = 0;  // where the lane left the lanes
};

// Lane I of a vector written to *to.
template <int I>
[[gnu::always_inline, gnu::target("avx")]] inline void put_lane(float* to, __m128 v) noexcept {
  const int bits = _mm_extract_ps(v, I);
  std::memcpy(to, &bits, sizeof bits);
}

// The lanes' stage steps side by side, each lane next_narrow's arithmetic
// for its stage in the order stage_run takes it (the same operations, so
// the same bits; no operation is fused: the code is built without
// contraction), until it leaves the stage or its gate's level ends; each
// then goes on alone from there, as envelope_law_rows32 would have, once
// every lane has stopped. A release lane's value snaps to +0 where it
// leaves, as the step's own. When the runs are of one length and one row
// width (a voice group's are), each step writes every lane's row, those of
// the lanes that stopped too: rows of their runs that their own rows after
// the stop write again.
[[gnu::target("avx")]] void envelope_lanes_avx(std::span<EnvelopeLane> lanes) noexcept {
  constexpr std::size_t kLanes = 8;
  const std::size_t n = lanes.size();
  QZ_CHECK(n >= 1 && n <= kLanes, "envelope lanes within a vector");
  alignas(32) std::array<float, kLanes> toward{}, c{}, edge{}, snap{}, scale{}, level{};
  for (std::size_t l = 0; l < n; ++l) {
    const AdsrNarrow& e = *lanes[l].law;
    const bool decay = e.stage == AdsrStage::Decay;
    toward[l] = decay ? e.times.sustain - 0.001f : -0.0001f;
    c[l] = decay ? e.decay : e.release;
    edge[l] = decay ? e.times.sustain : 0.0001f;
    snap[l] = std::bit_cast<float>(decay ? 0u : ~0u);
    scale[l] = lanes[l].level;
    level[l] = e.level;
  }
  const __m256 t = _mm256_load_ps(toward.data()), k = _mm256_load_ps(c.data()), bound = _mm256_load_ps(edge.data());
  const __m256 zeroes = _mm256_load_ps(snap.data()), by = _mm256_load_ps(scale.data());
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  __m256 x = _mm256_load_ps(level.data());
  alignas(32) std::array<float, kLanes> values{}, xs{};
  std::array<float*, kLanes> out{};
  std::array<std::size_t, kLanes> width{};
  std::size_t first_end = std::numeric_limits<std::size_t>::max();
  bool even = true;
  for (std::size_t l = 0; l < n; ++l) {
    out[l] = lanes[l].run->signals.data() + lanes[l].run->first_output;
    width[l] = lanes[l].run->width;
    first_end = std::min(first_end, lanes[l].end);
    even = even && lanes[l].run->epochs == lanes[0].run->epochs && width[l] == width[0];
  }
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 limit = _mm256_set1_ps(kNodeOutputLimit);
  unsigned live = (1u << n) - 1u;
  for (std::size_t i = 0; live != 0; ++i) {
    x = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(t, x), k), x);
    // (Ordered: a NaN stays in its stage.)
    const __m256 leave = _mm256_cmp_ps(x, bound, _CMP_LE_OQ);
    x = _mm256_blendv_ps(x, zero, _mm256_and_ps(leave, zeroes));
    const __m256 v = _mm256_mul_ps(_mm256_min_ps(one, _mm256_max_ps(zero, x)), by);
    _mm256_store_ps(values.data(), v);
    const bool within =
        even && _mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(v, magnitude), limit, _CMP_LE_OQ)) == 0xff;
    if (within && n == kLanes) {
      // Eight rows written from the lanes' registers.
      const std::size_t at = i * width[0];
      const __m128 low = _mm256_castps256_ps128(v), high = _mm256_extractf128_ps(v, 1);
      put_lane<0>(out[0] + at, low);
      put_lane<1>(out[1] + at, low);
      put_lane<2>(out[2] + at, low);
      put_lane<3>(out[3] + at, low);
      put_lane<0>(out[4] + at, high);
      put_lane<1>(out[5] + at, high);
      put_lane<2>(out[6] + at, high);
      put_lane<3>(out[7] + at, high);
    } else if (within) {
      const std::size_t at = i * width[0];
      for (std::size_t l = 0; l < n; ++l) out[l][at] = values[l];
    } else if (even) {
      for (std::size_t l = 0; l < n; ++l) put_limited(out[l][i * width[l]], values[l]);
    } else {
      for (unsigned m = live; m != 0; m &= m - 1) {
        const auto l = static_cast<std::size_t>(std::countr_zero(m));
        put_limited(out[l][i * width[l]], values[l]);
      }
    }
    const unsigned left = static_cast<unsigned>(_mm256_movemask_ps(leave)) & live;
    if (left == 0 && i + 1 < first_end) continue;
    _mm256_store_ps(xs.data(), x);
    first_end = std::numeric_limits<std::size_t>::max();
    for (unsigned m = live; m != 0; m &= m - 1) {
      const auto l = static_cast<std::size_t>(std::countr_zero(m));
      EnvelopeLane& lane = lanes[l];
      const bool leaves = ((left >> l) & 1u) != 0;
      if (!leaves && i + 1 < lane.end) {
        first_end = std::min(first_end, lane.end);
        continue;
      }
      AdsrNarrow& e = *lane.law;
      e.level = xs[l];
      if (leaves) e.stage = e.stage == AdsrStage::Decay ? AdsrStage::Sustain : AdsrStage::Idle;
      live &= ~(1u << l);
      lane.stop = i + 1;
    }
  }
  for (EnvelopeLane& lane : lanes) {
    envelope_law_rows32(*lane.adapter, *lane.law, lane.level, rows_of(*lane.run), lane.stop, lane.end, lane.high);
  }
}

// Envelope node runs, each as its own run renders it. A moving one as the
// voice steps it: epoch by epoch after each parameter step until, without
// an overlay, its smoothers settle, the rest still. Still runs whose
// binary32 law steps a decay or a release from their first epoch (as
// envelope_law_rows32 would find them there) go in lanes, eight at a time,
// when two or more do; the others each through the node's own rows.
void envelope_groups(std::span<const runtime::NodeRun32> runs) noexcept {
  constexpr std::size_t kLanes = 8;
  std::array<EnvelopeLane, kLanes> lanes{};
  std::size_t count = 0;
  const auto step_lanes = [&lanes](std::size_t n) {
    if (n == 1) {
      EnvelopeLane& lane = lanes[0];
      envelope_law_rows32(*lane.adapter, *lane.law, lane.level, rows_of(*lane.run));
    } else if (n > 1) {
      envelope_lanes_avx(std::span<EnvelopeLane>(lanes).first(n));
    }
  };
  for (const runtime::NodeRun32& r : runs) {
    NodeStorageRow& row = *r.row;
    QZ_CHECK(r.outputs >= 1 && r.in_stride >= 1, "envelope node ports");
    const NarrowRows whole = rows_of(r);
    if (r.step != nullptr) {
      for (std::size_t e = 0; e < r.epochs; ++e) {
        if (e > 0 && row.overlay == nullptr && !smoothing(row)) {
          envelope_rows32(rows_of(r, e));
          break;
        }
        const bool changed = r.step(r.state, e);
        (void)runtime::render_node(row, r.inputs.subspan(e * r.in_stride, r.in_stride), changed, r.contexts[e], false,
                                   r.sample_rate, r.signals.subspan(e * r.width + r.first_output, r.outputs), nullptr);
      }
      continue;
    }
    auto& s = state_of<EnvelopeAdapter>(row);
    auto* law = std::get_if<AdsrNarrow>(&s.envelope.law);
    const std::span<const float> c = row.parameters.values32;
    QZ_CHECK(c.size() >= 5, "envelope node ports");
    const bool high = r.epochs > 0 && r.inputs[0] >= 0.5f;  // NaN is low
    const bool joins =
        kAvxLanes && law != nullptr && row.overlay == nullptr && r.epochs > 0 &&
        (high ? s.gate_memory != 0 && law->stage == AdsrStage::Decay
              : law->stage == AdsrStage::Release || (s.gate_memory != 0 && law->stage != AdsrStage::Idle));
    if (!joins) {
      envelope_rows32(whole);
      continue;
    }
    // What envelope_rows_of and the first pass of envelope_law_rows32 do
    // before the stage's step.
    clear_after_first(whole);
    if (!high) law->stage = AdsrStage::Release;
    s.gate_memory = high ? 1 : 0;
    lanes[count++] = {&s, law, &r, c[4], gate_stretch(whole, 0, high), high};
    if (count == kLanes) {
      step_lanes(count);
      count = 0;
    }
  }
  step_lanes(count);
}

}  // namespace

// Ladders: ladder32 of each run epoch by epoch across the runs, each epoch
// after its parameter step; runs whose parameters stand still through the
// node's run step. State-variable filters: state_variable_groups.
// Sync oscillators: sync_oscillator_groups. Filter nodes: filter_groups.
// A kernel reads only its gathered inputs and a parameter
// step never reads the node's own outputs, so every run's outputs may be
// limited after all of them have rendered.
void runtime::render_groups(std::span<const NodeRun32> runs) noexcept {
  constexpr std::size_t kMostRuns = 64;
  QZ_CHECK(runs.size() <= kMostRuns, "node group within its lanes");
  std::size_t epochs = 0;
  for (const NodeRun32& r : runs) {
    QZ_CHECK(groups(*r.row) && r.row->state.family == runs[0].row->state.family && r.contexts.size() >= r.epochs &&
                 (r.epochs == 0 || ((r.epochs - 1) * r.in_stride + r.in_stride <= r.inputs.size() &&
                                    (r.epochs - 1) * r.width + r.first_output + r.outputs <= r.signals.size())),
             "node run rows within their storage");
    epochs = std::max(epochs, r.epochs);
  }
  // The upper halves cleared as before a run kernel: the group steps and
  // their library calls are baseline code too.
  if (kClearUpperHalves) clear_upper_halves();
  if (!runs.empty() && runs[0].row->state.family == NodeFamily::state_variable) {
    state_variable_groups(runs);
    return;
  }
  if (!runs.empty() && runs[0].row->state.family == NodeFamily::sync_oscillator) {
    sync_oscillator_groups(runs);
    return;
  }
  if (!runs.empty() && runs[0].row->state.family == NodeFamily::filter) {
    filter_groups(runs);
    return;
  }
  if (!runs.empty() && runs[0].row->state.family == NodeFamily::envelope) {
    envelope_groups(runs);
    return;
  }
  // The ladder writes each of its outputs, so they are not cleared first.
  // Still runs, eight at a time, through the node's run step, which steps
  // the filters several epochs at a time.
  const bool still = std::all_of(runs.begin(), runs.end(), [](const NodeRun32& r) { return r.step == nullptr; });
  if (still) {
    constexpr std::size_t kRunLanes = 8;
    std::array<LadderNode::RunLane, kRunLanes> run_lanes;
    for (std::size_t at = 0; at < runs.size(); at += kRunLanes) {
      const std::size_t count = std::min(kRunLanes, runs.size() - at);
      for (std::size_t i = 0; i < count; ++i) {
        const NodeRun32& r = runs[at + i];
        run_lanes[i] = {state_of<std::unique_ptr<LadderNode>>(*r.row).get(),
                        r.inputs,
                        r.in_stride,
                        r.row->parameters.values32,
                        r.contexts,
                        r.signals.subspan(r.first_output),
                        r.width,
                        r.outputs,
                        r.epochs};
      }
      LadderNode::process_run(std::span<const LadderNode::RunLane>(run_lanes).first(count));
    }
    for (const NodeRun32& r : runs) limit_rows(r.signals.data() + r.first_output, r.epochs, r.width, r.outputs);
    return;
  }
  // Otherwise the nodes' states once for every epoch, each epoch's lanes
  // after their parameter steps.
  std::array<LadderNode*, kMostRuns> states;
  for (std::size_t i = 0; i < runs.size(); ++i) states[i] = state_of<std::unique_ptr<LadderNode>>(*runs[i].row).get();
  std::array<LadderNode::Lane, kMostRuns> lanes;
  for (std::size_t e = 0; e < epochs; ++e) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const NodeRun32& r = runs[i];
      if (e >= r.epochs) continue;
      if (r.step != nullptr) (void)r.step(r.state, e);
      lanes[count++] = {states[i], r.inputs.subspan(e * r.in_stride, r.in_stride), r.row->parameters.values32,
                        &r.contexts[e], r.signals.subspan(e * r.width + r.first_output, r.outputs)};
    }
    LadderNode::process_group(std::span<const LadderNode::Lane>(lanes).first(count));
  }
  for (const NodeRun32& r : runs) limit_rows(r.signals.data() + r.first_output, r.epochs, r.width, r.outputs);
}

bool runtime::operator_groups(const NodeStorageRow& row) noexcept {
  if (row.state.family != NodeFamily::fm_legacy || row.overlay || row.parameters.active_mask != 0 ||
      row.parameters.extended_active != 0) {
    return false;
  }
  const auto* s = std::get_if<FmOperatorSource>(&row.state.kernel);
  return s != nullptr && !s->reconstructed;
}

void runtime::render_operator_groups(std::span<const NodeRun32> runs) noexcept {
  constexpr std::size_t kLanes = FmOperatorSource::kGroupRuns;
  if (kClearUpperHalves) clear_upper_halves();
  for (std::size_t at = 0; at < runs.size(); at += kLanes) {
    const std::span<const NodeRun32> group = runs.subspan(at, std::min(kLanes, runs.size() - at));
    std::size_t epochs = 0;
    for (const NodeRun32& r : group) {
      QZ_CHECK(operator_groups(*r.row) && r.step == nullptr && r.outputs == 1 && r.in_stride >= 4 &&
                   (r.epochs == 0 || ((r.epochs - 1) * r.in_stride + r.in_stride <= r.inputs.size() &&
                                      (r.epochs - 1) * r.width + r.first_output + 1 <= r.signals.size())),
               "operator run rows within their storage");
      epochs = std::max(epochs, r.epochs);
    }
    std::array<FmOperatorSource::Run, kLanes> lanes;
    for (std::size_t first = 0; first < epochs; first += kPartialRun) {
      std::size_t count = 0;
      for (const NodeRun32& r : group) {
        if (first >= r.epochs) continue;
        const std::size_t n = std::min(kPartialRun, r.epochs - first);
        // Written into the rows and limited as render_run writes them.
        lanes[count++] = {&state_of<FmOperatorSource>(*r.row),
                          r.inputs.subspan(first * r.in_stride, n * r.in_stride),
                          r.in_stride,
                          r.row->parameters.values32,
                          r.sample_rate,
                          r.signals.subspan(first * r.width + r.first_output),
                          n,
                          r.width};
      }
      FmOperatorSource::process_runs(std::span<const FmOperatorSource::Run>(lanes).first(count));
    }
  }
}

bool wide_dispatch::groups(const NodeStorageRow& row) noexcept {
  if (row.state.family == NodeFamily::oscillator) {
    const auto* s = std::get_if<OscillatorNodeState>(&row.state.kernel);
    return s != nullptr && wide_oscillator(*s);
  }
  return row.state.family == NodeFamily::ladder_numerics && !row.parameters.values64.empty();
}

namespace {

// oscillator_run64 of each run (still or moving controls), the phases of
// up to four runs stepped side by side through each chunk. A run's
// controls, phase and samples are its own, in its own order.
void oscillator_groups(std::span<const wide_dispatch::NodeRun> runs) noexcept {
  constexpr std::size_t kLanes = 4;
  std::array<OscillatorChunk, kLanes> chunks;
  std::array<PhaseRun, kLanes> phases;
  for (std::size_t at = 0; at < runs.size(); at += kLanes) {
    const std::span<const wide_dispatch::NodeRun> group = runs.subspan(at, std::min(kLanes, runs.size() - at));
    std::size_t epochs = 0;
    for (const wide_dispatch::NodeRun& r : group) epochs = std::max(epochs, r.epochs);
    const auto wide_run = [](const wide_dispatch::NodeRun& r) {
      return WideRun{*r.row,    r.epochs, r.inputs,       r.in_stride, r.contexts, false, 0.0f,
                     r.signals, r.width,  r.first_output, r.outputs,   {},         {},    r.moving};
    };
    for (std::size_t first = 0; first < epochs; first += kPartialRun) {
      std::size_t lanes = 0;
      for (std::size_t j = 0; j < group.size(); ++j) {
        const wide_dispatch::NodeRun& r = group[j];
        if (first >= r.epochs) continue;
        const std::size_t count = std::min(kPartialRun, r.epochs - first);
        OscillatorChunk& chunk = chunks[j];
        oscillator_controls(wide_run(r), first, count, chunk);
        phases[lanes++] = {
            &state_of<OscillatorNodeState>(*r.row).phase, std::span<const double>(chunk.frequencies).first(count),
            std::span<const double>(chunk.widths).first(count), std::span<double>(chunk.samples).first(count)};
      }
      phase::render_runs(std::span<const PhaseRun>(phases).first(lanes));
      for (std::size_t j = 0; j < group.size(); ++j) {
        const wide_dispatch::NodeRun& r = group[j];
        if (first >= r.epochs) continue;
        const std::size_t count = std::min(kPartialRun, r.epochs - first);
        const OscillatorChunk& chunk = chunks[j];
        const bool narrow_samples = state_of<OscillatorNodeState>(*r.row).numerics == OscillatorNumerics::wide_narrow;
        put_oscillator_samples(wide_run(r), first, std::span<const double>(chunk.samples).first(count), narrow_samples,
                               [&chunk](std::size_t e) { return chunk.levels[e]; });
      }
    }
  }
}

}  // namespace

// Oscillators: their runs with the phases side by side. Ladders:
// wide_epochs of each run (each_epoch for moving parameters), epoch by
// epoch across the runs. A kernel reads only its gathered inputs and a
// parameter step never reads the node's own outputs, so every run's
// outputs may be limited after all of them have rendered.
void wide_dispatch::render_groups(std::span<const NodeRun> runs) noexcept {
  constexpr std::size_t kMostRuns = 64;
  QZ_CHECK(runs.size() <= kMostRuns, "node group within its lanes");
  std::size_t epochs = 0;
  for (const NodeRun& r : runs) {
    QZ_CHECK(groups(*r.row) && r.row->state.family == runs[0].row->state.family && r.contexts.size() >= r.epochs &&
                 (r.epochs == 0 || ((r.epochs - 1) * r.in_stride + r.in_stride <= r.inputs.size() &&
                                    (r.epochs - 1) * r.width + r.first_output + r.outputs <= r.signals.size())),
             "node run rows within their storage");
    epochs = std::max(epochs, r.epochs);
  }
  if (kClearUpperHalves) clear_upper_halves();
  if (!runs.empty() && runs[0].row->state.family == NodeFamily::oscillator) {
    oscillator_groups(runs);
    return;
  }
  std::array<PreciseLadderNode::Lane, kMostRuns> lanes;
  for (std::size_t e = 0; e < epochs; ++e) {
    std::size_t count = 0;
    for (const NodeRun& r : runs) {
      if (e >= r.epochs) continue;
      if (r.moving.step != nullptr) (void)r.moving.step(r.moving.state, e);
      const std::span<double> out = r.signals.subspan(e * r.width + r.first_output, r.outputs);
      clear_all(out);
      lanes[count++] = {state_of<std::unique_ptr<PreciseLadderNode>>(*r.row).get(), r.row->parameters.values64,
                        r.inputs.subspan(e * r.in_stride, r.in_stride), &r.contexts[e], out};
    }
    PreciseLadderNode::process_group(std::span<const PreciseLadderNode::Lane>(lanes).first(count));
  }
  for (const NodeRun& r : runs) limit_rows(r.signals.data() + r.first_output, r.epochs, r.width, r.outputs);
}

}  // namespace qz::synth
