/*
 * Exercises the guitar pipeline end to end on small charts of one-bar chords: harmonic silence,
 * assembly of captured sources, the way song errors are shown, the adjustment of source endings,
 * and the timing check behind physical admission. Sources are built from their own charts, stored
 * under an id with the span they cover, and then cut into a performed chart by occurrences. Where
 * a source runs into another, the boundary pass edits the sources in place first and assembly runs
 * after it. Refusals are mostly compared by their full display text, so a reworded message breaks
 * these tests.
 */
#include "arranger-core/guitar/assembly.hpp"

#include <gtest/gtest.h>

#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/boundaries.hpp"
#include "arranger-core/guitar/builder.hpp"
#include "arranger-core/guitar/controlled.hpp"
#include "arranger-core/guitar/lane.hpp"
#include "arranger-core/guitar/part_planning.hpp"
#include "arranger-core/guitar/physical.hpp"
#include "arranger-core/guitar/silence.hpp"
#include "arranger-core/guitar/test_charts.hpp"
#include "arranger-core/style/registry.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger {
namespace {

using guitar_testing::chord;
using guitar_testing::kBar;

// One-bar chords in one section; chord ids are `prefix-n`.
sequencer::Song chart(const std::vector<std::string>& symbols, const std::string& prefix = "c") {
  // Chords are laid end to end and the section and song end with the last one, so two symbols give
  // spans 0 to kBar and kBar to 2 * kBar with no gap. Cases that need a gap or a bad tempo edit
  // the returned song.
  sequencer::Song song;
  for (std::size_t n = 0; n < symbols.size(); ++n) {
    song.chords.push_back(chord(prefix + "-" + std::to_string(n + 1), symbols[n], n * kBar, kBar));
  }
  song.sections.push_back(sequencer::SongSection{prefix, prefix, 0, symbols.size() * kBar, 1.0f, 10});
  song.length_ticks = symbols.size() * kBar;
  song.tempo_bpm = 100.0f;
  return song;
}

// The revision in the config selects the catalog form of the score, which the boundary tests treat
// apart from the ordinary scores made by ordinary_score.
GuitarScore catalog_score(const sequencer::Song& song) {
  GuitarConfig config;
  config.revision = GuitarConfig::kCatalogRevision;
  auto score = builder::build_catalog_score(song, **registry::shared_registry().lookup("pop"), config, 0, nullptr, 1,
                                            SourceSettings::kNativePulse);
  EXPECT_TRUE(score.has_value()) << message(score.error());
  return std::move(*score);
}

// The performed length is derived from the source length, so an occurrence made here is never
// stretched. For example, source 2 * kBar to 4 * kBar placed at 2 * kBar is performed until 4 *
// kBar. The one id fills both leading fields, and the section id among them is the key looked up
// in the sources.
sequencer::SectionOccurrence occurrence(std::string id, Tick source_start, Tick source_end, Tick at) {
  return {id, id, source_start, source_end, at, at + (source_end - source_start), 0};
}

std::string text(const GuitarError& e) { return message(e); }

// Discards the value type, so that entry points returning different results can share one table of
// optional errors. An empty optional means the call succeeded.
template <class T>
std::optional<GuitarError> refusal(const Result<T, GuitarError>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// Each N.C. chord yields a range of its own; neighbouring ranges are not merged. The last two
// arguments come back in the score as its policy revision and its loop count.
TEST(HarmonicSilence, CoversTheSourceWithRestsOrRefuses) {
  const auto silent = harmony::check_harmonic_silence(chart({"N.C.", "N.C."}), 2, 1);
  ASSERT_TRUE(silent.has_value()) << text(silent.error());
  EXPECT_EQ(silent->ranges, (std::vector<ScoreRange>{{0, kBar, 0}, {kBar, 2 * kBar, 0}}));
  EXPECT_TRUE(silent->notes.empty());
  EXPECT_EQ(silent->admission.loops, 1);
  EXPECT_EQ(silent->policy_revision, 2u);

  auto empty = chart({"N.C."});
  empty.chords.clear();
  auto gap = chart({"N.C.", "N.C."});
  // The start moves one tick later and the length shrinks by one, so the chord still ends at 2 *
  // kBar. The single uncovered tick at kBar is therefore the only thing left to refuse.
  gap.chords[1].start_tick += 1;
  gap.chords[1].length_ticks -= 1;
  const struct {
    const char* name;
    sequencer::Song song;
    const char* expected;
  } cases[] = {
      {"no chords", empty, "guitar performance: harmonic silence must cover the complete source"},
      {"gap", gap, "guitar performance: harmonic silence requires contiguous explicit N.C. coverage"},
      {"a concrete chord", chart({"N.C.", "C"}),
       "guitar performance: harmonic silence requires contiguous explicit N.C. coverage"},
  };
  for (const auto& c : cases) {
    const auto refused = harmony::check_harmonic_silence(c.song, 2, 0);
    ASSERT_FALSE(refused.has_value()) << c.name;
    EXPECT_EQ(text(refused.error()), c.expected) << c.name;
  }
}

// A source without a score stands for a disabled section. It still has to be present in the map
// and covered by occurrences, and it then yields one range per occurrence, even when the same
// source is performed twice.
TEST(GuitarScoreAssembly, DisabledSourcesBecomeExplicitRanges) {
  CapturedSources sources{{"a", CapturedSource{std::nullopt, 0, 2 * kBar, std::nullopt}}};
  const auto performed = chart({"C", "G", "C", "G"}, "p");
  const std::vector occurrences{occurrence("a", 0, 2 * kBar, 0), occurrence("a", 0, 2 * kBar, 2 * kBar)};
  const auto score = assembly::assemble_guitar_score(performed, sources, occurrences, true);
  ASSERT_TRUE(score.has_value()) << text(score.error());
  EXPECT_TRUE(score->notes.empty());
  EXPECT_EQ(score->ranges, (std::vector<ScoreRange>{{0, 2 * kBar, 2}, {2 * kBar, 4 * kBar, 2}}));
  // No enabled score supplies a revision here, so the fallback applies: 1 when admitting, as in
  // this assembly, and 2 otherwise, as in the next line.
  EXPECT_EQ(score->policy_revision, 1u);
  EXPECT_EQ(assembly::planning_policy(sources, false), 2u);
}

// Every row breaks one rule against the same two-bar source, and the expected text shows which
// check answered. A new row should keep the other rules satisfied, or an earlier check may refuse
// it first.
TEST(GuitarScoreAssembly, RefusesWhatItCannotCopyFaithfully) {
  const auto source_song = chart({"C", "G"}, "a");
  CapturedSources sources{{"a", CapturedSource{catalog_score(source_song), 0, 2 * kBar, std::nullopt}}};
  const auto performed = chart({"C", "G"}, "p");
  const std::string compose = "guitar source composition: ";
  const struct {
    const char* name;
    sequencer::Song song;
    std::vector<sequencer::SectionOccurrence> occurrences;
    std::string expected;
  } cases[] = {
      {"unknown source",
       performed,
       {occurrence("b", 0, 2 * kBar, 0)},
       compose + "source b has no captured guitar decision"},
      {"short of the song",
       performed,
       {occurrence("a", 0, kBar, 0)},
       compose + "segments do not cover the performed song; disabled sources must be explicit"},
      {"gap",
       performed,
       {occurrence("a", 0, kBar, 1), occurrence("a", kBar, 2 * kBar - 1, kBar + 1)},
       compose + "segments must be contiguous equal-length bounded source/output spans"},
      {"new bar phase",
       chart({"C", "G", "C"}, "p"),
       {occurrence("a", 0, kBar / 2, 0), occurrence("a", 0, 2 * kBar, kBar / 2),
        occurrence("a", 0, kBar / 2, 5 * kBar / 2)},
       compose + "source/output meter phase differs; canonical guitar attacks cannot be relabeled to a new bar phase"},
      {"other harmony",
       chart({"C", "D"}, "p"),
       {occurrence("a", 0, 2 * kBar, 0)},
       compose + "canonical source harmony differs from performed chart"},
      {"instruction-bearing song",
       [&] {
         // The shared chart is copied and given one instruction, while its chords and the
         // occurrence stay valid. The refusal therefore comes from the instruction alone.
         auto s = performed;
         s.schema_version = 3;
         s.playback_instructions.push_back({0, kBar, 4, sequencer::InstructionPart::Comping});
         return s;
       }(),
       {occurrence("a", 0, 2 * kBar, 0)},
       "guitar control: instruction-bearing guitar needs an explicit source/held-envelope composition adapter; "
       "legacy source assembly cannot turn Hold/Shot/SuppressAttacks into silence"},
  };
  for (const auto& c : cases) {
    const auto refused = assembly::assemble_guitar_score(c.song, sources, c.occurrences, true);
    ASSERT_FALSE(refused.has_value()) << c.name;
    EXPECT_EQ(text(refused.error()), c.expected) << c.name;
  }
  // A cut through the middle of a held chord is refused.
  const auto held = assembly::assemble_guitar_score(chart({"C"}, "p"), sources,
                                                    std::vector{occurrence("a", kBar / 2, 3 * kBar / 2, 0)}, true);
  // The slice starts halfway through the C and ends halfway through the G. Just the refusal is
  // asserted, not its wording.
  ASSERT_FALSE(held.has_value());
}

TEST(GuitarSongErrors, EachEntryShowsTheSongErrorAsItsStepSays) {
  // Planning, the catalog builder, assembly and harmonic silence show the
  // song error's display text; the controlled lane and the controlled
  // composition show its bare text.
  auto song = chart({"C", "G"});
  // A tempo of zero makes the song itself invalid. The source map below is left empty on purpose
  // of the check order: a Song error from assembly shows that the song is checked before any
  // source is looked up.
  song.tempo_bpm = 0.0f;
  const std::string bare = "tempo 0 must be finite and in 20..=320 BPM";
  const std::string shown = "guitar song: invalid song model: " + bare;
  GuitarConfig catalog;
  catalog.revision = GuitarConfig::kCatalogRevision;
  const CapturedSources sources;
  const std::vector<sequencer::SectionOccurrence> occurrences{occurrence("a", 0, 2 * kBar, 0)};
  const StyleManifest& pop = **registry::shared_registry().lookup("pop");
  const struct {
    const char* name;
    std::optional<GuitarError> refused;
    std::string expected;
  } cases[] = {
      {"planning", refusal(planning::plan_guitar_part(song, pop, GuitarConfig{})), shown},
      {"catalog builder",
       refusal(builder::build_catalog_score(song, pop, catalog, 0, nullptr, 1, SourceSettings::kNativePulse)), shown},
      {"assembly", refusal(assembly::assemble_guitar_score(song, sources, occurrences, true)), shown},
      {"harmonic silence", refusal(harmony::check_harmonic_silence(song, 2, 0)), shown},
      {"controlled lane", refusal(lane::build_controlled_harmony_lane(song)), "guitar song: " + bare},
      {"controlled guitar", refusal(assembly::compose_controlled_guitar(song, sources, occurrences, true, false)),
       "guitar song: " + bare},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.refused.has_value()) << c.name;
    // The variant is checked besides the text, so an entry point cannot pass by putting the same
    // words into another kind of error.
    EXPECT_TRUE(std::holds_alternative<GuitarError::Song>((*c.refused).value)) << c.name;
    EXPECT_EQ(text((*c.refused)), c.expected) << c.name;
  }
}

// The performance loops, so there are two boundaries to satisfy: a into b, and b back into a. The
// pass writes into the map it is given, which is why an untouched copy is kept for comparison.
TEST(SourceBoundaries, DropFinalRolesOnlyOfUnlockedCatalogSources) {
  // Each source ends on a sounding chord and runs straight into the other.
  CapturedSources sources{
      {"a", CapturedSource{catalog_score(chart({"C", "Bb"}, "a")), 0, 2 * kBar, std::nullopt}},
      {"b", CapturedSource{catalog_score(chart({"F#", "E"}, "b")), 2 * kBar, 4 * kBar, std::nullopt}}};
  const std::vector occurrences{occurrence("a", 0, 2 * kBar, 0), occurrence("b", 2 * kBar, 4 * kBar, 2 * kBar)};
  const CapturedSources before = sources;

  CapturedSources retained = sources;
  // Naming both sources as retained locks them. The call must still succeed, and the scores must
  // come back equal to what went in.
  ASSERT_TRUE(boundaries::admit_source_boundaries(retained, occurrences, 4 * kBar, true, {"a", "b"}).has_value());
  EXPECT_EQ(retained, before);

  const auto admitted = boundaries::admit_source_boundaries(sources, occurrences, 4 * kBar, true, {});
  ASSERT_TRUE(admitted.has_value()) << text(admitted.error());
  for (const auto& [id, source] : sources) {
    const GuitarScore& score = *source.score;
    // An adjusted score has to pass the stored admission check again, and notes may be removed but
    // never added.
    EXPECT_TRUE(admission::check_stored_admission(score).has_value()) << id;
    EXPECT_LE(score.notes.size(), before.at(id).score->notes.size()) << id;
    for (const RoleOmission& o : score.admission.omissions) {
      // The omission is recognised by its exact reason text. Where one was recorded, it must name
      // the final harmonic entry, since the pass works from the end of a score.
      if (o.reason == "authored final role yields to the actual outgoing source-order hand boundary") {
        EXPECT_EQ(o.role, score.harmonic_entries.back().source_identity);
      }
    }
  }

  // The occurrence names an id that is not in the map. This is refused even though no boundary
  // would have to be adjusted.
  CapturedSources unknown = before;
  const std::vector stray{occurrence("c", 0, 2 * kBar, 0)};
  EXPECT_EQ(text(boundaries::admit_source_boundaries(unknown, stray, 2 * kBar, false, {}).error()),
            "guitar source composition: missing boundary source");
}

GuitarScore ordinary_score(const sequencer::Song& song) {
  auto score = planning::plan_guitar_part(song, **registry::shared_registry().lookup("pop"), GuitarConfig{});
  EXPECT_TRUE(score.has_value()) << message(score.error());
  return std::move(*score);
}

// Ordinary sources are planned as loops of their own section: where one runs
// into the other, the last chord must release early enough for the hand to
// reach the other section's first chord before the part assembles.
TEST(SourceBoundaries, OrdinarySourcesLeaveTheHandTimeAtASectionChange) {
  // Each list is planned separately as its own source, while the performed chart joins them into
  // eight bars with two sections. Its chords must repeat both lists in order, or assembly would
  // refuse the harmony instead of the hand movement.
  const std::vector<std::string> a = {"C", "Am7", "G7", "Cmaj7"};
  const std::vector<std::string> b = {"F", "G", "A7", "G7"};
  CapturedSources sources{{"a", CapturedSource{ordinary_score(chart(a, "a")), 0, 4 * kBar, std::nullopt}},
                          {"b", CapturedSource{ordinary_score(chart(b, "b")), 4 * kBar, 8 * kBar, std::nullopt}}};
  sequencer::Song performed = chart({"C", "Am7", "G7", "Cmaj7", "F", "G", "A7", "G7"}, "p");
  performed.sections = {sequencer::SongSection{"a", "a", 0, 4 * kBar, 1.0f, 10},
                        sequencer::SongSection{"b", "b", 4 * kBar, 8 * kBar, 1.0f, 10}};
  const std::vector occurrences{occurrence("a", 0, 4 * kBar, 0), occurrence("b", 4 * kBar, 8 * kBar, 4 * kBar)};
  const CapturedSources before = sources;

  CapturedSources retained = sources;
  ASSERT_TRUE(boundaries::admit_source_boundaries(retained, occurrences, 8 * kBar, true, {"a", "b"}).has_value());
  EXPECT_EQ(retained, before);
  // This is the control half of the test: with both sources locked, assembly must fail with a
  // physical witness. Without it, the success further down would not show that the adjustment was
  // needed.
  const auto unadjusted = assembly::assemble_guitar_score(performed, retained, occurrences, true);
  ASSERT_FALSE(unadjusted.has_value());
  EXPECT_TRUE(std::holds_alternative<GuitarError::PhysicalWitness>(unadjusted.error().value))
      << text(unadjusted.error());

  const auto admitted = boundaries::admit_source_boundaries(sources, occurrences, 8 * kBar, true, {});
  ASSERT_TRUE(admitted.has_value()) << text(admitted.error());
  // Some change is required here, not just permitted, because the unadjusted sources were refused
  // above.
  EXPECT_NE(sources, before);
  for (const auto& [id, source] : sources) {
    const GuitarScore& score = *source.score;
    EXPECT_EQ(score.policy_revision, GuitarConfig::kOrdinaryRevision) << id;
    EXPECT_TRUE(admission::check_stored_admission(score).has_value()) << id;
    EXPECT_LE(score.notes.size(), before.at(id).score->notes.size()) << id;
  }
  const auto assembled = assembly::assemble_guitar_score(performed, sources, occurrences, true);
  ASSERT_TRUE(assembled.has_value()) << text(assembled.error());
  // The assembled part takes over the revision of its enabled sources.
  EXPECT_EQ(assembled->policy_revision, GuitarConfig::kOrdinaryRevision);
}

TEST(PhysicalAdmission, FitsChecksSweepRecoveryAndBound) {
  // As the cases below use them, the values are 10 ticks per string swept, a minimum gate of 100,
  // 20 to recover a struck string, then 50 plus 5 per string to bring the pick back.
  const PhysicalBounds b{10, 100, 20, 50, 5};
  AdmittedEntry previous;
  // The sweep runs from string 0 to string 5, so it crosses five strings. The next entry starts on
  // string 5, which leaves no distance to return.
  previous.roles = {{0, 3}, {5, 0}};
  previous.tick = 0;
  previous.bound = 1000;
  AdmittedEntry next;
  next.roles = {{5, 0}};
  next.bound = 1000;
  StringState state{};
  // Earliest after the previous sweep: 0 + 10 x 5 + 50 + 5 x 0.
  next.tick = 99;
  EXPECT_FALSE(physical::fits(&previous, state, next, b));
  next.tick = 100;
  EXPECT_TRUE(physical::fits(&previous, state, next, b));
  // The same string struck at 50 needs min gate + recovery before again.
  state[5] = Tick{50};
  EXPECT_FALSE(physical::fits(&previous, state, next, b));
  // String 5 is free again at 50 + 100 + 20 = 170. The sweep rule alone would have allowed 100, so
  // the later of the two limits decides.
  next.tick = 170;
  EXPECT_TRUE(physical::fits(&previous, state, next, b));
  // Its own gate must fit its bound.
  next.bound = 269;
  // Starting at 170 with a minimum gate of 100, the note needs a bound of at least 270; 269 is one
  // tick short.
  EXPECT_FALSE(physical::fits(&previous, state, next, b));
  // With no previous entry and no string history, the entry's own bound is the one rule left, and
  // it still refuses.
  EXPECT_TRUE(physical::fits(nullptr, StringState{}, next, b) == false);
}

}  // namespace
}  // namespace qz::arranger
