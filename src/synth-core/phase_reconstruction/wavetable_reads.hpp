#pragma once
// Certified reads of a reconstructed wavetable bank for the phase-mixture
// panels: the enclosure of the bank's value over an interval of phase, of
// table position and of playback frequency, through the mip level or the
// two crossfaded levels the frequency selects; and the element-wise
// operations on a panel's eight moments. The level grids and frame hulls
// are built on the preparing side (the hulls by
// WavetableReconstruction::frame_hulls); the reads and moment operations
// run inside the integration and allocate nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dsp-core/interval/real_interval.hpp"
#include "dsp-core/periodic/frame_grid.hpp"
#include "synth-core/wavetable/reconstruction/reconstruction.hpp"

namespace qz::synth {

struct WavetableReadContext {
  std::span<const WavetableReadLevel> levels;
  std::span<const std::vector<dsp::RealInterval>> hulls;  // per level, per frame
};

struct LevelRead {
  bool found = false;
  double lower = 0.0;
  double upper = 0.0;
};

namespace wavetable_reads {

// The union over the frames the position interval overlaps of the linear
// interpolation between neighbouring frames' enclosures over [u0, u1].
LevelRead enclose_level(const WavetableReadContext& context, std::size_t level, const dsp::RealInterval& phase,
                        const dsp::RealInterval& position) noexcept;

// The levels whose top harmonic stays below 0.45 of the sample rate over
// the frequency interval, crossfaded between the frequencies at which
// consecutive levels reach that edge; none for a non-finite input, a rate
// that is not positive, a level that overlaps nothing or a non-finite union.
std::optional<dsp::RealInterval> enclose(const WavetableReadContext& context, const dsp::RealInterval& phase,
                                         const dsp::RealInterval& position, const dsp::RealInterval& frequency,
                                         double sample_rate) noexcept;

}  // namespace wavetable_reads

using MomentVector = std::array<dsp::RealInterval, 8>;
using BoundVector = std::array<double, 8>;

namespace moments {

MomentVector add_interval(const MomentVector& v, const dsp::RealInterval& s) noexcept;
MomentVector scale(const MomentVector& v, const dsp::RealInterval& s) noexcept;
BoundVector radii(const MomentVector& v) noexcept;
BoundVector midpoints(const MomentVector& v) noexcept;
BoundVector baselines(const MomentVector& v, double s) noexcept;
BoundVector upper_scaled(const MomentVector& v, double s) noexcept;
BoundVector allowances(const MomentVector& v, double s) noexcept;
MomentVector mass_weights(const MomentVector& v, const dsp::RealInterval& q) noexcept;

}  // namespace moments
}  // namespace qz::synth
