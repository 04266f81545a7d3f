#include "synth-core/modular/runtime/wavetable_node.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include <immintrin.h>

#include "base/check.hpp"
#include "synth-core/kernels/phase/phase.hpp"
#include "synth-core/modular/compile/wavetable_bank.hpp"
#include "synth-core/modular/runtime/moment_source.hpp"

namespace qz::synth {

WavetableSource::WavetableSource() noexcept = default;
WavetableSource::WavetableSource(WavetableSource&&) noexcept = default;
WavetableSource& WavetableSource::operator=(WavetableSource&&) noexcept = default;
WavetableSource::~WavetableSource() = default;

WavetableSource& WavetableSource::operator=(const WavetableSource& source) noexcept {
  if (this != &source) {
    MomentSource::copy_checkpoint(*this, source);
    run_choice = source.run_choice;  // made for the bank just copied
  }
  return *this;
}

WavetableSource WavetableSource::make(float start_phase) noexcept {
  WavetableSource s;
  start_note(s, static_cast<double>(start_phase));
  return s;
}

void WavetableSource::start_note(WavetableSource& s, double start_phase) noexcept {
  s.phase = std::isfinite(start_phase) ? phase::wrap(start_phase) : 0.0;
  if (s.phase >= 1.0) s.phase = 0.0;  // a tiny negative remainder rounds up to 1
  if (s.moment) MomentSource::start_note(s.moment->state, start_phase);
}

namespace {

// The samples a run steps and reads at a time.
constexpr std::size_t kRunPart = 32;

// Before this file's dynamic initialisation the plain form is used, which
// gives the same results.
const WavetableKernel kBest = best_wavetable_kernel();

// What a sample's step takes from the controls and the rate.
struct StepLaw {
  float lo = 0.0f;  // the frequency bounds, +/-0.45 x rate
  float hi = 0.0f;
  double rate = 0.0;
  double index = 0.0;  // of the phase modulation
  float position = 0.0f;

  StepLaw(std::span<const float> c, float sample_rate) noexcept
      : lo(-0.45f * sample_rate),
        hi(0.45f * sample_rate),
        rate(static_cast<double>(sample_rate)),
        index(static_cast<double>(c[7])),
        position(c[4]) {
    QZ_CHECK(lo <= hi, "wavetable frequency bounds");
  }
};

struct Step {
  double read_phase = 0.0;
  float frequency = 0.0f;
  float position = 0.0f;
};

// The phase after `phi` advanced by `increment`, as `advance` keeps it.
inline double next_phase(double phi, double increment) noexcept {
  double next = phi + increment;
  if (!(next >= 0.0 && next < 1.0)) next = phase::wrap(next);  // which keeps a phase in [0, 1)
  if (!(next < 1.0) || !(next >= 0.0)) next = 0.0;             // a NaN frequency or a remainder rounding up to 1
  return next;
}

// One sample's phase advance at the key-tuned frequency `key`.
inline Step advance(WavetableSource& s, const StepLaw& law, float key, const float* in) noexcept {
  const float f = std::clamp(key, law.lo, law.hi);
  const double phi = s.phase;
  s.phase = next_phase(phi, static_cast<double>(f) / law.rate);
  const double read_phase = phi + law.index * static_cast<double>(in[3]) / (2.0 * std::numbers::pi);
  return {read_phase, f, law.position + in[4]};
}

// A part's samples as `advance` and the frame pick take them, apart from
// the phase, which runs in turn: per sample the frequency held to the
// bounds, its phase increment, the phase modulation's offset and the frame
// position. Each sample's operations are independent of the others', so a
// vector of samples gives each the bits of its own scalar steps.
struct PartSteps {
  std::array<float, kRunPart> frequencies;
  std::array<double, kRunPart> increments;
  std::array<double, kRunPart> offsets;
  std::array<float, kRunPart> positions;
};

// The key tuning of a part whose offsets all keep the cache's bits, as
// tuning::key_frequencies gives it then: the cache's ratio for every sample.
struct PartTuning {
  float offset = 0.0f;  // c[2] / 100 + c[1], to which the input is added
  float ratio = 0.0f;   // c[0]
  std::uint32_t offset_bits = 0;
  float offset_ratio = 0.0f;

