/*
 * Composes a two-section band song under guitar instructions and examines the result by its
 * onsets, gate ends and control spans. The song, its captured sources and the occurrences that
 * join them come from one helper; a test adds instructions or changes a source and then composes.
 * Refusals are compared by their complete text. The closing tests call the control strike builder
 * and the control entry resolver directly on the same band. Positions are in ticks, with 960 to
 * the quarter and four quarters to kBar.
 */
#include "arranger-core/guitar/controlled.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/builder.hpp"
#include "arranger-core/guitar/capture.hpp"
#include "arranger-core/guitar/strike.hpp"
#include "arranger-core/guitar/test_charts.hpp"
#include "arranger-core/guitar/timeline.hpp"

namespace qz::arranger {
namespace {

using namespace guitar_testing;

// The sources are planned with this configuration and also store it, so captures built from them
// agree with their scores.
GuitarConfig catalog_config() {
  GuitarConfig config;
  config.revision = GuitarConfig::kCatalogRevision;
  config.seed = 11;
  return config;
}

// Chord n gets the id section-(n + 1) and the bar starting at n * kBar, so for "verse" the Am is
// "verse-2" and starts at 3840.
sequencer::Song section_chart(const std::vector<std::string>& symbols, const std::string& section) {
  sequencer::Song song;
  for (std::size_t n = 0; n < symbols.size(); ++n) {
    song.chords.push_back(chord(section + "-" + std::to_string(n + 1), symbols[n], n * kBar, kBar));
  }
  song.sections.push_back(sequencer::SongSection{section, section, 0, symbols.size() * kBar, 1.0f, 10});
  song.length_ticks = symbols.size() * kBar;
  song.tempo_bpm = 100.0f;
  return song;
}

// Verse (C Am F G) then chorus (F G C C), each a catalog source captured on
// its own timeline, performed once in order over eight bars.
struct Band {
  // These are the three inputs of the controlled composition. The occurrences find their source by
  // section id, so renaming one without the other leaves a segment uncaptured.
  sequencer::Song performed;
  CapturedSources sources;
  std::vector<sequencer::SectionOccurrence> occurrences;
};

Band band(std::string_view style_id) {
  const std::vector<std::string> verse{"C", "Am", "F", "G"};
  const std::vector<std::string> chorus{"F", "G", "C", "C"};
  Band b;
  b.performed.tempo_bpm = 100.0f;
  b.performed.length_ticks = 8 * kBar;
  b.performed.schema_version = 3;
  Tick at = 0;
  // The order of this list is the order of performance, since each section starts where the one
  // before it ended.
  for (const auto& [id, symbols] : {std::pair{std::string("verse"), verse}, std::pair{std::string("chorus"), chorus}}) {
    b.performed.sections.push_back(sequencer::SongSection{id, id, at, at + 4 * kBar, 1.0f, 10});
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      b.performed.chords.push_back(chord(id + "-" + std::to_string(i + 1), symbols[i], at + i * kBar, kBar));
    }
    // The score is planned on a chart of its own from tick 0, even for the chorus, whose source is
    // then stored from 4 * kBar.
    auto score = builder::build_catalog_score(section_chart(symbols, id), style(style_id), catalog_config(), 0, nullptr,
                                              1, SourceSettings::kNativePulse);
    EXPECT_TRUE(score.has_value()) << message(score.error());
    b.sources[id] = CapturedSource{std::move(*score), at, at + 4 * kBar, catalog_config()};
    // Each section is played once and in order, so source ticks and performed ticks are the same
    // here: 4 * kBar to 8 * kBar for the chorus.
    b.occurrences.push_back({id, id, at, at + 4 * kBar, at, at + 4 * kBar, 0});
    at += 4 * kBar;
  }
  return b;
}

// Kinds 1, 4 and 5 strike at their start, 2 withholds the attack, 3 is a silence and 0 continues
// an earlier strike.
sequencer::PlaybackInstruction comping(Tick start, Tick end, std::uint8_t kind) {
  return {start, end, kind, sequencer::InstructionPart::Comping};
}

// Asks for a gesture on exactly this tick; one a tick later does not count.
bool strikes_at(const GuitarScore& s, Tick t) {
  return std::any_of(s.gestures.begin(), s.gestures.end(), [&](const GuitarGesture& g) { return g.onset == t; });
}

// No gesture starts inside [start, end) except one exactly at `start`
// when the span is a strike.
bool attacks_only_at_start(const GuitarScore& s, Tick start, Tick end) {
  // Both comparisons are strict, so an attack at the end belongs to what follows the span. For a
  // span from 3840 to 5760, onsets 3841 to 5759 fail.
  return std::none_of(s.gestures.begin(), s.gestures.end(),
                      [&](const GuitarGesture& g) { return g.onset > start && g.onset < end; });
}

TEST(ControlledGuitar, CompingInstructionsShapeThePart) {
  constexpr Tick kStart = kBar;          // Am, bar 2
  constexpr Tick kEnd = kBar + 2 * 960;  // half a bar
  for (const char* id : {"pop", "rock", "funk", "reggae"}) {
    // The list type is spelled out so that the plain numbers become the eight-bit kind the helper
    // takes.
    for (const std::uint8_t kind : std::initializer_list<std::uint8_t>{1, 2, 3, 4, 5}) {
      SCOPED_TRACE(std::string(id) + " kind " + std::to_string(kind));
      Band b = band(id);
      b.performed.playback_instructions = {comping(kStart, kEnd, kind)};
      // A silence alone is tested below; here it rides with a shot on the
      // first beat.
      if (kind == 3)
        b.performed.playback_instructions.insert(b.performed.playback_instructions.begin(), comping(0, 960, 4));
      const auto score = assembly::compose_controlled_guitar(b.performed, b.sources, b.occurrences, true, false);
      ASSERT_TRUE(score.has_value()) << message(score.error());
      EXPECT_TRUE(admission::check_stored_admission(*score).has_value());
      // The band's sources use the native pulse, so the result carries the instruction schema and
      // not the chart pulse one.
      EXPECT_EQ(score->schema_revision, GuitarScore::kInstructionSchema);
      ASSERT_FALSE(score->lane_spans.empty());
      // Holds for all five kinds: whatever the span does at its start, no captured attack may
      // survive further inside it.
      EXPECT_TRUE(attacks_only_at_start(*score, kStart, kEnd));
      switch (kind) {
        case 1:
        case 4:
        case 5: {
          // Must stop the test when it fails, because the search below dereferences the gesture it
          // expects to find.
          ASSERT_TRUE(strikes_at(*score, kStart));
          const auto strike = std::find_if(score->gestures.begin(), score->gestures.end(),
                                           [&](const GuitarGesture& g) { return g.onset == kStart; });
          // A gesture lists its notes as indices into the score's notes, so the first index leads
          // to the first string struck.
          const GuitarNote& first = score->notes[strike->notes.front()];
          if (kind == 1) {
            // A struck chord that is held must outlast its first quarter yet stay within the span:
            // its gate ends after 4800 and no later than 5760.
            EXPECT_LE(first.gate_end, kEnd);
            EXPECT_GT(first.gate_end, kStart + 960);
          }
          if (kind == 4) {
            EXPECT_LE(first.gate_end, kStart + 960);  // a short gate
          }
          break;
        }
        // Here just the attack at the start is ruled out. Kind 3 also rules out note onsets
        // anywhere in the span.
        case 2: EXPECT_FALSE(strikes_at(*score, kStart)); break;
        case 3:
          EXPECT_FALSE(strikes_at(*score, kStart));
          for (const GuitarNote& n : score->notes) EXPECT_FALSE(n.onset >= kStart && n.onset < kEnd);
          break;
        default: break;
      }
      // Composed again, the same part.
      const auto again = assembly::compose_controlled_guitar(b.performed, b.sources, b.occurrences, true, false);
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(*again, *score);
    }
  }
}

// Overlap of half-open spans: a note ending exactly at start, or beginning exactly at end, does
// not sound into it.
bool sounds_into(const GuitarScore& s, Tick start, Tick end) {
  return std::any_of(s.notes.begin(), s.notes.end(),
                     [&](const GuitarNote& n) { return n.onset < end && n.gate_end > start; });
}

// A silence over played notes, with no other guitar instruction: the notes
// stop at the silence and the chord is struck again after it, and the
// stored capture composes again to the same part.
TEST(ControlledGuitar, SilenceAloneOverPlayedNotesStopsThemAndResumes) {
  // The silence runs from 4800 to 5760, one quarter long, and begins one quarter after the Am
  // does.
  constexpr Tick kStart = kBar + 960;  // Am, beats 2 and 3
  constexpr Tick kEnd = kBar + 1920;
  for (const char* id : {"pop", "rock", "funk", "reggae"}) {
    SCOPED_TRACE(id);
    Band b = band(id);
    b.performed.playback_instructions = {comping(kStart, kEnd, 3)};
    // The plain assembly copies the captured notes unchanged, which makes it the picture of the
    // part before the silence acts.
    const auto plain = assembly::assemble_guitar_score(b.performed, b.sources, b.occurrences, false);
    ASSERT_TRUE(plain.has_value()) << message(plain.error());
    // Guards the premise. If no captured note reached the silence, the composer would keep the
    // assembled notes and the checks below would say nothing about cutting them.
    ASSERT_TRUE(sounds_into(*plain, kStart, kEnd));

    const auto score = assembly::compose_controlled_guitar(b.performed, b.sources, b.occurrences, true, false);
    ASSERT_TRUE(score.has_value()) << message(score.error());
    EXPECT_TRUE(admission::check_stored_admission(*score).has_value());
    EXPECT_EQ(score->schema_revision, GuitarScore::kInstructionSchema);
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(score->lane_spans, (std::vector<LaneSpan>{comping(kStart, kEnd, 3)}));
    EXPECT_FALSE(sounds_into(*score, kStart, kEnd));
    // The Am struck at the bar's start rings up to the silence.
    EXPECT_TRUE(std::any_of(score->notes.begin(), score->notes.end(), [&](const GuitarNote& n) {
      // Accepts a gate ending after 4320 and no later than 4800, that is, less than an eighth note
      // before the silence.
      return n.onset >= kBar && n.gate_end <= kStart && n.gate_end + 480 > kStart;
    }));
    // The chord must sound again within the same bar, between 5760 and 7680.
    EXPECT_TRUE(std::any_of(score->gestures.begin(), score->gestures.end(),
                            [&](const GuitarGesture& g) { return g.onset >= kEnd && g.onset < 2 * kBar; }));
    // Away from the struck-through bar the captured attacks are kept.
    auto onsets_outside = [](const GuitarScore& s) {
      std::vector<Tick> onsets;
      for (const GuitarGesture& g : s.gestures) {
        // Leaves out the whole bar of the silence, 3840 to 7680, because its attacks may change.
        // The onsets elsewhere must match in number, tick and order.
        if (g.onset < kBar || g.onset >= 2 * kBar) onsets.push_back(g.onset);
      }
      return onsets;
    };
    EXPECT_EQ(onsets_outside(*score), onsets_outside(*plain));

    GuitarCapture capture;
    capture.score = *score;
    capture.occurrences = b.occurrences;
    capture.sources = b.sources;
    // Revision 2 accompanies a score with the instruction schema. The fallback flag stays unset,
    // matching the composition above, which was made without it.
    capture.revision = 2;
    // Composes the part again from the stored sources and expects the stored score.
    const auto again = guitar_capture::check_captured_performance(capture, b.performed);
    EXPECT_TRUE(again.has_value()) << message(again.error());

    // Stored with a note that sounds on into the silence, it is refused.
    GuitarCapture tampered = capture;
    const auto ringing =
        std::find_if(tampered.score.notes.begin(), tampered.score.notes.end(),
                     [&](const GuitarNote& n) { return n.gate_end <= kStart && n.gate_end + 480 > kStart; });
    ASSERT_NE(ringing, tampered.score.notes.end());
    // One tick past the start of the silence is enough. The expected text is that of the note
    // check, not the one about differing from the canonical sources.
    ringing->gate_end = kStart + 1;
    const auto refused = guitar_capture::check_captured_performance(tampered, b.performed);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(message(refused.error()),
              "invalid generation options: guitar performance: note identity/span/string/voicing mismatch");
  }
}

// Silences that cover nothing sounding (here the chorus, whose guitar is
// off) leave the assembled notes exactly as captured, and touching silent
// pieces resolve into one control the admission accepts.
TEST(ControlledGuitar, SilenceOverNothingSoundingKeepsTheAssembledNotes) {
  Band b = band("pop");
  // The source keeps its span but loses score and configuration together, which is how a section
  // with its guitar off is stored.
  b.sources.at("chorus") = CapturedSource{std::nullopt, 4 * kBar, 8 * kBar, std::nullopt};
  // The span lies wholly inside the chorus, its second bar, where no note can sound any more.
  b.performed.playback_instructions = {comping(5 * kBar, 6 * kBar, 3)};
  const auto plain = assembly::assemble_guitar_score(b.performed, b.sources, b.occurrences, true);
  ASSERT_TRUE(plain.has_value()) << message(plain.error());
  const auto score = assembly::compose_controlled_guitar(b.performed, b.sources, b.occurrences, true, false);
  ASSERT_TRUE(score.has_value()) << message(score.error());
  // Notes, gestures and entries must be untouched; the silence shows only in the schema and in the
  // lane spans.
  EXPECT_EQ(score->notes, plain->notes);
  EXPECT_EQ(score->gestures, plain->gestures);
  EXPECT_EQ(score->harmonic_entries, plain->harmonic_entries);
  EXPECT_EQ(score->schema_revision, GuitarScore::kInstructionSchema);
  // The silence and the silent source around it are one control.
  EXPECT_EQ(score->lane_spans, (std::vector<LaneSpan>{comping(4 * kBar, 8 * kBar, 3)}));
}

}  // namespace
}  // namespace qz::arranger

