#include "filter-core/num/filter_bank.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include <emmintrin.h>  // SSE2: the x86-64 baseline

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::filter {

namespace {

constexpr float kBound = 1e6f;
constexpr float kTiny = 1e-30f;
// Two stages of a fourth-order Butterworth response.
constexpr float kButterworthQ1 = 0.5411961f;
constexpr float kButterworthQ2 = 1.306563f;
constexpr float kBandQPerWidth = 0.64359426f;

float sanitise_rate(float rate) {
  if (!std::isfinite(rate)) return 48000.0f;
  return std::clamp(rate, 8000.0f, 1536000.0f);
}

// Four lanes of one stage on x, each exactly step() and
// flush_states_below(kTiny) of its own stage (the same binary32 operations
// in the same order): advances the lanes' states, returns v1 and v2.
[[gnu::always_inline]] inline void step_lanes(BankLanes::Stage& s, std::size_t lane, __m128 x, __m128& v1,
                                              __m128& v2) noexcept {
  const __m128 a1 = _mm_load_ps(s.a1.data() + lane);
  const __m128 a2 = _mm_load_ps(s.a2.data() + lane);
  const __m128 a3 = _mm_load_ps(s.a3.data() + lane);
  const __m128 ic1 = _mm_load_ps(s.ic1.data() + lane);
  const __m128 ic2 = _mm_load_ps(s.ic2.data() + lane);
  const __m128 v3 = _mm_sub_ps(x, ic2);
  v1 = _mm_add_ps(_mm_mul_ps(a1, ic1), _mm_mul_ps(a2, v3));
  v2 = _mm_add_ps(_mm_add_ps(ic2, _mm_mul_ps(a2, ic1)), _mm_mul_ps(a3, v3));
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 tiny = _mm_set1_ps(kTiny);
  __m128 n1 = _mm_sub_ps(_mm_mul_ps(two, v1), ic1);
  __m128 n2 = _mm_sub_ps(_mm_mul_ps(two, v2), ic2);
  n1 = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(n1, magnitude), tiny), n1);  // +0 where |n| < tiny
  n2 = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(n2, magnitude), tiny), n2);
  _mm_store_ps(s.ic1.data() + lane, n1);
  _mm_store_ps(s.ic2.data() + lane, n2);
}

// Four band lanes: gain x v1.
[[gnu::always_inline]] inline __m128 band_lanes(BankLanes& l, std::size_t stage, std::size_t lane, __m128 x) noexcept {
  __m128 v1;
  __m128 v2;
  step_lanes(l.stages[stage], lane, x, v1, v2);
  return _mm_mul_ps(_mm_load_ps(l.band_gain.data() + lane), v1);
}

// The last four lanes: the low-pass tap v2 in lane 12, the high-pass tap
// x - k v1 - v2 in lane 13, zero in the silent lanes.
[[gnu::always_inline]] inline __m128 edge_lanes(BankLanes& l, std::size_t stage, __m128 x) noexcept {
  constexpr std::size_t lane = 12;
  __m128 v1;
  __m128 v2;
  step_lanes(l.stages[stage], lane, x, v1, v2);
  const __m128 k = _mm_load_ps(l.stages[stage].k.data() + lane);
  const __m128 high = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(k, v1)), v2);
  const __m128 low_lane = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, 0));
  const __m128 high_lane = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, 0));
  return _mm_or_ps(_mm_and_ps(low_lane, v2), _mm_and_ps(high_lane, high));
}

// isfinite(v) ? clamp(v, -kBound, kBound) : 0, lane by lane.
[[gnu::always_inline]] inline __m128 bound_lanes(__m128 v) noexcept {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 finite = _mm_cmple_ps(_mm_and_ps(v, magnitude), _mm_set1_ps(std::numeric_limits<float>::max()));
  const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-kBound)), _mm_set1_ps(kBound));
  return _mm_and_ps(finite, clamped);
}

}  // namespace

