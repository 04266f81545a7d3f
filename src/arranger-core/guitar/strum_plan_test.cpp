/*
 * Plans ordinary guitar parts end to end and checks the finished scores. A list of chord symbols
 * becomes a song of one-bar chords, and a part runs that song through recipe choice, fingerings,
 * strum plan and admission, keeping the score for the test to read. Its notes, gestures and ranges
 * mean something once planning has succeeded, so the tests assert that first. The metric refusals
 * are tested without a part, by calling the metric preparation directly and comparing the exact
 * messages.
 */
#include "arranger-core/guitar/strum_plan.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/fingerings.hpp"
#include "arranger-core/style/registry.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger {
namespace {

// Four quarters of 960 ticks. The waltz below uses 2880, three such quarters, for its bar.
constexpr Tick kBar = 3840;

const StyleManifest& style(std::string_view id) { return **registry::shared_registry().lookup(id); }

// Chord n covers [n * kBar, (n + 1) * kBar), so the third starts at 7680 and ends at 11520. The
// parse result is read without a test, which means the symbols passed in must parse.
sequencer::Song chart(const std::vector<std::string>& symbols) {
  sequencer::Song song;
  for (std::size_t n = 0; n < symbols.size(); ++n) {
    const auto parsed = harmony::ChordSymbol::parse(symbols[n]);
    sequencer::SongChord chord;
    chord.id = "chord-" + std::to_string(n + 1);
    chord.symbol = parsed->text;
    chord.root = parsed->root;
    chord.bass = parsed->bass;
    chord.quality = sequencer::chord_quality_code(parsed->quality);
    chord.start_tick = n * kBar;
    chord.length_ticks = kBar;
    song.chords.push_back(chord);
  }
  song.sections.push_back(sequencer::SongSection{"section-a", "A", 0, symbols.size() * kBar, 1.0f, 10});
  song.length_ticks = symbols.size() * kBar;
  song.tempo_bpm = 100.0f;
  return song;
}

// An ordinary (legacy) part planned end to end: fingerings, strum plan,
// then the admission every builder stores and checks again.
struct LegacyPart {
  std::string style_id;
  sequencer::Song song;
  GuitarConfig cfg;
  GuitarScore score;

