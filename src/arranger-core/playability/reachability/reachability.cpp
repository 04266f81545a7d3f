#include "arranger-core/model/fretboard_reachability.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "arranger-core/playability/limits/limits.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"
#include "platform/cpu/cpu.hpp"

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

// Totals in a transition table are kept shifted by kColumnBits, so that a
// state cost shifted alike with its column in the low bits adds to them and
// the least sum names both the least total and, among equal totals, the
// first column. A transition's cost is at most 20 x 11 frets + 5 x 3
// strings + 3, below 2^8 (a row's pitch cost, the same in every column, is
// added to its least after); a state's cost above the layer's least is
// packed up to kDenseCostLimit.
// kRefused marks a refused transition: every sum that holds one is at
// least kRefused, every other below it, and no sum overflows.
constexpr int kColumnBits = 8;
constexpr std::int32_t kRefused = 0x30000000;
constexpr std::int32_t kDenseCostLimit = 1 << 20;
static_assert(((kDenseCostLimit + (1 << 8)) << kColumnBits) < kRefused);
static_assert(kRefused <= std::numeric_limits<std::int32_t>::max() / 2);

// The lanes the inner loops take at once: the fields of the positions a
// note may take and a table's runs are laid out to a multiple of them, so
// that no loop ends in a part of a vector.
constexpr std::size_t kLanes = 8;

// The positions a note of one pitch may take, in table order, with the
// fields a transition to them reads laid out one array each, and after them
// up to a multiple of kLanes, positions no transition reaches.
struct Rows {
  std::vector<FingeringCandidate> positions;
  std::vector<std::int32_t> pitch;
  std::vector<std::int32_t> string_number;
  std::vector<std::int32_t> hand_position;
  std::vector<std::int32_t> pluck;
  // A position's pitch cost as a note of this pitch.
  std::vector<std::uint64_t> pitch_cost;

  void reserve(std::size_t n) {
    positions.reserve(n);
    pitch.reserve(n);
    string_number.reserve(n);
    hand_position.reserve(n);
    pluck.reserve(n);
    pitch_cost.reserve(n);
  }
  void push_back(const FingeringCandidate& c) {
    positions.push_back(c);
    pitch.push_back(c.pitch);
    string_number.push_back(c.string_number);
    hand_position.push_back(c.hand_position);
    pluck.push_back(c.pluck);
  }
  // After the last push_back() of the positions of pitch `p`: their pitch
  // costs, and a pitch no interval reaches in the padding.
  void pad(std::size_t p) {
    for (const FingeringCandidate& c : positions) {
      pitch_cost.push_back(kPitchCost * static_cast<std::uint64_t>(std::abs(int{c.pitch} - static_cast<int>(p))));
    }
    const std::size_t columns = stride();
    pitch.resize(columns, -1000);
    string_number.resize(columns, 0);
    hand_position.resize(columns, 0);
    pluck.resize(columns, 0);
  }
  std::size_t size() const { return positions.size(); }
  std::size_t stride() const { return (size() + kLanes - 1) / kLanes * kLanes; }
};

// One layer of the search: `count` states from `first` in the flat state
// arrays, their costs at `costs`.
struct Layer {
  std::size_t first = 0;
  std::size_t count = 0;
  std::uint64_t event_index = 0;
  std::uint64_t* costs = nullptr;
};

// A note of the chosen chain: its event, its position and the cut its
// transition from the note before asks.
struct ChainStep {
  std::uint64_t event_index;
  FingeringCandidate position;
  std::uint64_t cut;
};

// The cells of a transition table: for each pair of earlier positions that
// differ in their pluck alone, a run of the first one's transitions to every
// later one, kLanes-padded. The positions of a pitch come in such pairs, the
// first pluck first, and a transition reads the plucks only to ask whether
// they are the same, so the second position's run is the first's with each
// pair of later positions swapped.
//
// A layer as the memo keeps it, a word a state: its cost above the earlier
// layer's least, then its predecessor in that layer and its row among its
// pitch's positions, a byte each. A cost is below kPitchCost x 27 + 2^8 a
// note, so the costs of a longest line fit the word's upper 48 bits.
static_assert(kMaxFretboardEvents * (kPitchCost * 27 + (1 << 8) + kReachHighestFret) < (std::uint64_t{1} << 48));

// What filling one run of a transition table reads: the earlier position,
// the later positions' fields and the pair's bounds (those of a shift from
// the earlier position's kind, fretted or open).
struct RunFill {
  const std::int32_t* pitch = nullptr;
  const std::int32_t* string_number = nullptr;
  const std::int32_t* hand_position = nullptr;
  const std::int32_t* pluck = nullptr;
  std::size_t size = 0;
  std::int32_t from_pitch = 0;
  std::int32_t from_string = 0;
  std::int32_t from_hand = 0;
  std::int32_t from_pluck = 0;
  std::int32_t lowest = 0;
  std::int32_t highest = 0;
  std::int32_t crossing_apart = 0;
  std::int32_t crossing_same = 0;
  std::int32_t widest = 0;
  std::int32_t first_tight = 0;
};

// The run, one lane per later position, without branches or lookups; the
// forms below compile it for each instruction set.
[[gnu::always_inline]] inline void fill_run_lanes(const RunFill& f, std::int32_t* __restrict out) {
  for (std::size_t r = 0; r < f.size; ++r) {
    const std::int32_t e = f.pitch[r] - f.from_pitch;
    const std::int32_t crossed = std::abs(f.string_number[r] - f.from_string);
    const std::int32_t w = std::abs(f.hand_position[r] - f.from_hand);
    const std::int32_t same = f.from_pluck == f.pluck[r] ? 1 : 0;
    const std::int32_t most_crossed = same != 0 ? f.crossing_same : f.crossing_apart;
    const bool admitted = (e >= f.lowest) & (e <= f.highest) & (crossed <= most_crossed) & (w <= f.widest);
    const std::int32_t cell = 20 * w + 5 * crossed + 2 * same + (w >= f.first_tight ? 1 : 0);
    out[r] = admitted ? cell << kColumnBits : kRefused;
  }
}

