#pragma once
// Key tuning of the source nodes: the note frequency times the frequency
// ratio and the power of two of the pitch offset, plus linear FM. The power
// of two is evaluated again only when the offset changes bit for bit, so a
// steady note costs one multiply-add per sample.
//
// Controls: c[0] frequency ratio, c[1] transpose (semitones), c[2] fine tune
// (cents). Inputs: in[0] note frequency, in[1] transpose, in[2] linear FM
// (Hz). Each form needs at least three of each.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/check.hpp"

namespace qz::synth {

// Built empty: the all-ones NaN offset equals no computed offset bit for
// bit, so the first use computes the ratio.
struct TuningCache {
  std::uint32_t offset_bits = 0xFFFFFFFFu;  // the clamped semitone offset
  float ratio = 1.0f;
  friend bool operator==(const TuningCache&, const TuningCache&) = default;
};

struct WideTuningCache {
  std::uint64_t offset_bits = ~std::uint64_t{0};  // the clamped offset / 12
  double ratio = 1.0;
  friend bool operator==(const WideTuningCache&, const WideTuningCache&) = default;
};

namespace tuning {
// The ratio 2^(s / 12) of an offset whose bits are not the cached ones.
void retune(TuningCache& cache, float offset, std::uint32_t bits) noexcept;

// In binary32: ((c[0] x in[0]) x 2^(s / 12)) + in[2], s = c[2] / 100 + c[1]
// + in[1] clamped to +/-192 (a NaN offset gives a NaN frequency). Inline:
// the sources call it every sample.
inline float key_frequency(TuningCache& cache, std::span<const float> in, std::span<const float> c) noexcept {
  QZ_CHECK(in.size() >= 3 && c.size() >= 3, "key tuning needs three inputs and three controls");
  // std::clamp keeps a NaN (both comparisons fail), as the offset law wants.
  const float s = std::clamp(c[2] / 100.0f + c[1] + in[1], -192.0f, 192.0f);
  const auto bits = std::bit_cast<std::uint32_t>(s);
  if (bits != cache.offset_bits) retune(cache, s, bits);
  return ((c[0] * in[0]) * cache.ratio) + in[2];
}
// key_frequency of each epoch in turn, bit for bit, epoch e reading its
// inputs at e x stride of `in`.
void key_frequencies(TuningCache& cache, std::span<const float> in, std::size_t stride, std::span<const float> c,
                     std::span<float> out) noexcept;
}  // namespace tuning

// The members of the binary64 run form, which give the same bits: the
// baseline one and one with the fused multiply-add as an instruction (AVX2
// with FMA only). The forms without a member take the best one this
// machine runs.
enum class TuningRun : std::uint8_t { baseline, fma };

// The binary64 forms: fma(c[0] x in[0], 2^x, in[2]) with x = (c[2] / 100 +
// (c[1] + in[1])) clamped to +/-192 and divided by 12.
struct Binary64Tuning {
  static double frequency(WideTuningCache& cache, std::span<const float> in, std::span<const float> c) noexcept;
  static double frequency_wide_inputs(WideTuningCache& cache, std::span<const double> in,
                                      std::span<const float> c) noexcept;
  static double frequency_wide(WideTuningCache& cache, std::span<const double> in, std::span<const double> c) noexcept;
  // frequency_wide and frequency_wide_inputs over a run of still controls:
  // epoch e's inputs at inputs[e x stride], its frequency in out[e], each
  // as the epoch form gives it and the cache as the last epoch leaves it.
  static void frequency_wide_run(WideTuningCache& cache, std::span<const double> inputs, std::size_t stride,
                                 std::span<const double> c, std::span<double> out) noexcept;
  static void frequency_wide_inputs_run(WideTuningCache& cache, std::span<const double> inputs, std::size_t stride,
                                        std::span<const float> c, std::span<double> out) noexcept;
  static void frequency_wide_run(TuningRun member, WideTuningCache& cache, std::span<const double> inputs,
                                 std::size_t stride, std::span<const double> c, std::span<double> out) noexcept;
};

}  // namespace qz::synth
