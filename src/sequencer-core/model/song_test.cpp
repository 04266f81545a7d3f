/*
 * Checks the song model by building a known-valid four-chord song, editing copies of it and
 * comparing exact field values or error texts. `session` supplies the song and
 * `validation_message` turns the outcome of a check into one string, so passing and failing cases
 * share a single comparison. Two later tests compare functions with each other rather than with
 * fixed texts: the check with its map-returning form, and the tempo limit with the whole check.
 * Messages are matched literally, so rewording one in the model means changing the tables here.
 */
#include "sequencer-core/model/song.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace qz::sequencer {
namespace {

// Builds a new song on each call, so a case can edit its own freely. The ASSERT macros return
// without a value and cannot be used in a function that returns a Song, hence EXPECT.
Song session() {
  auto song = Song::four_chord_session({"C", "Am", "F", "G"}, 90.0f);
  EXPECT_TRUE(song.has_value());
  return *song;
}

// "ok" stands for success, which lets a table row state either outcome as a plain string.
std::string validation_message(const Song& song) {
  const auto valid = Song::validate(song);
  return valid ? std::string("ok") : rhythm::message(valid.error());
}

TEST(Song, FourChordSession) {
  const Song song = session();
  EXPECT_EQ(song.title, "Four-chord session");
  // Four bars of four quarters at 960 ticks: 4 * 4 * 960 = 15360.
  EXPECT_EQ(song.length_ticks, 15360u);
  EXPECT_EQ(song.schema_version, 2u);
  EXPECT_EQ(song.ticks_per_quarter, 960);
  EXPECT_EQ(song.time_signature, (TimeSignature{4, 4}));
  ASSERT_EQ(song.sections.size(), 1u);
  // The section end is exclusive, so it equals the song length.
  EXPECT_EQ(song.sections[0], (SongSection{"section-a", "A", 0, 15360, 1.0f, 10}));
  // Each chord starts where the previous one ends, one bar of 4 * 960 = 3840 ticks later. Roots
  // count semitones up from C (A is 9, F is 5, G is 7), and 12, one past the pitch classes 0 to
  // 11, is the bass of a chord written without a slash.
  const SongChord expected[] = {
      {"chord-1", "C", "user", 0, 3840, 1.0f, 0, 12, 0},
      {"chord-2", "Am", "user", 3840, 3840, 1.0f, 9, 12, 1},
      {"chord-3", "F", "user", 7680, 3840, 1.0f, 5, 12, 0},
      {"chord-4", "G", "user", 11520, 3840, 1.0f, 7, 12, 0},
  };
  // Stops the test on a wrong count, since the loop below indexes four chords.
  ASSERT_EQ(song.chords.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(song.chords[i], expected[i]);

  // Flat spellings are accepted, but the stored symbol is canonical: Bb7 is kept as A#7. The codes
  // follow the song's own order, so a dominant seventh is 9 and a major seventh is 10.
  const auto spelled = Song::four_chord_session({"Bb7", "Ebmaj7", "F#m7b5", "Bdim7"}, 120.0f);
  ASSERT_TRUE(spelled.has_value());
  EXPECT_EQ(spelled->chords[0].symbol, "A#7");
  EXPECT_EQ(spelled->chords[0].quality, 9);
  EXPECT_EQ(spelled->chords[1].quality, 10);
  EXPECT_EQ(spelled->chords[2].quality, 4);
  EXPECT_EQ(spelled->chords[3].quality, 3);

  EXPECT_EQ(rhythm::message(Song::four_chord_session({"C", "H7", "F", "G"}, 90.0f).error()),
            "invalid chord: invalid root: H7");
  // Both the tempo and the second chord are bad here; the tempo error is the one reported, which
  // fixes the order of the two checks.
  EXPECT_EQ(rhythm::message(Song::four_chord_session({"C", "H7", "F", "G"}, 400.0f).error()),
            "invalid song model: tempo 400 must be finite and in 20..=320 BPM");
}

TEST(Song, QualityCodes) {
  // Indexed by primary quality, holding the song's code: index 2 gives 9. The values are a
  // permutation of 0 to 20, so no two qualities share a code and 21 stays free for labelled
  // chords.
  const std::uint8_t codes[] = {0, 1, 9, 10, 11, 12, 4, 3, 2, 5, 6, 7, 8, 13, 14, 15, 16, 17, 18, 19, 20};
  // The cast makes a failure print a number, because a std::uint8_t streams as a character.
  for (std::uint8_t q = 0; q < 21; ++q) EXPECT_EQ(chord_quality_code(q), codes[q]) << int(q);
}

// Numeric limits are tried on both sides, such as 23 and 24 ticks per quarter, to catch a bound
// that is off by one. The saturating row guards against wrapping: chord-4 starts at 11520, and
// adding the largest tick would wrap to 11519, which looks like an end inside the song. The
// labelled row shows that code 21 exempts "riff" from being parsed as a symbol.
TEST(Song, ValidationAtEachLimit) {
  using Edit = std::function<void(Song&)>;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    Edit edit;
    const char* message;
  } cases[] = {
      {"schema 0", [](Song& s) { s.schema_version = 0; }, "invalid song model: unsupported song schema version 0"},
      {"schema 4", [](Song& s) { s.schema_version = 4; }, "invalid song model: unsupported song schema version 4"},
      {"schema 1", [](Song& s) { s.schema_version = 1; }, "ok"},
      {"tempo NaN", [&](Song& s) { s.tempo_bpm = nan; },
       "invalid song model: tempo NaN must be finite and in 20..=320 BPM"},
      {"tempo inf", [&](Song& s) { s.tempo_bpm = inf; },
       "invalid song model: tempo inf must be finite and in 20..=320 BPM"},
      {"tempo 320.5", [](Song& s) { s.tempo_bpm = 320.5f; },
       "invalid song model: tempo 320.5 must be finite and in 20..=320 BPM"},
      {"tempo 19.99", [](Song& s) { s.tempo_bpm = 19.99f; },
       "invalid song model: tempo 19.99 must be finite and in 20..=320 BPM"},
      {"tempo 20", [](Song& s) { s.tempo_bpm = 20.0f; }, "ok"},
      {"tempo 320", [](Song& s) { s.tempo_bpm = 320.0f; }, "ok"},
      {"meter",
       [](Song& s) {
         s.time_signature = {4, 6};
       },
       "invalid song model: time-signature denominator 6 must be a power of two in 1..=32"},
      {"tpq 23", [](Song& s) { s.ticks_per_quarter = 23; },
       "invalid song model: ticks per quarter 23 must be in 24..=9600"},
      {"tpq 9601", [](Song& s) { s.ticks_per_quarter = 9601; },
       "invalid song model: ticks per quarter 9601 must be in 24..=9600"},
      {"tpq 24", [](Song& s) { s.ticks_per_quarter = 24; }, "ok"},
      {"tpq 9600", [](Song& s) { s.ticks_per_quarter = 9600; }, "ok"},
      {"length 2^28", [](Song& s) { s.length_ticks = 268435456; },
       "invalid song model: song length 268435456 ticks must be in 1..=268435455"},
      {"length 0", [](Song& s) { s.length_ticks = 0; },
       "invalid song model: song length 0 ticks must be in 1..=268435455"},
      {"length max", [](Song& s) { s.length_ticks = 268435455; }, "ok"},
      {"meter point at schema 2",
       [](Song& s) {
         // The same point passes at schema 3 further down, so the session's schema 2 is the only
         // reason for the failure.
         s.meter_points = {{{}, 3840, 0, {3, 4}}};
       },
       "invalid song model: meter maps and playback instructions require song schema 3"},
      {"instruction at schema 2",
       [](Song& s) {
         s.playback_instructions = {{0, 10, 0, InstructionPart::Bass}};
       },
       "invalid song model: meter maps and playback instructions require song schema 3"},
      {"meter point at schema 3",
       [](Song& s) {
         s.schema_version = 3;
         s.meter_points = {{{}, 3840, 0, {3, 4}}};
       },
       "ok"},
      {"meter map error",
       [](Song& s) {
         s.schema_version = 3;
         // The timeline end is exclusive: with a length of 15360 the last tick is 15359, so a
         // point at 15360 is already outside.
         s.meter_points = {{{}, 15360, 0, {3, 4}}};
       },
       "invalid song model: meter point 0 must start before timeline end 15360"},
      {"3/4 point at tick 0",
       [](Song& s) {
         s.schema_version = 3;
         // A point at tick 0 sets the initial meter, and 3/4 contradicts the session's 4/4 time
         // signature. The next row repeats the signature instead and passes.
         s.meter_points = {{{}, 0, 0, {3, 4}}};
       },
       "invalid song model: time_signature must be the actual initial meter"},
      {"4/4 point at tick 0",
       [](Song& s) {
         s.schema_version = 3;
         s.meter_points = {{{}, 0, 0, {4, 4}}};
       },
       "ok"},
      {"instruction overlap",
       [](Song& s) {
         s.schema_version = 3;
         // The second span starts at 5, before the first ends at 10. The error names the start of
         // the later span, and differing kinds do not excuse an overlap within one part.
         s.playback_instructions = {{0, 10, 0, InstructionPart::Drums}, {5, 20, 1, InstructionPart::Drums}};
       },
       "invalid song model: playback instructions overlap for Drums at tick 5"},
      {"duplicate section",
       [](Song& s) {
         // The two spans only touch, at tick 10, so the shared id is the sole fault.
         s.sections = {{"verse", "V", 0, 10}, {"verse", "W", 10, 20}};
       },
       "invalid song model: duplicate section id verse"},
      {"duplicate chord", [](Song& s) { s.chords[2].id = "chord-1"; },
       "invalid song model: duplicate chord id chord-1"},
      {"blank label", [](Song& s) { s.sections[0].label = "   "; },
       "invalid song model: section IDs and labels must not be empty"},
      {"blank section id", [](Song& s) { s.sections[0].id.assign(1, '\t'); },
       "invalid song model: section IDs and labels must not be empty"},
      {"section past end", [](Song& s) { s.sections[0].end_tick = 15361; },
       "invalid song model: section section-a has an invalid tick span"},
      {"empty section", [](Song& s) { s.sections[0].end_tick = 0; },
       "invalid song model: section section-a has an invalid tick span"},
      {"empty chord id", [](Song& s) { s.chords[0].id = ""; }, "invalid song model: chord  has an invalid tick span"},
      {"zero-length chord", [](Song& s) { s.chords[1].length_ticks = 0; },
       "invalid song model: chord chord-2 has an invalid tick span"},
      {"chord past end", [](Song& s) { s.chords[3].length_ticks = 3841; },
       "invalid song model: chord chord-4 has an invalid tick span"},
      {"saturating chord end", [](Song& s) { s.chords[3].length_ticks = ~Tick{0}; },
       "invalid song model: chord chord-4 has an invalid tick span"},
      {"labelled chord", [](Song& s) { s.chords[0] = {"x7", "riff", "user", 0, 10, 1.0f, 0, 12, 21}; }, "ok"},
      {"blank label chord", [](Song& s) { s.chords[0] = {"x7", "  ", "user", 0, 10, 1.0f, 0, 12, 21}; },
       "invalid chord: x7 has an empty unknown-chord label"},
      {"bad symbol", [](Song& s) { s.chords[1].symbol = "Cxyz"; },
       "invalid chord: chord-2: unsupported chord quality: xyz"},
      {"overlapping sections and chords",
       [](Song& s) {
         // Unlike playback instructions, sections and chords may overlap. The first chord now runs
         // to 8000, across chord-2 at 3840 and into chord-3 at 7680, yet every span stays within
         // 15360.
         s.sections.push_back({"b", "B", 100, 200});
         s.chords[0].length_ticks = 8000;
       },
       "ok"},
  };
  for (const auto& c : cases) {
    // Built anew for each row, so one edit cannot leak into the next.
    Song song = session();
    c.edit(song);
    EXPECT_EQ(validation_message(song), c.message) << c.name;
  }
}

TEST(SongChord, SetSymbolKeepsTheChordOnFailure) {
  // Source "import" and confidence 0.5 differ from what a successful set writes, so the later
  // comparisons show that both are overwritten.
  SongChord chord{"c", "C", "import", 0, 10, 0.5f, 0, 12, 0};
  const SongChord before = chord;
  const auto failed = chord.set_symbol("Hm");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), (SongError{SongErrorKind::InvalidChord, "invalid root: Hm"}));
  EXPECT_EQ(chord, before);

  // Surrounding blanks are dropped and Bb becomes A#, giving root 10, bass 2 for D and code 9.
  // Source and confidence become "user" and 1.0, while the id and span survive.
  ASSERT_TRUE(chord.set_symbol(" Bb7/D ").has_value());
  EXPECT_EQ(chord, (SongChord{"c", "A#7/D", "user", 0, 10, 1.0f, 10, 2, 9}));

  // Here the user's Bb spelling is kept and only trimmed. The bass returns to 12 because the new
  // text has no slash, so nothing of the earlier /D lingers.
  ASSERT_TRUE(chord.set_symbol_text("Bb7 ").has_value());
  EXPECT_EQ(chord, (SongChord{"c", "Bb7", "user", 0, 10, 1.0f, 10, 12, 9}));
  // Empty text is a failure too, and must leave the previous symbol in place.
  EXPECT_FALSE(chord.set_symbol_text("").has_value());
  EXPECT_EQ(chord.symbol, "Bb7");
}

