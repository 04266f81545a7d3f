/*
 * Exercises admission of played bass and drum instructions against a small ordinary song, checking
 * both the resulting events and the exact refusal texts. The helpers build one fixture: `ordinary`
 * supplies the captured source, `plan_of` derives a plan from it, and `unchecked` gives controls
 * with no hand or kit limits. Tests either call `admit_bass_controls` directly, which handles
 * drums as well, or go through `prepare_from_capture` to obtain a capture and then alter it to see
 * what validation refuses. Origins are indices into the fixture's event lists, so the order in
 * which `ordinary` pushes events matters to the expected values.
 */
#include "arranger-core/accompaniment/rhythm_controls.hpp"

#include <gtest/gtest.h>

#include "arranger-core/model/bass_codes.hpp"
#include "sequencer-core/drums/drum_piece.hpp"

namespace qz::arranger {
namespace {

using sequencer::InstructionPart;
using sequencer::PlaybackInstruction;

// Four beats of 960 ticks; four bars make a song of 15360 ticks. The tick numbers in the expected
// refusals follow from this, such as 4800 for bar 2, beat 2 (3840 + 960).
constexpr std::uint64_t kBar = 3840;
constexpr std::uint64_t kBeat = 960;

// C Am F G, a bar each, at 100 BPM in one section "section-a" (schema 3, so
// it may carry instructions).
sequencer::Song four_bars(std::vector<PlaybackInstruction> instructions = {}) {
  auto song = sequencer::Song::four_chord_session({"C", "Am", "F", "G"}, 100.0f);
  EXPECT_TRUE(song.has_value());
  song->schema_version = 3;
  song->playback_instructions = std::move(instructions);
  return *song;
}

// `chord` counts from 1, so bar 1 passes 1 and gets "chord-1". The velocity of 90 is relied on
// later, where an edit to 91 must be noticed.
PartEvent bass(std::uint64_t start, std::uint64_t length, std::uint8_t pitch, BassNoteRole role, int chord) {
  PartEvent e;
  e.start = start;
  e.length = length;
  e.pitch = pitch;
  e.velocity = 90;
  e.role = static_cast<std::uint8_t>(role);
  e.chord_id = "chord-" + std::to_string(chord);
  e.section_id = "section-a";
  e.section_kind = 10;
  return e;
}

// The length of 120 ticks is shorter than the strike spans used in the drum tests, so a copied hit
// keeps 120 rather than being clipped to the span.
PartEvent drum(std::uint64_t start, sequencer::DrumPiece piece, std::uint8_t velocity = 100) {
  PartEvent e;
  e.start = start;
  e.length = 120;
  e.velocity = velocity;
  e.role = static_cast<std::uint8_t>(piece);
  e.section_id = "section-a";
  e.section_kind = 10;
  return e;
}

// Per bar: a root on beat 1 and a fifth on beat 3 (two beats each); a kick
// and a closed hi-hat on beat 1 and a snare on beat 2.
OrdinarySource ordinary(std::vector<PlaybackInstruction> instructions = {}) {
  // Bar b, counted from 0, holds bass events 2b (root) and 2b + 1 (fifth), and drum events 3b
  // (kick), 3b + 1 (hi-hat) and 3b + 2 (snare). Tests edit events by these indices and expect them
  // as origins, so adding or reordering a push shifts both.
  OrdinarySource s;
  s.song = four_bars(std::move(instructions));
  const std::uint8_t roots[] = {36, 45, 41, 43};
  for (int b = 0; b < 4; ++b) {
    const std::uint64_t at = static_cast<std::uint64_t>(b) * kBar;
    s.bass_events.push_back(bass(at, 2 * kBeat, roots[b], BassNoteRole::Root, b + 1));
    s.bass_events.push_back(
        bass(at + 2 * kBeat, 2 * kBeat, static_cast<std::uint8_t>(roots[b] + 7), BassNoteRole::Fifth, b + 1));
    s.drum_events.push_back(drum(at, sequencer::DrumPiece::Kick));
    s.drum_events.push_back(drum(at, sequencer::DrumPiece::ClosedHiHat));
    s.drum_events.push_back(drum(at + kBeat, sequencer::DrumPiece::Snare));
  }
  return s;
}

// No physical checks: the admission alone.
RhythmControls unchecked() {
  // The ceiling equals the song's 100 BPM, the lowest value admission accepts for it; raising the
  // fixture's tempo alone would make these tests fail on the ceiling.
  RhythmControls c;
  c.tempo_ceiling = 100.0f;
  return c;
}

// Copies the clock fields from the song because preparation refuses a plan whose clock differs
// from it.
Accompaniment plan_of(const OrdinarySource& s) {
  Accompaniment plan;
  plan.tempo = s.song.tempo_bpm;
  plan.ticks_per_quarter = s.song.ticks_per_quarter;
  plan.time_signature = s.song.time_signature;
  plan.timeline_length = s.song.length_ticks;
  plan.bass_events = s.bass_events;
  plan.drum_events = s.drum_events;
  return plan;
}

// Takes part and kind first, while the instruction itself starts with its ticks. Kinds as the
// tests use them: 0 continues a hold, 1 is a sustained strike, 2 is ignored, 3 cuts, 4 is a plain
// strike, and 5 appears only as a refused drum hold.
PlaybackInstruction played(InstructionPart part, std::uint8_t kind, std::uint64_t start, std::uint64_t end) {
  return {start, end, kind, part};
}

// Success yields the text "admitted", so one string comparison covers both outcomes and a failure
// prints the actual reason.
std::string refusal(const OrdinarySource& s, const RhythmControls& c = unchecked()) {
  auto admitted = rhythm_controls::admit_bass_controls(s, c);
  return admitted ? std::string("admitted") : message(admitted.error());
}

TEST(RhythmControls, WithoutPlayedPartsThePlanStands) {
  // Comping instructions alone play neither bass nor drums.
  const OrdinarySource s = ordinary({played(InstructionPart::Comping, 4, 0, kBeat)});
  auto prepared = rhythm_controls::prepare_from_capture(s.song, plan_of(s), unchecked());
  ASSERT_TRUE(prepared.has_value()) << message(prepared.error());
  // No capture is made when nothing was played; the plan's events pass through with identity
  // origins, 0 to 7 for the eight bass notes.
  EXPECT_FALSE(prepared->capture.has_value());
  EXPECT_EQ(prepared->admission.bass_events, s.bass_events);
  EXPECT_EQ(prepared->admission.drum_events, s.drum_events);
  EXPECT_EQ(prepared->admission.bass_origins, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(RhythmControls, PreparationRefusals) {
  const OrdinarySource s = ordinary({played(InstructionPart::Bass, 4, 0, kBeat)});
  Accompaniment other_clock = plan_of(s);
  other_clock.tempo = 101.0f;
  EXPECT_EQ(message(rhythm_controls::prepare_from_capture(s.song, other_clock, unchecked()).error()),
            "rhythm control source: source song and ordinary score clocks differ");
  // 1000 BPM also differs from the song's 100, yet the range error is expected: the plan is
  // validated before the clocks are compared.
  Accompaniment invalid = plan_of(s);
  invalid.tempo = 1000.0f;
  EXPECT_EQ(message(rhythm_controls::prepare_from_capture(s.song, invalid, unchecked()).error()),
            "rhythm control source: invalid song model: accompaniment tempo must be finite and in 20..=320 BPM");
  auto prepared = rhythm_controls::prepare_from_capture(s.song, plan_of(s), unchecked());
  ASSERT_TRUE(prepared.has_value());
  ASSERT_TRUE(prepared->capture.has_value());
  // A valid performed plan: it carries the capture and the admitted bass, while the drums stay
  // ordinary because no drum instruction was given. Validating it first shows that the refusal
  // below comes from the capture it carries, not from a malformed plan.
  Accompaniment performed = plan_of(s);
  performed.schema_version = 5;
  performed.bass_events = prepared->admission.bass_events;
  performed.rhythm_capture = *prepared->capture;
  ASSERT_TRUE(Accompaniment::validate(performed).has_value());
  EXPECT_EQ(message(rhythm_controls::prepare_from_capture(s.song, performed, unchecked()).error()),
            "rhythm control source: prepare controls from the captured ordinary source, not an already performed "
            "score");
}

TEST(RhythmControls, BassStrikesAndHolds) {
  // A sustained strike held on by a continuation: one event from the root
  // of chord 1; the captured root inside the span goes, the fifth stays.
  auto held = rhythm_controls::admit_bass_controls(
      ordinary({played(InstructionPart::Bass, 1, 0, kBeat), played(InstructionPart::Bass, 0, kBeat, 2 * kBeat)}),
      unchecked());
  ASSERT_TRUE(held.has_value()) << message(held.error());
  ASSERT_GE(held->bass_events.size(), 2u);
  const PartEvent& first = held->bass_events[0];
  EXPECT_EQ(first.start, 0u);
  // The strike covers 0 to 960 and the continuation 960 to 1920, merged into one note of 1920
  // ticks. The fifth starts exactly there and so is left whole.
  EXPECT_EQ(first.length, 2 * kBeat);
  EXPECT_EQ(first.pitch, 36);
  EXPECT_EQ(first.accent, 1);
  EXPECT_EQ(first.role, static_cast<std::uint8_t>(BassNoteRole::Sustain));
  EXPECT_EQ(first.articulation, static_cast<std::uint8_t>(BassArticulation::Sustain));
  EXPECT_EQ(held->bass_events[1].start, 2 * kBeat);
  EXPECT_EQ(held->bass_origins.front(), 0u);
  // One played note borrowing origin 0 plus the seven captured notes that remain.
  EXPECT_EQ(held->bass_origins.size(), 8u);

  struct Case {
    const char* name;
    std::vector<PlaybackInstruction> instructions;
    std::string_view text;
  };
  // A continuation must start on the very tick where a sustained strike ends, so a gap of one tick
  // is enough to refuse. A plain strike cannot be continued, and an ignored instruction in between
  // breaks the link. The reported tick is the continuation's start, not the strike's.
  const Case cases[] = {
      {"disconnected",
       {played(InstructionPart::Bass, 1, 0, kBeat), played(InstructionPart::Bass, 0, kBeat + 1, 2 * kBeat)},
       "Bass control at tick 961: hold continuation is disconnected from its preceding strike"},
      {"after a plain strike",
       {played(InstructionPart::Bass, 4, 0, kBeat), played(InstructionPart::Bass, 0, kBeat, 2 * kBeat)},
       "Bass control at tick 960: hold continuation has no performed preceding strike"},
      {"alone",
       {played(InstructionPart::Bass, 0, kBeat, 2 * kBeat)},
       "Bass control at tick 960: hold continuation has no performed preceding strike"},
      {"after an ignored one",
       {played(InstructionPart::Bass, 1, 0, kBeat), played(InstructionPart::Bass, 2, kBeat, 2 * kBeat),
        played(InstructionPart::Bass, 0, 2 * kBeat, 3 * kBeat)},
       "Bass control at tick 1920: hold continuation has no performed preceding strike"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(ordinary(c.instructions)), c.text) << c.name;
}

TEST(RhythmControls, BassStrikesBorrowTheRootAttack) {
  // Chord 1 has an octave first and a root later: the root is borrowed.
  OrdinarySource s = ordinary({played(InstructionPart::Bass, 4, kBeat, 2 * kBeat)});
  // The octave comes earlier, so choosing by time alone would give pitch 48. It lasts one beat to
  // end where the strike begins, leaving it at index 0 and the strike at index 1.
  s.bass_events[0] = bass(0, kBeat, 48, BassNoteRole::Octave, 1);
  s.bass_events[1] = bass(2 * kBeat, 2 * kBeat, 36, BassNoteRole::Root, 1);
  auto admitted = rhythm_controls::admit_bass_controls(s, unchecked());
  ASSERT_TRUE(admitted.has_value()) << message(admitted.error());
  EXPECT_EQ(admitted->bass_events[1].start, kBeat);
  EXPECT_EQ(admitted->bass_events[1].pitch, 36);
  EXPECT_EQ(admitted->bass_origins[1], 1u);

  // Only fifths and thirds under chord 2.
  OrdinarySource thin = ordinary({played(InstructionPart::Bass, 4, kBar + kBeat, kBar + 2 * kBeat)});
  // Event 2 is the root of bar 2; with its role changed, only a third and a fifth remain, and
  // neither may be borrowed.
  thin.bass_events[2].role = static_cast<std::uint8_t>(BassNoteRole::Third);
  EXPECT_EQ(refusal(thin), "Bass control at tick 4800: the active harmony has no captured root/slash-bass attack");

  // A strike where no chord sounds.
  OrdinarySource gap = ordinary({played(InstructionPart::Bass, 4, 3 * kBar + kBeat, 3 * kBar + 2 * kBeat)});
  // The last chord now covers 11520 to 12480, and the strike begins at 12480. A chord's end is
  // exclusive, so that tick already has no harmony.
  gap.song.chords.back().length_ticks = kBeat;
  EXPECT_EQ(refusal(gap), "Bass control at tick 12480: an instruction strike needs concrete captured harmony");
}

TEST(RhythmControls, BassStaysMonophonic) {
  // A played strike cuts the ordinary note it lands on.
  auto cut =
      rhythm_controls::admit_bass_controls(ordinary({played(InstructionPart::Bass, 4, kBeat, 2 * kBeat)}), unchecked());
  ASSERT_TRUE(cut.has_value()) << message(cut.error());
  // The captured root ran from 0 to 1920; the strike at 960 shortens it to 960 instead of removing
  // it.
  EXPECT_EQ(cut->bass_events[0].length, kBeat);
  EXPECT_EQ(cut->bass_events[1].start, kBeat);
  // Two ordinary notes that overlap refuse the whole admission.
  OrdinarySource overlapping = ordinary({played(InstructionPart::Bass, 4, 3 * kBar, 3 * kBar + kBeat)});
  // The root now ends at 2880, past the fifth's start at 1920. The strike sits in bar 4, far from
  // the overlap, so the refusal shows that the whole captured bass is checked, not just the notes
  // near a strike.
  overlapping.bass_events[0].length = 3 * kBeat;
  EXPECT_EQ(refusal(overlapping), "rhythm control source: captured ordinary bass is not monophonic");
  // A cut instruction ends a note early.
  auto ended =
      rhythm_controls::admit_bass_controls(ordinary({played(InstructionPart::Bass, 4, 2 * kBar, 2 * kBar + kBeat),
                                                     played(InstructionPart::Bass, 3, kBeat / 2, kBeat)}),
                                           unchecked());
  ASSERT_TRUE(ended.has_value()) << message(ended.error());
  // The cut at tick 480 shortens the root from 1920 to 480. It is listed after the bar 3 strike,
  // so instructions need not arrive in time order.
  EXPECT_EQ(ended->bass_events[0].length, kBeat / 2);
}

TEST(RhythmControls, DrumStrikesCopyTheCoherentEntry) {
  // Only the first instruction sounds; kinds 2 and 3 add no hits. None of the twelve captured hits
  // survives beside the copies, unlike the bass, where untouched notes stay.
  auto admitted = rhythm_controls::admit_bass_controls(
      ordinary({played(InstructionPart::Drums, 4, kBeat / 2, kBeat), played(InstructionPart::Drums, 2, kBar, kBar + 1),
                played(InstructionPart::Drums, 3, 2 * kBar, 2 * kBar + 1)}),
      unchecked());
  ASSERT_TRUE(admitted.has_value()) << message(admitted.error());
  // Kick and hi-hat of bar 1 at the strike, shorter of span and captured length.
  ASSERT_EQ(admitted->drum_events.size(), 2u);
  for (const PartEvent& e : admitted->drum_events) {
    EXPECT_EQ(e.start, kBeat / 2);
    EXPECT_EQ(e.length, 120u);
    EXPECT_EQ(e.accent, 1);
  }
  // The snare, index 2, falls a beat later than the kick and hi-hat and is not part of the entry
  // that gets copied.
  EXPECT_EQ(admitted->drum_origins, (std::vector<std::uint64_t>{0, 1}));
  // The bass was not played: kept as captured.
  EXPECT_EQ(admitted->bass_events, ordinary().bass_events);

  // Kind 1 is a valid strike for bass but counts as a hold for drums, so it is refused along with
  // 0 and 5.
  for (std::uint8_t hold : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{5}}) {
    EXPECT_EQ(refusal(ordinary({played(InstructionPart::Drums, hold, kBeat, 2 * kBeat)})),
              "Drums control at tick 960: a drum hold needs an explicit sustained/roll articulation; it cannot "
              "invent repeated strokes")
        << int{hold};
  }
  // Fill and silent hits form no entry.
  OrdinarySource fills = ordinary({played(InstructionPart::Drums, 4, kBar + kBeat, kBar + 2 * kBeat)});
  for (PartEvent& e : fills.drum_events) {
    if (e.start >= kBar && e.start < 2 * kBar) e.fill = 1;
  }
  // The kick of bar 2 stops being a fill but becomes silent, so both reasons for exclusion are
  // covered in a single bar.
  fills.drum_events[3].fill = 0;
  fills.drum_events[3].articulation = kDrumSilent;
  EXPECT_EQ(refusal(fills), "Drums control at tick 4800: the active source bar has no captured coherent drum entry");
}

TEST(RhythmControls, TempoCeilingAndPreparation) {
  const OrdinarySource s = ordinary({played(InstructionPart::Bass, 4, 0, kBeat)});
  const std::string refused =
      "rhythm control source: control admission needs the actual tempo ceiling and at most32ms preparation";
  RhythmControls c = unchecked();
  // Both upper limits, 320 BPM and 32 ms, are inclusive; one step beyond either is refused.
  c.tempo_ceiling = 320.0f;
  c.preparation_ms = 32;
  EXPECT_EQ(refusal(s, c), "admitted");
  c.preparation_ms = 33;
  EXPECT_EQ(refusal(s, c), refused);
  c.preparation_ms = 32;
  // 99 lies below the song's own 100 BPM and 320.5 above the range. NaN makes ordered comparisons
  // false, so a check that merely looks for values below or above the bounds would let it through.
  for (float ceiling : {99.0f, 320.5f, std::numeric_limits<float>::quiet_NaN()}) {
    c.tempo_ceiling = ceiling;
    EXPECT_EQ(refusal(s, c), refused) << ceiling;
  }
  c.tempo_ceiling = 100.0f;
  c.fretboard_limits = FretboardLimits{};
  c.fretboard_limits->hand_width_frets = 0;
  auto invalid = FretboardLimits::validate(*c.fretboard_limits);
  ASSERT_FALSE(invalid.has_value());
  // The limits' own validation error comes out unchanged, without the control source prefix.
  EXPECT_EQ(refusal(s, c), message(invalid.error()));
}

TEST(RhythmControls, CapturedEventChecks) {
  OrdinarySource s = ordinary({played(InstructionPart::Bass, 4, 0, kBeat)});
  s.bass_events[1].velocity = 0;  // a silent bass note is fine
  // Velocity 0 is accepted for a drum only together with the silent articulation; clearing that
  // articulation below makes the same event invalid.
  s.drum_events[0].velocity = 0;
  s.drum_events[0].articulation = kDrumSilent;
  EXPECT_TRUE(rhythm_capture::check_captured_events(s).has_value());
  s.drum_events[0].articulation = 0;
  EXPECT_EQ(message(rhythm_capture::check_captured_events(s).error()),
            "rhythm control source: invalid captured drum event");
  s = ordinary();
  // Event 3 starts at 5760, so with 15360 ticks it would end at 21120, beyond the song's 15360.
  s.bass_events[3].length = 4 * kBar;
  EXPECT_EQ(message(rhythm_capture::check_captured_events(s).error()),
            "rhythm control source: invalid captured bass event");
  s = ordinary();
  // Identical, overlapping notes pass here: this step checks the events singly and their number,
  // while monophony is enforced later, during admission. Exactly 65536 events are allowed and one
  // more is refused.
  s.bass_events.assign(kMaxRhythmEvents, bass(0, 1, 36, BassNoteRole::Root, 1));
  EXPECT_TRUE(rhythm_capture::check_captured_events(s).has_value());
  s.bass_events.push_back(s.bass_events.back());
  EXPECT_EQ(message(rhythm_capture::check_captured_events(s).error()),
            "rhythm control exceeds its bounded event/work admission");
}

TEST(RhythmCapture, AdmittedAgainFromScratch) {
  const OrdinarySource s = ordinary({played(InstructionPart::Bass, 4, kBeat, 2 * kBeat),
                                     played(InstructionPart::Drums, 4, kBar + kBeat / 2, kBar + kBeat)});
  auto prepared = rhythm_controls::prepare_from_capture(s.song, plan_of(s), unchecked());
  ASSERT_TRUE(prepared.has_value()) << message(prepared.error());
  ASSERT_TRUE(prepared->capture.has_value());
  const RhythmCapture& capture = *prepared->capture;
  EXPECT_TRUE(rhythm_capture::check_capture_schema(capture).has_value());

  RhythmCapture later = capture;
  later.schema = 2;
  EXPECT_EQ(message(rhythm_capture::check_capture_schema(later).error()),
            "rhythm control source: unsupported rhythm playback capture schema");
  // Altering either side of the binding, the stored instructions or a stored origin, gives the
  // same refusal, since the repeated admission no longer reproduces what was recorded.
  later = capture;
  later.source.song.playback_instructions.clear();
  EXPECT_EQ(message(rhythm_capture::check_capture_schema(later).error()),
            "rhythm control source: captured rhythm control/origin binding differs");
  later = capture;
  later.bass_origins[0] = 5;
  EXPECT_EQ(message(rhythm_capture::check_capture_schema(later).error()),
            "rhythm control source: captured rhythm control/origin binding differs");

  // The plan that carries it: validation admits it again.
  Accompaniment performed = plan_of(s);
  // Both event lists must come from the admission, because validation compares the plan's events
  // with what the capture yields. Changing a single velocity is enough to fail.
  performed.schema_version = 5;
  performed.bass_events = prepared->admission.bass_events;
  performed.drum_events = prepared->admission.drum_events;
  performed.rhythm_capture = capture;
  EXPECT_TRUE(Accompaniment::validate(performed).has_value());
  Accompaniment edited = performed;
  edited.bass_events[0].velocity = 91;
  EXPECT_EQ(message(Accompaniment::validate(edited).error()),
            "invalid song model: rhythm control source: performed rhythm events differ from captured instructions");
  edited = performed;
  // Only the capture's song changes; the plan keeps 100 BPM, so their clocks disagree.
  edited.rhythm_capture->source.song.tempo_bpm = 101.0f;
  EXPECT_EQ(message(Accompaniment::validate(edited).error()),
            "invalid song model: rhythm control source: captured rhythm clock differs from its plan");

  // The current song: title and schema version do not count.
  sequencer::Song current = s.song;
  current.title = "renamed";
  current.schema_version = 4;
  EXPECT_TRUE(rhythm_capture::check_song_unchanged(capture, current).has_value());
  const std::string changed =
      "rhythm control source: captured rhythm harmony/sections/controls differ from current performed song";
  // Starts again from the captured song before each edit, so that one difference alone causes each
  // refusal. A shift of one tick in a chord or an instruction already counts.
  current = s.song;
  current.chords[1].start_tick += 1;
  EXPECT_EQ(message(rhythm_capture::check_song_unchanged(capture, current).error()), changed);
  current = s.song;
  current.sections[0].end_tick -= kBar;
  EXPECT_EQ(message(rhythm_capture::check_song_unchanged(capture, current).error()), changed);
  current = s.song;
  current.playback_instructions[0].end_tick += 1;
  EXPECT_EQ(message(rhythm_capture::check_song_unchanged(capture, current).error()), changed);
}

TEST(RhythmControls, PlayableUnderTheHandsAndTheKit) {
  const OrdinarySource s =
      ordinary({played(InstructionPart::Bass, 1, 0, kBeat), played(InstructionPart::Bass, 0, kBeat, 2 * kBeat),
                played(InstructionPart::Drums, 4, kBeat / 2, kBeat),
                played(InstructionPart::Drums, 4, 2 * kBar, 2 * kBar + kBeat)});
  RhythmControls c = unchecked();
  c.fretboard_limits = FretboardLimits{30, 60, 8, 18, 4, 12, BassPluckMode::Fingerstyle, 1};
  c.drum_kit = DrumKitProfile::default_profile();
  auto admitted = rhythm_controls::admit_bass_controls(s, c);
  ASSERT_TRUE(admitted.has_value()) << message(admitted.error());
  ASSERT_TRUE(admitted->bass_solution.has_value());
  // Fingerings and strokes match the events that remain after the playability step, one for each,
  // so code that drops an event must drop its entry as well.
  EXPECT_EQ(admitted->bass_solution->fingerings.size(), admitted->bass_events.size());
  ASSERT_TRUE(admitted->drum_plan.has_value());
  EXPECT_EQ(admitted->drum_plan->strokes.size(), admitted->drum_events.size());
  // The limb plan is a witness: it checks again against the played drums.
  EXPECT_TRUE(
      planning::verify_drum_kit_plan(*c.drum_kit, s.song, admitted->drum_events, c.tempo_ceiling, *admitted->drum_plan)
          .has_value());
}

}  // namespace
}  // namespace qz::arranger
