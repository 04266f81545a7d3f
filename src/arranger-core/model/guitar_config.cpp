/*
 * Checks a guitar configuration and maps a style to the guitar that plays it. Configurations enter
 * through check_revision, which tests the revision and its neutral fields before handing over to
 * validate. Styles take two routes that share kSubgenreRoles: GuitarRole accepts catalog or phrase
 * recipes, while the planner's selection wants revision 4 with a catalog recipe and refuses many
 * sub-genres by name. Failures come back as error values, and the first broken rule decides which
 * one.
 */
#include "arranger-core/model/guitar_config.hpp"

#include <cmath>
#include <string_view>

#include "arranger-core/style/feel_codes.hpp"

namespace qz::arranger {

namespace {

// The finite test and the two inclusive bounds refuse NaN and infinities, while 0 and 1 themselves
// pass.
bool unit_fraction(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

// The error keeps only a view of the reason, so callers must pass text that outlives it, such as a
// string literal.
std::unexpected<GuitarError> options_error(std::string_view reason) {
  return std::unexpected(GuitarError{GuitarError::Options{reason}});
}

// The style id is copied into the error, so the error may outlive the manifest; the reason stays a
// view and has to be static text.
std::unexpected<GuitarError> style_error(const StyleManifest& manifest, std::string_view reason) {
  return std::unexpected(GuitarError{GuitarError::Style{manifest.id, reason}});
}

// Lies outside the roles 0 to 26 held by the tables below, so it can only mean that neither recipe
// was present.
constexpr std::uint8_t kNoRole = 255;

// Role by catalog sub-genre, in sub-genre code order.
constexpr std::array<std::uint8_t, kSubgenreCount> kSubgenreRoles{
    0,  0,  9,  0,  0,  1,  1,  1,  14, 15,  // pop .. punk
    1,  16, 16, 17, 17, 18, 2,  1,  8,  3,   // garage-rock .. funk
    8,  4,  19, 4,  4,  4,  4,  8,  20, 8,   // motown .. modern-hip-hop
    8,  8,  10, 11, 9,  12, 13, 9,  5,  5,   // contemporary-rnb .. country
    21, 5,  1,  6,  6,  7,  22, 23, 0,  24,  // bluegrass .. classical
    25, 8,  8,  26,                          // orchestral .. world
};

// Role by phrase recipe, for manifests without a catalog recipe.
constexpr std::array<std::uint8_t, 17> kPhraseRoles{1, 1, 15, 1, 1, 0, 0, 0, 2, 2, 1, 4, 4, 4, 3, 16, 5};

}  // namespace

// Rules run in a fixed order: levels, feel, neck, then hand durations. A configuration that breaks
// several reports only the earliest, so moving a block changes which message callers see.
Result<GuitarConfig, GuitarError> GuitarConfig::validate(const GuitarConfig& c) {
  if (!unit_fraction(c.intensity) || !unit_fraction(c.fill)) {
    return options_error("intensity/fill must be finite in0..=1");
  }
  if (c.feel && !feel_codes::has_valid_ratio(*c.feel)) return options_error("invalid shared groove feel");
  // The capo uses up neck: with capo 12 the highest fret may be at most 24 - 12 = 12, and 13 is
  // refused. The capo test comes first and short-circuits the rest.
  bool neck = c.capo <= 12 && c.lowest_fret <= c.highest_fret && c.highest_fret <= 24 - c.capo &&
              c.max_fret_span >= 1 && c.max_fret_span <= 5 && c.min_sounding_strings >= 2 &&
              c.min_sounding_strings <= 6;
  // One bad string is enough, because neck stays false once cleared. The sum is computed as int,
  // so the 8-bit fields cannot wrap before the comparison with 127.
  for (std::uint8_t open : c.open_pitches) {
    neck = neck && open >= 24 && open <= 96 && open + c.capo + c.highest_fret <= 127;
  }
  if (!neck) return options_error("invalid six-string pitch/capo/neck/span bounds");
  const bool durations = c.min_gate_ms >= 20 && c.min_gate_ms <= 500 && c.sweep_ms_per_string >= 2 &&
                         c.sweep_ms_per_string <= 30 && c.pick_recovery_ms >= 25 && c.pick_recovery_ms <= 500 &&
                         c.return_ms_per_string >= 1 && c.return_ms_per_string <= 30 && c.shift_ms_per_fret >= 5 &&
                         c.shift_ms_per_fret <= 80 && c.string_change_ms >= 2 && c.string_change_ms <= 30 &&
                         c.base_preparation_ms >= 2 && c.base_preparation_ms <= 50;
  if (!durations) return options_error("invalid declared hand recovery/preparation bounds");
  return c;
}

// Feels are compared by hand and then cleared from copies, so the defaulted comparison covers the
// remaining fields without seeing the ratio. Two straight feels with ratios 1 and 2 count as
// equal; two swing feels with those ratios do not. A field added to GuitarConfig is picked up
// automatically.
bool same_guitar_config(const GuitarConfig& a, const GuitarConfig& b) {
  const bool same_feel = a.feel.has_value() == b.feel.has_value() &&
                         (!a.feel || (a.feel->kind == b.feel->kind &&
                                      (a.feel->kind != rhythm::FeelKind::Swing || a.feel->ratio == b.feel->ratio)));
  GuitarConfig x = a;
  GuitarConfig y = b;
  x.feel.reset();
  y.feel.reset();
  return same_feel && x == y;
}

Result<GuitarConfig, AccompanimentError> GuitarConfig::check_revision(const GuitarConfig& c) {
  // Neutral for playing_mode is 8, not 0, so a zeroed mode under revision 1 is refused.
  // catalog_word and catalog_byte are not part of this test.
  const bool neutral = c.dynamics_style == 0 && c.playing_mode == kNoPlayingMode && c.setting == 0;
  const bool known = c.revision == kCatalogRevision || (c.revision == kOrdinaryRevision && neutral);
  if (!known) {
    return std::unexpected(AccompanimentError::invalid_generation_options("unsupported guitar configuration revision"));
  }
  auto valid = validate(c);
  if (!valid) {
    return std::unexpected(AccompanimentError::invalid_generation_options(message(valid.error())));
  }
  return c;
}

// A catalog recipe wins over a phrase recipe when both are set. The enumerator value is the table
// index, so reordering either enum without its table shifts roles silently.
Result<GuitarRole, GuitarError> GuitarRole::for_style(const StyleManifest& manifest) {
  std::uint8_t role = kNoRole;
  if (manifest.catalogRecipe) {
    role = kSubgenreRoles[static_cast<std::size_t>(*manifest.catalogRecipe)];
  } else if (manifest.phraseRecipe) {
    role = kPhraseRoles[static_cast<std::size_t>(*manifest.phraseRecipe)];
  }
  if (role == kNoRole) return style_error(manifest, "no declared catalog or phrase guitar role");
  auto genre = static_cast<std::uint8_t>(StyleManifest::resolved_genre_code(manifest));
  // The "no menu group" code is replaced so that it never leaves in a GuitarRole.
  if (genre == kNoStyleMenuGroupCode) genre = 13;
  return GuitarRole{genre, role};
}

// Combines three sources: the sub-genre, the role and the phrase recipe. A style without a role
// yields the error from for_style rather than false.
Result<bool, GuitarError> GuitarRole::resolve_for_style(const StyleManifest& manifest) {
  auto role = for_style(manifest);
  if (!role) return std::unexpected(role.error());
  if (manifest.catalogRecipe) {
    // These sub-genres are picked whatever their role says. Indie-pop and pop share role 0, yet
    // only indie-pop is picked, so the role alone could not tell them apart.
    switch (*manifest.catalogRecipe) {
      case Subgenre::IndiePop:
      case Subgenre::PopBallad:
      case Subgenre::ContemporaryRnb:
      case Subgenre::NeoSoul:
      case Subgenre::Folk:
      case Subgenre::LatinPop:
      case Subgenre::Orchestral:
      case Subgenre::Cinematic:
      case Subgenre::Ambient: return true;
      default: break;
    }
  }
  const std::uint8_t r = role->role;
  const bool picked = r == 7 || r == 9 || r == 13 || r == 20 || r == 21 || r == 24;
  if (!manifest.phraseRecipe) return picked;
  return picked || *manifest.phraseRecipe == PhraseRecipe::PopBallad;
}

namespace planner {

// Phrase recipes are not consulted here, so a style can have a GuitarRole and still be refused.
Result<GuitarRecipe, GuitarError> select_catalog_guitar_recipe(const StyleManifest& manifest) {
  if (manifest.recipeRevision != 4) {
    return style_error(manifest, "this planner authors captured catalog revision4 only");
  }
  if (!manifest.catalogRecipe) {
    return style_error(manifest, "no explicit catalog guitar recipe mapping");
  }
  const Subgenre s = *manifest.catalogRecipe;
  using S = Subgenre;
  // Refusals are listed and everything else falls through to acceptance. A new sub-genre with a
  // role above 8 therefore needs a case here, or its role would leave the 0 to 8 recipe range.
  switch (s) {
    case S::SynthPop:
    case S::House:
    case S::Techno:
    case S::Trance:
    case S::DrumAndBass:
    case S::Downtempo:
    case S::Synthwave:
      return style_error(manifest,
                         "electronic-family guitar texture not yet authored; no silent generic "
                         "fallback");
    case S::HardRock:
    case S::Punk:
    case S::Metal:
    case S::ThrashMetal:
    case S::GrooveMetal:
    case S::AlternativeMetal:
    case S::ProgressiveMetal:
      return style_error(manifest,
                         "fast/muted rock-metal guitar gestures are not admitted by this ordinary "
                         "clean-strum slice");
    case S::Bebop: return style_error(manifest, "fast bebop chordal policy not yet authored");
    case S::Trap: return style_error(manifest, "trap guitar pattern not yet authored");
    case S::Bluegrass: return style_error(manifest, "bluegrass cross-picking is not a strummed-guitar substitution");
    case S::Samba:
    case S::Salsa: return style_error(manifest, "fast Latin guitar hand pattern not yet authored");
    case S::Classical:
    case S::Orchestral:
    case S::World:
      return style_error(manifest, "this family requires a declared guitar role/technique beyond this slice");
    default: break;
  }
  // For every supported sub-genre the recipe equals its role code.
  return GuitarRecipe{kSubgenreRoles[static_cast<std::size_t>(s)], menu_group(s)};
}

}  // namespace planner

}  // namespace qz::arranger
