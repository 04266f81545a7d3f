/*
 * Tests the validation rules, their messages and their order, the derivation of the guitar
 * controls, the shaping of levels, the per-player record, the keyboard reset and the byte codes
 * for absent fields. Most tests start from a default record, which is valid, and change only what
 * they are about. Validation and derivation write into their argument, so tests that need the
 * earlier state keep a copy. Shaped levels are compared with a tolerance where the formula matters
 * and bit for bit where the arithmetic itself is pinned.
 */
#include "arranger-core/model/generation_options.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "arranger-core/style/feel_codes.hpp"

namespace qz::arranger {
namespace {

// With no guitar there is nothing to derive, so a valid default record must come back equal and
// also stay unchanged in place.
TEST(GenerationOptionsTest, DefaultsAndTheirValidation) {
  GenerationOptions options;
  EXPECT_FALSE(options.slow_practice.on());
  EXPECT_FALSE(options.feel);
  EXPECT_FALSE(options.guitar);
  EXPECT_FALSE(options.chart_meter);
  EXPECT_FALSE(options.keyboard);
  // The literal is repeated instead of naming the constant, so that changing the constant makes
  // this test fail.
  EXPECT_EQ(options.base_seed, 0x515A4152564F0001ULL);
  EXPECT_EQ(options.touch_modes, (std::array<std::uint8_t, 4>{1, 1, 1, 1}));
  EXPECT_EQ(options.intensity, 0.82f);
  EXPECT_EQ(options.fill_level, 0.35f);
  EXPECT_EQ(options.humanize, 0.22f);
  EXPECT_EQ(options.bass_scene, 1);
  EXPECT_EQ(options.drum_scene, 1);
  const GenerationOptions before = options;
  auto validated = GenerationOptions::validate(options);
  ASSERT_TRUE(validated);
  EXPECT_EQ(*validated, before);
  EXPECT_EQ(options, before);
}

// Each row changes a fresh default record and names the full message it expects, or nullptr when
// the record must pass.
TEST(GenerationOptionsTest, EveryRuleAndItsMessage) {
  const char* kScene = "invalid generation options: Unknown player scene";
  const char* kKeys = "invalid generation options: A disabled keyboard cannot be locked.";
  const char* kChart = "invalid generation options: unsupported chart meter revision or scaled source interpretation";
  const char* kSlow = "invalid generation options: unsupported slow-practice generation revision";
  const char* kSwing = "invalid generation options: swing ratio must be finite and in 1..=3";
  const struct {
    const char* name;
    std::function<void(GenerationOptions&)> change;
    const char* expected;  // nullptr: valid
  } cases[] = {
      {"scene 3 on keys", [](GenerationOptions& o) { o.player_controls[3].scene = 3; }, kScene},
      {"scene 3 wins over later rules",
       [](GenerationOptions& o) {
         // The NaN intensity and the keys lock would each be refused alone; the scene message must
         // win because scenes are checked first.
         o.player_controls[0].scene = 3;
         o.intensity = NAN;
         o.track_locks[3] = 1;
       },
       kScene},
      {"scene 2", [](GenerationOptions& o) { o.player_controls[1].scene = 2; }, nullptr},
      {"keys locked, keyboard off", [](GenerationOptions& o) { o.track_locks[3] = 1; }, kKeys},
      {"keys locked, keyboard on",
       [](GenerationOptions& o) {
         o.track_locks[3] = 1;
         o.keyboard = KeyboardSettings{};
       },
       nullptr},
      {"other locks",
       [](GenerationOptions& o) {
         // Only the keys lock depends on another setting; bass, drums and guitar may be locked
         // freely.
         o.track_locks = {1, 1, 1, 0};
       },
       nullptr},
      {"chart revision 2",
       [](GenerationOptions& o) {
         o.chart_meter = ChartMeterPolicy{2, 0};
       },
       kChart},
      {"chart with ALT TIME",
       [](GenerationOptions& o) {
         o.chart_meter = ChartMeterPolicy{1, 1};
         // The revision is the accepted one here, so the non-zero time scale alone causes the
         // refusal.
         o.scaled_source = 1;
       },
       kChart},
      {"ALT TIME without chart", [](GenerationOptions& o) { o.scaled_source = 2; }, nullptr},
      {"chart revision 1",
       [](GenerationOptions& o) {
         o.chart_meter = ChartMeterPolicy{1, 1};
       },
       nullptr},
      {"slow revision 0",
       [](GenerationOptions& o) {
         o.slow_practice = {1, 0};
       },
       kSlow},
      {"slow revision 2",
       [](GenerationOptions& o) {
         o.slow_practice = {1, 2};
       },
       kSlow},
      {"slow off ignores revision",
       [](GenerationOptions& o) {
         // Mode 0 means off, and the revision is then not looked at, even with a value that would
         // be refused while on.
         o.slow_practice = {0, 9};
       },
       nullptr},
      {"slow revision 1",
       [](GenerationOptions& o) {
         o.slow_practice = {1, 1};
       },
       nullptr},
      {"guitar revision",
       [](GenerationOptions& o) {
         o.guitar = GuitarConfig{};
         o.guitar->revision = 3;
       },
       "invalid generation options: unsupported guitar configuration revision"},
      {"guitar neck",
       [](GenerationOptions& o) {
         o.guitar = GuitarConfig{};
         o.guitar->capo = 13;
       },
       "invalid generation options: guitar options: invalid six-string pitch/capo/neck/span bounds"},
      {"intensity NaN", [](GenerationOptions& o) { o.intensity = NAN; },
       "invalid generation options: intensity must be finite and in 0..=1"},
      {"fill_level negative", [](GenerationOptions& o) { o.fill_level = -0.01f; },
       "invalid generation options: fill_level must be finite and in 0..=1"},
      {"humanize above 1", [](GenerationOptions& o) { o.humanize = 1.0000001f; },
       "invalid generation options: humanize must be finite and in 0..=1"},
      {"bounds",
       [](GenerationOptions& o) {
         // Both ends of the range are allowed, and negative zero passes because it compares equal
         // to zero.
         o.fill_level = 1.0f;
         o.humanize = 0.0f;
         o.intensity = -0.0f;
       },
       nullptr},
      {"swing 1", [](GenerationOptions& o) { o.feel = feel_codes::swing(1.0f); }, nullptr},
      {"swing 3", [](GenerationOptions& o) { o.feel = feel_codes::swing(3.0f); }, nullptr},
      {"swing 0.99", [](GenerationOptions& o) { o.feel = feel_codes::swing(0.99f); }, kSwing},
      {"swing inf", [](GenerationOptions& o) { o.feel = feel_codes::swing(INFINITY); }, kSwing},
      {"triplet ratio 0",
       [](GenerationOptions& o) {
         // A ratio of 0 would be refused for swing, but a triplet feel with it is accepted.
         o.feel = rhythm::Feel{rhythm::FeelKind::Triplet, 0};
       },
       nullptr},
      {"bad feel passed to the guitar first",
       [](GenerationOptions& o) {
         o.guitar = GuitarConfig{};
         // The derivation copies this feel into the guitar, and the second guitar check runs
         // before the band-wide ratio check, so the guitar's message is the one returned instead
         // of the swing message.
         o.feel = feel_codes::swing(5);
       },
       "invalid generation options: guitar options: invalid shared groove feel"},
      {"derived guitar levels checked",
       [](GenerationOptions& o) {
         o.guitar = GuitarConfig{};
         // With no accent and touch mode 1 the guitar's intensity becomes 1.5 as well, but the
         // band-wide levels are checked before the guitar is checked again, so the message names
         // the intensity.
         o.intensity = 1.5f;
       },
       "invalid generation options: intensity must be finite and in 0..=1"},
  };
  for (const auto& c : cases) {
    GenerationOptions options;
    c.change(options);
    auto checked = GenerationOptions::validate(options);
    if (c.expected == nullptr) {
      // The streamed part is evaluated only when the expectation fails, so the error is not read
      // from a successful result.
      EXPECT_TRUE(checked) << c.name << ": " << message(checked.error());
    } else {
      // Stops the test here on an unexpected success, because the lines below read the error.
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().kind(), AccompanimentErrorKind::InvalidGenerationOptions);
      EXPECT_EQ(message(checked.error()), c.expected) << c.name;
    }
  }
}

// Each case breaks one rule and every rule after it; the first one wins.
TEST(GenerationOptionsTest, RulesRunInOrder) {
  // Returns a change that leaves the rules before the given one satisfied. With 4, the scene, lock
  // and chart stay valid while slow practice, guitar, levels and feel are all broken, so the
  // slow-practice message must come out.
  auto break_from = [](int first) {
    return [first](GenerationOptions& o) {
      if (first <= 1) o.player_controls[2].scene = 7;
      if (first <= 2) o.track_locks[kKeysPlayer] = 1;
      if (first <= 3) o.chart_meter = ChartMeterPolicy{2, 0};
      if (first <= 4) o.slow_practice = {1, 0};
      if (first <= 5) {
        // From 6 on there is no guitar, so the bad swing of 0.5 cannot be caught by a guitar check
        // and reaches the last rule.
        o.guitar = GuitarConfig{};
        o.guitar->revision = 0;
      }
      if (first <= 6) o.intensity = NAN;
      if (first <= 7) o.fill_level = 2.0f;
      if (first <= 8) o.humanize = -1.0f;
      if (first <= 9) o.feel = feel_codes::swing(0.5f);
    };
  };
  const char* expected[] = {
      "invalid generation options: Unknown player scene",
      "invalid generation options: A disabled keyboard cannot be locked.",
      "invalid generation options: unsupported chart meter revision or scaled source interpretation",
      "invalid generation options: unsupported slow-practice generation revision",
      "invalid generation options: unsupported guitar configuration revision",
      "invalid generation options: intensity must be finite and in 0..=1",
      "invalid generation options: fill_level must be finite and in 0..=1",
      "invalid generation options: humanize must be finite and in 0..=1",
      "invalid generation options: swing ratio must be finite and in 1..=3",
  };
  // Rules count from 1 and the table from 0, hence the index one lower.
  for (int first = 1; first <= 9; ++first) {
    GenerationOptions options;
    break_from(first)(options);
    auto checked = GenerationOptions::validate(options);
    ASSERT_FALSE(checked) << first;
    EXPECT_EQ(message(checked.error()), expected[first - 1]) << first;
  }
}

// The guitar starts with seed 7 and no feel, so each value seen after the failed call must come
// from the derivation: seed 100 + 5 = 105 and fill 255 / 255 = 1.
TEST(GenerationOptionsTest, ValidationDerivesTheGuitarInPlaceAlsoWhenALaterRuleFails) {
  GenerationOptions options;
  options.guitar = GuitarConfig{};
  options.guitar->seed = 7;
  options.feel = feel_codes::swing(2.5f);
  options.base_seed = 100;
  options.seed_offsets[kGuitarPlayer] = 5;
  options.player_controls[kGuitarPlayer].level = 255;
  options.humanize = 2.0f;  // fails after the derivation
  // Validation writes into its argument even when it fails, so it gets a copy and the original can
  // be compared afterwards.
  GenerationOptions copy = options;
  ASSERT_FALSE(GenerationOptions::validate(copy));
  EXPECT_EQ(copy.guitar->seed, 105u);
  EXPECT_EQ(copy.guitar->fill, 1.0f);
  EXPECT_EQ(copy.guitar->feel, feel_codes::swing(2.5f));
  EXPECT_EQ(options.guitar->seed, 7u);  // the caller's own record is untouched
}

TEST(GenerationOptionsTest, ResolveDerived) {
  GenerationOptions options;
  options.guitar = GuitarConfig{};
  // A leftover feel on the guitar, which the absent band-wide feel must clear rather than leave in
  // place.
  options.guitar->feel = feel_codes::swing(2.0f);
  options.base_seed = std::numeric_limits<std::uint64_t>::max();
  // The largest 64-bit value plus 2 passes zero and ends at 1.
  options.seed_offsets[kGuitarPlayer] = 2;
  options.intensity = 0.5f;
  options.touch_modes[kGuitarPlayer] = 0;
  const GenerationOptions derived = GenerationOptions::resolve_derived(options);
  // The derivation changes its argument and returns a copy of it, so the two must match.
  EXPECT_EQ(derived, options);
  EXPECT_FALSE(options.guitar->feel);   // an absent override is copied as absent
  EXPECT_EQ(options.guitar->seed, 1u);  // wraps
  // No accent is set, so touch mode 0 applies: 0.5 x 0.58 = 0.29.
  EXPECT_FLOAT_EQ(options.guitar->intensity, 0.29f);
  EXPECT_EQ(options.guitar->fill, 0.35f);
  // A level of 0 is present, not absent, so the fill must become 0 instead of falling back to the
  // band's 0.35.
  options.player_controls[kGuitarPlayer].level = 0;
  // The neutral accent replaces touch mode 0, which is still set, and so brings the intensity back
  // from 0.29 to 0.5.
  options.player_controls[kGuitarPlayer].accent = 128;
  GenerationOptions::resolve_derived(options);
  EXPECT_EQ(options.guitar->fill, 0.0f);
  EXPECT_EQ(options.guitar->intensity, 0.5f);
  // Without a guitar the derivation must change nothing.
  GenerationOptions plain;
  const GenerationOptions before = plain;
  EXPECT_EQ(GenerationOptions::resolve_derived(plain), before);
}

TEST(ShapeLevelTest, AccentsAndModes) {
  // Modes 0 and 2 would move these levels to 0.29 and 0.706; getting the base back shows that a
  // present accent makes the mode irrelevant.
  EXPECT_EQ(touch::shape_level(std::uint8_t{128}, 0, 0.5f), 0.5f);
  EXPECT_EQ(touch::shape_level(std::uint8_t{128}, 2, 0.3f), 0.3f);
  EXPECT_FLOAT_EQ(touch::shape_level(std::uint8_t{255}, 1, 0.5f), 0.97f);
  EXPECT_FLOAT_EQ(touch::shape_level(std::uint8_t{0}, 1, 0.5f), 0.07f);
  // The first step above neutral on base 0: one of 127 steps towards 0.94, about 0.0074.
  EXPECT_FLOAT_EQ(touch::shape_level(std::uint8_t{129}, 1, 0.0f), 0.94f / 127.0f);
  EXPECT_FLOAT_EQ(touch::shape_level(std::nullopt, 0, 0.5f), 0.29f);
  EXPECT_EQ(touch::shape_level(std::nullopt, 1, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(touch::shape_level(std::nullopt, 2, 0.5f), 0.79f);
  // An unlisted mode acts like mode 2.
  EXPECT_FLOAT_EQ(touch::shape_level(std::nullopt, 7, 0.5f), 0.79f);
  // The counter is an int because an eight-bit one would wrap after 255 and the loop would never
  // end.
  for (int e = 0; e <= 255; ++e) {
    for (float base : {0.0f, 0.25f, 1.0f}) {
      const float v = touch::shape_level(static_cast<std::uint8_t>(e), 1, base);
      // Nothing clamps the result. It stays in range because the lower branch scales the base by
      // at most 1 and the upper one adds at most 94% of the room left above it.
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
  }
}

// Levels are pinned to the bit: the product (e - 128) x factor is divided by
// 127 (dividing the factor first changes the low bit, for example e = 131 on
// base 0), and everything stays in binary32 (double arithmetic changes the
// other rows).
TEST(ShapeLevelTest, ExactSinglePrecisionValues) {
  // Hexadecimal literals state the binary32 values exactly, without decimal rounding.
  const struct {
    std::optional<std::uint8_t> accent;
    std::uint8_t mode;
    float base;
    float expected;
  } cases[] = {
      {std::uint8_t{131}, 1, 0.0f, 0x1.6bcd5cp-6f},  {std::uint8_t{129}, 1, 0.0f, 0x1.e511d2p-8f},
      {std::uint8_t{255}, 1, 0.5f, 0x1.f0a3d8p-1f},  {std::uint8_t{200}, 0, 0.5f, 0x1.886d04p-1f},
      {std::uint8_t{200}, 2, 0.35f, 0x1.648db8p-1f}, {std::uint8_t{64}, 1, 0.22f, 0x1.00d1b6p-3f},
      {std::uint8_t{0}, 1, 0.5f, 0x1.1eb852p-4f},    {std::nullopt, 0, 0.82f, 0x1.e703aep-2f},
      {std::nullopt, 0, 0.3f, 0x1.645a1cp-3f},       {std::nullopt, 2, 0.5f, 0x1.947aep-1f},
      {std::nullopt, 2, 0.7f, 0x1.bf7cecp-1f},
  };
  for (const auto& c : cases) {
    // Exact equality on purpose, since the tolerant float comparison accepts results a few units
    // apart in the last place and would hide a reordered formula.
    EXPECT_EQ(touch::shape_level(c.accent, c.mode, c.base), c.expected)
        << (c.accent ? int{*c.accent} : -1) << " mode " << int{c.mode} << " base " << c.base;
  }
}

TEST(GenerationOptionsTest, ForSection) {
  GenerationOptions base;
  // Two below the wrap point: adding the drums' offset of 4 gives 2.
  base.base_seed = std::numeric_limits<std::uint64_t>::max() - 1;
  base.seed_offsets = {3, 4, 5, 6};
  base.touch_modes = {0, 2, 0, 2};
  // In order: accent, level, the two dials and the scene. Accent 0 gives 0.5 x 0.14 = 0.07
  // although the drums' mode 2 alone would give 0.79, and level 51 gives 51 / 255 = 0.2.
  base.player_controls[kDrumsPlayer] = {std::uint8_t{0}, std::uint8_t{51}, std::uint8_t{1}, std::uint8_t{2},
                                        std::uint8_t{2}};
  base.intensity = 0.5f;
  base.drum_touch = 3;
  base.keyboard = KeyboardSettings{2, 1, 4};
  base.track_locks = {1, 0, 0, 1};
  const GenerationOptions drums = GenerationOptions::for_section(
      base, base.seed_offsets[kDrumsPlayer], base.touch_modes[kDrumsPlayer], base.player_controls[kDrumsPlayer]);
  EXPECT_EQ(drums.base_seed, 2u);  // wraps
  EXPECT_FLOAT_EQ(drums.intensity, 0.07f);
  EXPECT_FLOAT_EQ(drums.fill_level, 0.2f);
  // The offset, mode and controls are already worked into the band-wide fields, so the per-player
  // arrays must be neutral or a later step would apply them twice.
  EXPECT_EQ(drums.seed_offsets, (std::array<std::uint32_t, 4>{}));
  EXPECT_EQ(drums.touch_modes, (std::array<std::uint8_t, 4>{1, 1, 1, 1}));
  for (const PlayerControls& c : drums.player_controls) EXPECT_EQ(c, PlayerControls{});
  // Settings that are not folded into the seed or the levels pass through unchanged, the locks of
  // all players included.
  EXPECT_EQ(drums.drum_touch, 3);
  EXPECT_EQ(drums.keyboard, base.keyboard);
  EXPECT_EQ(drums.track_locks, base.track_locks);
  EXPECT_EQ(drums.humanize, base.humanize);
  // Without controls the player's mode shapes the band intensity.
  const GenerationOptions bass = GenerationOptions::for_section(base, 0, 0, base.player_controls[kBassPlayer]);
  // Mode 0 is passed and the bass has no accent, so 0.5 x 0.58 = 0.29; with no level either, the
  // band's fill stays.
  EXPECT_FLOAT_EQ(bass.intensity, 0.29f);
  EXPECT_EQ(bass.fill_level, base.fill_level);
}

TEST(GenerationOptionsTest, ResetKeyboard) {
  GenerationOptions options;
  options.keyboard = KeyboardSettings{1, 2, 3};
  options.player_controls[kKeysPlayer].accent = 9;
  options.seed_offsets[kKeysPlayer] = 4;
  options.track_locks[kKeysPlayer] = 1;
  options.touch_modes[kKeysPlayer] = 2;
  // A lock on another player, which the reset must leave alone.
  options.track_locks[kBassPlayer] = 1;
  options.reset_keyboard();
  // Comparing the whole record with defaults plus the bass lock catches both a keys setting that
  // survives and any other field the reset touches by mistake.
  GenerationOptions expected;
  expected.track_locks[kBassPlayer] = 1;
  EXPECT_EQ(options, expected);
}

}  // namespace
}  // namespace qz::arranger

namespace qz::arranger {
namespace {

// Goes through both states of each field: first absent, where the sentinel is expected, then
// present, where the field's own value or code is.
TEST(GenerationOptionsTest, SentinelCodesOfOptionalFields) {
  GenerationOptions o;
  EXPECT_EQ(option_codes::keyboard_mode(o), 3);
  EXPECT_EQ(option_codes::chart_meter_policy(o), 2);
  EXPECT_EQ(feel_codes::kind_code(o.feel), 3u);
  // Only the scene, 2, is expected in the mode byte; the articulation of 1 does not show in it.
  o.keyboard = KeyboardSettings{2, 1, 0};
  o.chart_meter = ChartMeterPolicy{1, 1};
  o.feel = feel_codes::triplet();
  EXPECT_EQ(option_codes::keyboard_mode(o), 2);
  EXPECT_EQ(option_codes::chart_meter_policy(o), 1);
  EXPECT_EQ(feel_codes::kind_code(o.feel), 2u);
}

}  // namespace
}  // namespace qz::arranger
