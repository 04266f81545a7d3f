#include "arranger-core/playability/reachability/reachability.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "arranger-core/playability/limits/limits.hpp"
#include "base/convert.hpp"

namespace qz::arranger {
namespace {

constexpr std::uint64_t kMaxTick = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kPitchCost = 10000;
constexpr std::size_t kPitchClasses = 12;

FretboardPlanError invalid_options(std::string text) {
  FretboardPlanError e;
  e.kind = FretboardPlanErrorKind::InvalidOptions;
  e.text = std::move(text);
  return e;
}

std::uint64_t saturating_end(std::uint64_t start, std::uint64_t length) {
  return length > kMaxTick - start ? kMaxTick : start + length;
}

std::uint64_t to_ticks(double value) {
  if (!(value > 0.0)) return 0;
  return qz::base::trunc_saturate<std::uint64_t>(value);
}

bool optional_note(const PartEvent& e) {
  const auto role = static_cast<BassNoteRole>(e.role);
  return e.accent == 0 &&
         (role == BassNoteRole::PassingTone || role == BassNoteRole::Approach || role == BassNoteRole::GhostNote);
}

std::optional<FretboardPlanError> check_events(const sequencer::Song& song, const std::vector<PartEvent>& events,
                                               BassPluckMode mode) {
  if (events.size() > kMaxFretboardEvents) {
    FretboardPlanError e;
    e.kind = FretboardPlanErrorKind::TooManyEvents;
    return e;
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    const PartEvent& ev = events[i];
    if (!ev.pitch || *ev.pitch < kReachLowestPitch || *ev.pitch > kReachHighestPitch) {
      FretboardPlanError e;
      e.kind = FretboardPlanErrorKind::UnsupportedPitch;
      e.index = i;
      return e;
    }
    const bool bad_span = ev.length == 0 || ev.length > kMaxTick - ev.start || ev.start + ev.length > song.length_ticks;
    const bool overlaps = i > 0 && ev.start < saturating_end(events[i - 1].start, events[i - 1].length);
    if (bad_span || overlaps) {
      FretboardPlanError e;
      e.kind = FretboardPlanErrorKind::InvalidTimeline;
      e.text = "event " + std::to_string(i) + " must be nonempty, in bounds, ordered and monophonic";
      return e;
    }
    const auto articulation = static_cast<BassArticulation>(ev.articulation);
    if (articulation == BassArticulation::Slap || articulation == BassArticulation::Pop ||
        (articulation == BassArticulation::Pick && mode == BassPluckMode::Fingerstyle)) {
      FretboardPlanError e;
      e.kind = FretboardPlanErrorKind::UnsupportedArticulation;
      e.index = i;
      e.articulation = articulation;
      e.mode = mode;
      return e;
    }
  }
  return std::nullopt;
}

struct Layer {
  std::vector<solving::LayerEntry> entries;
  std::uint64_t event_index = 0;
};

// solving::evaluate for one pair of events, with what depends on the events
// alone and the tick thresholds (the same expressions, so the same bits)
// computed once: the solver evaluates every pair of candidates of adjacent
// layers, and these parts repeated for each pair were most of its cost.
class PairEvaluator {
 public:
  PairEvaluator(const FretboardLimits& limits, const BassPhraseLimits& phrase, const solving::SearchClock& clock,
                std::uint8_t highest_string)
      : limits_(limits), phrase_(phrase), clock_(clock) {
    for (int same = 0; same < 2; ++same) {
      auto& row = pluck_gap_[static_cast<std::size_t>(same)];
      row.resize(std::size_t{highest_string} + 1);
      for (int crossed = 0; crossed <= highest_string; ++crossed) {
        const double pluck_ms = (same != 0 ? limits.repeat_ms : limits.attack_ms) +
                                static_cast<double>(limits.crossing_ms) * crossed;
        row[static_cast<std::size_t>(crossed)] = to_ticks(std::ceil(pluck_ms * clock.ticks_per_ms));
      }
    }
    for (int w = 0; w <= kReachHighestFret; ++w) {
      shift_[static_cast<std::size_t>(w)] =
          to_ticks(std::ceil(static_cast<double>(limits.shift_ms_per_fret) * w * clock.ticks_per_ms));
    }
  }

