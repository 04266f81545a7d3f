#pragma once
// PhaseRotation: a unit complex number as a binary64 point (cosine, sine)
// with an error radius: the true rotation lies within `radius` of the point,
// measured as |delta cosine| + |delta sine|. The radius is at most 4, which
// already covers every unit vector, so a failed bound saturates there.

#include <optional>
#include <utility>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::dsp {

struct PhaseRotation {
  double cosine = 1.0;
  double sine = 0.0;
  double radius = 0.0;

  static constexpr double kMaxRadius = 4.0;

  // The product of the point (cosine, sine) with the complex interval
  // (re, im): (real, imaginary).
  static std::pair<RealInterval, RealInterval> product_enclosure(double cosine, double sine, const RealInterval& re,
                                                                 const RealInterval& im) noexcept;

  // r1 r2 with a radius covering both radii and the rounding of the product;
  // second: the lower bound of the new radius.
  static std::pair<PhaseRotation, double> compose(const PhaseRotation& r1, const PhaseRotation& r2) noexcept;

  // [cosine - radius, cosine + radius] and the same for the sine, clamped to
  // [-1, 1]; the radius must be finite and non-negative.
  static std::pair<RealInterval, RealInterval> sincos_intervals(const PhaseRotation& r) noexcept;

  // The midpoints of the two enclosures and the sum of their radii (capped);
  // second: the lower bound of that radius sum.
  static std::pair<PhaseRotation, double> from_enclosure(const RealInterval& cosine, const RealInterval& sine) noexcept;

  // The rotation of 2 pi times the midpoint of the phases [lower, upper]
  // (periods); the radius also covers the phase radius multiplied by the
  // larger of the caller's factors a and b.
  [[nodiscard]] static std::optional<PhaseRotation> from_phase_interval(double a, double b, double lower,
                                                                        double upper) noexcept;

  friend bool operator==(const PhaseRotation&, const PhaseRotation&) = default;
};

}  // namespace qz::dsp
