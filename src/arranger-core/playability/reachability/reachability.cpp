#include "arranger-core/model/fretboard_reachability.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "arranger-core/playability/limits/limits.hpp"
#include "base/check.hpp"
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
        const double pluck_ms =
            (same != 0 ? limits.repeat_ms : limits.attack_ms) + static_cast<double>(limits.crossing_ms) * crossed;
        row[static_cast<std::size_t>(crossed)] = to_ticks(std::ceil(pluck_ms * clock.ticks_per_ms));
      }
    }
    for (int w = 0; w <= kReachHighestFret; ++w) {
      shift_[static_cast<std::size_t>(w)] =
          to_ticks(std::ceil(static_cast<double>(limits.shift_ms_per_fret) * w * clock.ticks_per_ms));
    }
  }

  // Also tabulates what depends on the pair and one of the interval, the
  // hand shift or the fretting alone, so that a transition is a few
  // lookups.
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
    const std::uint64_t kept =
        std::min(a.length, a.length / 100 * phrase_.gate_percent + (a.length % 100 * phrase_.gate_percent + 99) / 100);
    releasable_ = a.length - kept;
    for (int e = -kIntervalSpan; e <= kIntervalSpan; ++e) {
      interval_admits_[static_cast<std::size_t>(e + kIntervalSpan)] = admits_interval(e);
    }
    for (std::size_t fretted = 0; fretted < 2; ++fretted) {
      for (std::size_t w = 0; w < shift_.size(); ++w) shift_step_[fretted][w] = step_of(fretted != 0, shift_[w]);
    }
    for (std::size_t same = 0; same < 2; ++same) {
      const auto& gaps = pluck_gap_[same];
      gap_admits_[same].assign(gaps.size(), 0);
      for (std::size_t crossed = 0; crossed < gaps.size(); ++crossed)
        gap_admits_[same][crossed] = gap_ >= gaps[crossed] ? 1 : 0;
    }
  }

  // What the tabulated rules of the pair come to, as words of a key: the
  // roles and the class of the written interval (all the interval rules
  // read), which pluck and crossing gaps fit, which hand shifts are
  // admitted and tight, and with `cuts` the release each shift asks. Two
  // pairs of events with the same words admit the same transitions at the
  // same costs and cuts (the candidates' pitches, strings and hand
  // positions never leave the tables).
  void add_signature(std::vector<std::uint64_t>& key, bool cuts) const {
    const std::uint64_t interval_class = !pitched_ ? 4 : std::abs(d_) <= 7 ? 0 : d_ == 12 ? 1 : d_ == -12 ? 2 : 3;
    std::uint64_t gaps = 0;
    for (std::size_t same = 0; same < 2; ++same) {
      for (std::size_t crossed = 0; crossed < gap_admits_[same].size(); ++crossed) {
        gaps = gaps << 1 | (gap_admits_[same][crossed] != 0 ? 1u : 0u);
      }
    }
    key.push_back(std::uint64_t{static_cast<std::uint8_t>(ra_)} | std::uint64_t{static_cast<std::uint8_t>(rb_)} << 8 |
                  interval_class << 16 | gaps << 24);
    std::uint64_t steps = 0;
    for (const auto& row : shift_step_) {
      for (const ShiftStep& step : row) steps = steps << 2 | (step.admitted ? 2u : 0u) | step.tight;
    }
    key.push_back(steps);
    if (cuts) {
      for (const auto& row : shift_step_) {
        for (const ShiftStep& step : row) key.push_back(step.cut);
      }
    }
  }

  // One row of a transition table: for each earlier state, `base` + the
  // cost of the transition to `to`, or `refused`; what operator() gives
  // for positions of the candidate table, whose pitches lie in the range,
  // strings below the gap rows' length and hand positions in 1..=12.
  void fill_row(std::span<const solving::LayerEntry> last, const FingeringCandidate& to, std::uint32_t base,
                std::uint32_t refused, std::uint32_t* out) const {
    const int tp = to.pitch;
    const int ts = to.string_number;
    const int th = to.hand_position;
    for (std::size_t k = 0; k < last.size(); ++k) {
      const FingeringCandidate& from = last[k].position;
      const int e = tp - int{from.pitch};
      const int crossed = std::abs(ts - int{from.string_number});
      const int w = std::abs(th - int{from.hand_position});
      const bool same = from.pluck == to.pluck;
      const ShiftStep& step = shift_step_[from.fretted == 0 ? 0 : 1][static_cast<std::size_t>(w)];
      const bool admitted = interval_admits_[static_cast<std::size_t>(e + kIntervalSpan)] &
                            (gap_admits_[same ? 1 : 0][static_cast<std::size_t>(crossed)] != 0) & step.admitted;
      out[k] = admitted ? base + static_cast<std::uint32_t>(20 * w + 5 * crossed + (same ? 2 : 0)) +
                              static_cast<std::uint32_t>(step.tight)
                        : refused;
    }
  }

  std::optional<solving::Transition> operator()(const FingeringCandidate& from, const FingeringCandidate& to) const {
    const int e = int{to.pitch} - int{from.pitch};
    if (std::abs(e) > kIntervalSpan) return solving::evaluate(limits_, phrase_, clock_, *a_, from, *b_, to);
    if (!interval_admits_[static_cast<std::size_t>(e + kIntervalSpan)]) return std::nullopt;
    const int crossed = std::abs(int{to.string_number} - int{from.string_number});
    const bool same_pluck = from.pluck == to.pluck;
    const auto& gaps = gap_admits_[same_pluck ? 1 : 0];
    if (static_cast<std::size_t>(crossed) >= gaps.size()) {
      return solving::evaluate(limits_, phrase_, clock_, *a_, from, *b_, to);
    }
    if (!gaps[static_cast<std::size_t>(crossed)]) return std::nullopt;
    const int w = std::abs(int{to.hand_position} - int{from.hand_position});
    if (w > kReachHighestFret) return solving::evaluate(limits_, phrase_, clock_, *a_, from, *b_, to);
    const ShiftStep& step = shift_step_[from.fretted == 0 ? 0 : 1][static_cast<std::size_t>(w)];
    if (!step.admitted) return std::nullopt;
    const std::uint64_t cost = 20 * static_cast<std::uint64_t>(w) + 5 * static_cast<std::uint64_t>(crossed) +
                               (same_pluck ? 2 : 0) + step.tight;
    return solving::Transition{cost, step.cut};
  }

 private:
  // Pitches lie within kReachLowestPitch..=kReachHighestPitch.
  static constexpr int kIntervalSpan = kReachHighestPitch - kReachLowestPitch;

  struct ShiftStep {
    bool admitted = false;
    std::uint64_t tight = 0;
    std::uint64_t cut = 0;
  };

  // The role and leap rules, which read the interval alone.
  bool admits_interval(int e) const {
    if (phrase_.role_rules != 0) {
      if (!pitched_) return false;
      if (ra_ == BassNoteRole::Approach && std::abs(e) > 2) return false;
      if ((ra_ == BassNoteRole::PassingTone || rb_ == BassNoteRole::PassingTone) && std::abs(d_) <= 7 &&
          std::abs(e) > 7) {
        return false;
      }
      if ((ra_ == BassNoteRole::Octave || rb_ == BassNoteRole::Octave) && std::abs(d_) == 12 && e != d_) {
        return false;
      }
    }
    return std::abs(e) <= limits_.leap_semitones;
  }

  // A hand shift of `shift` ticks from a fretted or an open note.
  ShiftStep step_of(bool fretted, std::uint64_t shift) const {
    const std::uint64_t available = fretted ? after_release_ : gap_;
    const std::uint64_t cut = shift > available ? shift - available : 0;
    if (!fretted && shift > available) return {};
    if (cut > clock_.release_budget || cut > releasable_) return {};
    return {true, available < shift ? 1u : 0u, cut};
  }

  const FretboardLimits& limits_;
  const BassPhraseLimits& phrase_;
  const solving::SearchClock& clock_;
  std::array<std::vector<std::uint64_t>, 2> pluck_gap_;
  std::array<std::uint64_t, std::size_t{kReachHighestFret} + 1> shift_{};
  std::array<bool, 2 * kIntervalSpan + 1> interval_admits_{};
  std::array<std::array<ShiftStep, std::size_t{kReachHighestFret} + 1>, 2> shift_step_{};
  std::array<std::vector<char>, 2> gap_admits_;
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