  PartTuning(const TuningCache& cache, std::span<const float> c) noexcept
      : offset(c[2] / 100.0f + c[1]), ratio(c[0]), offset_bits(cache.offset_bits), offset_ratio(cache.ratio) {}
};

// With `Tuned` the keys are tuned here and the result is zero unless some
// offset's bits differ from the cache's (whose keys must then be tuned in
// turn and the steps taken again); without, the keys are given.
// Samples `from` ..< n of the part.
template <bool Tuned>
[[gnu::always_inline]] inline std::uint32_t part_steps(const StepLaw& law, const PartTuning& tuning, const float* keys,
                                                       const float* in, std::size_t stride, std::size_t n, PartSteps& p,
                                                       std::size_t from = 0) noexcept {
  const float lo = law.lo;
  const float hi = law.hi;
  const double rate = law.rate;
  const double index = law.index;
  const float position = law.position;
  std::uint32_t moved = 0;
  for (std::size_t e = from; e < n; ++e) {
    const float* x = in + e * stride;
    float key = 0.0f;
    if constexpr (Tuned) {
      // std::clamp's order: a NaN offset passes through.
      const float t = tuning.offset + x[1];
      const float s = t < -192.0f ? -192.0f : (192.0f < t ? 192.0f : t);
      moved |= std::bit_cast<std::uint32_t>(s) ^ tuning.offset_bits;
      key = ((tuning.ratio * x[0]) * tuning.offset_ratio) + x[2];
    } else {
      key = keys[e];
    }
    // std::clamp's order: a NaN key passes through.
    const float f = key < lo ? lo : (hi < key ? hi : key);
    p.frequencies[e] = f;
    p.increments[e] = static_cast<double>(f) / rate;
    p.offsets[e] = index * static_cast<double>(x[3]) / (2.0 * std::numbers::pi);
    p.positions[e] = position + x[4];
  }
  return moved;
}

// pick_wavetable_frames of each position of `count` frames (1 ..= 32):
// the weights, and whether every pick is the pair from frame `i`.
[[gnu::always_inline]] inline bool part_picks(const float* positions, std::size_t n, std::size_t count, std::size_t i,
                                              float* mixes) noexcept {
  const double last = static_cast<double>(count - 1);
  const auto first = static_cast<std::int32_t>(i);
  std::int32_t moved = 0;
  for (std::size_t e = 0; e < n; ++e) {
    float p = positions[e];
    p = std::fabs(p) <= std::numeric_limits<float>::max() ? p : 0.0f;  // std::isfinite
    p = p < 0.0f ? 0.0f : (1.0f < p ? 1.0f : p);
    const double x = static_cast<double>(p) * last;
    // x lies in 0 ..= 31: truncation is the floor.
    const auto k = static_cast<std::int32_t>(x);
    mixes[e] = static_cast<float>(x - static_cast<double>(k));
    moved |= k ^ first;
  }
  return moved == 0;
}

// The read phases of a part from `phi` (each phase plus its modulation
// offset) as next_phase steps the phase, and the phase after them.
double part_phases_plain(double phi, const PartSteps& p, std::size_t n, double* phases) noexcept {
  for (std::size_t e = 0; e < n; ++e) {
    phases[e] = phi + p.offsets[e];
    phi = next_phase(phi, p.increments[e]);
  }
  return phi;
}

// Eight steps of rising increments whose first sum is not negative and
// whose last is below 1 wrap at none of them, so their sums are the
// phases, and the offsets are added four at a time; any other eight and the
// last steps take the plain form.
[[gnu::target("avx2")]] double part_phases_avx2(double phi, const PartSteps& p, std::size_t n,
                                                double* phases) noexcept {
  const __m256d zero = _mm256_setzero_pd();
  std::size_t e = 0;
  for (; e + 8 <= n; e += 8) {
    const double* increments = p.increments.data() + e;
    const __m256d rising = _mm256_and_pd(_mm256_cmp_pd(_mm256_loadu_pd(increments), zero, _CMP_GE_OQ),
                                         _mm256_cmp_pd(_mm256_loadu_pd(increments + 4), zero, _CMP_GE_OQ));
    const double q1 = phi + increments[0];
    const double q2 = q1 + increments[1];
    const double q3 = q2 + increments[2];
    const double q4 = q3 + increments[3];
    const double q5 = q4 + increments[4];
    const double q6 = q5 + increments[5];
    const double q7 = q6 + increments[6];
    const double q8 = q7 + increments[7];
    if (_mm256_movemask_pd(rising) == 0xF && q1 >= 0.0 && q8 < 1.0) {
      _mm256_storeu_pd(phases + e,
                       _mm256_add_pd(_mm256_setr_pd(phi, q1, q2, q3), _mm256_loadu_pd(p.offsets.data() + e)));
      _mm256_storeu_pd(phases + e + 4,
                       _mm256_add_pd(_mm256_setr_pd(q4, q5, q6, q7), _mm256_loadu_pd(p.offsets.data() + e + 4)));
      phi = q8;
      continue;
    }
    for (std::size_t i = e; i < e + 8; ++i) {
      phases[i] = phi + p.offsets[i];
      phi = next_phase(phi, p.increments[i]);
    }
  }
  for (; e < n; ++e) {
    phases[e] = phi + p.offsets[e];
    phi = next_phase(phi, p.increments[e]);
  }
  return phi;
}

std::uint32_t tuned_steps_plain(const StepLaw& law, const PartTuning& tuning, const float* in, std::size_t stride,
                                std::size_t n, PartSteps& p) noexcept {
  return part_steps<true>(law, tuning, nullptr, in, stride, n, p);
}

void part_steps_plain(const StepLaw& law, const PartTuning& tuning, const float* keys, const float* in,
                      std::size_t stride, std::size_t n, PartSteps& p) noexcept {
  part_steps<false>(law, tuning, keys, in, stride, n, p);
}

bool part_picks_plain(const float* positions, std::size_t n, std::size_t count, std::size_t i, float* mixes) noexcept {
  return part_picks(positions, n, count, i, mixes);
}

// Eight samples at a time, each lane taking part_steps' operations: the
// first four inputs of each row loaded together and turned into one vector
// per input, the fifth gathered; the last samples take the template.
[[gnu::target("avx2")]] std::uint32_t tuned_steps_avx2(const StepLaw& law, const PartTuning& tuning, const float* in,
                                                       std::size_t stride, std::size_t n, PartSteps& p) noexcept {
  const __m256 offset = _mm256_set1_ps(tuning.offset);
  const __m256 lowest = _mm256_set1_ps(-192.0f);
  const __m256 highest = _mm256_set1_ps(192.0f);
  const __m256i offset_bits = _mm256_set1_epi32(static_cast<std::int32_t>(tuning.offset_bits));
  const __m256 ratio = _mm256_set1_ps(tuning.ratio);
  const __m256 offset_ratio = _mm256_set1_ps(tuning.offset_ratio);
  const __m256 lo = _mm256_set1_ps(law.lo);
  const __m256 hi = _mm256_set1_ps(law.hi);
  const __m256d rate = _mm256_set1_pd(law.rate);
  const __m256d index = _mm256_set1_pd(law.index);
  const __m256d two_pi = _mm256_set1_pd(2.0 * std::numbers::pi);
  const __m256 position = _mm256_set1_ps(law.position);
  __m256i moved = _mm256_setzero_si256();
  std::size_t e = 0;
  for (; e + 8 <= n; e += 8) {
    const float* x = in + e * stride;
    __m128 r[8];
    for (std::size_t i = 0; i < 8; ++i) r[i] = _mm_loadu_ps(x + i * stride);
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    _MM_TRANSPOSE4_PS(r[4], r[5], r[6], r[7]);
    const __m256 x0 = _mm256_set_m128(r[4], r[0]);
    const __m256 x1 = _mm256_set_m128(r[5], r[1]);
    const __m256 x2 = _mm256_set_m128(r[6], r[2]);
    const __m256 x3 = _mm256_set_m128(r[7], r[3]);
    const __m256 x4 = _mm256_setr_ps(x[4], x[stride + 4], x[2 * stride + 4], x[3 * stride + 4], x[4 * stride + 4],
                                     x[5 * stride + 4], x[6 * stride + 4], x[7 * stride + 4]);
    // std::clamp's order (a NaN passes through); at most one bound applies.
    const __m256 t = _mm256_add_ps(offset, x1);
    __m256 clamped = _mm256_blendv_ps(t, highest, _mm256_cmp_ps(highest, t, _CMP_LT_OQ));
    clamped = _mm256_blendv_ps(clamped, lowest, _mm256_cmp_ps(t, lowest, _CMP_LT_OQ));
    moved = _mm256_or_si256(moved, _mm256_xor_si256(_mm256_castps_si256(clamped), offset_bits));
    const __m256 key = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(ratio, x0), offset_ratio), x2);
    __m256 f = _mm256_blendv_ps(key, hi, _mm256_cmp_ps(hi, key, _CMP_LT_OQ));
    f = _mm256_blendv_ps(f, lo, _mm256_cmp_ps(key, lo, _CMP_LT_OQ));
    _mm256_storeu_ps(p.frequencies.data() + e, f);
    _mm256_storeu_pd(p.increments.data() + e, _mm256_div_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(f)), rate));
    _mm256_storeu_pd(p.increments.data() + e + 4, _mm256_div_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(f, 1)), rate));
    _mm256_storeu_pd(p.offsets.data() + e,
                     _mm256_div_pd(_mm256_mul_pd(index, _mm256_cvtps_pd(_mm256_castps256_ps128(x3))), two_pi));
    _mm256_storeu_pd(p.offsets.data() + e + 4,
                     _mm256_div_pd(_mm256_mul_pd(index, _mm256_cvtps_pd(_mm256_extractf128_ps(x3, 1))), two_pi));
    _mm256_storeu_ps(p.positions.data() + e, _mm256_add_ps(position, x4));
  }
  const std::uint32_t rest = part_steps<true>(law, tuning, nullptr, in, stride, n, p, e);
  return rest | static_cast<std::uint32_t>(_mm256_testz_si256(moved, moved) == 0);
}