void fill_run_baseline(const RunFill& f, std::int32_t* out) { fill_run_lanes(f, out); }
[[gnu::target("avx2")]] void fill_run_avx2(const RunFill& f, std::int32_t* out) { fill_run_lanes(f, out); }

// The most vectors of kLanes a table's run spans: a pitch has at most 56
// positions (checked when the boards are built).
constexpr std::size_t kMostChunks = 8;

// Each later position's least sum against every earlier state's packed cost
// + its run of cells (`runs[k]` for `packed[k]`), likewise: the sums, one
// vector of kLanes per chunk of the run, stay in registers from state to
// state.
using LaneSums = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));

template <std::size_t Chunks>
[[gnu::always_inline]] inline void relax_states_lanes(std::int32_t* __restrict lowest,
                                                      const std::int32_t* __restrict packed,
                                                      const std::int32_t* const* __restrict runs, std::size_t n) {
  LaneSums sums[Chunks];
  for (std::size_t c = 0; c < Chunks; ++c) std::memcpy(&sums[c], lowest + c * kLanes, sizeof(LaneSums));
  for (std::size_t k = 0; k < n; ++k) {
    const LaneSums cost = LaneSums{} + packed[k];
    const std::int32_t* run = runs[k];
    for (std::size_t c = 0; c < Chunks; ++c) {
      LaneSums cells;
      std::memcpy(&cells, run + c * kLanes, sizeof(LaneSums));
      const LaneSums sum = cost + cells;
      sums[c] = sum < sums[c] ? sum : sums[c];
    }
  }
  for (std::size_t c = 0; c < Chunks; ++c) std::memcpy(lowest + c * kLanes, &sums[c], sizeof(LaneSums));
}

template <std::size_t... Chunks>
void relax_states_baseline(std::int32_t* lowest, const std::int32_t* packed, const std::int32_t* const* runs,
                           std::size_t n, std::size_t chunks, std::index_sequence<Chunks...>) {
  ((chunks == Chunks + 1 ? relax_states_lanes<Chunks + 1>(lowest, packed, runs, n) : void()), ...);
}
template <std::size_t... Chunks>
[[gnu::target("avx2")]] void relax_states_avx2(std::int32_t* lowest, const std::int32_t* packed,
                                               const std::int32_t* const* runs, std::size_t n, std::size_t chunks,
                                               std::index_sequence<Chunks...>) {
  ((chunks == Chunks + 1 ? relax_states_lanes<Chunks + 1>(lowest, packed, runs, n) : void()), ...);
}

// `size` is a multiple of kLanes, at most kMostChunks of them.
void relax_states(std::int32_t* lowest, const std::int32_t* packed, const std::int32_t* const* runs, std::size_t n,
                  std::size_t size, solving::SearchKernel kernel) {
  const std::size_t chunks = size / kLanes;
  switch (kernel) {
    case solving::SearchKernel::Baseline:
      return relax_states_baseline(lowest, packed, runs, n, chunks, std::make_index_sequence<kMostChunks>{});
    case solving::SearchKernel::Avx2:
      return relax_states_avx2(lowest, packed, runs, n, chunks, std::make_index_sequence<kMostChunks>{});
  }
  QZ_UNREACHABLE("unknown search kernel");
}

// The least sums of the second positions of the pairs, which relaxed the
// first positions' runs, put in with each pair of later positions swapped.
[[gnu::always_inline]] inline void merge_swapped_lanes(std::int32_t* __restrict lowest,
                                                       const std::int32_t* __restrict swapped, std::size_t size) {
  for (std::size_t r = 0; r < size; r += 2) {
    lowest[r] = std::min(lowest[r], swapped[r + 1]);
    lowest[r + 1] = std::min(lowest[r + 1], swapped[r]);
  }
}

void merge_swapped_baseline(std::int32_t* lowest, const std::int32_t* swapped, std::size_t size) {
  merge_swapped_lanes(lowest, swapped, size);
}
[[gnu::target("avx2")]] void merge_swapped_avx2(std::int32_t* lowest, const std::int32_t* swapped, std::size_t size) {
  merge_swapped_lanes(lowest, swapped, size);
}

