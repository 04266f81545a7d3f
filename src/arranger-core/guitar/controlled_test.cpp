#include "arranger-core/guitar/controlled.hpp"

#include <gtest/gtest.h>

#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/builder.hpp"
#include "arranger-core/guitar/strike.hpp"
#include "arranger-core/guitar/test_charts.hpp"
#include "arranger-core/guitar/timeline.hpp"

namespace qz::arranger {
namespace {

using namespace guitar_testing;

GuitarConfig catalog_config() {
  GuitarConfig config;
  config.revision = GuitarConfig::kCatalogRevision;
  config.seed = 11;
  return config;
}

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
  for (const auto& [id, symbols] : {std::pair{std::string("verse"), verse}, std::pair{std::string("chorus"), chorus}}) {
    b.performed.sections.push_back(sequencer::SongSection{id, id, at, at + 4 * kBar, 1.0f, 10});
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      b.performed.chords.push_back(chord(id + "-" + std::to_string(i + 1), symbols[i], at + i * kBar, kBar));
    }
    auto score = builder::build_catalog_score(section_chart(symbols, id), style(style_id), catalog_config(), 0,
                                              nullptr, 1, SourceSettings::kNativePulse);
    EXPECT_TRUE(score.has_value()) << message(score.error());
    b.sources[id] = CapturedSource{std::move(*score), at, at + 4 * kBar, catalog_config()};
    b.occurrences.push_back({id, id, at, at + 4 * kBar, at, at + 4 * kBar, 0});
    at += 4 * kBar;
  }
  return b;
}

sequencer::PlaybackInstruction comping(Tick start, Tick end, std::uint8_t kind) {
  return {start, end, kind, sequencer::InstructionPart::Comping};
}

bool strikes_at(const GuitarScore& s, Tick t) {
  return std::any_of(s.gestures.begin(), s.gestures.end(), [&](const GuitarGesture& g) { return g.onset == t; });
}

// No gesture starts inside [start, end) except one exactly at `start`
// when the span is a strike.
bool attacks_only_at_start(const GuitarScore& s, Tick start, Tick end) {
  return std::none_of(s.gestures.begin(), s.gestures.end(),
                      [&](const GuitarGesture& g) { return g.onset > start && g.onset < end; });
}

TEST(ControlledGuitar, CompingInstructionsShapeThePart) {
  constexpr Tick kStart = kBar;           // Am, bar 2
  constexpr Tick kEnd = kBar + 2 * 960;   // half a bar
  for (const char* id : {"pop", "rock", "funk", "reggae"}) {
    for (const std::uint8_t kind : std::initializer_list<std::uint8_t>{1, 2, 3, 4, 5}) {
      SCOPED_TRACE(std::string(id) + " kind " + std::to_string(kind));
      Band b = band(id);
      b.performed.playback_instructions = {comping(kStart, kEnd, kind)};
      // A silence alone takes the plain assembly road; here it rides with a
      // shot on the first beat.
      if (kind == 3) b.performed.playback_instructions.insert(b.performed.playback_instructions.begin(), comping(0, 960, 4));
      const auto score = assembly::compose_controlled_guitar(b.performed, b.sources, b.occurrences, true, false);
      ASSERT_TRUE(score.has_value()) << message(score.error());
      EXPECT_TRUE(admission::check_stored_admission(*score).has_value());
      EXPECT_EQ(score->schema_revision, GuitarScore::kInstructionSchema);
      ASSERT_FALSE(score->lane_spans.empty());
      EXPECT_TRUE(attacks_only_at_start(*score, kStart, kEnd));
      switch (kind) {
        case 1:
        case 4:
        case 5: {
          ASSERT_TRUE(strikes_at(*score, kStart));
          const auto strike = std::find_if(score->gestures.begin(), score->gestures.end(),
                                           [&](const GuitarGesture& g) { return g.onset == kStart; });
          const GuitarNote& first = score->notes[strike->notes.front()];
          if (kind == 1) {
            EXPECT_LE(first.gate_end, kEnd);
            EXPECT_GT(first.gate_end, kStart + 960);
          }
          if (kind == 4) {
            EXPECT_LE(first.gate_end, kStart + 960);  // a short gate
          }
          break;
        }
        case 2:
          EXPECT_FALSE(strikes_at(*score, kStart));
          break;
        case 3:
          EXPECT_FALSE(strikes_at(*score, kStart));
          for (const GuitarNote& n : score->notes) EXPECT_FALSE(n.onset >= kStart && n.onset < kEnd);
          break;
        default:
          break;
      }
      // Composed again, the same part.
      const auto again = assembly::compose_controlled_guitar(b.performed, b.sources, b.occurrences, true, false);
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(*again, *score);
    }
  }
}

}  // namespace
}  // namespace qz::arranger