[[gnu::target("avx2")]] void part_steps_avx2(const StepLaw& law, const PartTuning& tuning, const float* keys,
                                             const float* in, std::size_t stride, std::size_t n,
                                             PartSteps& p) noexcept {
  part_steps<false>(law, tuning, keys, in, stride, n, p);
}

// Four picks at a time, each lane taking part_picks' operations; with a
// last frame of 0 or a power of two eight at a time in binary32, where the
// position's product with it and that product's fraction are exact, so
// that they are the binary64 values that part_picks rounds.
[[gnu::target("avx2")]] bool part_picks_avx2(const float* positions, std::size_t n, std::size_t count, std::size_t i,
                                             float* mixes) noexcept {
  const __m256d last = _mm256_set1_pd(static_cast<double>(count - 1));
  const __m128 most = _mm_set1_ps(std::numeric_limits<float>::max());
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128i first = _mm_set1_epi32(static_cast<std::int32_t>(i));
  __m128i moved = _mm_setzero_si128();
  std::size_t e = 0;
  if (((count - 1) & (count - 2)) == 0) {
    const __m256 last8 = _mm256_set1_ps(static_cast<float>(count - 1));
    const __m256 most8 = _mm256_set1_ps(std::numeric_limits<float>::max());
    const __m256 magnitude8 = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 one8 = _mm256_set1_ps(1.0f);
    const __m256i first8 = _mm256_set1_epi32(static_cast<std::int32_t>(i));
    __m256i moved8 = _mm256_setzero_si256();
    for (; e + 8 <= n; e += 8) {
      __m256 p = _mm256_loadu_ps(positions + e);
      p = _mm256_and_ps(p, _mm256_cmp_ps(_mm256_and_ps(p, magnitude8), most8, _CMP_LE_OQ));  // not finite: +0
      p = _mm256_blendv_ps(p, one8, _mm256_cmp_ps(one8, p, _CMP_LT_OQ));
      p = _mm256_blendv_ps(p, _mm256_setzero_ps(), _mm256_cmp_ps(p, _mm256_setzero_ps(), _CMP_LT_OQ));
      const __m256 x = _mm256_mul_ps(p, last8);
      const __m256i k = _mm256_cvttps_epi32(x);
      _mm256_storeu_ps(mixes + e, _mm256_sub_ps(x, _mm256_cvtepi32_ps(k)));
      moved8 = _mm256_or_si256(moved8, _mm256_xor_si256(k, first8));
    }
    moved = _mm_or_si128(_mm256_castsi256_si128(moved8), _mm256_extracti128_si256(moved8, 1));
  }
  for (; e + 4 <= n; e += 4) {
    __m128 p = _mm_loadu_ps(positions + e);
    p = _mm_and_ps(p, _mm_cmple_ps(_mm_and_ps(p, magnitude), most));  // not finite: +0
    p = _mm_blendv_ps(p, one, _mm_cmplt_ps(one, p));
    p = _mm_blendv_ps(p, _mm_setzero_ps(), _mm_cmplt_ps(p, _mm_setzero_ps()));
    const __m256d x = _mm256_mul_pd(_mm256_cvtps_pd(p), last);
    const __m128i k = _mm256_cvttpd_epi32(x);
    _mm_storeu_ps(mixes + e, _mm256_cvtpd_ps(_mm256_sub_pd(x, _mm256_cvtepi32_pd(k))));
    moved = _mm_or_si128(moved, _mm_xor_si128(k, first));
  }
  const bool kept = _mm_testz_si128(moved, moved) != 0;
  return part_picks(positions + e, n - e, count, i, mixes + e) && kept;
}

