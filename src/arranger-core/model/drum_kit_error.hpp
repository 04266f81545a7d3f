#pragma once
// The error of the drum-kit limb planner and of its witness check.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qz::arranger {

// The most drum events one plan may hold.
inline constexpr std::size_t kMaxDrumKitEvents = 4096;

enum class DrumKitPlanErrorKind : std::uint8_t {
  InvalidSetup = 0,
  InvalidTimeline = 1,
  TooManyEvents = 2,
  UnsupportedHiHat = 3,
  UnsupportedChoke = 4,
  RequiredUnwitnessed = 5,
  WorkBudgetExceeded = 6,
  InvalidWitness = 7,
  NoPlayableStrokes = 8,
};

struct DrumKitPlanError {
  DrumKitPlanErrorKind kind = DrumKitPlanErrorKind::InvalidSetup;
  std::string text;               // InvalidSetup, InvalidTimeline, InvalidWitness
  std::uint64_t event_index = 0;  // UnsupportedHiHat, UnsupportedChoke, RequiredUnwitnessed

  static DrumKitPlanError invalid_setup(std::string text);
  static DrumKitPlanError invalid_timeline(std::string text);
  static DrumKitPlanError too_many_events();
  static DrumKitPlanError unsupported_hihat(std::uint64_t event_index);
  static DrumKitPlanError unsupported_choke(std::uint64_t event_index);
  static DrumKitPlanError required_unwitnessed(std::uint64_t event_index);
  static DrumKitPlanError work_budget_exceeded();
  static DrumKitPlanError invalid_witness(std::string text);
  static DrumKitPlanError no_playable_strokes();

  friend bool operator==(const DrumKitPlanError&, const DrumKitPlanError&) = default;
};

std::string message(const DrumKitPlanError& error);

}  // namespace qz::arranger
