#pragma once
// The constant drum settings that the groove clock, the drum part, the fill
// planner and the catalog placement share: the built-in drum pattern table,
// the `GrooveSpec` a row becomes, the per-pattern shortening and accent
// rates, the velocity factor of each section kind and the drum density
// factors. Pure data and two pure functions.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "rhythm-core/feel/groove.hpp"

namespace qz::arranger {

struct CatalogDrumPattern {
  std::optional<float> tempo;  // BPM; absent for the neutral row
  std::string_view id;
  std::string_view display_name;
  std::uint64_t grid = 32;
  float level = 0.0f;
  float swing = 0.0f;
  float ghost_level = 0.0f;
  std::uint8_t pattern_number = 0;
  std::uint8_t groove_number = 0;
  std::uint8_t subdivisions = 1;
};

// The settings record of the groove clock.
struct GrooveSpec {
  static constexpr std::uint64_t kMaxStepLimit = 256;
  static constexpr std::uint8_t kMaxBeatDensity = 16;
  static constexpr float kMaxShuffle = 0.45f;

  std::vector<std::uint8_t> pieces;  // DrumPiece codes the groove may use
  std::vector<float> beat_times;     // seconds, for a beat-time clock
  std::uint32_t clock_kind = 0;      // 1 = constant tempo
  float tempo = 120.0f;
  std::optional<rhythm::Feel> feel;
  std::uint64_t step_limit = 1;
  float clock_offset = 0.0f;
  float shuffle_amount = 0.0f;
  std::uint8_t meter_numerator = 4;
  std::uint8_t meter_denominator = 4;
  std::uint8_t beat_density = 1;
  float level = 1.0f;        // 0..=1.25
  float ghost_level = 0.0f;  // 0..=1
  bool opening_crash = false;
  std::uint8_t pattern_number = 0;

  friend bool operator==(const GrooveSpec&, const GrooveSpec&) = default;
};

namespace drums {

inline constexpr std::uint8_t kJazzRideSwing = 3;
inline constexpr std::uint8_t kPostRockBuild = 6;
inline constexpr std::uint8_t kJazzSwing = 9;

// The ten rows in table order.
std::span<const CatalogDrumPattern> drum_pattern_table();

// The row of a pattern number as a groove spec; an unknown number gives the
// neutral row.
GrooveSpec catalog_drum_pattern(std::uint8_t pattern_number);

// (length shortening, accent spread) of a drum pattern; pattern 0 and any
// number above 9 use 0.16 and 0.20.
struct RatePair {
  float shortening;
  float accent_spread;
};
RatePair drum_pattern_rates(std::uint8_t pattern_number);

// By drum density step 0, 1, 2.
inline constexpr std::array<float, 3> kDensityFactors{0.45f, 1.0f, 1.35f};

}  // namespace drums

namespace policy {

inline constexpr std::uint8_t kOutsideSectionKind = 10;
inline constexpr std::array<float, 11> kSectionVelocityFactors{0.78f, 0.92f, 0.99f, 1.04f, 1.10f, 1.16f,
                                                               0.97f, 0.76f, 0.88f, 0.74f, 1.00f};

// velocity x the factor of the section kind (above 10 counts as 10), rounded
// half away from zero and clamped to 1..=127.
std::uint8_t scale_velocity(std::uint32_t velocity, std::uint8_t section_kind);

}  // namespace policy

}  // namespace qz::arranger
