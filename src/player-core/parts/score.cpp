/*
 * Turns a role's raw notes into a score that playback can search, and reshapes or splices such
 * scores. Score::finish sorts and checks the events, cuts overlaps and builds the timeline and
 * pedal steps from them; shape and apply_variations change a copy and send it through finish
 * again. Before that they must strip the old note entries, which finish does not remove and whose
 * indexes point into the former event list. The searches over events, timeline and pedal steps
 * count on the order that finish sets up.
 */
#include "player-core/parts/score.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "base/convert.hpp"
#include "base/stable_sort.hpp"

namespace qz::player {
namespace {

constexpr const char* kInvalidNote = "Invalid note on the performance clock";
constexpr const char* kInvalidString = "Invalid string";
constexpr const char* kInvalidGesture = "Invalid gesture";
constexpr const char* kMismatchedRegion = "Mismatched performance region";

// A length level below this removes pedal presses.
constexpr float kPedalLengthFloor = 0.54F;

bool is_note_entry(const TimelineEntry& entry) { return entry.kind == kNoteOff || entry.kind == kNoteOn; }

bool event_less(const ScoreEvent& a, const ScoreEvent& b) {
  return std::tie(a.start, a.lane, a.key) < std::tie(b.start, b.lane, b.key);
}

// Entries of one tick go by kind value. Only note entries compare their index; other ties keep
// their order through the stable sort.
bool entry_less(const TimelineEntry& a, const TimelineEntry& b) {
  if (a.tick != b.tick) return a.tick < b.tick;
  if (a.kind != b.kind) return a.kind < b.kind;
  return is_note_entry(a) && a.index < b.index;
}

// On the guitar each string has its own 128 voices, so one key on two strings does not clash:
// string 5, key 127 gives 895. Elsewhere the lane plays no part.
std::size_t clock_voice(std::uint8_t role, const ScoreEvent& event) {
  if (role == kGuitarRole) return (std::size_t{event.lane} + 1) * 128 + event.key;
  return event.key;
}

void strip_note_entries(Score& score) { std::erase_if(score.timeline, is_note_entry); }

bool same_clock(const Score& a, const Score& b) {
  return a.loop_length == b.loop_length && a.ticks_per_quarter == b.ticks_per_quarter && a.role == b.role &&
         a.tempo == b.tempo && a.chords == b.chords;
}

std::vector<ScoreGrip> clipped_grips(const std::vector<ScoreGrip>& grips, std::uint64_t from, std::uint64_t to) {
  std::vector<ScoreGrip> out;
  for (ScoreGrip grip : grips) {
    grip.start = std::max(grip.start, from);
    grip.end = std::min(grip.end, to);
    if (grip.start < grip.end) out.push_back(grip);
  }
  return out;
}

struct GridNote {
  std::uint64_t grid = 0;
  std::uint8_t key = 0;
  std::uint8_t lane = 0;

