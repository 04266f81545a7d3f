/*
 * Computes FM operator samples by turning key-tuned frequencies into phase steps, then phases into
 * sine arguments, then sines scaled by the level. The single-sample form sets the arithmetic; the
 * run form and the four-lane form repeat its operations in the same order, so a source can move
 * between them from one block to the next. A source holding a reconstructed block is stepped one
 * sample at a time through that block. A group of runs shares the vector path for the epochs
 * common to all four, then finishes each run alone from the phase left in its source.
 */
#include "synth-core/modular/runtime/fm_node.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <immintrin.h>

#include "base/check.hpp"
#include "synth-core/modular/runtime/fm_lanes.hpp"
#include "filter-core/elementary/sine.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/kernels/phase/phase.hpp"
#include "synth-core/modular/runtime/output_limit.hpp"

namespace qz::synth {

// A default source holds no reconstructed block, so start_note sets just the plain phase here.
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
  // Mirrors the start phase as the state settled it; from here on process steps the block and
  // leaves this field alone.
  s.phase = s.reconstructed->history.phase;
  return s;
}

void FmOperatorSource::start_note(FmOperatorSource& s, double start_phase) noexcept {
  s.phase = std::isfinite(start_phase) ? phase::wrap(start_phase) : 0.0;
  // A remainder can round up to exactly 1.0, which lies outside [0, 1); it is the same point of
  // the cycle as 0.
  if (s.phase >= 1.0) s.phase = 0.0;
  if (s.reconstructed) s.reconstructed->start_note(s.phase);
}

void FmOperatorSource::copy_checkpoint(FmOperatorSource& twin, const FmOperatorSource& source) noexcept {
  // The law is fixed when a source is built, so a copy may change its state but not its kind.
  // Assigning a temporary moves instead and skips this check.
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
  // At 48000 the bounds are -21600 and 21600, so one step moves the phase by at most 0.45 of a
  // cycle either way.
  const float lo = -0.45f * sample_rate;
  const float hi = 0.45f * sample_rate;
  // std::clamp needs ordered bounds; a negative or NaN rate fails here.
  QZ_CHECK(lo <= hi, "FM operator frequency bounds");
  const float f = std::clamp(tuning::key_frequency(s.tuning, in, c), lo, hi);
  if (s.reconstructed) {
    // The product is taken in binary64, and the level goes into the step with it instead of
    // scaling the result afterwards.
    const double modulation = static_cast<double>(c[4]) * static_cast<double>(in[3]);
    return static_cast<float>(ReconstructedFm::step(*s.reconstructed, {modulation, f, c[3], 0.0f}));
  }
  // The argument comes from the phase before the step, so the first sample after start_note sounds
  // at the start phase itself.
  const double argument = plain_step(s.phase, f, static_cast<double>(sample_rate), static_cast<double>(c[4]), in[3]);
  return static_cast<float>(filter::elementary::sine(argument)) * c[3];
}

