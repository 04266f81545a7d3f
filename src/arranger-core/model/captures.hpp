#pragma once
// The captures an accompaniment can carry: what a generation was made from,
// so that a later generation reproduces or locks it. Each capture ties the
// plan to a schema version; the Parts that build a capture also admit it
// again when a stored plan is validated.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "arranger-core/model/drum_kit.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/fretboard_reachability.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "arranger-core/model/keyboard_part.hpp"
#include "arranger-core/model/part_event.hpp"
#include "base/result.hpp"
#include "rhythm-core/timing/entry/clock.hpp"
#include "sequencer-core/model/performance.hpp"
#include "sequencer-core/model/song.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {

using SeedPair = std::array<std::uint64_t, 2>;  // bass, drums

struct SampledSeedCapture {
  static constexpr std::uint32_t kRevision = 1;
  static constexpr std::size_t kMaxSections = 512;

  SeedPair default_seeds{};  // of the plan-wide options
  std::map<std::string, SeedPair> seeds_by_section;
  std::uint32_t revision = kRevision;

  friend bool operator==(const SampledSeedCapture&, const SampledSeedCapture&) = default;
};

// The clock of one canonical chart source.
struct ChartSourceClock {
  std::vector<rhythm::MeterPoint> meter_points;
  std::uint32_t chart_meter_revision = 1;
  std::uint8_t chart_meter_policy = 2;  // 2: no chart pulse
  std::uint64_t source_start = 0;
  std::uint64_t source_end = 0;  // exclusive
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;

  friend bool operator==(const ChartSourceClock&, const ChartSourceClock&) = default;
};

struct ChartMeterCapture {
  static constexpr std::uint32_t kRevision = 1;

  std::vector<rhythm::MeterPoint> meter_points;     // of the performed chart
  std::map<std::string, ChartSourceClock> sources;  // the chart map, by section id
  std::uint32_t revision = kRevision;

  friend bool operator==(const ChartMeterCapture&, const ChartMeterCapture&) = default;
};

// What played controls are admitted against: the song and the ordinary
// plan's bass and drum events when the controls were prepared.
struct OrdinarySource {
  sequencer::Song song;
  std::vector<PartEvent> bass_events;
  std::vector<PartEvent> drum_events;

  friend bool operator==(const OrdinarySource&, const OrdinarySource&) = default;
};

// The played-control settings: what the played parts must stay playable
// with. An absent kit or hand leaves that part unchecked.
struct RhythmControls {
  static constexpr std::uint16_t kMaxPreparationMs = 32;

  std::optional<DrumKitProfile> drum_kit;
  float tempo_ceiling = 0.0f;                        // BPM
  std::uint16_t preparation_ms = kMaxPreparationMs;  // also the bass phrase release
  std::optional<FretboardLimits> fretboard_limits;

  friend bool operator==(const RhythmControls&, const RhythmControls&) = default;
};

// The captured played rhythm: its ordinary source, for every performed
// event the captured event it came from, and the controls it was admitted
// with. Never trusted as stored: validation admits it again.
struct RhythmCapture {
  static constexpr std::uint32_t kSchema = 1;

  OrdinarySource source;
  std::vector<std::uint64_t> bass_origins;
  std::vector<std::uint64_t> drum_origins;
  RhythmControls controls;
  std::uint32_t schema = kSchema;

  friend bool operator==(const RhythmCapture&, const RhythmCapture&) = default;
};

// The meter maps of the canonical guitar sources one composition captures,
// by source id: each is the map of the section song its score was built on,
// so the score's own clock. Sources taken from a stored capture have none.
using SourceClocks = std::map<std::string, rhythm::MeterMap>;

// The meter maps of a guitar capture one composition has just made: the
// performed song's, when the capture's score keeps that song's clock, and
// its composed sources'. A capture read from elsewhere has none and maps its
// own bars.
struct GuitarCaptureClocks {
  const rhythm::MeterMap* performed = nullptr;
  const SourceClocks* sources = nullptr;
};

// The captured guitar performance: the performed guitar score of the band,
// the canonical source scores it was assembled from (by section id) and
// the occurrences that place them on the performed timeline. Never trusted
// as stored: every reuse validates it and composes it again from its
// sources (guitar/capture.hpp).
struct GuitarCapture {
  static constexpr std::uint32_t kMaxRevision = 4;
  static constexpr std::size_t kMaxOccurrences = 512;
  static constexpr std::uint64_t kMaxSourceNotes = 65536;

  GuitarScore score;
  std::vector<sequencer::SectionOccurrence> occurrences;  // 1..=512
  std::map<std::string, CapturedSource> sources;          // at least one
  std::uint32_t revision = 1;                             // 1..=4
  bool fallback = false;                                  // exactly for revision 4

  friend bool operator==(const GuitarCapture&, const GuitarCapture&) = default;

  // The capture's own consistency; InvalidGenerationOptions on failure.
  // `clocks`, when given, are the maps of the composition that made it.
  [[nodiscard]] static Result<void, AccompanimentError> validate(const GuitarCapture& capture,
                                                                 const GuitarCaptureClocks* clocks = nullptr);
};

struct KeyboardCapture {
  static constexpr std::size_t kMaxSources = 512;

  std::vector<sequencer::SectionOccurrence> sources;
  std::vector<sequencer::PlaybackInstruction> controls;  // all plain, over timeline_length
  std::map<std::string, KeyboardPart> parts;             // by section id
  std::uint64_t timeline_length = 0;
  std::uint32_t plan_schema_version = 1;  // the plan's own version while attached
  std::uint16_t ticks_per_quarter = 0;

  friend bool operator==(const KeyboardCapture&, const KeyboardCapture&) = default;
};

}  // namespace qz::arranger
