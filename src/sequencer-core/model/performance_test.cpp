/*
 * Exercises the compile from default order through reordering and repeats to refusals. Most tests
 * start from one two-section song, adjust it, compile it, and compare the performed song and its
 * occurrences with literal values. Failures are checked by their full message text, so a change of
 * wording in the song or performance errors shows up here as well. Both paths are covered: the
 * default order, which hands the song back unchanged, and the rebuilt timeline.
 */
#include "sequencer-core/model/performance.hpp"

#include <gtest/gtest.h>

namespace qz::sequencer {
namespace {

// Sections A [0, 3840) and B [3840, 7680), one chord in each half of A and a
// chord that crosses into B.
Song two_sections() {
  Song song;
  song.title = "t";
  song.length_ticks = 7680;
  // B is stored before A, so storage order differs from the default time order.
  song.sections = {{"B", "Bee", 3840, 7680, 0.5f, 2}, {"A", "Ay", 0, 3840, 1.0f, 1}};
  // The second chord lasts 3840 ticks from 1920, so it ends at 5760, in the middle of B.
  song.chords = {{"c1", "C", "user", 0, 1920}, {"c2", "F", "user", 1920, 3840, 1.0f, 5}};
  song.attachment = SongAttachment{"kept", 7, 1, 2};
  // The ASSERT macros need a function returning void, so this helper can only use EXPECT.
  EXPECT_TRUE(Song::validate(song).has_value());
  return song;
}

// Reduces a compile to one string, "ok" or the error message, so that table rows can hold
// successes and failures alike.
std::string compile_message(const Song& song, const PerformanceSequence& sequence) {
  const auto compiled = Song::compile_performance(song, sequence);
  return compiled ? std::string("ok") : message(compiled.error());
}

TEST(PerformanceSequence, DefaultSequenceIsTheSongItself) {
  const Song song = two_sections();
  const PerformanceSequence empty;
  const auto compiled = Song::compile_performance(song, empty);
  ASSERT_TRUE(compiled.has_value());
  EXPECT_TRUE(compiled->identity);
  EXPECT_EQ(compiled->song, song);
  EXPECT_EQ(compiled->occurrences, (std::vector<SectionOccurrence>{{"linear:A", "A", 0, 3840, 0, 3840, 0},
                                                                   {"linear:B", "B", 3840, 7680, 3840, 7680, 0}}));

  // Other step ids with the same sections in the same order still give the identity, and the
  // occurrences report these ids rather than the "linear:" ones.
  const PerformanceSequence renamed{{{"x", "A", 1}, {"y", "B", 1}}};
  EXPECT_TRUE(PerformanceSequence::is_default(renamed, song));
  const auto same = Song::compile_performance(song, renamed);
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(same->identity);
  EXPECT_EQ(same->occurrences[1].step_id, "y");

  // Swapping the steps or playing A twice is enough to leave the default.
  EXPECT_FALSE(PerformanceSequence::is_default(PerformanceSequence{{{"y", "B", 1}, {"x", "A", 1}}}, song));
  EXPECT_FALSE(PerformanceSequence::is_default(PerformanceSequence{{{"x", "A", 2}, {"y", "B", 1}}}, song));
  EXPECT_EQ(Song::effective_sequence(empty, song), Song::default_sequence(song));
}

TEST(PerformanceSequence, DefaultOrderBreaksTiesByEndThenId) {
  Song song = two_sections();
  song.length_ticks = 7680;
  // All four start at 0, so the end decides first: "ab" at 50 leads and "z" at 7680 comes last.
  // "a" and "b" both end at 100 and fall back to their ids, the reverse of how they are stored.
  song.sections = {{"b", "x", 0, 100}, {"a", "x", 0, 100}, {"ab", "x", 0, 50}, {"z", "x", 0, 7680}};
  const auto sequence = Song::default_sequence(song);
  std::vector<std::string> ids;
  for (const auto& step : sequence.steps) ids.push_back(step.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"linear:ab", "linear:a", "linear:b", "linear:z"}));
}

