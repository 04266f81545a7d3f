#pragma once
// The preset document: one sound-design document in portable form, its
// metadata, the embedded modular patch, an optional embedded effect graph
// and optional recipe records, as one UTF-8 JSON object (or a positional
// array). The system reads presets and never writes them. The embedded
// values are kept as their exact raw JSON text: the reader checks that they
// are well-formed and measures them; admission (admission.hpp) interprets
// the patch and the effect graph, and nothing reads inside the recipes.
//
// Reading checks, in a fixed order with one message each: the document's
// size, the JSON form, the version rules, the size of the embedded effects,
// the metadata rules, the size of the embedded patch, and that at most one
// recipe is present. Every limit is checked on byte lengths before the
// text is copied: embedded values are views into the input until every rule
// has passed, and a metadata text over its limit is never held in full.
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"
#include "sound-design-core/library/errors.hpp"

namespace qz::sound_design {

inline constexpr std::size_t kPresetMaxBytes = 134'217'728;         // 128 MiB
inline constexpr std::size_t kEmbeddedPatchMaxBytes = 67'108'864;   // 64 MiB
inline constexpr std::size_t kEmbeddedEffectsMaxBytes = 1'048'576;  // 1 MiB
inline constexpr std::size_t kTitleMaxBytes = 512;
inline constexpr std::size_t kDescriptionMaxBytes = 8'192;
inline constexpr std::size_t kMaxTags = 32;
inline constexpr std::size_t kTagMaxBytes = 128;
// The preset's own object around a patch that may use the patch reader's
// full nesting.
inline constexpr std::size_t kPresetMaxDepth = 129;
inline constexpr std::uint32_t kOldestPresetVersion = 1;
inline constexpr std::uint32_t kNewestPresetVersion = 3;

namespace preset_message {
inline constexpr std::string_view kTooLarge = "preset exceeds its 128 MiB portable limit";
inline constexpr std::string_view kPatchTooLarge = "embedded patch exceeds its portable limit";
inline constexpr std::string_view kEffectsTooLarge = "embedded effects exceed their portable limit";
inline constexpr std::string_view kTitle = "title must be nonempty and at most 512 UTF-8 bytes";
inline constexpr std::string_view kDescriptionOrTags = "description or tag count exceeds its limit";
inline constexpr std::string_view kTags = "tags must be nonempty, unique ignoring case, and at most 128 UTF-8 bytes";
inline constexpr std::string_view kControls = "title and tags cannot contain control characters";
inline constexpr std::string_view kVersion = "unsupported preset version";
inline constexpr std::string_view kBothRecipes = "preset cannot contain both variation and creation recipes";
}  // namespace preset_message

struct Metadata {
  std::string title;
  std::string description;
  std::vector<std::string> tags;
  bool favorite = false;

  // The title, description, tag and control-character rules, first failure
  // wins; the error is the Preset variant.
  [[nodiscard]] static Result<void, LibraryError> check(const Metadata& metadata);

  friend bool operator==(const Metadata&, const Metadata&) = default;
};

// Which recipe a preset carries.
enum class RecipeKind : std::uint8_t { variation = 0, creation = 1, none = 2 };

struct PresetSummary {
  Metadata metadata;
  RecipeKind recipe = RecipeKind::none;
};

struct PresetListing {
  Metadata metadata;
  bool has_recipe = false;
};

struct AdmittedPreset;  // admission.hpp

struct Preset {
  std::uint32_t version = 0;
  Metadata metadata;
  std::string patch;                  // raw JSON text
  std::optional<std::string> recipe;  // raw JSON texts; null reads as absent
  std::optional<std::string> creation;
  std::optional<std::string> effects;
  std::optional<std::string> replay;

  [[nodiscard]] static Result<Preset, LibraryError> from_json(std::string_view bytes);
  [[nodiscard]] static Result<Preset, LibraryError> from_json(std::span<const std::uint8_t> bytes);
  // The metadata and recipe kind alone; the embedded texts are released.
  [[nodiscard]] static Result<PresetSummary, LibraryError> summary_from_json(std::string_view bytes);
  [[nodiscard]] static Result<PresetListing, LibraryError> listing_from_json(std::string_view bytes);

  // Opens the preset for playback (admission.cpp). `pool` may be empty.
  [[nodiscard]] static Result<AdmittedPreset, LibraryError> admit(std::string_view bytes,
                                                                  const std::shared_ptr<dsp::SynthesisBudget>& pool);
};

}  // namespace qz::sound_design
