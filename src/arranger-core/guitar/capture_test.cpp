/*
 * Plans small charts, assembles them into a performed guitar score and checks that the stored
 * capture is accepted as it stands and refused once something in it changes. The band fixture
 * keeps the sources, the occurrences that place them and the assembled score in one capture,
 * beside the song they perform. The tampering tests start from a valid capture, alter a copy and
 * compare the complete message, so they also pin down which rule answers. The last test writes its
 * capture by hand out of rests, with no notes at all.
 */
#include "arranger-core/guitar/capture.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/assembly.hpp"
#include "arranger-core/guitar/boundaries.hpp"
#include "arranger-core/guitar/builder.hpp"
#include "arranger-core/guitar/silence.hpp"
#include "arranger-core/guitar/test_charts.hpp"
#include "arranger-core/style/registry.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger {
namespace {

using namespace guitar_testing;

// A chart of one-bar chords in one section, on its own timeline from tick 0.
sequencer::Song chart(const std::vector<std::string>& symbols, std::string section = "verse") {
  // Symbol n starts at n * kBar and gets a one-based id, so the chart {"C", "Am"} for "verse"
  // holds "verse-1" at 0 and "verse-2" at kBar and is two bars long.
  sequencer::Song song;
  for (std::size_t n = 0; n < symbols.size(); ++n) {
    song.chords.push_back(chord(section + "-" + std::to_string(n + 1), symbols[n], n * kBar, kBar));
  }
  song.sections.push_back(sequencer::SongSection{section, section, 0, symbols.size() * kBar, 1.0f, 10});
  song.length_ticks = symbols.size() * kBar;
  song.tempo_bpm = 100.0f;
  return song;
}

// One helper both plans a source and is stored beside it. The two must agree: a case below raises
// the stored seed from 11 to 12 and the capture is refused.
GuitarConfig catalog_config() {
  GuitarConfig config;
  config.revision = GuitarConfig::kCatalogRevision;
  config.seed = 11;
  return config;
}

// The performed end is derived from the source length, so an occurrence made here keeps source and
// output equally long. The second verse, 0 to 4 * kBar placed at 8 * kBar, ends at 12 * kBar.
sequencer::SectionOccurrence occurrence(std::string id, Tick source_start, Tick source_end, Tick at) {
  return {id, id, source_start, source_end, at, at + (source_end - source_start), 0};
}

// Verse (C Am F G) then chorus (F G C C), the verse played again: three
// occurrences over twelve bars of the performed song.
struct Fixture {
  // The song is kept next to its capture because checking a captured performance needs both.
  sequencer::Song performed;
  GuitarCapture capture;
};

Fixture band_fixture(std::string_view style_id = "pop") {
  const std::vector<std::string> verse{"C", "Am", "F", "G"};
  const std::vector<std::string> chorus{"F", "G", "C", "C"};
  Fixture f;
  f.performed.tempo_bpm = 100.0f;
  f.performed.length_ticks = 12 * kBar;
  // The pass number goes into the section and chord ids, while the plain section name stays beside
  // it. The first chord of the second verse is therefore "verse2-1", distinct from "verse1-1".
  auto place = [&](const std::string& section, const std::vector<std::string>& symbols, Tick at, int n) {
    const std::string step = section + std::to_string(n);
    f.performed.sections.push_back(sequencer::SongSection{step, section, at, at + 4 * kBar, 1.0f, 10});
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      f.performed.chords.push_back(chord(step + "-" + std::to_string(i + 1), symbols[i], at + i * kBar, kBar));
    }
  };
  place("verse", verse, 0, 1);
  place("chorus", chorus, 4 * kBar, 1);
  place("verse", verse, 8 * kBar, 2);

  // Each score is planned on a chart that begins at tick 0, but its source is filed under the bars
  // where the section first stands: verse 0 to 4 bars, chorus 4 to 8. Occurrences name source
  // ticks in that second clock.
  for (const auto& [id, symbols, start] :
       {std::tuple{std::string("chorus"), chorus, Tick{4 * kBar}}, std::tuple{std::string("verse"), verse, Tick{0}}}) {
    auto score = builder::build_catalog_score(chart(symbols, id), style(style_id), catalog_config(), 0, nullptr, 1,
                                              SourceSettings::kNativePulse);
    // The streamed message is evaluated only when the expectation fails, so error() is not read
    // from a successful result.
    EXPECT_TRUE(score.has_value()) << message(score.error());
    f.capture.sources[id] = CapturedSource{std::move(*score), start, start + 4 * kBar, catalog_config()};
  }
  // The occurrences join without a gap, at bars 0, 4 and 8, and the last one ends on the song's
  // length of twelve bars. The mapping cases below break one of these two properties.
  f.capture.occurrences = {occurrence("verse", 0, 4 * kBar, 0), occurrence("chorus", 4 * kBar, 8 * kBar, 4 * kBar),
                           occurrence("verse", 0, 4 * kBar, 8 * kBar)};
  const auto admitted = boundaries::admit_source_boundaries(f.capture.sources, f.capture.occurrences,
                                                            f.performed.length_ticks, false, {});
  EXPECT_TRUE(admitted.has_value()) << message(admitted.error());
  auto performed = assembly::assemble_guitar_score(f.performed, f.capture.sources, f.capture.occurrences, true);
  EXPECT_TRUE(performed.has_value()) << message(performed.error());
  f.capture.score = std::move(*performed);
  return f;
}

