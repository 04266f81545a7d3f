/*
 * Table-driven checks of configuration validation, role lookup and recipe selection. The
 * configuration cases each change a default configuration, while the style cases read manifests
 * from the shared registry through style(). Refusals are compared by their full message, so these
 * tests fix the wording and the order of the rules as well as the outcome.
 */
#include "arranger-core/model/guitar_config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "arranger-core/style/feel_codes.hpp"
#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

// The texts include the "guitar options: " prefix that message() adds, so they differ from the
// bare reasons in validate and must follow any change to either part.
const char* kNeck = "guitar options: invalid six-string pitch/capo/neck/span bounds";
const char* kLevels = "guitar options: intensity/fill must be finite in0..=1";
const char* kFeel = "guitar options: invalid shared groove feel";
const char* kHand = "guitar options: invalid declared hand recovery/preparation bounds";

// Most cases break a single rule at or just past its limit. The "before" cases break two at once
// to fix which one is reported.
TEST(GuitarConfigTest, ValidationRulesInOrder) {
  const struct {
    const char* name;
    std::function<void(GuitarConfig&)> change;
    const char* expected;  // nullptr: valid
  } cases[] = {
      {"defaults", [](GuitarConfig&) {}, nullptr},
      {"capo 12 highest 12",
       [](GuitarConfig& c) {
         // The upper limit is inclusive: 24 - 12 leaves exactly 12 frets.
         c.capo = 12;
         c.highest_fret = 12;
       },
       nullptr},
      {"capo 12 highest 13",
       [](GuitarConfig& c) {
         // One fret more than the 24 - 12 = 12 that remain above the capo.
         c.capo = 12;
         c.highest_fret = 13;
       },
       kNeck},
      {"capo 13",
       [](GuitarConfig& c) {
         // Highest fret 0 fits within 24 - 13 = 11, so only the capo's own limit of 12 can cause
         // the refusal.
         c.capo = 13;
         c.highest_fret = 0;
       },
       kNeck},
      {"lowest above highest", [](GuitarConfig& c) { c.lowest_fret = 13; }, kNeck},
      {"span 0", [](GuitarConfig& c) { c.max_fret_span = 0; }, kNeck},
      {"span 6", [](GuitarConfig& c) { c.max_fret_span = 6; }, kNeck},
      {"strings 1", [](GuitarConfig& c) { c.min_sounding_strings = 1; }, kNeck},
      {"strings 7", [](GuitarConfig& c) { c.min_sounding_strings = 7; }, kNeck},
      {"open 24 and 96",
       [](GuitarConfig& c) {
         // Both ends of the open-pitch range are allowed; the top string then reaches 96 + 0 + 12
         // = 108 with the default capo and highest fret.
         c.open_pitches[0] = 24;
         c.open_pitches[5] = 96;
       },
       nullptr},
      {"open 23", [](GuitarConfig& c) { c.open_pitches[2] = 23; }, kNeck},
      {"open 97", [](GuitarConfig& c) { c.open_pitches[5] = 97; }, kNeck},
      {"top of the neck",
       [](GuitarConfig& c) {
         // The highest pitch the limits allow is 96 + 12 + 12 = 120, which stays under 127.
         c.open_pitches[5] = 96;
         c.capo = 12;
         c.highest_fret = 12;
       },
       nullptr},
      {"intensity NaN", [](GuitarConfig& c) { c.intensity = std::nanf(""); }, kLevels},
      {"fill above 1", [](GuitarConfig& c) { c.fill = 1.01f; }, kLevels},
      {"levels before neck",
       [](GuitarConfig& c) {
         // Both the fill and the capo are out of range; the level message must win.
         c.fill = -1;
         c.capo = 13;
       },
       kLevels},
      {"swing 3", [](GuitarConfig& c) { c.feel = feel_codes::swing(3.0f); }, nullptr},
      {"swing 3.01", [](GuitarConfig& c) { c.feel = feel_codes::swing(3.01f); }, kFeel},
      {"swing NaN", [](GuitarConfig& c) { c.feel = feel_codes::swing(std::nanf("")); }, kFeel},
      {"straight NaN",
       [](GuitarConfig& c) {
         // The ratio has no meaning for a straight feel, so even NaN is accepted, while the same
         // value under swing is refused above.
         c.feel = rhythm::Feel{rhythm::FeelKind::Straight, std::nanf("")};
       },
       nullptr},
      {"feel before neck",
       [](GuitarConfig& c) {
         // A swing ratio of 0 and a capo of 13 are both invalid, and the feel is tested first.
         c.feel = feel_codes::swing(0);
         c.capo = 13;
       },
       kFeel},
      {"gate 19", [](GuitarConfig& c) { c.min_gate_ms = 19; }, kHand},
      {"gate 500", [](GuitarConfig& c) { c.min_gate_ms = 500; }, nullptr},
      {"sweep 31", [](GuitarConfig& c) { c.sweep_ms_per_string = 31; }, kHand},
      {"pick 24", [](GuitarConfig& c) { c.pick_recovery_ms = 24; }, kHand},
      {"return 0", [](GuitarConfig& c) { c.return_ms_per_string = 0; }, kHand},
      {"shift 81", [](GuitarConfig& c) { c.shift_ms_per_fret = 81; }, kHand},
      {"string change 1", [](GuitarConfig& c) { c.string_change_ms = 1; }, kHand},
      {"preparation 51", [](GuitarConfig& c) { c.base_preparation_ms = 51; }, kHand},
      {"neck before hand",
       [](GuitarConfig& c) {
         // 51 is one above the preparation limit of 50, but the neck rule runs before the
         // durations.
         c.base_preparation_ms = 51;
         c.capo = 13;
       },
       kNeck},
  };
  // A fresh default configuration for each case keeps one change from leaking into the next.
  for (const auto& c : cases) {
    GuitarConfig config;
    c.change(config);
    auto checked = GuitarConfig::validate(config);
    if (c.expected == nullptr) {
      // An ASSERT leaves the whole test, so a failure here also skips the later cases; it guards
      // the dereference of checked below.
      ASSERT_TRUE(checked) << c.name << ": " << message(checked.error());
      // The configuration comes back unchanged (a NaN ratio never compares equal).
      if (!config.feel || !std::isnan(config.feel->ratio)) {
        EXPECT_EQ(*checked, config);
      }
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(message(checked.error()), c.expected) << c.name;
    }
  }
}