// A map from keys of words to what was computed for them, forgotten whole
// once it holds more than its budget of words, so a line that never repeats
// costs a bounded amount of memory.
template <typename Value>
class BoundedMemo {
 public:
  const Value* find(const std::vector<std::uint64_t>& key) const {
    const auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }

  const Value& insert(const std::vector<std::uint64_t>& key, Value value, std::size_t words) {
    words += key.size();
    if (held_ + words > kBudgetWords) {
      map_.clear();
      held_ = 0;
    }
    held_ += words;
    return map_.insert_or_assign(key, std::move(value)).first->second;
  }

 private:
  static constexpr std::size_t kBudgetWords = std::size_t{1} << 20;

  struct KeyHash {
    std::size_t operator()(const std::vector<std::uint64_t>& key) const {
      std::uint64_t h = 0x9e3779b97f4a7c15ull ^ key.size();
      for (const std::uint64_t v : key) {
        h = (h ^ v) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
      }
      return static_cast<std::size_t>(h);
    }
  };

  std::unordered_map<std::vector<std::uint64_t>, Value, KeyHash> map_;
  std::size_t held_ = 0;
};

std::uint64_t packed(const FingeringCandidate& c) {
  return std::uint64_t{c.fretted} | std::uint64_t{c.finger} << 8 | std::uint64_t{c.pluck} << 16 |
         std::uint64_t{c.pitch} << 24 | std::uint64_t{c.string_number} << 32 | std::uint64_t{c.fret} << 40 |
         std::uint64_t{c.hand_position} << 48;
}