// Comparing strings makes a failed expectation print the refusal itself instead of a bare false.
std::string text(const Result<void, AccompanimentError>& r) { return r ? std::string("ok") : message(r.error()); }

TEST(GuitarCapture, AssembledCaptureIsValidAndComposesAgainEqually) {
  for (const char* id : {"pop", "rock", "country", "funk"}) {
    SCOPED_TRACE(id);
    const Fixture f = band_fixture(id);
    EXPECT_EQ(text(GuitarCapture::validate(f.capture)), "ok");
    EXPECT_EQ(text(guitar_capture::check_captured_performance(f.capture, f.performed)), "ok");
    // Both verses play the verse's notes, the second 8 bars later.
    const GuitarScore& verse = *f.capture.sources.at("verse").score;
    // The sizes are compared before the last notes are read, and the assertion stops the test if a
    // section was dropped or doubled.
    ASSERT_EQ(f.capture.score.notes.size(),
              2 * verse.notes.size() + f.capture.sources.at("chorus").score->notes.size());
    // The verse source starts at tick 0 and its second occurrence at 8 * kBar, so the shift is
    // exactly eight bars.
    EXPECT_EQ(f.capture.score.notes.back().onset, verse.notes.back().onset + 8 * kBar);
    // Four verse entries and four chorus entries come first, so index 8 is the first chord of the
    // second verse. The chorus's two neighbouring C bars count as two entries.
    EXPECT_EQ(f.capture.score.harmonic_entries[8].source_identity, "verse2-1");
    EXPECT_EQ(f.capture.score.harmonic_entries[8].canonical_source, "verse2");
  }
}

