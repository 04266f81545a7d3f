#include "arranger-core/playability/limits/limits.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "arranger-core/model/scratch_list.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"
#include "base/try.hpp"

namespace qz::arranger::limits {

namespace {

using sequencer::DrumPiece;

bool is_foot(std::uint8_t code) {
  const DrumPiece piece = drum_piece(code);
  return piece == DrumPiece::Kick || piece == DrumPiece::PedalHiHat;
}

bool holds_tick_near(const Limb& limb, std::uint64_t tick, std::uint64_t recovery) {
  const std::uint64_t low = base::ticks_sub_sat(tick, recovery - 1);
  const std::uint64_t high = base::ticks_add_sat(tick, recovery - 1);
  const auto it = limb.lower_bound(low);
  return it != limb.end() && *it <= high;
}

}  // namespace

Result<void, AccompanimentError> check_tempo_ceiling(const sequencer::Song& song, float tempo_ceiling) {
  if (!std::isfinite(tempo_ceiling) || tempo_ceiling > kMaxTempoCeiling || tempo_ceiling < song.tempo_bpm) {
    return AccompanimentError::refuse_options(
        "playability tempo ceiling must cover the song tempo and be at most 320 BPM");
  }
  return {};
}

std::uint64_t fret_shift_ticks(const sequencer::Song& song, std::uint16_t ms_per_fret,
                               std::optional<std::uint8_t> from_fret, std::optional<std::uint8_t> to_fret) {
  if (!from_fret) return 0;
  const int frets = std::abs(int{*from_fret} - int{to_fret.value_or(0)});
  const double ticks =
      std::ceil(static_cast<double>(song.ticks_per_quarter) *
                (static_cast<double>(song.tempo_bpm) * (static_cast<double>(ms_per_fret) * frets)) / 60000.0);
  if (!(ticks > 0.0)) return 0;
  return base::trunc_saturate<std::uint64_t>(ticks);
}

std::uint64_t recovery_ticks(std::uint16_t ms, float tempo, std::uint16_t ticks_per_quarter) {
  const double ticks = std::ceil(static_cast<double>(ms) * static_cast<double>(tempo) *
                                 static_cast<double>(ticks_per_quarter) / 60000.0);
  return std::max<std::uint64_t>(1, base::trunc_saturate<std::uint64_t>(ticks));
}

namespace {

// A limb's strokes as an ordered set.
class SetLimb {
 public:
  bool holds_near(std::uint64_t tick, std::uint64_t window) const { return holds_tick_near(ticks_, tick, window); }
  std::size_t size() const { return ticks_.size(); }
  void insert(std::uint64_t tick) { ticks_.insert(tick); }

 private:
  Limb ticks_;
};

// A limb's strokes by bucket of one window: strokes a window apart at least
// fall in distinct buckets, and a stroke nearer than a window to a tick lies
// in its bucket or one beside it.
// Its table is scratch storage of the thread, in `slot`: a list of words,
// like the kept positions (std::size_t and std::uint64_t may be one type),
// so the limbs take slots from kFirstLimbSlot on, which no position list
// takes, and a limb's table never shares its slot with a list in use.
constexpr std::size_t kFirstLimbSlot = 4;
static_assert(kFirstLimbSlot + 4 <= kScratchSlots, "a slot for each of the four limbs");

class WindowedLimb {
 public:
  WindowedLimb(std::uint64_t window, std::uint64_t latest, std::size_t limb = 0)
      : window_(window), ticks_(kFirstLimbSlot + limb) {
    ticks_->assign(static_cast<std::size_t>(latest / window) + 1, kEmpty);
  }

  bool holds_near(std::uint64_t tick, std::uint64_t window) const {
    QZ_CHECK(window == window_, "one window per limb");
    const std::uint64_t bucket = tick / window_;
    for (std::uint64_t b = bucket == 0 ? 0 : bucket - 1; b <= bucket + 1 && b < ticks_->size(); ++b) {
      const std::uint64_t x = (*ticks_)[static_cast<std::size_t>(b)];
      if (x != kEmpty && (x > tick ? x - tick : tick - x) < window_) return true;
    }
    return false;
  }
  std::size_t size() const { return count_; }
  void insert(std::uint64_t tick) {
    (*ticks_)[static_cast<std::size_t>(tick / window_)] = tick;
    ++count_;
  }