void merge_swapped(std::int32_t* lowest, const std::int32_t* swapped, std::size_t size, solving::SearchKernel kernel) {
  switch (kernel) {
    case solving::SearchKernel::Baseline: return merge_swapped_baseline(lowest, swapped, size);
    case solving::SearchKernel::Avx2: return merge_swapped_avx2(lowest, swapped, size);
  }
  QZ_UNREACHABLE("unknown search kernel");
}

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
    // A wider crossing or a longer shift never needs less time, so each
    // pair's rules admit a range of them (tabulate_rules reads the ranges).
    for (const auto& gaps : pluck_gap_)
      QZ_CHECK(std::is_sorted(gaps.begin(), gaps.end()), "a wider crossing needs more time");
    QZ_CHECK(std::is_sorted(shift_.begin(), shift_.end()), "a longer shift needs more time");
  }

  // Keeps what the pair's rules read of the two events: the roles and the
  // written interval, the gap, the rest after the earlier note's end and
  // the length that note may give up.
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
  }

  // The rules of the pair as bounds, which the tables read: the admitted
  // intervals between two positions, the strings a pluck may cross, the
  // hand shifts admitted and those that are tight. The gap and shift
  // thresholds grow with the crossing and the shift (checked once, at
  // construction), so each admits a range: the gap admits every crossing up
  // to the first it is too short for, and a shift is admitted and tight
  // from some width on, as its cut and its lack of room only grow.
  void tabulate_rules() {
    admitted_intervals(lowest_interval_, highest_interval_);
    for (std::size_t same = 0; same < 2; ++same) {
      const auto& gaps = pluck_gap_[same];
      std::size_t crossed = 0;
      while (crossed < gaps.size() && gap_ >= gaps[crossed]) ++crossed;
      most_crossed_[same] = static_cast<int>(crossed) - 1;
    }
    // From an open string a shift is admitted while the gap holds it, and
    // is never tight.
    std::size_t w = 0;
    while (w < shift_.size() && shift_[w] <= gap_) ++w;
    first_tight_[0] = static_cast<int>(w);
    widest_shift_[0] = static_cast<int>(w) - 1;
    // From a fretted note it is loose while the rest after the note holds
    // it, then admitted while the release it asks stays within the budget
    // and the note's releasable length.
    const std::uint64_t most_cut = std::min(clock_.release_budget, releasable_);
    w = 0;
    while (w < shift_.size() && shift_[w] <= after_release_) ++w;
    first_tight_[1] = static_cast<int>(w);
    while (w < shift_.size() && fretted_cut(w) <= most_cut) ++w;
    widest_shift_[1] = static_cast<int>(w) - 1;
  }

  // After tabulate_rules(), what a transition table reads of the pair, as
  // one word of a key: the interval range, the crossings and the admitted
  // and tight shifts. Two pairs of events with the same word admit the same
  // transitions at the same costs (the candidates' pitches, strings and
  // hand positions never leave the bounds).
  void add_rules(std::vector<std::uint64_t>& key) const {
    const auto field = [](int value, int offset) { return static_cast<std::uint64_t>(value + offset); };
    key.push_back(field(lowest_interval_, 64) | field(highest_interval_, 64) << 8 | field(most_crossed_[0], 1) << 16 |
                  field(most_crossed_[1], 1) << 24 | field(widest_shift_[0], 1) << 32 |
                  field(widest_shift_[1], 1) << 40 | field(first_tight_[0], 0) << 48 | field(first_tight_[1], 0) << 56);
  }

  // The release each admitted shift from a fretted note asks (from an open
  // string it asks none), which cut_of() reads.
  void add_cuts(std::vector<std::uint64_t>& key) const {
    for (int w = 0; w <= widest_shift_[1]; ++w) key.push_back(fretted_cut(static_cast<std::size_t>(w)));
  }

  // One run of a transition table, after tabulate_rules(): for each later
  // position (padding included), the cost of the transition from `from`
  // (what solving::evaluate gives for positions of the candidate table,
  // whose pitches lie in the range, strings below the gap rows' length and
  // hand positions in 1..=12) shifted by kColumnBits, or kRefused. Written
  // without branches or lookups, one lane per later position.
  void fill_run(const FingeringCandidate& from, const Rows& next, std::int32_t* out,
                solving::SearchKernel kernel) const {
    const std::size_t kind = from.fretted != 0 ? 1 : 0;
    RunFill fill;
    fill.pitch = next.pitch.data();
    fill.string_number = next.string_number.data();
    fill.hand_position = next.hand_position.data();
    fill.pluck = next.pluck.data();
    fill.size = next.stride();
    fill.from_pitch = from.pitch;
    fill.from_string = from.string_number;
    fill.from_hand = from.hand_position;
    fill.from_pluck = from.pluck;
    fill.lowest = lowest_interval_;
    fill.highest = highest_interval_;
    fill.crossing_apart = most_crossed_[0];
    fill.crossing_same = most_crossed_[1];
    fill.widest = widest_shift_[kind];
    fill.first_tight = first_tight_[kind];
    switch (kernel) {
      case solving::SearchKernel::Baseline: return fill_run_baseline(fill, out);
      case solving::SearchKernel::Avx2: return fill_run_avx2(fill, out);
    }
    QZ_UNREACHABLE("unknown search kernel");
  }

  // The release an admitted transition asks of the earlier note; it reads
  // only what set_events() keeps.
  std::uint64_t cut_of(const FingeringCandidate& from, const FingeringCandidate& to) const {
    // From an open string an admitted shift asks none.
    if (from.fretted == 0) return 0;
    return fretted_cut(static_cast<std::size_t>(std::abs(int{to.hand_position} - int{from.hand_position})));
  }

 private:
  // The release a shift of `w` frets from a fretted note asks: what the
  // rest after the note does not hold.
  std::uint64_t fretted_cut(std::size_t w) const { return shift_[w] > after_release_ ? shift_[w] - after_release_ : 0; }

  // The intervals the role and leap rules admit, which read the interval
  // alone: |e| within the leap, within a step after an approach note and
  // within a fifth around a passing tone that moves by at most a fifth,
  // and exactly the written octave around an octave note that leaps one.
  // An empty range when none is admitted.
  void admitted_intervals(int& lowest, int& highest) const {
    lowest = 1;
    highest = 0;
    int reach = limits_.leap_semitones;
    if (phrase_.role_rules != 0) {
      if (!pitched_) return;
      if (ra_ == BassNoteRole::Approach) reach = std::min(reach, 2);
      if ((ra_ == BassNoteRole::PassingTone || rb_ == BassNoteRole::PassingTone) && std::abs(d_) <= 7) {
        reach = std::min(reach, 7);
      }
      if ((ra_ == BassNoteRole::Octave || rb_ == BassNoteRole::Octave) && std::abs(d_) == 12) {
        if (std::abs(d_) <= reach) lowest = highest = d_;
        return;
      }
    }
    lowest = -reach;
    highest = reach;
  }

  const FretboardLimits& limits_;
  const BassPhraseLimits& phrase_;
  const solving::SearchClock& clock_;
  std::array<std::vector<std::uint64_t>, 2> pluck_gap_;
  std::array<std::uint64_t, std::size_t{kReachHighestFret} + 1> shift_{};
  int lowest_interval_ = 0;
  int highest_interval_ = 0;
  std::array<int, 2> most_crossed_{};
  std::array<int, 2> widest_shift_{};
  std::array<int, 2> first_tight_{};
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

