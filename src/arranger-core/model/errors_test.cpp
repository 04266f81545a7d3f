/*
 * Pins the exact English texts of the engine's errors, together with the kind mappings, equality
 * and debug forms around them. The tests build error values directly or through their factories
 * and compare whole strings, so a changed word, separator or printed bound fails here. They share
 * no state and can run in any order.
 */
#include "arranger-core/model/errors.hpp"

#include <gtest/gtest.h>

#include "arranger-core/model/catalog_reachability_error.hpp"
#include "arranger-core/model/fretboard_error.hpp"
#include "arranger-core/style/style_id.hpp"
#include "base/text.hpp"

namespace qz::arranger {
namespace {

// Covers both forms of an accompaniment error: the first four rows expect a prefix before the
// carried text, the last three expect the inner error's text with nothing added.
TEST(AccompanimentErrorTest, PrefixesAndWrappedTexts) {
  const struct {
    AccompanimentError error;
    AccompanimentErrorKind kind;
    const char* text;
  } cases[] = {
      {AccompanimentError::invalid_song_model("bad"), AccompanimentErrorKind::InvalidSongModel,
       "invalid song model: bad"},
      {AccompanimentError::invalid_chord("H7"), AccompanimentErrorKind::InvalidChord, "invalid chord: H7"},
      {AccompanimentError::invalid_generation_options("Unknown player scene"),
       AccompanimentErrorKind::InvalidGenerationOptions, "invalid generation options: Unknown player scene"},
      {AccompanimentError::locked_accompaniment_incompatible("x"),
       AccompanimentErrorKind::LockedAccompanimentIncompatible, "locked accompaniment is incompatible: x"},
      {AccompanimentError(StyleRegistryError::unknown_style_id("pop")), AccompanimentErrorKind::Style,
       "unknown style id `pop`"},
      {AccompanimentError(BassLineError{BassLineErrorKind::NoBassPosition, {}}), AccompanimentErrorKind::Bass,
       "no bass position found"},
      {AccompanimentError(DrumPartError{DrumPartErrorKind::InvalidInput, "empty"}), AccompanimentErrorKind::Drum,
       "invalid drum input: empty"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The kind is checked on
  // its own because a wrapped error's text does not name it.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(message(c.error), c.text);
  }
}

TEST(StyleRegistryErrorTest, Texts) {
  // The refused id is echoed between backticks, and its capital P breaks the lowercase rule that
  // the text spells out.
  EXPECT_EQ(message(StyleRegistryError::invalid_style_id("Pop")),
            "invalid style id `Pop`; use 1..=64 UTF-8 bytes of lowercase ASCII letters, digits, "
            "'.', '_' or '-'");
  // The first argument is the version found and the second the highest supported one; unequal
  // numbers make a swap of the two visible.
  EXPECT_EQ(message(StyleRegistryError::unsupported_schema_version(3, 2)),
            "unsupported style manifest schema version 3; maximum supported is 2");
  EXPECT_EQ(message(StyleRegistryError::unsupported_timbre_schema_version(2, 1)),
            "unsupported style timbre schema version 2; maximum supported is 1");
  EXPECT_EQ(message(StyleRegistryError::invalid_manifest("x")), "invalid style manifest: x");
  EXPECT_EQ(message(StyleRegistryError::duplicate_style_id("pop")), "style id `pop` is already registered");
  EXPECT_EQ(message(StyleRegistryError::invalid_json("eof")), "style manifest JSON is invalid: eof");
  // The debug form adds the type name and quotes around the id. Dereferencing relies on `parse`
  // accepting "pop".
  EXPECT_EQ(base::debug(*StyleId::parse("pop")), "StyleId(\"pop\")");
}

TEST(BassLineErrorTest, TextsAndChordErrorMapping) {
  EXPECT_EQ(message(BassLineError{BassLineErrorKind::InvalidTiming, {}}), "invalid bass timing");
  EXPECT_EQ(message(BassLineError{BassLineErrorKind::NoEvents, {}}), "no bass line events generated");
  using harmony::ChordError;
  using harmony::ChordErrorKind;
  // A root error keeps its bare text "H" across the mapping; had the full chord message been
  // carried instead, this comparison would fail.
  EXPECT_EQ(BassLineError::from_chord_error(ChordError{ChordErrorKind::InvalidRoot, "H"}),
            (BassLineError{BassLineErrorKind::InvalidRoot, "H"}));
  EXPECT_EQ(message(BassLineError::from_chord_error(ChordError{ChordErrorKind::UnsupportedChordQuality, "q"})),
            "unsupported chord quality: q");
  // InvalidScale takes another route: it becomes InvalidDegree and carries the whole chord
  // message, so the original cause can still be read. The expected text calls `harmony::message`
  // and so stays valid if the chord wording changes.
  const ChordError other{ChordErrorKind::InvalidScale, "s"};
  const BassLineError mapped = BassLineError::from_chord_error(other);
  EXPECT_EQ(mapped.kind, BassLineErrorKind::InvalidDegree);
  EXPECT_EQ(message(mapped), "invalid degree: " + harmony::message(other));
}

TEST(GuitarErrorTest, Texts) {
  EXPECT_EQ(message(GuitarError{GuitarError::UnsupportedMeter{6, 8}}),
            "guitar currently supports phase-aware 4/4; encountered 6/8");
  EXPECT_EQ(message(GuitarError{GuitarError::Style{"pop", "why"}}), "guitar style pop: why");
  EXPECT_EQ(message(GuitarError{GuitarError::Chord{"C", "bar 1", "no shape"}}), "guitar chord C (bar 1): no shape");
  EXPECT_EQ(message(GuitarError{GuitarError::PhysicalWitness{480, "late"}}),
            "guitar physical witness at tick 480: late");
  // This alternative carries no text of its own, yet shows the same prefix as Composition on the
  // next check, followed by a fixed sentence.
  EXPECT_EQ(message(GuitarError{GuitarError::MissingChordEntryTemplate{}}),
            "guitar source composition: controlled source span lacks its complete captured "
            "chord-entry template");
  EXPECT_EQ(message(GuitarError{GuitarError::Composition{"x"}}), "guitar source composition: x");
  EXPECT_EQ(GuitarError{GuitarError::Song{"a"}}, GuitarError{GuitarError::Song{"a"}});
  // The same text "a" under two alternatives must compare unequal, so equality depends on the
  // alternative as well as on the text.
  EXPECT_NE(GuitarError{GuitarError::Song{"a"}}, GuitarError{GuitarError::Performance{"a"}});
}

TEST(BassReachabilityErrorTest, Texts) {
  // Holds only the bare policy text; the expectation below shows "invalid fretboard policy: " put
  // before it by the inner error's own message.
  const FretboardPlanError hand{FretboardPlanErrorKind::InvalidOptions,
                                "hand width 1..=4, attack 1..=1000 ms, repeat 1..=2 attack "
                                "periods, crossing 0..=250 ms, shift 1..=1000 ms/fret, leap "
                                "1..=24 semitones required"};
  // The fields are given as cause, pluck mode, bass kind, but the text names the kind first:
  // "Acoustic bass (Fingerstyle)".
  EXPECT_EQ(message(BassReachabilityError{
                BassReachabilityError::CatalogUnreachable{hand, BassPluckMode::Fingerstyle, BassKind::Acoustic}}),
            "catalog Acoustic bass (Fingerstyle) is not reachable: invalid fretboard policy: hand "
            "width 1..=4, attack 1..=1000 ms, repeat 1..=2 attack periods, crossing 0..=250 ms, "
            "shift 1..=1000 ms/fret, leap 1..=24 semitones required");
  EXPECT_EQ(message(BassReachabilityError{BassReachabilityError::ReferenceChangesScore{7}}),
            "maximum-tempo bass reference changes the written score at input event 7");
  // The two event indices print as "2->3", then come the required contour and the proposed
  // interval 5; an absent retry error prints as "None".
  EXPECT_EQ(message(BassReachabilityError{
                BassReachabilityError::CatalogContour{2, 3, "the written octave interval", 5, std::nullopt}}),
            "catalog bass contour 2->3 must retain the written octave interval, proposed interval "
            "is 5; exact-register retry: None");
  // Only the fields this kind prints are set by name; the rest keep their value-initialised state.
  FretboardPlanError unreachable{};
  unreachable.kind = FretboardPlanErrorKind::RequiredNoteUnreachable;
  unreachable.index = 4;
  unreachable.start_tick = 960;
  // A retry error that is present prints in its debug form inside "Some(...)", here with index 4
  // and start tick 960, not as its English message.
  EXPECT_EQ(message(BassReachabilityError{BassReachabilityError::CatalogContour{
                0, 1, "an approach resolving within two semitones", 3, unreachable}}),
            "catalog bass contour 0->1 must retain an approach resolving within two semitones, "
            "proposed interval is 3; exact-register retry: Some(RequiredNoteUnreachable { index: "
            "4, start_tick: 960 })");
}

// Checks one error in both renderings: the message is a sentence for people, the debug form lists
// the kind and its named fields.
TEST(FretboardPlanErrorTest, TextsAndDebugForms) {
  FretboardPlanError e{};
  e.kind = FretboardPlanErrorKind::UnsupportedArticulation;
  e.index = 2;
  e.articulation = BassArticulation::Slap;
  e.mode = BassPluckMode::AlternatePick;
  EXPECT_EQ(message(e), "bass event 2 uses unsupported articulation Slap for AlternatePick");
  EXPECT_EQ(base::debug(e), "UnsupportedArticulation { index: 2, articulation: Slap, mode: AlternatePick }");
  EXPECT_EQ(message(FretboardPlanError{FretboardPlanErrorKind::TooManyEvents, {}}),
            "fretboard input exceeds 16384 events");
  // A kind that carries text prints in debug form as the kind with the quoted text in parentheses,
  // without field names.
  EXPECT_EQ(base::debug(FretboardPlanError{FretboardPlanErrorKind::InvalidTimeline, "t"}), "InvalidTimeline(\"t\")");
}

}  // namespace
}  // namespace qz::arranger

namespace qz::arranger {
namespace {

TEST(AccompanimentErrorTest, FromRhythmError) {
  // The empty braces build a successful rhythm outcome, which must come back as success and not as
  // an error with empty text.
  EXPECT_TRUE(AccompanimentError::from_rhythm_error({}));
  auto wrapped = AccompanimentError::from_rhythm_error(std::unexpected(rhythm::RhythmError::InvalidSwingRatio));
  // ASSERT ends the test here if the conversion wrongly succeeded, because the next line reads
  // `error()`, which needs a failed Result.
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(message(wrapped.error()), "invalid generation options: swing ratio must be finite and in 1..=3");
}

}  // namespace
}  // namespace qz::arranger