 private:
  static constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t window_;
  ScratchList<std::uint64_t> ticks_;
  std::size_t count_ = 0;
};

// The same buckets hashed into a table sized by the strokes the limb may
// take: a long chart with a short window would need more buckets than a
// table of bounded size holds, and the ordered set costs a node per stroke.
// Ticks below the largest only (it marks an empty slot).
class HashedLimb {
 public:
  HashedLimb(std::uint64_t window, std::size_t most_strokes)
      : window_(window), slots_(std::bit_ceil(2 * most_strokes + 2), kEmpty), mask_(slots_.size() - 1) {}

  bool holds_near(std::uint64_t tick, std::uint64_t window) const {
    QZ_CHECK(window == window_, "one window per limb");
    const std::uint64_t bucket = tick / window_;
    return (bucket > 0 && near(stroke_in(bucket - 1), tick)) || near(stroke_in(bucket), tick) ||
           near(stroke_in(bucket + 1), tick);
  }
  std::size_t size() const { return count_; }
  void insert(std::uint64_t tick) {
    QZ_CHECK(tick != kEmpty && count_ + 1 < slots_.size(), "a stroke below the largest tick, within the table");
    const std::uint64_t bucket = tick / window_;
    std::size_t at = home(bucket);
    while (slots_[at] != kEmpty && slots_[at] / window_ != bucket) at = (at + 1) & mask_;
    slots_[at] = tick;
    ++count_;
  }

 private:
  static constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();

  std::size_t home(std::uint64_t bucket) const {
    std::uint64_t h = bucket * 0x9e3779b97f4a7c15ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & mask_;
  }
  std::uint64_t stroke_in(std::uint64_t bucket) const {
    for (std::size_t at = home(bucket);; at = (at + 1) & mask_) {
      const std::uint64_t x = slots_[at];
      if (x == kEmpty || x / window_ == bucket) return x;
    }
  }
  bool near(std::uint64_t x, std::uint64_t tick) const {
    return x != kEmpty && (x > tick ? x - tick : tick - x) < window_;
  }

