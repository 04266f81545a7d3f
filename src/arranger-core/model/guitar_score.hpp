#pragma once
// The guitar score: every sounding note of a guitar part on its string and
// fret with onset, gate end and velocity, the gestures that group the notes,
// the chord fingerings (harmonic entries) they realise, the rest and
// instruction ranges, the song clock, the settings of each source and the
// stored physical admission computed again wherever the score is reused.
// Plain values owned by their holder; the planning ceiling is a pure
// function. Ticks are unsigned 64-bit ticks of the song's resolution.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arranger-core/fretboard/voicing.hpp"
#include "arranger-core/model/guitar_config.hpp"
#include "arranger-core/style/manifest.hpp"
#include "rhythm-core/timing/entry/clock.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {

using Tick = std::uint64_t;

struct HandPreparation {
  std::uint64_t from_entry = 0;
  std::uint64_t to_entry = 0;
  Tick release_tick = 0;
  Tick onset_tick = 0;  // plus the score length when the pair wraps
  Tick required_ticks = 0;
  std::uint8_t fret_shift = 0;
  std::uint8_t string_changes = 0;

  friend bool operator==(const HandPreparation&, const HandPreparation&) = default;
};

struct RoleOmission {
  static constexpr std::size_t kMaxRoleBytes = 1024;
  static constexpr std::size_t kMaxReasonBytes = 2048;

  std::string role;  // source identity of the entry whose role was left out
  std::string reason;
  Tick tick = 0;

  friend bool operator==(const RoleOmission&, const RoleOmission&) = default;
};

// Equal when every field is equal; `ceiling_tempo` compares as binary32,
// so a NaN never equals.
struct GuitarAdmission {
  std::optional<Tick> min_pick_recovery;
  std::vector<HandPreparation> preparations;
  std::vector<RoleOmission> omissions;
  std::uint64_t note_count = 0;
  std::uint64_t gesture_count = 0;
  std::uint32_t policy_revision = GuitarConfig::kCatalogRevision;
  float ceiling_tempo = 0.0f;
  std::uint8_t loops = 0;

  friend bool operator==(const GuitarAdmission&, const GuitarAdmission&) = default;
};

// The settings under which one source was planned.
struct SourceSettings {
  static constexpr std::uint8_t kNativePulse = 2;
  static constexpr std::uint8_t kNoAltMode = 3;

  StyleManifest manifest;
  std::optional<std::string> canonical_source;
  GuitarConfig config;
  std::int32_t chart_meter_revision = 1;
  std::uint8_t pulse_policy = kNativePulse;  // any other value: the chart pulse clock
  std::uint8_t alt_mode = kNoAltMode;        // 0 normal, 1 half, 2 double, 3 none
  std::uint8_t role = 0;

  friend bool operator==(const SourceSettings&, const SourceSettings&) = default;
};

struct ScoreRange {
  static constexpr std::uint8_t kNoChord = 0;
  static constexpr std::uint8_t kPreparationRest = 1;
  static constexpr std::uint8_t kDisabledSource = 2;
  static constexpr std::uint8_t kSilence = 3;

  Tick start = 0;
  Tick end = 0;  // exclusive
  std::uint8_t kind = kNoChord;

  friend bool operator==(const ScoreRange&, const ScoreRange&) = default;
};

// A string's part of a stored fingering: kind 0 muted, 1 open, 2 fretted.
struct FingeringSlot {
  static constexpr std::uint8_t kMuted = 0;
  static constexpr std::uint8_t kOpen = 1;
  static constexpr std::uint8_t kFretted = 2;

  std::uint8_t kind = kMuted;
  std::uint8_t fret = 0;

  friend bool operator==(FingeringSlot, FingeringSlot) = default;
};

struct StringTone {
  std::uint8_t present = 0;
  std::uint8_t pitch = 0;

  friend bool operator==(StringTone, StringTone) = default;
};

using EntryFingering = std::array<FingeringSlot, kGuitarStrings>;
using EntryTones = std::array<StringTone, kGuitarStrings>;

struct HarmonicEntry {
  static constexpr std::size_t kMaxTextBytes = 1024;

