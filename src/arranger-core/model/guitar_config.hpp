#pragma once
// The shared guitar vocabulary: the guitar configuration carried in the
// generation options, its validation, the guitar role of a style and the
// catalog guitar recipe of the ordinary planner.

#include <array>
#include <cstdint>
#include <optional>

#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/style/catalog.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/result.hpp"
#include "rhythm-core/feel/groove.hpp"

namespace qz::arranger {

// Durations are whole milliseconds; they become ticks only at the planning
// ceiling tempo.
struct GuitarConfig {
  // Revision 1 is the ordinary planner, 2 the catalog planner.
  static constexpr std::uint32_t kOrdinaryRevision = 1;
  static constexpr std::uint32_t kCatalogRevision = 2;
  // `playing_mode` value that means no explicit mode.
  static constexpr std::uint8_t kNoPlayingMode = 8;

  std::optional<rhythm::Feel> feel;  // absent: the style's own feel applies
  std::uint64_t seed = 0;
  std::uint8_t allow_barre = 1;
  std::array<std::uint8_t, 6> open_pitches{40, 45, 50, 55, 59, 64};  // string 0 lowest
  std::uint8_t capo = 0;
  std::uint8_t lowest_fret = 0;
  std::uint8_t highest_fret = 12;
  std::uint8_t max_fret_span = 4;
  std::uint8_t min_sounding_strings = 3;
  float intensity = 0.82f;
  float fill = 0.35f;
  std::uint16_t min_gate_ms = 60;
  std::uint16_t sweep_ms_per_string = 6;
  std::uint16_t pick_recovery_ms = 45;
  std::uint16_t return_ms_per_string = 3;
  std::uint16_t shift_ms_per_fret = 18;
  std::uint16_t string_change_ms = 8;
  std::uint16_t base_preparation_ms = 8;
  std::uint8_t loops = 1;
  std::uint8_t dynamics_style = 0;             // 0 under revision 1
  std::uint8_t playing_mode = kNoPlayingMode;  // 8 under revision 1
  std::uint16_t catalog_word = 0;              // carried into the guitar source unchanged
  std::uint8_t catalog_byte = 0;               // carried into the guitar source unchanged
  std::uint32_t revision = kOrdinaryRevision;
  std::uint8_t setting = 0;  // revision-2 setting; 0 under revision 1

  friend bool operator==(const GuitarConfig&, const GuitarConfig&) = default;

  // The configuration unchanged, or the options error of the first broken
  // rule (shown as "guitar options: ...").
  [[nodiscard]] static Result<GuitarConfig, GuitarError> validate(const GuitarConfig& config);

  // Revisions 1 and 2 only (revision 1 with its revision-2 fields neutral),
  // then `validate`; both refusals are InvalidGenerationOptions.
  [[nodiscard]] static Result<GuitarConfig, AccompanimentError> check_revision(const GuitarConfig& config);
};

// Captured-guitar equality of configurations: every field, except that the
// feel ratio counts only when both feels are swing.
bool same_guitar_config(const GuitarConfig& a, const GuitarConfig& b);

// The guitar role of a style: its menu-group genre code and a role 0..=26.
struct GuitarRole {
  std::uint8_t genre_code = 0;
  std::uint8_t role = 0;

  friend bool operator==(GuitarRole, GuitarRole) = default;

  [[nodiscard]] static Result<GuitarRole, GuitarError> for_style(const StyleManifest& manifest);
  // The picking flag: set means the odd (picked) playing mode.
  [[nodiscard]] static Result<bool, GuitarError> resolve_for_style(const StyleManifest& manifest);
};

// The ordinary planner's catalog guitar recipe 0..=8 and the sub-genre's
// menu group.
struct GuitarRecipe {
  std::uint8_t code = 0;
  StyleMenuGroup menu_group = StyleMenuGroup::Rock;

  friend bool operator==(GuitarRecipe, GuitarRecipe) = default;
};

namespace planner {

[[nodiscard]] Result<GuitarRecipe, GuitarError> select_catalog_guitar_recipe(const StyleManifest& manifest);

}  // namespace planner

}  // namespace qz::arranger
