#include "arranger-core/catalog_reachability/admission.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "arranger-core/model/checked_song.hpp"
#include "base/check.hpp"

// GCC 12 sees the error variant's inactive alternatives as uninitialised
// when an error is moved into a result; the values are always set.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace qz::arranger {
namespace {

constexpr float kMaxPlanningTempo = sequencer::SongLimits::kMaxTempo;
constexpr BassPhraseLimits kPlainPhrase{0, 100, 1};
constexpr std::string_view kApproachRule = "an approach resolving within two semitones";
constexpr std::string_view kPassingRule = "the bounded written passing motion";
constexpr std::string_view kOctaveRule = "the written octave interval";

BassReachabilityError unreachable(FretboardPlanError error, const BassHandLimits& hand, BassKind kind) {
  const auto mode = hand.pick != 0 ? BassPluckMode::AlternatePick : BassPluckMode::Fingerstyle;
  return BassReachabilityError{BassReachabilityError::CatalogUnreachable{std::move(error), mode, kind}};
}

BassReachabilityError contour_error(const ContourViolation& v) {
  return BassReachabilityError{BassReachabilityError::CatalogContour{v.from, v.to, v.rule, v.interval, std::nullopt}};
}

// The limits handed to the solver: the set's values with the pick mode and
// the given mode byte.
FretboardLimits solver_limits(const BassHandLimits& hand, std::uint8_t mode_byte) {
  FretboardLimits l = hand.limits;
  l.mode = hand.pick != 0 ? BassPluckMode::AlternatePick : BassPluckMode::Fingerstyle;
  l.octave_displacement = mode_byte;
  return l;
}

bool has_role(const PartEvent& e, BassNoteRole role) { return e.role == static_cast<std::uint8_t>(role); }

// A search that takes a line only as written (no octave moves, the plain
// phrase: no release, so no note is cut) either keeps every note, each as
// written, or stops at the first note it would drop and leaves the line as
// it is: either way the line it reads is the line it gives back.
void check_realised_as_written(const FretboardSolution& solution) {
  QZ_CHECK(solution.shortened.empty() && solution.transposed.empty(), "a line kept whole is realised as written");
}

bool same_but_length(const PartEvent& w, const PartEvent& r) {
  return w.start == r.start && w.pitch == r.pitch && w.accent == r.accent && w.role == r.role &&
         w.articulation == r.articulation && w.section_kind == r.section_kind && w.velocity == r.velocity &&
         w.chord_id == r.chord_id && w.section_id == r.section_id;
}

// A copy of a line that a search works on, in the storage the last copy of
// its slot gave back on this thread: a long line's copy would otherwise take
// the same memory from the system again, page by page, at every admission.
// The storage keeps its events, so the next copy writes over them; the
// larger of two is kept, and none that grew very large. Copies in use at
// once take distinct slots.
class LineCopy {
 public:
  static constexpr std::size_t kFastest = 0;
  static constexpr std::size_t kActive = 1;
  static constexpr std::size_t kAttempt = 2;

  // The storage of the slot with whatever it held, for the caller to write
  // over.
  explicit LineCopy(std::size_t slot) : slot_(slot), line_(std::move(spare(slot))) { spare(slot) = {}; }
  LineCopy(std::size_t slot, const std::vector<PartEvent>& line) : LineCopy(slot) {
    line_.assign(line.begin(), line.end());
  }
  ~LineCopy() {
    std::vector<PartEvent>& kept = spare(slot_);
    if (line_.capacity() > kept.capacity() && line_.capacity() <= kMostBytes / sizeof(PartEvent)) {
      kept = std::move(line_);
    }
  }
  LineCopy(const LineCopy&) = delete;
  LineCopy& operator=(const LineCopy&) = delete;

  std::vector<PartEvent>& operator*() noexcept { return line_; }
  std::vector<PartEvent>* operator->() noexcept { return &line_; }