FilterBank::FilterBank(float rate) : sections{}, sample_rate(sanitise_rate(rate)) {
  for (std::size_t i = 0; i < kSections; ++i) {
    const BankSectionMode mode = i == 0               ? BankSectionMode::Lowpass
                                 : i == kSections - 1 ? BankSectionMode::Highpass
                                                      : BankSectionMode::Bandpass;
    sections[i] = BankSection{1.0f, SvfCoefficientsF32(sample_rate), SvfCoefficientsF32(sample_rate), mode};
  }
  controls = clamp_controls(kDefaults);
  retune(controls, true);
}

FilterBank::Controls FilterBank::clamp_controls(const Controls& values) const noexcept {
  const float limit = 0.45f * sample_rate;
  Controls c = values;
  for (std::size_t i = 0; i < kControls; ++i) {
    if (!std::isfinite(c[i])) c[i] = kDefaults[i];
  }
  for (std::size_t i = 0; i < 12; ++i) c[i] = std::clamp(c[i], 20.0f, limit);
  c[kPitchOffset] = std::clamp(c[kPitchOffset], -192.0f, 192.0f);
  c[kWidth] = std::clamp(c[kWidth], 0.5f, 32.0f);
  c[kSpacing] = std::clamp(c[kSpacing], 0.25f, 4.0f);
  c[kLowCutoff] = std::clamp(c[kLowCutoff], 20.0f, limit);
  c[kHighCutoff] = std::clamp(c[kHighCutoff], 20.0f, limit);
  return c;
}

namespace {

// Whether two control sets hold the same bits: sixteen four at a time and
// the last alone, inline (the library's memcmp is a call a sample).
bool same_bits(const FilterBank::Controls& a, const FilterBank::Controls& b) noexcept {
  static_assert(FilterBank::kControls == 17);
  __m128i differ = _mm_setzero_si128();
  for (std::size_t i = 0; i < 16; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
    differ = _mm_or_si128(differ, _mm_xor_si128(x, y));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) == 0xffff &&
         std::memcmp(a.data() + 16, b.data() + 16, sizeof(float)) == 0;
}

}  // namespace

void FilterBank::update(const Controls& values) {
  // The same bits as the stored controls (which hold no NaN) are equal
  // values: one compare of the bits settles the common steady case.
  if (same_bits(values, controls)) return;
  if (values == controls) return;  // NaN never compares equal
  const Controls clamped = clamp_controls(values);
  if (clamped == controls) return;
  retune(clamped, false);
}

void FilterBank::tune_section(std::size_t i, float q_band, float band_gain) {
  BankSection& s = sections[i];
  const float cutoff = effective_cutoffs[i];
  if (s.mode == BankSectionMode::Bandpass) {
    s.band_gain = band_gain;
    s.stage1.set_cutoff_q(cutoff, q_band);
    s.stage2.set_cutoff_q(cutoff, q_band);
  } else {
    s.stage1.set_cutoff_q(cutoff, kButterworthQ1);
    s.stage2.set_cutoff_q(cutoff, kButterworthQ2);
  }
  copy_lane(i);
}

void FilterBank::copy_lane(std::size_t i) noexcept {
  const BankSection& s = sections[i];
  const std::size_t lane = BankLanes::lane_of(i);
  const SvfCoefficientsF32* stages[2] = {&s.stage1, &s.stage2};
  for (std::size_t j = 0; j < 2; ++j) {
    BankLanes::Stage& l = lanes_.stages[j];
    l.a1[lane] = stages[j]->a1();
    l.a2[lane] = stages[j]->a2();
    l.a3[lane] = stages[j]->a3();
    l.k[lane] = stages[j]->k();
  }
  lanes_.band_gain[lane] = s.band_gain;
}

BankSectionStates FilterBank::states(std::size_t section) const noexcept {
  const std::size_t lane = BankLanes::lane_of(std::min(section, kSections - 1));
  const BankLanes::Stage& a = lanes_.stages[0];
  const BankLanes::Stage& b = lanes_.stages[1];
  return {{a.ic1[lane], a.ic2[lane]}, {b.ic1[lane], b.ic2[lane]}};
}

