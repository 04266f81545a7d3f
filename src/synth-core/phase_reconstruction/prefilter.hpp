#pragma once
// The polyphase prefilter at the input of a moment source's reconstruction
// step, in binary64 and as its interval twin. Each 32-frame block of 8-lane
// source frames becomes 32 filtered values (a 64-tap FIR over the
// interleaved lanes) and, from the lane enclosures, 32 certified
// enclosures. Both keep a ring of the last 8 frames; the two ring positions
// must stay equal. The coefficient record is built once per prepared
// program and read only; filtering runs on the render thread with fixed
// stack arrays and never allocates.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::synth {

inline constexpr std::size_t kPrefilterLanes = 8;
inline constexpr std::size_t kPrefilterTaps = 8;
inline constexpr std::size_t kPrefilterBlockFrames = 32;

using LaneValues = std::array<double, kPrefilterLanes>;
using LaneEnclosures = std::array<dsp::RealInterval, kPrefilterLanes>;

// What the prefilter reads of one source frame: the 8 lane enclosures (the
// interval's moment sums) and the 8 binary64 lane values.
struct SourceFrame {
  LaneEnclosures lanes{};
  LaneValues values{};
};

using PrefilterBlock = std::span<const SourceFrame, kPrefilterBlockFrames>;

struct PrefilterHistory {
  std::array<LaneValues, kPrefilterTaps> blocks{};
  std::uint64_t position = 0;  // 0 .. 7, the slot the next frame is written to

  friend bool operator==(const PrefilterHistory&, const PrefilterHistory&) = default;
};

// The interval twin's ring: the lane enclosures of the last 8 frames.
struct PrefilterRing {
  std::array<LaneEnclosures, kPrefilterTaps> slots{};
  std::uint32_t position = 0;

  friend bool operator==(const PrefilterRing&, const PrefilterRing&) = default;
};

struct PrefilterCoefficients {
  // Tap t, lane j at 8t + j.
  std::array<double, kPrefilterTaps * kPrefilterLanes> taps{};
  std::array<dsp::RealInterval, kPrefilterTaps * kPrefilterLanes> tap_bounds{};
  std::uint8_t avx2 = 0;

  // The taps from the exact kernel numerators over 5040, the bounds from
  // the same numerators computed again; avx2 set when the processor has it.
  static PrefilterCoefficients make() noexcept;
  // The same with the accumulation kernel chosen by the caller (tests).
  static PrefilterCoefficients make_with_avx2(bool avx2) noexcept;
  // The table builders: numerators over 5040, rounded to nearest and as
  // outward enclosures.
  static void build_taps(PrefilterCoefficients& c) noexcept;
};

struct PrefilterFailure {
  std::uint8_t stage = 0;   // 0 the binary64 prefilter, 1 the interval twin
  std::uint64_t index = 0;  // the failing frame

  friend bool operator==(const PrefilterFailure&, const PrefilterFailure&) = default;
};

struct PrefilterOutput {
  std::array<double, kPrefilterBlockFrames> values{};
  PrefilterHistory history;
  std::array<dsp::RealInterval, kPrefilterBlockFrames> enclosures{};
  PrefilterRing ring;
};

struct PrefilterBoundsOutput {
  std::array<dsp::RealInterval, kPrefilterBlockFrames> enclosures{};
  PrefilterRing ring;
};

struct Prefilter {
  // Neither state is changed: on success the new states come back with the
  // block's values, on failure nothing of the block is kept.
  [[nodiscard]] static std::expected<PrefilterOutput, PrefilterFailure> filter_block(
      const PrefilterHistory& history, const PrefilterCoefficients& coefficients, PrefilterBlock block,
      const PrefilterRing& ring) noexcept;
};

struct PrefilterBounds {
  // The failure is the first frame (0 .. 31) whose input or output is not
  // finite.
  [[nodiscard]] static std::expected<PrefilterBoundsOutput, std::uint64_t> filter_block(
      const PrefilterRing& ring, const PrefilterCoefficients& coefficients, PrefilterBlock block) noexcept;
};

namespace prefilter_bounds {

// The input of tap c at output frame j, lane k: the block's frame j - c, or
// the ring's slot (position + j - c) mod 8 before the block starts.
dsp::RealInterval frame_value(std::size_t tap, const PrefilterRing& ring, PrefilterBlock block, std::size_t frame,
                              std::size_t lane) noexcept;

}  // namespace prefilter_bounds

namespace weights {

// [n, n] / [5040, 5040] rounded outward; exactly [0, 0] for n = 0.
dsp::RealInterval over_5040(std::uint64_t n) noexcept;

}  // namespace weights

namespace lanes {

// The values when all eight are finite.
std::optional<LaneValues> finite8(const LaneValues& values) noexcept;

}  // namespace lanes
}  // namespace qz::synth
