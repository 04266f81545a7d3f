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

#include "dsp-core/interval/real_interval.hpp"
#include "synth-core/phase_reconstruction/amplitude.hpp"
#include "synth-core/phase_reconstruction/panel_taylor.hpp"

namespace qz::synth {

using AnchorSeries = std::array<dsp::RealInterval, 25>;  // a_0 .. a_23 and the remainder a_24

struct DerivativeAnchor {
  const MixtureItem* key = nullptr;  // empty when the slot is free
  double point = 0.0;                // c, in the step coordinate
  AnchorSeries coefficients{};       // of (t - c)^k

  // The item's anchor re-expanded about [lo, hi], the item's bound h = b_24
  // spread over the coefficients and [-h, h] last; none without an anchor,
  // for non-finite inputs or results.
  static std::optional<AnchorSeries> shift(const struct AnchorCache& cache, const MixtureItem& item, double lo,
                                           double hi) noexcept;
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