  // Runs the stages in dependency order and returns the first error. `score` is emptied before it
  // is filled, so nothing from an earlier call stays in it.
  Result<void, GuitarError> plan() {
    const StyleManifest& manifest = style(style_id);
    const auto recipe = planner::select_catalog_guitar_recipe(manifest);
    if (!recipe) return std::unexpected(recipe.error());
    SourceSettings source;
    source.manifest = manifest;
    source.config = cfg;
    source.role = recipe->code;
    // Fingerings and millisecond bounds are worked out at the style's maximum tempo, while the
    // score keeps the song's own. A tick lasts longer at a slower tempo, so a gap with enough
    // ticks here is still long enough there.
    const float tempo = manifest.maximumBpm;
    auto entries = catalog::plan_harmonic_span_fingerings(song, cfg, false, tempo, 24, {});
    if (!entries) return std::unexpected(entries.error());
    score = GuitarScore{};
    score.sources.push_back(std::make_shared<const SourceSettings>(source));
    score.harmonic_entries = std::move(*entries);
    score.length = song.length_ticks;
    score.tempo = song.tempo_bpm;
    score.policy_revision = score.admission.policy_revision = GuitarConfig::kOrdinaryRevision;
    score.admission.loops = cfg.loops;
    // `params` refers to `cfg` and `song` instead of copying them; both are members and outlive
    // the call. `metric` stays null, so the plan prepares the metric fragments itself.
    const StrumPlanParams params{cfg,
                                 song,
                                 admission::ms_to_ceiling_ticks(cfg.min_gate_ms, tempo, song.ticks_per_quarter),
                                 admission::ms_to_ceiling_ticks(10, tempo, song.ticks_per_quarter),
                                 tempo,
                                 recipe->code};
    if (auto ok = build::build_strum_plan(score, params); !ok) return ok;
    // Admission is computed from the finished notes, then stored, then checked as stored. Taken
    // before the plan is built, it would describe a score without notes.
    auto verified = verify::verify_guitar_admission(score);
    if (!verified) return std::unexpected(verified.error());
    score.admission = *verified;
    return admission::check_stored_admission(score);
  }
};

TEST(StrumPlanTest, LegacyPartsAreAdmitted) {
  const struct {
    const char* style;
    std::vector<std::string> chords;
    std::uint8_t loops;
  } cases[] = {
      {"pop", {"C", "G", "Am", "F", "C", "G", "F", "C"}, 1},
      {"folk-rock", {"G", "C", "D", "G"}, 0},
      {"funk", {"E7", "A7", "E7", "B7"}, 1},
      {"bossa-nova", {"Am", "Dm", "E7", "Am"}, 0},
  };
  for (const auto& c : cases) {
    LegacyPart part{c.style, chart(c.chords), GuitarConfig{}, GuitarScore{}};
    part.cfg.loops = c.loops;
    part.cfg.seed = 11;
    const auto planned = part.plan();
    ASSERT_TRUE(planned.has_value()) << c.style << ": " << message(planned.error());
    EXPECT_FALSE(part.score.notes.empty());
    // Every chord gets at least one strum.
    for (std::size_t e = 0; e < part.score.harmonic_entries.size(); ++e) {
      EXPECT_TRUE(std::any_of(part.score.gestures.begin(), part.score.gestures.end(),
                              [&](const GuitarGesture& g) { return g.entry == e; }))
          << c.style << " entry " << e;
    }
    for (const auto& n : part.score.notes) {
      EXPECT_GE(n.velocity, 1);
      EXPECT_LE(n.velocity, 127);
    }
    // The same request plans the same score.
    LegacyPart again{c.style, chart(c.chords), part.cfg, GuitarScore{}};
    ASSERT_TRUE(again.plan().has_value());
    EXPECT_EQ(again.score.notes, part.score.notes) << c.style;
    EXPECT_EQ(again.score.admission, part.score.admission) << c.style;
  }
}

TEST(StrumPlanTest, LastEntryPreparesOnlyWhenLooping) {
  for (const std::uint8_t loops : {std::uint8_t{0}, std::uint8_t{1}}) {
    LegacyPart part{"pop", chart({"C", "G"}), GuitarConfig{}, GuitarScore{}};
    part.cfg.loops = loops;
    ASSERT_TRUE(part.plan().has_value());
    // The second chord ends at 2 * kBar = 7680, the end of the song. A rest ending there readies
    // the hand for the first chord again, which matters when the part loops.
    const bool last_rest = std::any_of(part.score.ranges.begin(), part.score.ranges.end(), [](const ScoreRange& r) {
      return r.kind == ScoreRange::kPreparationRest && r.end == 2 * kBar;
    });
    EXPECT_EQ(last_rest, loops == 1);
  }
}

TEST(StrumPlanTest, MetricFrameRefusals) {
  sequencer::Song waltz = chart({"C", "G"});
  waltz.time_signature = {3, 4};
  waltz.length_ticks = 2 * 2880;
  EXPECT_EQ(message(StrumPlan::prepare_metric_fragments(waltz).error()),
            "guitar currently supports phase-aware 4/4; encountered 3/4");

  sequencer::Song hold = chart({"C", "G"});
  hold.schema_version = 3;
  // Kind 1 is a hold, which the ordinary plan refuses; kind 3 in the next case is a silence, which
  // it accepts.
  hold.playback_instructions.push_back({0, 100, 1, sequencer::InstructionPart::Comping});
  EXPECT_EQ(message(StrumPlan::prepare_metric_fragments(hold).error()),
            "guitar control: comping Hold/Shot/SuppressAttacks need their explicit guitar gesture adapter; not "
            "discarded");

  sequencer::Song rest = chart({"C", "G"});
  rest.schema_version = 3;
  rest.playback_instructions.push_back({kBar, 2 * kBar, 3, sequencer::InstructionPart::Comping});
  const auto map = StrumPlan::prepare_metric_fragments(rest);
  ASSERT_TRUE(map.has_value()) << message(map.error());
}

TEST(StrumPlanTest, RestCoveringAChordLeavesItSilent) {
  LegacyPart part{"pop", chart({"C", "G"}), GuitarConfig{}, GuitarScore{}};
  part.song.schema_version = 3;
  part.song.playback_instructions.push_back({kBar, 2 * kBar, 3, sequencer::InstructionPart::Comping});
  part.cfg.loops = 0;
  ASSERT_TRUE(part.plan().has_value());
  // Entry 0 is the C bar. The rest spans the whole G bar, 3840 to 7680, so a note of entry 1 would
  // mean the rest was ignored.
  for (const auto& n : part.score.notes) EXPECT_EQ(n.entry, 0u);
}

}  // namespace
}  // namespace qz::arranger