  std::string source_identity;
  std::string chord_text;
  std::vector<FingerPlacement> finger_placements;
  std::optional<std::string> canonical_source;
  Tick start = 0;
  Tick end = 0;
  std::uint64_t source = 0;
  std::uint64_t candidate_count = 0;
  std::uint64_t candidate_index = 0;
  EntryTones string_tones{};
  EntryFingering fingering{};
  std::optional<Barre> barre;
  std::uint8_t voicing_flag = 0;

  friend bool operator==(const HarmonicEntry&, const HarmonicEntry&) = default;
};

struct GuitarNote {
  std::string source_identity;
  std::optional<std::string> canonical_source;
  std::uint64_t id = 0;
  std::uint64_t origin_id = 0;
  Tick onset = 0;
  Tick gate_end = 0;
  std::uint64_t gesture = 0;
  std::uint64_t entry = 0;
  bool upstroke = false;
  std::uint8_t string = 0;
  std::uint8_t fret = 0;
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 0;

  friend bool operator==(const GuitarNote&, const GuitarNote&) = default;
};

struct GuitarGesture {
  static constexpr std::size_t kMaxNotes = 6;

  std::vector<std::uint64_t> notes;  // positions in the score's notes, strum order
  std::uint64_t id = 0;
  std::uint64_t entry = 0;
  Tick onset = 0;
  Tick last_onset = 0;
  bool upstroke = false;
  bool fill = false;

  friend bool operator==(const GuitarGesture&, const GuitarGesture&) = default;
};

// One guitar instruction span of the controlled harmony lane.
using LaneSpan = sequencer::PlaybackInstruction;

struct GuitarScore {
  static constexpr std::uint32_t kPlainSchema = 1;
  static constexpr std::uint32_t kInstructionSchema = 2;
  static constexpr std::uint32_t kChartPulseSchema = 3;

  GuitarAdmission admission;
  std::vector<rhythm::MeterPoint> meter_points;
  std::vector<LaneSpan> lane_spans;
  std::vector<std::shared_ptr<const SourceSettings>> sources;
  std::vector<GuitarNote> notes;
  std::vector<GuitarGesture> gestures;
  std::vector<HarmonicEntry> harmonic_entries;
  std::vector<ScoreRange> ranges;
  Tick length = 0;
  std::uint32_t schema_revision = kPlainSchema;
  std::uint32_t policy_revision = GuitarConfig::kCatalogRevision;
  float tempo = 120.0f;
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
  std::uint16_t ticks_per_quarter = 960;

  // Field by field; the source settings compare by value and the tempo as
  // binary32 (a NaN never equals).
  friend bool operator==(const GuitarScore& a, const GuitarScore& b);
};

// One canonical guitar source: its score on its own local timeline (tick 0
// is `source_start`), or none where the guitar is explicitly silent, and
// the configuration it was composed with (present exactly with a score in
// a band capture).
struct CapturedSource {
  std::optional<GuitarScore> score;
  Tick source_start = 0;
  Tick source_end = 0;  // exclusive
  std::optional<GuitarConfig> config;

  friend bool operator==(const CapturedSource&, const CapturedSource&) = default;
};

// Stored fingering slots of a voicing and back.
EntryFingering entry_fingering(const FrettedVoicing& voicing);
FrettedVoicing entry_voicing(const EntryFingering& fingering);

namespace planner {

// The lowest ceiling of `sources` under the score's policy, starting from
// `ceiling`; NaN values are skipped.
float clamp_candidate_tempo_ceiling(std::span<const std::shared_ptr<const SourceSettings>> sources,
                                    const GuitarScore& score, float ceiling);

}  // namespace planner

namespace admission {

// The ceiling of one source: its style's maximum tempo, capped under
// catalog planning at 320 BPM divided by the ALT TIME factor.
float source_ceiling_tempo(const SourceSettings& source, std::uint32_t policy_revision);

// The planning ceiling of the score's sources; the score's own tempo when it
// has none.
float planning_ceiling_tempo(const GuitarScore& score);

// ceil(ms x tempo x ticks per quarter / 60000) in binary64, saturated.
Tick ms_to_ceiling_ticks(std::uint64_t ms, float tempo, std::uint16_t ticks_per_quarter);

}  // namespace admission

}  // namespace qz::arranger