 private:
  static constexpr std::size_t kMostBytes = std::size_t{8} << 20;

  static std::vector<PartEvent>& spare(std::size_t slot) {
    thread_local std::array<std::vector<PartEvent>, 3> spares;
    return spares[slot];
  }

  std::size_t slot_;
  std::vector<PartEvent> line_;
};

}  // namespace

namespace playability {

Result<BassHandLimits, BassReachabilityError> bass_hand_limits(BassKind kind, const std::vector<PartEvent>& events,
                                                               const PlayabilityLimits& limits) {
  BassHandLimits hand;
  switch (kind) {
    case BassKind::Synth: hand.mode = kNoPhysicalInstrument; return hand;
    case BassKind::Acoustic: hand.limits = limits.acoustic; break;
    case BassKind::Pick:
      hand.limits = limits.electric;
      hand.pick = 1;
      break;
    case BassKind::Finger: {
      hand.limits = limits.electric;
      std::size_t picked = 0;
      for (const PartEvent& e : events) {
        if (e.articulation == static_cast<std::uint8_t>(BassArticulation::Pick)) ++picked;
      }
      if (picked != 0 && picked != events.size()) {
        return std::unexpected(BassReachabilityError{BassReachabilityError::MixedAttacks{}});
      }
      hand.pick = picked != 0 && picked == events.size() ? 1 : 0;
      break;
    }
  }
  hand.mode = hand.limits.octave_displacement;
  hand.limits.mode = hand.pick != 0 ? BassPluckMode::AlternatePick : BassPluckMode::Fingerstyle;
  if (auto valid = FretboardLimits::validate(hand.limits); !valid) {
    return std::unexpected(unreachable(valid.error(), hand, kind));
  }
  return hand;
}

Result<FretboardSolution, FretboardPlanError> solve_bass_fretboard(const BassHandLimits& limits,
                                                                   const sequencer::Song& song,
                                                                   std::vector<PartEvent>& events, float tempo,
                                                                   std::uint16_t release_ms,
                                                                   std::uint8_t gate_percent) {
  reachability::FretboardSearchMemo memo;
  return solve_bass_fretboard(limits, song, events, tempo, release_ms, gate_percent, memo);
}

Result<FretboardSolution, FretboardPlanError> solve_bass_fretboard(const BassHandLimits& limits,
                                                                   const sequencer::Song& song,
                                                                   std::vector<PartEvent>& events, float tempo,
                                                                   std::uint16_t release_ms, std::uint8_t gate_percent,
                                                                   reachability::FretboardSearchMemo& memo) {
  if (release_ms > 1000 || gate_percent < 1 || gate_percent > 100) {
    FretboardPlanError e;
    e.kind = FretboardPlanErrorKind::InvalidOptions;
    e.text = "phrase release must be 0..=1000 ms and retained gate 1..=100 percent";
    return std::unexpected(std::move(e));
  }
  return reachability::solve_fretboard_reachability(solver_limits(limits, limits.mode), song, events, tempo,
                                                    BassPhraseLimits{release_ms, gate_percent, 1}, memo);
}

}  // namespace playability

namespace admission {

std::optional<ContourViolation> classify_bass_motion(const std::vector<PartEvent>& written,
                                                     const std::vector<PartEvent>& solved,
                                                     const FretboardSolution& solution) {
  const std::size_t n = std::min(solution.fingerings.size(), solved.size());
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const std::uint64_t a = solution.fingerings[k].event_index;
    const std::uint64_t b = solution.fingerings[k + 1].event_index;
    if (a >= written.size() || b >= written.size()) return std::nullopt;
    if (!solved[k].pitch || !solved[k + 1].pitch || !written[a].pitch || !written[b].pitch) return std::nullopt;
    const int s = int{*solved[k + 1].pitch} - int{*solved[k].pitch};
    const int w = int{*written[b].pitch} - int{*written[a].pitch};
    const auto interval = static_cast<std::uint8_t>(std::abs(s));
    if (std::abs(s) >= 3 && has_role(solved[k], BassNoteRole::Approach)) {
      return ContourViolation{kApproachRule, a, b, interval};
    }
    const bool passing =
        has_role(written[a], BassNoteRole::PassingTone) || has_role(written[b], BassNoteRole::PassingTone);
    if (passing && std::abs(s) >= 8 && std::abs(w) < 8) return ContourViolation{kPassingRule, a, b, interval};
    const bool octave = has_role(written[a], BassNoteRole::Octave) || has_role(written[b], BassNoteRole::Octave);
    if (b == a + 1 && octave && s != w && std::abs(w) == 12) return ContourViolation{kOctaveRule, a, b, interval};
  }
  return std::nullopt;
}

