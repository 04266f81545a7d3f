/*
 * Feeds hand-built JSON texts to the preset readers and compares the fields or the exact error
 * message that comes back. Small builders supply a valid document, so a case needs to spell out
 * only the part it breaks. Inputs that break two rules at once pin the order of the checks, and
 * the size cases sit exactly on a limit and one past it.
 */
#include "sound-design-core/library/preset/preset.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound-design-core/library/preset/lowercase.hpp"

namespace qz::sound_design {
namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string tags_json(const std::vector<std::string>& tags) {
  std::string out = "[";
  for (std::size_t i = 0; i < tags.size(); ++i) out += (i ? "," : "") + quoted(tags[i]);
  return out + "]";
}

std::string metadata(const std::string& title = "Pad", const std::vector<std::string>& tags = {},
                     const std::string& description = "") {
  return R"({"title":)" + quoted(title) + R"(,"description":)" + quoted(description) + R"(,"tags":)" + tags_json(tags) +
         R"(,"favorite":false})";
}

// A preset object; `extra` holds further members, each with its leading comma.
std::string document(int version, const std::string& extra = "", const std::string& meta = metadata()) {
  // With the default arguments only version 1 is accepted: version 2 needs one of the optional
  // members in `extra`, and version 3 needs a replay and a recipe.
  return R"({"version":)" + std::to_string(version) + R"(,"metadata":)" + meta + R"(,"patch":{})" + extra + "}";
}

// Folds both outcomes into one string, so a table row can expect either "accepted" or a full
// message.
std::string error_text(std::string_view bytes) {
  auto preset = Preset::from_json(bytes);
  return preset ? std::string("accepted") : message(preset.error());
}

TEST(PresetDocument, ReadsTheRecordsAndKeepsEmbeddedValuesAsTheirRawText) {
  // The uneven spacing is deliberate. Spaces inside the patch must survive in the raw text, while
  // those around it must not.
  const std::string text = R"({"version": 2, "metadata": )" + metadata("Glass", {"pad", "Soft"}, "line\\nfeed") +
                           R"(, "patch" :  { "nodes" : [1, 2] } , "effects": [ 1 ], "recipe": null})";
  auto preset = Preset::from_json(text);
  ASSERT_TRUE(preset.has_value()) << message(preset.error());
  EXPECT_EQ(preset->version, 2u);
  // The description went in as a JSON escape and comes out as a real newline, so metadata is
  // decoded, unlike the embedded values.
  EXPECT_EQ(preset->metadata, (Metadata{"Glass", "line\nfeed", {"pad", "Soft"}, false}));
  EXPECT_EQ(preset->patch, R"({ "nodes" : [1, 2] })");
  EXPECT_EQ(preset->effects, "[ 1 ]");
  EXPECT_FALSE(preset->recipe.has_value());  // null is absent
  EXPECT_FALSE(preset->creation.has_value());

  // The array form goes by position: version, metadata, patch, recipe, creation, effects, replay.
  // The nulls hold the places of the absent creation and effects.
  auto array = Preset::from_json(R"([3, ["Pad", "", [], true], {"a": 1}, {}, null, null, "r"])");
  ASSERT_TRUE(array.has_value()) << message(array.error());
  EXPECT_TRUE(array->metadata.favorite);
  EXPECT_EQ(array->recipe, "{}");
  // The quotes belong to the expected value because a raw text is kept as written, even when it is
  // a plain string.
  EXPECT_EQ(array->replay, "\"r\"");
}

TEST(PresetDocument, VersionRulesAndRecipes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string version = "preset: unsupported preset version";
  const std::string both = "preset: preset cannot contain both variation and creation recipes";
  // A version 3 document with a replay and both recipes gets the version message, since the
  // version rules run before the test for two recipes. The last row shows that a null recipe does
  // not count as a second one.
  const std::vector<Case> cases = {
      {document(1), "accepted"},
      {document(0), version},
      {document(4), version},
      {document(1, R"(,"effects":{})"), version},
      {document(2), version},
      {document(2, R"(,"creation":{})"), "accepted"},
      {document(2, R"(,"effects":{})"), "accepted"},
      {document(3, R"(,"recipe":{})"), version},
      {document(3, R"(,"replay":{},"creation":{})"), version},
      {document(3, R"(,"replay":{},"recipe":{})"), "accepted"},
      {document(3, R"(,"replay":{},"recipe":{},"creation":{})"), version},
      {document(2, R"(,"replay":{},"recipe":{})"), version},
      {document(1, R"(,"recipe":{},"creation":{})"), both},
      {document(2, R"(,"recipe":{},"creation":{})"), both},
      {document(1, R"(,"recipe":null,"creation":{})"), "accepted"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(c.text), c.expected) << c.text;
}

TEST(PresetDocument, JsonFailuresAreTheReadersMessages) {
  struct Case {
    std::string text;
    // Only the start is compared, because the reader's messages go on with further text such as
    // the position.
    std::string starts;
  };
  // The row with an extra `patch` member is a duplicate because `document` already writes one.
  const std::vector<Case> cases = {
      {R"({"version":2.0,"metadata":{},"patch":{}})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"version":-1,"metadata":{},"patch":{}})", "invalid value"},
      {R"("preset")", "invalid type: string \"preset\", expected struct Wire"},
      {R"({"version":1,"metadata":[],"patch":{}})", "invalid length 0, expected struct Metadata with 4 elements"},
      {R"({"version":1,"metadata":5,"patch":{}})", "invalid type: integer `5`, expected struct Metadata"},
      {document(1, "", R"({"title":"a","description":"","tags":[],"favorite":false,"name":"x"})"),
       "unknown field `name`, expected one of `title`, `description`, `tags`, `favorite`"},
      {document(1, R"(,"colour":1)"), "unknown field `colour`"},
      {document(1, R"(,"patch":{})"), "duplicate field `patch`"},
      {R"({"version":1,"metadata":)" + metadata() + "}", "missing field `patch`"},
      {R"([1, ["Pad", "", [], true], {}, null, null, null])", "invalid length 6, expected struct Wire with 7 elements"},
      {document(1) + " x", "trailing characters"},
      {document(1, R"(,"recipe":{"a":})"), "expected value"},
  };
  for (const Case& c : cases) {
    auto preset = Preset::from_json(c.text);
    // Must stop the test on success, as `error()` may not be read from a result that holds a
    // value.
    ASSERT_FALSE(preset.has_value()) << c.text;
    // Separates reader failures from the preset's own rules, which arrive as a different variant.
    ASSERT_TRUE(std::holds_alternative<json::Error>(preset.error().value)) << message(preset.error());
    EXPECT_TRUE(message(preset.error()).starts_with(c.starts)) << message(preset.error());
    EXPECT_NE(message(preset.error()).find(" at line "), std::string::npos) << message(preset.error());
  }
  // White space may follow the document.
  EXPECT_EQ(error_text(document(1) + " \t\r\n"), "accepted");
}

TEST(PresetDocument, MetadataRules) {
  const std::string title = "preset: title must be nonempty and at most 512 UTF-8 bytes";
  const std::string count = "preset: description or tag count exceeds its limit";
  const std::string tags = "preset: tags must be nonempty, unique ignoring case, and at most 128 UTF-8 bytes";
  const std::string controls = "preset: title and tags cannot contain control characters";
  // Holds t0 to t32, 33 tags and so one over the limit; the copy below drops the last one to land
  // exactly on 32.
  std::vector<std::string> many;
  for (int i = 0; i < 33; ++i) many.push_back("t" + std::to_string(i));
  const std::vector<std::string> thirty_two(many.begin(), many.end() - 1);
  struct Case {
    std::string meta;
    std::string expected;
  };
  // Among the lowercase rows, "ΑΣ" becomes "ας" because its sigma ends the word, so it collides
  // with "ας" but not with "ασ". U+0130 lowercases to two characters, i and U+0307, which is
  // exactly the second tag of its row.
  const std::vector<Case> cases = {
      {metadata(""), title},
      {metadata("   "), title},
      {metadata("\\u3000"), title},  // ideographic space is White_Space
      {metadata(std::string(512, 'a')), "accepted"},
      {metadata(std::string(513, 'a')), title},
      {metadata("a", {}, std::string(8192, 'd')), "accepted"},
      {metadata("a", {}, std::string(8193, 'd')), count},
      {metadata("a", thirty_two), "accepted"},
      {metadata("a", many), count},
      {metadata("a", {"Pad", "pad"}), tags},
      {metadata("a", {" pad", "pad"}), "accepted"},
      {metadata("a", {""}), tags},
      {metadata("a", {" "}), tags},
      {metadata("a", {std::string(128, 't')}), "accepted"},
      {metadata("a", {std::string(129, 't')}), tags},
      {metadata("a\\tb"), controls},
      {metadata("a", {"x\\u007f"}), controls},
      {metadata("a", {"x\\u0085"}), controls},
      {metadata("a\\u00a0b"), "accepted"},
      {metadata("a", {}, "tab\\tand\\u0001"), "accepted"},  // the description may hold anything
      // Order: the title rule first, then the count, then the tags, then controls.
      {metadata("a\\tb", {"a", "A"}), tags},
      {metadata("", {"a", "A"}, std::string(9000, 'd')), title},
      // Full lowercase mapping with the final-sigma rule.
      {metadata("a", {"\\u0391\\u03a3", "\\u03b1\\u03c2"}), tags},
      {metadata("a", {"\\u0391\\u03a3", "\\u03b1\\u03c3"}), "accepted"},
      {metadata("a", {"\\u0130", "i\\u0307"}), tags},
      {metadata("a", {"\\u00c9t\\u00c9", "\\u00e9t\\u00e9"}), tags},
  };
  // A version 1 document needs no optional members, so any failure comes from the metadata.
  for (const Case& c : cases) EXPECT_EQ(error_text(document(1, "", c.meta)), c.expected) << c.meta;
}

TEST(PresetDocument, LowercaseFollowsTheDefaultCaseConversion) {
  // Expected values are Python's str.lower.
  EXPECT_EQ(preset::to_lowercase("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");    // "ΣΑΣ" -> "σας"
  // The sigma stays non-final because a letter still follows after the apostrophe.
  EXPECT_EQ(preset::to_lowercase("\xCE\x91\xCE\xA3'\xCE\x91"), "\xCE\xB1\xCF\x83'\xCE\xB1");  // apostrophe is skipped
  // Here no letter follows the full stop, so the sigma takes its final form.
  EXPECT_EQ(preset::to_lowercase("A\xCE\xA3."), "a\xCF\x82.");
  // The capital sharp s maps to the single small ß, not to "ss".
  EXPECT_EQ(preset::to_lowercase("Straße \xE1\xBA\x9E"), "straße \xC3\x9F");
}

TEST(PresetDocument, SizeLimitsCountTheRawTextAlone) {
  const std::string effects_message = "preset: embedded effects exceed their portable limit";
  const std::string patch_message = "preset: embedded patch exceeds its portable limit";
  // The two quotes are part of the raw text, so the filler is two bytes shorter than the size
  // asked for.
  const auto string_of = [](std::size_t bytes) { return "\"" + std::string(bytes - 2, 'e') + "\""; };
  const std::string fitting_effects = string_of(kEmbeddedEffectsMaxBytes);
  // The spaces around the value would push it over the limit if they were counted.
  EXPECT_EQ(error_text(document(2, ",\"effects\":  " + fitting_effects + "  ")), "accepted");
  EXPECT_EQ(error_text(document(2, ",\"effects\":" + string_of(kEmbeddedEffectsMaxBytes + 1))), effects_message);
  // The effects limit is checked before the metadata rules, the patch limit after them.
  EXPECT_EQ(error_text(document(2, ",\"effects\":" + string_of(kEmbeddedEffectsMaxBytes + 1), metadata(""))),
            effects_message);

  // A string can stand in for the patch because `from_json` only measures the value and does not
  // look for an object.
  const std::string patch = string_of(kEmbeddedPatchMaxBytes);
  // `document` always writes an empty patch, so these cases put the text together themselves.
  const std::string head = R"({"version":1,"metadata":)";
  EXPECT_EQ(error_text(head + metadata() + R"(,"patch": )" + patch + " }"), "accepted");
  const std::string over = string_of(kEmbeddedPatchMaxBytes + 1);
  EXPECT_EQ(error_text(head + metadata() + R"(,"patch":)" + over + "}"), patch_message);
  // Both the title and the patch are at fault here, and the title's message must win.
  EXPECT_EQ(error_text(head + metadata("") + R"(,"patch":)" + over + "}"),
            "preset: title must be nonempty and at most 512 UTF-8 bytes");
}

TEST(PresetDocument, TheWholeDocumentLimitComesBeforeParsing) {
  std::string text = document(1);
  // Trailing spaces are legal JSON, so padding reaches the exact limit without changing the
  // content.
  text.resize(kPresetMaxBytes, ' ');
  EXPECT_EQ(error_text(text), "accepted");
  text.push_back(' ');
  EXPECT_EQ(error_text(text), "preset: preset exceeds its 128 MiB portable limit");
  // This text is not JSON at all; getting the size message shows that the parser was not reached.
  text.assign(kPresetMaxBytes + 1, '!');
  EXPECT_EQ(error_text(text), "preset: preset exceeds its 128 MiB portable limit");
}

TEST(PresetDocument, SummaryAndListingKeepTheMetadataAndTheRecipeKind) {
  struct Case {
    std::string text;
    RecipeKind kind;
  };
  // The creation recipe is an array on purpose: being present is what counts, not the shape of the
  // value.
  const std::vector<Case> cases = {
      {document(1), RecipeKind::none},
      {document(1, R"(,"recipe":{})"), RecipeKind::variation},
      {document(2, R"(,"creation":[])"), RecipeKind::creation},
  };
  for (const Case& c : cases) {
    auto summary = Preset::summary_from_json(c.text);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->recipe, c.kind);
    EXPECT_EQ(summary->metadata.title, "Pad");
    auto listing = Preset::listing_from_json(c.text);
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->has_recipe, c.kind != RecipeKind::none);
  }
  // The error of `from_json` must come through both the summary and the listing unchanged.
  auto failed = Preset::listing_from_json(document(0));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(message(failed.error()), "preset: unsupported preset version");
}

}  // namespace
}  // namespace qz::sound_design