// Runs of values taken one after another from blocks of kBlockValues, kept
// when the arena is cleared and taken again after.
template <typename T>
class Arena {
 public:
  static constexpr std::size_t kBlockValues = (std::size_t{1} << 14) / sizeof(T);

  // Room for `n` values (at most kBlockValues), not initialised, until
  // clear().
  T* take(std::size_t n) {
    QZ_CHECK(n <= kBlockValues, "a run fits a block");
    if (block_ < blocks_.size() && used_ + n > kBlockValues) {
      ++block_;
      used_ = 0;
    }
    if (block_ == blocks_.size()) blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlockValues));
    T* at = blocks_[block_].get() + used_;
    used_ += n;
    return at;
  }

  void clear() {
    block_ = 0;
    used_ = 0;
  }

  std::size_t bytes() const { return blocks_.size() * kBlockValues * sizeof(T); }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t block_ = 0;
  std::size_t used_ = 0;
};

// A map from keys of words to the runs of values computed for them, keys
// and values side by side in arenas and found by open addressing, forgotten
// whole once it holds more than its budget of words, so a line that never
// repeats costs a bounded amount of memory.
template <typename Value>
class BoundedMemo {
 public:
  // A layer's key runs to a hundred words and more: it is hashed once for
  // the lookup and the insertion after a miss, in four independent lanes,
  // folded at the end, that keep the multiplications from waiting on one
  // another.
  static std::size_t hash_of(const std::vector<std::uint64_t>& key) {
    std::array<std::uint64_t, 4> lane = {0x9e3779b97f4a7c15ull ^ key.size(), 0xc2b2ae3d27d4eb4full,
                                         0x165667b19e3779f9ull, 0x27d4eb2f165667c5ull};
    const std::size_t n = key.size();
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
      for (std::size_t j = 0; j < 4; ++j) lane[j] = mix(lane[j], key[k + j]);
    }
    for (; k < n; ++k) lane[0] = mix(lane[0], key[k]);
    return static_cast<std::size_t>(mix(mix(mix(lane[0], lane[1]), lane[2]), lane[3]));
  }

  // The values remembered for `key` (`hash` is hash_of(key)), valid until
  // the next insert(); none when nothing is remembered.
  std::optional<std::span<Value>> find(const std::vector<std::uint64_t>& key, std::size_t hash) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.key == nullptr) return std::nullopt;
      if (slot.hash == hash && slot.key_size == key.size() && std::equal(key.begin(), key.end(), slot.key)) {
        return std::span<Value>(slot.values, slot.size);
      }
    }
  }

  // Room for the `size` values to remember for `key`, which is not
  // remembered yet, counted as `words` words besides the key's; the caller
  // writes them before it uses the memo again.
  std::span<Value> insert(const std::vector<std::uint64_t>& key, std::size_t hash, std::size_t size,
                          std::size_t words) {
    words += key.size();
    if (held_ + words > kBudgetWords) clear();
    held_ += words;
    if ((used_ + 1) * 2 > slots_.size()) grow();
    std::uint64_t* kept = keys_.take(key.size());
    std::copy(key.begin(), key.end(), kept);
    Value* values = values_.take(size);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].key != nullptr) at = (at + 1) & mask;
    slots_[at] = Slot{hash, kept, key.size(), values, size};
    ++used_;
    return std::span<Value>(values, size);
  }

  // Forgets every entry, keeping the memory for the next.
  void clear() {
    if (used_ != 0) std::fill(slots_.begin(), slots_.end(), Slot{});
    used_ = 0;
    held_ = 0;
    keys_.clear();
    values_.clear();
  }

  std::size_t bytes() const { return slots_.size() * sizeof(Slot) + keys_.bytes() + values_.bytes(); }

 private:
  static constexpr std::size_t kBudgetWords = std::size_t{1} << 20;
  static constexpr std::size_t kFirstSlots = 64;

  static std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h = (h ^ v) * 0xff51afd7ed558ccdull;
    return h ^ (h >> 29);
  }

  struct Slot {
    std::size_t hash = 0;
    const std::uint64_t* key = nullptr;
    std::size_t key_size = 0;
    Value* values = nullptr;
    std::size_t size = 0;
  };

  // Twice the slots (the first kFirstSlots), each entry placed again by its
  // hash.
  void grow() {
    std::vector<Slot> old(std::max(kFirstSlots, slots_.size() * 2));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.key == nullptr) continue;
      std::size_t at = slot.hash & mask;
      while (slots_[at].key != nullptr) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::size_t held_ = 0;
  Arena<std::uint64_t> keys_;
  Arena<Value> values_;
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

bool search_kernel_available(SearchKernel kernel) noexcept {
  switch (kernel) {
    case SearchKernel::Baseline: return true;
    case SearchKernel::Avx2: return cpu::features().avx2;
  }
  return false;
}

SearchKernel best_search_kernel() noexcept {
  static const SearchKernel best = cpu::features().avx2 ? SearchKernel::Avx2 : SearchKernel::Baseline;
  return best;
}

}  // namespace solving

