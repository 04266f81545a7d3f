#pragma once
// Chart meter composition: one canonical chart source composed on the
// written meters of its own bars. Every written bar is split into the beat
// groups of its chart meter; the bass plays the catalog line on that clock
// with doubled eighth-note pulses and is placed on it, the drums play the
// catalog score on the plain clock with fills every fourth written bar and
// at each section end, humanised on the clock and held to the drummer's
// recovery; the bass must be reachable at the style's maximum tempo. Only
// catalog styles compose this way, and only plain requests: no ALT TIME,
// slow practice, keyboard, guitar or locks (those belong to the capture
// adapters around it).
//
// Flows in: the source song, the style id and registry, the options, the
// chart meter revision and policy. Flows out: a validated plan with its
// clock copies and bass admission, or an `AccompanimentError`; nothing
// partial. Pure, on the composing thread; equal inputs give equal plans.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "arranger-core/catalog_reachability/admission.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/model/part_event.hpp"
#include "arranger-core/style/manifest.hpp"
#include "arranger-core/style/registry.hpp"
#include "base/result.hpp"
#include "rhythm-core/timing/entry/clock.hpp"
#include "sequencer-core/model/song.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {

struct ChartMeterComposition {
  Accompaniment plan;
  std::vector<rhythm::MeterPoint> meter_points;
  std::vector<sequencer::PlaybackInstruction> playback_instructions;
  std::optional<AdmissionRecord> admission;  // none for a synth bass
  std::uint32_t chart_meter_revision = 1;
  std::uint8_t chart_meter_policy = 0;
};

namespace chord {

// The indices of the chords whose symbols parse; every other chord adds
// its notice (keep_supported_chord) and is left out.
std::vector<std::uint64_t> supported_chord_indices(const sequencer::Song& song, std::vector<std::string>& notices);

}  // namespace chord

namespace composition {

inline constexpr std::uint16_t kChartHandRecoveryMs = 55;
inline constexpr std::uint16_t kChartFootRecoveryMs = 70;
inline constexpr std::uint16_t kChartBassRecoveryMs = 30;
inline constexpr std::uint8_t kChartBassMaxLeap = 12;
// Written bars the support check walks.
inline constexpr std::uint64_t kMaxSupportBars = 4096;

[[nodiscard]] Result<ChartMeterComposition, AccompanimentError> compose_chart_meter(
    const sequencer::Song& song, std::string_view style_id, const GenerationOptions& options,
    std::uint32_t chart_meter_revision, std::uint8_t chart_meter_policy, const StyleRegistry& registry);

// Every beat group of every written bar must be a meter the style lists
// (a catalog style of recipe revision 4 also plays 5/8 groups).
[[nodiscard]] Result<void, AccompanimentError> check_chart_meter_support(const sequencer::Song& song,
                                                                         const StyleManifest& manifest,
                                                                         std::uint32_t chart_meter_revision,
                                                                         std::uint8_t chart_meter_policy);

// The bass of a chart source on its clock: the catalog line placed on the
// clock, held to the bass playability limits at the tempo ceiling, its
// Legato and Sustain notes connected. `style` carries the engine the
// composition plays (its groove feel possibly replaced by the options')
// and must have a catalog recipe; the song and options are validated.
[[nodiscard]] Result<std::vector<PartEvent>, AccompanimentError> compose_chart_section(const sequencer::Song& song,
                                                                                       const StyleManifest& style,
                                                                                       const GenerationOptions& options,
                                                                                       const CatalogClock& clock,
                                                                                       float tempo_ceiling);

}  // namespace composition

}  // namespace qz::arranger