void FmOperatorSource::process_run(FmOperatorSource& s, std::span<const float> in, std::size_t stride,
                                   std::span<const float> c, float sample_rate, std::span<float> out) noexcept {
  const std::size_t count = out.size();
  QZ_CHECK(stride >= 4 && c.size() >= 5 && in.size() >= count * stride, "FM operator node ports");
  if (s.reconstructed) {
    // Each reconstructed step depends on the history left by the one before, so these epochs go
    // through process in order.
    for (std::size_t e = 0; e < count; ++e) out[e] = process(s, in.subspan(e * stride, stride), c, sample_rate);
    return;
  }
  const float lo = -0.45f * sample_rate;
  const float hi = 0.45f * sample_rate;
  QZ_CHECK(lo <= hi, "FM operator frequency bounds");
  const double rate = static_cast<double>(sample_rate);
  const double index = static_cast<double>(c[4]);
  const float level = c[3];
  // Bounds the stack buffers whatever the run length: 70 epochs go as 32, 32 and 6.
  constexpr std::size_t kChunk = 32;
  std::array<float, kChunk> frequencies;
  std::array<double, kChunk> increments;
  std::array<double, kChunk> arguments;
  const __m128 bound_lo = _mm_set1_ps(lo);
  const __m128 bound_hi = _mm_set1_ps(hi);
  const __m128d rates = _mm_set1_pd(rate);
  std::array<double, kChunk> values;
  // The phase runs in a local across all chunks and returns to the source once, after the last; a
  // run of no epochs leaves it unchanged.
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
      // A vector holds two doubles, so the upper two frequencies are moved down before they are
      // widened.
      _mm_storeu_pd(increments.data() + e + 2, _mm_div_pd(_mm_cvtps_pd(_mm_movehl_ps(f, f)), rates));
    }
    // The one to three epochs left over: with n = 6 the lanes take 0 to 3 and this loop takes 4
    // and 5.
    for (; e < n; ++e) increments[e] = static_cast<double>(std::clamp(frequencies[e], lo, hi)) / rate;
    // This loop stays scalar because each phase needs the one before it. plain_advance updates phi
    // and returns its old value, which the argument uses.
    for (e = 0; e < n; ++e) {
      arguments[e] = plain_argument(plain_advance(phi, increments[e]), index, rows[e * stride + 3]);
    }
    filter::elementary::sine_run(std::span<const double>(arguments).first(n), std::span<double>(values).first(n));
    // Narrowed to float before the level is applied, as in process; scaling in double first could
    // round differently.
    for (e = 0; e < n; ++e) out[first + e] = static_cast<float>(values[e]) * level;
  }
  s.phase = phi;
}