namespace qz::arranger {
namespace {

using namespace guitar_testing;

// Restrike is an instruction strike like Hold and Shot: the catalog score
// built on the controlled lane strikes at its start and passes the control
// validation, so the request is not refused.
TEST(ControlledGuitar, RestrikeOnTheLaneIsStruckAndAdmitted) {
  for (const std::uint8_t kind : std::initializer_list<std::uint8_t>{1, 4, 5}) {
    // The cast prints the kind as a number; an eight-bit value would be streamed as a character.
    SCOPED_TRACE(static_cast<int>(kind));
    sequencer::Song song = section_chart({"C", "Am", "F", "G"}, "verse");
    song.schema_version = 3;
    // The span starts on the second quarter of the Am bar, at 4800, so the expected strike cannot
    // be mistaken for the one at the bar line.
    song.playback_instructions = {comping(kBar + 960, kBar + 1920, kind)};
    // Here the instructions reach the catalog planner through the chart itself, with no captured
    // sources or occurrences involved.
    const auto score =
        guitar_capture::build_capture_score(song, style("pop"), catalog_config(), 1, SourceSettings::kNativePulse);
    ASSERT_TRUE(score.has_value()) << message(score.error());
    EXPECT_TRUE(strikes_at(*score, kBar + 960));
    EXPECT_TRUE(admission::check_stored_admission(*score).has_value());
  }
}

TEST(ControlledGuitar, RefusalsCarryTheirTexts) {
  const struct {
    const char* name;
    std::vector<sequencer::PlaybackInstruction> instructions;
    // Empty for a case whose instructions alone cause the refusal; the loop tests it before
    // calling.
    std::function<void(Band&)> change;
    std::string expected;
  } cases[] = {
      {"continuation after a shot",
       {comping(kBar, kBar + 960, 4), comping(kBar + 960, kBar + 1920, 0)},
       nullptr,
       "guitar source composition: a performed hold continuation has no captured preceding strike"},
      {"strike on an N.C. rest",
       {comping(kBar, kBar + 960, 1)},
       [](Band& b) {
         // The N.C. goes into the performed song and into the verse source alike, so the two agree
         // and the missing fingering is what gets refused.
         b.performed.chords[1] = chord("verse-2", "N.C.", kBar, kBar);
         auto rests = builder::build_catalog_score(
             [] {
               auto s = section_chart({"C", "N.C.", "F", "G"}, "verse");
               return s;
             }(),
             style("pop"), catalog_config(), 0, nullptr, 1, SourceSettings::kNativePulse);
         // Only the score is replaced. The new chart also has four bars, so the source's span
         // still fits it.
         b.sources.at("verse").score = std::move(*rests);
       },
       "guitar source composition: an instruction strike needs its captured concrete guitar fingering"},
      {"uncaptured segment",
       {comping(kBar, kBar + 960, 1)},
       [](Band& b) { b.occurrences[1].section_id = "bridge"; },
       "guitar source composition: uncaptured controlled guitar segment source"},
      {"gap between fragments",
       {comping(kBar, kBar + 960, 1)},
       [](Band& b) {
         // Shifting both ends keeps the lengths equal, so the one-tick gap after the verse is the
         // fault that remains.
         b.occurrences[1].performance_start += 1;
         b.occurrences[1].performance_end += 1;
       },
       "guitar source composition: controlled fragments must each preserve their bounded equal-length "
       "source/output mapping"},
      {"source with instruction spans of its own",
       {comping(kBar, kBar + 960, 1)},
       [](Band& b) { b.sources.at("verse").score->schema_revision = GuitarScore::kInstructionSchema; },
       "guitar control: performed guitar controls require ordinary captured catalog sources; standalone controlled "
       "scores and legacy locks are not reinterpreted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh band for each case, because change alters its sources, chords or occurrences in
    // place.
    Band b = band("pop");
    b.performed.playback_instructions = c.instructions;
    if (c.change) c.change(b);
    const auto score = assembly::compose_controlled_guitar(b.performed, b.sources, b.occurrences, true, false);
    ASSERT_FALSE(score.has_value());
    EXPECT_EQ(message(score.error()), c.expected);
  }
}

TEST(ControlStrike, StrikesTheWholeEntryFromItsStart) {
  const Band b = band("pop");
  const GuitarScore& verse = *b.sources.at("verse").score;
  // Entry 1 is the verse's second chord. The verse begins at tick 0, so source ticks equal
  // performed ticks for it: 3840 to 7680.
  const HarmonicEntry& am = verse.harmonic_entries[1];
  // Wherever the attack lies in the entry, the strike starts at its start
  // and its gates end by the next quarter.
  for (const Tick attack : {am.start, am.start + 1000, am.end - 1}) {
    // An attack at 4840 still gives a strike at 3840: the tick chooses a place in the entry, not
    // the onset.
    const auto strike = strike::build_control_strikes(verse, 1, attack);
    ASSERT_TRUE(strike.has_value()) << message(strike.error());
    EXPECT_EQ(strike->gesture.onset, am.start);
    EXPECT_TRUE(CapturedRole::is_complete_entry(strike->gesture, strike->notes, am));
    // The bound is 4800, one quarter after the entry's start, however long the entry lasts.
    for (const GuitarNote& n : strike->notes) EXPECT_LE(n.gate_end, am.start + 960);
  }
  EXPECT_EQ(message(strike::build_control_strikes(verse, 99, 0).error()),
            "guitar bounded preparation: captured control voicing index");
  // The end of an entry is exclusive: am.end - 1 was accepted above, while am.end is refused.
  EXPECT_EQ(message(strike::build_control_strikes(verse, 1, am.end).error()),
            "guitar bounded preparation: captured control attack outside its fingering");
}

TEST(ControlEntries, ResolveOnlyAnExactCapturedFingering) {
  const Band b = band("pop");
  auto assembled = assembly::assemble_guitar_score(b.performed, b.sources, b.occurrences, false);
  ASSERT_TRUE(assembled.has_value()) << message(assembled.error());
  ControlResolution context{b.sources, b.occurrences, 0};
  const auto entry = entries::resolve_control_entries(context, *assembled, 1, kBar);
  ASSERT_TRUE(entry.has_value()) << message(entry.error());
  // For entry 1 the ids begin 8 above the reserved base and add the string number, so each string
  // has its own id.
  for (const GuitarNote& n : entry->notes) EXPECT_EQ(n.origin_id, ControlEntryLimits::kReservedOrigin + 8 + n.string);

  // A strike tick at the verse's performed end belongs to the chorus.
  const auto next = entries::resolve_control_entries(context, *assembled, 3, 4 * kBar);
  // Entry 3 is the verse's last chord and ends at 4 * kBar, the first tick of the chorus. Entry
  // and tick therefore belong to different occurrences, and no exact match exists.
  ASSERT_FALSE(next.has_value());
  EXPECT_EQ(message(next.error()), "guitar source composition: control entry has no exact canonical occurrence");
  CapturedSources reserved = b.sources;
  // One reserved id in the source is enough for a refusal, even on its last note rather than on
  // one of the entry asked for.
  reserved.at("verse").score->notes.back().origin_id = ControlEntryLimits::kReservedOrigin;
  ControlResolution tainted{reserved, b.occurrences, 0};
  const auto reserved_entry = entries::resolve_control_entries(tainted, *assembled, 1, kBar);
  ASSERT_FALSE(reserved_entry.has_value());
  EXPECT_EQ(message(reserved_entry.error()),
            "guitar source composition: captured note consumes the reserved control-entry identity namespace");
  CapturedSources moved = b.sources;
  EntryFingering& fingering = moved.at("verse").score->harmonic_entries[1].fingering;
  // A slot of kind 2 carries a fret number. The assertion makes sure one was found before it is
  // changed.
  const auto fretted = std::find_if(fingering.begin(), fingering.end(), [](FingeringSlot f) { return f.kind == 2; });
  ASSERT_NE(fretted, fingering.end());
  // Only the source's copy moves up a fret. The assembled score was made earlier and keeps the old
  // fingering, so the two no longer match.
  fretted->fret = static_cast<std::uint8_t>(fretted->fret + 1);
  ControlResolution differs{moved, b.occurrences, 0};
  const auto different = entries::resolve_control_entries(differs, *assembled, 1, kBar);
  ASSERT_FALSE(different.has_value());
  EXPECT_EQ(message(different.error()), "guitar source composition: control entry differs from its captured fingering");
}

}  // namespace
}  // namespace qz::arranger