  void set_events(const PartEvent& a, const PartEvent& b) {
    a_ = &a;
    b_ = &b;
    pitched_ = a.pitch.has_value() && b.pitch.has_value();
    d_ = pitched_ ? int{*b.pitch} - int{*a.pitch} : 0;
    ra_ = static_cast<BassNoteRole>(a.role);
    rb_ = static_cast<BassNoteRole>(b.role);
    gap_ = b.start - a.start;
    const std::uint64_t end_a = saturating_end(a.start, a.length);
    after_release_ = b.start > end_a ? b.start - end_a : 0;
    const std::uint64_t kept = std::min(a.length, a.length / 100 * phrase_.gate_percent +
                                                      (a.length % 100 * phrase_.gate_percent + 99) / 100);
    releasable_ = a.length - kept;
  }

  // Whether the pluck and string crossing leave time for the gap, which
  // depends on the two strings and plucks alone; false refuses every
  // transition between such candidates.
  bool gap_admits(const FingeringCandidate& from, const FingeringCandidate& to) const {
    const int crossed = std::abs(int{to.string_number} - int{from.string_number});
    const auto& gaps = pluck_gap_[from.pluck == to.pluck ? 1 : 0];
    return static_cast<std::size_t>(crossed) >= gaps.size() || gap_ >= gaps[static_cast<std::size_t>(crossed)];
  }

  std::optional<solving::Transition> operator()(const FingeringCandidate& from, const FingeringCandidate& to) const {
    const int e = int{to.pitch} - int{from.pitch};
    if (phrase_.role_rules != 0) {
      if (!pitched_) return std::nullopt;
      if (ra_ == BassNoteRole::Approach && std::abs(e) > 2) return std::nullopt;
      if ((ra_ == BassNoteRole::PassingTone || rb_ == BassNoteRole::PassingTone) && std::abs(d_) <= 7 &&
          std::abs(e) > 7) {
        return std::nullopt;
      }
      if ((ra_ == BassNoteRole::Octave || rb_ == BassNoteRole::Octave) && std::abs(d_) == 12 && e != d_) {
        return std::nullopt;
      }
    }
    if (std::abs(e) > limits_.leap_semitones) return std::nullopt;
    const int crossed = std::abs(int{to.string_number} - int{from.string_number});
    const bool same_pluck = from.pluck == to.pluck;
    const auto& gaps = pluck_gap_[same_pluck ? 1 : 0];
    if (static_cast<std::size_t>(crossed) >= gaps.size()) {
      return solving::evaluate(limits_, phrase_, clock_, *a_, from, *b_, to);
    }
    if (gap_ < gaps[static_cast<std::size_t>(crossed)]) return std::nullopt;
    const int w = std::abs(int{to.hand_position} - int{from.hand_position});
    if (w > kReachHighestFret) return solving::evaluate(limits_, phrase_, clock_, *a_, from, *b_, to);
    const std::uint64_t shift = shift_[static_cast<std::size_t>(w)];
    const std::uint64_t available = from.fretted == 0 ? gap_ : after_release_;
    const std::uint64_t cut = shift > available ? shift - available : 0;
    if (from.fretted == 0 && shift > available) return std::nullopt;
    if (cut > clock_.release_budget || cut > releasable_) return std::nullopt;
    const std::uint64_t cost = 20 * static_cast<std::uint64_t>(w) + 5 * static_cast<std::uint64_t>(crossed) +
                               (same_pluck ? 2 : 0) + (available < shift ? 1 : 0);
    return solving::Transition{cost, cut};
  }