namespace reachability {

// The positions a note of each pitch may take (the rows of its layer), for
// the limits of `key`.
struct FretboardSearchMemo::Board {
  std::array<Rows, std::size_t{kReachHighestPitch} + 1> rows_of;
  std::uint8_t highest_string = 0;
};

struct FretboardSearchMemo::Tables {
  BoundedMemo<std::int32_t> transitions;
  BoundedMemo<std::uint64_t> built;
  // A search's working arrays, kept for the next search of the memo: the
  // attempts at one line are searched one after another.
  std::vector<Layer> layers;
  std::unique_ptr<std::uint64_t[]> state_costs;  // two regions of state_capacity
  std::unique_ptr<std::uint8_t[]> state_predecessors;
  std::unique_ptr<std::uint8_t[]> state_rows;
  std::size_t state_capacity = 0;
  std::vector<std::uint64_t> pair_key;
  std::vector<std::uint64_t> layer_key;
  std::vector<std::int32_t> row_lowest;
  std::vector<std::int32_t> row_lowest_swapped;
  std::vector<std::uint32_t> column_state;
  std::vector<std::int32_t> state_packed;
  std::vector<const std::int32_t*> state_runs;
  std::vector<std::uint64_t> layer_states;
  std::vector<ChainStep> chain;

  // What the memo remembered, forgotten for another memo; the memory kept.
  void forget() {
    transitions.clear();
    built.clear();
  }

