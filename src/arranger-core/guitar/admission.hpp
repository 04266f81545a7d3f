#pragma once
// The physical admission of a guitar score: a witness, computed from the
// score alone, that one guitarist with the hand limits declared in the
// score's sources can play every note and gesture at the planning ceiling
// tempo (and so at every slower one). Every builder verifies its score,
// stores the admission it gets and then checks the stored admission again;
// every reuse of a score checks it again. Pure and deterministic (ordered
// containers only), so a recomputed admission equals the stored one bit for
// bit. Runs on the preparation worker.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

struct AdmissionLimits {
  static constexpr std::size_t kMaxSources = 256;
  static constexpr std::size_t kMaxItems = 65536;  // notes, gestures, entries, ranges, lane spans, omissions
  static constexpr std::size_t kMaxMeterPoints = 4096;
  static constexpr std::uint64_t kMaxBars = 4096;
  static constexpr float kMinTempo = sequencer::SongLimits::kMinTempo;
  static constexpr float kMaxTempo = sequencer::SongLimits::kMaxTempo;
};

namespace verify {

// Per harmonic entry: first onset and the last release of a fretted note.
struct EntryRecord {
  std::optional<Tick> first_onset;
  bool has_fretted = false;
  std::optional<Tick> last_fretted_release;
};

using NotesById = std::map<std::uint64_t, const GuitarNote*>;

struct PreparationCheck {
  bool needs_preparation = false;
  HandPreparation preparation;
};

[[nodiscard]] Result<GuitarAdmission, GuitarError> verify_guitar_admission(const GuitarScore& score);
// The same on the score's meter map, built into `clock` when it is empty; a
// caller that verifies one score again, with only its admission changed,
// hands the same `clock` so that the map is built once.
[[nodiscard]] Result<GuitarAdmission, GuitarError> verify_guitar_admission(const GuitarScore& score,
                                                                           std::optional<rhythm::MeterMap>& clock);
// The same on a meter map the caller built from the song the score was
// made on, which is the score's own clock.
[[nodiscard]] Result<GuitarAdmission, GuitarError> verify_guitar_admission(const GuitarScore& score,
                                                                           const rhythm::MeterMap& map);

[[nodiscard]] Result<Tick, GuitarError> verify_pick_recovery(const GuitarScore& score, const NotesById& notes,
                                                             std::size_t from, std::size_t to, bool wrap);

[[nodiscard]] Result<PreparationCheck, GuitarError> verify_hand_preparation(const GuitarScore& score,
                                                                            const std::vector<EntryRecord>& entries,
                                                                            std::size_t from, std::size_t to,
                                                                            bool wrap);

[[nodiscard]] Result<void, GuitarError> check_capture_consistency(const GuitarScore& score);

}  // namespace verify

namespace admission {

// Verifies again and requires the stored admission to be equal.
[[nodiscard]] Result<void, GuitarError> check_stored_admission(const GuitarScore& score);
// Verifies the score, stores its admission and checks the stored admission
// as `check_stored_admission` does; both passes read one meter map, since
// storing the admission leaves the score's clock alone.
[[nodiscard]] Result<void, GuitarError> admit_and_check(GuitarScore& score);
// Both on a meter map the caller built from the song the score was made on
// (its meter, ticks per quarter, length and meter points), which is the
// score's own clock; no map is built.
[[nodiscard]] Result<void, GuitarError> check_stored_admission(const GuitarScore& score, const rhythm::MeterMap& map);
[[nodiscard]] Result<void, GuitarError> admit_and_check(GuitarScore& score, const rhythm::MeterMap& map);

}  // namespace admission

}  // namespace qz::arranger
