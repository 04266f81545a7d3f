/*
 * Tests the fingering planner and the admission check together: a planner result or a hand-made
 * pair of chords becomes a strummed score, which is admitted and then, in many cases, broken in
 * one place. The expected messages are compared in full, so they also pin the order in which the
 * checks run. Most timing numbers rest on a style with a ceiling of 125 BPM, where ticks are easy
 * to work out by hand. The remaining tests cover ordinary planning, the bar limit and the planning
 * ceiling.
 */
#include "arranger-core/guitar/admission.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>

#include "arranger-core/guitar/fingerings.hpp"
#include "arranger-core/guitar/test_charts.hpp"
#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

using namespace guitar_testing;

// Start ticks of the chords that sound, in song order. The catalog planner wants one anchor for
// each sounding chord and refuses another count.
std::vector<Tick> anchors(const sequencer::Song& song) {
  std::vector<Tick> ticks;
  for (const auto& c : song.chords) {
    if (c.symbol != "N.C.") ticks.push_back(c.start_tick);
  }
  return ticks;
}

SourceSettings catalog_source(const StyleManifest& manifest, const GuitarConfig& config) {
  SourceSettings source;
  source.manifest = manifest;
  source.config = config;
  // Derived from the manifest because admission derives the role again and refuses a mismatch. The
  // style must have a role, since the result is dereferenced unchecked.
  source.role = GuitarRole::for_style(manifest)->role;
  return source;
}

// The fixture score: one downstroke over every sounding string at the start
// of each entry, strings one sweep step apart, every note released
// `release_before_end` ticks before its entry ends so that the hand has
// time to change.
GuitarScore strummed_score(const sequencer::Song& song, const SourceSettings& source,
                           std::vector<HarmonicEntry> entries, Tick release_before_end = 1920) {
  GuitarScore score;
  score.sources.push_back(std::make_shared<const SourceSettings>(source));
  score.harmonic_entries = std::move(entries);
  score.length = song.length_ticks;
  score.tempo = song.tempo_bpm;
  // Both policy revisions must agree and the loop count must be in place before the first
  // verification, which reads them from the score.
  score.policy_revision = source.config.revision;
  score.admission.policy_revision = source.config.revision;
  score.admission.loops = source.config.loops;
  // Comes after the sources and the policy revision are set, since the ceiling depends on both.
  const float ceiling = admission::planning_ceiling_tempo(score);
  const Tick sweep = admission::ms_to_ceiling_ticks(source.config.sweep_ms_per_string, ceiling, 960);
  for (std::size_t e = 0; e < score.harmonic_entries.size(); ++e) {
    const HarmonicEntry& entry = score.harmonic_entries[e];
    GuitarGesture gesture;
    gesture.id = score.gestures.size();
    gesture.entry = e;
    Tick onset = entry.start;
    std::optional<std::uint8_t> previous;
    for (std::uint8_t s = 0; s < kGuitarStrings; ++s) {
      if (entry.fingering[s].kind == 0) continue;
      // The first sounding string starts on the entry itself. Each later one waits one sweep step
      // for every string crossed, so a muted string in between costs a second step.
      if (previous) onset += sweep * (s - *previous);
      previous = s;
      GuitarNote note;
      note.source_identity = entry.source_identity;
      note.canonical_source = entry.canonical_source;
      // The id equals the note's index, which is what lets the gesture's first and last onset be
      // looked up by id further down.
      note.id = note.origin_id = score.notes.size();
      note.onset = onset;
      // The entry must be longer than the release distance plus the strum. In a bar of 3840 ticks
      // the default ends the gates at 1920 and leaves 1920 for the change.
      note.gate_end = entry.end - release_before_end;
      note.gesture = gesture.id;
      note.entry = e;
      note.string = s;
      note.fret = entry.fingering[s].fret;
      note.pitch = entry.string_tones[s].pitch;
      note.velocity = 90;
      gesture.notes.push_back(note.id);
      score.notes.push_back(note);
    }
    gesture.onset = score.notes[gesture.notes.front()].onset;
    gesture.last_onset = score.notes[gesture.notes.back()].onset;
    score.gestures.push_back(gesture);
  }
  return score;
}

// Verify, store, then check the stored admission: what every builder does.
testing::AssertionResult admit(GuitarScore& score) {
  auto verified = verify::verify_guitar_admission(score);
  if (!verified) return testing::AssertionFailure() << message(verified.error());
  score.admission = *verified;
  // Checked after storing, so a score passes only if a second computation gives the same
  // admission.
  if (auto checked = admission::check_stored_admission(score); !checked) {
    return testing::AssertionFailure() << message(checked.error());
  }
  return testing::AssertionSuccess();
}