  std::uint64_t window_;
  std::vector<std::uint64_t> slots_;
  std::size_t mask_;
  std::size_t count_ = 0;
};

// A hit's place in the limbs' order: its rank, start, piece and position.
struct Ranked {
  std::uint32_t order;
  std::uint64_t start;
  std::uint8_t role;
  std::size_t position;
  bool operator<(const Ranked& o) const {
    if (order != o.order) return order < o.order;
    if (start != o.start) return start < o.start;
    if (role != o.role) return role < o.role;
    return position < o.position;
  }
};

// Sorts places whose keys are distinct. A part arrives by start with a few
// ranks: the places are dealt to their ranks in order, and only a rank's
// run found out of order is sorted.
// Sorts a run of distinct keys that is nearly in order: insertion moves
// each place a few steps, and a run found far from order is sorted afresh.
// Distinct keys have one order, whichever sort finds it.
void sort_nearly_sorted(std::vector<Ranked>::iterator from, std::vector<Ranked>::iterator to) {
  std::size_t budget = 16 * static_cast<std::size_t>(to - from);
  for (auto i = from; i != to; ++i) {
    const Ranked moving = *i;
    auto j = i;
    for (; j != from && moving < *(j - 1) && budget > 0; --j, --budget) *j = *(j - 1);
    *j = moving;
    if (budget == 0) {
      std::sort(from, to);
      return;
    }
  }
}

void sort_by_order_then_start(std::vector<Ranked>& places) {
  if (std::is_sorted(places.begin(), places.end())) return;
  // The distinct ranks: a part has a few, found by a short scan; many are
  // sorted out of the whole list.
  constexpr std::size_t kFewRanks = 32;
  constexpr std::uint32_t kTabledOrders = 1024;
  std::vector<std::uint32_t> orders;
  bool small = true;
  for (const Ranked& r : places) {
    small = small && r.order < kTabledOrders;
    if ((orders.empty() || orders.back() != r.order) &&
        std::find(orders.begin(), orders.end(), r.order) == orders.end()) {
      orders.push_back(r.order);
      if (orders.size() > kFewRanks) break;
    }
  }
  const bool few = orders.size() <= kFewRanks;
  if (!few) {
    orders.clear();
    for (const Ranked& r : places) orders.push_back(r.order);
  }
  std::sort(orders.begin(), orders.end());
  orders.erase(std::unique(orders.begin(), orders.end()), orders.end());
  // Few small ranks (every part's own) are looked up in a table.
  const bool tabled = few && small;
  std::array<std::uint8_t, kTabledOrders> rank_table{};
  if (tabled) {
    for (std::size_t k = 0; k < orders.size(); ++k) rank_table[orders[k]] = static_cast<std::uint8_t>(k);
  }
  std::vector<std::size_t> first(orders.size() + 1, 0);
  const auto rank_of = [&](std::uint32_t order) -> std::size_t {
    if (tabled) return rank_table[order];
    return static_cast<std::size_t>(std::lower_bound(orders.begin(), orders.end(), order) - orders.begin());
  };
  for (const Ranked& r : places) ++first[rank_of(r.order) + 1];
  for (std::size_t k = 1; k < first.size(); ++k) first[k] += first[k - 1];
  ScratchList<Ranked> dealt_list(1);
  std::vector<Ranked>& dealt = *dealt_list;
  dealt.resize(places.size());
  std::vector<std::size_t> next(first.begin(), first.end() - 1);
  for (const Ranked& r : places) dealt[next[rank_of(r.order)]++] = r;
  for (std::size_t k = 0; k + 1 < first.size(); ++k) {
    const auto from = dealt.begin() + static_cast<std::ptrdiff_t>(first[k]);
    const auto to = dealt.begin() + static_cast<std::ptrdiff_t>(first[k + 1]);
    if (!std::is_sorted(from, to)) sort_nearly_sorted(from, to);
  }
  // The storage the list had stays with the scratch list.
  places.swap(dealt);
}

// The song is checked here unless the caller checked it already.
Result<BassPlayabilityReport, AccompanimentError> bass_playability(std::uint16_t recovery_ms, std::uint8_t max_leap,
                                                                   const sequencer::Song& song, bool song_checked,
                                                                   std::vector<PartEvent>& events,
                                                                   float tempo_ceiling) {
  if (recovery_ms < kMinRecoveryMs || recovery_ms > kMaxRecoveryMs || max_leap < kMinLeap || max_leap > kMaxLeap) {
    return std::unexpected(AccompanimentError::invalid_generation_options(
        "bass recovery must be 1..=1000 ms and maximum leap 12..=24 semitones"));
  }
  if (!song_checked) {
    if (auto valid = validate_song(song); !valid) return std::unexpected(valid.error());
  }
  if (auto ceiling = check_tempo_ceiling(song, tempo_ceiling); !ceiling) return std::unexpected(ceiling.error());
  for (const PartEvent& e : events) {
    if (e.pitch && (*e.pitch < kLowestBass || *e.pitch > kHighestBass)) {
      return std::unexpected(AccompanimentError::invalid_generation_options(
          "bass playability requires pitched notes in MIDI range 28..=55"));
    }
  }
  const double real = std::ceil(static_cast<double>(song.ticks_per_quarter) *
                                (static_cast<double>(tempo_ceiling) * static_cast<double>(recovery_ms)) / 60000.0);
  const std::uint64_t recovery = std::max<std::uint64_t>(1, base::trunc_saturate<std::uint64_t>(real));

  BassPlayabilityReport report;
  // Accented notes first, then by start, the written order breaking ties:
  // positions are ordered, not the events, whose texts are costly to move.
  ScratchList<Ranked> ranked_list;
  std::vector<Ranked>& ranked = *ranked_list;
  ranked.resize(events.size());
  std::uint64_t latest = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const PartEvent& e = events[i];
    ranked[i] = {255u - e.accent, e.start, 0, i};
    latest = std::max(latest, e.start);
  }
  sort_by_order_then_start(ranked);
  ScratchList<std::size_t> kept_list;
  std::vector<std::size_t>& kept_positions = *kept_list;
  kept_positions.reserve(events.size());
  const auto keep = [&](auto& kept_starts) {
    for (const Ranked& r : ranked) {
      const std::uint64_t start = r.start;
      if (kept_starts.holds_near(start, recovery)) {
        ++report.removed;
        continue;
      }
      kept_starts.insert(start);
      kept_positions.push_back(r.position);
    }
  };
  // Kept starts are a window apart, so buckets one window wide answer as
  // the ordered set does, in a table of every bucket while it stays of
  // bounded size, else hashed (a long line with a short window).
  if (latest < std::numeric_limits<std::uint64_t>::max() && latest / recovery < 4 * events.size() + 4096) {
    WindowedLimb kept_starts(recovery, latest);
    keep(kept_starts);
  } else if (latest < std::numeric_limits<std::uint64_t>::max()) {
    HashedLimb kept_starts(recovery, events.size());
    keep(kept_starts);
  } else {
    SetLimb kept_starts;
    keep(kept_starts);
  }
  // Back to start order: kept starts are distinct, so there is one such
  // order. The positions come in start order within each rank: a line of
  // two ranks (accented notes and the rest) merges its two runs.
  const auto earlier = [&](std::size_t a, std::size_t b) { return events[a].start < events[b].start; };
  const auto second_run = std::is_sorted_until(kept_positions.begin(), kept_positions.end(), earlier);
  if (second_run != kept_positions.end()) {
    if (std::is_sorted(second_run, kept_positions.end(), earlier)) {
      ScratchList<std::size_t> merged_list(2);
      std::vector<std::size_t>& merged = *merged_list;
      merged.resize(kept_positions.size());
      std::merge(kept_positions.begin(), second_run, second_run, kept_positions.end(), merged.begin(), earlier);
      std::copy(merged.begin(), merged.end(), kept_positions.begin());
    } else {
      std::sort(kept_positions.begin(), kept_positions.end(), earlier);
    }
  }
  // The kept notes close up in place in their written order, each one's
  // new place noted in `closed_at`; then each place takes its note from
  // there, moved once along the cycles of that permutation (none for a
  // line written in start order): no second list of the whole line.
  constexpr std::size_t kDropped = std::numeric_limits<std::size_t>::max();
  ScratchList<std::size_t> closed_list(1);
  std::vector<std::size_t>& closed_at = *closed_list;
  closed_at.assign(events.size(), kDropped);
  for (std::size_t position : kept_positions) closed_at[position] = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (closed_at[i] == kDropped) continue;
    if (next != i) events[next] = std::move(events[i]);
    closed_at[i] = next++;
  }
  events.erase(events.begin() + static_cast<std::ptrdiff_t>(next), events.end());
  for (std::size_t& position : kept_positions) position = closed_at[position];
  for (std::size_t start = 0; start < kept_positions.size(); ++start) {
    if (kept_positions[start] == start) continue;
    PartEvent held = std::move(events[start]);
    std::size_t at = start;
    while (kept_positions[at] != start) {
      const std::size_t from = kept_positions[at];
      events[at] = std::move(events[from]);
      kept_positions[at] = at;
      at = from;
    }
    events[at] = std::move(held);
    kept_positions[at] = at;
  }
  std::vector<PartEvent>& kept = events;

