/*
 * Pins down what a session document accepts and how one take's settings behave under editing. A
 * document is created from a request and validated against one; the tests flatten the result to
 * "ok" or its error text, which makes the wording part of the contract. Tables change one field of
 * a fresh document per case, mostly on both sides of a limit. The remaining tests work on Settings
 * directly: numbering and replacing regions, swapping chart text, reusing a parsed song, labels
 * and equality. The last ones check the gains of the kit mixer.
 */
#include "player-core/session/document/document.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qz::player {
namespace {

const ChartRequest& request() { return ChartRequest::program(); }

// Works on a copy, so changing the role does not reach the request that request() returns. The two
// requests then differ in role alone.
ChartRequest drums_request() {
  ChartRequest r = ChartRequest::program();
  r.role = InstrumentRole::drums;
  return r;
}

std::string validate_text(const Document& d, const ChartRequest& r) {
  auto v = Document::validate(d, r);
  return v ? std::string("ok") : v.error();
}

TEST(Document, DefaultsFromTheProgramRequest) {
  const Document d = Document::create(request());
  EXPECT_EQ(d.version, 1);
  EXPECT_EQ(d.role, InstrumentRole::keys);
  EXPECT_FALSE(d.alternate);
  EXPECT_EQ(d.level, 0.85F);
  EXPECT_TRUE(d.follow);
  for (const Settings& s : d.takes) {
    EXPECT_EQ(s.chart, "Cmaj7 | Am7 | Dm7 G7 | Cmaj7");
    EXPECT_EQ(s.bpm, 82);
    EXPECT_EQ(s.scene, 0);
    EXPECT_FALSE(s.style.has_value());
    EXPECT_EQ(s.density, 0.34F);
    EXPECT_EQ(s.effort, 0.38F);
    EXPECT_EQ(s.hand, HandPosition::natural);
    EXPECT_EQ(s.shaping.balance, 0.5F);
    EXPECT_EQ(s.shaping.ring, 1.0F);
    EXPECT_TRUE(Sound::is_default(s.sound));
    EXPECT_EQ(s.take, 0U);
    EXPECT_TRUE(s.variations.empty());
  }
  // Both takes start out identical, and a new document must already pass validation for its own
  // request.
  EXPECT_TRUE(Settings::equals(d.takes[0], d.takes[1]));
  EXPECT_EQ(validate_text(d, request()), "ok");
}

TEST(Document, ValidationOfTheDocumentRecord) {
  Document d = Document::create(request());
  // The document is valid in itself; only its role, keys against drums, makes it unfit for this
  // request.
  EXPECT_EQ(validate_text(d, drums_request()), "Incompatible performance");
  // The upper limit is inclusive: 1.0 passes and 1.01 does not.
  d.level = 1.0F;
  EXPECT_EQ(validate_text(d, request()), "ok");
  d.level = 1.01F;
  EXPECT_EQ(validate_text(d, request()), "Incompatible performance");
  // NaN compares false with every bound, so a check that only looked for values above 1 would let
  // it through.
  d.level = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(validate_text(d, request()), "Incompatible performance");
  // The level goes back into range first, leaving the version as the only cause of the refusal.
  d.level = 0.5F;
  d.version = 2;
  EXPECT_EQ(validate_text(d, request()), "Incompatible performance");
}

TEST(Document, TakeControlsOutsideTheirRanges) {
  struct Case {
    const char* name;
    void (*edit)(Settings&);
    // A null pointer means the text need only start with "invalid chord: ".
    const char* expected;
  };
  const Case cases[] = {
      {"bpm 39", [](Settings& s) { s.bpm = 39; }, "Invalid controls"},
      {"bpm 221", [](Settings& s) { s.bpm = 221; }, "Invalid controls"},
      {"bpm 40", [](Settings& s) { s.bpm = 40; }, "ok"},
      {"bpm 220", [](Settings& s) { s.bpm = 220; }, "ok"},
      {"scene 3", [](Settings& s) { s.scene = 3; }, "Invalid controls"},
      {"density 1.5", [](Settings& s) { s.density = 1.5F; }, "Invalid controls"},
      {"effort NaN", [](Settings& s) { s.effort = std::nanf(""); }, "Invalid controls"},
      {"ring -0.1", [](Settings& s) { s.shaping.ring = -0.1F; }, "Invalid controls"},
      {"blank chart", [](Settings& s) { s.chart = "    "; }, "Invalid controls"},
      {"2049-byte chart", [](Settings& s) { s.chart = "C" + std::string(2048, ' '); }, "Invalid controls"},
      {"2048-byte chart", [](Settings& s) { s.chart = "C" + std::string(2047, ' '); }, "ok"},
      {"17 regions",
       [](Settings& s) {
         // Assigned directly, because add_variation refuses a seventeenth region and could not
         // build this state.
         s.variations.assign(17, Variation{Beats{0, 1}, 1});
       },
       "Invalid controls"},
      {"keys kit db 1", [](Settings& s) { s.sound.kit.channels[0].db = 1; }, "Invalid controls"},
      {"factory 128 bytes", [](Settings& s) { s.sound.patch = sound_design::ProgramKey::local(std::string(128, 'a')); },
       "ok"},
      {"factory 129 bytes", [](Settings& s) { s.sound.patch = sound_design::ProgramKey::local(std::string(129, 'a')); },
       "Invalid controls"},
      {"factory with a tab", [](Settings& s) { s.sound.patch = sound_design::ProgramKey::local("warm\tpad"); },
       "Invalid controls"},
      {"user patch", [](Settings& s) { s.sound.patch = sound_design::ProgramKey::preset({}); }, "ok"},
      {"unknown chord", [](Settings& s) { s.chart = "C | Hmm"; }, nullptr},
      {"region to 16",
       [](Settings& s) {
         // The end of a region is exclusive, so 16 is allowed on the default chart: four bars of
         // four beats are beats 0 to 15.
         s.variations = {Variation{Beats{0, 16}, 1}};
       },
       "ok"},
      {"region to 17",
       [](Settings& s) {
         s.variations = {Variation{Beats{0, 17}, 1}};
       },
       "Region outside the chart"},
      {"empty region",
       [](Settings& s) {
         // Equal ends hold no beat. The region is refused with the same text even though both ends
         // lie within the chart.
         s.variations = {Variation{Beats{3, 3}, 1}};
       },
       "Region outside the chart"},
  };
  for (const auto& c : cases) {
    // Each case runs on either take, so validation that looked at only one of them would fail
    // here. The document is made anew each time to keep edits from adding up.
    for (std::size_t take = 0; take < 2; ++take) {
      Document d = Document::create(request());
      d.takes[take].change(c.edit);
      const std::string got = validate_text(d, request());
      if (c.expected == nullptr) {
        EXPECT_TRUE(got.starts_with("invalid chord: ")) << c.name << ": " << got;
      } else {
        EXPECT_EQ(got, c.expected) << c.name << " in take " << take;
      }
    }
  }
}

TEST(Document, DrumsKitRanges) {
  const ChartRequest drums = drums_request();
  struct Case {
    std::int8_t db;
    std::int8_t pan;
    bool valid;
  };
  // Both ranges include their ends: -60 to 12 for db and -100 to 100 for pan. A db of 1 passes
  // here, while the keys table above refuses it.
  const Case cases[] = {{1, 0, true},    {12, 100, true}, {-60, -100, true}, {13, 0, false},
                        {-61, 0, false}, {0, 101, false}, {0, -101, false}};
  for (const auto& c : cases) {
    Document d = Document::create(drums);
    d.takes[1].change([&](auto& take) { take.sound.kit.channels[3] = Channel{c.db, c.pan, true, true}; });
    // The casts matter for the message: std::int8_t would be streamed as a character, not as a
    // number.
    EXPECT_EQ(validate_text(d, drums), c.valid ? "ok" : "Invalid controls") << int(c.db) << " " << int(c.pan);
  }
  // A local patch is accepted for keys but not for drums, whatever its length or characters.
  Document factory = Document::create(drums);
  factory.takes[0].change([&](auto& take) { take.sound.patch = sound_design::ProgramKey::local("init"); });
  EXPECT_EQ(validate_text(factory, drums), "Invalid controls");
}

TEST(Settings, AddVariation) {
  Settings s = Settings::from_request(request());
  // Empty, reversed and too long: a region must have first below end, and end may not exceed 128.
  EXPECT_EQ(Settings::add_variation(s, Beats{4, 4}).error(), "Select complete beats");
  EXPECT_EQ(Settings::add_variation(s, Beats{5, 4}).error(), "Select complete beats");
  EXPECT_EQ(Settings::add_variation(s, Beats{0, 129}).error(), "Select complete beats");
  EXPECT_TRUE(s.variations.empty());

  // The chart has only 16 beats, yet this is accepted: adding checks just the fixed limit of 128,
  // and Document::validate is what compares a region with the chart.
  ASSERT_TRUE(Settings::add_variation(s, Beats{0, 128}).has_value());
  ASSERT_TRUE(Settings::add_variation(s, Beats{0, 2}).has_value());
  // (0, 2) lies inside (0, 128) only the other way round: both stay.
  ASSERT_EQ(s.variations.size(), 2U);
  // Regions are numbered on from what is in use, 1 and then 2, while the take's own number stays
  // 0.
  EXPECT_EQ(s.variations[0].take, 1U);
  EXPECT_EQ(s.variations[1].take, 2U);
  EXPECT_EQ(s.take, 0U);

  // Without beats the whole take is renewed: its regions go and the take itself receives the next
  // number, 3.
  ASSERT_TRUE(Settings::add_variation(s, std::nullopt).has_value());
  EXPECT_TRUE(s.variations.empty());
  EXPECT_EQ(s.take, 3U);

  s.take = 0xFFFFFFFFU;
  ASSERT_TRUE(Settings::add_variation(s, Beats{1, 2}).has_value());
  EXPECT_EQ(s.variations.back().take, 0U);  // 32-bit arithmetic wraps
}

TEST(Settings, RegionsInsideANewRegionAreReplaced) {
  Settings s = Settings::from_request(request());
  ASSERT_TRUE(Settings::add_variation(s, Beats{3, 5}).has_value());
  ASSERT_TRUE(Settings::add_variation(s, Beats{1, 3}).has_value());
  // Beats 2 to 6 cover 3 to 5, which is dropped. The region 1 to 3 shares beat 2 but starts
  // earlier, so it stays: overlap alone does not remove a region.
  ASSERT_TRUE(Settings::add_variation(s, Beats{2, 6}).has_value());
  ASSERT_EQ(s.variations.size(), 2U);
  EXPECT_EQ(s.variations[0].beats.first, 1);
  EXPECT_EQ(s.variations[1].beats.first, 2);
  EXPECT_EQ(s.variations[1].beats.end, 6);
  // Dropping region number 1 does not free its number; the new region continues with 3 and sits
  // last.
  EXPECT_EQ(s.variations[1].take, 3U);
}

TEST(Settings, SixteenRegionsAcceptOnlyANewRegionCoveringOne) {
  Settings s = Settings::from_request(request());
  // One-beat regions 0..1, 2..3 and so on up to 30..31, with a gap after each so that none covers
  // another.
  for (std::uint16_t i = 0; i < 16; ++i) {
    ASSERT_TRUE(
        Settings::add_variation(s, Beats{static_cast<std::uint16_t>(2 * i), static_cast<std::uint16_t>(2 * i + 1)})
            .has_value());
  }
  const Settings before = s;
  // Beat 1 lies in a gap, so nothing would be replaced and the count would reach 17.
  EXPECT_EQ(Settings::add_variation(s, Beats{1, 2}).error(), "Too many individual regions");
  EXPECT_TRUE(Settings::equals(s, before));
  // Covers the regions at 4..5 and 6..7.
  ASSERT_TRUE(Settings::add_variation(s, Beats{4, 7}).has_value());
  // 16 regions less the two covered plus the new one make 15, so the limit applies after
  // replacement.
  ASSERT_EQ(s.variations.size(), 15U);
  EXPECT_EQ(s.variations.back().beats.first, 4);
  // The sixteen regions took 1 to 16. The refused call in between used up no number.
  EXPECT_EQ(s.variations.back().take, 17U);
}

TEST(Settings, ReplaceChartText) {
  Settings s = Settings::from_request(request());
  ASSERT_TRUE(Settings::add_variation(s, Beats{0, 4}).has_value());
  s.take = 5;
  session::replace_text_if_changed(s, "Cmaj7 | Am7 | Dm7 G7 | Cmaj7");
  EXPECT_EQ(s.variations.size(), 1U);
  // One trailing space is enough: the texts are compared as written, not by their chords. Regions
  // are dropped with the old text, but the take number is kept.
  session::replace_text_if_changed(s, "Cmaj7 | Am7 | Dm7 G7 | Cmaj7 ");
  EXPECT_TRUE(s.variations.empty());
  EXPECT_EQ(s.chart, "Cmaj7 | Am7 | Dm7 G7 | Cmaj7 ");
  EXPECT_EQ(s.take, 5U);
}

TEST(Settings, TheChartIsParsedOnceBesideItsText) {
  Document d = Document::create(request());
  Settings take = d.takes[0];
  ASSERT_TRUE(Document::validate(d, request()).has_value());
  // A song is returned through a pointer, so the equality checks below ask for the same parsed
  // object, not merely for equal chords.
  const auto first = Settings::song(take);
  ASSERT_TRUE(first.has_value());
  // Validation parsed it; later uses, copies included, get that same song.
  EXPECT_EQ(Settings::song(take).value(), *first);
  const Settings copy = Settings::clone(take);
  EXPECT_EQ(Settings::song(copy).value(), *first);
  ASSERT_TRUE(Document::to_json(d, request()).has_value());
  EXPECT_EQ(Settings::song(take).value(), *first);
  // The kept parse never stands for another text or tempo, and is no part of
  // what the settings are.
  EXPECT_TRUE(Settings::equals(take, Settings::from_request(request())));
  // The sum is an int, hence the cast back. The song carries its tempo, so going from 82 to 83
  // needs another song although the text is the same.
  take.bpm = static_cast<std::uint16_t>(take.bpm + 1);
  const auto faster = Settings::song(take);
  ASSERT_TRUE(faster.has_value());
  EXPECT_NE(*faster, *first);
  EXPECT_EQ((*faster)->tempo_bpm, take.bpm);
  session::replace_text_if_changed(take, "Dm7 | G7");
  const auto changed = Settings::song(take);
  ASSERT_TRUE(changed.has_value());
  EXPECT_NE((*changed)->chords.size(), (*first)->chords.size());
  // Text that does not parse must give an error and not fall back on the song kept for the
  // previous text.
  session::replace_text_if_changed(take, "H7");
  EXPECT_FALSE(Settings::song(take).has_value());
  // The document passed validation earlier; with the edited take in place it must fail, so no
  // earlier success may be reused.
  d.takes[0] = take;
  EXPECT_FALSE(Document::validate(d, request()).has_value());
}

TEST(Settings, StyleLabel) {
  const auto& styles = request().styles;
  Settings s = Settings::from_request(request());
  EXPECT_EQ(Settings::style_label(s, styles), "pop-ballad");
  s.scene = 1;
  EXPECT_EQ(Settings::style_label(s, styles), "jazz");
  s.style = arranger::Subgenre::Jazz;  // key swing
  EXPECT_EQ(Settings::style_label(s, styles), "jazz");
  // The scene is still 1, which alone gives "jazz", so this shows that a chosen style wins over
  // the scene.
  s.style = arranger::Subgenre::PopBallad;  // key ballad
  EXPECT_EQ(Settings::style_label(s, styles), "pop-ballad");
  // A scene out of range gives no label, even with a style set.
  s.scene = 3;
  EXPECT_EQ(Settings::style_label(s, styles), std::nullopt);
}

TEST(Settings, EqualityComparesEveryFieldAsNumbers) {
  const Settings a = Settings::from_request(request());
  Settings b = Settings::clone(a);
  EXPECT_TRUE(Settings::equals(a, b));
  // Fields compare as floating-point numbers, not as bytes: NaN makes settings unequal even to
  // themselves, while 0.0 and -0.0 count as equal.
  b.density = std::nanf("");
  EXPECT_FALSE(Settings::equals(b, b));
  Settings zero = a;
  Settings negative_zero = a;
  zero.density = 0.0F;
  negative_zero.density = -0.0F;
  EXPECT_TRUE(Settings::equals(zero, negative_zero));
  b = a;
  b.variations = {Variation{Beats{0, 1}, 1}};
  EXPECT_FALSE(Settings::equals(a, b));
  b = a;
  b.sound.kit.channels[5].solo = true;
  EXPECT_FALSE(Settings::equals(a, b));
  b = a;
  b.sound.patch = sound_design::ProgramKey::local("init");
  EXPECT_FALSE(Settings::equals(a, b));
}

TEST(Sound, DefaultMeansDirectUnbypassedAndNeutral) {
  Sound s;
  EXPECT_TRUE(Sound::is_default(s));
  s.bypass = true;
  EXPECT_FALSE(Sound::is_default(s));
  EXPECT_FALSE(Sound::equals(s, Sound{}));
}

TEST(Channel, StereoGains) {
  struct Case {
    Channel channel;
    // Passed in because a single channel cannot tell whether another one is soloed.
    bool any_solo;
    float left;
    float right;
  };
  // A gain is 10^(db/20), so -6 gives 10^-0.3 = 0.50119. A db of 20 is held at 12, giving 10^0.6 =
  // 3.98107, and -60 is full silence instead of 0.001. Hard pan gives the square root of 2 on one
  // side, which keeps the sum of squares at 2 as in the centre. Mute wins over solo.
  const Case cases[] = {
      {{0, 0, false, false}, false, 1.0F, 1.0F},
      {{-6, 0, false, false}, false, 0.50119F, 0.50119F},
      {{20, 0, false, false}, false, 3.98107F, 3.98107F},
      {{0, 100, false, false}, false, 0.0F, 1.41421F},
      {{0, -100, false, false}, false, 1.41421F, 0.0F},
      {{-60, 0, false, false}, false, 0.0F, 0.0F},
      {{0, 0, false, false}, true, 0.0F, 0.0F},
      {{0, 0, false, true}, true, 1.0F, 1.0F},
      {{0, 0, true, true}, true, 0.0F, 0.0F},
      {{0, 127, false, false}, false, 0.0F, 1.41421F},  // pan clamped to 100
  };
  for (const auto& c : cases) {
    const StereoGains g = Channel::stereo_gains(c.channel, c.any_solo);
    EXPECT_NEAR(g.left, c.left, 1e-4F) << int(c.channel.db) << " " << int(c.channel.pan);
    EXPECT_NEAR(g.right, c.right, 1e-4F) << int(c.channel.db) << " " << int(c.channel.pan);
  }
  KitMix kit;
  kit.channels[1].solo = true;
  kit.channels[1].db = -6;
  // The kit finds out by itself that a channel is soloed, so channels 0 and 5 fall silent without
  // being muted.
  const auto gains = KitMix::stereo_gains(kit.channels);
  EXPECT_EQ(gains[0].left, 0.0F);
  EXPECT_NEAR(gains[1].left, 0.50119F, 1e-4F);
  EXPECT_EQ(gains[5].right, 0.0F);
}

}  // namespace
}  // namespace qz::player