TEST(GuitarCapture, TamperedCapturesAreRefusedWithTheirMessages) {
  // Built once and left untouched; each case alters its own copy, so the changes cannot add up.
  const Fixture base = band_fixture();
  const std::string prefix = "invalid generation options: ";
  const struct {
    const char* name;
    std::function<void(GuitarCapture&)> tamper;
    std::string expected;
  } cases[] = {
      {"revision 0", [](GuitarCapture& c) { c.revision = 0; }, "invalid captured guitar source membership or revision"},
      {"no occurrences", [](GuitarCapture& c) { c.occurrences.clear(); },
       "invalid captured guitar source membership or revision"},
      {"fallback outside revision 4", [](GuitarCapture& c) { c.fallback = true; },
       "captured control entries require part4 and their explicit policy"},
      {"revision 4 without lane spans",
       [](GuitarCapture& c) {
         // Revision 4 together with the fallback is still not enough, because this capture's score
         // was assembled without instructions and has no lane spans.
         c.revision = 4;
         c.fallback = true;
       },
       "captured control entries require part4 and their explicit policy"},
      {"schema of another revision", [](GuitarCapture& c) { c.revision = 2; },
       "instruction-bearing guitar requires an explicit new captured-source composition contract"},
      {"source clock", [](GuitarCapture& c) { c.sources.at("verse").source_end += kBar; },
       "captured guitar source clock/options disagree"},
      {"empty source span", [](GuitarCapture& c) { c.sources.at("verse").source_end = 0; },
       "invalid captured guitar source identity/configuration"},
      {"score without its configuration", [](GuitarCapture& c) { c.sources.at("chorus").config.reset(); },
       "invalid captured guitar source identity/configuration"},
      {"configuration of another seed", [](GuitarCapture& c) { c.sources.at("chorus").config->seed += 1; },
       "captured guitar source clock/options disagree"},
      {"uncaptured segment", [](GuitarCapture& c) { c.occurrences[1].section_id = "bridge"; },
       "uncaptured guitar segment source"},
      {"gap in the mapping",
       [](GuitarCapture& c) {
         // Both ends move by one tick, which keeps the occurrence's length right. What breaks is
         // the join: the verse ends at 4 * kBar and the chorus now starts at 4 * kBar + 1.
         c.occurrences[1].performance_start += 1;
         c.occurrences[1].performance_end += 1;
       },
       "invalid captured guitar source/output mapping"},
      {"mapping too short", [](GuitarCapture& c) { c.occurrences.pop_back(); },
       "captured guitar mapping length mismatch"},
      {"one note's velocity",
       [](GuitarCapture& c) {
         // The choice between 1 and 2 guarantees a different value whatever the note had. The
         // clocks and the mapping still agree, so the refusal comes from the comparison with the
         // sources.
         c.score.notes[3].velocity = static_cast<std::uint8_t>(c.score.notes[3].velocity == 1 ? 2 : 1);
       },
       "captured guitar performance differs from its canonical sources"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuitarCapture capture = base.capture;
    c.tamper(capture);
    // This check also receives the performed song, unlike validate, which sees the capture alone.
    const auto checked = guitar_capture::check_captured_performance(capture, base.performed);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(message(checked.error()), prefix + c.expected);
  }
}

TEST(GuitarCapture, ChartGuitarSilenceMapsTheSourceRestsExactly) {
  GuitarCapture capture;
  capture.revision = 3;
  auto rests = harmony::check_harmonic_silence(chart({"N.C.", "N.C."}, "intro"), 2, 0);
  ASSERT_TRUE(rests.has_value()) << message(rests.error());
  capture.sources["intro"] = CapturedSource{std::move(*rests), 0, 2 * kBar, catalog_config()};
  // With neither score nor configuration the source's guitar is off. Setting just one of them is
  // refused, as the case that resets the chorus configuration shows.
  capture.sources["outro"] = CapturedSource{std::nullopt, 2 * kBar, 3 * kBar, std::nullopt};
  // The second bar of the intro only, then the outro.
  capture.occurrences = {occurrence("intro", kBar / 2, 2 * kBar, 0),
                         occurrence("outro", 2 * kBar, 3 * kBar, 3 * kBar / 2)};
  capture.score.length = 5 * kBar / 2;
  capture.score.tempo = 100.0f;
  // The intro is entered at kBar / 2, so half of its first bar remains and ends at kBar / 2. Its
  // whole second bar follows to 3 * kBar / 2, and the outro's bar ends at 5 * kBar / 2. The two
  // N.C. pieces touch but remain separate ranges.
  capture.score.ranges = {{0, kBar / 2, ScoreRange::kNoChord},
                          {kBar / 2, 3 * kBar / 2, ScoreRange::kNoChord},
                          {3 * kBar / 2, 5 * kBar / 2, ScoreRange::kDisabledSource}};
  // The admission is computed after length, tempo and ranges are set, since it is derived from the
  // score and then stored in it.
  auto admitted = verify::verify_guitar_admission(capture.score);
  ASSERT_TRUE(admitted.has_value()) << message(admitted.error());
  capture.score.admission = *admitted;
  EXPECT_EQ(text(GuitarCapture::validate(capture)), "ok");

  // A source that plays nothing but is not wholly N.C. (a silence range, a
  // gap before its end) is no canonical rest: the capture is no chart guitar
  // silence.
  const struct {
    const char* name;
    std::function<void(GuitarScore&)> tamper;
  } not_rests[] = {
      {"a silence range", [](GuitarScore& s) { s.ranges[0].kind = ScoreRange::kSilence; }},
      {"a gap before the end", [](GuitarScore& s) { s.ranges.back().end -= 1; }},
  };
  for (const auto& c : not_rests) {
    GuitarCapture tampered = capture;
    GuitarScore& source = *tampered.sources.at("intro").score;
    c.tamper(source);
    // The altered source gets a fresh admission, so the refusal below is about the rest itself and
    // not about a stale stored admission.
    auto readmitted = verify::verify_guitar_admission(source);
    ASSERT_TRUE(readmitted.has_value()) << c.name << ": " << message(readmitted.error());
    source.admission = *readmitted;
    EXPECT_EQ(text(GuitarCapture::validate(tampered)),
              "invalid generation options: instruction-bearing guitar requires an explicit new captured-source "
              "composition contract")
        << c.name;
  }

  // The added range matches no occurrence: the three ranges before it already account for the
  // intro's two pieces and the outro.
  GuitarCapture extra = capture;
  extra.score.ranges.push_back({2 * kBar, 5 * kBar / 2, ScoreRange::kNoChord});
  EXPECT_EQ(text(validation::check_chart_guitar_silence(extra)),
            "invalid generation options: chart guitar silence contains an uncaptured rest");
  GuitarCapture shifted = capture;
  // The number of ranges stays right and one end is a tick early, so the message speaks of the
  // mapping and not of an uncaptured rest.
  shifted.score.ranges[1].end -= 1;
  EXPECT_EQ(text(validation::check_chart_guitar_silence(shifted)),
            "invalid generation options: chart guitar silence differs from its exact canonical rest mapping");
}

}  // namespace
}  // namespace qz::arranger
