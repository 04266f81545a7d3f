#pragma once
// A grid of periodic frames (one PeriodicTable per frame) with index-checked
// access to each frame's certificate and enclosures. An index at or beyond
// the frame count is a programming error and stops the program.

#include <cstddef>
#include <optional>
#include <vector>

#include "dsp-core/periodic/harmonic_certificate.hpp"
#include "dsp-core/periodic/periodic_table.hpp"

namespace qz::dsp {

struct FrameGrid {
  std::vector<PeriodicTable> frames;

  // The harmonic certificate of frame `index` with `harmonics` harmonics.
  [[nodiscard]] static std::optional<HarmonicCertificate> frame_at(const FrameGrid& grid, std::size_t index,
                                                                   std::size_t harmonics);
  // The frame's enclosure over the phases [a, b], or `fallback` when it has none.
  static RealInterval enclose_frame(const FrameGrid& grid, std::size_t index, double a, double b,
                                    const RealInterval& fallback);
  static RealInterval hull_of_frame(const FrameGrid& grid, std::size_t index);
};

}  // namespace qz::dsp
