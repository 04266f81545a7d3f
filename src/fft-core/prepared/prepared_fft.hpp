#pragma once
// PreparedFft: the one fast Fourier transform of the system. Radix 2,
// decimation in time, in place on separate real and imaginary buffers, for
// binary32 and binary64 elements. Preparation computes every twiddle and the
// bit-reversal swap list once; the transforms then neither allocate nor
// evaluate a trigonometric function, so they may run on the audio thread.
// The resumable forward transform spreads one transform over many calls at a
// bounded number of steps each and gives the same bits as the whole one.
//
// The butterflies run in one of several variants that all give the same
// bits: Scalar is the reference, Sse2 (the x86-64 baseline) and Avx2 run
// several butterflies of a stage per vector with the scalar arithmetic in
// each lane. Their whole transforms also reorder the work for the cache
// (the bit reversal by transposed tiles, several stages per pass over a
// block, depth first for large sizes), which the bits do not depend on. A
// plan takes the fastest variant of this processor unless told.
//
// A plan is immutable after preparation and may be shared by any number of
// threads; each running transform owns its buffers and its FftProgress.
// Invalid sizes and buffers that do not match the plan are programming
// errors and stop the process (also in release builds); callers that take a
// size from a document check it first with fft::check_size.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qz::fft {

enum class FftKernel : std::uint8_t { Scalar, Sse2, Avx2 };

// The fastest variant this processor runs; probed once.
[[nodiscard]] FftKernel best_fft_kernel() noexcept;
[[nodiscard]] bool fft_kernel_available(FftKernel kernel) noexcept;

// The first problem with a transform size, or an empty view when it is valid.
[[nodiscard]] std::string_view check_size(std::uint64_t n) noexcept;

// Appends (i, r) for every i in [start, end) whose `bits`-bit reversal r is
// larger, in increasing i; i in the low 32 bits of each word, r in the high.
// The caller reserves the room first.
void bit_reverse_swaps(std::vector<std::uint64_t>& swaps, std::uint32_t bits, std::uint64_t start, std::uint64_t end);

// The caller-owned cursor of a resumable forward transform; all zero starts
// a new transform.
struct FftProgress {
  std::uint64_t swap_position = 0;   // swap pairs already applied
  std::uint64_t span = 0;            // span of the stage in progress (0 counts as 1)
  std::uint64_t stage_position = 0;  // butterflies of the current stage already done
};

struct FftPlanSize {
  std::uint64_t cosine_entries = 0;
  std::uint64_t sine_entries = 0;
  std::uint64_t swap_pairs = 0;
  friend bool operator==(const FftPlanSize&, const FftPlanSize&) = default;
};

template <class T>
class PreparedFft {
 public:
  // Stops the process with "FFT size must be a power of two >= 2" or "FFT
  // size must fit the bit-reversal table" for an invalid size.
  explicit PreparedFft(std::uint64_t n) : PreparedFft(n, best_fft_kernel()) {}
  // The same plan running a given variant, which must be available here.
  PreparedFft(std::uint64_t n, FftKernel kernel);

  // The table lengths of a plan of size n, checked like the constructor.
  static FftPlanSize swap_plan_size(std::uint64_t n);

  // Continues the forward transform by at most `budget` steps (a swap or a
  // butterfly each); true once the transform is complete.
  bool forward(std::span<T> real, std::span<T> imag, FftProgress& progress, std::uint64_t budget) const;
  // X[m] = sum_j x[j] e^(-2 pi i j m / n), unscaled, natural order.
  void forward_whole(std::span<T> real, std::span<T> imag) const;
  // The inverse transform, scaled by 1/n.
  void inverse_whole(std::span<T> real, std::span<T> imag) const;

  std::uint64_t size() const noexcept { return n_; }
  FftKernel kernel() const noexcept { return kernel_; }
  std::span<const T> cosines() const noexcept { return cosine_; }
  std::span<const T> sines() const noexcept { return sine_; }
  std::span<const std::uint64_t> swaps() const noexcept { return swaps_; }

 private:
  void check_buffers(std::span<T> real, std::span<T> imag) const;
  // Swaps and every stage of a whole transform; the inverse leaves the 1/n
  // scaling to its caller.
  template <bool Inverse>
  void transform_whole(std::span<T> real, std::span<T> imag) const;
  void apply_swaps(T* re, T* im, std::uint64_t from, std::uint64_t to) const noexcept;
  // Butterflies [from, to) of the stage of this span, in the plan's variant.
  void forward_butterflies(T* re, T* im, std::uint64_t span, std::uint64_t from, std::uint64_t to) const noexcept;

  std::vector<T> cosine_;
  std::vector<T> sine_;
  std::vector<std::uint64_t> swaps_;
  std::uint64_t n_ = 0;
  FftKernel kernel_ = FftKernel::Scalar;
};

extern template class PreparedFft<float>;
extern template class PreparedFft<double>;

}  // namespace qz::fft