void check_ports(const WavetableSource& s, std::size_t inputs, std::size_t controls) noexcept {
  QZ_CHECK(inputs >= 5 && controls >= 8, "wavetable node ports");
  QZ_CHECK(s.moment == nullptr, "Moment20 uses checked graph rendering");
  QZ_CHECK(s.bank != nullptr, "wavetable node bound to its bank");
}

}  // namespace

float WavetableSource::process(WavetableSource& s, std::span<const float> in, std::span<const float> c,
                               float sample_rate) noexcept {
  check_ports(s, in.size(), c.size());
  const Step step = advance(s, StepLaw(c, sample_rate), tuning::key_frequency(s.tuning, in, c), in.data());
  return s.bank->read(step.read_phase, step.position, step.frequency, sample_rate) * c[3];
}

void WavetableSource::process_run(WavetableSource& s, std::span<const float> in, std::size_t stride,
                                  std::span<const float> c, float sample_rate, std::span<float> out) noexcept {
  process_run(kBest, s, in, stride, c, sample_rate, out);
}

void WavetableSource::process_run(WavetableKernel kernel, WavetableSource& s, std::span<const float> in,
                                  std::size_t stride, std::span<const float> c, float sample_rate,
                                  std::span<float> out) noexcept {
  check_ports(s, stride, c.size());
  QZ_CHECK(in.size() >= out.size() * stride, "wavetable run inputs");
  // The AVX-512 kernel's steps and picks take the AVX2 forms.
  const bool avx2 = kernel != WavetableKernel::scalar;
  const auto tuned_of = avx2 ? tuned_steps_avx2 : tuned_steps_plain;
  const auto steps_of = avx2 ? part_steps_avx2 : part_steps_plain;
  const auto picks_of = avx2 ? part_picks_avx2 : part_picks_plain;
  const auto phases_of = avx2 ? part_phases_avx2 : part_phases_plain;
  const StepLaw law(c, sample_rate);
  const float gain = c[3];
  // The bits each half of the choice was made for: the same bits choose
  // the same tables.
  WavetableLevelChoice level;
  WavetableSelection chosen;
  std::uint32_t frequency_bits = 0;
  std::uint32_t position_bits = 0;
  // The last run's choice, when it was made in this bank at this rate.
  const auto rate_bits = std::bit_cast<std::uint32_t>(sample_rate);
  WavetableRunChoice& kept = s.run_choice;
  const bool resumed = kept.bank != nullptr && kept.bank == s.bank && kept.rate_bits == rate_bits;
  if (resumed) {
    level = {kept.level, kept.next, kept.level_mix};
    chosen = WavetableBank::select_pair(level, kept.frame_i, kept.frame_j, kept.frame_mix);
    frequency_bits = kept.frequency_bits;
    position_bits = kept.position_bits;
  }
  // Per part of the run each sample's steps (its key tuned in turn only
  // when an offset moves the cache), then the phases in turn; the reads wait while they go through the same
  // tables and are read together.
  constexpr std::size_t kPart = kRunPart;
  std::array<float, kPart> keys;
  PartSteps steps;
  std::array<double, kPart> phases;
  const std::span<const float> frequencies(steps.frequencies);
  const std::span<const float> positions(steps.positions);
  std::array<float, kPart> frame_mixes;
  std::array<float, kPart> level_mixes;
  WavetableSelection batch;
  for (std::size_t from = 0; from < out.size(); from += kPart) {
    const std::size_t n = std::min(kPart, out.size() - from);
    const float* part = in.data() + from * stride;
    const PartTuning tuned(s.tuning, c);
    if (tuned_of(law, tuned, part, stride, n, steps) != 0) {
      tuning::key_frequencies(s.tuning, in.subspan(from * stride, n * stride), stride, c, std::span(keys).first(n));
      steps_of(law, tuned, keys.data(), part, stride, n, steps);
    }
    s.phase = phases_of(s.phase, steps, n, phases.data());
    const auto read = [&](const WavetableSelection& tables, std::size_t first, std::size_t count) {
      WavetableBank::read_run(kernel, tables,
                              {std::span(phases).subspan(first, count), std::span(frame_mixes).subspan(first, count),
                               std::span(level_mixes).subspan(first, count)},
                              gain, out.subspan(from + first, count));
    };
    // Sample e's choice, made again only when its bits move; true when the
    // tables may have changed.
    const auto choose = [&](std::size_t e) {
      const auto f = std::bit_cast<std::uint32_t>(frequencies[e]);
      const auto p = std::bit_cast<std::uint32_t>(positions[e]);
      bool moved = false;
      if ((from + e == 0 && !resumed) || f != frequency_bits) {
        level = s.bank->choose_level(frequencies[e], sample_rate);
        frequency_bits = f;
        chosen = WavetableBank::select_frames(level, positions[e]);
        moved = true;
      } else if (p != position_bits) {
        moved = WavetableBank::move_frames(level, positions[e], chosen);
      }
      position_bits = p;
      frame_mixes[e] = chosen.frame_mix;
      level_mixes[e] = chosen.level_mix;
      return moved;
    };
    std::size_t begin = 0;
    if (from == 0 && !resumed) {
      choose(0);
      batch = chosen;
      begin = 1;
    }
    if (level.level != nullptr && begin < n) {
      // A part that keeps the frequency's bits keeps the levels, and one
      // whose every position keeps the pair of frames keeps the tables: each
      // read weighs the frames as a move to its position would.
      std::uint32_t moved = 0;
      for (std::size_t e = begin; e < n; ++e) moved |= std::bit_cast<std::uint32_t>(frequencies[e]) ^ frequency_bits;
      const std::size_t frames = level.level->frames.size();
      // Every pick from frame_i keeps frame_j when frame_j is the pick's.
      const bool steady =
          moved == 0 && chosen.frame_j == std::min(chosen.frame_i + 1, frames - 1) &&
          picks_of(positions.data() + begin, n - begin, frames, chosen.frame_i, frame_mixes.data() + begin);
      if (steady) {
        std::fill(level_mixes.begin() + static_cast<std::ptrdiff_t>(begin),
                  level_mixes.begin() + static_cast<std::ptrdiff_t>(n), chosen.level_mix);
        chosen.frame_mix = frame_mixes[n - 1];
        position_bits = std::bit_cast<std::uint32_t>(positions[n - 1]);
        read(chosen, 0, n);
        continue;
      }
    }
    std::size_t first = 0;
    for (std::size_t e = begin; e < n; ++e) {
      if (choose(e) && e > first &&
          (chosen.tables != batch.tables || chosen.length != batch.length || chosen.fades != batch.fades)) {
        read(batch, first, e - first);
        first = e;
      }
      if (e == first) batch = chosen;
    }
    read(batch, first, n - first);
  }
  if (out.empty()) return;
  kept = {s.bank,
          rate_bits,
          frequency_bits,
          position_bits,
          chosen.frame_mix,
          level.level_mix,
          level.level,
          level.next,
          static_cast<std::uint8_t>(chosen.frame_i),
          static_cast<std::uint8_t>(chosen.frame_j)};
}

}  // namespace qz::synth