 private:
  const FretboardLimits& limits_;
  const BassPhraseLimits& phrase_;
  const solving::SearchClock& clock_;
  std::array<std::vector<std::uint64_t>, 2> pluck_gap_;
  std::array<std::uint64_t, std::size_t{kReachHighestFret} + 1> shift_{};
  const PartEvent* a_ = nullptr;
  const PartEvent* b_ = nullptr;
  bool pitched_ = false;
  int d_ = 0;
  BassNoteRole ra_{};
  BassNoteRole rb_{};
  std::uint64_t gap_ = 0;
  std::uint64_t after_release_ = 0;
  std::uint64_t releasable_ = 0;
};

}  // namespace

Result<FretboardLimits, FretboardPlanError> FretboardLimits::validate(const FretboardLimits& limits) {
  const bool ok = limits.hand_width_frets >= 1 && limits.hand_width_frets <= 4 && limits.attack_ms >= 1 &&
                  limits.attack_ms <= 1000 && limits.repeat_ms >= limits.attack_ms &&
                  limits.repeat_ms <= 2 * std::uint32_t{limits.attack_ms} && limits.crossing_ms <= 250 &&
                  limits.shift_ms_per_fret >= 1 && limits.shift_ms_per_fret <= 1000 && limits.leap_semitones >= 1 &&
                  limits.leap_semitones <= 24;
  if (!ok) {
    return std::unexpected(invalid_options(
        "hand width 1..=4, attack 1..=1000 ms, repeat 1..=2 attack periods, crossing 0..=250 ms, shift 1..=1000 "
        "ms/fret, leap 1..=24 semitones required"));
  }
  return limits;
}

namespace solving {

std::vector<FingeringCandidate> candidate_positions(const FretboardLimits& limits, const Tuning& tuning,
                                                    std::uint8_t pitch_class) {
  std::vector<FingeringCandidate> out;
  const std::uint8_t first_pluck = limits.mode == BassPluckMode::AlternatePick ? 2 : 0;
  for (const FretPosition& p : Fretboard::positions_of_pitch(tuning, pitch_class, kReachHighestFret)) {
    if (p.pitch.midi_note < kReachLowestPitch || p.pitch.midi_note > kReachHighestPitch) continue;
    for (std::uint8_t h = 1; h <= kReachHighestFret; ++h) {
      const bool open = p.fret == 0;
      if (!open && !(h <= p.fret && p.fret < h + limits.hand_width_frets)) continue;
      for (std::uint8_t pluck = first_pluck; pluck < first_pluck + 2; ++pluck) {
        FingeringCandidate c;
        c.fretted = open ? 0 : 1;
        c.finger = static_cast<std::uint8_t>(p.fret - h + 1);
        c.pluck = pluck;
        c.pitch = static_cast<std::uint8_t>(p.pitch.midi_note);
        c.string_number = p.string_number;
        c.fret = p.fret;
        c.hand_position = h;
        out.push_back(c);
      }
    }
  }
  return out;
}

std::optional<Transition> evaluate(const FretboardLimits& limits, const BassPhraseLimits& phrase,
                                   const SearchClock& clock, const PartEvent& a, const FingeringCandidate& from,
                                   const PartEvent& b, const FingeringCandidate& to) {
  const int e = int{to.pitch} - int{from.pitch};
  if (phrase.role_rules != 0) {
    if (!a.pitch || !b.pitch) return std::nullopt;
    const int d = int{*b.pitch} - int{*a.pitch};
    const auto ra = static_cast<BassNoteRole>(a.role);
    const auto rb = static_cast<BassNoteRole>(b.role);
    if (ra == BassNoteRole::Approach && std::abs(e) > 2) return std::nullopt;
    if ((ra == BassNoteRole::PassingTone || rb == BassNoteRole::PassingTone) && std::abs(d) <= 7 && std::abs(e) > 7) {
      return std::nullopt;
    }
    if ((ra == BassNoteRole::Octave || rb == BassNoteRole::Octave) && std::abs(d) == 12 && e != d) return std::nullopt;
  }
  if (std::abs(e) > limits.leap_semitones) return std::nullopt;
  const std::uint64_t gap = b.start - a.start;
  const int crossed = std::abs(int{to.string_number} - int{from.string_number});
  const bool same_pluck = from.pluck == to.pluck;
  const double pluck_ms = (same_pluck ? limits.repeat_ms : limits.attack_ms) + static_cast<double>(limits.crossing_ms) * crossed;
  if (gap < to_ticks(std::ceil(pluck_ms * clock.ticks_per_ms))) return std::nullopt;
  const int w = std::abs(int{to.hand_position} - int{from.hand_position});
  const std::uint64_t shift = to_ticks(std::ceil(static_cast<double>(limits.shift_ms_per_fret) * w * clock.ticks_per_ms));
  const std::uint64_t end_a = saturating_end(a.start, a.length);
  const std::uint64_t available = from.fretted == 0 ? gap : (b.start > end_a ? b.start - end_a : 0);
  const std::uint64_t cut = shift > available ? shift - available : 0;
  if (from.fretted == 0 && shift > available) return std::nullopt;
  // ceil(length x gate / 100) without overflow: whole hundreds, then the rest.
  const std::uint64_t kept = std::min(a.length, a.length / 100 * phrase.gate_percent +
                                                    (a.length % 100 * phrase.gate_percent + 99) / 100);
  const std::uint64_t releasable = a.length - kept;
  if (cut > clock.release_budget || cut > releasable) return std::nullopt;
  const std::uint64_t cost = 20 * static_cast<std::uint64_t>(w) + 5 * static_cast<std::uint64_t>(crossed) +
                             (same_pluck ? 2 : 0) + (available < shift ? 1 : 0);
  return Transition{cost, cut};
}

Predecessor cheapest_predecessor(const FretboardLimits& limits, const BassPhraseLimits& phrase,
                                 const SearchClock& clock, std::span<const LayerEntry> states,
                                 std::uint64_t first_index, const PartEvent& a, const PartEvent& b,
                                 const FingeringCandidate& to, std::uint64_t own_cost, Predecessor best) {
  for (std::size_t i = 0; i < states.size(); ++i) {
    auto t = evaluate(limits, phrase, clock, a, states[i].position, b, to);
    if (!t) continue;
    const std::uint64_t total = states[i].cost + t->cost + own_cost;
    const std::uint64_t index = first_index + i;
    if (total < best.total || (total == best.total && index < best.index)) best = Predecessor{index, total, t->cut};
  }
  return best;
}

}  // namespace solving

namespace reachability {

Result<FretboardSolution, FretboardPlanError> solve_fretboard_reachability(const FretboardLimits& limits,
                                                                          const sequencer::Song& song,
                                                                          std::vector<PartEvent>& events,
                                                                          float tempo_ceiling,
                                                                          const BassPhraseLimits& phrase) {
  if (auto valid = FretboardLimits::validate(limits); !valid) return std::unexpected(valid.error());
  if (auto valid = limits::validate_song(song); !valid) {
    FretboardPlanError e;
    e.kind = FretboardPlanErrorKind::InvalidTimeline;
    e.text = message(valid.error());
    return std::unexpected(std::move(e));
  }
  if (!(std::isfinite(tempo_ceiling) && tempo_ceiling <= kReachMaxCeiling && tempo_ceiling >= song.tempo_bpm)) {
    return std::unexpected(invalid_options("tempo ceiling must cover the song tempo and be at most 320 BPM"));
  }
  if (auto refused = check_events(song, events, limits.mode)) return std::unexpected(std::move(*refused));
  if (events.empty()) return FretboardSolution{};

  const Tuning tuning = Tuning::standard_four_string();
  std::vector<std::vector<FingeringCandidate>> table(kPitchClasses);
  for (std::size_t pc = 0; pc < kPitchClasses; ++pc) {
    table[pc] = solving::candidate_positions(limits, tuning, static_cast<std::uint8_t>(pc));
  }
  const double tpq = song.ticks_per_quarter;
  solving::SearchClock clock;
  clock.ticks_per_ms = static_cast<double>(tempo_ceiling) * tpq / 60000.0;
  clock.release_budget = to_ticks(std::floor(tpq * (static_cast<double>(tempo_ceiling) * phrase.release_ms) / 60000.0));

  std::uint8_t highest_string = 0;
  for (const auto& candidates : table) {
    for (const FingeringCandidate& c : candidates) highest_string = std::max(highest_string, c.string_number);
  }
  PairEvaluator evaluate(limits, phrase, clock, highest_string);

  std::vector<Layer> layers;
  std::vector<std::uint64_t> dropped;
  std::vector<std::uint32_t> by_cost;
  std::vector<std::size_t> group_ends;
  std::size_t mark = 0;
  // Each state takes the admitted predecessor of least total, the lowest
  // index among equals. The predecessors are grouped by string and pluck,
  // which alone decide whether the gap admits a transition, so a refused
  // group is skipped whole; within a group they are visited by (cost,
  // index), and a group stops as soon as no later one can win: a transition
  // never costs less than nothing, so a predecessor's own cost bounds every
  // total through it.
  const auto group_of = [](const FingeringCandidate& c) { return std::uint32_t{c.string_number} * 4 + c.pluck; };
  auto build = [&](std::size_t index) {
    Layer layer;
    layer.event_index = index;
    const PartEvent& b = events[index];
    const std::uint8_t p = *b.pitch;
    if (!layers.empty()) {
      const auto& last = layers.back().entries;
      by_cost.resize(last.size());
      for (std::size_t k = 0; k < last.size(); ++k) by_cost[k] = static_cast<std::uint32_t>(k);
      std::sort(by_cost.begin(), by_cost.end(), [&](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t gx = group_of(last[x].position), gy = group_of(last[y].position);
        if (gx != gy) return gx < gy;
        return last[x].cost != last[y].cost ? last[x].cost < last[y].cost : x < y;
      });
      group_ends.clear();
      for (std::size_t k = 1; k <= by_cost.size(); ++k) {
        if (k == by_cost.size() || group_of(last[by_cost[k]].position) != group_of(last[by_cost[k - 1]].position)) {
          group_ends.push_back(k);
        }
      }
      evaluate.set_events(events[layers.back().event_index], b);
    }
    for (const FingeringCandidate& c : table[p % kPitchClasses]) {
      if (limits.octave_displacement == 0 && c.pitch != p) continue;
      const std::uint64_t base = kPitchCost * static_cast<std::uint64_t>(std::abs(int{c.pitch} - int{p}));
      if (layers.empty()) {
        layer.entries.push_back({base + c.hand_position, 0, 0, c});
        continue;
      }
      const auto& last = layers.back().entries;
      std::optional<solving::Predecessor> best;
      std::size_t group_start = 0;
      for (const std::size_t group_end : group_ends) {
        const std::size_t from = group_start;
        group_start = group_end;
        const FingeringCandidate& group = last[by_cost[from]].position;
        if (!evaluate.gap_admits(group, c)) continue;
        // The transition's cost counts 5 per string crossed, 2 for the same
        // pluck and 20 per fret of hand shift: the first two are the
        // group's, the last each state's.
        const std::uint64_t group_floor =
            5 * static_cast<std::uint64_t>(std::abs(int{c.string_number} - int{group.string_number})) +
            (group.pluck == c.pluck ? 2 : 0);
        for (std::size_t j = from; j < group_end; ++j) {
          const std::uint32_t k = by_cost[j];
          const std::uint64_t bound = last[k].cost + base + group_floor;
          if (best && (bound > best->total || (bound == best->total && k > best->index))) break;
          const std::uint64_t shift_floor =
              bound + 20 * static_cast<std::uint64_t>(std::abs(int{c.hand_position} - int{last[k].position.hand_position}));
          if (best && (shift_floor > best->total || (shift_floor == best->total && k > best->index))) continue;
          const auto t = evaluate(last[k].position, c);
          if (!t) continue;
          const std::uint64_t total = last[k].cost + base + t->cost;
          if (!best || total < best->total || (total == best->total && k < best->index)) {
            best = solving::Predecessor{k, total, t->cut};
          }
        }
      }
      if (!best) continue;
      layer.entries.push_back({best->total, best->index, best->cut, c});
    }
    return layer;
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    Layer layer = build(i);
    if (layer.entries.empty() && optional_note(events[i])) {
      dropped.push_back(i);
      continue;
    }
    if (layer.entries.empty()) {
      while (layers.size() > mark) {
        dropped.push_back(layers[mark].event_index);
        layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(mark));
      }
      layer = build(i);
      if (layer.entries.empty()) {
        FretboardPlanError e;
        e.kind = FretboardPlanErrorKind::RequiredNoteUnreachable;
        e.index = i;
        e.start_tick = events[i].start;
        return std::unexpected(std::move(e));
      }
    }
    layers.push_back(std::move(layer));
    if (!optional_note(events[i])) mark = layers.size();
  }

