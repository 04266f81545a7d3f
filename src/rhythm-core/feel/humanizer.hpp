#pragma once
// Deterministic timing and velocity jitter for generated events, derived from
// a seed, an event index and a domain word; nothing is kept between calls.

#include <cstdint>
#include <string>
#include <utility>

#include "base/result.hpp"
#include "base/seeded.hpp"

namespace qz::rhythm {

enum class HumanizeError : std::uint8_t { InvalidAmount = 0, InvalidScale = 1, InvalidResolution = 2 };

// "InvalidAmount", "InvalidScale", "InvalidResolution".
std::string debug_value(HumanizeError error);

inline constexpr std::uint64_t kTimeDomain = base::tag("TIME");
inline constexpr std::uint64_t kVelocityDomain = base::tag("VELO");
inline constexpr std::uint64_t kDrawDomain = base::tag("DRAW");

struct Humanizer {
  static constexpr float kMaxScale = 2.0f;
  // At scale 1 the largest timing jitter is one eightieth of a quarter note.
  static constexpr double kSpanPerQuarter = 0.0125;

  std::uint64_t seed = 0;
  double amount = 0.0;  // 0 to 1
  double span = 0.0;    // ticks of the largest timing jitter at full amount

  // The only way to build one: checks the seed's controls first.
  [[nodiscard]] static Result<Humanizer, HumanizeError> make(std::uint64_t seed, float amount,
                                                             std::uint64_t ticks_per_quarter, float scale);

  static std::int64_t timing_offset(const Humanizer& humanizer, std::uint64_t index, bool exempt);
  static std::uint8_t velocity_offset(const Humanizer& humanizer, std::uint8_t velocity, std::uint8_t cap,
                                      std::uint64_t index, std::uint64_t domain, bool narrow);
  // (centred triangular noise in (-1, 1), uniform noise in [0, 1)).
  static std::pair<double, double> noise_pair(std::uint64_t seed, std::uint64_t index, std::uint64_t domain);
};

}  // namespace qz::rhythm