Result<std::optional<std::pair<FretboardSolution, BassHandLimits>>, BassReachabilityError> check_bass_reachability(
    const sequencer::Song& song, BassKind kind, std::vector<PartEvent>& events, float tempo,
    const PlayabilityLimits& limits) {
  reachability::FretboardSearchMemo memo;
  return check_bass_reachability(song, kind, events, tempo, limits, memo);
}

Result<std::optional<std::pair<FretboardSolution, BassHandLimits>>, BassReachabilityError> check_bass_reachability(
    const sequencer::Song& song, BassKind kind, std::vector<PartEvent>& events, float tempo,
    const PlayabilityLimits& limits, reachability::FretboardSearchMemo& memo) {
  auto hand = playability::bass_hand_limits(kind, events, limits);
  if (!hand) return std::unexpected(hand.error());
  if (kind == BassKind::Synth) return std::nullopt;
  using Found = std::pair<FretboardSolution, BassHandLimits>;
  {
    // Taken only as written: the search may stop at the first note it
    // would drop, and reads the line in place, which it leaves as it is.
    memo.stop_at_first_drop = true;
    auto solved =
        reachability::solve_fretboard_reachability(solver_limits(*hand, 0), song, events, tempo, kPlainPhrase, memo);
    memo.stop_at_first_drop = false;
    if (solved && solved->dropped.empty()) {
      check_realised_as_written(*solved);
      if (!classify_bass_motion(events, events, *solved)) return std::optional<Found>(Found{std::move(*solved), *hand});
    }
  }
  const bool held = std::any_of(events.begin(), events.end(), [](const PartEvent& e) {
    return e.articulation == static_cast<std::uint8_t>(BassArticulation::Legato) ||
           e.articulation == static_cast<std::uint8_t>(BassArticulation::Sustain);
  });
  // An attempt that is kept takes the place of the line, whose storage goes
  // back for the next copy.
  if (held) {
    LineCopy attempt(LineCopy::kAttempt, events);
    auto solved = reachability::solve_fretboard_reachability(solver_limits(*hand, hand->mode), song, *attempt, tempo,
                                                             kPlainPhrase, memo);
    if (solved && attempt->size() == events.size() && !classify_bass_motion(events, *attempt, *solved)) {
      events.swap(*attempt);
      return std::optional<Found>(Found{std::move(*solved), *hand});
    }
  }
  LineCopy attempt(LineCopy::kAttempt, events);
  auto solved = playability::solve_bass_fretboard(*hand, song, *attempt, tempo, limits.phrase_release_ms,
                                                  limits.retained_gate_percent, memo);
  if (!solved) return std::unexpected(unreachable(solved.error(), *hand, kind));
  if (auto violation = classify_bass_motion(events, *attempt, *solved)) {
    return std::unexpected(contour_error(*violation));
  }
  events.swap(*attempt);
  return std::optional<Found>(Found{std::move(*solved), *hand});
}

