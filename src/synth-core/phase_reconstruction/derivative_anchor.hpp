#pragma once
// Derivative anchors of a stable panel's completion: for each mixture
// component item a 24-term expansion with a remainder about one point of
// the step, kept in a four-slot cache, re-expanded about a panel's point and
// turned into the panel's 8 moment enclosures. Building anchors and counting
// their work belong to the completion that calls these. Outward rounded;
// fixed arrays; nothing allocates.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "base/result.hpp"
#include "dsp-core/interval/real_interval.hpp"
#include "synth-core/phase_reconstruction/amplitude.hpp"
#include "synth-core/phase_reconstruction/integration_errors.hpp"
#include "synth-core/phase_reconstruction/panel_taylor.hpp"

namespace qz::synth {

using AnchorSeries = std::array<dsp::RealInterval, 25>;  // a_0 .. a_23 and the remainder a_24

struct AnchorCache;

// An anchor as built, before it enters the cache.
struct BuiltAnchor {
  double point = 0.0;
  AnchorSeries coefficients{};
};

// A completed component of a stable panel with its item's harmonics (entry
// 0 is harmonic 1; real then imaginary part).
struct AnchorEntry {
  const TaylorComponent* component = nullptr;
  std::span<const std::pair<double, double>> harmonics;
};

// What the completion reads of its panel besides the components: the
// prepared panel (none when no component was completed), its mass weights,
// the rounding-error bound, the enclosure of control channel 1 over the
// panel and the mixture's error coefficient.
struct AnchorPanel {
  const PanelTaylor* panel = nullptr;
  std::array<dsp::RealInterval, 8> mass{};
  double rounding = 0.0;
  dsp::RealInterval rate{};
  double error_coefficient = 0.0;
};

struct DerivativeAnchor {
  const MixtureItem* key = nullptr;  // empty when the slot is free
  double point = 0.0;                // c, in the step coordinate
  AnchorSeries coefficients{};       // of (t - c)^k

  // The item's anchor re-expanded about [lo, hi], the item's bound h = b_24
  // spread over the coefficients and [-h, h] last; none without an anchor,
  // for non-finite inputs or results.
  static std::optional<AnchorSeries> shift(const AnchorCache& cache, const MixtureItem& item, double lo,
                                           double hi) noexcept;

  // The anchor of an item whose waveform is sum_k 2 Re(c_k e^(i 2 pi k t))
  // in the table phase t (cycles): the Taylor coefficients of orders 0 to
  // 23 about a point near `near` (a multiple of 2^-24, so that k times it
  // is exact), and [-b_24, b_24]. None for a point of magnitude 256 or more,
  // 2^20 or more harmonics, or a value that is not finite.
  static std::optional<BuiltAnchor> build(std::span<const std::pair<double, double>> harmonics, const MixtureItem& item,
                                          double near) noexcept;

  // The last completion of a stable panel: anchors for the panel's items
  // (built and cached for all of them when one is missing), shifted to the
  // panel's table phase and turned into moments, summed over the items and
  // widened by the mass weights times (rounding + |rate| x error
  // coefficient). None (a decline, counted as a fallback) when an anchor
  // cannot be built, shifted or read; an error only for a work counter
  // that would pass its limit.
  static Result<std::optional<std::array<dsp::RealInterval, 8>>, PhaseMixtureFailure> complete_panel(
      const AnchorContext& context, const AnchorPanel& panel, std::span<const AnchorEntry> entries, AnchorCache& cache,
      PhaseMixtureWork& work) noexcept;
};

struct AnchorCache {
  std::array<DerivativeAnchor, 4> slots{};
  std::uint64_t next = 0;

  void clear() noexcept;
  // Stores into the item's slot or the next one round-robin; false for
  // non-finite inputs or a negative bound coefficient. The second parameter
  // is only checked.
  bool insert(const MixtureItem& item, double point, double second, const AnchorSeries& coefficients) noexcept;
};

struct AnchorMoments {
  std::array<dsp::RealInterval, 8> enclosures{};  // E
  std::array<dsp::RealInterval, 8> widened{};     // G = E + [-0, +0]
  std::array<double, 8> midpoints{};
  std::array<double, 8> radii{};
  std::array<double, 8> widened_midpoints{};
  std::array<double, 8> widened_radii{};
  std::array<double, 8> zeros{};
  double remainder = 0.0;  // the component's D
};

namespace derivative_anchor {

// The panel's moments from a shifted anchor; none (a decline) for data of
// another context, panel or item, or any non-finite value.
std::optional<AnchorMoments> moments(const AnchorContext& context, const TaylorComponent& component,
                                     const MixtureItem& item, const AnchorTables& tables,
                                     const std::optional<AnchorSeries>& shifted) noexcept;

}  // namespace derivative_anchor

}  // namespace qz::synth