  // Follow the cheapest chain back from the last layer.
  struct Solved {
    std::uint64_t event_index;
    FingeringCandidate position;
    std::uint64_t cut;
  };
  std::vector<Solved> chain(layers.size());
  std::size_t pick = 0;
  const auto& tail = layers.back().entries;
  for (std::size_t k = 1; k < tail.size(); ++k) {
    if (tail[k].cost < tail[pick].cost) pick = k;
  }
  for (std::size_t l = layers.size(); l-- > 0;) {
    const solving::LayerEntry& entry = layers[l].entries[pick];
    chain[l] = {layers[l].event_index, entry.position, entry.cut};
    pick = static_cast<std::size_t>(entry.predecessor);
  }
  std::sort(dropped.begin(), dropped.end());

  FretboardSolution solution;
  solution.dropped = std::move(dropped);
  std::vector<PartEvent> realised;
  realised.reserve(chain.size());
  for (std::size_t k = 0; k < chain.size(); ++k) {
    PartEvent e = events[chain[k].event_index];
    if (k + 1 < chain.size() && chain[k + 1].cut != 0) {
      e.length -= chain[k + 1].cut;
      solution.shortened.emplace_back(chain[k].event_index, chain[k + 1].cut);
    }
    if (chain[k].position.pitch != *e.pitch) {
      solution.transposed.push_back(chain[k].event_index);
      e.pitch = chain[k].position.pitch;
    }
    if (!solution.fingerings.empty() &&
        solution.fingerings.back().position.hand_position != chain[k].position.hand_position) {
      ++solution.hand_shifts;
    }
    solution.fingerings.push_back({chain[k].event_index, k, e.start, chain[k].position});
    realised.push_back(std::move(e));
  }
  events = std::move(realised);
  return solution;
}

}  // namespace reachability

}  // namespace qz::arranger
