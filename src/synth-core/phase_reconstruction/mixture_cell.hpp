#pragma once
// The prepared wavetable mixture as the panel path sees it: components are
// the bound plan's mip levels, items their frames, each item with its bound
// coefficients and its table reader. A cell is the set of (level, frame)
// terms a panel's read touches with their affine weights; it comes from the
// plan's read classification, so a panel whose position leaves [0, 1] or
// crosses from one pair of frames to the next has none. Plain reads of
// prepared data; nothing allocates.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "dsp-core/interval/real_interval.hpp"
#include "dsp-core/periodic/affine_moments.hpp"
#include "dsp-core/periodic/periodic_table.hpp"
#include "synth-core/phase_reconstruction/panel_taylor.hpp"

namespace qz::synth {

struct MixturePlan;

// One item with its table reader (the cells of one frame at one level) and
// optionally those cells prepared for the fast projection.
struct PreparedMixtureItem {
  MixtureItem item{};
  std::span<const dsp::PeriodicRow> cells;
  std::span<const dsp::AffineMoments::ProjectionBounds> prepared = {};
};

struct PreparedMixtureComponent {
  std::span<const PreparedMixtureItem> items;
};

struct PreparedMixture {
  const MixturePlan* plan = nullptr;  // none: no panel has a cell
  std::span<const PreparedMixtureComponent> components;
  double error_coefficient = 0.0;   // h
  double second_coefficient = 0.0;  // kappa
  double magnitude_bound = 0.0;     // g

  // The item and its reader, or none out of range.
  static const PreparedMixtureItem* reader(const PreparedMixture& mixture, std::uint64_t component,
                                           std::uint64_t item) noexcept;
  // The item's harmonics from the bound plan's reconstruction (entry 0 is
  // harmonic 1; real then imaginary part), or none when the mixture has no
  // plan or the plan no such record.
  static std::optional<std::span<const std::pair<double, double>>> harmonics(const PreparedMixture& mixture,
                                                                             std::uint64_t component,
                                                                             std::uint64_t item) noexcept;
};

// A weight of a cell entry: offset + slope x the coordinate the selector
// names (0 the wavetable position, 1 the first blend coordinate).
struct CellWeight {
  dsp::RealInterval slope{};
  dsp::RealInterval offset{};
  std::uint8_t selector = 0;
};

struct MixtureCellEntry {
  std::uint64_t component = 0;
  std::uint64_t item = 0;
  std::array<CellWeight, 2> weights{};  // frame weight, level weight
};

struct MixtureCell {
  std::uint64_t count = 0;  // 1 ..= 4
  std::array<MixtureCellEntry, 4> entries{};
  std::uint64_t level = 0;
  dsp::RealInterval frequency_magnitude{};
  bool point_position = false;
  bool point_frequency = false;

  struct Point {
    bool flag = false;
    double value = 0.0;
  };
  // The cell of a panel from its position, its first blend coordinate and
  // that coordinate widened by its margin; each point flag says the channel
  // is one point over the whole step.
  static std::optional<MixtureCell> lookup(const PreparedMixture& mixture, const dsp::RealInterval& position,
                                           const dsp::RealInterval& phase, const dsp::RealInterval& widened,
                                           Point position_point, Point phase_point) noexcept;
  // The bound on the cell's variation under the margins a, b and c (of
  // control channels 0, 3 and 2); none when it is not finite.
  static std::optional<double> variation_bound(const PreparedMixture& mixture, const MixtureCell& cell, double a,
                                               double b, double c) noexcept;
};

}  // namespace qz::synth
