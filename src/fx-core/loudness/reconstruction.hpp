#pragma once
// TruePeakReconstructor: how high a signal rises between its samples. It
// keeps the last 129 frames and estimates the inter-sample peak around the
// frame 64 back with an 8-phase windowed-sinc interpolator (8 times
// oversampling). A cheap bound, computed every frame by summation by
// parts, decides whether the full evaluation is needed at all. The kernel
// tables are shared and built once; nothing allocates per frame.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qz::fx {

namespace loudness {

inline constexpr std::size_t kTaps = 129;
inline constexpr std::size_t kPhases = 8;
inline constexpr std::size_t kCentre = 64;

struct KernelTables {
  // Tap-major: tap t, phase i at t x 8 + i.
  std::array<float, kTaps * kPhases> kernel{};
  std::array<float, kTaps - 1> tail_bounds{};
};

// Built on first use, read-only afterwards.
[[nodiscard]] const KernelTables& kernel_tables();

// p_L, p_R, q_L, q_R: the signal pair p and the part q of it that the
// caller scales separately.
struct PeakFrame {
  float p_left = 0.0f;
  float p_right = 0.0f;
  float q_left = 0.0f;
  float q_right = 0.0f;
};

// Per phase: the sums of kernel x u_L, u_R, q_L, q_R (u = p - q).
using PhaseSums = std::array<std::array<float, 4>, kPhases>;

// The sums over `count` frames aligned with the kernel taps from `start_tap`.
[[nodiscard]] PhaseSums partial_convolution(const PeakFrame* frames, std::size_t count, std::size_t start_tap) noexcept;

}  // namespace loudness

struct PeakEstimate {
  float peak_left = 0.0f;
  float peak_right = 0.0f;
  bool first_part = false;   // the window's older part (before `split`) is involved
  bool joined = false;       // the scaled part of the older and the rest of the newer
  bool second_part = false;  // the scaled part of the newer
  friend bool operator==(const PeakEstimate&, const PeakEstimate&) = default;
};

class TruePeakReconstructor {
 public:
  TruePeakReconstructor();

  void clear() noexcept;
  [[nodiscard]] std::uint64_t nonzero() const noexcept { return nonzero_; }

  // Stores `frame` as the newest and estimates the peak around the centre
  // of the window; `split` (1..129) is how many of the window's frames,
  // from the oldest, belong to the caller's current gain segment. Peaks
  // 0 and no flags when the bound stays below `threshold`.
  [[nodiscard]] PeakEstimate reconstruct_peak(const loudness::PeakFrame& frame, std::size_t split,
                                              float threshold) noexcept;

 private:
  const loudness::KernelTables* tables_;
  std::array<loudness::PeakFrame, 2 * loudness::kTaps> history_{};
  std::array<float, 2 * loudness::kTaps> variation_{};
  std::uint64_t write_index_ = 0;
  std::uint64_t nonzero_ = 0;
};

namespace loudness {

[[nodiscard]] inline PeakEstimate reconstruct_peak(TruePeakReconstructor& r, const PeakFrame& frame, std::size_t split,
                                                   float threshold) noexcept {
  return r.reconstruct_peak(frame, split, threshold);
}

}  // namespace loudness

}  // namespace qz::fx
