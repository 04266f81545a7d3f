#pragma once
// The oversampling filters of the nonlinear effects: the Kaiser-windowed
// kernels, the half-band interpolator (x2 up), the half-band decimator (x2
// down), the general FIR decimator (x2 down) and the Oversampler, a
// decimating chain of factor 1, 2 or 4. Single precision except the Bessel
// series (binary64). Kernels are computed once at construction; the
// per-sample work is fixed and never allocates (power-of-two rings indexed
// by masking).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fx-core/history/stereo.hpp"

namespace qz::fx::oversample {

inline constexpr std::size_t kHalfbandTaps = 24;
inline constexpr std::size_t kLowpassTaps = 79;
inline constexpr std::size_t kFirCapacity = 128;
inline constexpr float kLowpassCentre = 39.0f;

using HalfbandKernel = std::array<float, kHalfbandTaps>;

// The Kaiser window's series evaluated at 2 x `half` (terms (half / j)^2
// one from the last, at most 23, stopping once a term is below 1e-12 of the
// sum): I0(2 x half).
[[nodiscard]] double bessel_i0_half(double half) noexcept;
// I0(x), the same series.
[[nodiscard]] inline double bessel_i0(double x) noexcept { return bessel_i0_half(x * 0.5); }

// n taps of the lowpass at 0.435 of the Nyquist frequency around centre c,
// Kaiser window of beta 7, normalised by z (I0(7) in binary32 for a window
// of 1 at the centre).
[[nodiscard]] std::vector<float> kaiser_sinc_kernel(std::size_t n, float c, float z);
// The oversampler's lowpass of n taps: kaiser_sinc_kernel(n, 39, z).
[[nodiscard]] inline std::vector<float> kaiser_lowpass_kernel(std::size_t n, float z) {
  return kaiser_sinc_kernel(n, kLowpassCentre, z);
}
// kaiser_sinc_kernel(79, 39, I0(7)), without allocating.
[[nodiscard]] std::array<float, kLowpassTaps> kaiser_kernel79() noexcept;
// The 24 odd-offset coefficients (offsets -23..23 step 2) of the 47-tap
// half-band lowpass (Kaiser, beta 8); its centre is 0.5.
[[nodiscard]] HalfbandKernel kaiser_sinc_kernel24() noexcept;
// I0(7) rounded to binary32.
[[nodiscard]] float lowpass_normaliser() noexcept;

class HalfbandInterpolator {
 public:
  // Two interpolators stepped together, each exactly as step() alone (their
  // sums interleave, so the two dependency chains overlap).
  static void step_pair(const HalfbandKernel& k, HalfbandInterpolator& a, float xa, HalfbandInterpolator& b, float xb,
                        std::array<float, 2>& ya, std::array<float, 2>& yb) noexcept;
  // Two output samples for one input.
  [[nodiscard]] std::array<float, 2> step(const HalfbandKernel& k, float x) noexcept;
  // For each input a pair, as many inputs as the output has room for pairs.
  void process(const HalfbandKernel& k, std::span<const float> input, std::span<float> output) noexcept;
  void clear() noexcept { *this = {}; }

 private:
  std::array<float, 32> ring_{};
  std::uint8_t position_ = 0;
};

class HalfbandDecimator {
 public:
  // Both sums, each exactly as sum() alone.
  static void sum_pair(const HalfbandKernel& k, const HalfbandDecimator& a, const HalfbandDecimator& b, float& sa,
                       float& sb) noexcept;
  // Stores one sample (the newest) without a sum. Inline: four a frame.
  void push(float x) noexcept {
    position_ = static_cast<std::uint8_t>((position_ + 1) & 63);
    ring_[position_] = x;
    ring_[position_ + 64u] = x;
  }
  // The sum with the newest sample stored last.
  [[nodiscard]] float sum(const HalfbandKernel& k) const noexcept;
  // One output for every two inputs.
  void process(const HalfbandKernel& k, std::span<const float> input, std::span<float> output) noexcept;
  // process() with each output's bits: 32 sums at a time in four vectors
  // side by side, then eight at a time, one sum a lane, where the
  // processor has AVX; push, push and sum() for the rest.
  void run(const HalfbandKernel& k, std::span<const float> input, std::span<float> output) noexcept;
  void clear() noexcept { *this = {}; }

 private:
  // A ring of 64 written twice (at i and i + 64), so a sum reads its 47
  // samples as one window without wrapping.
  std::array<float, 128> ring_{};
  std::uint8_t position_ = 0;
};

class FirDecimator {
 public:
  FirDecimator() = default;
  // At most 128 taps.
  explicit FirDecimator(std::span<const float> taps) noexcept;
  // Both samples stored, then the sum over the kernel.
  [[nodiscard]] float step(float first, float second) noexcept;
  // Two decimators of one kernel length stepped together, each exactly as
  // step() alone.
  static void step_pair(FirDecimator& a, float a0, float a1, FirDecimator& b, float b0, float b1, float& ya,
                        float& yb) noexcept;
  void process(std::span<const float> input, std::span<float> output) noexcept;
  // step() for each pair (input[2f], input[2f + 1]) in order, output[f] its
  // value, bit for bit: eight frames at a time one frame a lane (the
  // products and sums of each lane those of its own step) where the
  // processor has AVX and the kernel at most 114 taps, step() for the rest.
  void run(std::span<const float> input, std::span<float> output) noexcept;
  // The ring and position cleared; the kernel stays.
  void clear() noexcept;
  [[nodiscard]] std::span<const float> taps() const noexcept { return {taps_.data(), count_}; }

