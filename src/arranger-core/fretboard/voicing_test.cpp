/*
 * Pins down three parts of the voicing code: validation of a shape against the open strings, the
 * assignment of four fingers and an optional barre, and the search for playable chords. Most tests
 * run a table of small cases and use the case name as the failure text, so a failing row can be
 * told from its neighbours. The search tests share one C major request and change a field or two
 * at a time. They check properties that hold for the full list of candidates, such as order,
 * prefix equality and outline, rather than listing expected shapes.
 */
#include "arranger-core/fretboard/voicing.hpp"

#include <gtest/gtest.h>

namespace qz::arranger {
namespace {

constexpr OpenPitches kStandard{40, 45, 50, 55, 59, 64};
// Shapes below read from the lowest-pitched string to the highest, so {X, F(3), F(2), O, F(1), O}
// is the chord diagram x-3-2-0-1-0.
const StringFret X = StringFret::muted();
const StringFret O = StringFret::open();
StringFret F(std::uint8_t n) { return StringFret::fretted(n); }

// In the third case the pitch is 120 + 12 = 132, past 127, although fret 12 itself is in range.
// The fourth fails with every string muted, so open pitches are checked even where nothing sounds.
// The last has two bad strings: index 0 holds fret 25 and index 1 holds fret 0, and the message
// must be the one for index 0.
TEST(FrettedVoicingTest, ValidationMessagesFirstStringDecides) {
  const struct {
    OpenPitches open;
    FrettedVoicing voicing;
    const char* expected;
  } cases[] = {
      {kStandard, {{X, F(0), O, O, O, O}}, "Fret zero must be represented as Open"},
      {kStandard, {{F(25), X, X, X, X, X}}, "A fret exceeds the instrument range"},
      {{40, 45, 50, 55, 59, 120}, {{X, X, X, X, X, F(12)}}, "A fretted pitch exceeds MIDI 127"},
      {{128, 45, 50, 55, 59, 64}, {{X, X, X, X, X, X}}, "An open-string pitch exceeds MIDI 127"},
      {kStandard, {{F(25), F(0), X, X, X, X}}, "A fret exceeds the instrument range"},
  };
  for (const auto& c : cases) {
    const auto result = FrettedVoicing::validate(c.open, c.voicing);
    ASSERT_FALSE(result.has_value()) << c.expected;
    EXPECT_EQ(message(result.error()), c.expected);
  }
  // A default shape mutes all six strings. That is valid and gives six empty pitches, not an
  // error.
  const auto silent = FrettedVoicing::validate(kStandard, FrettedVoicing{});
  ASSERT_TRUE(silent.has_value());
  for (const auto& p : silent->sounding) EXPECT_FALSE(p.has_value());
  const auto c_major = FrettedVoicing::validate(kStandard, {{X, F(3), F(2), O, F(1), O}});
  ASSERT_TRUE(c_major.has_value());
  // The sounding pitch is the open pitch plus the fret: 45 + 3 = 48 on index 1, and plain 55 on
  // the open string at index 3.
  EXPECT_EQ(c_major->sounding[1], 48);
  EXPECT_EQ(c_major->sounding[3], 55);
  EXPECT_TRUE(RealizedVoicing::check_ranges(*c_major).has_value());
  // String 0 is muted here, so giving it pitch 40, though a legal MIDI number, makes the two
  // arrays disagree.
  RealizedVoicing broken = *c_major;
  broken.sounding[0] = 40;
  EXPECT_EQ(RealizedVoicing::check_ranges(broken).error(),
            "String frets and sounding pitches disagree or exceed their range");
}

// The capo raises the open pitches before the frets are added, so fret 3 on the 45 string gives 45
// + 2 + 3 = 50 and an open 40 string gives 42. An empty list of records succeeds with an empty
// result.
TEST(FrettedVoicingTest, ValidateAllRaisesByCapoAndStopsAtFirstError) {
  const std::vector<FrettedVoicing> records{{{X, F(3), F(2), O, F(1), O}}, {{O, O, O, O, O, O}}};
  const auto realized = FrettedVoicing::validate_all(kStandard, 2, records);
  ASSERT_TRUE(realized.has_value());
  ASSERT_EQ(realized->size(), 2u);
  EXPECT_EQ((*realized)[0].sounding[1], 50);  // A string with capo 2, fret 3
  EXPECT_EQ((*realized)[1].sounding[0], 42);
  EXPECT_TRUE(FrettedVoicing::validate_all(kStandard, 0, {})->empty());
  // The first record is good and the other two are both bad, with different messages, which shows
  // that record order decides the error.
  const std::vector<FrettedVoicing> broken{records[0], {{F(0), X, X, X, X, X}}, {{F(25), X, X, X, X, X}}};
  EXPECT_EQ(message(FrettedVoicing::validate_all(kStandard, 0, broken).error()),
            "Fret zero must be represented as Open");
}

// Placements carry string numbers, not indices: index 1 becomes string 6 - 1 = 5. Each entry is
// {string, fret, finger}, and the list runs from string 5 down to 2 while the finger numbers rise
// with the fret.
TEST(FingeringTest, OpenChordFingersInFretOrder) {
  // x-3-2-0-1-0 written from string 6 to 1.
  const auto hand = fingering::assign_fingers({{X, F(3), F(2), O, F(1), O}}, true);
  ASSERT_TRUE(hand.has_value());
  const std::vector<FingerPlacement> expected{{5, 3, 3}, {4, 2, 2}, {2, 1, 1}};
  EXPECT_EQ(hand->placements, expected);
  EXPECT_EQ(hand->fingers_used, 3u);
  EXPECT_FALSE(hand->barre.has_value());
}

TEST(FingeringTest, BarreRules) {
  // Six strings at fret 1 would take six single fingers, more than the four there are, so without
  // a barre no fingering exists; with one, finger 1 covers them all.
  const FrettedVoicing all_first{{F(1), F(1), F(1), F(1), F(1), F(1)}};
  const auto barre = fingering::assign_fingers(all_first, true);
  ASSERT_TRUE(barre.has_value());
  EXPECT_EQ(barre->barre, (Barre{1, 6, 1}));
  EXPECT_EQ(barre->fingers_used, 1u);
  EXPECT_FALSE(fingering::assign_fingers(all_first, false).has_value());

  // F major barre: 1-3-3-2-1-1.
  const auto f_major = fingering::assign_fingers({{F(1), F(3), F(3), F(2), F(1), F(1)}}, true);
  ASSERT_TRUE(f_major.has_value());
  EXPECT_EQ(f_major->barre, (Barre{1, 6, 1}));
  // The barre counts as one finger, and the notes at frets 3, 3 and 2 take three more.
  EXPECT_EQ(f_major->fingers_used, 4u);

  // Each shape can be held with single fingers as well, so a hand is always expected and only the
  // barre is in question. The two "four apart" shapes differ mainly in string 4: held at fret 5 it
  // allows the barre, but left open it would be pressed down by one.
  const struct {
    const char* name;
    FrettedVoicing voicing;
    bool barre;
  } cases[] = {
      // strings 4 and 2 at fret 2, string 3 muted between: two apart, no barre
      {"two apart muted between", {{X, X, F(2), X, F(2), X}}, false},
      {"two apart higher between", {{X, X, F(2), F(3), F(2), X}}, false},
      // strings 6 and 2 at the lowest fret, four apart
      {"four apart", {{F(3), X, F(5), F(5), F(3), X}}, true},
      {"four apart open between", {{F(3), X, O, F(5), F(3), X}}, false},
  };
  for (const auto& c : cases) {
    const auto hand = fingering::assign_fingers(c.voicing, true);
    ASSERT_TRUE(hand.has_value()) << c.name;
    EXPECT_EQ(hand->barre.has_value(), c.barre) << c.name;
  }
}

// Starting point for the search tests. Fields not set here keep their defaults: frets 0 to 12, a
// span of 4, at least three sounding strings and 24 results.
VoicingSearchRequest c_major_request() {
  VoicingSearchRequest r;
  r.allowed_pitch_classes = {0, 4, 7};
  r.required_pitch_classes = {0, 4, 7};
  r.root_pitch_class = 0;
  return r;
}

// The numeric cases step just outside a limit: fret 25 against 24, span 9 against 8, 0 and 7
// strings against 1 to 6, 0 and 257 results against 1 to 256. An open pitch of 116 plus the
// default highest fret of 12 gives 128, one past MIDI 127.
TEST(VoicingSearchTest, BoundsAndMaterialRefusals) {
  const struct {
    const char* name;
    void (*change)(VoicingSearchRequest&);
    const char* expected;
  } cases[] = {
      {"highest 25", [](VoicingSearchRequest& r) { r.highest_fret = 25; }, "Invalid physical voicing search bounds"},
      {"span 9", [](VoicingSearchRequest& r) { r.max_fret_span = 9; }, "Invalid physical voicing search bounds"},
      {"strings 0", [](VoicingSearchRequest& r) { r.min_sounding_strings = 0; },
       "Invalid physical voicing search bounds"},
      {"strings 7", [](VoicingSearchRequest& r) { r.min_sounding_strings = 7; },
       "Invalid physical voicing search bounds"},
      {"results 0", [](VoicingSearchRequest& r) { r.max_results = 0; }, "Invalid physical voicing search bounds"},
      {"results 257", [](VoicingSearchRequest& r) { r.max_results = 257; }, "Invalid physical voicing search bounds"},
      {"open too high", [](VoicingSearchRequest& r) { r.open_pitches[5] = 116; },
       "Invalid physical voicing search bounds"},
      {"pin below window",
       [](VoicingSearchRequest& r) {
         r.lowest_fret = 3;
         r.pins[0] = StringFret::fretted(2);
       },
       "A pinned fret lies outside the hand window"},
      {"required outside", [](VoicingSearchRequest& r) { r.required_pitch_classes.push_back(10); },
       "Required notes are outside the allowed material"},
  };
  for (const auto& c : cases) {
    VoicingSearchRequest r = c_major_request();
    c.change(r);
    const auto outcome = search::search_fretted_voicings(r);
    ASSERT_FALSE(outcome.has_value()) << c.name;
    EXPECT_EQ(outcome.error(), c.expected) << c.name;
  }
  VoicingSearchRequest slash = c_major_request();
  slash.required_pitch_classes.push_back(11);
  slash.bass_pitch_class = 11;  // C/B: the bass covers a required class
  EXPECT_TRUE(search::search_fretted_voicings(slash).has_value());
}

TEST(VoicingSearchTest, FindsEasyOpenChordFirstAndIsRepeatable) {
  const auto a = search::search_fretted_voicings(c_major_request());
  ASSERT_TRUE(a.has_value());
  ASSERT_FALSE(a->candidates.empty());
  EXPECT_FALSE(a->exhausted);
  EXPECT_LE(a->candidates.size(), 24u);
  // Equal scores may stand next to each other, so the check is for non-descending order, not
  // strict order.
  for (std::size_t i = 1; i < a->candidates.size(); ++i) EXPECT_LE(a->candidates[i - 1].score, a->candidates[i].score);
  const auto& best = a->candidates.front();
  EXPECT_EQ(best.difficulty, VoicingDifficulty::Easy);
  // Every candidate sounds C, E and G and only those.
  for (const auto& c : a->candidates) {
    // The classes come in string order, so a copy is sorted first. Equality with {0, 4, 7} also
    // proves that there are no duplicates.
    std::vector<std::uint8_t> sorted = c.pitch_classes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::uint8_t>{0, 4, 7}));
  }
  const auto b = search::search_fretted_voicings(c_major_request());
  // Compares the whole outcome, including the node and assignment counts, so the two runs must
  // take equally long paths and not just agree on the chords.
  EXPECT_EQ(*a, *b);