TEST(CompiledPerformance, RepeatsAndJumps) {
  const Song song = two_sections();
  const PerformanceSequence sequence{{{"s1", "B", 1}, {"s2", "A", 2}}};
  const auto compiled = Song::compile_performance(song, sequence);
  ASSERT_TRUE(compiled.has_value()) << message(compiled.error());
  EXPECT_FALSE(compiled->identity);
  const Song& performed = compiled->song;
  // Three passes of 3840 ticks: B once and A twice.
  EXPECT_EQ(performed.length_ticks, 11520u);
  EXPECT_EQ(performed.schema_version, 2u);
  EXPECT_EQ(performed.attachment, song.attachment);
  EXPECT_EQ(performed.sections, (std::vector<SongSection>{
                                    {"performance-section:s1:1", "Bee", 0, 3840, 0.5f, 2},
                                    {"performance-section:s2:1", "Ay", 3840, 7680, 1.0f, 1},
                                    {"performance-section:s2:2", "Ay", 7680, 11520, 1.0f, 1},
                                }));
  // In B's pass, "c1" is missing because it ends before B starts, and "c2" keeps only its tail,
  // moved from 3840 to 0. Each pass of A keeps the whole of "c1" and the first 1920 ticks of "c2",
  // now cut at A's end.
  EXPECT_EQ(performed.chords, (std::vector<SongChord>{
                                  {"performance-chord:s1:1:c2", "F", "user", 0, 1920, 1.0f, 5},
                                  {"performance-chord:s2:1:c1", "C", "user", 3840, 1920},
                                  {"performance-chord:s2:1:c2", "F", "user", 5760, 1920, 1.0f, 5},
                                  {"performance-chord:s2:2:c1", "C", "user", 7680, 1920},
                                  {"performance-chord:s2:2:c2", "F", "user", 9600, 1920, 1.0f, 5},
                              }));
  // The last field restarts at 0 for each step, so the second pass of "s2" has index 1 while its
  // section id ends in 2.
  EXPECT_EQ(compiled->occurrences, (std::vector<SectionOccurrence>{
                                       {"s1", "B", 3840, 7680, 0, 3840, 0},
                                       {"s2", "A", 0, 3840, 3840, 7680, 0},
                                       {"s2", "A", 0, 3840, 7680, 11520, 1},
                                   }));
}

TEST(CompiledPerformance, CarriesMetersAndInstructions) {
  Song song = two_sections();
  song.schema_version = 3;
  song.meter_points = {{{}, 3840, 0, {3, 4}}};
  // The bass span lies inside B, which starts at 3840 and is played first, so 4000 becomes 160 and
  // 5000 becomes 1160.
  song.playback_instructions = {{0, 3840, 2, InstructionPart::Drums}, {4000, 5000, 4, InstructionPart::Bass}};
  ASSERT_TRUE(Song::validate(song).has_value());
  const PerformanceSequence sequence{{{"b", "B", 1}, {"a", "A", 2}}};
  const auto compiled = Song::compile_performance(song, sequence);
  ASSERT_TRUE(compiled.has_value()) << message(compiled.error());
  const Song& performed = compiled->song;
  EXPECT_EQ(performed.schema_version, 3u);
  // The source is in 4/4 at tick 0 but in 3/4 from 3840, where B starts, so the performed song
  // takes B's meter as its own.
  EXPECT_EQ(performed.time_signature, (TimeSignature{3, 4}));
  // The 3/4 opening is the initial meter, so only the change back is a point.
  EXPECT_EQ(performed.meter_points, (std::vector<MeterPoint>{{{}, 3840, 0, {4, 4}}}));
  // The two passes of A's drum span meet and merge.
  EXPECT_EQ(performed.playback_instructions,
            (std::vector<PlaybackInstruction>{{160, 1160, 4, InstructionPart::Bass},
                                              {3840, 11520, 2, InstructionPart::Drums}}));
}

TEST(CompiledPerformance, RedundantMeterPointDropsToSchema2OffTheDefaultPath) {
  Song song = two_sections();
  song.schema_version = 3;
  // A point at tick 0 that restates the 4/4 the song already has; validation accepts it.
  song.meter_points = {{{}, 0, 0, {4, 4}}};
  // One step for a song of two sections is not the default order, so the points are derived anew
  // from the remapped meter map, where this one does not count as significant.
  const auto jumped = Song::compile_performance(song, PerformanceSequence{{{"b", "B", 1}}});
  ASSERT_TRUE(jumped.has_value());
  EXPECT_EQ(jumped->song.schema_version, 2u);
  EXPECT_TRUE(jumped->song.meter_points.empty());
  // The identity path copies the song, so the redundant point and schema 3 remain.
  const auto linear = Song::compile_performance(song, PerformanceSequence{});
  ASSERT_TRUE(linear.has_value());
  EXPECT_EQ(linear->song.schema_version, 3u);
}