namespace {

constexpr std::size_t kLanes = FmOperatorSource::kGroupRuns;
constexpr std::size_t kChunk = 32;

// What a lane keeps through its chunks.
struct LaneStep {
  double phase = 0.0;
  double rate = 48000.0;
  double index = 0.0;
  float level = 0.0f;
  float lo = 0.0f;
  float hi = 0.0f;
};

// Epoch e of four_lanes: the four lanes' phases stepped with their
// frequencies `f`, and the epoch's arguments (the phase modulation port,
// the fourth input, read from each lane's rows `in`).
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void lanes_step(__m256d& phase, std::size_t e, __m128 f,
                                                                       const float* const (&in)[kLanes],
                                                                       const std::size_t (&strides)[kLanes], __m128 lo,
                                                                       __m128 hi, __m256d rate, __m256d index,
                                                                       double* arguments) noexcept {
  // Held apart from phase until the arguments are stored, since they need the phase before the
  // step.
  const __m256d sum = fm_lanes::next_phases(phase, f, lo, hi, rate);
  const __m128 modulation =
      _mm_setr_ps(in[0][e * strides[0]], in[1][e * strides[1]], in[2][e * strides[2]], in[3][e * strides[3]]);
  // Epoch e of lane j lands at e * 4 + j, so epoch 2 of lane 1 is element 9. The products and the
  // sum are written separately, in plain_argument's order, because a fused operation rounds once
  // and may change the last bit.
  _mm256_store_pd(arguments + e * kLanes, _mm256_add_pd(_mm256_mul_pd(index, _mm256_cvtps_pd(modulation)),
                                                        _mm256_mul_pd(_mm256_set1_pd(2.0 * std::numbers::pi), phase)));
  phase = sum;
}

// `n` epochs (up to kChunk) of four plain-law runs from epoch `first`,
// their frequencies given: process_run's operations four lanes to a vector
// (a phase sum outside [0, 1) wraps lane by lane), the phases left in
// `steps`.
[[gnu::target("avx2,fma")]] void four_lanes(std::span<const FmOperatorSource::Run> runs,
                                            std::array<LaneStep, kLanes>& steps,
                                            const std::array<std::array<float, kChunk>, kLanes>& frequencies,
                                            std::size_t first, std::size_t n) noexcept {
  const __m256d rate = _mm256_setr_pd(steps[0].rate, steps[1].rate, steps[2].rate, steps[3].rate);
  const __m256d index = _mm256_setr_pd(steps[0].index, steps[1].index, steps[2].index, steps[3].index);
  const __m128 lo = _mm_setr_ps(steps[0].lo, steps[1].lo, steps[2].lo, steps[3].lo);
  const __m128 hi = _mm_setr_ps(steps[0].hi, steps[1].hi, steps[2].hi, steps[3].hi);
  const __m128 level = _mm_setr_ps(steps[0].level, steps[1].level, steps[2].level, steps[3].level);
  __m256d phase = _mm256_setr_pd(steps[0].phase, steps[1].phase, steps[2].phase, steps[3].phase);
  alignas(32) std::array<double, kLanes * kChunk> arguments;
  // Each pointer starts at the phase modulation port of epoch `first`: with stride 4 and first =
  // 32 that is element 131. lanes_step then counts epochs from 0 within the chunk.
  const float* const in[kLanes] = {
      runs[0].in.data() + first * runs[0].stride + 3, runs[1].in.data() + first * runs[1].stride + 3,
      runs[2].in.data() + first * runs[2].stride + 3, runs[3].in.data() + first * runs[3].stride + 3};
  const std::size_t strides[kLanes] = {runs[0].stride, runs[1].stride, runs[2].stride, runs[3].stride};
  // Four epochs' frequencies a pass, the lanes' rows transposed.
  std::size_t e = 0;
  for (; e + 4 <= n; e += 4) {
    __m128 f0 = _mm_loadu_ps(frequencies[0].data() + e), f1 = _mm_loadu_ps(frequencies[1].data() + e);
    __m128 f2 = _mm_loadu_ps(frequencies[2].data() + e), f3 = _mm_loadu_ps(frequencies[3].data() + e);
    // Before this, f1 holds four epochs of lane 1; after it, f1 holds epoch e + 1 of all four
    // lanes. The steps below must run in epoch order, as each hands its phases to the next.
    _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
    lanes_step(phase, e, f0, in, strides, lo, hi, rate, index, arguments.data());
    lanes_step(phase, e + 1, f1, in, strides, lo, hi, rate, index, arguments.data());
    lanes_step(phase, e + 2, f2, in, strides, lo, hi, rate, index, arguments.data());
    lanes_step(phase, e + 3, f3, in, strides, lo, hi, rate, index, arguments.data());
  }
  for (; e < n; ++e) {
    lanes_step(phase, e, _mm_setr_ps(frequencies[0][e], frequencies[1][e], frequencies[2][e], frequencies[3][e]), in,
               strides, lo, hi, rate, index, arguments.data());
  }
  const std::span<double> values = std::span<double>(arguments).first(n * kLanes);
  // The sines overwrite their arguments, and only the n * 4 elements filled above are read.
  filter::elementary::sine_run(values, values);
  float* const out0 = runs[0].out.data() + first * runs[0].out_stride;
  float* const out1 = runs[1].out.data() + first * runs[1].out_stride;
  float* const out2 = runs[2].out.data() + first * runs[2].out_stride;
  float* const out3 = runs[3].out.data() + first * runs[3].out_stride;
  // Clears the sign bit, so one comparison covers both ends of the limit.
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 limit = _mm_set1_ps(kNodeOutputLimit);
  alignas(16) std::array<float, kLanes> out;
  for (e = 0; e < n; ++e) {
    __m128 v = _mm_mul_ps(_mm256_cvtpd_ps(_mm256_load_pd(arguments.data() + e * kLanes)), level);
    // (Values within the limit keep their bits.)
    if (_mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(v, magnitude), limit)) != 0xf) {
      // One lane past the limit sends all four through the scalar limiter. A NaN fails the ordered
      // comparison and comes here too.
      _mm_store_ps(out.data(), v);
      for (float& x : out) x = output_limit::limited(x);
      v = _mm_load_ps(out.data());
    }
    // Each lane's value stored from the vector.
    _mm_store_ss(out0 + e * runs[0].out_stride, v);
    // Lanes 1, 2 and 3 are each brought down to element 0, the one _mm_store_ss writes.
    _mm_store_ss(out1 + e * runs[1].out_stride, _mm_shuffle_ps(v, v, 1));
    _mm_store_ss(out2 + e * runs[2].out_stride, _mm_movehl_ps(v, v));
    _mm_store_ss(out3 + e * runs[3].out_stride, _mm_shuffle_ps(v, v, 3));
  }
  alignas(32) std::array<double, kLanes> next;
  _mm256_store_pd(next.data(), phase);
  for (std::size_t j = 0; j < kLanes; ++j) steps[j].phase = next[j];
}

