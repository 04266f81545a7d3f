/*
 * Drives the bass admission gate with short hand-built lines and checks what it accepts, what it
 * refuses and in which words. Small builders supply a song, notes and limits that are valid by
 * default, so a test changes just the value it is about. Admission may rewrite the line it is
 * given, so tests build a fresh copy before a call or compare the line afterwards. The lower-level
 * steps (phrase limits, contour rules, pitch transfer) are called directly, and the last test
 * compares admissions on fresh threads with a run of admissions on one thread.
 */
#include "arranger-core/catalog_reachability/admission.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace qz::arranger {
namespace {

// At 480 ticks per quarter in 4/4 a bar is 1920 ticks, so a length of 1920 holds the four quarter
// notes of `line()`. The default tempo is also the floor for the planning ceiling: a ceiling below
// 100 is refused.
sequencer::Song song_of(std::uint64_t length, float tempo = 100.0f) {
  sequencer::Song song;
  song.title = "t";
  song.time_signature = {4, 4};
  song.ticks_per_quarter = 480;
  song.length_ticks = length;
  song.tempo_bpm = tempo;
  return song;
}

// The length of 400 leaves an 80-tick gap before a note on the next quarter, so neighbouring notes
// never overlap.
PartEvent bass(std::uint64_t start, std::uint8_t pitch, BassNoteRole role = BassNoteRole::Root,
               BassArticulation articulation = BassArticulation::Finger) {
  PartEvent e;
  e.start = start;
  e.length = 400;
  e.pitch = pitch;
  e.velocity = 90;
  e.role = static_cast<std::uint8_t>(role);
  e.articulation = static_cast<std::uint8_t>(articulation);
  return e;
}

// The release of 32 ms and gate of 50 percent lie inside the accepted ranges, 0 to 1000 and 1 to
// 100, so a refusal under these limits has another cause.
PlayabilityLimits limits() {
  PlayabilityLimits l;
  l.phrase_release_ms = 32;
  l.electric = FretboardLimits{30, 60, 8, 18, 4, 12, BassPluckMode::Fingerstyle, 1};
  l.acoustic = FretboardLimits{35, 70, 10, 28, 3, 12, BassPluckMode::Fingerstyle, 1};
  l.retained_gate_percent = 50;
  return l;
}

std::vector<PartEvent> line() { return {bass(0, 36), bass(480, 43), bass(960, 45), bass(1440, 40)}; }

TEST(CatalogAdmission, AdmitsAPlayableLineAndKeepsIt) {
  const auto song = song_of(1920);
  auto written = line();
  auto record = catalog_reachability::admit(song, BassKind::Finger, written, line(), 160.0f, limits());
  ASSERT_TRUE(record) << message(record.error());
  ASSERT_TRUE(record->has_value());
  EXPECT_EQ(written, line());
  EXPECT_EQ((*record)->solution.fingerings.size(), 4u);
  EXPECT_TRUE((*record)->changed_pitches.empty());
  EXPECT_EQ((*record)->limits.pick, 0);
  // A synth bass is never solved.
  auto odd = std::vector<PartEvent>{bass(0, 20)};
  // The empty reference and the 500 BPM ceiling would each refuse a solved bass. Success without a
  // record shows that the synth case is decided before either is looked at.
  auto synth = catalog_reachability::admit(song, BassKind::Synth, odd, {}, 500.0f, limits());
  ASSERT_TRUE(synth);
  EXPECT_FALSE(synth->has_value());
}

TEST(CatalogAdmission, Refusals) {
  const auto song = song_of(1920);
  auto reference = line();
  reference[2].length = 10;  // lengths may differ
  auto written = line();
  EXPECT_TRUE(catalog_reachability::admit(song, BassKind::Finger, written, reference, 160.0f, limits()));
  // The written pitch here is 45. The message counts events from zero, so the third note is
  // reported as event 2.
  reference[2].pitch = 47;
  written = line();
  auto changed = catalog_reachability::admit(song, BassKind::Finger, written, reference, 160.0f, limits());
  ASSERT_FALSE(changed);
  EXPECT_EQ(message(changed.error()), "maximum-tempo bass reference changes the written score at input event 2");
  // One value above the 320 cap, one that is not a number and one below the song's 100 BPM. NaN
  // needs its own case because ordered comparisons with it are false, so a plain "greater than"
  // test would let it pass.
  for (const float ceiling : {320.5f, NAN, 99.0f}) {
    written = line();
    auto r = catalog_reachability::admit(song, BassKind::Finger, written, line(), ceiling, limits());
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()),
              "catalog Finger bass (Fingerstyle) is not reachable: invalid fretboard policy: maximum planning tempo "
              "must cover the active clock and be at most 320 BPM");
  }
  written = line();
  written[1].articulation = static_cast<std::uint8_t>(BassArticulation::Pick);
  // The line serves as its own reference, which rules out the changed-score refusal and leaves the
  // mixed attacks as the cause.
  auto mixed = catalog_reachability::admit(song, BassKind::Finger, written, written, 160.0f, limits());
  ASSERT_FALSE(mixed);
  EXPECT_EQ(message(mixed.error()),
            "finger bass mixes sampled finger and pick attacks; an explicit technique-change policy is required");
  EXPECT_EQ(written[0], line()[0]);  // untouched
}