HarmonicEntry entry_from(const FrettedVoicing& voicing, const std::string& chord, Tick start, Tick end,
                         const GuitarConfig& cfg) {
  HarmonicEntry e;
  // Counts bars from 1: a start at tick 0 gives chord-1 and one at kBar gives chord-2.
  e.source_identity = "chord-" + std::to_string(start / kBar + 1);
  e.chord_text = chord;
  e.canonical_source = "section-a";
  e.start = start;
  e.end = end;
  e.candidate_count = 1;
  e.fingering = entry_fingering(voicing);
  for (std::size_t s = 0; s < kGuitarStrings; ++s) {
    if (voicing.strings[s].sounds()) {
      // The pitch is the open string plus the capo plus the fret, where an open string adds 0.
      e.string_tones[s] = {1,
                           static_cast<std::uint8_t>(cfg.open_pitches[s] + cfg.capo +
                                                     (voicing.strings[s].is_fretted() ? voicing.strings[s].fret : 0))};
    }
  }
  // Admission compares the stored placements with its own, so they come from the same finger
  // assignment. The shape must be playable, since the result is dereferenced unchecked.
  const auto hand = fingering::assign_fingers(voicing, cfg.allow_barre != 0);
  e.finger_placements = hand->placements;
  e.barre = hand->barre;
  return e;
}

// With these short names a shape reads like a chord diagram, from string 0 to string 5.
const StringFret X = StringFret::muted();
const StringFret O = StringFret::open();
StringFret F(std::uint8_t n) { return StringFret::fretted(n); }
const FrettedVoicing kCShape{{X, F(3), F(2), O, F(1), O}};
const FrettedVoicing kGShape{{F(3), F(2), O, O, O, F(3)}};

// A style whose ceiling makes one millisecond exactly two ticks at 960
// ticks per quarter.
StyleManifest style_at_125() {
  StyleManifest pop = style("pop");
  pop.maximumBpm = 125.0f;
  // The preferred and minimum tempo are pulled down with the maximum, so that neither ends up
  // above it in a manifest that admission validates.
  pop.preferredBpm = std::min(pop.preferredBpm, 125.0f);
  pop.minimumBpm = std::min(pop.minimumBpm, 125.0f);
  return pop;
}

GuitarConfig catalog_config() {
  GuitarConfig cfg;
  cfg.revision = GuitarConfig::kCatalogRevision;
  // No loop, so the way from the last chord back to the first is not checked unless a test turns
  // it on.
  cfg.loops = 0;
  return cfg;
}

// Plans a progression for each of five styles, then strums and admits the result, so the planner's
// shapes are held to the same physical limits as any other score.
TEST(CatalogFingeringTest, OnePlayableFingeringPerChordAcrossStyles) {
  const struct {
    const char* style;
    std::vector<std::string> chords;
  } cases[] = {
      {"pop", {"C", "G", "Am", "F", "C/G", "Dm7", "G7", "C"}},
      {"rock", {"E", "A", "B", "F#m", "D/F#", "Bm", "C#m", "E"}},
      {"blues", {"A7", "D9", "A7", "E7#9", "D13", "A7"}},
      {"funk", {"Em9", "A13", "Cmaj9#11", "B7b9", "Em11"}},
      {"folk-rock", {"G", "G/B", "C", "D/F#", "Em", "Cadd9", "Dsus4", "D"}},
  };
  for (const auto& c : cases) {
    const auto song = chart(c.chords);
    GuitarConfig cfg = catalog_config();
    const auto points = anchors(song);
    const auto entries = catalog::plan_catalog_fingerings(song, cfg, 320.0f, points);
    ASSERT_TRUE(entries.has_value()) << c.style << ": " << message(entries.error());
    ASSERT_EQ(entries->size(), c.chords.size()) << c.style;
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const HarmonicEntry& e = (*entries)[i];
      EXPECT_EQ(e.start, i * kBar);
      EXPECT_EQ(e.end, (i + 1) * kBar);
      EXPECT_EQ(e.canonical_source, "section-a");
      // The index names the chosen shape within the candidate list, so it has to lie below the
      // count. At most 24 means the narrow search was enough.
      EXPECT_LT(e.candidate_index, e.candidate_count);
      EXPECT_LE(e.candidate_count, 24u);
    }
    // The entries are passed by value, so the planner's own result stays intact for the comparison
    // at the end of the loop.
    GuitarScore score = strummed_score(song, catalog_source(style(c.style), cfg), *entries);
    EXPECT_TRUE(admit(score)) << c.style;

    // Admitted again, bit for bit.
    const auto again = verify::verify_guitar_admission(score);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, score.admission);
    // Compares the bits as well, because equality of floats would accept 0 and -0 as the same.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(again->ceiling_tempo),
              std::bit_cast<std::uint32_t>(score.admission.ceiling_tempo));
    // Planning the same song twice must give the same entries, since a stored score is only
    // reusable if its planning is repeatable.
    EXPECT_EQ(catalog::plan_catalog_fingerings(song, cfg, 320.0f, points), entries) << c.style;
  }
}

