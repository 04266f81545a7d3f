#pragma once
// Controlled guitar composition: the performed guitar part of a song whose
// guitar playback instructions (holds, shots, restrikes, suppressed
// attacks, silences) shape it. The canonical sources are assembled without
// the instructions, the instructions are resolved into a control timeline,
// the harmony is cut along it, and the notes and gestures are composed anew
// from captured roles only: every captured gesture is a role placed at a
// tick, an instruction strike gets its span's captured chord template (or,
// under the fallback policy, the captured control entry), and roles that
// one guitarist cannot play are dropped with a recorded reason; the role
// that carries a span's chord may never be dropped. A song whose only guitar
// instructions are silences keeps its captured notes as assembled, unless a
// note would sound into a silence: then it is composed under control too, so
// that the silence ends the notes at its start and no attack sounds inside
// it. Every road ends with a verified, stored admission. Pure; runs on the
// preparation worker.

#include <cstdint>
#include <span>
#include <vector>

#include "arranger-core/guitar/assembly.hpp"
#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/performance.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

struct ControlledLimits {
  static constexpr std::size_t kMaxSources = 256;
  static constexpr std::size_t kMaxOccurrences = 4096;
  static constexpr std::uint64_t kMaxRoleNotes = 65536;
  static constexpr std::uint64_t kGateScanBudget = 4'000'000;
  static constexpr std::uint64_t kStringRecoveryMs = 10;
};

// A captured gesture placed at a tick while a controlled part is composed.
struct CapturedRole {
  GuitarGesture gesture;          // `entry` is the controlled entry
  std::vector<GuitarNote> notes;  // the member notes, strum order
  bool anchor = false;            // carries its span's chord entry; never dropped

  // One pick recovers from `earlier` into `later` (`later` one score length
  // on when `wrap`).
  static bool recovers_before(const CapturedRole& earlier, const CapturedRole& later, const GuitarScore& score,
                              bool wrap);
  // The strings of the member notes are exactly those the entry sounds;
  // the gesture's note ids index `notes`.
  static bool is_complete_entry(const GuitarGesture& gesture, std::span<const GuitarNote> notes,
                                const HarmonicEntry& entry);
  static bool is_complete_entry(const CapturedRole& role, const HarmonicEntry& entry);
};

namespace controls {

// The omissions whose tick lies in no span.
std::vector<RoleOmission> uncovered_entries(std::span<const RoleOmission> entries, std::span<const LaneSpan> spans);

}  // namespace controls

namespace gestures {

// Fills the controlled score's notes, gestures and omissions.
[[nodiscard]] Result<void, GuitarError> compose_controlled_gestures(
    const GuitarScore& assembled, std::span<const std::uint64_t> source_entries, GuitarScore& controlled,
    const CapturedSources& sources, std::span<const sequencer::SectionOccurrence> fragments, bool fallback);

}  // namespace gestures

namespace assembly {

// `clocks` and `checked`, when given, are as the assembly takes them (the
// sources' meter maps, and the check of `song` itself, made already).
[[nodiscard]] Result<GuitarScore, GuitarError> compose_controlled_guitar(
    const sequencer::Song& song, const CapturedSources& sources,
    std::span<const sequencer::SectionOccurrence> occurrences, bool looped, bool fallback,
    const SourceClocks* clocks = nullptr, const MeteredSong* checked = nullptr);

}  // namespace assembly

}  // namespace qz::arranger