constexpr std::uint32_t kRefused = std::numeric_limits<std::uint32_t>::max();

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
  const double pluck_ms =
      (same_pluck ? limits.repeat_ms : limits.attack_ms) + static_cast<double>(limits.crossing_ms) * crossed;
  if (gap < to_ticks(std::ceil(pluck_ms * clock.ticks_per_ms))) return std::nullopt;
  const int w = std::abs(int{to.hand_position} - int{from.hand_position});
  const std::uint64_t shift =
      to_ticks(std::ceil(static_cast<double>(limits.shift_ms_per_fret) * w * clock.ticks_per_ms));
  const std::uint64_t end_a = saturating_end(a.start, a.length);
  const std::uint64_t available = from.fretted == 0 ? gap : (b.start > end_a ? b.start - end_a : 0);
  const std::uint64_t cut = shift > available ? shift - available : 0;
  if (from.fretted == 0 && shift > available) return std::nullopt;
  // ceil(length x gate / 100) without overflow: whole hundreds, then the rest.
  const std::uint64_t kept =
      std::min(a.length, a.length / 100 * phrase.gate_percent + (a.length % 100 * phrase.gate_percent + 99) / 100);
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

struct FretboardSearchMemo::Tables {
  BoundedMemo<std::vector<std::uint32_t>> transitions;
  BoundedMemo<std::vector<solving::LayerEntry>> built;
};

FretboardSearchMemo::FretboardSearchMemo() : tables_(std::make_unique<Tables>()) {}
FretboardSearchMemo::~FretboardSearchMemo() = default;

Result<FretboardSolution, FretboardPlanError> solve_fretboard_reachability(const FretboardLimits& limits,
                                                                           const sequencer::Song& song,
                                                                           std::vector<PartEvent>& events,
                                                                           float tempo_ceiling,
                                                                           const BassPhraseLimits& phrase) {
  FretboardSearchMemo memo;
  return solve_fretboard_reachability(limits, song, events, tempo_ceiling, phrase, memo);
}