Result<std::optional<AdmissionRecord>, BassReachabilityError> admit_catalog_reachability_owned(
    const sequencer::Song& song, BassKind kind, std::vector<PartEvent>& events, float max_tempo,
    const PlayabilityLimits& limits) {
  const std::vector<PartEvent> reference = events;
  return catalog_reachability::admit(song, kind, events, reference, max_tempo, limits);
}

}  // namespace admission

namespace catalog_reachability {

namespace {

// collect_admitted_candidates() written over the events `out` holds.
void collect_admitted_candidates_into(const std::vector<std::uint64_t>& positions,
                                      const std::vector<PartEvent>& realised, const std::vector<PartEvent>& written,
                                      BassKind kind, std::vector<PartEvent>& out) {
  const std::size_t n = std::min(positions.size(), realised.size());
  out.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    QZ_CHECK(positions[k] < written.size(), "admitted position inside the written line");
    PartEvent& e = out[k];
    e = written[positions[k]];
    e.pitch = realised[k].pitch;
    if (kind == BassKind::Acoustic && e.articulation == static_cast<std::uint8_t>(BassArticulation::Pick)) {
      e.articulation = static_cast<std::uint8_t>(BassArticulation::Finger);
    }
  }
}

}  // namespace

std::vector<PartEvent> collect_admitted_candidates(const std::vector<std::uint64_t>& positions,
                                                   const std::vector<PartEvent>& realised,
                                                   const std::vector<PartEvent>& written, BassKind kind) {
  std::vector<PartEvent> out;
  out.reserve(std::min(positions.size(), realised.size()));
  collect_admitted_candidates_into(positions, realised, written, kind, out);
  return out;
}