// Covers the revision gate first and then the hand-over to validate, whose message arrives wrapped
// in a second prefix.
TEST(GuitarConfigTest, RevisionCheck) {
  const char* kRevision = "invalid generation options: unsupported guitar configuration revision";
  const struct {
    const char* name;
    std::function<void(GuitarConfig&)> change;
    const char* expected;
  } cases[] = {
      {"revision 1 neutral", [](GuitarConfig&) {}, nullptr},
      {"revision 2 with catalog fields",
       [](GuitarConfig& c) {
         // The same three fields that revision 1 insists on keeping neutral are free under
         // revision 2.
         c.revision = 2;
         c.dynamics_style = 3;
         c.playing_mode = 4;
         c.setting = 2;
       },
       nullptr},
      {"revision 0", [](GuitarConfig& c) { c.revision = 0; }, kRevision},
      {"revision 3", [](GuitarConfig& c) { c.revision = 3; }, kRevision},
      {"revision 1 dynamics", [](GuitarConfig& c) { c.dynamics_style = 1; }, kRevision},
      {"revision 1 mode", [](GuitarConfig& c) { c.playing_mode = 4; }, kRevision},
      {"revision 1 setting", [](GuitarConfig& c) { c.setting = 1; }, kRevision},
      {"then validation",
       [](GuitarConfig& c) {
         // Revision 2 passes the gate, so the fill of 2 reaches validate and its complete message
         // is nested in the outer error.
         c.revision = 2;
         c.fill = 2;
       },
       "invalid generation options: guitar options: intensity/fill must be finite in0..=1"},
  };
  for (const auto& c : cases) {
    GuitarConfig config;
    c.change(config);
    auto checked = GuitarConfig::check_revision(config);
    if (c.expected == nullptr) {
      EXPECT_TRUE(checked) << c.name;
    } else {
      ASSERT_FALSE(checked) << c.name;
      // A bad revision and a failed validation share this kind; only the text separates them.
      EXPECT_EQ(checked.error().kind(), AccompanimentErrorKind::InvalidGenerationOptions);
      EXPECT_EQ(message(checked.error()), c.expected) << c.name;
    }
  }
}

// The lookup result is dereferenced without a check, so every id used in the tables has to exist
// in the shared registry. Callers that alter a manifest copy it first.
const StyleManifest& style(std::string_view id) { return **registry::shared_registry().lookup(id); }