 private:
  void store(float x) noexcept {
    position_ = static_cast<std::uint8_t>((position_ + 1) & 127);
    ring_[position_] = x;
    ring_[position_ + kFirCapacity] = x;
  }

  // The products of a sum are taken four at a time, oldest sample first,
  // and read past the newest sample by at most three lanes (never added).
  static constexpr std::size_t kProductPad = 4;

  std::array<float, kFirCapacity> taps_{};
  // The taps oldest sample first (reversed[i] = taps[count - 1 - i]),
  // zero past the count.
  alignas(16) std::array<float, kFirCapacity + kProductPad> reversed_{};
  // A ring of 128 written twice (at i and i + 128), so the sum reads its
  // taps' samples as one window without wrapping; the pad is never written.
  std::array<float, 2 * kFirCapacity + kProductPad> ring_{};
  std::size_t count_ = 0;
  std::uint8_t position_ = 0;
};

// A decimating chain of factor 1 (mode 0), 2 (mode 1) or 4 (mode 2).
class Oversampler {
 public:
  Oversampler(std::uint8_t mode, std::size_t taps);
  // One block of `factor()` oversampled samples to one base-rate sample.
  [[nodiscard]] float process_sample(std::span<const float> block) noexcept;
  // The same call under the name the synthesizer's output stage uses.
  [[nodiscard]] float decimate_frame(std::span<const float> block) noexcept { return process_sample(block); }
  // decimate_frame() for each block of `factor()` samples in order,
  // output[f] from blocks[f x factor ...], bit for bit.
  void decimate_run(std::span<const float> blocks, std::span<float> output) noexcept;
  // Copies the other's rings, positions and kernels when both have the
  // same factor; false, changing nothing, otherwise.
  bool copy_state_from(const Oversampler& other) noexcept;
  [[nodiscard]] std::size_t factor() const noexcept { return std::size_t{1} << mode_; }

 private:
  std::uint8_t mode_;
  FirDecimator fir_;
  HalfbandKernel halfband_;
  HalfbandDecimator decimator_;
};

// The 4x path of a waveshaping channel: interpolate twice, shape the four
// samples, decimate (the half-band sums after the first and third shaped
// sample), then the 79-tap FIR decimator.
struct FourTimesPath {
  HalfbandInterpolator up1;
  HalfbandInterpolator up2;
  HalfbandDecimator down;
  FirDecimator fir;

  FourTimesPath() noexcept;
  template <class Shape>
  [[nodiscard]] float run(const HalfbandKernel& k, float x, Shape&& shape) noexcept {
    const std::array<float, 2> two = up1.step(k, x);
    const std::array<float, 2> a = up2.step(k, two[0]);
    const std::array<float, 2> b = up2.step(k, two[1]);
    down.push(shape(a[0]));
    const float d0 = down.sum(k);
    down.push(shape(a[1]));
    down.push(shape(b[0]));
    const float d1 = down.sum(k);
    down.push(shape(b[1]));
    return fir.step(d0, d1);
  }
  void clear() noexcept;

  // Two channels' paths over one sample each, each with exactly the bits
  // of run() alone; the two channels' sums interleave.
  template <class Shape>
  static Stereo<float> run_pair(const HalfbandKernel& k, FourTimesPath& l, FourTimesPath& r, Stereo<float> x,
                                Shape&& shape) noexcept {
    std::array<float, 2> l2{}, r2{}, la{}, ra{}, lb{}, rb{};
    HalfbandInterpolator::step_pair(k, l.up1, x.left, r.up1, x.right, l2, r2);
    HalfbandInterpolator::step_pair(k, l.up2, l2[0], r.up2, r2[0], la, ra);
    HalfbandInterpolator::step_pair(k, l.up2, l2[1], r.up2, r2[1], lb, rb);
    float ld0 = 0.0f, rd0 = 0.0f, ld1 = 0.0f, rd1 = 0.0f;
    l.down.push(shape(la[0]));
    r.down.push(shape(ra[0]));
    HalfbandDecimator::sum_pair(k, l.down, r.down, ld0, rd0);
    l.down.push(shape(la[1]));
    r.down.push(shape(ra[1]));
    l.down.push(shape(lb[0]));
    r.down.push(shape(rb[0]));
    HalfbandDecimator::sum_pair(k, l.down, r.down, ld1, rd1);
    l.down.push(shape(lb[1]));
    r.down.push(shape(rb[1]));
    float yl = 0.0f, yr = 0.0f;
    FirDecimator::step_pair(l.fir, ld0, ld1, r.fir, rd0, rd1, yl, yr);
    return {yl, yr};
  }
};

}  // namespace qz::fx::oversample
