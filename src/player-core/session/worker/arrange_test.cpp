/*
 * Checks take arrangement at three depths: the options made for each role, the style and tempo
 * handed to the composer, and the finished score. Most of the exact figures come from a hand-built
 * composer whose output can be worked out from the chart and which records each call, so a test
 * can read back what it was given. The later tests run the program's own composer and check mainly
 * tempo, loop length and that events exist. Scores are also arranged twice and compared, which
 * pins that equal input gives equal output.
 */
#include "player-core/session/worker/arrange.hpp"

#include <gtest/gtest.h>

#include "arranger-core/model/guitar_config.hpp"
#include "arranger-core/style/registry.hpp"
#include "player-core/chart/grid.hpp"
#include "player-core/session/worker/arrange_test_support.hpp"

namespace qz::player {
namespace {

using arranger::GenerationOptions;
using test::HandComposer;

// One request per role, built on the first call and shared by the tests. The array is indexed by
// the enum's value, so this relies on the four roles being numbered 0 to 3.
const ChartRequest& request(InstrumentRole role) {
  static std::array<ChartRequest, 4> requests = [] {
    std::array<ChartRequest, 4> out;
    for (std::size_t r = 0; r < 4; ++r) {
      out[r] = ChartRequest::program();
      out[r].role = static_cast<InstrumentRole>(r);
    }
    return out;
  }();
  return requests[static_cast<std::size_t>(role)];
}

Settings opening() { return Settings::from_request(ChartRequest::program()); }

// One set of controls is run through each role, so the expectations show which option a control
// reaches for that role.
TEST(GenerationOptions, TakeControlsByRole) {
  const arranger::StyleManifest& style = **arranger::registry::shared_registry().lookup("pop-ballad");
  Settings s = opening();
  s.density = 0.6F;
  s.effort = 0.9F;
  // Take 5 is odd, which picks the guitar's first mode pair, and 5 modulo 4 is 1, which picks the
  // drum factor 0.5.
  s.take = 5;
  s.hand = HandPosition::second;
  const GenerationOptions keys = *worker::generation_options(InstrumentRole::keys, s, style);
  EXPECT_EQ(keys.intensity, 0.5F);
  // 0.9 times 255 is 229.5, which rounds up to 230.
  EXPECT_EQ(keys.player_controls[arranger::kKeysPlayer].accent, 230);
  // Density 0.6 lies in the middle step, hence 1, and the second hand keeps the number 2.
  EXPECT_EQ(keys.keyboard, (arranger::KeyboardSettings{1, 2, 0}));
  EXPECT_EQ(keys.seed_offsets[arranger::kKeysPlayer], 5u);
  EXPECT_FLOAT_EQ(keys.humanize, 0.1F * 0.18F + 0.16F);

  const GenerationOptions drums = *worker::generation_options(InstrumentRole::drums, s, style);
  // Density 0.6 times the take's factor 0.5; the bass and keys would keep the plain 0.6.
  EXPECT_FLOAT_EQ(drums.fill_level, 0.3F);
  EXPECT_EQ(drums.intensity, 0.9F);
  EXPECT_EQ(drums.drum_touch, 2);
  EXPECT_EQ(drums.drum_scene, 1);

  const GenerationOptions bass = *worker::generation_options(InstrumentRole::bass, s, style);
  EXPECT_EQ(bass.bass_touch, 2);
  EXPECT_EQ(bass.bass_scene, 1);
  // The guitar configuration is filled in for the guitar role alone.
  EXPECT_FALSE(bass.guitar.has_value());

  const GenerationOptions odd = *worker::generation_options(InstrumentRole::guitar, s, style);
  ASSERT_TRUE(odd.guitar.has_value());
  // The flag is taken from the style here too, so the test holds whichever way the style resolves.
  const bool picked = *arranger::GuitarRole::resolve_for_style(style);
  EXPECT_EQ(odd.guitar->playing_mode, 4 + (picked ? 1 : 0));
  EXPECT_EQ(odd.guitar->revision, 2u);
  EXPECT_EQ(odd.guitar->dynamics_style, 2);
  EXPECT_EQ(odd.guitar->seed, GenerationOptions::kDefaultBaseSeed + 5);  // derived from the band seed
  // An even take moves the guitar to the other mode pair, 6 or 7.
  s.take = 4;
  EXPECT_EQ(worker::generation_options(InstrumentRole::guitar, s, style)->guitar->playing_mode, 6 | (picked ? 1 : 0));

  // Both limits of the range are valid input, and the first value tried beyond 1 is refused.
  s.density = 1.0F;
  s.effort = 0.0F;
  EXPECT_TRUE(worker::generation_options(InstrumentRole::keys, s, style).has_value());
  s.density = 1.01F;
  EXPECT_EQ(worker::generation_options(InstrumentRole::keys, s, style).error(), "Invalid hand position");
}

// The composer's record shows the style and tempo it received, while the returned song shows what
// the caller gets back; the two differ once a tempo is limited.
TEST(ComposeAccompaniment, StyleAndTempo) {
  HandComposer hand;
  const auto composer = hand.composer();
  Settings s = opening();
  s.scene = 1;
  ASSERT_TRUE(worker::compose_accompaniment(request(InstrumentRole::keys), s, composer).has_value());
  EXPECT_EQ(hand.calls->back().style_id, "jazz");
  // An explicit style wins over the scene, which still says 1 here.
  s.style = arranger::Subgenre::Funk;
  ASSERT_TRUE(worker::compose_accompaniment(request(InstrumentRole::keys), s, composer).has_value());
  EXPECT_EQ(hand.calls->back().style_id, "funk");
  // The style has to be cleared first, because while it is set it decides the label and the bad
  // scene number would go unnoticed.
  s.style.reset();
  s.scene = 3;
  EXPECT_EQ(worker::compose_accompaniment(request(InstrumentRole::keys), s, composer).error(), "Unknown scene");

  // pop-ballad plays 65 to 175 BPM.
  Settings fast = opening();
  fast.bpm = 200;
  const auto composed = worker::compose_accompaniment(request(InstrumentRole::keys), fast, composer);
  ASSERT_TRUE(composed.has_value());
  EXPECT_EQ(hand.calls->back().song_tempo, 175.0F);
  EXPECT_FALSE(hand.calls->back().options.slow_practice.on());
  // The limit applies to the composed copy only. The score below reports 175 because its tempo
  // follows the plan.
  EXPECT_EQ(composed->song.tempo_bpm, 200.0F);
  EXPECT_EQ(worker::arrange_take(fast, request(InstrumentRole::keys), 0, composer)->tempo, 175.0F);

  Settings slow = opening();
  slow.bpm = 50;
  ASSERT_TRUE(worker::compose_accompaniment(request(InstrumentRole::keys), slow, composer).has_value());
  EXPECT_EQ(hand.calls->back().options.slow_practice, (arranger::SlowPractice{1, 1}));
  // The composer sees the slow tempo unchanged, with slow practice as the only sign that it lies
  // below the range.
  EXPECT_EQ(hand.calls->back().song_tempo, 50.0F);

  Settings bad = opening();
  // The second chord name is one the chart parser rejects, and the failure must come back as an
  // error.
  bad.chart = "Cmaj7 | H7";
  EXPECT_FALSE(worker::compose_accompaniment(request(InstrumentRole::keys), bad, composer).has_value());
}

TEST(ArrangeTake, TheOpeningChartOnTheKeys) {
  HandComposer hand;
  const auto score = worker::arrange_take(opening(), request(InstrumentRole::keys), 0, hand.composer());
  ASSERT_TRUE(score.has_value()) << score.error();
  // Four bars of 4/4 at 960 ticks per quarter: 4 times 3840.
  EXPECT_EQ(score->loop_length, 15360u);
  EXPECT_EQ(score->tempo, 82.0F);
  EXPECT_EQ(score->ticks_per_quarter, 960);
  // The third bar holds two chords, so Dm7 and G7 get 1920 ticks each while the others fill a bar.
  EXPECT_EQ(
      score->chords,
      (std::vector<ScoreChord>{
          {"Cmaj7", 0, 3840}, {"Am7", 3840, 7680}, {"Dm7", 7680, 9600}, {"G7", 9600, 11520}, {"Cmaj7", 11520, 15360}}));
  std::vector<std::tuple<std::uint64_t, std::uint64_t, int, int>> notes;
  for (const ScoreEvent& e : score->events) notes.emplace_back(e.start, e.end, e.key, e.velocity);
  // The hand composer plays 48 plus the chord's root and a second note 16 above it. For Am7 the
  // root is 9, which gives 57 and 73.
  EXPECT_EQ(notes, (std::vector<std::tuple<std::uint64_t, std::uint64_t, int, int>>{{0, 3840, 48, 70},
                                                                                    {0, 3840, 64, 80},
                                                                                    {3840, 7680, 57, 70},
                                                                                    {3840, 7680, 73, 80},
                                                                                    {7680, 9600, 50, 70},
                                                                                    {7680, 9600, 66, 80},
                                                                                    {9600, 11520, 55, 70},
                                                                                    {9600, 11520, 71, 80},
                                                                                    {11520, 15360, 48, 70},
                                                                                    {11520, 15360, 64, 80}}));
  // The pedal is released 10 ticks before the loop ends, at 15360 minus 10.
  EXPECT_EQ(score->pedal_steps, (std::vector<PedalStep>{{0, true}, {15350, false}}));
  // The take number reaches the keys' seed offset; variations are dropped.
  Settings varied = opening();
  // The region asks for take 3 over beats 0 to 4; the recorded offset of 7 shows that the take
  // argument counts and not the region's.
  varied.variations.push_back({{0, 4}, 3});
  ASSERT_TRUE(worker::arrange_take(varied, request(InstrumentRole::keys), 7, hand.composer()).has_value());
  EXPECT_EQ(hand.calls->back().options.seed_offsets[arranger::kKeysPlayer], 7u);
}

TEST(ArrangeTake, EveryRoleAndRepeatable) {
  HandComposer hand;
  for (InstrumentRole role :
       {InstrumentRole::keys, InstrumentRole::bass, InstrumentRole::drums, InstrumentRole::guitar}) {
    const auto first = worker::arrange_take(opening(), request(role), 2, hand.composer());
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->role, static_cast<std::uint8_t>(role));
    EXPECT_FALSE(first->events.empty());
    // Compares whole scores, so any field that changed between two equal calls would fail here.
    EXPECT_EQ(*first, *worker::arrange_take(opening(), request(role), 2, hand.composer()));
  }
}

// The program's own composer: the opening chart on the keys at its own
// tempo, with the default settings. The figures pin what the composer
// makes of it today; a change to any of them changes what users hear.
TEST(ArrangeTake, TheBandComposerPreparesTheOpeningChart) {
  // Leaving out the composer argument selects band_composer().
  const auto score = worker::arrange_take(opening(), request(InstrumentRole::keys), 0);
  ASSERT_TRUE(score.has_value()) << score.error();
  EXPECT_EQ(score->role, static_cast<std::uint8_t>(InstrumentRole::keys));
  EXPECT_EQ(score->tempo, 82.0F);
  EXPECT_EQ(score->loop_length, 15360u);
  EXPECT_EQ(score->events.size(), 32u);
  EXPECT_EQ(*score, *worker::arrange_take(opening(), request(InstrumentRole::keys), 0));
}

// A chart slower than its style's minimum plays in slow practice: the band
// (the guitar too) is composed as a section plan at the minimum and handed
// back at the chart's tempo.
TEST(ArrangeTake, ASlowChartPreparesInSlowPractice) {
  const arranger::StyleManifest& style = **arranger::registry::shared_registry().lookup("pop-ballad");
  Settings slow = opening();
  // Taken from the manifest so that the chart stays below the minimum if the style's range moves;
  // with a minimum of 65 it is 55.
  slow.bpm = static_cast<std::uint16_t>(style.minimumBpm - 10.0F);
  for (InstrumentRole role :
       {InstrumentRole::keys, InstrumentRole::bass, InstrumentRole::drums, InstrumentRole::guitar}) {
    const auto score = worker::arrange_take(slow, request(role), 0);
    ASSERT_TRUE(score.has_value()) << "role " << static_cast<int>(role) << ": " << score.error();
    EXPECT_EQ(score->tempo, static_cast<float>(slow.bpm));
    // Slow practice must not change the length: still four bars of 3840 ticks.
    EXPECT_EQ(score->loop_length, 15360u);
    EXPECT_FALSE(score->events.empty()) << "role " << static_cast<int>(role);
  }
}

// Charts typed in the player are in 4/4; a 3/4 song (the four chords of
// "C | Am | F | G", a bar each) goes to the composer directly.
sequencer::Song waltz() {
  // Parsed as 4/4 first and then rewritten by hand, so each length that depends on the bar has to
  // be changed together.
  auto song = chart::parse_chart("C | Am | F | G", 96);
  EXPECT_TRUE(song.has_value());
  song->time_signature = {3, 4};
  // A 3/4 bar is 3 times 960, or 2880 ticks, and the chords start at 0, 2880, 5760 and 8640
  // without gaps.
  for (std::size_t i = 0; i < song->chords.size(); ++i) {
    song->chords[i].start_tick = i * 2880u;
    song->chords[i].length_ticks = 2880u;
  }
  // Song and section must end on the same tick, 11520, where the last chord ends.
  song->length_ticks = song->sections.front().end_tick = 4u * 2880u;
  return *song;
}

TEST(ArrangeTake, TheBandComposerPreparesEveryRoleInFourAndThree) {
  const auto& roles = {InstrumentRole::keys, InstrumentRole::bass, InstrumentRole::drums, InstrumentRole::guitar};
  for (InstrumentRole role : roles) {
    // Take 1 takes the odd branch of the guitar's playing mode, which take 0 in the tests above
    // does not reach.
    const auto score = worker::arrange_take(opening(), request(role), 1);
    ASSERT_TRUE(score.has_value()) << "role " << static_cast<int>(role) << ": " << score.error();
    EXPECT_EQ(score->role, static_cast<std::uint8_t>(role));
    EXPECT_FALSE(score->events.empty()) << "role " << static_cast<int>(role);
  }
  // The performance depends on the song and not on the style, so one compilation serves both
  // styles and all roles.
  const sequencer::Song song = waltz();
  const auto sequence = sequencer::Song::default_sequence(song);
  const auto performance = arranger::CheckedPerformance::compile(song, sequence);
  ASSERT_TRUE(performance.has_value());
  for (std::string_view id : {"pop-ballad", "jazz"}) {
    const arranger::StyleManifest& style = **arranger::registry::shared_registry().lookup(id);
    for (InstrumentRole role : roles) {
      const auto options = worker::generation_options(role, opening(), style);
      ASSERT_TRUE(options.has_value());
      const auto band = worker::band_composer()(song, sequence, *performance, style, *options, std::nullopt);
      ASSERT_TRUE(band.has_value()) << id << " role " << static_cast<int>(role) << ": " << band.error();
      // The same last step as in arrange_take, called directly because the song did not come from
      // a request.
      const auto score = expression::build_parts(&song, band->plan, role_code(role), true, band->extras);
      ASSERT_TRUE(score.has_value()) << id << " role " << static_cast<int>(role) << ": " << score.error();
      EXPECT_EQ(score->loop_length, 4u * 2880u);
      EXPECT_FALSE(score->events.empty()) << id << " role " << static_cast<int>(role);
    }
  }
}

}  // namespace
}  // namespace qz::player