Result<FretboardSolution, FretboardPlanError> solve_fretboard_reachability(
    const FretboardLimits& limits, const sequencer::Song& song, std::vector<PartEvent>& events, float tempo_ceiling,
    const BassPhraseLimits& phrase, FretboardSearchMemo& memo) {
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
  for (const auto& candidates : table) {
    for (const FingeringCandidate& c : candidates) {
      QZ_CHECK(c.pitch >= kReachLowestPitch && c.pitch <= kReachHighestPitch && c.hand_position >= 1 &&
                   c.hand_position <= kReachHighestFret,
               "candidate positions lie on the board");
    }
  }
  PairEvaluator evaluate(limits, phrase, clock, highest_string);

  std::vector<Layer> layers;
  std::vector<std::uint64_t> dropped;
  std::size_t mark = 0;
  // Each state takes the admitted predecessor of least total (the state's
  // cost + the transition's cost + its own pitch cost), the lowest index
  // among equals. A line repeats itself, so the search remembers two things.
  // The transitions between two layers depend on the later pitch, the
  // pair's signature and the earlier layer's positions, not on its costs:
  // they are kept as one table of totals less the predecessor's cost per
  // pair of positions. And a whole layer depends on that, the cuts and the
  // earlier layer's costs above their least:
  // every comparison is between totals that share that least, so the same
  // relative costs give the same predecessors and cuts, and totals that
  // differ by the least alone.
  // Kept between searches, so every key starts with what the tables read
  // besides the pair: the hand limits (the candidates, the leap) and the
  // role rules. The tempo and the phrase limits reach them only through
  // the pair's signature.
  BoundedMemo<std::vector<std::uint32_t>>& transitions = memo.tables().transitions;
  BoundedMemo<std::vector<solving::LayerEntry>>& built = memo.tables().built;
  const std::uint64_t hand_word = std::uint64_t{limits.attack_ms} | std::uint64_t{limits.repeat_ms} << 16 |
                                  std::uint64_t{limits.crossing_ms} << 32 |
                                  std::uint64_t{limits.shift_ms_per_fret} << 48;
  const std::uint64_t rule_word = std::uint64_t{limits.hand_width_frets} | std::uint64_t{limits.leap_semitones} << 8 |
                                  std::uint64_t{static_cast<std::uint8_t>(limits.mode)} << 16 |
                                  std::uint64_t{limits.octave_displacement} << 24 |
                                  std::uint64_t{phrase.role_rules} << 32;
  std::vector<std::uint64_t> pair_key;
  std::vector<std::uint64_t> layer_key;
  // A transition's cost is at most 20 x 11 frets + 5 x 3 strings + 3, and a
  // pitch cost at most kPitchCost x 27: the totals fit 32 bits.
  const auto transition_table =
      [&](const PartEvent& b, const std::vector<solving::LayerEntry>& last,
          const std::vector<FingeringCandidate>& candidates) -> const std::vector<std::uint32_t>& {
    if (const auto* known = transitions.find(pair_key)) return *known;
    const std::uint8_t p = *b.pitch;
    std::vector<std::uint32_t> totals;
    totals.reserve(candidates.size() * last.size());
    for (const FingeringCandidate& c : candidates) {
      if (limits.octave_displacement == 0 && c.pitch != p) continue;
      const auto base =
          static_cast<std::uint32_t>(kPitchCost * static_cast<std::uint64_t>(std::abs(int{c.pitch} - int{p})));
      totals.resize(totals.size() + last.size());
      evaluate.fill_row(last, c, base, kRefused, totals.data() + totals.size() - last.size());
    }
    const std::size_t words = totals.size() / 2 + 1;
    return transitions.insert(pair_key, std::move(totals), words);
  };
  auto build = [&](std::size_t index) {
    Layer layer;
    layer.event_index = index;
    const PartEvent& b = events[index];
    const std::uint8_t p = *b.pitch;
    const auto& candidates = table[p % kPitchClasses];
    if (layers.empty()) {
      for (const FingeringCandidate& c : candidates) {
        if (limits.octave_displacement == 0 && c.pitch != p) continue;
        const std::uint64_t base = kPitchCost * static_cast<std::uint64_t>(std::abs(int{c.pitch} - int{p}));
        layer.entries.push_back({base + c.hand_position, 0, 0, c});
      }
      return layer;
    }
    const auto& last = layers.back().entries;
    const PartEvent& a = events[layers.back().event_index];
    evaluate.set_events(a, b);
    pair_key.clear();
    pair_key.push_back(hand_word);
    pair_key.push_back(rule_word);
    pair_key.push_back(p);
    evaluate.add_signature(pair_key, false);
    std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
    for (const solving::LayerEntry& e : last) {
      pair_key.push_back(packed(e.position));
      least = std::min(least, e.cost);
    }
    layer_key = pair_key;
    evaluate.add_signature(layer_key, true);
    for (const solving::LayerEntry& e : last) layer_key.push_back(e.cost - least);
    if (const auto* known = built.find(layer_key)) {
      layer.entries = *known;
      for (solving::LayerEntry& e : layer.entries) e.cost += least;
      return layer;
    }
    const std::vector<std::uint32_t>& totals = transition_table(b, last, candidates);
    const std::size_t n = last.size();
    std::size_t row = 0;
    for (const FingeringCandidate& c : candidates) {
      if (limits.octave_displacement == 0 && c.pitch != p) continue;
      const std::uint32_t* cells = totals.data() + row * n;
      ++row;
      std::size_t pick = n;
      std::uint64_t best = 0;
      for (std::size_t k = 0; k < n; ++k) {
        if (cells[k] == kRefused) continue;
        const std::uint64_t total = last[k].cost + cells[k];
        if (pick == n || total < best) {
          pick = k;
          best = total;
        }
      }
      if (pick == n) continue;
      const auto t = evaluate(last[pick].position, c);
      layer.entries.push_back({best, pick, t->cut, c});
    }
    std::vector<solving::LayerEntry> relative = layer.entries;
    for (solving::LayerEntry& e : relative) e.cost -= least;
    built.insert(layer_key, std::move(relative), 4 * layer.entries.size());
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