  std::optional<int> previous;
  for (PartEvent& e : kept) {
    if (!e.pitch) continue;
    int pitch = *e.pitch;
    if (previous && std::abs(pitch - *previous) > max_leap) {
      int best = -1;
      for (int candidate = kLowestBass; candidate <= kHighestBass; ++candidate) {
        if (candidate % 12 != pitch % 12 || std::abs(candidate - *previous) > max_leap) continue;
        if (best < 0 || std::abs(candidate - pitch) < std::abs(best - pitch)) best = candidate;
      }
      QZ_CHECK(best >= 0, "a range of more than two octaves holds every class within a leap of 12");
      pitch = best;
      e.pitch = static_cast<std::uint8_t>(pitch);
      ++report.moved;
    }
    previous = pitch;
  }
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
    kept[i].length = std::min(kept[i].length, kept[i + 1].start - kept[i].start);
  }
  return report;
}

}  // namespace

Result<BassPlayabilityReport, AccompanimentError> check_bass_playability(std::uint16_t recovery_ms,
                                                                         std::uint8_t max_leap,
                                                                         const sequencer::Song& song,
                                                                         std::vector<PartEvent>& events,
                                                                         float tempo_ceiling) {
  return bass_playability(recovery_ms, max_leap, song, false, events, tempo_ceiling);
}