  VoicingSearchRequest one = c_major_request();
  one.max_results = 1;
  const auto single = search::search_fretted_voicings(one);
  ASSERT_EQ(single->candidates.size(), 1u);
  EXPECT_EQ(single->candidates.front(), best);
}

// However few results are asked for, they are the first of the longest
// list: the search keeps the best by one total order, and what it skips
// once its list is full could not have entered it.
TEST(VoicingSearchTest, FewerResultsAreTheFirstOfMore) {
  const auto request = [](std::vector<std::uint8_t> allowed, std::vector<std::uint8_t> required, std::uint8_t root,
                          bool inner_mutes, bool barre) {
    VoicingSearchRequest r;
    r.allowed_pitch_classes = std::move(allowed);
    r.required_pitch_classes = std::move(required);
    r.root_pitch_class = root;
    r.allow_inner_mutes = inner_mutes;
    r.allow_barre = barre;
    return r;
  };
  const VoicingSearchRequest requests[] = {
      c_major_request(),
      request({0, 4, 7, 11, 2}, {4, 11}, 0, true, true),      // Cmaj9
      request({9, 1, 4, 7, 10}, {1, 7, 10}, 9, false, true),  // A7b9
      request({2, 5, 9, 0, 7}, {5, 0}, 2, true, false),       // Dm11
      request({7, 11, 2, 5, 4}, {11, 5, 4}, 7, true, true),   // G13
  };
  for (std::size_t q = 0; q < std::size(requests); ++q) {
    VoicingSearchRequest all = requests[q];
    all.max_results = 256;
    const auto longest = search::search_fretted_voicings(all);
    ASSERT_TRUE(longest.has_value());
    for (const std::size_t k : {1u, 3u, 8u, 24u}) {
      VoicingSearchRequest few = requests[q];
      few.max_results = k;
      const auto first = search::search_fretted_voicings(few);
      ASSERT_TRUE(first.has_value());
      // The full list may itself be shorter than k, in which case both runs must return the same
      // short list.
      const std::size_t n = std::min(k, longest->candidates.size());
      ASSERT_EQ(first->candidates.size(), n) << q << " " << k;
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(first->candidates[i], longest->candidates[i]) << q << " " << k;
      // Skipping hopeless shapes must not change how many complete assignments are counted,
      // whatever the list length. The node count is left out of the comparison.
      EXPECT_EQ(first->complete_assignments, longest->complete_assignments);
    }
  }
}

