/*
 * Searches for one projection of the source basses that every window admits, working best state
 * first. Each round writes a state's signature into the shared map, maps it onto the occurrences,
 * cuts the technique groups into windows and asks the group oracle about each. If all are
 * admitted, the notices and fretting are returned and the map keeps that projection. Otherwise,
 * moves around the failing note add new states to the frontier, with the map put back after each
 * move. The visited set and the expansion and frontier limits bound the work.
 */
#include "arranger-core/accompaniment/section_arrangement/bass_repair/repair_search.hpp"

#include <algorithm>
#include <optional>

#include "arranger-core/accompaniment/section_arrangement/bass_repair/bass_projection.hpp"
#include "arranger-core/accompaniment/section_arrangement/bass_repair/group_oracle.hpp"
#include "base/stable_sort.hpp"
#include "base/text.hpp"

namespace qz::arranger::repair_search {
namespace {

constexpr std::int16_t kRegisterMoves[] = {-12, 12, -24, 24, 0};
constexpr std::uint64_t kMovesBefore = 2;
constexpr std::uint64_t kMovesAfter = 1;
constexpr std::uint64_t kOmissionsBefore = 3;

// A key whose source is not in the map counts as fixed, just like a source marked not repairable.
bool repairable(const SourceBassMap& map, const BassNoteKey& key) {
  auto found = map.find(key.source);
  return found != map.end() && found->second.repairable;
}

std::string quoted_keys(const std::set<std::string>& keys) {
  std::string out = "{";
  bool first = true;
  for (const std::string& key : keys) {
    if (!first) out += ", ";
    first = false;
    out += base::debug_string(key);
  }
  return out + "}";
}

void keep_smallest(std::optional<std::uint64_t>& slot, std::uint64_t value) {
  if (!slot || value < *slot) slot = value;
}

}  // namespace

// Keeps all repairable notes but, of each run of fixed notes, only those touching a repairable
// one. With F fixed and R repairable, the group F0 F1 R2 F3 F4 F5 R6 F7 gives the windows F1 R2 F3
// and F5 R6 F7. Sources of runs longer than one note are added to the preserved set, here those of
// F0, F1 and F3 to F5.
std::vector<RepairWindow> build_repair_windows(std::span<const TechniqueGroup> groups,
                                               const std::vector<MappedBassNote>& notes, const SourceBassMap& map,
                                               std::set<std::string>& preserved) {
  std::vector<RepairWindow> windows;
  std::vector<std::uint64_t> run;
  auto preserve = [&] {
    if (run.size() <= 1) return;
    for (std::uint64_t index : run) preserved.insert(notes[index].key.source);
  };
  for (const TechniqueGroup& group : groups) {
    // A group of fixed notes alone has nothing to repair, so it gets no window and its sources are
    // not reported as preserved.
    if (std::none_of(group.notes.begin(), group.notes.end(),
                     [&](std::uint64_t i) { return repairable(map, notes[i].key); })) {
      continue;
    }
    RepairWindow window{group.technique, {}};
    bool holds_repairable = false;
    run.clear();
    for (std::uint64_t index : group.notes) {
      if (!repairable(map, notes[index].key)) {
        run.push_back(index);
        continue;
      }
      if (!run.empty()) {
        // Only a run of two or more splits the window, its first note closing one and its last
        // opening the next. A single fixed note between repairable ones stays in one window, since
        // it is a neighbour of both sides.
        if (holds_repairable && run.size() > 1) {
          window.notes.push_back(run.front());
          windows.push_back(std::move(window));
          // The window was just moved from, so it is rebuilt before more notes are added.
          window = RepairWindow{group.technique, {}};
          holds_repairable = false;
        }
        window.notes.push_back(run.back());
        preserve();
        run.clear();
      }
      window.notes.push_back(index);
      holds_repairable = true;
    }
    // The group is known to hold a repairable note, so a run left over here follows one, and its
    // first note is the neighbour to keep.
    if (!run.empty()) {
      window.notes.push_back(run.front());
      preserve();
    }
    windows.push_back(std::move(window));
  }
  return windows;
}

// Puts the best state at the back, where the search takes it: fewest omissions, then the furthest
// focus, then the lowest cost. With equal omissions, focus 8 at cost 9000 is taken before focus 5
// at cost 3000. Trimming therefore erases from the front, where the worst states are.
void order_frontier(std::vector<RepairState>& frontier) {
  base::stable_sort(frontier, [](const RepairState& a, const RepairState& b) {
    if (a.omitted != b.omitted) return a.omitted > b.omitted;
    if (a.focus != b.focus) return a.focus < b.focus;
    return a.cost > b.cost;
  });
  if (frontier.size() > kMaxFrontier) {
    frontier.erase(frontier.begin(), frontier.end() - static_cast<std::ptrdiff_t>(kMaxFrontier));
  }
}

Result<CanonicalBassWitness, AccompanimentError> repair_canonical_bass(const sequencer::Song& song,
                                                                       std::span<const SectionOccurrence> occurrences,
                                                                       bool as_written, SourceBassMap& map,
                                                                       bool reference_pass) {
  auto meter = bass_projection::song_meter_map(song);
  if (!meter) return std::unexpected(meter.error());
  return repair_canonical_bass(song, *meter, occurrences, as_written, map, reference_pass);
}

Result<CanonicalBassWitness, AccompanimentError> repair_canonical_bass(const sequencer::Song& song,
                                                                       const rhythm::MeterMap& meter_map,
                                                                       std::span<const SectionOccurrence> occurrences,
                                                                       bool as_written, SourceBassMap& map,
                                                                       bool reference_pass) {
  const rhythm::MeterMap* meter = &meter_map;

  std::vector<RepairState> frontier;
  {
    ProjectionSignature start = bass_projection::snapshot_projection(map);
    const std::uint64_t omitted = bass_projection::omitted_count(start);
    // Focus and cost can be plain zeros because this state is popped before anything is compared
    // with it.
    frontier.push_back({std::move(start), omitted, 0, 0});
  }
  VisitedSignatures visited;
  std::string detail;
  std::uint64_t expansions = 0;

  while (expansions < kMaxExpansions && !frontier.empty()) {
    RepairState state = std::move(frontier.back());
    frontier.pop_back();
    bass_projection::restore_projection(map, state.signature);
    // Counted before the duplicate check, so a repeated signature also uses up one expansion.
    ++expansions;
    if (!visited.insert(state.signature).second) continue;

    auto mapped = bass_projection::map_source_bass(map, occurrences, as_written);
    if (!mapped) return std::unexpected(mapped.error());
    const std::vector<MappedBassNote>& notes = *mapped;
    auto metrical = bass_projection::collect_metrical_notes(*meter, notes);
    if (!metrical) return std::unexpected(metrical.error());
    const TechniqueGrouping grouping = admission_model::group_by_technique(notes, map);

    std::set<std::string> preserved;
    const std::vector<RepairWindow> windows = build_repair_windows(grouping.groups, notes, map, preserved);
    // Collected afresh for each state, so a result carries only the notices of the state that was
    // admitted.
    std::vector<std::string> notices;
    for (const std::string& key : preserved) {
      notices.push_back("Bass source " + key +
                        ": legacy/locked internal performance is preserved; the new maximum-tempo proof covers new "
                        "notes and their immediate fixed seam attacks only.");
    }

    PitchedProjections pitched;
    std::set<BassNoteKey> candidates;
    std::set<std::string> locked;
    BassFretting fretting;
    std::optional<std::uint64_t> first_failing;
    std::optional<std::uint64_t> relaxed_failing;
    // Stays true when there are no windows, so a plan with nothing to repair goes straight to the
    // contour check. The loop does not stop at a failing window, because the moves further down
    // need the failures, pitches and omission candidates of all of them.
    bool admitted = true;
    for (const RepairWindow& window : windows) {
      WindowAdmission admission =
          group_oracle::group_bass_candidates(song, window, notes, map, *metrical, reference_pass);
      if (admission.first_failed) keep_smallest(first_failing, admission.first_failing);
      if (admission.relaxed_failed) keep_smallest(relaxed_failing, admission.relaxed_failing);
      // Declared outside the search loop, so the final error can quote the latest message a window
      // gave.
      if (admission.message) detail = *admission.message;
      if (admission.outcome) {
        // Outside the reference pass a left-out note ends the search with an error instead of
        // leading to another state.
        if (!reference_pass && !admission.outcome->left_out.empty()) {
          return std::unexpected(AccompanimentError::invalid_generation_options(
              "native bass realization would remove a maximum-tempo selected note"));
        }
        PitchedGroups groups = group_oracle::project_pitched_groups(song, window, admission.events, *admission.outcome,
                                                                    notes, map, admission.admitted_as_written);
        for (const PitchedProjection& p : groups.projections) pitched[p.key].push_back({p.index, p.gate, p.pitch});
        candidates.insert(groups.omission_candidates.begin(), groups.omission_candidates.end());
        locked.insert(groups.fixed_sources.begin(), groups.fixed_sources.end());
        for (const auto& [index, fret] : groups.fretting) fretting[index] = fret;
      }
      if (!admission.admitted_as_written) admitted = false;
    }

    if (admitted) {
      // A contour failure here is final: the remaining frontier is not tried.
      if (!admission_model::keeps_source_contour(map, notes, std::span<const RepairWindow>(windows))) {
        return std::unexpected(AccompanimentError::invalid_generation_options(
            "common source bass witness changes the original musical contour"));
      }
      std::vector<std::string> changes =
          admission_model::explain_attack_spacing(grouping.changes, notes, fretting, song);
      notices.insert(notices.end(), std::make_move_iterator(changes.begin()), std::make_move_iterator(changes.end()));
      return CanonicalBassWitness{std::move(notices), std::move(fretting)};
    }

    // The relaxed failure takes precedence; the first failure is used only when no window reported
    // a relaxed one.
    const std::uint64_t focus = relaxed_failing.value_or(first_failing.value_or(0));
    const ProjectionSignature saved = bass_projection::snapshot_projection(map);
    std::set<std::uint64_t> in_windows;
    for (const RepairWindow& window : windows) in_windows.insert(window.notes.begin(), window.notes.end());
    // One move: re-project, keep the state when it changed, restore.
    auto move = [&](const std::set<BassNoteKey>& omit, bool free,
                    const std::optional<RegisterPin>& pin) -> Result<void, AccompanimentError> {
      auto changed =
          bass_projection::project_canonical_bass(song, map, notes, windows, pitched, omit, focus, free, pin);
      if (!changed) return std::unexpected(changed.error());
      // The state has to be pushed before the restore, which puts the map back to the projection
      // that all moves of this round start from.
      if (*changed) bass_projection::push_projection_state(map, focus, visited, frontier);
      bass_projection::restore_projection(map, saved);
      return {};
    };
    if (auto r = move({}, reference_pass, std::nullopt); !r) return std::unexpected(r.error());
    if (reference_pass && !notes.empty()) {
      // The lower bound is clamped because the indices are unsigned. Focus 7 among 9 notes tries
      // notes 5 to 8; focus 1 starts at 0. The non-empty check above keeps the size minus one from
      // wrapping.
      const std::uint64_t first = focus > kMovesBefore ? focus - kMovesBefore : 0;
      const std::uint64_t last = std::min<std::uint64_t>(focus + kMovesAfter, notes.size() - 1);
      for (std::uint64_t i = first; i <= last; ++i) {
        const BassNoteKey& key = notes[i].key;
        if (!repairable(map, key) || !in_windows.contains(i)) continue;
        for (std::int16_t offset : kRegisterMoves) {
          if (auto r = move({}, true, RegisterPin{key, offset}); !r) return std::unexpected(r.error());
        }
      }
    }
    if (reference_pass && relaxed_failing) {
      const std::uint64_t first = *relaxed_failing > kOmissionsBefore ? *relaxed_failing - kOmissionsBefore : 0;
      // Focus equals the relaxed failing index here, so the failing note itself is not dropped. A
      // failure at 10 tries weak ornaments among notes 7, 8 and 9, each omitted on its own.
      for (std::uint64_t i = first; i < focus && i < notes.size(); ++i) {
        const BassNoteKey& key = notes[i].key;
        if (!bass_projection::is_weak_ornament(map, *metrical, key)) continue;
        if (auto r = move({key}, true, std::nullopt); !r) return std::unexpected(r.error());
      }
    }
    if (!candidates.empty()) {
      // Unlike the single omissions above, this drops the candidates of all windows in one move,
      // and it runs in both passes.
      if (auto r = move(candidates, reference_pass, std::nullopt); !r) return std::unexpected(r.error());
    }
    if (!locked.empty()) detail = "preserved/locked sources: " + quoted_keys(locked) + "; " + detail;
    // Sorting after each round's moves is what makes the next pop from the back take the best
    // state.
    order_frontier(frontier);
  }
  // Reached when the frontier runs empty or the expansion limit is hit; the count given is of
  // distinct signatures, so it can be lower than the number of expansions.
  return std::unexpected(AccompanimentError::locked_accompaniment_incompatible(
      "source-canonical bass admission has no common witness after " + std::to_string(visited.size()) +
      " states (limit " + std::to_string(kMaxExpansions) + ", frontier " + std::to_string(kMaxFrontier) + "); " +
      detail));
}

}  // namespace qz::arranger::repair_search