TEST(CatalogFingeringTest, BarreChordsAndSixToneChords) {
  // Barre shapes appear when the open strings cannot serve the chord.
  const auto song = chart({"F", "Bm", "F#m", "C#m"});
  const auto entries = catalog::plan_catalog_fingerings(song, catalog_config(), 320.0f, anchors(song));
  ASSERT_TRUE(entries.has_value()) << message(entries.error());
  bool any_barre = false;
  // One barre among the four chords is enough; which chord gets it is left to the planner.
  for (const auto& e : *entries) any_barre = any_barre || e.barre.has_value();
  EXPECT_TRUE(any_barre);

  // A 13th chord has more tones than a guitar has strings; its shell still
  // sounds.
  const auto thirteen = chart({"C13"});
  const auto rich = catalog::plan_catalog_fingerings(thirteen, catalog_config(), 320.0f, anchors(thirteen));
  ASSERT_TRUE(rich.has_value()) << message(rich.error());
  EXPECT_EQ(rich->size(), 1u);
}

TEST(CatalogFingeringTest, RefusalsAndEmptyCharts) {
  const GuitarConfig cfg = catalog_config();
  const auto silent = chart({"N.C.", "N.C."});
  // A chart without sounding chords is not an error: with no anchors it gives an empty list.
  const auto none = catalog::plan_catalog_fingerings(silent, cfg, 320.0f, {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  const auto song = chart({"C", "G"});
  // One anchor for two sounding chords.
  const std::vector<Tick> one{0};
  EXPECT_EQ(message(catalog::plan_catalog_fingerings(song, cfg, 320.0f, one).error()),
            "guitar performance: catalog anchor count differs from concrete harmonic spans");

  // 65 is one above the limit of the span planner, and 4097 further down is one above that of the
  // catalog planner.
  const auto long_chart = chart(std::vector<std::string>(65, "C"));
  EXPECT_EQ(message(catalog::plan_harmonic_span_fingerings(long_chart, cfg, false, 320.0f, 24, {}).error()),
            "guitar bounded preparation: at most64 harmonic spans per canonical source");
  const auto huge = chart(std::vector<std::string>(4097, "C"));
  EXPECT_EQ(message(catalog::plan_catalog_fingerings(huge, cfg, 320.0f, anchors(huge)).error()),
            "guitar bounded preparation: catalog source exceeds4096 harmonic spans");

  sequencer::Song labelled = chart({"C"});
  labelled.chords[0].symbol = "tacet";
  labelled.chords[0].quality = sequencer::kLabelledChordCode;
  EXPECT_EQ(message(catalog::plan_catalog_fingerings(labelled, cfg, 320.0f, anchors(labelled)).error()),
            "guitar chord chord-1 (tacet): unresolved evidence is not concrete guitar harmony");

  // Chords far too short for a strum and its gate: no route at any
  // candidate count.
  sequencer::Song rushed = chart({"C", "G", "Am", "F"});
  // Each chord lasts 20 ticks. At 320 BPM and 960 ticks per quarter a millisecond is 5.12 ticks,
  // so the minimum gate of 60 ms alone needs 308.
  for (std::size_t i = 0; i < rushed.chords.size(); ++i) {
    rushed.chords[i].start_tick = i * 20;
    rushed.chords[i].length_ticks = 20;
  }
  rushed.length_ticks = 80;
  // The section has to end with the shortened song.
  rushed.sections[0].end_tick = 80;
  EXPECT_EQ(message(catalog::plan_catalog_fingerings(rushed, cfg, 320.0f, anchors(rushed)).error()),
            "guitar physical witness at tick 0: no complete shared candidate route fits minimum gates and real "
            "chord-change preparation at the captured ceiling");
}

TEST(CatalogFingeringTest, RetriesOnceWithMoreCandidates) {
  // F and Bb for 500 ticks each at 320 BPM: none of the 24 easiest shapes
  // of each chord leaves time for the strum, its gate and the change; a
  // wider list has a route. (Found by scanning short two-chord charts.)
  sequencer::Song song = chart({"F", "Bb"});
  for (std::size_t i = 0; i < 2; ++i) {
    song.chords[i].start_tick = i * 500;
    song.chords[i].length_ticks = 500;
  }
  song.length_ticks = 1000;
  song.sections[0].end_tick = 1000;
  const GuitarConfig cfg = catalog_config();
  const auto points = anchors(song);
  // Runs the narrow search on its own to show that 24 candidates fail for these chords. Without
  // this the catalog result below would not prove that a second search took place.
  const auto narrow = catalog::plan_harmonic_span_fingerings(song, cfg, true, 320.0f, 24, points);
  ASSERT_FALSE(narrow.has_value());
  // The failure must be a physical one, not a capacity limit or an unreadable chord.
  EXPECT_TRUE(std::holds_alternative<GuitarError::PhysicalWitness>(narrow.error().value));
  const auto planned = catalog::plan_catalog_fingerings(song, cfg, 320.0f, points);
  ASSERT_TRUE(planned.has_value()) << message(planned.error());
  // The catalog result equals a direct search with 64 candidates, which pins the width of the
  // second attempt.
  EXPECT_EQ(planned, catalog::plan_harmonic_span_fingerings(song, cfg, true, 320.0f, 64, points));
  EXPECT_GT((*planned)[0].candidate_count, 24u);
}

TEST(CatalogFingeringTest, OrdinaryModeSearchesRepeatedChordsAgain) {
  const auto song = chart({"C", "G", "C", "G"});
  GuitarConfig cfg;  // ordinary planning
  const auto entries = catalog::plan_harmonic_span_fingerings(song, cfg, false, 320.0f, 24, {});
  ASSERT_TRUE(entries.has_value()) << message(entries.error());
  ASSERT_EQ(entries->size(), 4u);
  // Contiguous sounding strings only in ordinary mode.
  for (const auto& e : *entries) {
    // The gap flag rises at the first muted string after a sounding one, and a sounding string
    // after that fails. Muted strings before the first sounding one are allowed, so X 3 2 0 1 0
    // passes while 3 X 0 would not.
    bool gap = false;
    bool sounded = false;
    for (const auto slot : e.fingering) {
      if (slot.kind != 0 && gap) ADD_FAILURE() << e.chord_text;
      if (slot.kind != 0) sounded = true;
      if (slot.kind == 0 && sounded) gap = true;
    }
  }
}

// A two-chord score, C then G, with hand-made entries.
struct TwoChords {
  // The members are initialized in this order and each uses earlier ones: the source needs the
  // config, and the score needs the song, the source and the config. Reordering them would read
  // members that are not yet built.
  sequencer::Song song = chart({"C", "G"});
  GuitarConfig cfg = catalog_config();
  SourceSettings source = catalog_source(style_at_125(), cfg);
  GuitarScore score = strummed_score(
      song, source, {entry_from(kCShape, "C", 0, kBar, cfg), entry_from(kGShape, "G", kBar, 2 * kBar, cfg)});
};

TEST(GuitarAdmissionTest, WitnessOfAnAdmittedScore) {
  TwoChords f;
  ASSERT_TRUE(admit(f.score));
  const GuitarAdmission& a = f.score.admission;
  EXPECT_EQ(a.ceiling_tempo, 125.0f);
  // C sounds five strings and G six.
  EXPECT_EQ(a.note_count, 11u);
  EXPECT_EQ(a.gesture_count, 2u);
  // C to G: six string changes and a shift of one fret, 18 + 48 + 8 ms.
  ASSERT_EQ(a.preparations.size(), 1u);
  // The sum of 74 ms is 148 ticks. The hand is free from 1920 and must be ready at 3840, so 1920
  // ticks are available.
  EXPECT_EQ(a.preparations[0], (HandPreparation{0, 1, kBar - 1920, kBar, 148, 1, 6}));
  // From the last string of C (string 5 at 4 x 12 ticks) to the first of G.
  EXPECT_EQ(a.min_pick_recovery, kBar - 48);
}

TEST(GuitarAdmissionTest, LoopWrapChecksTheWayBack) {
  TwoChords f;
  // Set before admitting, because the loop count is read from the stored admission and not from
  // the source.
  f.score.admission.loops = 1;
  ASSERT_TRUE(admit(f.score));
  ASSERT_EQ(f.score.admission.preparations.size(), 2u);
  // The second preparation leads from G back to C, whose onset at tick 0 counts as 7680 after the
  // wrap.
  EXPECT_EQ(f.score.admission.preparations[1].onset_tick, 2 * kBar);  // first onset one length later
}

TEST(GuitarAdmissionTest, HandBrokenScoresAreRefused) {
  const struct {
    const char* name;
    std::function<void(GuitarScore&)> change;
    const char* expected;
  } cases[] = {
      {"change too fast for the ceiling",
       [](GuitarScore& s) {
         // The C notes now ring until the very tick at which G starts, so nothing is left for the
         // change.
         for (auto& n : s.notes) n.gate_end = n.entry == 0 ? kBar : n.gate_end;
       },
       "guitar physical witness at tick 3840: selected shared phrase needs 74ms left-hand preparation after "
       "fretted release at 3840; 0 ticks available, 148 required; other routes were not exhaustively "
       "tempo-searched"},
      {"stretch beyond the hand",
       [](GuitarScore& s) {
         // Scores share their sources as constant objects, so a case copies the source, edits the
         // copy and swaps it in.
         auto source = std::make_shared<SourceSettings>(*s.sources[0]);
         source->config.max_fret_span = 1;  // C spans frets 1 to 3
         s.sources[0] = source;
       },
       "guitar performance: voicing string count/span"},
      {"string played twice at once",
       [](GuitarScore& s) {
         // The twin gets its own id and goes right behind the original, which keeps the notes in
         // onset order. It belongs to no gesture either, but the overlap is reported first.
         GuitarNote twin = s.notes[0];
         twin.id = 99;
         s.notes.insert(s.notes.begin() + 1, twin);
       },
       "guitar performance: one physical string holds overlapping note gates"},
      {"gate shorter than the minimum",
       [](GuitarScore& s) { s.notes[0].gate_end = s.notes[0].onset + 119; },  // 60 ms is 120 ticks
       "guitar physical witness at tick 0: held note is shorter than declared minimum gate"},
      {"sweep faster than the hand",
       [](GuitarScore& s) {
         s.notes[1].onset = 11;  // 6 ms per string is 12 ticks
         s.gestures[0].onset = 0;
       },
       "guitar physical witness at tick 11: pick crossed strings faster than captured sweep bound"},
      {"pick cannot recover",
       [](GuitarScore& s) {
         // 100 ms recovery plus 3 ms for each of the five strings crossed is
         // 230 ticks; G starts 200 ticks after C's last string.
         auto source = std::make_shared<SourceSettings>(*s.sources[0]);
         source->config.pick_recovery_ms = 100;
         s.sources[0] = source;
         // Moves G's first onset from 3840 to 248. C's last string sounds at 48, which leaves the
         // 200 ticks.
         const Tick shift = kBar - 248;
         for (auto& n : s.notes) {
           if (n.entry == 1) n.onset -= shift;
         }
         s.gestures[1].onset -= shift;
         s.gestures[1].last_onset -= shift;
         // The border between the two entries moves along, so that G still starts with its entry
         // and the structure checks pass.
         s.harmonic_entries[0].end = kBar - shift;
         s.harmonic_entries[1].start = kBar - shift;
         // The C gates are cut at the new border and end exactly where G begins. The hand change
         // would fail too, but pick recovery is measured earlier and gives the message.
         for (auto& n : s.notes) n.gate_end = std::min(n.gate_end, s.harmonic_entries[n.entry].end);
       },
       "guitar physical witness at tick 248: one pick has 200 ticks after last string; 230 required for "
       "recovery/return"},
      {"stored admission altered", [](GuitarScore& s) { s.admission.note_count = 9; },
       "guitar performance: stored admission differs from recomputed actual physical witness"},
      {"NaN ceiling never compares equal", [](GuitarScore& s) { s.admission.ceiling_tempo = std::nanf(""); },
       "guitar performance: stored admission differs from recomputed actual physical witness"},
      {"tempo above the ceiling", [](GuitarScore& s) { s.tempo = 126.0f; },
       "guitar performance: tempo exceeds captured physical planning ceiling"},
      {"wrong role",
       [](GuitarScore& s) {
         auto source = std::make_shared<SourceSettings>(*s.sources[0]);
         // The manifest stays as it was, so the role no longer matches the one derived from it.
         source->role = 5;
         s.sources[0] = source;
       },
       "guitar performance: captured family/pattern mismatch"},
      {"missing chord tone", [](GuitarScore& s) { s.harmonic_entries[0].chord_text = "Cm"; },
       "guitar performance: authored characteristic chord tone missing"},
      {"slash bass not lowest", [](GuitarScore& s) { s.harmonic_entries[0].chord_text = "C/G"; },
       "guitar performance: authored slash bass is not the actual lowest pitch"},
      {"stored fingering not the witness",
       [](GuitarScore& s) { s.harmonic_entries[0].finger_placements[0].finger = 4; },
       "guitar performance: stored fingering is not the shared witness"},
      {"unowned note",
       [](GuitarScore& s) {
         GuitarNote stray = s.notes.back();
         stray.id = 99;
         // Starts after the other G gates have ended at 5760, so it overlaps nothing, and as the
         // latest onset it keeps the order at the end of the list. Being in no gesture is all that
         // is wrong with it.
         stray.onset = 2 * kBar - 200;
         stray.gate_end = 2 * kBar - 10;
         s.notes.push_back(stray);
       },
       "guitar performance: unowned guitar note"},
      {"entry without gesture",
       [](GuitarScore& s) {
         s.gestures.pop_back();
         // The notes go together with their gesture. Left behind, they would be unowned and could
         // give a different message.
         std::erase_if(s.notes, [](const GuitarNote& n) { return n.entry == 1; });
       },
       "guitar performance: catalog harmony has no actual complete guitar entry"},
      {"partial strum",
       [](GuitarScore& s) {
         // Gesture, last onset and note list are shortened together, so the score stays consistent
         // and just lacks G's top string.
         s.gestures[1].notes.pop_back();
         s.gestures[1].last_onset = s.notes[s.gestures[1].notes.back()].onset;
         s.notes.pop_back();
       },
       "guitar performance: catalog harmonic entry omits an authorized physical chord string"},
      {"silence crossed",
       [](GuitarScore& s) {
         // Lies inside the C gates, which ring until 1920.
         s.ranges.push_back({100, 200, ScoreRange::kSilence});
       },
       "guitar performance: sounding note gate crosses explicit silence"},
      {"notes without sources", [](GuitarScore& s) { s.sources.clear(); },
       "guitar performance: sounding performance needs captured generation context"},
      {"bad schema", [](GuitarScore& s) { s.schema_revision = 4; },
       "guitar performance: unsupported guitar schema/policy revision"},
      {"lanes under plain schema",
       [](GuitarScore& s) {
         s.lane_spans.push_back({0, 10, 3, sequencer::InstructionPart::Comping});
       },
       "guitar performance: instruction-bearing guitar requires explicit schema 2 and catalog planning"},
      {"chart pulse without schema 3",
       [](GuitarScore& s) {
         auto source = std::make_shared<SourceSettings>(*s.sources[0]);
         // A policy of 0 already counts as a chart pulse, and the score still has its plain
         // schema.
         source->pulse_policy = 0;
         s.sources[0] = source;
       },
       "guitar performance: chart-pulse guitar requires explicit schema 3 and catalog planning"},
      {"invalid clock", [](GuitarScore& s) { s.tempo = 19.0f; }, "guitar performance: invalid physical clock"},
      {"lane span of another part",
       [](GuitarScore& s) {
         // The instruction schema is set so that the span gets past the schema test and reaches
         // the check of its part. The cases below do the same.
         s.schema_revision = GuitarScore::kInstructionSchema;
         s.lane_spans.push_back({0, 10, 3, sequencer::InstructionPart::Bass});
       },
       "guitar performance: a guitar score may only capture comping controls"},
      {"lane spans out of order",
       [](GuitarScore& s) {
         s.schema_revision = GuitarScore::kInstructionSchema;
         s.lane_spans.push_back({kBar + 200, kBar + 300, 2, sequencer::InstructionPart::Comping});
         // Starts before the span added ahead of it.
         s.lane_spans.push_back({kBar + 100, kBar + 150, 2, sequencer::InstructionPart::Comping});
       },
       "guitar performance: guitar controls must be canonical"},
      {"strum through suppressed attacks",
       [](GuitarScore& s) {
         s.schema_revision = GuitarScore::kInstructionSchema;
         // The C strum runs from tick 0 to 48, so a span that begins at 20 cuts into it.
         s.lane_spans.push_back({20, 200, 2, sequencer::InstructionPart::Comping});
       },
       "guitar performance: physical guitar sweep crosses a suppressed attack boundary"},
      {"shot without its strike",
       [](GuitarScore& s) {
         s.schema_revision = GuitarScore::kInstructionSchema;
         // The strums begin at 0 and 3840, so no strike falls on tick 100.
         s.lane_spans.push_back({100, 200, 4, sequencer::InstructionPart::Comping});
       },
       "guitar performance: guitar Hold/Shot is missing its exact physical strike"},
      {"omission outside the score",
       [](GuitarScore& s) {
         // Equals the length of the score and is thus the first tick outside it.
         s.admission.omissions.push_back({"chord-1", "reason", 2 * kBar});
       },
       "guitar performance: optional omission bounds"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh score and admits it first, so a later refusal can only come from the
    // change.
    TwoChords f;
    ASSERT_TRUE(admit(f.score));
    c.change(f.score);
    const auto checked = admission::check_stored_admission(f.score);
    ASSERT_FALSE(checked.has_value()) << c.name;
    EXPECT_EQ(message(checked.error()), c.expected) << c.name;
  }
}

TEST(GuitarAdmissionTest, InstructionBearingScoreWithAShot) {
  TwoChords f;
  f.score.schema_revision = GuitarScore::kInstructionSchema;
  // The span starts with G's first string, and the sweep over five more strings ends 60 ticks
  // later, well inside the 100.
  f.score.lane_spans.push_back({kBar, kBar + 100, 4, sequencer::InstructionPart::Comping});
  EXPECT_TRUE(admit(f.score));
}

TEST(GuitarAdmissionTest, HoldRingsUntilTheHandMustChange) {
  // A hold over the C bar: its strings ring until the hand has to leave for
  // G (148 ticks before G's first onset).
  TwoChords f;
  f.score.schema_revision = GuitarScore::kInstructionSchema;
  f.score.lane_spans.push_back({0, kBar, 1, sequencer::InstructionPart::Comping});
  // The fixture releases C at 1920, far too early for a hold, so the unchanged score must be
  // refused.
  EXPECT_EQ(message(verify::verify_guitar_admission(f.score).error()),
            "guitar performance: held guitar string release differs from the actual hold and hand-change boundary");
  for (auto& n : f.score.notes) {
    // 3840 - 148 = 3692 is the last release that still leaves the 74 ms for the change. The G
    // notes are outside the hold and keep their gates.
    if (n.entry == 0) n.gate_end = kBar - 148;
  }
  EXPECT_TRUE(admit(f.score));
}

TEST(CatalogFingeringTest, CompactModeSearchesTightShapesFirst) {
  // Playing mode 6 asks for four or more strings without inner mutes and
  // the root in the bass where it can.
  GuitarConfig cfg = catalog_config();
  cfg.playing_mode = 6;
  const auto song = chart({"C", "G", "D", "A"});
  const auto entries = catalog::plan_catalog_fingerings(song, cfg, 320.0f, anchors(song));
  ASSERT_TRUE(entries.has_value()) << message(entries.error());
  for (const auto& e : *entries) {
    int sounding = 0;
    // Each comparison adds 0 or 1, so this counts the sounding strings.
    for (const auto slot : e.fingering) sounding += slot.kind != 0;
    EXPECT_GE(sounding, 4) << e.chord_text;
  }
  // Catalog mode searches one chord text once: repeated chords share their
  // candidate list.
  const auto repeated = chart({"C", "G", "C", "G"});
  const auto shared = catalog::plan_catalog_fingerings(repeated, catalog_config(), 320.0f, anchors(repeated));
  ASSERT_TRUE(shared.has_value());
  // Compares the two C entries. Equal counts agree with a shared list but do not prove that the
  // search ran once.
  EXPECT_EQ((*shared)[0].candidate_count, (*shared)[2].candidate_count);
}

TEST(GuitarAdmissionTest, HarmonicSilenceIsAdmittedAtItsOwnTempo) {
  GuitarScore silence;
  silence.length = 2 * kBar;
  silence.tempo = 97.0f;
  silence.ranges.push_back({0, 2 * kBar, ScoreRange::kNoChord});
  ASSERT_TRUE(admit(silence));
  // Without sources there is no style to set a ceiling, so the score's own tempo takes its place.
  EXPECT_EQ(silence.admission.ceiling_tempo, 97.0f);
  // Empty rather than 0: no pair of gestures was measured.
  EXPECT_FALSE(silence.admission.min_pick_recovery.has_value());
  EXPECT_TRUE(silence.admission.preparations.empty());
}

TEST(GuitarAdmissionTest, LegacyPlanningRefusesOtherMeters) {
  TwoChords f;
  auto source = std::make_shared<SourceSettings>(*f.score.sources[0]);
  source->config.revision = GuitarConfig::kOrdinaryRevision;
  // Ordinary planning compares the role with the recipe code, so the catalog role of the fixture
  // has to be replaced.
  source->role = planner::select_catalog_guitar_recipe(source->manifest)->code;
  f.score.sources[0] = source;
  // Score and admission must name the same revision, or the first step refuses the score.
  f.score.policy_revision = f.score.admission.policy_revision = GuitarConfig::kOrdinaryRevision;
  // Shows that the ordinary score is sound before the copies below are each changed in one
  // respect.
  ASSERT_TRUE(admit(f.score));

  GuitarScore waltz = f.score;
  waltz.numerator = 3;
  // A 3/4 bar has 3 x 960 = 2880 ticks.
  waltz.length = 2 * 2880;
  for (auto& e : waltz.harmonic_entries) {
    // The division gives the bar number, so starts 0 and 3840 become 0 and 2880. The notes keep
    // their old onsets, because the meter is refused in the bar walk before the structure is
    // looked at.
    e.start = e.start / kBar * 2880;
    e.end = e.start + 2880;
  }
  EXPECT_EQ(message(verify::verify_guitar_admission(waltz).error()),
            "guitar currently supports phase-aware 4/4; encountered 3/4");

  GuitarScore grouped = f.score;
  // Still 4/4, but grouped 2 + 2. Ordinary planning accepts no grouping or a single group of 4.
  grouped.meter_points.push_back({{2, 2}, 0, 0, rhythm::TimeSignature{4, 4}});
  EXPECT_EQ(message(verify::verify_guitar_admission(grouped).error()),
            "guitar performance: unsupported nonuniform beat grouping");

  GuitarScore mode = f.score;
  auto picked = std::make_shared<SourceSettings>(*mode.sources[0]);
  picked->config.playing_mode = 4;
  mode.sources[0] = picked;
  EXPECT_EQ(message(verify::verify_guitar_admission(mode).error()),
            "guitar performance: legacy guitar cannot acquire an explicit catalog playing mode");

  GuitarScore alt = f.score;
  auto scaled = std::make_shared<SourceSettings>(*alt.sources[0]);
  // Even 0 counts as a metric interpretation here; ordinary planning accepts only the value for
  // none.
  scaled->alt_mode = 0;
  alt.sources[0] = scaled;
  EXPECT_EQ(message(verify::verify_guitar_admission(alt).error()),
            "guitar performance: legacy score cannot acquire a catalog metric interpretation");

  GuitarScore many = f.score;
  // A count of 30 is more than ordinary planning accepts for an entry.
  many.harmonic_entries[0].candidate_count = 30;
  EXPECT_EQ(message(verify::verify_guitar_admission(many).error()), "guitar performance: voicing provenance/bounds");
}

TEST(GuitarAdmissionTest, BarWalkIsBounded) {
  GuitarScore bars;
  bars.tempo = 100.0f;
  // Exactly the limit in 4/4 bars, so this passes; the single tick added below opens bar 4097. The
  // score needs no sources because it holds no notes.
  bars.length = 4096 * kBar;
  ASSERT_TRUE(verify::verify_guitar_admission(bars).has_value());
  bars.length += 1;
  EXPECT_EQ(message(verify::verify_guitar_admission(bars).error()),
            "guitar bounded preparation: physical bar fragments");
}

// Among these rows the cap of 160 applies only to policy 2 with alt mode 2. The same source under
// policy 1 keeps its 200, and the other modes keep their maximum under policy 2.
TEST(PlanningCeilingTest, AltTimeCapsCatalogCeilings) {
  const struct {
    std::uint32_t policy;
    std::uint8_t alt;
    float maximum;
    float expected;
  } cases[] = {
      {2, 2, 200.0f, 160.0f}, {2, 1, 200.0f, 200.0f}, {2, 0, 320.0f, 320.0f},
      {2, 3, 250.0f, 250.0f}, {1, 2, 200.0f, 200.0f},
  };
  for (const auto& c : cases) {
    GuitarScore score;
    score.policy_revision = c.policy;
    SourceSettings source;
    source.alt_mode = c.alt;
    source.manifest.maximumBpm = c.maximum;
    score.sources.push_back(std::make_shared<const SourceSettings>(source));
    SourceSettings slower = source;
    // A second source with a NaN maximum must not disturb the minimum: the expected ceiling is
    // still that of the first source.
    slower.manifest.maximumBpm = std::nanf("");
    score.sources.push_back(std::make_shared<const SourceSettings>(slower));
    EXPECT_EQ(admission::planning_ceiling_tempo(score), c.expected);
  }
  GuitarScore empty;
  // With no sources the ceiling falls back to the tempo of the score.
  empty.tempo = 88.0f;
  EXPECT_EQ(admission::planning_ceiling_tempo(empty), 88.0f);
}

}  // namespace
}  // namespace qz::arranger