TEST(CatalogAdmission, PhraseLimitsAreChecked) {
  BassHandLimits hand;
  auto events = line();
  // Each pair breaks one bound: a release of 1001 with a good gate, then gates of 0 and 101 with a
  // release of 0, which is itself allowed.
  for (const auto& [release, gate] : {std::pair<std::uint16_t, std::uint8_t>{1001, 50}, {0, 0}, {0, 101}}) {
    auto r = playability::solve_bass_fretboard(hand, song_of(1920), events, 100.0f, release, gate);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "phrase release must be 0..=1000 ms and retained gate 1..=100 percent");
  }
}

TEST(CatalogAdmission, ContourRules) {
  // An approach moved three semitones from its target, and one two away.
  std::vector<PartEvent> written{bass(0, 38, BassNoteRole::Approach), bass(480, 40)};
  FretboardSolution solution;
  // Ties the two fingerings to written events 0 and 1 at ticks 0 and 480. Both lines below have
  // this shape, so one solution serves them.
  solution.fingerings = {{0, 0, 0, {}}, {1, 1, 480, {}}};
  auto far = written;
  // The approach stays at 38, so the distance grows from 2 to 41 - 38 = 3, one past the limit.
  far[1].pitch = 41;
  auto v = admission::classify_bass_motion(written, far, solution);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->rule, "an approach resolving within two semitones");
  EXPECT_EQ(v->interval, 3);
  EXPECT_FALSE(admission::classify_bass_motion(written, written, solution));
  // A written octave realised as a unison.
  std::vector<PartEvent> octave{bass(0, 28), bass(480, 40, BassNoteRole::Octave)};
  auto flat = octave;
  // Written 28 to 40 is 12 semitones; realised 28 to 28 is 0.
  flat[1].pitch = 28;
  v = admission::classify_bass_motion(octave, flat, solution);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->rule, "the written octave interval");
}

TEST(CatalogAdmission, AdmittedCandidatesTakeTheRealisedPitchOnly) {
  std::vector<PartEvent> written{bass(0, 36), bass(480, 43, BassNoteRole::Fifth, BassArticulation::Pick),
                                 bass(960, 45)};
  std::vector<PartEvent> realised{bass(480, 31), bass(960, 45)};
  realised[0].length = 5;
  for (const BassKind kind : {BassKind::Acoustic, BassKind::Pick}) {
    // Positions index `written`, while `realised` is read in step with them: position 1 takes
    // pitch 31 and position 2 takes 45.
    const auto out = catalog_reachability::collect_admitted_candidates({1, 2}, realised, written, kind);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].pitch, 31);
    EXPECT_EQ(out[0].length, 400u);  // the written length
    EXPECT_EQ(out[0].role, static_cast<std::uint8_t>(BassNoteRole::Fifth));
    EXPECT_EQ(out[0].articulation, static_cast<std::uint8_t>(kind == BassKind::Acoustic ? BassArticulation::Finger
                                                                                        : BassArticulation::Pick));
    EXPECT_EQ(out[1], written[2]);
  }
}

