#include "filter-core/num/filter_bank.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One stage on x: its tap by the section mode; tiny states are flushed.
// Inline: it runs 28 times a sample.
[[gnu::always_inline]] inline float run_stage(SvfCoefficientsF32& stage, BankSectionMode mode, float band_gain,
                                              float x) {
  const SvfTaps<float> t = stage.step(x);
  stage.flush_states_below(kTiny);
  switch (mode) {
    case BankSectionMode::Lowpass: return t.v2;
    case BankSectionMode::Bandpass: return band_gain * t.v1;
    case BankSectionMode::Highpass: return x - stage.k() * t.v1 - t.v2;
  }
  return t.v2;
}

#if defined(__SSE2__)
// One stage of four band sections stepped together, each lane exactly
// step() and flush_states_below(kTiny) of its own stage (the same binary32
// operations in the same order); returns the four band-pass taps v1.
__m128 step_four(std::array<BankSection, FilterBank::kSections>& sections, std::size_t first,
                 SvfCoefficientsF32 BankSection::*stage, __m128 x) noexcept {
  SvfCoefficientsF32& s0 = sections[first].*stage;
  SvfCoefficientsF32& s1 = sections[first + 1].*stage;
  SvfCoefficientsF32& s2 = sections[first + 2].*stage;
  SvfCoefficientsF32& s3 = sections[first + 3].*stage;
  const __m128 a1 = _mm_setr_ps(s0.a1(), s1.a1(), s2.a1(), s3.a1());
  const __m128 a2 = _mm_setr_ps(s0.a2(), s1.a2(), s2.a2(), s3.a2());
  const __m128 a3 = _mm_setr_ps(s0.a3(), s1.a3(), s2.a3(), s3.a3());
  const __m128 ic1 = _mm_setr_ps(s0.ic1(), s1.ic1(), s2.ic1(), s3.ic1());
  const __m128 ic2 = _mm_setr_ps(s0.ic2(), s1.ic2(), s2.ic2(), s3.ic2());
  const __m128 v3 = _mm_sub_ps(x, ic2);
  const __m128 v1 = _mm_add_ps(_mm_mul_ps(a1, ic1), _mm_mul_ps(a2, v3));
  const __m128 v2 = _mm_add_ps(_mm_add_ps(ic2, _mm_mul_ps(a2, ic1)), _mm_mul_ps(a3, v3));
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 tiny = _mm_set1_ps(kTiny);
  __m128 n1 = _mm_sub_ps(_mm_mul_ps(two, v1), ic1);
  __m128 n2 = _mm_sub_ps(_mm_mul_ps(two, v2), ic2);
  n1 = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(n1, magnitude), tiny), n1);  // +0 where |n| < tiny
  n2 = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(n2, magnitude), tiny), n2);
  alignas(16) float c1[4];
  alignas(16) float c2[4];
  _mm_store_ps(c1, n1);
  _mm_store_ps(c2, n2);
  s0.set_states(c1[0], c2[0]);
  s1.set_states(c1[1], c2[1]);
  s2.set_states(c1[2], c2[2]);
  s3.set_states(c1[3], c2[3]);
  return v1;
}

// Four band sections on one input: their outputs into out[first ..].
void bands_four(std::array<BankSection, FilterBank::kSections>& sections, std::size_t first, float input,
                FilterBank::Outputs& out) noexcept {
  const __m128 gain = _mm_setr_ps(sections[first].band_gain, sections[first + 1].band_gain,
                                  sections[first + 2].band_gain, sections[first + 3].band_gain);
  const __m128 first_out = _mm_mul_ps(gain, step_four(sections, first, &BankSection::stage1, _mm_set1_ps(input)));
  const __m128 second = _mm_mul_ps(gain, step_four(sections, first, &BankSection::stage2, first_out));
  // isfinite(v) ? clamp(v, -kBound, kBound) : 0
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 finite = _mm_cmple_ps(_mm_and_ps(second, magnitude), _mm_set1_ps(std::numeric_limits<float>::max()));
  const __m128 clamped = _mm_min_ps(_mm_max_ps(second, _mm_set1_ps(-kBound)), _mm_set1_ps(kBound));
  _mm_storeu_ps(out.data() + first, _mm_and_ps(finite, clamped));
}
#endif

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

void FilterBank::update(const Controls& values) {
  // The same bits as the stored controls (which hold no NaN) are equal
  // values: one compare of the bytes settles the common steady case.
  if (std::memcmp(values.data(), controls.data(), sizeof(Controls)) == 0) return;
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

FilterBank::Outputs FilterBank::process(float input) noexcept {
  if (!std::isfinite(input)) input = 0.0f;
  input = std::clamp(input, -kBound, kBound);
  Outputs out{};
  for (std::size_t i = 0; i < kSections; ++i) {
#if defined(__SSE2__)
    // The twelve bands, four at a time (each lane as the loop below).
    if (i + 4 <= kSections && std::all_of(sections.begin() + static_cast<std::ptrdiff_t>(i),
                                          sections.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                          [](const BankSection& b) { return b.mode == BankSectionMode::Bandpass; })) {
      bands_four(sections, i, input, out);
      i += 3;
      continue;
    }
#endif
    BankSection& s = sections[i];
    const float first = run_stage(s.stage1, s.mode, s.band_gain, input);
    const float second = run_stage(s.stage2, s.mode, s.band_gain, first);
    out[i] = std::isfinite(second) ? std::clamp(second, -kBound, kBound) : 0.0f;
  }
  return out;
}

void FilterBank::reset_states() noexcept {
  for (auto& s : sections) {
    s.stage1.reset();
    s.stage2.reset();
  }
}

}  // namespace qz::filter
