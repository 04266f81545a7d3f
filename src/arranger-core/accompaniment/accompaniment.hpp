#pragma once
// The accompaniment: the generated band plan of one song. It holds the
// per-section choices, the performed section occurrences, the bass and drum
// events and the optional captures that record what the generation was made
// from. Every producer validates its result and every consumer validates a
// stored plan again before using it (`Accompaniment::validate`); validation
// never changes the plan.
//
// Schema versions tie features to the version that introduced them: 1 plain,
// 2 sections and occurrences, 3 guitar capture, 4 sampled seeds and slow
// practice, 5 rhythm capture, 6 chart meter capture. While a keyboard capture
// is attached the record's own field reads 7 and the plan's version is kept
// in the capture.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arranger-core/model/captures.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/model/part_event.hpp"
#include "arranger-core/model/rhythm_control_error.hpp"
#include "arranger-core/style/catalog.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/result.hpp"
#include "rhythm-core/timing/entry/clock.hpp"
#include "rhythm-core/timing/entry/time_signature.hpp"
#include "sequencer-core/model/performance.hpp"
#include "sequencer-core/model/song.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {

using sequencer::SectionOccurrence;

inline constexpr std::uint32_t kKeyboardCaptureSchemaVersion = 7;

// Per-section style and options; the section's options take the place of
// the plan-wide ones for everything done per section.
struct SectionSettings {
  std::string style_id;
  std::optional<StyleManifest> style_manifest;
  GenerationOptions generation_options;

  friend bool operator==(const SectionSettings&, const SectionSettings&) = default;
};

struct Accompaniment {
  static constexpr float kMinTempo = sequencer::SongLimits::kMinTempo;
  static constexpr float kMaxTempo = sequencer::SongLimits::kMaxTempo;
  static constexpr std::uint16_t kMinTicksPerQuarter = 24;
  static constexpr std::uint16_t kMaxTicksPerQuarter = 9600;
  static constexpr std::uint32_t kMaxSampledRevision = 3;
  static constexpr std::uint32_t kMaxSampledLaw = 3;

  std::uint32_t schema_version = 1;
  float tempo = 120.0f;
  rhythm::TimeSignature time_signature{4, 4};
  std::uint16_t ticks_per_quarter = 480;
  std::uint64_t timeline_length = 0;
  GenreFamily genre_family = GenreFamily::Rock;
  std::optional<TimbreProfile> timbre;
  GenerationOptions generation_options;
  std::optional<std::uint32_t> sampled_performance_revision;
  std::optional<ChartMeterCapture> chart_meter_capture;
  std::optional<std::string> style_id;
  std::optional<StyleManifest> style_manifest;
  std::optional<SampledSeedCapture> sampled_seeds;
  std::optional<RhythmCapture> rhythm_capture;
  std::map<std::string, SectionSettings> section_settings;
  std::map<std::string, std::uint32_t> sampled_performance_laws;
  std::vector<SectionOccurrence> occurrences;
  std::vector<PartEvent> bass_events;
  std::vector<PartEvent> drum_events;
  std::optional<GuitarCapture> guitar_capture;
  std::optional<KeyboardCapture> keyboard_capture;
  std::vector<std::string> notices;

  friend bool operator==(const Accompaniment&, const Accompaniment&) = default;

  // The full check, rules in order; the first failure is returned.
  // `clocks`, when given, are the maps of the composition that made the
  // plan's guitar capture.
  [[nodiscard]] static Result<void, AccompanimentError> validate(const Accompaniment& plan,
                                                                 const GuitarCaptureClocks* clocks = nullptr);
  // The guitar capture's own check, then its agreement with the plan that
  // carries it: version, clock, chart meter capture and the guitar each
  // section asks for.
  [[nodiscard]] static Result<void, AccompanimentError> validate_guitar_capture(
      const GuitarCapture& capture, const Accompaniment& plan, const GuitarCaptureClocks* clocks = nullptr);

  // Removes the keyboard capture (the plan version returns to
  // `schema_version`) and resets the keys settings of the plan-wide and of
  // every section's options.
  static void strip_keyboard_capture(Accompaniment& plan);

  // The plan's meter map over the given meter points; a timeline error
  // becomes InvalidGenerationOptions.
  [[nodiscard]] static Result<rhythm::MeterMap, AccompanimentError> meter_map(
      const Accompaniment& plan, std::span<const rhythm::MeterPoint> points);

  // The plan version: the keyboard capture's while one is attached.
  static std::uint32_t plan_version(const Accompaniment& plan);

  static bool uses_slow_practice(const Accompaniment& plan);
  // (bass seed, drum seed) of a section.
  static SeedPair section_seeds(const Accompaniment& plan, std::string_view section_id);
  // The plan without rhythm, keyboard or guitar capture.
  static Accompaniment ordinary_copy(const Accompaniment& plan);

  // The plan against the rhythm capture it carries: the same clock, a valid
  // ordinary plan under it, and the capture admitted again reproduces the
  // plan's bass and drum events.
  [[nodiscard]] static Result<void, RhythmControlError> check_rhythm_capture(const RhythmCapture& capture,
                                                                             const Accompaniment& plan);

  // With a seed capture: schema 4 (5 with a rhythm capture, 6 with a chart
  // meter capture), revision 1 and exactly one entry per section setting.
  [[nodiscard]] static Result<void, AccompanimentError> check_sampled_seeds(const Accompaniment& plan);
};

// `sampled_performance_laws` from (section id, law) pairs; a later pair for
// an id replaces an earlier one.
std::map<std::string, std::uint32_t> sampled_laws_from_pairs(
    std::span<const std::pair<std::string, std::uint32_t>> pairs);

// The per-section plan under `section_id`. The caller guarantees the key;
// a missing one is an internal invariant violation and ends the process.
const Accompaniment& section_plan_at(const std::map<std::string, Accompaniment>& plans, std::string_view section_id);

namespace compose {

// The previous plan made reusable for a generation that composes a new
// guitar part.
Accompaniment strip_guitar_from_previous_plan(const Accompaniment& plan);

}  // namespace compose

namespace meter_capture {

// A copy of the plan at plan version 6 carrying a new chart meter capture
// (the song's meter points, the chart map, revision 1), validated and
// checked against the song. On any error the copy is dropped; the plan
// itself is never changed.
[[nodiscard]] Result<Accompaniment, AccompanimentError> attach_chart_capture(
    const Accompaniment& plan, const sequencer::Song& song, const std::map<std::string, ChartSourceClock>& chart_map);

}  // namespace meter_capture

namespace section_plan {

// The chart pulse rule: a present chart meter capture is judged by its own
// check (meter_capture::capture_chart_meter); without one, no schema 6 and
// no chart meter policy anywhere.
[[nodiscard]] Result<void, AccompanimentError> check_chart_pulse_capture(const Accompaniment& plan);

// The section's style: its captured manifest, else the shared registry's,
// validated and with the entry's id.
[[nodiscard]] Result<StyleManifest, AccompanimentError> resolve_section_style(const SectionSettings& settings);

}  // namespace section_plan

}  // namespace qz::arranger