// Before this file's dynamic initialisation every run is taken alone,
// which gives the same bits.
const bool kFourLanes = cpu::features().avx2 && cpu::features().fma;

}  // namespace

void FmOperatorSource::process_runs(std::span<const Run> runs) noexcept { process_runs(runs, kFourLanes); }

void FmOperatorSource::process_runs(std::span<const Run> runs, bool four_lanes_on) noexcept {
  QZ_CHECK(runs.size() <= kGroupRuns, "FM operator group within its lanes");
  // Entering four_lanes on a processor without these instructions would fault, so a caller can
  // turn the lanes off but cannot force them on.
  QZ_CHECK(!four_lanes_on || kFourLanes, "the four-lane FM operator step needs AVX2 with FMA");
  for (const Run& r : runs) {
    // The last value must fall inside `out`: 4 epochs at out_stride 3 end at index 9 and need 10
    // elements. A run of no epochs may have an empty `out`.
    QZ_CHECK(r.source != nullptr && r.stride >= 4 && r.c.size() >= 5 && r.in.size() >= r.epochs * r.stride &&
                 r.out_stride >= 1 && (r.epochs == 0 || (r.epochs - 1) * r.out_stride < r.out.size()),
             "FM operator node ports");
  }
  std::size_t common = 0;
  if (four_lanes_on && runs.size() == kLanes) {
    common = runs[0].epochs;
    for (const Run& r : runs) {
      // Once 0, `common` stays 0 through the later minimums, so one reconstructed source sends the
      // whole group to the single-run loop.
      if (r.source->reconstructed) common = 0;
      common = std::min(common, r.epochs);
    }
  }
  if (common > 0) {
    std::array<LaneStep, kLanes> steps;
    std::array<std::array<float, kChunk>, kLanes> frequencies;
    for (std::size_t j = 0; j < kLanes; ++j) {
      const Run& r = runs[j];
      const float lo = -0.45f * r.sample_rate;
      const float hi = 0.45f * r.sample_rate;
      QZ_CHECK(lo <= hi, "FM operator frequency bounds");
      // Each lane works on its own copy of the phase. This is why the sources must be distinct:
      // two lanes on one source would start from the same phase, and the later write would win.
      steps[j] = {r.source->phase, static_cast<double>(r.sample_rate), static_cast<double>(r.c[4]), r.c[3], lo, hi};
    }
    for (std::size_t first = 0; first < common; first += kChunk) {
      const std::size_t n = std::min(kChunk, common - first);
      for (std::size_t j = 0; j < kLanes; ++j) {
        const Run& r = runs[j];
        tuning::key_frequencies(r.source->tuning, r.in.subspan(first * r.stride, n * r.stride), r.stride, r.c,
                                std::span<float>(frequencies[j]).first(n));
      }
      four_lanes(runs, steps, frequencies, first, n);
    }
    // Must come before the loop below, where process_run resumes from source->phase.
    for (std::size_t j = 0; j < kLanes; ++j) runs[j].source->phase = steps[j].phase;
  }
  // The epochs past those all four take, and runs taken alone.
  std::array<float, kChunk> values;
  for (const Run& r : runs) {
    // With runs of 100, 64, 80 and 90 epochs, `common` is 64; the first run continues here with 32
    // epochs from 64 and 4 from 96, and the second has none left.
    for (std::size_t first = common; first < r.epochs; first += kChunk) {
      const std::size_t n = std::min(kChunk, r.epochs - first);
      process_run(*r.source, r.in.subspan(first * r.stride, n * r.stride), r.stride, r.c, r.sample_rate,
                  std::span<float>(values).first(n));
      // process_run writes adjacent, unlimited values, so the spacing and the output limit are
      // applied here; four_lanes has already done both for its epochs.
      for (std::size_t e = 0; e < n; ++e) r.out[(first + e) * r.out_stride] = output_limit::limited(values[e]);
    }
  }
}

}  // namespace qz::synth
