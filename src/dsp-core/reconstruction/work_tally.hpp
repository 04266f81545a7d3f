#pragma once
// The work of phase mixture integrations, summed without ever wrapping: a
// counter that would pass 2^64 - 1 stays there and sets a sticky overflow
// flag, so readers can tell exact totals from clipped ones.

#include <array>
#include <cstdint>

namespace qz::dsp {

// The counts one phase mixture integration spent, in declaration order.
struct PhaseMixtureWork {
  std::uint32_t candidate_panels = 0;
  std::uint32_t stable_panels = 0;
  std::uint32_t boundary_panels = 0;
  std::uint32_t component_attempts = 0;
  std::uint32_t taylor_preparation_failures = 0;
  std::uint32_t taylor_preflight_refinements = 0;
  std::uint32_t taylor_completion_attempts = 0;
  std::uint32_t taylor_completion_failures = 0;
  std::uint32_t reader_hull_calls = 0;
  std::uint32_t boundary_admitted_panels = 0;
  std::uint64_t zero_components = 0;
  std::uint32_t affine_attempts = 0;
  std::uint32_t affine_component_attempts = 0;
  std::uint32_t affine_admitted_intervals = 0;
  std::uint32_t affine_harmonics = 0;
  std::uint32_t affine_series_terms = 0;
  std::uint32_t reader_affine_attempts = 0;
  std::uint32_t reader_cell_pieces = 0;
  std::uint32_t reader_cell_boundaries = 0;
  std::uint32_t reader_affine_admitted_intervals = 0;
  std::uint32_t reader_polynomial_attempts = 0;
  std::uint32_t reader_polynomial_component_evaluations = 0;
  std::uint32_t reader_polynomial_radius_evaluations = 0;
  std::uint32_t reader_polynomial_admitted_panels = 0;
  std::uint32_t reader_polynomial_fallbacks = 0;
  std::uint32_t derivative_anchor_builds = 0;
  std::uint32_t derivative_anchor_shifts = 0;
  std::uint32_t derivative_anchor_completion_attempts = 0;
  std::uint32_t derivative_anchor_fallbacks = 0;
  std::uint32_t reader_moment_blocks = 0;
  std::uint32_t reader_moment_cells = 0;
  std::uint32_t reader_moment_fallbacks = 0;

  friend bool operator==(const PhaseMixtureWork&, const PhaseMixtureWork&) = default;
};

struct PhaseMixtureWorkTally {
  static constexpr std::size_t kCounters = 33;

  // Position 0: integrations summed; 1 to 32: the work counters in order.
  std::array<std::uint64_t, kCounters> counters{};
  bool overflow = false;

  static void add(PhaseMixtureWorkTally& tally, const PhaseMixtureWorkTally& other) noexcept;
  static void add_work(PhaseMixtureWorkTally& tally, const PhaseMixtureWork& work) noexcept;

  // One integration's work as a tally of its own.
  static PhaseMixtureWorkTally of(const PhaseMixtureWork& work) noexcept;

  friend bool operator==(const PhaseMixtureWorkTally&, const PhaseMixtureWorkTally&) = default;
};

}  // namespace qz::dsp