TEST(PerformanceSequence, Errors) {
  const Song song = two_sections();
  // Builds steps with distinct ids that all play A, so only the number of steps and the repeats
  // can break a limit.
  const auto steps = [](std::size_t count, std::uint16_t repeat) {
    PerformanceSequence sequence;
    for (std::size_t i = 0; i < count; ++i) sequence.steps.push_back({"s" + std::to_string(i), "A", repeat});
    return sequence;
  };
  Song long_song = song;
  // The song itself has the greatest allowed length. Its section is 134217728 ticks long, and two
  // passes give 268435456, just one too many.
  long_song.length_ticks = 268435455;
  long_song.sections = {{"L", "L", 0, 134217728}};
  Song bad_song = song;
  bad_song.tempo_bpm = 10.0f;
  // Each row refers to a song by reference, so the songs above must outlive the table.
  const struct {
    const char* name;
    const Song& song;
    PerformanceSequence sequence;
    std::string message;
  } cases[] = {
      {"bad song",
       bad_song,
       {},
       "song cannot be sequenced: invalid song model: tempo 10 must be finite and in 20..=320 BPM"},
      {"schema", song, {{}, 2}, "performance sequence schema 2 is unsupported; this build supports 1"},
      {"129 steps", song, steps(129, 1), "performance sequence has 129 steps; the maximum is 128"},
      {"17 x 32", song, steps(17, 32), "performance sequence expands to 544 parts; the maximum is 512"},
      {"16 x 32", song, steps(16, 32), "ok"},
      {"untrimmed step",
       song,
       {{{" intro", "A", 1}}},
       "sequence step id ` intro` must be trimmed, non-empty, and at most 256 characters"},
      {"empty step",
       song,
       {{{"", "A", 1}}},
       "sequence step id `` must be trimmed, non-empty, and at most 256 characters"},
      {"long reference",
       song,
       {{{"s", std::string(257, 'x'), 1}}},
       "section reference id `" + std::string(257, 'x') + "` must be trimmed, non-empty, and at most 256 characters"},
      {"duplicate", song, {{{"s", "A", 1}, {"s", "B", 1}}}, "duplicate sequence step id `s`"},
      {"unknown", song, {{{"s", "C", 1}}}, "sequence references unknown section id `C`"},
      {"repeat 0", song, {{{"s1", "A", 0}}}, "sequence step `s1` repeat count 0 must be in 1..=32"},
      {"repeat 33", song, {{{"s1", "A", 33}}}, "sequence step `s1` repeat count 33 must be in 1..=32"},
      {"too long",
       long_song,
       {{{"s1", "L", 2}}},
       "compiled performance length 268435456 ticks exceeds the maximum 268435455"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compile_message(c.song, c.sequence), c.message) << c.name;
  }
  // 256 two-byte characters are within the limit.
  std::string wide;
  // Reaches 256 scalars but 512 bytes, which tells a limit on characters from one on bytes.
  for (int i = 0; i < 256; ++i) wide += "\u00E9";
  EXPECT_EQ(compile_message(song, {{{wide, "A", 1}}}), "ok");
  // One more character makes 257 and crosses the limit.
  EXPECT_EQ(compile_message(song, {{{wide + "\u00E9", "A", 1}}}),
            "sequence step id `" + wide + "\u00E9` must be trimmed, non-empty, and at most 256 characters");
}

TEST(CompiledPerformance, InvalidCompiledSongIsRefused) {
  // Step "a" with chord "1:c" and step "a:1" with chord "c" both give the
  // performed chord id "performance-chord:a:1:1:c".
  Song song = two_sections();
  // The two ids differ and validation does not forbid overlapping chords, so the source song
  // passes and the failure can only come from the performed one.
  song.chords = {{"c", "C", "user", 0, 100}, {"1:c", "D", "user", 0, 100}};
  // Both steps play A, so this is not the default order and the ids really are rebuilt.
  const PerformanceSequence sequence{{{"a", "A", 1}, {"a:1", "A", 1}}};
  EXPECT_EQ(compile_message(song, sequence),
            "compiled performance is invalid: invalid song model: duplicate chord id performance-chord:a:1:1:c");
}

}  // namespace
}  // namespace qz::sequencer
