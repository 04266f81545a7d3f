/*
 * Checks a set of performance controls, fills the nested guitar controls from the band-wide ones,
 * and builds the record for one player. Validation runs the structural rules first, then the
 * guitar derivation, then the level and feel rules, so the later rules see derived values. The
 * derivation and the per-player record share one shaping function, so an accent or touch mode has
 * the same effect in both.
 */
#include "arranger-core/model/generation_options.hpp"

#include <cmath>
#include <string>

#include "arranger-core/style/feel_codes.hpp"

namespace qz::arranger {

namespace {

// Dividing by 255 makes the top byte exactly 1: 0 gives 0, 51 gives 0.2, 255 gives 1.
float level_fraction(std::uint8_t level) { return static_cast<float>(level) / 255.0f; }

}  // namespace

namespace touch {

// An accent, when present, overrides the mode. Base 0.5 gives 0.07 at accent 0, 0.5 at 128 and
// 0.97 at 255, so the two accent branches meet at the base.
float shape_level(std::optional<std::uint8_t> accent, std::uint8_t mode, float base) {
  if (accent) {
    const std::uint8_t e = *accent;
    if (e >= 129) {
      return base + static_cast<float>(e - 128) * ((1.0f - base) * 0.94f) / 127.0f;
    }
    return base * ((static_cast<float>(e) * 0.86f) * (1.0f / 128.0f) + 0.14f);
  }
  switch (mode) {
    case 0: return base * 0.58f;
    case 1: return base;
    // Takes 2 and every higher mode: base 0.5 rises by 58% of the remaining room to 0.79.
    default: return base + (1.0f - base) * 0.58f;
  }
}

}  // namespace touch

namespace controls {

Result<void, AccompanimentError> check_unit_fraction(std::string_view name, float value) {
  if (std::isfinite(value) && value >= 0.0f && value <= 1.0f) return {};
  return AccompanimentError::refuse_options(std::string(name) + " must be finite and in 0..=1");
}

}  // namespace controls

GenerationOptions GenerationOptions::resolve_derived(GenerationOptions& options) {
  if (options.guitar) {
    GuitarConfig& g = *options.guitar;
    const PlayerControls& controls = options.player_controls[kGuitarPlayer];
    g.feel = options.feel;
    // Unsigned addition, so a large base seed wraps. None of the inputs are guitar fields, so
    // deriving twice gives the same result.
    g.seed = options.base_seed + options.seed_offsets[kGuitarPlayer];
    g.intensity = touch::shape_level(controls.accent, options.touch_modes[kGuitarPlayer], options.intensity);
    g.fill = controls.level ? level_fraction(*controls.level) : options.fill_level;
  }
  return options;
}

Result<GenerationOptions, AccompanimentError> GenerationOptions::validate(GenerationOptions& options) {
  for (const PlayerControls& controls : options.player_controls) {
    if (controls.scene && *controls.scene > 2) return AccompanimentError::refuse_options("Unknown player scene");
  }
  if (options.locked(kKeysPlayer) && !options.keyboard) {
    return AccompanimentError::refuse_options("A disabled keyboard cannot be locked.");
  }
  if (options.chart_meter && (options.chart_meter->revision != 1 || options.scaled_source != 0)) {
    return AccompanimentError::refuse_options("unsupported chart meter revision or scaled source interpretation");
  }
  if (options.slow_practice.on() && options.slow_practice.revision != 1) {
    return AccompanimentError::refuse_options("unsupported slow-practice generation revision");
  }
  // Looks at the guitar as the caller gave it, before the derivation overwrites four of its
  // fields.
  if (options.guitar) {
    if (auto checked = GuitarConfig::check_revision(*options.guitar); !checked) {
      return std::unexpected(checked.error());
    }
  }
  GenerationOptions copy = options;
  options = resolve_derived(copy);
  for (auto [name, value] : {std::pair<std::string_view, float>{"intensity", options.intensity},
                             {"fill_level", options.fill_level},
                             {"humanize", options.humanize}}) {
    if (auto checked = controls::check_unit_fraction(name, value); !checked) {
      return std::unexpected(checked.error());
    }
  }
  // Checks again because feel, seed, intensity and fill are now derived. A bad band-wide feel is
  // therefore reported as a guitar error when a guitar is present.
  if (options.guitar) {
    if (auto checked = GuitarConfig::check_revision(*options.guitar); !checked) {
      return std::unexpected(checked.error());
    }
  }
  if (options.feel) {
    auto ratio = AccompanimentError::from_rhythm_error(feel_codes::check_ratio(*options.feel));
    if (!ratio) return std::unexpected(ratio.error());
  }
  return options;
}

GenerationOptions GenerationOptions::for_section(const GenerationOptions& base, std::uint32_t seed_offset,
                                                 std::uint8_t mode, const PlayerControls& controls) {
  GenerationOptions derived = base;
  derived.base_seed = base.base_seed + seed_offset;
  derived.intensity = touch::shape_level(controls.accent, mode, base.intensity);
  derived.fill_level = controls.level ? level_fraction(*controls.level) : base.fill_level;
  derived.seed_offsets = {};
  // The mode is already in the intensity; keeping mode 0 would let a later derivation shape 0.29
  // down again to about 0.17.
  derived.touch_modes = {1, 1, 1, 1};
  derived.player_controls = {};
  return derived;
}

void GenerationOptions::reset_keyboard() noexcept {
  player_controls[kKeysPlayer] = {};
  seed_offsets[kKeysPlayer] = 0;
  // The lock must go together with the keyboard, since validation refuses locked keys without one.
  track_locks[kKeysPlayer] = 0;
  touch_modes[kKeysPlayer] = 1;
  keyboard.reset();
}

}  // namespace qz::arranger