  // Roughly: the memos and the state arrays, which hold the most.
  std::size_t bytes() const {
    return transitions.bytes() + built.bytes() + state_capacity * (2 * sizeof(std::uint64_t) + 2) +
           chain.capacity() * sizeof(ChainStep);
  }
};

namespace {

void build_board(const FretboardLimits& limits, FretboardSearchMemo::Board& board) {
  const Tuning tuning = Tuning::standard_four_string();
  const std::uint8_t first_pluck = limits.mode == BassPluckMode::AlternatePick ? 2 : 0;
  board.highest_string = 0;
  std::array<std::vector<FingeringCandidate>, kPitchClasses> of_class;
  std::array<std::size_t, std::size_t{kReachHighestPitch} + 1> count{};
  const auto takes = [&](const FingeringCandidate& c, std::size_t p) {
    return p >= kReachLowestPitch && (limits.octave_displacement != 0 || c.pitch == p);
  };
  for (std::size_t pc = 0; pc < kPitchClasses; ++pc) {
    of_class[pc] = solving::candidate_positions(limits, tuning, static_cast<std::uint8_t>(pc));
    for (const FingeringCandidate& c : of_class[pc]) {
      QZ_CHECK(c.pitch >= kReachLowestPitch && c.pitch <= kReachHighestPitch && c.hand_position >= 1 &&
                   c.hand_position <= kReachHighestFret,
               "candidate positions lie on the board");
      board.highest_string = std::max(board.highest_string, c.string_number);
      for (std::size_t p = pc; p <= kReachHighestPitch; p += kPitchClasses) count[p] += takes(c, p) ? 1 : 0;
    }
  }
  // Each pitch's rows, sized at once.
  for (std::size_t p = 0; p <= kReachHighestPitch; ++p) {
    QZ_CHECK(count[p] <= 255, "a pitch's positions are numbered in a byte");
    board.rows_of[p] = Rows{};
    board.rows_of[p].reserve(count[p]);
  }
  for (std::size_t pc = 0; pc < kPitchClasses; ++pc) {
    for (const FingeringCandidate& c : of_class[pc]) {
      for (std::size_t p = pc; p <= kReachHighestPitch; p += kPitchClasses) {
        if (takes(c, p)) board.rows_of[p].push_back(c);
      }
    }
  }
  for (std::size_t p = 0; p <= kReachHighestPitch; ++p) {
    Rows& rows = board.rows_of[p];
    rows.pad(p);
    QZ_CHECK(rows.stride() <= kMostChunks * kLanes, "a pitch's positions fit the relaxing registers");
    const std::vector<FingeringCandidate>& positions = rows.positions;
    QZ_CHECK(positions.size() % 2 == 0, "a pitch's positions come in pairs of plucks");
    for (std::size_t k = 0; k < positions.size(); k += 2) {
      FingeringCandidate second = positions[k + 1];
      --second.pluck;
      QZ_CHECK(positions[k].pluck == first_pluck && second == positions[k],
               "a pair of positions differs in its pluck alone");
    }
  }
}

// The candidate positions depend on the hand width, whether the hand picks
// and octave moves alone: sixteen boards, each built once for the process
// and read only after, shared by every search on any thread.
const FretboardSearchMemo::Board& shared_board(const FretboardLimits& limits) {
  constexpr std::size_t kWidths = 4;
  static std::array<std::once_flag, 4 * kWidths> built;
  static std::array<FretboardSearchMemo::Board, 4 * kWidths> boards;
  QZ_CHECK(limits.hand_width_frets >= 1 && limits.hand_width_frets <= kWidths, "validated hand width");
  const std::size_t slot = (limits.hand_width_frets - 1u) * 4u +
                           (limits.mode == BassPluckMode::AlternatePick ? 2u : 0u) +
                           (limits.octave_displacement != 0 ? 1u : 0u);
  std::call_once(built[slot], [&] { build_board(limits, boards[slot]); });
  return boards[slot];
}

}  // namespace

namespace {

// The tables of memos that ended on this thread, for its next memos: a memo
// lives for the searches of one line, and the next line's memo would
// otherwise take the same memory from the system again, page by page. A
// few, and none that grew very large.
constexpr std::size_t kPooledTables = 2;
constexpr std::size_t kMostPooledBytes = std::size_t{8} << 20;

std::vector<std::unique_ptr<FretboardSearchMemo::Tables>>& pooled_tables() {
  thread_local std::vector<std::unique_ptr<FretboardSearchMemo::Tables>> pool;
  return pool;
}

// The fingerings of the last solution given back on this thread, for the
// next search's solution; none that grew very large.
std::vector<FretboardFingering>& spare_fingerings() {
  thread_local std::vector<FretboardFingering> spare;
  return spare;
}

}  // namespace

void give_back(FretboardSolution&& solution) {
  std::vector<FretboardFingering>& spare = spare_fingerings();
  std::vector<FretboardFingering>& given = solution.fingerings;
  if (given.capacity() <= spare.capacity() || given.capacity() > kMostPooledBytes / sizeof(FretboardFingering)) return;
  given.clear();
  spare = std::move(given);
}

FretboardSearchMemo::FretboardSearchMemo() {
  std::vector<std::unique_ptr<Tables>>& pool = pooled_tables();
  if (pool.empty()) {
    tables_ = std::make_unique<Tables>();
    return;
  }
  tables_ = std::move(pool.back());
  pool.pop_back();
  tables_->forget();
}

FretboardSearchMemo::~FretboardSearchMemo() {
  std::vector<std::unique_ptr<Tables>>& pool = pooled_tables();
  if (pool.size() < kPooledTables && tables_->bytes() <= kMostPooledBytes) pool.push_back(std::move(tables_));
}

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
  const bool checked = memo.checked_song != nullptr && &memo.checked_song->song() == &song;
  if (auto valid = checked ? Result<void, AccompanimentError>{} : limits::validate_song(song); !valid) {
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

  const FretboardSearchMemo::Board& board = shared_board(limits);
  const std::array<Rows, std::size_t{kReachHighestPitch} + 1>& rows_of = board.rows_of;
  const double tpq = song.ticks_per_quarter;
  solving::SearchClock clock;
  clock.ticks_per_ms = static_cast<double>(tempo_ceiling) * tpq / 60000.0;
  clock.release_budget = to_ticks(std::floor(tpq * (static_cast<double>(tempo_ceiling) * phrase.release_ms) / 60000.0));

  PairEvaluator evaluate(limits, phrase, clock, board.highest_string);
  const solving::SearchKernel kernel = memo.kernel;
  QZ_CHECK(solving::search_kernel_available(kernel), "the search kernel runs on this machine");

  // Every layer's states, layer after layer: its predecessor in the layer
  // before and the row it came from (its position among its pitch's; the
  // cut its transition asks is found again for the chosen chain alone). At
  // most one state per position of each note, the arrays sized at once and
  // the states counted in `state_count`, so that a layer reads the one
  // before in place while it is written. The costs are read only by the
  // next layer, by the layers rebuilt after the last required note's when a
  // later one is unreachable, and from the last layer: they are written in
  // two regions in turn, each from its start again after a required note's
  // layer, which stays in the other.
  FretboardSearchMemo::Tables& tables = memo.tables();
  std::vector<Layer>& layers = tables.layers;
  layers.clear();
  layers.reserve(events.size());
  std::size_t most_states = 0;
  for (const PartEvent& e : events) most_states += rows_of[*e.pitch].size();
  if (tables.state_capacity < most_states) {
    tables.state_costs = std::make_unique_for_overwrite<std::uint64_t[]>(2 * most_states);
    tables.state_predecessors = std::make_unique_for_overwrite<std::uint8_t[]>(most_states);
    tables.state_rows = std::make_unique_for_overwrite<std::uint8_t[]>(most_states);
    tables.state_capacity = most_states;
  }
  std::uint64_t* const cost_regions[2] = {tables.state_costs.get(), tables.state_costs.get() + tables.state_capacity};
  std::size_t writing = 0;
  std::size_t write_at = 0;
  std::uint8_t* const state_predecessors = tables.state_predecessors.get();
  std::uint8_t* const state_rows = tables.state_rows.get();
  std::size_t state_count = 0;
  std::vector<std::uint64_t> dropped;
  std::size_t mark = 0;
  // Each state takes the admitted predecessor of least total (the state's
  // cost + the transition's cost + its own pitch cost), the lowest index
  // among equals. A line repeats itself, so the search remembers two things.
  // The transitions between two layers depend on the two written pitches
  // and the bounds the pair's rules come to, not on which of the earlier
  // positions were reached nor on their costs: they are kept as one table
  // of totals less the predecessor's cost and the later note's pitch cost,
  // from every position of the earlier pitch to every position of the later
  // one. And a whole layer
  // depends on that, the cuts, the earlier layer's rows and its costs above
  // their least: every comparison is between totals that share that least,
  // so the same relative costs give the same predecessors and cuts, and
  // totals that differ by the least alone.
  // Kept between searches, so every key starts with what picks the
  // candidates (the hand width, the pluck mode, octave moves) besides the
  // rule limits; the tempo, the hand timings and the phrase limits reach
  // the tables only through the bounds and the cuts.
  BoundedMemo<std::int32_t>& transitions = tables.transitions;
  BoundedMemo<std::uint64_t>& built = tables.built;
  const std::uint64_t rule_word = std::uint64_t{limits.hand_width_frets} | std::uint64_t{limits.leap_semitones} << 8 |
                                  std::uint64_t{static_cast<std::uint8_t>(limits.mode)} << 16 |
                                  std::uint64_t{limits.octave_displacement} << 24 |
                                  std::uint64_t{phrase.role_rules} << 32;
  std::vector<std::uint64_t>& pair_key = tables.pair_key;
  std::vector<std::uint64_t>& layer_key = tables.layer_key;
  std::vector<std::int32_t>& row_lowest = tables.row_lowest;
  std::vector<std::int32_t>& row_lowest_swapped = tables.row_lowest_swapped;
  std::vector<std::int32_t>& state_packed = tables.state_packed;
  std::vector<const std::int32_t*>& state_runs = tables.state_runs;
  std::vector<std::uint64_t>& layer_states = tables.layer_states;
  std::vector<std::uint32_t>& column_state = tables.column_state;
  // A table holds the transitions' costs, a run from each earlier position.
  // The positions of two pitches of one class are the same when notes may
  // move by octaves, and a table holds no pitch cost: its key names the
  // classes then, the pitches otherwise.
  const bool by_class = limits.octave_displacement != 0;
  const auto transition_table = [&](std::uint8_t pa, std::uint8_t p) -> const std::int32_t* {
    const std::size_t hash = BoundedMemo<std::int32_t>::hash_of(pair_key);
    if (const auto known = transitions.find(pair_key, hash)) return known->data();
    const std::vector<FingeringCandidate>& from = rows_of[pa].positions;
    const Rows& to = rows_of[p];
    const std::size_t stride = to.stride();
    const std::size_t size = from.size() / 2 * stride;
    std::int32_t* cells = transitions.insert(pair_key, hash, size, size / 2 + 1).data();
    for (std::size_t q = 0; q < from.size(); q += 2) evaluate.fill_run(from[q], to, cells + q / 2 * stride, kernel);
    return cells;
  };

  auto build = [&](std::size_t index) {
    Layer layer{state_count, 0, index, cost_regions[writing] + write_at};
    const PartEvent& b = events[index];
    const std::uint8_t p = *b.pitch;
    const std::vector<FingeringCandidate>& to = rows_of[p].positions;
    const std::uint64_t* const pitch_cost = rows_of[p].pitch_cost.data();
    if (layers.empty()) {
      for (std::size_t r = 0; r < to.size(); ++r) {
        layer.costs[r] = pitch_cost[r] + to[r].hand_position;
        state_predecessors[state_count] = 0;
        state_rows[state_count] = static_cast<std::uint8_t>(r);
        ++state_count;
      }
      layer.count = to.size();
      return layer;
    }
    const Layer& previous = layers.back();
    const PartEvent& a = events[previous.event_index];
    const std::uint8_t pa = *a.pitch;
    const std::size_t n = previous.count;
    // The earlier layer in place: the arrays never outgrow their reserve.
    const std::uint64_t* last_cost = previous.costs;
    const std::uint8_t* last_row = state_rows + previous.first;
    std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t k = 0; k < n; ++k) least = std::min(least, last_cost[k]);
    evaluate.set_events(a, b);
    evaluate.tabulate_rules();
    pair_key.clear();
    pair_key.push_back(rule_word);
    const std::uint64_t pitches = std::uint64_t{pa} | std::uint64_t{p} << 8;
    pair_key.push_back(by_class ? std::uint64_t{pa % kPitchClasses} | std::uint64_t{p % kPitchClasses} << 8 : pitches);
    evaluate.add_rules(pair_key);
    layer_key.assign(pair_key.begin(), pair_key.end());
    layer_key[1] = pitches;
    evaluate.add_cuts(layer_key);
    layer_key.push_back(n);
    {
      // The earlier rows eight to a word, then the costs above their least.
      const std::size_t head = layer_key.size();
      layer_key.resize(head + (n + 7) / 8 + n);
      std::uint64_t* word = layer_key.data() + head;
      if constexpr (std::endian::native == std::endian::little) {
        // Row k in byte k % 8 of word k / 8: the bytes as they lie.
        std::fill_n(word, (n + 7) / 8, std::uint64_t{0});
        std::memcpy(word, last_row, n);
        word += (n + 7) / 8;
      } else {
        for (std::size_t k = 0; k < n; k += 8) {
          std::uint64_t rows = 0;
          for (std::size_t j = k; j < std::min(n, k + 8); ++j) rows |= std::uint64_t{last_row[j]} << (8 * (j - k));
          *word++ = rows;
        }
      }
      for (std::size_t k = 0; k < n; ++k) *word++ = last_cost[k] - least;
    }
    const std::size_t layer_hash = BoundedMemo<std::uint64_t>::hash_of(layer_key);
    if (const auto known = built.find(layer_key, layer_hash)) {
      const std::size_t count = known->size();
      state_count = layer.first + count;
      for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t state = (*known)[k];
        layer.costs[k] = (state >> 16) + least;
        state_predecessors[layer.first + k] = static_cast<std::uint8_t>(state >> 8);
        state_rows[layer.first + k] = static_cast<std::uint8_t>(state);
      }
      layer.count = count;
      return layer;
    }
    const std::int32_t* table = transition_table(pa, p);
    const std::size_t stride = rows_of[p].stride();
    // Each earlier state's cost above the least, packed with its column in
    // the low bits, added to its run: the least sum of a row is its least
    // total and, among equal totals, the first column, whose state has the
    // lowest index, as states follow their rows. A cost at kDenseCostLimit
    // or above is packed as the limit: a least sum below the limit is exact
    // and beats every such state, and a row whose least is not looks at its
    // states one by one. The states on the second position of a pair read
    // the first's run into sums of their own, merged after: the least of
    // all is the same in any order.
    row_lowest.assign(stride, kRefused);
    row_lowest_swapped.assign(stride, kRefused);
    column_state.resize(rows_of[pa].size());
    // The states on first positions from the front of the arrays, those on
    // second positions from the back.
    state_packed.resize(n);
    state_runs.resize(n);
    std::size_t firsts = 0;
    std::size_t seconds = n;
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint64_t relative = last_cost[k] - least;
      const std::int32_t packed = static_cast<std::int32_t>(std::min<std::uint64_t>(relative, kDenseCostLimit))
                                      << kColumnBits |
                                  static_cast<std::int32_t>(last_row[k]);
      const std::size_t at = (last_row[k] & 1) != 0 ? --seconds : firsts++;
      state_packed[at] = packed;
      state_runs[at] = table + std::size_t{last_row[k]} / 2 * stride;
      column_state[last_row[k]] = static_cast<std::uint32_t>(k);
    }
    relax_states(row_lowest.data(), state_packed.data(), state_runs.data(), firsts, stride, kernel);
    relax_states(row_lowest_swapped.data(), state_packed.data() + seconds, state_runs.data() + seconds, n - seconds,
                 stride, kernel);
    merge_swapped(row_lowest.data(), row_lowest_swapped.data(), stride, kernel);
    // At most a state a row, written in place and, relative to the least,
    // for the memo. The byte arrays written may alias anything, so what the
    // loop reads is taken out of its containers first.
    const std::size_t rows = to.size();
    if (layer_states.size() < rows) layer_states.resize(rows);
    const std::int32_t* const sums = row_lowest.data();
    const std::uint32_t* const state_of_column = column_state.data();
    std::uint64_t* const kept = layer_states.data();
    const std::size_t first = layer.first;
    std::uint64_t* const costs = layer.costs;
    std::size_t count = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::int32_t lowest = sums[r];
      // Every sum holds a refused transition.
      if (lowest >= kRefused) continue;
      std::size_t pick = n;
      std::uint64_t best = 0;
      if ((lowest >> kColumnBits) < kDenseCostLimit) {
        pick = state_of_column[static_cast<std::size_t>(lowest & ((1 << kColumnBits) - 1))];
        best = least + static_cast<std::uint64_t>(lowest >> kColumnBits);
      } else {
        // Costs too far apart to pack: the states one by one.
        for (std::size_t k = 0; k < n; ++k) {
          const std::size_t row = last_row[k];
          const std::int32_t cell = table[row / 2 * stride + (r ^ (row & 1))];
          if (cell == kRefused) continue;
          const std::uint64_t total = last_cost[k] + static_cast<std::uint64_t>(cell >> kColumnBits);
          if (pick == n || total < best) {
            pick = k;
            best = total;
          }
        }
      }
      if (pick == n) continue;
      const std::uint64_t cost = best + pitch_cost[r];
      kept[count] = (cost - least) << 16 | std::uint64_t{pick} << 8 | r;
      costs[count] = cost;
      const std::size_t at = first + count++;
      state_predecessors[at] = static_cast<std::uint8_t>(pick);
      state_rows[at] = static_cast<std::uint8_t>(r);
    }
    state_count = first + count;
    layer.count = count;
    std::copy_n(kept, count, built.insert(layer_key, layer_hash, count, count + 1).begin());
    return layer;
  };
  const auto stopped = [&] {
    FretboardSolution partial;
    partial.dropped = dropped;
    std::sort(partial.dropped.begin(), partial.dropped.end());
    return partial;
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    Layer layer = build(i);
    if (layer.count == 0 && optional_note(events[i])) {
      dropped.push_back(i);
      if (memo.stop_at_first_drop) return stopped();
      continue;
    }
    if (layer.count == 0) {
      for (std::size_t k = mark; k < layers.size(); ++k) dropped.push_back(layers[k].event_index);
      if (memo.stop_at_first_drop && !dropped.empty()) return stopped();
      if (mark < layers.size()) {
        state_count = layers[mark].first;
        layers.resize(mark);
        write_at = 0;
      }
      layer = build(i);
      if (layer.count == 0) {
        FretboardPlanError e;
        e.kind = FretboardPlanErrorKind::RequiredNoteUnreachable;
        e.index = i;
        e.start_tick = events[i].start;
        return std::unexpected(std::move(e));
      }
    }
    layers.push_back(layer);
    if (optional_note(events[i])) {
      write_at += layer.count;
    } else {
      mark = layers.size();
      writing ^= 1;
      write_at = 0;
    }
  }

  // Follow the cheapest chain back from the last layer, then find the cut
  // each transition of it asks, as the layers found them.
  std::vector<ChainStep>& chain = tables.chain;
  chain.resize(layers.size());
  std::size_t pick = 0;
  const std::uint64_t* tail = layers.back().costs;
  for (std::size_t k = 1; k < layers.back().count; ++k) {
    if (tail[k] < tail[pick]) pick = k;
  }
  for (std::size_t l = layers.size(); l-- > 0;) {
    const std::size_t state = layers[l].first + pick;
    const std::uint64_t event_index = layers[l].event_index;
    chain[l] = {event_index, rows_of[*events[event_index].pitch].positions[state_rows[state]], 0};
    pick = state_predecessors[state];
  }
  for (std::size_t l = 1; l < chain.size(); ++l) {
    evaluate.set_events(events[chain[l - 1].event_index], events[chain[l].event_index]);
    chain[l].cut = evaluate.cut_of(chain[l - 1].position, chain[l].position);
  }
  std::sort(dropped.begin(), dropped.end());

  FretboardSolution solution;
  solution.dropped = std::move(dropped);
  solution.fingerings = std::move(spare_fingerings());
  spare_fingerings() = {};
  solution.fingerings.reserve(chain.size());
  // The chain follows the events in order, so the kept events close up in
  // place over the dropped ones.
  for (std::size_t k = 0; k < chain.size(); ++k) {
    QZ_CHECK(chain[k].event_index >= k, "the chain keeps the events' order");
    PartEvent& e = events[k];
    if (chain[k].event_index != k) e = std::move(events[chain[k].event_index]);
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
  }
  events.erase(events.begin() + static_cast<std::ptrdiff_t>(chain.size()), events.end());
  return solution;
}

}  // namespace reachability

}  // namespace qz::arranger