TEST(VoicingSearchTest, SlashBassAndMelodyShapeTheOutline) {
  VoicingSearchRequest r = c_major_request();
  r.bass_pitch_class = 7;  // C/G
  const auto outcome = search::search_fretted_voicings(r);
  ASSERT_FALSE(outcome->candidates.empty());
  for (const auto& c : outcome->candidates) {
    // Starts at the top of the MIDI range so that the first sounding string replaces it. The bass
    // is taken as the lowest pitch, not as the lowest string index.
    std::uint8_t low = 127;
    for (const auto& p : c.sounding) {
      if (p) low = std::min(low, *p);
    }
    EXPECT_EQ(low % 12, 7);
  }
  VoicingSearchRequest m = c_major_request();
  // The melody is an exact pitch, not a class: 67 has class 7, but 55 or 79 on top would not do.
  m.melody_pitch = 67;
  const auto melody = search::search_fretted_voicings(m);
  ASSERT_FALSE(melody->candidates.empty());
  for (const auto& c : melody->candidates) {
    std::uint8_t high = 0;
    for (const auto& p : c.sounding) {
      if (p) high = std::max(high, *p);
    }
    EXPECT_EQ(high, 67);
  }
}

TEST(VoicingSearchTest, AssignmentBudgetMarksOutcomeExhausted) {
  // Every pitch class on a wide window with inner mutes: far more complete
  // assignments than the budget allows.
  VoicingSearchRequest r;
  for (std::uint8_t pc = 0; pc < 12; ++pc) r.allowed_pitch_classes.push_back(pc);
  r.allow_inner_mutes = true;
  r.min_sounding_strings = 1;
  r.highest_fret = 24;
  r.max_fret_span = 8;
  r.max_results = 256;
  const auto outcome = search::search_fretted_voicings(r);
  // Running out of budget is a success with a flag, and the count must stop exactly at the limit
  // while the result list is full.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->exhausted);
  EXPECT_EQ(outcome->complete_assignments, search::kMaxCompleteAssignments);
  EXPECT_EQ(outcome->candidates.size(), 256u);
}

TEST(VoicingSearchTest, CancellationIsPolledAndReported) {
  int polls = 0;
  // Says stop on the second call only. The final count of 2 proves that the search does not ask
  // again after being told to stop, and that cancelling gives an error instead of a partial
  // outcome.
  const search::CancelCheck stop = [&] { return ++polls == 2; };
  const auto outcome = search::search_fretted_voicings(c_major_request(), stop);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "Voicing search cancelled");
  EXPECT_EQ(polls, 2);
}

}  // namespace
}  // namespace qz::arranger