TEST(Song, MeterMapCarriesTimelineErrorsAsModelErrors) {
  Song song = session();
  // Each value is acceptable alone; the pair is not. A sixteenth at 30 ticks per quarter lasts 30
  // * 4 / 16 = 7.5 ticks, which no whole tick can represent.
  song.ticks_per_quarter = 30;
  song.time_signature = {7, 16};
  EXPECT_EQ(rhythm::message(Song::meter_map(song).error()),
            "invalid song model: meter TimeSignature { numerator: 7, denominator: 16 } has fractional "
            "denominator-unit ticks at resolution 30");
}

// The check that hands back its meter map fails exactly as the check does,
// and on success hands back the song's own map.
TEST(Song, TheCheckThatKeepsItsMapAgreesWithTheCheck) {
  Song metered = session();
  metered.schema_version = 3;
  // Tick 7680 is the start of the third 4/4 bar.
  metered.meter_points = {rhythm::MeterPoint{{}, 7680, 0, {3, 4}}};
  Song late_meter = metered;  // the time signature is not the meter at tick 0
  late_meter.time_signature = {3, 4};
  Song no_length = session();
  no_length.length_ticks = 0;
  Song bad_chord = session();
  bad_chord.chords[1].symbol = "H7";
  const Song cases[] = {session(), metered, late_meter, no_length, bad_chord};
  for (const Song& song : cases) {
    const auto valid = Song::validate(song);
    const auto kept = Song::validate_with_meter_map(song);
    // Only agreement is required; the test does not say which cases are valid. It is fatal because
    // the lines below read the error or the map of both results.
    ASSERT_EQ(kept.has_value(), valid.has_value()) << validation_message(song);
    if (!valid) {
      EXPECT_EQ(rhythm::message(kept.error()), rhythm::message(valid.error()));
      // A rejected song has no map to compare.
      continue;
    }
    // Built separately from the song, as the reference for the map the check kept.
    const auto map = Song::meter_map(song);
    ASSERT_TRUE(map);
    EXPECT_EQ(kept->significant_points(), map->significant_points());
    EXPECT_EQ(kept->length_ticks(), song.length_ticks);
    // The last tick is one below the length, since the end is exclusive. The zero-length case has
    // failed and been skipped by now, so the subtraction cannot wrap. For `metered` this lies
    // beyond the change at 7680.
    EXPECT_EQ(kept->position_at(song.length_ticks - 1)->meter, map->position_at(song.length_ticks - 1)->meter);
  }
}

// On a valid song the tempo limit alone decides whether the song at another
// tempo is valid, and fails with the check's own text.
TEST(Song, TheTempoLimitAloneDecidesAValidSongAtAnotherTempo) {
  Song metered = session();
  metered.schema_version = 3;
  metered.meter_points = {rhythm::MeterPoint{{}, 7680, 0, {3, 4}}};
  const Song songs[] = {session(), metered};
  // Values on and just outside both limits, one well inside, and two that are not finite.
  const float tempi[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         19.99f,
                         20.0f,
                         90.0f,
                         320.0f,
                         320.5f};
  for (const Song& song : songs) {
    // The claim holds only for a song that is otherwise valid; another fault could be reported in
    // place of the tempo.
    ASSERT_TRUE(Song::validate(song));
    for (const float tempo : tempi) {
      Song retimed = song;
      retimed.tempo_bpm = tempo;
      const auto limit = Song::validate_tempo(tempo);
      // Comparing texts rather than success alone also pins the wording shared by the two paths.
      EXPECT_EQ(limit ? std::string("ok") : rhythm::message(limit.error()), validation_message(retimed)) << tempo;
    }
  }
}

}  // namespace
}  // namespace qz::sequencer
