/*
 * Builds scores for the four roles from small hand-made plans and compares events, grips, pedal
 * steps and error texts with worked values. The helpers make a bare plan and single notes, and
 * build runs expression::build_parts without a song. Because build_parts also finishes the score,
 * expected ends include the cut at the next note of the same voice. The choosers are also called
 * directly, since their answers depend on earlier calls.
 */
#include "player-core/parts/builders.hpp"

#include <gtest/gtest.h>

#include <set>

#include "sequencer-core/drums/drum_piece.hpp"

namespace qz::player {
namespace {

using arranger::Accompaniment;
using arranger::PartEvent;

// A plan of two 4/4 bars at 960 ticks per quarter, one section "A" per bar
// occurrence; the seeds are the default options' seeds.
Accompaniment plan() {
  Accompaniment a;
  a.tempo = 120.0F;
  a.ticks_per_quarter = 960;
  a.timeline_length = 7680;
  sequencer::SectionOccurrence first;
  first.section_id = "A";
  first.performance_start = 0;
  first.performance_end = 3840;
  sequencer::SectionOccurrence second = first;
  second.section_id = "B";
  second.performance_start = 3840;
  second.performance_end = 7680;
  // The sections meet at tick 3840 without a gap, so a test can give settings to A alone and use B
  // as the untouched control.
  a.occurrences = {first, second};
  return a;
}

PartEvent bass_note(std::uint64_t start, std::uint64_t length, std::uint8_t pitch, std::uint8_t articulation = 0) {
  PartEvent e;
  e.start = start;
  e.length = length;
  e.velocity = 100;
  e.pitch = pitch;
  e.articulation = articulation;
  return e;
}

PartEvent drum_hit(std::uint64_t start, std::uint64_t length, sequencer::DrumPiece piece, std::uint8_t velocity,
                   std::uint8_t technique = 0) {
  PartEvent e;
  e.start = start;
  e.length = length;
  e.velocity = velocity;
  e.role = static_cast<std::uint8_t>(piece);
  e.articulation = technique;
  return e;
}

// The error text is streamed only when the expectation fails, so error() is not called on a good
// result. After a failure the caller goes on with an empty Score.
Score build(const Accompaniment& a, std::uint8_t role, const BandExtras& extras = {}) {
  auto s = expression::build_parts(nullptr, a, role, true, extras);
  EXPECT_TRUE(s.has_value()) << s.error();
  return s.value_or(Score{});
}

TEST(BuildParts, ClocksMustMatch) {
  sequencer::Song song;
  // Half of the plan's 7680 ticks, with the same ticks per quarter, so the length alone makes the
  // clocks differ.
  song.length_ticks = 3840;
  song.ticks_per_quarter = 960;
  Accompaniment a = plan();
  auto mismatched = expression::build_parts(&song, a, kBassRole, true, {});
  ASSERT_FALSE(mismatched.has_value());
  EXPECT_EQ(mismatched.error(), "Score and chart clocks do not match");
  a.tempo = 0.0F;
  EXPECT_EQ(expression::build_parts(nullptr, a, kBassRole, true, {}).error(), "Score and chart clocks do not match");
  song.length_ticks = 7680;
  song.chords.push_back({"c1", "Am7", "user", 0, 3840});
  // A fresh plan is needed here because a now has tempo 0. The chord keeps its name and span,
  // while its id and source do not reach the score.
  const auto built = expression::build_parts(&song, plan(), kBassRole, true, {});
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->chords, (std::vector<ScoreChord>{{"Am7", 0, 3840}}));
  EXPECT_EQ(built->loop_length, 7680u);
  EXPECT_EQ(built->tempo, 120.0F);
}

TEST(BassPart, LengthsVariantsAndSkippedNotes) {
  Accompaniment a = plan();
  // A velocity of 0 and a missing pitch each make the builder leave the note out: 16 notes go in
  // and 14 come out.
  PartEvent silent = bass_note(100, 50, 40);
  silent.velocity = 0;
  PartEvent unpitched = bass_note(200, 50, 40);
  unpitched.pitch.reset();
  a.bass_events = {bass_note(0, 960, 40, 2), bass_note(960, 960, 41, 5), silent, unpitched};
  for (std::uint64_t i = 0; i < 12; ++i) a.bass_events.push_back(bass_note(1920 + i * 240, 200, 58));
  const Score s = build(a, kBassRole);
  ASSERT_EQ(s.events.size(), 14u);
  // Muted: 180 ms = 346 ticks at 120 BPM; short: 35 ms = 67 ticks, velocity 46.
  EXPECT_EQ(s.events[0].end, 346u);
  EXPECT_EQ(s.events[1].end, 960u + 67u);
  EXPECT_EQ(s.events[1].velocity, 46);
  for (std::size_t i = 2; i < s.events.size(); ++i) EXPECT_EQ(s.events[i].variant, 0) << i;  // above pitch 57
}

TEST(BassPart, TakesNeverRepeatTheLastVariantOfAPosition) {
  bass_takes::Chooser chooser;
  std::uint8_t last = 255;
  for (std::uint64_t tick = 0; tick < 50 * 480; tick += 480) {
    const std::uint8_t v = chooser.choose(4, 3, tick, 12345);
    EXPECT_LT(v, 3);
    EXPECT_NE(v, last);
    last = v;
  }
  EXPECT_EQ(chooser.choose(10, 3, 0, 1), 0);
}

TEST(DrumPart, ChokesCutTheLatestNoteAndMakeNoEvent) {
  Accompaniment a = plan();
  using sequencer::DrumPiece;
  // The technique-6 hit at 500 ends the first crash there and the kick with velocity 0 is dropped,
  // so only the two crashes remain.
  a.drum_events = {drum_hit(0, 3000, DrumPiece::Crash, 110), drum_hit(500, 10, DrumPiece::Crash, 0, 6),
                   drum_hit(1000, 3000, DrumPiece::Crash, 110), drum_hit(1200, 100, DrumPiece::Kick, 0)};
  BandExtras extras;
  extras.chokes.by_section = {{"A", 3}};
  const Score s = build(a, kDrumsRole, extras);
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(s.events[0].key, 49);
  EXPECT_EQ(s.events[0].end, 500u);
  EXPECT_EQ(s.events[1].start, 1000u);
  EXPECT_EQ(s.events[1].lane, 49);
  // Without chokes in the section the technique-6 hit is a silent hit.
  const Score plain = build(a, kDrumsRole);
  EXPECT_EQ(plain.events[0].end, 1000u);  // clipped by the next crash only
  // The plan's drum kind chokes in sections without settings, and in a
  // section whose style is not a choking kit only through the section map.
  BandExtras by_kind;
  by_kind.chokes.drum_kind = 3;
  by_kind.chokes.drum_kind_flag = true;
  EXPECT_EQ(build(a, kDrumsRole, by_kind).events[0].end, 500u);
  // Only section A gets a style; the choke at 500 lies inside it, so B cannot affect the result.
  Accompaniment styled = a;
  arranger::SectionSettings section;
  section.style_id = "rock";  // the catalog's rock kit does not choke; pop's (kit 4) does
  styled.section_settings["A"] = section;
  EXPECT_EQ(build(styled, kDrumsRole, by_kind).events[0].end, 1000u);
  styled.section_settings["A"].style_id = "pop";
  EXPECT_EQ(build(styled, kDrumsRole, by_kind).events[0].end, 500u);
}

TEST(DrumPart, SampleSlots) {
  struct Case {
    std::uint8_t key, velocity, variant, slot;
  };
  // Keys 46 and 53 are tried at a soft and a loud velocity with the same variant: the slot stays 6
  // and 3, so velocity does not move it there.
  const Case cases[] = {{38, 20, 0, 4}, {38, 100, 2, 33}, {49, 90, 1, 9}, {46, 100, 3, 6},
                        {46, 50, 3, 6}, {53, 40, 3, 3},   {53, 90, 3, 3}, {36, 64, 1, 9}};
  for (const Case& c : cases) EXPECT_EQ(drum_takes::slot(c.key, c.velocity, c.variant), c.slot) << int{c.key};
  drum_takes::Chooser chooser;
  std::uint8_t last = 255;
  for (std::uint64_t tick = 0; tick < 40; ++tick) {
    const std::uint8_t v = chooser.choose(42, 0, 90, tick * 240, 7);
    EXPECT_NE(v, last);
    last = v;
  }
}

TEST(KeysPart, ShortLengthLevelsDropPedalPresses) {
  const auto with_length = [](std::optional<std::uint8_t> length) {
    Accompaniment a = plan();
    arranger::SectionSettings section;
    section.generation_options.player_controls[arranger::kKeysPlayer].dial_b = length;
    a.section_settings["A"] = section;
    BandExtras extras;
    // The first press, at 10, falls in section A and the second, at 4000, in B, which has no
    // settings.
    extras.keyboard = KeyboardEvents{{{0, 960, 60, 80, 1}}, {{10, 900}, {4000, 5000}}, {}};
    return build(a, kKeysRole, extras).pedal_steps;
  };
  // Level 137 drops the press at 10 but leaves its release at 900, and the press in B stays. One
  // level higher keeps all four steps, as does no level at all.
  EXPECT_EQ(with_length(137), (std::vector<PedalStep>{{900, false}, {4000, true}, {5000, false}}));
  EXPECT_EQ(with_length(138), (std::vector<PedalStep>{{10, true}, {900, false}, {4000, true}, {5000, false}}));
  EXPECT_EQ(with_length(std::nullopt).size(), 4u);
  auto none = expression::build_parts(nullptr, plan(), kKeysRole, true, {});
  EXPECT_EQ(none.error(), "No keyboard in this performance");
}

TEST(GuitarPart, GripsNotesAndErrors) {
  GuitarPlay play;
  GuitarPlay::Shape shape;
  // A base fret of 250 reaches the end of a byte: string 0 gives 250 + 0 = 250, while string 5
  // gives 250 + 9 = 259 and so ends as kNoFret.
  shape.base_fret = 250;
  shape.offsets = {0, 2, 2, 1, 0, 9};
  // Kind 2 keeps its value 7 in the grip; kind 1 loses the 9 and gets 0.
  shape.strings[1] = {2, 7};
  shape.strings[2] = {1, 9};
  play.shapes = {shape};
  // The later placement is listed first, and the grips must still come out ordered by start.
  play.placements = {{0, 3840, 7680}, {0, 0, 3840}};
  for (std::uint8_t s = 0; s < 6; ++s) play.notes.push_back({s, static_cast<std::uint8_t>(40 + 5 * s), 90, 0, 960, 3});
  BandExtras extras;
  extras.guitar = play;
  const Score score = build(plan(), kGuitarRole, extras);
  ASSERT_EQ(score.grips.size(), 2u);
  EXPECT_EQ(score.grips[0].start, 0u);
  EXPECT_EQ(score.grips[0].strings[1], (GripString{1, 7}));
  EXPECT_EQ(score.grips[0].strings[2], (GripString{1, 0}));
  EXPECT_EQ(score.grips[0].frets[0], 250);
  EXPECT_EQ(score.grips[0].frets[5], kNoFret);
  ASSERT_EQ(score.events.size(), 6u);
  for (const ScoreEvent& e : score.events) {
    EXPECT_EQ(e.fretted, 1);
    EXPECT_EQ(e.detail, 3);
    EXPECT_LT(e.variant, 3);
    EXPECT_EQ(e.lift, 0);  // no guitar request in the plan
  }
  // Lift sounds come with a request in mode 2.
  Accompaniment lifted = plan();
  arranger::GuitarConfig request;
  request.playing_mode = 2;
  lifted.generation_options.guitar = request;
  for (const ScoreEvent& e : build(lifted, kGuitarRole, extras).events) {
    EXPECT_EQ(e.lift, 1);
    EXPECT_GE(e.lift_variant, 3);
    EXPECT_LE(e.lift_variant, 6);
  }

  extras.guitar->notes.push_back({6, 60, 90, 0, 10, 0});
  EXPECT_EQ(expression::build_parts(nullptr, plan(), kGuitarRole, true, extras).error(), "Invalid guitar string");
  // Shape 1 does not exist, as play holds shape 0 alone. The bad string is still in the notes, so
  // this answer also shows that placements are checked first.
  extras.guitar->placements.push_back({1, 0, 10});
  EXPECT_EQ(expression::build_parts(nullptr, plan(), kGuitarRole, true, extras).error(), "Unknown grip setup");
  EXPECT_EQ(expression::build_parts(nullptr, plan(), kGuitarRole, true, {}).error(), "No guitar in this performance");
}

TEST(BuildParts, TheSamePlanTwiceGivesTheSameVariants) {
  Accompaniment a = plan();
  for (std::uint64_t i = 0; i < 32; ++i) {
    // Pitches run from 30 to 49, below the 58 from which the bass has a single variant.
    a.bass_events.push_back(bass_note(i * 240, 200, static_cast<std::uint8_t>(30 + i % 20)));
    a.drum_events.push_back(
        drum_hit(i * 240, 100, sequencer::DrumPiece::ClosedHiHat, static_cast<std::uint8_t>(40 + i * 2)));
  }
  GuitarPlay play;
  for (std::uint64_t i = 0; i < 32; ++i)
    play.notes.push_back({static_cast<std::uint8_t>(i % 6), 50, 90, i * 240, i * 240 + 200, 0});
  BandExtras extras;
  extras.guitar = play;
  for (std::uint8_t role : {kBassRole, kDrumsRole, kGuitarRole}) {
    const Score first = build(a, role, extras);
    const Score second = build(a, role, extras);
    EXPECT_EQ(first, second);
    // Two equal scores would prove little if each note had variant 0, so more than one variant
    // must occur.
    std::set<std::uint8_t> variants;
    for (const ScoreEvent& e : first.events) variants.insert(e.variant);
    EXPECT_GT(variants.size(), 1u) << int{role};
  }
}

TEST(BuildParts, VariantHashesKeepTheirTagWords) {
  // Stored takes sound the same only while the tag words stay fixed: these
  // sequences were recorded once from the choosers.
  bass_takes::Chooser bass;
  drum_takes::Chooser drum;
  std::string bass_seq;
  std::string drum_seq;
  // Both choosers remember their last picks, so the digits hold only for fresh choosers called in
  // this order with these arguments. A different string means that stored takes change their
  // sound.
  for (std::uint64_t i = 0; i < 12; ++i) {
    bass_seq += static_cast<char>('0' + bass.choose(3, 3, i * 480, 0x1234));
    drum_seq += static_cast<char>('0' + drum.choose(38, 0, 100, i * 240, 0x1234));
  }
  EXPECT_EQ(bass_seq, "120202120210");
  EXPECT_EQ(drum_seq, "321320123212");
}

}  // namespace
}  // namespace qz::player