struct Admitted {
  std::vector<PartEvent> written;
  std::optional<AdmissionRecord> record;
  std::string refusal;
  bool same_storage = false;  // the line left in the storage it came in
};

Admitted admit_line(const sequencer::Song& song, const std::vector<PartEvent>& line) {
  Admitted out{line, std::nullopt, {}};
  // Taken after the copy into `out` and before admission, so a later difference means that
  // admission swapped the buffer instead of writing into it.
  const PartEvent* const storage = out.written.data();
  auto r = catalog_reachability::admit(song, BassKind::Finger, out.written, line, 240.0f, limits());
  out.same_storage = out.written.data() == storage;
  if (!r) {
    out.refusal = message(r.error());
  } else if (r->has_value()) {
    out.record = std::move(**r);
  }
  return out;
}

// The searches' copies of a line keep their storage on the thread for the
// next admission, and the line keeps its own: lines admitted one after
// another, a long one with texts first, each come out as on a thread of
// their own, in the storage they came in.
TEST(CatalogAdmission, EachAdmissionOnAThreadAsIfItWereTheFirst) {
  // Long enough for the 200-note line: its last note starts at 95520 and ends at 95920 of 96000
  // ticks. The four-note lines use the same song.
  const auto song = song_of(480 * 200);
  std::vector<PartEvent> long_line;
  for (std::uint64_t k = 0; k < 200; ++k) {
    PartEvent e = bass(480 * k, k % 2 != 0 ? 43 : 36);
    e.chord_id = "chord-" + std::to_string(k + 1);
    e.section_id = "verse";
    long_line.push_back(std::move(e));
  }
  // A leap past the hand's reach, taken an octave down: held notes try the
  // whole line with octave moves first, the others the phrased search.
  std::vector<PartEvent> leap{bass(0, 36), bass(480, 55), bass(960, 45), bass(1440, 40)};
  std::vector<PartEvent> held = leap;
  for (PartEvent& e : held) e.articulation = static_cast<std::uint8_t>(BassArticulation::Legato);
  // The long line comes back at the end, so it also runs after shorter lines have used the
  // thread's storage.
  const std::vector<std::vector<PartEvent>> lines = {long_line, held, leap, line(), long_line};

  std::vector<Admitted> alone(lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Joining at once runs the threads one at a time and keeps the captured `k` and `alone` valid.
    // A new thread starts with fresh thread-local storage, which makes each result a clean
    // baseline.
    std::thread([&] { alone[k] = admit_line(song, lines[k]); }).join();
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const Admitted after = admit_line(song, lines[k]);
    EXPECT_EQ(after.refusal, alone[k].refusal) << k;
    EXPECT_EQ(after.written, alone[k].written) << k;
    EXPECT_TRUE(after.same_storage && alone[k].same_storage) << k;
    // Must stop the test on a mismatch, since the lines below read `alone[k].record` whenever
    // `after.record` is set.
    ASSERT_EQ(after.record.has_value(), alone[k].record.has_value()) << k;
    if (!after.record) continue;
    EXPECT_EQ(after.record->solution, alone[k].record->solution) << k;
    EXPECT_EQ(after.record->changed_pitches, alone[k].record->changed_pitches) << k;
  }
  // Indices 1 and 2 are `held` and `leap`. Without this check the comparisons above would also
  // pass if both runs refused these lines or moved no pitch.
  for (const std::size_t k : {1u, 2u}) {
    ASSERT_TRUE(alone[k].record) << k << ": " << alone[k].refusal;
    EXPECT_FALSE(alone[k].record->changed_pitches.empty()) << k;
  }
}

}  // namespace
}  // namespace qz::arranger
