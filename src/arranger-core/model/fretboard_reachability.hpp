#pragma once
// Bass fretboard reachability: proves that a monophonic bass line can be
// played on a four-string bass (E1 A1 D2 G2, frets 0..=12, MIDI 28..=55) by
// one fretting and one plucking hand at a tempo ceiling, and realises it.
// Each note gets a position (string, fret, hand position, finger, pluck);
// optional notes that cannot be reached are dropped, notes may move by
// octaves when allowed, and a note may be released early so the hand can
// shift. A layered shortest-path search: one layer of candidate positions
// per note, each compared only with the previous layer.
//
// Flows in: hand limits, the song, bass `PartEvent`s, the ceiling and the
// phrase limits. Flows out: the realised events (replacing the input) and
// a `FretboardSolution`, or a `FretboardPlanError` with the input untouched.
// Pure, on the composing thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "arranger-core/fretboard/tuning.hpp"
#include "arranger-core/model/bass_codes.hpp"
#include "arranger-core/model/fretboard_error.hpp"
#include "arranger-core/model/part_event.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

namespace limits {
class CheckedSong;
}  // namespace limits

inline constexpr std::uint8_t kReachLowestPitch = 28;
inline constexpr std::uint8_t kReachHighestPitch = 55;
inline constexpr std::uint8_t kReachHighestFret = 12;
inline constexpr float kReachMaxCeiling = sequencer::SongLimits::kMaxTempo;

struct FretboardLimits {
  std::uint16_t attack_ms = 30;
  std::uint16_t repeat_ms = 60;
  std::uint16_t crossing_ms = 8;
  std::uint16_t shift_ms_per_fret = 18;
  std::uint8_t hand_width_frets = 4;
  std::uint8_t leap_semitones = 12;
  BassPluckMode mode = BassPluckMode::Fingerstyle;
  std::uint8_t octave_displacement = 0;

  friend bool operator==(const FretboardLimits&, const FretboardLimits&) = default;

  [[nodiscard]] static Result<FretboardLimits, FretboardPlanError> validate(const FretboardLimits& limits);
};

struct BassPhraseLimits {
  std::uint16_t release_ms = 0;
  std::uint8_t gate_percent = 100;
  std::uint8_t role_rules = 1;
};

struct FingeringCandidate {
  std::uint8_t fretted = 0;
  std::uint8_t finger = 0;
  std::uint8_t pluck = 0;
  std::uint8_t pitch = 0;
  std::uint8_t string_number = 0;
  std::uint8_t fret = 0;
  std::uint8_t hand_position = 0;

  friend bool operator==(FingeringCandidate, FingeringCandidate) = default;
};

struct FretboardFingering {
  std::uint64_t event_index = 0;
  std::uint64_t note_index = 0;
  std::uint64_t start_tick = 0;
  FingeringCandidate position;

  friend bool operator==(const FretboardFingering&, const FretboardFingering&) = default;
};

struct FretboardSolution {
  std::vector<FretboardFingering> fingerings;
  std::vector<std::uint64_t> dropped;
  std::vector<std::uint64_t> transposed;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> shortened;  // (event index, ticks cut)
  std::uint64_t hand_shifts = 0;

  friend bool operator==(const FretboardSolution&, const FretboardSolution&) = default;
};

namespace solving {

// The candidates of one pitch class in table order.
std::vector<FingeringCandidate> candidate_positions(const FretboardLimits& limits, const Tuning& tuning,
                                                    std::uint8_t pitch_class);

// One entry of a search layer.
struct LayerEntry {
  std::uint64_t cost = 0;
  std::uint64_t predecessor = 0;
  std::uint64_t cut = 0;
  FingeringCandidate position;
};

// A transition's cost and the release cut it asks of the earlier note.
struct Transition {
  std::uint64_t cost = 0;
  std::uint64_t cut = 0;
};

// The timing of a search call, in ticks at the tempo ceiling.
struct SearchClock {
  double ticks_per_ms = 0.0;
  std::uint64_t release_budget = 0;
};

// Feasibility and cost of playing `b` at `to` after `a` at `from`; none
// when the hands cannot make it.
std::optional<Transition> evaluate(const FretboardLimits& limits, const BassPhraseLimits& phrase,
                                   const SearchClock& clock, const PartEvent& a, const FingeringCandidate& from,
                                   const PartEvent& b, const FingeringCandidate& to);

// The cheapest predecessor of `to` among `states` (their indices continue
// from `first_index`), starting from `best`, the first admitted state the
// caller found: a state replaces it only with a strictly smaller (total,
// index), so the earliest of the lowest total wins. The total is the
// state's cost + the transition's cost + `own_cost`.
struct Predecessor {
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  std::uint64_t cut = 0;
};
Predecessor cheapest_predecessor(const FretboardLimits& limits, const BassPhraseLimits& phrase,
                                 const SearchClock& clock, std::span<const LayerEntry> states,
                                 std::uint64_t first_index, const PartEvent& a, const PartEvent& b,
                                 const FingeringCandidate& to, std::uint64_t own_cost, Predecessor best);

// The instruction sets the search's inner loops are compiled for; each
// gives the same tables.
enum class SearchKernel : std::uint8_t { Baseline, Avx2 };
bool search_kernel_available(SearchKernel kernel) noexcept;
SearchKernel best_search_kernel() noexcept;

}  // namespace solving

namespace reachability {

// What searches remember of the transitions and layers they built, for the
// next search of the same line by one caller (the same line at another
// tempo, mode or phrase limit shares most of them). Entries are keyed by
// everything they were computed from, limits included, so a search with a
// memo finds what a search without one finds. Bounded; one thread.
class FretboardSearchMemo {
 public:
  struct Tables;
  struct Board;

  FretboardSearchMemo();
  ~FretboardSearchMemo();
  FretboardSearchMemo(const FretboardSearchMemo&) = delete;
  FretboardSearchMemo& operator=(const FretboardSearchMemo&) = delete;

  Tables& tables() { return *tables_; }

  // For a caller that takes a line only as written, every note kept: while
  // set, a search stops at the first note it would drop and gives a
  // solution that holds nothing but the dropped notes found so far (at
  // least one), leaving the events as they are. A line it keeps whole is
  // searched and realised as usual.
  bool stop_at_first_drop = false;

  // The inner loops' instruction set: the best this machine offers, unless
  // a test asks for another it offers.
  solving::SearchKernel kernel = solving::best_search_kernel();

  // A check the owner made of the song its searches read (it must outlive
  // them): a search of that very song does not check it again.
  const limits::CheckedSong* checked_song = nullptr;

 private:
  std::unique_ptr<Tables> tables_;
};

[[nodiscard]] Result<FretboardSolution, FretboardPlanError> solve_fretboard_reachability(
    const FretboardLimits& limits, const sequencer::Song& song, std::vector<PartEvent>& events, float tempo_ceiling,
    const BassPhraseLimits& phrase);

// The same search, remembering in `memo`.
[[nodiscard]] Result<FretboardSolution, FretboardPlanError> solve_fretboard_reachability(
    const FretboardLimits& limits, const sequencer::Song& song, std::vector<PartEvent>& events, float tempo_ceiling,
    const BassPhraseLimits& phrase, FretboardSearchMemo& memo);

// Gives the fingerings of a solution that is done with back to this thread:
// the next search's solution writes its fingerings there (the larger list
// kept), so that a long line's searches do not take that memory from the
// system again at every composition.
void give_back(FretboardSolution&& solution);

}  // namespace reachability

}  // namespace qz::arranger
