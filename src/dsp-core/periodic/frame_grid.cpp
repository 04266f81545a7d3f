/*
 * Answers questions about one frame of a grid by fetching it through a shared index-checked helper
 * and passing it to the certificate or enclosure code.
 */
#include "dsp-core/periodic/frame_grid.hpp"

#include "base/check.hpp"

namespace qz::dsp {

namespace {
const PeriodicTable& frame(const FrameGrid& grid, std::size_t index) {
  // Must come before the access, since operator[] does not check its index. The returned reference
  // points into the grid and lasts only while its frame vector is unchanged.
  QZ_CHECK(index < grid.frames.size(), "frame %zu of a grid of %zu frames", index, grid.frames.size());
  return grid.frames[index];
}
}  // namespace

std::optional<HarmonicCertificate> FrameGrid::frame_at(const FrameGrid& grid, std::size_t index,
                                                       std::size_t harmonics) {
  return harmonic::certify(frame(grid, index), harmonics);
}

RealInterval FrameGrid::enclose_frame(const FrameGrid& grid, std::size_t index, double a, double b,
                                      const RealInterval& fallback) {
  const auto e = enclosure::enclose_turns(frame(grid, index).rows, a, b);
  return e ? *e : fallback;
}

RealInterval FrameGrid::hull_of_frame(const FrameGrid& grid, std::size_t index) {
  return enclosure::hull(frame(grid, index).rows);
}

}  // namespace qz::dsp
