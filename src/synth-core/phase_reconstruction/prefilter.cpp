/*
 * Turns a block of 32 source frames into filtered values and matching enclosures. The coefficient
 * record comes first, with both tables derived from one set of integer numerators.
 * Prefilter::filter_block then runs the binary64 filter on a copy of the history and, once that
 * has succeeded and the ring positions agree, hands the lane enclosures to
 * PrefilterBounds::filter_block. Each pass has its own ring and the caller must carry both forward
 * together, because the output holds the successor of each.
 */
#include "synth-core/phase_reconstruction/prefilter.hpp"

#include <cmath>

#include "base/check.hpp"
#include "dsp-core/enclosure/packed.hpp"
#include "synth-core/phase_reconstruction/prefilter_kernel.hpp"

namespace qz::synth {

using dsp::RealInterval;

namespace weights {

// Zero takes its own branch so that the bound is exactly [0, 0], which the is_zero test in
// PrefilterBounds::filter_block relies on to skip the weight. The conversion to double is exact
// for n up to 2^53, far above the table's entries.
RealInterval over_5040(std::uint64_t n) noexcept {
  if (n == 0) return {0.0, 0.0};
  const double x = static_cast<double>(n);
  return dsp::interval::div({x, x}, {5040.0, 5040.0});
}

}  // namespace weights

namespace lanes {

std::optional<LaneValues> finite8(const LaneValues& values) noexcept {
  for (const double v : values) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return values;
}

}  // namespace lanes

// Fills both tables in the same 8t + j layout, so one index names a weight and its enclosure:
// numerator 120 at tap 1, lane 0 gives taps[8] = 120 / 5040 and an interval around that quotient
// in tap_bounds[8].
void PrefilterCoefficients::build_taps(PrefilterCoefficients& c) noexcept {
  const PrefilterKernelNumerators values = prefilter_kernel::exact_coefficients();
  for (std::size_t t = 0; t < kPrefilterTaps; ++t) {
    for (std::size_t j = 0; j < kPrefilterLanes; ++j) {
      c.taps[8 * t + j] = static_cast<double>(values.entries[t][j]) / 5040.0;
    }
  }
  const PrefilterKernelNumerators again = prefilter_kernel::exact_coefficients();
  for (std::size_t t = 0; t < kPrefilterTaps; ++t) {
    for (std::size_t j = 0; j < kPrefilterLanes; ++j) {
      c.tap_bounds[8 * t + j] = weights::over_5040(static_cast<std::uint64_t>(again.entries[t][j]));
    }
  }
}

// The flag is stored as given, without asking the processor. It only selects the accumulation path
// of the interval pass; the tables and the binary64 loop do not depend on it.
PrefilterCoefficients PrefilterCoefficients::make_with_avx2(bool avx2) noexcept {
  PrefilterCoefficients c;
  build_taps(c);
  c.avx2 = avx2 ? 1 : 0;
  return c;
}

PrefilterCoefficients PrefilterCoefficients::make() noexcept { return make_with_avx2(dsp::packed::vector_available()); }

namespace prefilter_bounds {

RealInterval frame_value(std::size_t tap, const PrefilterRing& ring, PrefilterBlock block, std::size_t frame,
                         std::size_t lane) noexcept {
  QZ_CHECK(lane < kPrefilterLanes, "prefilter lane %zu must be below 8", lane);
  if (frame < tap) {
    // The 8 is added before tap is subtracted to keep the unsigned sum from wrapping. With
    // position 2, frame 0 and tap 3 this gives (2 + 8 + 0 - 3) % 8 = 7, the slot written three
    // frames earlier.
    const std::size_t slot = (static_cast<std::size_t>(ring.position) + 8 + frame - tap) % 8;
    return ring.slots[slot][lane];
  }
  QZ_CHECK(frame - tap < kPrefilterBlockFrames, "prefilter frame %zu must be below 32", frame - tap);
  return block[frame - tap].lanes[lane];
}

}  // namespace prefilter_bounds

std::expected<PrefilterBoundsOutput, std::uint64_t> PrefilterBounds::filter_block(
    const PrefilterRing& ring, const PrefilterCoefficients& coefficients, PrefilterBlock block) noexcept {
  PrefilterBoundsOutput out;
  out.ring = ring;
  const bool vector = coefficients.avx2 != 0;
  std::array<RealInterval, kPrefilterBlockFrames> inputs{};
  for (std::size_t c = 0; c < kPrefilterTaps; ++c) {
    for (std::size_t i = 0; i < kPrefilterLanes; ++i) {
      const RealInterval k = coefficients.tap_bounds[8 * c + i];
      // Skipping an exact zero keeps an unbounded lane from spoiling a sum it has no weight in.
      if (dsp::interval::is_zero(k)) continue;
      for (std::size_t j = 0; j < kPrefilterBlockFrames; ++j) {
        inputs[j] = prefilter_bounds::frame_value(c, ring, block, j, i);
      }
      dsp::packed::evaluate(vector, k, inputs, out.enclosures);
    }
  }
  // Inputs are tested as well as outputs, since a lane under a zero weight leaves no trace in the
  // sums.
  for (std::size_t j = 0; j < kPrefilterBlockFrames; ++j) {
    bool finite = dsp::interval::is_finite(out.enclosures[j]);
    for (const RealInterval& m : block[j].lanes) finite = finite && dsp::interval::is_finite(m);
    if (!finite) return std::unexpected(static_cast<std::uint64_t>(j));
  }
  // Frames 24 to 31 replace the whole ring, oldest first from the current position. The position
  // itself stays, as 32 frames are four full turns; starting at 3, frame 24 goes to slot 3 and
  // frame 29 to slot 0.
  for (std::size_t k = 0; k < kPrefilterTaps; ++k) {
    out.ring.slots[(ring.position + k) % 8] = block[kPrefilterBlockFrames - kPrefilterTaps + k].lanes;
  }
  return out;
}

std::expected<PrefilterOutput, PrefilterFailure> Prefilter::filter_block(const PrefilterHistory& history,
                                                                         const PrefilterCoefficients& coefficients,
                                                                         PrefilterBlock block,
                                                                         const PrefilterRing& ring) noexcept {
  PrefilterOutput out;
  PrefilterHistory h = history;
  QZ_CHECK(h.position < kPrefilterTaps, "prefilter ring position %llu must be below 8",
           static_cast<unsigned long long>(h.position));
  const auto& c = coefficients.taps;
  for (std::size_t i = 0; i < kPrefilterBlockFrames; ++i) {
    const LaneValues& x = block[i].values;
    double y = 0.0;
    for (std::size_t j = 0; j < kPrefilterLanes; ++j) y += c[j] * x[j];
    for (std::size_t t = 1; t < kPrefilterTaps; ++t) {
      const LaneValues& past = h.blocks[(h.position + 8 - t) % 8];
      for (std::size_t j = 0; j < kPrefilterLanes; ++j) y += c[8 * t + j] * past[j];
    }
    // No separate input test is needed here: an infinite or NaN lane value makes y non-finite even
    // under a zero weight, because zero times infinity is NaN.
    if (!std::isfinite(y)) return std::unexpected(PrefilterFailure{0, i});
    out.values[i] = y;
    // Stored only after the sum, because tap 0 reads x directly and tap t must find the frame t
    // steps back. The slot overwritten holds the frame 8 steps back, which no tap reads any more.
    h.blocks[h.position] = x;
    h.position = (h.position + 1) % 8;
    QZ_CHECK(h.position < kPrefilterTaps, "prefilter ring position must stay below 8");
  }
  out.history = h;
  if (ring.position != h.position) return std::unexpected(PrefilterFailure{1, 0});
  auto bounds = PrefilterBounds::filter_block(ring, coefficients, block);
  if (!bounds) return std::unexpected(PrefilterFailure{1, bounds.error()});
  out.enclosures = bounds->enclosures;
  out.ring = bounds->ring;
  return out;
}

}  // namespace qz::synth
