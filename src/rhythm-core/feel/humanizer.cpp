/*
 * Works out repeatable shifts for timing and velocity. make checks the settings and turns scale
 * and resolution into a span; the offset methods then draw noise from the seed, an index and a
 * domain, and scale it by amount. Humanizer keeps no running state, so calls may come in any
 * order.
 */
#include "rhythm-core/feel/humanizer.hpp"

#include <algorithm>
#include <cmath>

#include "base/convert.hpp"

namespace qz::rhythm {

std::string debug_value(HumanizeError error) {
  switch (error) {
    case HumanizeError::InvalidAmount: return "InvalidAmount";
    case HumanizeError::InvalidScale: return "InvalidScale";
    case HumanizeError::InvalidResolution: return "InvalidResolution";
  }
  return {};
}

Result<Humanizer, HumanizeError> Humanizer::make(std::uint64_t seed, float amount, std::uint64_t ticks_per_quarter,
                                                 float scale) {
  if (!(std::isfinite(amount) && amount >= 0.0f && amount <= 1.0f)) {
    return std::unexpected(HumanizeError::InvalidAmount);
  }
  if (!(std::isfinite(scale) && scale >= 0.0f && scale <= kMaxScale)) {
    return std::unexpected(HumanizeError::InvalidScale);
  }
  if (ticks_per_quarter == 0) return std::unexpected(HumanizeError::InvalidResolution);
  const double span = static_cast<double>(scale) * (static_cast<double>(ticks_per_quarter) * kSpanPerQuarter);
  return Humanizer{seed, amount, span};
}

std::pair<double, double> Humanizer::noise_pair(std::uint64_t seed, std::uint64_t index, std::uint64_t domain) {
  const std::uint64_t key = seed ^ base::spread(index);
  const double a = base::unit(key ^ base::tag_rotated(domain));
  const double b = base::unit(key ^ base::tag_rotated(domain ^ kDrawDomain));
  // The two draws share a key and differ only in their domain tag. Both offset methods use the sum
  // and ignore the second member.
  return {a + b - 1.0, a};
}

std::int64_t Humanizer::timing_offset(const Humanizer& h, std::uint64_t index, bool exempt) {
  if (exempt || h.amount == 0.0) return 0;
  const double noise = noise_pair(h.seed, index, kTimeDomain).first;
  return base::round_saturate<std::int64_t>(noise * h.span * h.amount);
}

std::uint8_t Humanizer::velocity_offset(const Humanizer& h, std::uint8_t velocity, std::uint8_t cap,
                                        std::uint64_t index, std::uint64_t domain, bool narrow) {
  if (velocity == 0 || h.amount == 0.0) return velocity;
  // Reach grows with velocity: 100 gives 25, or 12 when narrow, before the cap. A velocity below
  // 4, or below 8 when narrow, gets a limit of 0.
  const int spread = narrow ? velocity >> 3 : velocity >> 2;
  const int limit = std::min(spread, int{cap});
  const double noise = noise_pair(h.seed, index, domain ^ kVelocityDomain).first;
  const double delta = std::clamp(std::round(noise * limit * h.amount), -32768.0, 32767.0);
  const int moved = velocity + static_cast<int>(delta);
  // The floor of 1 keeps a nonzero velocity from becoming 0, a value returned unchanged above.
  return static_cast<std::uint8_t>(std::clamp(moved, 1, 127));
}

}  // namespace qz::rhythm