  friend auto operator<=>(const GridNote&, const GridNote&) = default;
};

std::vector<GridNote> grid_notes(const Score& score, std::uint64_t from, std::uint64_t to) {
  std::vector<GridNote> notes;
  const double tpq = score.ticks_per_quarter;
  for (const ScoreEvent& event : score.events) {
    if (event.start < from || event.start >= to) continue;
    // The grid is an eighth of a quarter, 120 ticks at 960 per quarter. Starts 960 and 1000 both
    // land on 8, so small shifts do not count as a change.
    notes.push_back(
        {base::round_saturate<std::uint64_t>(static_cast<double>(event.start) * 8.0 / tpq), event.key, event.lane});
  }
  std::sort(notes.begin(), notes.end());
  return notes;
}

}  // namespace

std::uint64_t to_frames(double value) noexcept { return base::round_saturate<std::uint64_t>(value); }

void apply_expression(std::uint8_t role, std::uint16_t ticks_per_quarter, float accent, float length,
                      ScoreEvent& event) noexcept {
  if (accent == 0.5F && length == 1.0F) return;
  const double w = 2.0 * static_cast<double>(accent) - 1.0;
  const double r = length;
  double c = 0.0;
  double floor = 0.0;
  switch (role) {
    case kBassRole: {
      const std::uint64_t tpq = ticks_per_quarter;
      const std::uint64_t into = tpq == 0 ? 0 : event.start % tpq;
      // Distance to the nearest beat, before or after: at 960 ticks, start 900 is 60 away and
      // counts as on the beat, so full accent takes 14 off its velocity, while start 480 gains 18.
      const std::uint64_t distance = std::min(into, tpq - into);
      c = distance < tpq / 8 ? w * -14.0 : w * 18.0;
      floor = 0.18;
      break;
    }
    case kDrumsRole:
      switch (event.key) {
        case 36:
        case 37:
        case 38:
        case 45:
        case 47:
        case 50:
          c = -20.0 * w;
          floor = 1.0;
          break;
        case 42:
        case 44:
        case 46:
          // Here the length also acts on the velocity: length 0 takes off 18. The other drum keys
          // have floor 1, which leaves their span as it is.
          c = 20.0 * w + 18.0 * (r - 1.0);
          floor = 0.16;
          break;
        default:
          c = 20.0 * w;
          floor = 1.0;
          break;
      }
      break;
    case kGuitarRole:
      c = w * (event.lane / 2.5 - 1.0) * 23.0;
      floor = 0.22;
      break;
    default: {
      const double hand = event.lane == 0 ? -1.0 : (event.lane == 1 ? 1.0 : 0.0);
      c = w * hand * 19.0;
      floor = 0.27;
      break;
    }
  }
  const double velocity = std::round(static_cast<double>(event.velocity) + c);
  event.velocity = static_cast<std::uint8_t>(std::clamp(velocity, 1.0, 127.0));
  const std::uint64_t span = event.end - event.start;
  // The floor is the share that remains at length 0: for bass at length 0.5 the factor is 0.5 *
  // 0.82 + 0.18 = 0.59, so 1000 ticks become 590.
  const auto shaped = base::round_saturate<std::uint64_t>(static_cast<double>(span) * (r * (1.0 - floor) + floor));
  // The event must end after its start, since std::clamp requires 1 <= span. A note is shortened
  // at most, never stretched.
  event.end = event.start + std::clamp<std::uint64_t>(shaped, 1, span);
}

Result<Score, std::string> Score::finish(Score score) {
  base::stable_sort(score.events, event_less);
  for (const ScoreEvent& event : score.events) {
    if (event.key > 127 || event.velocity == 0 || event.velocity > 127 || event.start >= score.loop_length) {
      return std::unexpected(kInvalidNote);
    }
    if (score.role == kGuitarRole && event.lane >= kGuitarStrings) return std::unexpected(kInvalidString);
  }
  // The checks above must come first, because key and lane form the index into this table.
  std::vector<std::uint64_t> next_start(kClockVoices, score.loop_length);
  // Walks backwards so each note knows the next start of its voice; the last one may sound until
  // the loop end. Of two notes with the same voice and start, the earlier in the order gets length
  // zero and is erased below. An event that is empty itself still cuts the one before it.
  for (std::size_t i = score.events.size(); i-- > 0;) {
    ScoreEvent& event = score.events[i];
    std::uint64_t& next = next_start[clock_voice(score.role, event)];
    event.end = std::min(event.end, next);
    next = event.start;
  }
  std::erase_if(score.events, [](const ScoreEvent& e) { return e.end <= e.start; });

  score.timeline.reserve(score.timeline.size() + 2 * score.events.size());
  score.longest_note = 0;
  // Indexes refer to the list after sorting and erasing, so events must keep their order from here
  // on.
  for (std::size_t i = 0; i < score.events.size(); ++i) {
    const ScoreEvent& event = score.events[i];
    score.timeline.push_back({kNoteOn, i, event.start});
    score.timeline.push_back({kNoteOff, i, event.end});
    score.longest_note = std::max(score.longest_note, event.end - event.start);
  }
  base::stable_sort(score.timeline, entry_less);

  score.pedal_steps.clear();
  for (const TimelineEntry& entry : score.timeline) {
    if (entry.kind == kPedalUp || entry.kind == kAllSoundOff) score.pedal_steps.push_back({entry.tick, false});
    if (entry.kind == kPedalDown) score.pedal_steps.push_back({entry.tick, true});
  }
  return score;
}

Result<Score, std::string> Score::shape(const SharedScore& score, float balance, float ring) {
  const auto unit = [](float v) { return v >= 0.0F && v <= 1.0F; };  // false for NaN
  if (!unit(balance) || !unit(ring)) return std::unexpected(kInvalidGesture);
  Score copy = *score;
  if (balance == 0.5F && ring == 1.0F) return copy;
  strip_note_entries(copy);
  if (ring < kPedalLengthFloor)
    std::erase_if(copy.timeline, [](const TimelineEntry& e) { return e.kind == kPedalDown; });
  for (ScoreEvent& event : copy.events) apply_expression(copy.role, copy.ticks_per_quarter, balance, ring, event);
  return finish(std::move(copy));
}

bool Score::region_differs(const Score& next, const Score& previous, std::optional<BeatWindow> region) {
  if (next.role != previous.role || next.ticks_per_quarter != previous.ticks_per_quarter ||
      next.chords != previous.chords) {
    return true;
  }
  const std::uint64_t tpq = next.ticks_per_quarter;
  const std::uint64_t from = region ? region->first * tpq : 0;
  const std::uint64_t to = region ? region->end * tpq : next.loop_length;
  const std::vector<GridNote> fresh = grid_notes(next, from, to);
  // An empty window in next counts as no difference, even where previous had notes there.
  if (fresh.empty()) return false;
  return fresh != grid_notes(previous, from, to);
}

bool Score::step_at(double position) const noexcept {
  const auto it = std::partition_point(pedal_steps.begin(), pedal_steps.end(),
                                       [&](const PedalStep& s) { return static_cast<double>(s.tick) < position; });
  return it == pedal_steps.begin() ? false : std::prev(it)->down;
}

std::size_t Score::index_after_time(double position) const noexcept {
  const auto it = std::partition_point(events.begin(), events.end(), [&](const ScoreEvent& e) {
    // Adding the longest note rather than each note's own length keeps the test monotonic, as the
    // search requires. With a longest note of 960, position 2000 skips starts up to 1040.
    return static_cast<double>(base::ticks_add_sat(e.start, longest_note)) <= position;
  });
  return static_cast<std::size_t>(it - events.begin());
}

std::size_t Score::index_after_frame(double frames_per_tick, std::uint64_t frame) const noexcept {
  const auto it = std::partition_point(timeline.begin(), timeline.end(), [&](const TimelineEntry& e) {
    return to_frames(static_cast<double>(e.tick) * frames_per_tick) < frame;
  });
  return static_cast<std::size_t>(it - timeline.begin());
}

std::optional<ScoreGrip> Timeline::entry_at(const Score& score, double quarters) noexcept {
  if (score.ticks_per_quarter == 0 || score.loop_length == 0 || !std::isfinite(quarters)) return std::nullopt;
  const double tpq = score.ticks_per_quarter;
  const double loop = static_cast<double>(score.loop_length) / tpq;
  double r = std::fmod(quarters, loop);
  // The sign survives fmod: in a loop of 8 quarters, -1 becomes 7.
  if (r < 0.0) r += loop;
  const auto tick = base::trunc_saturate<std::uint64_t>(r * tpq);
  const auto it =
      std::partition_point(score.grips.begin(), score.grips.end(), [&](const ScoreGrip& g) { return g.start <= tick; });
  if (it == score.grips.begin()) return std::nullopt;
  const ScoreGrip& grip = *std::prev(it);
  // Only the last grip begun is looked at, so a gap after it gives none.
  if (tick < grip.end) return grip;
  return std::nullopt;
}

namespace region {

Result<Score, std::string> apply_variations(const Score& base, std::uint16_t first, std::uint16_t end,
                                            const Score& variant) {
  const std::uint64_t tpq = base.ticks_per_quarter;
  const std::uint64_t from = first * tpq;
  const std::uint64_t to = end * tpq;
  if (!same_clock(base, variant) || from >= to || to > base.loop_length) return std::unexpected(kMismatchedRegion);

  Score out = base;
  std::erase_if(out.events, [&](const ScoreEvent& e) { return e.start >= from && e.start < to; });
  if (out.role == kGuitarRole) {
    // A base grip across the window is split: 0 to 7680 with window 960 to 1920 leaves 0 to 960
    // and 1920 to 7680. Adding the pieces in this order keeps starts ascending, which entry_at
    // needs.
    std::vector<ScoreGrip> grips = clipped_grips(base.grips, 0, from);
    for (const ScoreGrip& g : clipped_grips(variant.grips, from, to)) grips.push_back(g);
    for (const ScoreGrip& g : clipped_grips(base.grips, to, base.loop_length)) grips.push_back(g);
    out.grips = std::move(grips);
  }

  // The bass counts as one voice whatever the key, and the guitar as one per string.
  const auto voice = [&](const ScoreEvent& e) -> std::size_t {
    switch (out.role) {
      case kBassRole: return 0;
      case kGuitarRole: return e.lane;
      default: return e.key;
    }
  };
  std::vector<std::uint64_t> sounding_until(256, 0);
  for (const ScoreEvent& e : out.events) {
    if (e.start < from) sounding_until[voice(e)] = std::max(sounding_until[voice(e)], e.end);
  }
  for (ScoreEvent e : variant.events) {
    // A base note from before the window has priority: if a bass note lasts until 1200, a variant
    // note at 960 is dropped and one at 1200 plays.
    if (e.start < from || e.start >= to || e.start < sounding_until[voice(e)]) continue;
    e.end = std::min(e.end, to);
    if (e.start < e.end) out.events.push_back(e);
  }
  // Pedal entries of base stay; those of variant are not taken over.
  strip_note_entries(out);
  return Score::finish(std::move(out));
}

}  // namespace region

}  // namespace qz::player
