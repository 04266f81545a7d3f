// The preset document. An accepted preset holds metadata that passes its
// own rules, embedded texts within their limits that are each one
// well-formed JSON value, and a version the rules allow; the summary and
// listing readers agree with it. Admission of an accepted preset either
// seals a document whose fingerprint is that of its written parts, or fails
// with the patch compiler's, the effect graph's or the fingerprint's error.
// A refusal is "preset: " and one of the reader's messages, or a JSON
// message with its position.

#include <cstdint>
#include <string>

#include "fuzz/support.hpp"
#include "platform/json/reader.hpp"
#include "sound-design-core/library/preset/admission.hpp"
#include "sound-design-core/library/preset/preset.hpp"

namespace {

using namespace qz;
using namespace qz::sound_design;

void check_refusal(const LibraryError& e) {
  const std::string text = message(e);
  if (const auto* json_error = std::get_if<json::Error>(&e.value)) {
    QZ_CHECK(fuzz::is_positioned_message(json::message(*json_error)), "a JSON refusal has no position");
    return;
  }
  QZ_CHECK(std::holds_alternative<LibraryError::Preset>(e.value), "reading raised an error of admission");
  constexpr std::string_view kTexts[] = {
      preset_message::kTooLarge, preset_message::kPatchTooLarge,     preset_message::kEffectsTooLarge,
      preset_message::kTitle,    preset_message::kDescriptionOrTags, preset_message::kTags,
      preset_message::kControls, preset_message::kVersion,           preset_message::kBothRecipes,
  };
  for (std::string_view known : kTexts) {
    if (text == "preset: " + std::string(known)) return;
  }
  fuzz::show("refusal", text);
  QZ_UNREACHABLE("a refusal of no known text");
}

void check_value(std::string_view raw, std::size_t limit) {
  QZ_CHECK(raw.size() <= limit, "an embedded text passed its limit");
  auto reader = json::Reader::open(raw, {.max_bytes = limit, .max_depth = kPresetMaxDepth});
  QZ_CHECK(reader.has_value(), "an embedded text cannot be opened");
  auto value = reader->read_raw();
  QZ_CHECK(value.has_value() && value->text == raw && reader->finish().has_value(),
           "an embedded text is not exactly one JSON value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  Result<Preset, LibraryError> preset = std::unexpected(LibraryError{});
  {
    // Every text the reader keeps is a part of the input.
    fuzz::AllocationCap cap(2 * size + 4096);
    preset = Preset::from_json(input);
  }
  if (!preset) {
    check_refusal(preset.error());
    auto listing = Preset::listing_from_json(input);
    QZ_CHECK(!listing.has_value() && message(listing.error()) == message(preset.error()),
             "the listing reader disagrees with the preset reader");
    return 0;
  }
  fuzz::accepted();
  QZ_CHECK(Metadata::check(preset->metadata).has_value(), "an accepted preset breaks a metadata rule");
  QZ_CHECK(preset->version >= 1 && preset->version <= 3, "an accepted preset of an unsupported version");
  QZ_CHECK(!(preset->recipe && preset->creation), "an accepted preset holds both recipes");
  QZ_CHECK(preset->replay.has_value() == (preset->version == 3), "replay and version disagree");
  check_value(preset->patch, kEmbeddedPatchMaxBytes);
  if (preset->effects) check_value(*preset->effects, kEmbeddedEffectsMaxBytes);
  for (const auto* text : {&preset->recipe, &preset->creation, &preset->replay}) {
    if (*text) check_value(**text, kPresetMaxBytes);
  }
  auto summary = Preset::summary_from_json(input);
  QZ_CHECK(summary.has_value() && summary->metadata == preset->metadata, "the summary disagrees");
  QZ_CHECK((summary->recipe == RecipeKind::variation) == preset->recipe.has_value(), "the recipe kind disagrees");

  auto admitted = Preset::admit(input, nullptr);
  if (!admitted) {
    const std::size_t variant = admitted.error().value.index();
    QZ_CHECK(variant == 1 || variant == 3 || variant == 7, "admission failed with a reading error");
    QZ_CHECK(!message(admitted.error()).empty(), "an admission refusal has no text");
    return 0;
  }
  const SoundDocument& document = admitted->document;
  auto effects = document.effects->write_json();
  QZ_CHECK(effects.has_value(), "an admitted effect graph cannot be written");
  QZ_CHECK(document.custom_effects == !(*document.effects == fx::EffectDocument::default_document()),
           "the custom-effects flag is wrong");
  QZ_CHECK(document.cold_bytes >= kColdBaseBytes, "the cold estimate lost its base");
  return 0;
}
