#pragma once
// The style manifest: identity, recipe, display metadata with per-locale
// overrides, the engine parameters of the bass and drum generators, the
// timbre profile, the supported meters and the tempo range of one style.
// Manifests are built in memory by the registry and copied into
// accompaniments; every holder validates its copy with
// `StyleManifest::validate`, which changes nothing and reports the first
// broken rule. Field names follow the paths the messages print.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arranger-core/style/catalog.hpp"
#include "arranger-core/style/style_error.hpp"
#include "base/result.hpp"
#include "rhythm-core/feel/groove.hpp"
#include "rhythm-core/timing/entry/time_signature.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

// The phrase recipes of the compatibility styles, named by the style that
// introduced each; where optional in a byte, 17 stands for none.
enum class PhraseRecipe : std::uint8_t {
  Rock,
  Indie,
  Punk,
  Britpop,
  Alternative,
  Pop,
  PopBallad,
  DiscoPop,
  Blues,
  SlowBlues,
  BluesRock,
  Jazz,
  JazzTwoFeel,
  JazzBallad,
  Funk,
  Metal,
  Country,
};
inline constexpr std::uint8_t kNoPhraseRecipeCode = 17;

struct StyleLocalization {
  std::optional<std::string> displayName;
  std::optional<std::string> description;
  std::optional<std::string> genre;
  std::optional<std::vector<std::string>> tags;

  friend bool operator==(const StyleLocalization&, const StyleLocalization&) = default;
};

struct StyleMetadata {
  std::string displayName;
  std::string description;
  std::string genre;
  std::vector<std::string> tags;
  std::string defaultLocale;
  std::map<std::string, StyleLocalization> localizations;  // ascending byte order

  friend bool operator==(const StyleMetadata&, const StyleMetadata&) = default;
};

struct StyleEngine {
  std::optional<rhythm::Feel> grooveFeel;
  float swing = 0.0f;
  float bassIntensity = 1.0f;
  float drumIntensity = 1.0f;
  float bassOctaveChance = 0.0f;
  float fillProbability = 0.0f;
  float fillDensity = 0.0f;
  float humanizeScale = 1.0f;
  std::uint8_t bass_pattern = 0;
  std::uint8_t drum_pattern = 0;
  std::uint8_t bass_subdivisions = 1;
  std::uint8_t drum_subdivisions = 1;
  std::uint8_t bass_velocity_variation = 0;
  std::uint8_t drum_velocity_variation = 0;

  friend bool operator==(const StyleEngine&, const StyleEngine&) = default;
};

struct DrumTimbre {
  float brightness = 0.5f;
  float body = 0.5f;
  float decay = 0.5f;
  float noise = 0.5f;
  std::uint8_t variant = 0;

  friend bool operator==(const DrumTimbre&, const DrumTimbre&) = default;
};

struct BassTimbre {
  float brightness = 0.5f;
  float sustain = 0.5f;
  std::uint8_t variant = 3;  // a BassKind code

  friend bool operator==(const BassTimbre&, const BassTimbre&) = default;
};

struct TimbreProfile {
  std::uint32_t schema_version = 1;
  DrumTimbre drums;
  BassTimbre bass;

  // Floats compare by value, so a NaN never equals.
  friend bool operator==(const TimbreProfile&, const TimbreProfile&) = default;
};

struct FamilyProfile;

struct StyleManifest {
  // Limits of the manifest's fields.
  static constexpr std::uint32_t kMaxSchemaVersion = 2;
  static constexpr std::uint32_t kTimbreSchemaVersion = 1;
  static constexpr std::size_t kMaxDisplayNameBytes = 128;
  static constexpr std::size_t kMaxDescriptionBytes = 2048;
  static constexpr std::size_t kMaxGenreBytes = 96;
  static constexpr std::size_t kMaxTags = 16;
  static constexpr std::size_t kMaxTagBytes = 64;
  static constexpr std::size_t kMinLocaleBytes = 2;
  static constexpr std::size_t kMaxLocaleBytes = 35;
  static constexpr std::size_t kMaxLocalizations = 16;
  static constexpr std::size_t kMaxMeters = 16;
  // A style plays the tempos a song may have.
  static constexpr float kMinBpm = sequencer::SongLimits::kMinTempo;
  static constexpr float kMaxBpm = sequencer::SongLimits::kMaxTempo;

  std::string id;
  std::uint32_t schemaVersion = 2;
  std::uint32_t recipeRevision = 1;
  std::optional<Subgenre> catalogRecipe;
  std::optional<PhraseRecipe> phraseRecipe;
  StyleMetadata metadata;
  std::vector<rhythm::TimeSignature> supportedTimeSignatures;
  StyleEngine engine;
  TimbreProfile timbre;
  float minimumBpm = 20.0f;
  float preferredBpm = 20.0f;
  float maximumBpm = 320.0f;
  std::optional<StyleMenuGroup> menuGroup;

  friend bool operator==(const StyleManifest&, const StyleManifest&) = default;

  using Check = Result<void, StyleRegistryError>;

  static Check validate(const StyleManifest& manifest);
  static Check validate_timbre(const TimbreProfile& timbre);
  static bool is_legacy_timbre(const TimbreProfile& timbre);
  static TimbreProfile legacy_timbre();

  // The blank check, then the byte limit.
  static Check check_text_field(std::string_view field, std::string_view text, std::size_t max_bytes);
  static Check text_field_error(std::string_view field, std::size_t length, std::size_t max_bytes);
  static Check check_locale(std::string_view field, std::string_view locale);
  static Check check_range(std::string_view field, float value, float low, float high);
  static Check validate_localizations(std::string_view locale, const StyleLocalization& localization);
  static Check validate_meters(const std::vector<rhythm::TimeSignature>& meters);
  static Check validate_tempo_range(const StyleManifest& manifest);
  static Check validate_engine(const StyleEngine& engine);
  static bool set_contains_ignoring_case(const std::vector<std::string_view>& set, std::string_view text);

  // The family-level manifest of a family profile (built by the registry).
  static StyleManifest from_catalog_entry(const FamilyProfile& profile);

  // The menu group the style is listed under, resolving the compatibility
  // groups and a missing group through the id's family.
  static StyleMenuGroup resolved_genre_code(const StyleManifest& manifest);

  // "catalog-v4-natural-band-fretboard-2" for revision-4 catalog styles.
  static std::optional<std::string_view> catalog_composition_id(const StyleManifest& manifest);
};

// A valid locale tag: at most 35 bytes; a first subtag of 2..=8 ASCII
// letters, later subtags of 1..=8 ASCII letters or digits.
bool is_valid_locale_tag(std::string_view locale);

}  // namespace qz::arranger
