#pragma once
// The last step of the plain generation path. For a catalog style it makes
// sure the plan's bass line is the one the style would write at the fastest
// tempo a player of the style must manage (the tempo ceiling), then applies
// touch; every other style, and a locked bass, gets touch only.
//
// Flows in: the song, the composed plan (changed in place) and the style's
// manifest. Flows out: success or an `AccompanimentError`; after a failure
// the caller drops the plan. Pure, on the composing thread.

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/accompaniment/generate/engine/touch.hpp"
#include "arranger-core/catalog_reachability/admission.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::policy_parts {
struct ComposedParts;
}  // namespace qz::arranger::policy_parts

namespace qz::arranger::meter_adapter {

inline constexpr float kMaxCeilingTempo = sequencer::SongLimits::kMaxTempo;

// max(song tempo, min(maximumBpm, 320 / ALT TIME factor)); a maximum that
// is not a number counts as 320 / factor.
// The limits every catalog bass is admitted under.
PlayabilityLimits admission_limits();

// Where the hand is for each admitted note, for the touch pass.
FretboardPlacement placement_of(const AdmissionRecord& record);

float ceiling_tempo(const sequencer::Song& song, const StyleManifest& manifest, std::uint8_t alt_time_mode);

// `composed`, where given, holds the parts composed for the plan, which the
// plan at the ceiling tempo takes in place of composing them again.
[[nodiscard]] Result<void, AccompanimentError> generate_phase_aware(const sequencer::Song& song, Accompaniment& plan,
                                                                    const StyleManifest& manifest,
                                                                    policy_parts::ComposedParts* composed = nullptr);

}  // namespace qz::arranger::meter_adapter