namespace {

// `checked`, when given, is a check of `song`.
Result<std::optional<AdmissionRecord>, BassReachabilityError> admit_checked(
    const sequencer::Song& song, const limits::CheckedSong* checked, BassKind kind, std::vector<PartEvent>& written,
    const std::vector<PartEvent>& reference, float max_tempo, const PlayabilityLimits& limits) {
  auto hand = playability::bass_hand_limits(kind, written, limits);
  if (!hand) return std::unexpected(hand.error());
  if (kind == BassKind::Synth) return std::nullopt;
  if (!(std::isfinite(max_tempo) && max_tempo <= kMaxPlanningTempo && max_tempo >= song.tempo_bpm)) {
    FretboardPlanError e;
    e.kind = FretboardPlanErrorKind::InvalidOptions;
    e.text = "maximum planning tempo must cover the active clock and be at most 320 BPM";
    return std::unexpected(unreachable(std::move(e), *hand, kind));
  }
  if (reference.size() != written.size()) {
    return std::unexpected(BassReachabilityError{
        BassReachabilityError::ReferenceChangesScore{std::min(reference.size(), written.size())}});
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (!same_but_length(written[i], reference[i])) {
      return std::unexpected(BassReachabilityError{BassReachabilityError::ReferenceChangesScore{i}});
    }
  }
  // The maximum-tempo realisation (acoustic lines plan picked notes as
  // finger notes).
  LineCopy fastest_copy(LineCopy::kFastest, reference);
  std::vector<PartEvent>& fastest = *fastest_copy;
  if (kind == BassKind::Acoustic) {
    for (PartEvent& e : fastest) {
      if (e.articulation == static_cast<std::uint8_t>(BassArticulation::Pick)) {
        e.articulation = static_cast<std::uint8_t>(BassArticulation::Finger);
      }
    }
  }
  // One memo for every search of the line: the searches at the maximum and
  // at the active tempo share most transitions.
  reachability::FretboardSearchMemo memo;
  // Every search below reads `song` itself, checked once for all of them
  // (a song that fails the check goes the searches' own way, which reports
  // it).
  std::optional<limits::CheckedSong> own_check;
  if (checked == nullptr) {
    if (auto made = limits::CheckedSong::check(song)) own_check = *made;
  }
  memo.checked_song = checked != nullptr ? checked : own_check ? &*own_check : nullptr;
  auto at_max = admission::check_bass_reachability(song, kind, fastest, max_tempo, limits, memo);
  if (!at_max) return std::unexpected(at_max.error());
  const FretboardSolution& max_solution = (*at_max)->first;

  // The notes selected at the maximum tempo, as written but for their
  // pitch, at the active tempo.
  std::vector<std::uint64_t> positions;
  positions.reserve(max_solution.fingerings.size());
  for (const FretboardFingering& f : max_solution.fingerings) positions.push_back(f.event_index);
  // The search of them as written leaves them as they are.
  LineCopy active_copy(LineCopy::kActive);
  std::vector<PartEvent>& active = *active_copy;
  collect_admitted_candidates_into(positions, fastest, reference, kind, active);
  std::optional<FretboardSolution> solution;
  {
    memo.stop_at_first_drop = true;
    auto plain = reachability::solve_fretboard_reachability(solver_limits(*hand, 0), song, active, song.tempo_bpm,
                                                            kPlainPhrase, memo);
    memo.stop_at_first_drop = false;
    if (plain && plain->dropped.empty()) {
      check_realised_as_written(*plain);
      solution = std::move(*plain);
    } else {
      auto phrased = playability::solve_bass_fretboard(*hand, song, active, song.tempo_bpm, limits.phrase_release_ms,
                                                       limits.retained_gate_percent, memo);
      if (!phrased) return std::unexpected(unreachable(phrased.error(), *hand, kind));
      solution = std::move(*phrased);
    }
  }
  if (!solution->dropped.empty() || solution->fingerings.size() != max_solution.fingerings.size()) {
    return std::unexpected(BassReachabilityError{BassReachabilityError::RealizationRemovesNote{}});
  }
  AdmissionRecord record;
  for (std::size_t k = 0; k < solution->fingerings.size(); ++k) {
    FretboardFingering& f = solution->fingerings[k];
    f.event_index = max_solution.fingerings[f.event_index].event_index;
    const PartEvent& source = written[f.event_index];
    if (!source.pitch || *source.pitch != f.position.pitch) record.changed_pitches.push_back(f.event_index);
    active[k].articulation = source.articulation;
  }
  for (std::uint64_t& index : solution->transposed) index = max_solution.fingerings[index].event_index;
  for (auto& [index, cut] : solution->shortened) index = max_solution.fingerings[index].event_index;
  reachability::give_back(std::move((*at_max)->first));
  if (auto violation = admission::classify_bass_motion(written, active, *solution)) {
    return std::unexpected(contour_error(*violation));
  }
  record.solution = std::move(*solution);
  record.limits = *hand;
  record.limits.mode = 0;
  // The realised line moves over the written one: the line leaves with the
  // caller in the storage it came in, and the copy's storage stays on the
  // thread for the next admission. (Swapped, the two would trade places at
  // every composition: the thread's storage would leave with the caller
  // and a line composed later take its place, so that the memory the
  // caller frees and the memory the next composition asks for move about.)
  written.assign(std::make_move_iterator(active.begin()), std::make_move_iterator(active.end()));
  return record;
}

}  // namespace

Result<std::optional<AdmissionRecord>, BassReachabilityError> admit(const sequencer::Song& song, BassKind kind,
                                                                    std::vector<PartEvent>& written,
                                                                    const std::vector<PartEvent>& reference,
                                                                    float max_tempo, const PlayabilityLimits& limits) {
  return admit_checked(song, nullptr, kind, written, reference, max_tempo, limits);
}

Result<std::optional<AdmissionRecord>, BassReachabilityError> admit(const limits::CheckedSong& song, BassKind kind,
                                                                    std::vector<PartEvent>& written,
                                                                    const std::vector<PartEvent>& reference,
                                                                    float max_tempo, const PlayabilityLimits& limits) {
  return admit_checked(song.song(), &song, kind, written, reference, max_tempo, limits);
}

}  // namespace catalog_reachability

}  // namespace qz::arranger