// Pairs with equal roles show that the flag is not a function of the role: pop and indie-pop both
// have role 0, but only the second is picked. Synth-pop, by contrast, is picked through role 9.
TEST(GuitarRoleTest, RolesAndPickingFlags) {
  const struct {
    const char* id;
    std::uint8_t role;
    std::uint8_t genre;
    bool picked;
  } cases[] = {
      {"pop", 0, 1, false},        {"indie-pop", 0, 1, true},    {"rock", 1, 0, false},
      {"blues", 2, 7, false},      {"funk", 3, 7, false},        {"jazz", 4, 2, false},
      {"bossa-nova", 7, 11, true}, {"synth-pop", 9, 1, true},    {"downtempo", 13, 9, true},
      {"trap", 20, 8, true},       {"bluegrass", 21, 10, true},  {"classical", 24, 12, true},
      {"world", 26, 12, false},    {"cinematic", 8, 12, true},   {"britpop", 1, 0, false},
      {"slow-blues", 2, 7, false}, {"jazz-ballad", 4, 2, false}, {"disco-pop", 0, 1, false},
  };
  for (const auto& c : cases) {
    auto role = GuitarRole::for_style(style(c.id));
    ASSERT_TRUE(role) << c.id;
    EXPECT_EQ(role->role, c.role) << c.id;
    EXPECT_EQ(role->genre_code, c.genre) << c.id;
    // Dereferencing is fine at this point, because resolve_for_style fails only when for_style
    // does, and that was asserted above.
    EXPECT_EQ(*GuitarRole::resolve_for_style(style(c.id)), c.picked) << c.id;
  }
  // A phrase-recipe pop ballad picks through its phrase recipe.
  StyleManifest ballad = style("disco-pop");
  // Disco-pop is not picked in the table above, so the changed phrase recipe alone turns the flag
  // on.
  ballad.phraseRecipe = PhraseRecipe::PopBallad;
  EXPECT_TRUE(*GuitarRole::resolve_for_style(ballad));
  // With both recipes cleared no table is consulted, while the id stays "pop" and shows up in the
  // message.
  StyleManifest none = style("pop");
  none.catalogRecipe.reset();
  none.phraseRecipe.reset();
  EXPECT_EQ(message(GuitarRole::for_style(none).error()),
            "guitar style pop: no declared catalog or phrase guitar role");
}

// Has a supported style for each recipe 0 to 8 and a sample from each refusal group. Britpop has a
// role in the test above but is refused here, because the recipe revision is checked before the
// sub-genre.
TEST(GuitarRecipeTest, SupportedAndRefusedSubgenres) {
  const struct {
    const char* id;
    int code;  // -1: refused
    const char* reason;
  } cases[] = {
      {"pop", 0, nullptr},
      {"folk-rock", 1, nullptr},
      {"blues", 2, nullptr},
      {"funk", 3, nullptr},
      {"latin-jazz", 4, nullptr},
      {"americana", 5, nullptr},
      {"ska", 6, nullptr},
      {"bossa-nova", 7, nullptr},
      {"ambient", 8, nullptr},
      {"house", -1, "electronic-family guitar texture not yet authored; no silent generic fallback"},
      {"punk", -1, "fast/muted rock-metal guitar gestures are not admitted by this ordinary clean-strum slice"},
      {"bebop", -1, "fast bebop chordal policy not yet authored"},
      {"trap", -1, "trap guitar pattern not yet authored"},
      {"bluegrass", -1, "bluegrass cross-picking is not a strummed-guitar substitution"},
      {"salsa", -1, "fast Latin guitar hand pattern not yet authored"},
      {"orchestral", -1, "this family requires a declared guitar role/technique beyond this slice"},
      {"britpop", -1, "this planner authors captured catalog revision4 only"},
  };
  for (const auto& c : cases) {
    auto recipe = planner::select_catalog_guitar_recipe(style(c.id));
    if (c.code >= 0) {
      ASSERT_TRUE(recipe) << c.id;
      EXPECT_EQ(recipe->code, c.code) << c.id;
      // Ties the group derived from the sub-genre to the one the manifest declares, so the two
      // cannot drift apart.
      EXPECT_EQ(recipe->menu_group, *style(c.id).menuGroup);
    } else {
      ASSERT_FALSE(recipe) << c.id;
      // The reasons in the table are bare; the id and prefix are added here the way message() does
      // it.
      EXPECT_EQ(message(recipe.error()), "guitar style " + std::string(c.id) + ": " + c.reason);
    }
  }
}

}  // namespace
}  // namespace qz::arranger
