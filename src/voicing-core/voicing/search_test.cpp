/*
 * Exercises the MIDI note conversion, the hand builders and the symbol search with fixed pitches
 * that can be checked by hand. Two helpers serve the tests: one reduces a hand to its pitches, the
 * other supplies settings of which each test changes a few fields. The note and hand tests call
 * the building blocks directly, while the search tests pass a chord symbol and look at cost,
 * order, counts and error kinds.
 */
#include "voicing-core/voicing/search.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qz::voicing {
namespace {

std::vector<std::int16_t> pitches(const HandVoicing& hand) {
  std::vector<std::int16_t> out;
  for (const VoicedNote& note : hand.notes) out.push_back(note.pitch);
  return out;
}

using Pitches = std::vector<std::int16_t>;

// The two hand ranges overlap from 48 to 60, and 64 results is more than the four inversions a
// search can yield, so the result limit cuts nothing unless a test lowers it.
VoicingSettings settings(std::uint64_t max_notes = 4) {
  VoicingSettings s;
  s.max_results = 64;
  s.max_notes = max_notes;
  s.keyboard = {21, 108};
  s.left = {28, 60};
  s.right = {48, 84};
  s.add_fifth = 1;
  s.add_octave = 0;
  s.compact = 0;
  return s;
}

TEST(VoicedNote, FromMidi) {
  // 69 is 5 x 12 + 9, and octaves start at -1, so the note is pitch class 9 in octave 4.
  const VoicedNote a4 = VoicedNote::from_midi(69);
  EXPECT_EQ(a4.pitch_class, 9);
  EXPECT_EQ(a4.octave, 4);
  EXPECT_FLOAT_EQ(a4.frequency, 440.0f);
  EXPECT_EQ(VoicedNote::from_midi(60).octave, 4);
  EXPECT_EQ(VoicedNote::from_midi(0).octave, -1);
  // Below zero the division must round down: -1 is -1 x 12 + 11, giving pitch class 11 and octave
  // -2. Truncating division would give octave -1 and a negative remainder.
  EXPECT_EQ(VoicedNote::from_midi(-1).pitch_class, 11);
  EXPECT_EQ(VoicedNote::from_midi(-1).octave, -2);
}

TEST(Hand, NearestNoteTiesToTheLowerKey) {
  // The arguments are low, high, pitch class and target. 36 and 48 both lie 6 from 42, and the
  // lower one wins.
  EXPECT_EQ(hand::nearest_note(0, 127, 0, 42).pitch, 36);
  EXPECT_EQ(hand::nearest_note(0, 127, 6, 48).pitch, 42);  // 42 and 54 are both 6 away
  // Pitch class 4 falls on 40 and 52, both just outside 41 to 50, so the default note comes back
  // even though 40 is exactly the target.
  EXPECT_TRUE(hand::nearest_note(41, 50, 4, 40).absent());
  EXPECT_EQ(hand::nearest_note(41, 50, 4, 40), VoicedNote{});
}

TEST(Hand, LeftHandWithAndWithoutFifth) {
  const auto c = harmony::ChordSymbol::parse("C");
  const auto left = hand::left_hand(*c, 0, 28, 60, settings());
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(pitches(*left), (Pitches{36, 43}));
  EXPECT_EQ(left->span, 7);

  const auto dim = harmony::ChordSymbol::parse("Cdim");
  // The fifth of a diminished chord is 6 semitones up, not 7, and the left hand then keeps the
  // root alone although add_fifth is on.
  EXPECT_EQ(pitches(*hand::left_hand(*dim, 0, 28, 60, settings())), (Pitches{36}));

  VoicingSettings octave = settings();
  octave.add_octave = 1;
  EXPECT_EQ(pitches(*hand::left_hand(*c, 0, 28, 60, octave)), (Pitches{36, 43, 48}));
  // The octave is the first to go when the note limit drops to 2, and the bass stays even at a
  // limit of 0.
  octave.max_notes = 2;
  EXPECT_EQ(pitches(*hand::left_hand(*c, 0, 28, 60, octave)), (Pitches{36, 43}));
  octave.max_notes = 0;
  EXPECT_EQ(pitches(*hand::left_hand(*c, 0, 28, 60, octave)), (Pitches{36}));
}

TEST(VoicingSearch, Cmaj7InversionZero) {
  const auto found = VoicingSearch::for_symbol("Cmaj7", settings());
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 4u);
  const VoicingCandidate* root_position = nullptr;
  for (const auto& c : *found) {
    // Results are ordered by cost, so root position is found by its inversion number, not by its
    // place in the list.
    if (c.inversion == 0) root_position = &c;
  }
  ASSERT_NE(root_position, nullptr);
  EXPECT_EQ(pitches(root_position->right), (Pitches{60, 64, 67, 71}));
  EXPECT_EQ(pitches(root_position->left), (Pitches{36, 43}));
  EXPECT_TRUE(root_position->missing.empty());
  EXPECT_EQ(root_position->covered, (std::vector<std::uint8_t>{0, 4, 7, 11}));
  // The right hand averages 262 / 4 = 65.5, which is 1.5 from 64, and 1.5 x 0.08 = 0.12. Spans of
  // 11 and 7 stay under their limits, nothing is missing and the inversion is 0.
  EXPECT_FLOAT_EQ(root_position->cost, 0.12f);
  EXPECT_EQ(root_position->chord, "Cmaj7");
  for (std::size_t i = 1; i < found->size(); ++i) EXPECT_LE((*found)[i - 1].cost, (*found)[i].cost);
}