void FilterBank::retune(const Controls& c, bool forced) {
  const bool layout = forced || c[kPitchOffset] != controls[kPitchOffset] || c[kSpacing] != controls[kSpacing];
  const double factor = std::pow(2.0, static_cast<double>(c[kPitchOffset]) / 12.0);
  const float q_band = kBandQPerWidth * c[kWidth];
  const float band_gain = 1.0f / q_band;
  const float limit = 0.45f * sample_rate;
  auto frequency_of = [](const Controls& cs, std::size_t i) {
    return i == 0 ? cs[kLowCutoff] : i == kSections - 1 ? cs[kHighCutoff] : cs[i - 1];
  };
  for (std::size_t i = 0; i < kSections; ++i) {
    const float f = frequency_of(c, i);
    if (layout || f != frequency_of(controls, i)) {
      double m = static_cast<double>(f);
      if (c[kSpacing] != 1.0f) m = 1000.0 * std::pow(m / 1000.0, static_cast<double>(c[kSpacing]));
      effective_cutoffs[i] = std::clamp(static_cast<float>(m * factor), 20.0f, limit);
      tune_section(i, q_band, band_gain);
    } else if (sections[i].mode == BankSectionMode::Bandpass && c[kWidth] != controls[kWidth]) {
      tune_section(i, q_band, band_gain);
    }
  }
  controls = c;
}

namespace {
// Probed when the library loads, so no render thread waits on a first call.
const BankKernel kBestKernel = cpu::features().avx ? BankKernel::avx : BankKernel::sse2;
}  // namespace

BankKernel FilterBank::best_kernel() noexcept { return kBestKernel; }

FilterBank::Outputs FilterBank::process(float input) noexcept { return process_on(best_kernel(), input); }

namespace {

// The baseline's step: sixteen lanes, four a step, both stages of the
// bands, then of the low-pass and high-pass (whose lanes pick their own
// taps); the outputs in lane order into out.
void step_sse2(BankLanes& lanes, float input, float* out) noexcept {
  const __m128 x = _mm_set1_ps(input);
  for (std::size_t lane = 0; lane < 12; lane += 4) {
    _mm_storeu_ps(out + lane, bound_lanes(band_lanes(lanes, 1, lane, band_lanes(lanes, 0, lane, x))));
  }
  _mm_storeu_ps(out + 12, bound_lanes(edge_lanes(lanes, 1, edge_lanes(lanes, 0, x))));
}

}  // namespace

FilterBank::Outputs FilterBank::process_on(BankKernel kernel, float input) noexcept {
  input = bank_detail::held_input(input);
  Outputs out{};
  if (kernel == BankKernel::avx) {
    bank_detail::step_avx(lanes_, input, out.data());
    return out;
  }
  alignas(16) std::array<float, BankLanes::kLanes> lanes;
  step_sse2(lanes_, input, lanes.data());
  std::copy_n(lanes.begin(), 12, out.begin() + 1);
  out[0] = lanes[12];
  out[kSections - 1] = lanes[13];
  return out;
}

void FilterBank::process_lanes(std::span<const float> input, std::span<float> lanes) noexcept {
  process_lanes_on(best_kernel(), input, lanes);
}

void FilterBank::process_lanes_on(BankKernel kernel, std::span<const float> input, std::span<float> lanes) noexcept {
  QZ_CHECK(lanes.size() >= input.size() * BankLanes::kLanes, "filter bank lanes for every input");
  if (kernel == BankKernel::avx) {
    bank_detail::run_avx(lanes_, input.data(), input.size(), lanes.data());
    return;
  }
  for (std::size_t i = 0; i < input.size(); ++i) {
    step_sse2(lanes_, bank_detail::held_input(input[i]), lanes.data() + BankLanes::kLanes * i);
  }
}

void FilterBank::reset_states() noexcept {
  for (BankLanes::Stage& l : lanes_.stages) {
    l.ic1.fill(0.0f);
    l.ic2.fill(0.0f);
  }
}

}  // namespace qz::filter