Result<BassPlayabilityReport, AccompanimentError> check_bass_playability(std::uint16_t recovery_ms,
                                                                         std::uint8_t max_leap, const CheckedSong& song,
                                                                         std::vector<PartEvent>& events,
                                                                         float tempo_ceiling) {
  return bass_playability(recovery_ms, max_leap, song.song(), true, events, tempo_ceiling);
}

LimbChoice freest_limb(std::span<const Limb* const> remaining, std::size_t first_index, std::uint64_t tick,
                       std::uint64_t recovery, LimbChoice best) {
  for (std::size_t i = 0; i < remaining.size(); ++i) {
    const Limb* limb = remaining[i];
    const std::size_t count = limb == nullptr ? 0 : limb->size();
    const bool free = limb == nullptr || !holds_tick_near(*limb, tick, recovery);
    if (free && count < best.count) best = {count, first_index + i, limb};
  }
  return best;
}

namespace {

// The song is checked here unless the caller checked it already.
Result<RecoveryReport, AccompanimentError> limb_recovery(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                         const sequencer::Song& song, bool song_checked,
                                                         std::vector<PartEvent>& events, float tempo_ceiling) {
  if (hand_ms < kMinRecoveryMs || hand_ms > kMaxRecoveryMs || foot_ms < kMinRecoveryMs || foot_ms > kMaxRecoveryMs) {
    return std::unexpected(
        AccompanimentError::invalid_generation_options("drummer recovery must be between 1 and 1000 milliseconds"));
  }
  if (!song_checked) {
    if (auto valid = validate_song(song); !valid) return std::unexpected(valid.error());
  }
  if (auto ceiling = check_tempo_ceiling(song, tempo_ceiling); !ceiling) return std::unexpected(ceiling.error());
  // The windows are those of the fastest tempo the part must survive.
  const std::uint64_t hand_window = recovery_ticks(hand_ms, tempo_ceiling, song.ticks_per_quarter);
  const std::uint64_t foot_window = recovery_ticks(foot_ms, tempo_ceiling, song.ticks_per_quarter);

  // Rank and order positions rather than the events themselves: the
  // records carry texts and are costly to move. Plain hits before fills,
  // others before ghosts, accented first, then by start and piece: one key
  // per event, and (key, position) sorts exactly as the stable sort.
  ScratchList<Ranked> ranked_list;
  std::vector<Ranked>& ranked = *ranked_list;
  ranked.resize(events.size());
  std::uint64_t latest = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const PartEvent& e = events[i];
    const std::uint32_t order =
        (e.fill != 0 ? 1u : 0u) << 9 | (e.articulation == kDrumGhost ? 1u : 0u) << 8 | (255u - e.accent);
    ranked[i] = {order, e.start, e.role, i};
    latest = std::max(latest, e.start);
  }
  sort_by_order_then_start(ranked);
  RecoveryReport report;
  ScratchList<std::size_t> kept_list;
  std::vector<std::size_t>& kept = *kept_list;
  kept.reserve(events.size());
  // Each limb takes the hit where it is free and, both being free, the
  // hand with fewer hits; a limb's strokes are a window apart at least.
  const auto assign = [&](auto& hands, auto& feet) {
    // The ranks carry each hit's start and piece: reading them there keeps
    // the walk off the events, which it would visit out of order.
    for (const Ranked& r : ranked) {
      const bool foot = is_foot(r.role);
      auto& family = foot ? feet : hands;
      const std::uint64_t window = foot ? foot_window : hand_window;
      std::size_t first = 2;
      for (std::size_t i = 0; i < 2; ++i) {
        if (!family[i].holds_near(r.start, window)) {
          first = i;
          break;
        }
      }
      if (first == 2) {
        ++(foot ? report.removed_foot_hits : report.removed_hand_hits);
        continue;
      }
      std::size_t choice = first;
      if (first == 0 && family[1].size() < family[0].size() && !family[1].holds_near(r.start, window)) choice = 1;
      family[choice].insert(r.start);
      kept.push_back(r.position);
    }
  };
  // Two strokes of one limb never share a bucket one window wide, so a
  // table of buckets answers "a stroke near this tick" by three lookups; a
  // window too short for a table of every bucket of bounded size hashes
  // the buckets, and a hit at the largest tick keeps the ordered set.
  const std::uint64_t narrowest = std::min(hand_window, foot_window);
  if (latest < std::numeric_limits<std::uint64_t>::max() && latest / narrowest < 4 * events.size() + 4096) {
    WindowedLimb hands[2] = {WindowedLimb(hand_window, latest, 0), WindowedLimb(hand_window, latest, 1)};
    WindowedLimb feet[2] = {WindowedLimb(foot_window, latest, 2), WindowedLimb(foot_window, latest, 3)};
    assign(hands, feet);
  } else if (latest < std::numeric_limits<std::uint64_t>::max()) {
    HashedLimb hands[2] = {HashedLimb(hand_window, events.size()), HashedLimb(hand_window, events.size())};
    HashedLimb feet[2] = {HashedLimb(foot_window, events.size()), HashedLimb(foot_window, events.size())};
    assign(hands, feet);
  } else {
    SetLimb hands[2];
    SetLimb feet[2];
    assign(hands, feet);
  }
  // Back to start and piece order; the kept order breaks ties. Taken in
  // their written order the kept hits are nearly in that order already.
  constexpr std::size_t kDropped = std::numeric_limits<std::size_t>::max();
  ScratchList<std::size_t> kept_at_list(1);
  std::vector<std::size_t>& kept_at = *kept_at_list;
  kept_at.assign(events.size(), kDropped);
  for (std::size_t j = 0; j < kept.size(); ++j) kept_at[kept[j]] = j;
  // The ranks are done with: their storage holds the kept hits' keys.
  std::vector<Ranked>& by_start = ranked;
  by_start.clear();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (kept_at[i] != kDropped) by_start.push_back({0, events[i].start, events[i].role, kept_at[i]});
  }
  // The kept hits close up in place in their written order, each one's
  // new place noted where its mark was; already in order, that is all.
  const bool in_order = std::is_sorted(by_start.begin(), by_start.end());
  std::size_t next = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (kept_at[i] == kDropped) continue;
    if (next != i) events[next] = std::move(events[i]);
    kept_at[i] = next++;
  }
  events.erase(events.begin() + static_cast<std::ptrdiff_t>(next), events.end());
  if (in_order) return report;
  // Else each place takes its hit from where it closed up to, moved once
  // along the cycles of that permutation: no second list of the whole part.
  sort_nearly_sorted(by_start.begin(), by_start.end());
  for (Ranked& r : by_start) r.position = kept_at[kept[r.position]];
  for (std::size_t start = 0; start < by_start.size(); ++start) {
    if (by_start[start].position == start) continue;
    PartEvent held = std::move(events[start]);
    std::size_t at = start;
    while (by_start[at].position != start) {
      const std::size_t from = by_start[at].position;
      events[at] = std::move(events[from]);
      by_start[at].position = at;
      at = from;
    }
    events[at] = std::move(held);
    by_start[at].position = at;
  }
  return report;
}

}  // namespace

Result<RecoveryReport, AccompanimentError> drummer_recovery(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                            const sequencer::Song& song, std::vector<PartEvent>& events,
                                                            float tempo_ceiling) {
  return limb_recovery(hand_ms, foot_ms, song, false, events, tempo_ceiling);
}

Result<RecoveryReport, AccompanimentError> drummer_recovery(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                            const CheckedSong& song, std::vector<PartEvent>& events,
                                                            float tempo_ceiling) {
  return limb_recovery(hand_ms, foot_ms, song.song(), true, events, tempo_ceiling);
}

}  // namespace qz::arranger::limits