TEST(VoicingSearch, InversionCountsAndResultLimits) {
  // A triad has three inversions; C13 has more tones but stops at kMaxInversions. A result limit
  // of 0 still yields one candidate.
  EXPECT_EQ(VoicingSearch::for_symbol("C", settings())->size(), 3u);
  EXPECT_EQ(VoicingSearch::for_symbol("C13", settings())->size(), 4u);
  VoicingSettings one = settings();
  one.max_results = 0;
  EXPECT_EQ(VoicingSearch::for_symbol("C13", one)->size(), 1u);
  one.max_results = 100;
  EXPECT_EQ(VoicingSearch::for_symbol("C13", one)->size(), 4u);
}

TEST(VoicingSearch, MissingShellTonesCost) {
  // Two right-hand notes cannot hold the whole shell of C7 (C E Bb).
  VoicingSettings two = settings(2);
  two.add_fifth = 0;
  const auto found = VoicingSearch::for_symbol("C7", two);
  ASSERT_TRUE(found.has_value());
  for (const auto& c : *found) {
    EXPECT_EQ(c.left.notes.size(), 1u);
    // The other cost terms cannot be negative, so 12 per missing tone is a lower bound.
    EXPECT_GE(c.cost, 12.0f * static_cast<float>(c.missing.size()));
  }
}

TEST(VoicingSearch, Errors) {
  VoicingSettings disjoint = settings();
  // 0 to 10 lies wholly below the keyboard's lowest key, 21, so nothing is left of the left range.
  disjoint.left = {0, 10};
  EXPECT_EQ(VoicingSearch::for_symbol("C", disjoint).error().kind, VoicingErrorKind::InvalidRange);
  VoicingSettings reversed = settings();
  reversed.right = {80, 70};
  EXPECT_EQ(VoicingSearch::for_symbol("C", reversed).error().kind, VoicingErrorKind::InvalidRange);
  VoicingSettings too_high = settings();
  too_high.keyboard = {21, 128};
  EXPECT_EQ(VoicingSearch::for_symbol("C", too_high).error().kind, VoicingErrorKind::InvalidRange);

  VoicingSettings no_e = settings();
  // The range itself is valid but holds no E (40 and 52 are outside), hence NoVoicing and not
  // InvalidRange.
  no_e.left = {41, 50};
  EXPECT_EQ(VoicingSearch::for_symbol("C/E", no_e).error().kind, VoicingErrorKind::NoVoicing);

  // A slash bass above the whole right range empties it.
  VoicingSettings low_right = settings();
  // The only G from 50 to 60 is 55, which is above the right hand's top of 52.
  low_right.left = {50, 60};
  low_right.right = {40, 52};
  EXPECT_EQ(VoicingSearch::for_symbol("C/G", low_right).error().kind, VoicingErrorKind::NoVoicing);

  const auto bad = VoicingSearch::for_symbol("H7", settings());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, VoicingErrorKind::Chord);
  EXPECT_EQ(harmony::message(bad.error().chord), "invalid root: H7");
}

TEST(VoicingSearch, SlashBassRaisesTheRightHand) {
  VoicingSettings s = settings();
  s.left = {28, 72};
  // The right range starts at 40, itself an E of the chord, so without the raise to the bass at 43
  // that key would be allowed.
  s.right = {40, 84};
  const auto found = VoicingSearch::for_symbol("C/G", s);
  ASSERT_TRUE(found.has_value());
  for (const auto& c : *found) {
    EXPECT_EQ(c.left.notes.front().pitch, 43);
    for (const VoicedNote& note : c.right.notes) EXPECT_GE(note.pitch, 43);
  }
}

TEST(Hand, CompactClosesWideHands) {
  const auto chord = harmony::ChordSymbol::parse("C13");
  const std::vector<std::uint8_t> tones = chord->tones;
  VoicingSettings wide = settings(8);
  const auto open = hand::voice_candidates(*chord, tones, 0, 48, 96, wide);
  wide.compact = 1;
  const auto closed = hand::voice_candidates(*chord, tones, 0, 48, 96, wide);
  ASSERT_EQ(open.size(), closed.size());
  bool moved = false;
  // Stays false here: the widest step in the open hand is 4 semitones, so compacting has nothing
  // to close.
  for (std::size_t i = 1; i < open.size(); ++i) moved |= open[i].pitch - open[i - 1].pitch > 14;
  EXPECT_EQ(pitches(HandVoicing::make(open)), (Pitches{60, 64, 67, 70, 74, 77, 81}));
  EXPECT_FALSE(moved);
  // A hand with a gap above 14 semitones is closed up as far as the range allows.
  const auto sus = harmony::ChordSymbol::parse("C5");
  // The tones are semitones above the root and are passed apart from the chord, so 19 sets up a
  // wide gap: 60 and 79 close to 60 and 67, and from 72 up, 91 comes down to 79.
  const std::vector<std::uint8_t> gap{0, 19};
  VoicingSettings c = settings(8);
  c.compact = 1;
  EXPECT_EQ(pitches(HandVoicing::make(hand::voice_candidates(*sus, gap, 0, 48, 96, c))), (Pitches{60, 67}));
  c.compact = 0;
  EXPECT_EQ(pitches(HandVoicing::make(hand::voice_candidates(*sus, gap, 0, 48, 96, c))), (Pitches{60, 79}));
  c.compact = 1;
  EXPECT_EQ(pitches(HandVoicing::make(hand::voice_candidates(*sus, gap, 0, 72, 96, c))), (Pitches{72, 79}));
}

}  // namespace
}  // namespace qz::voicing
