/*
 * Turns voiced chords into timed, weighted notes. A chord is cut into pieces at bar lines, each
 * piece gets a grid of candidate positions, and a pattern rule picks hits from it; a second pass
 * over the finished hits then gives them length, velocity and small timing shifts, with the next
 * hit as the limit. Variation comes from hashes of seed, chord and position, so equal inputs give
 * equal parts. Chords must arrive in time order, since notes and rests are appended as they come
 * and later checks need them sorted.
 */
#include "arranger-core/comp/keys/phrasing.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "arranger-core/model/scratch_list.hpp"
#include "base/convert.hpp"
#include "base/seeded.hpp"
#include "rhythm-core/feel/groove.hpp"
#include "rhythm-core/timing/entry/clock.hpp"

namespace qz::arranger::phrasing {

namespace {

using base::Tick;

// Whole strikes the full grip, Upper its two highest keys, Single one key chosen by the arpeggio
// index.
enum class HitKind : std::uint8_t { Whole = 0, Upper = 1, Single = 2 };

struct Hit {
  HitKind kind = HitKind::Whole;
  std::uint8_t arpeggio = 0;
  Tick position = 0;
  bool accent = false;
};

// What a pattern rule decides for one grid position.
struct Decision {
  bool keep = false;
  HitKind kind = HitKind::Whole;
  std::uint8_t arpeggio = 0;
};

constexpr Decision kSkip{};
constexpr Decision whole() { return {true, HitKind::Whole, 0}; }
constexpr Decision upper() { return {true, HitKind::Upper, 0}; }

// Everything the rules read about one position.
struct Position {
  // i counts grid positions within the piece and m is their number, so a chord that enters in
  // mid-bar starts again at 0.
  std::size_t i = 0;
  std::size_t m = 0;
  std::uint32_t bar_hash = 0;
  bool fill = false;
  bool on_group = false;
};

Decision pattern_two(const Position& p, std::uint8_t mode) {
  if (!(p.i == 0 || mode != 0 || p.on_group)) return kSkip;
  const std::size_t h = p.m / 2;
  if (mode == 2 && p.i == h) return whole();
  if (mode == 2 && p.i % 4 == 3) return upper();
  // The hash parity swaps the two upper indices: an even hash plays 0 2 1 2 0 1 2 1, an odd one 0
  // 1 2 1 0 2 1 2.
  const auto a = static_cast<std::uint8_t>(2 - p.bar_hash % 2);
  const auto b = static_cast<std::uint8_t>(1 + p.bar_hash % 2);
  const std::uint8_t order[8] = {0, a, b, a, 0, b, a, b};
  return {true, HitKind::Single, order[p.i % 8]};
}

Decision pattern_three_rest(const Position& p, std::uint8_t mode) {
  const std::size_t h = p.m / 2;
  // With 8 positions, mode 1 without a fill hits 3 and 7; mode 2 adds 1, 4 and 5.
  if (p.i % 4 == 3 || p.fill) return upper();
  if (mode == 2 && (p.i == h || p.i % 4 == 1)) return upper();
  return kSkip;
}

Decision decide(const Position& p, std::uint8_t pattern, std::uint8_t mode, bool lifted) {
  const std::size_t h = p.m / 2;
  switch (pattern) {
    case 1:
      if (p.i == 0) return whole();
      // With 8 positions the second hit falls on 4 for an even hash. For an odd one, unless
      // lifted, a later rule puts an Upper hit on 3 instead.
      if (mode != 0 && p.m >= 3 && p.i == h && (p.bar_hash % 2 == 0 || lifted)) return whole();
      if (mode == 0) return kSkip;
      if (!lifted && p.bar_hash % 2 == 1 && p.i + 1 == h) return upper();
      if (mode == 2) return (p.i % 4 == 2 || p.fill) ? upper() : kSkip;
      return p.fill ? upper() : kSkip;
    case 2:
      if (lifted) {
        if (p.i == 0) return whole();
        if (!(mode != 0 || p.on_group)) return kSkip;
      }
      return pattern_two(p, mode);
    case 3: {
      // For a third of the hash values the opening hit moves: with 4 or more positions the first
      // hit is then an Upper one on 1, and 0 stays silent.
      const bool v = !lifted && mode != 0 && p.bar_hash % 3 == 0;
      if (v) {
        if (p.m < 4 && p.i == 0) return whole();
        if (p.m >= 4 && p.i == 1) return upper();
        return pattern_three_rest(p, mode);
      }
      if (p.i == 0) return whole();
      if (mode == 0) return p.fill ? upper() : kSkip;
      return pattern_three_rest(p, mode);
    }
    case 4:
      if (p.i == 0) return whole();
      if (p.i == h && p.m >= 4 && (lifted || mode == 2)) return upper();
      return kSkip;
    default: return kSkip;  // patterns are checked 1..=4 before phrasing
  }
}

rhythm::Feel feel_of(const KeyboardControls& c) {
  switch (c.feel) {
    case 1: return rhythm::Feel::swing(c.swing_ratio);
    case 2: return rhythm::Feel::triplet();
    default: return rhythm::Feel::straight();
  }
}

// Ungrouped meters count one step in simple time and three steps in compound time. Groups 2, 2, 3
// with a unit of 240 start at 0, 480 and 960.
bool on_group(Tick offset, std::span<const std::uint8_t> groups, Tick unit, Tick base_step, bool simple) {
  if (groups.empty()) return offset % (simple ? base_step : 3 * base_step) == 0;
  Tick start = 0;
  for (std::uint8_t g : groups) {
    if (offset == start) return true;
    start += g * unit;
  }
  return false;
}

// Values that hold for the whole call.
struct Derived {
  double r = 0;
  Tick min_gap = 0;
  std::uint32_t fill_percent = 0;
  Tick stab_cap = 1;
  int base_velocity = 0;
  bool lifted = false;
  double roll_cap = 0;
  std::int64_t damper_start = 0;
  std::int64_t damper_end = 0;
  bool no_damper = false;
  bool no_shift = false;
};

Derived derive(const sequencer::Song& song, const KeyboardControls& c) {
  Derived d;
  const Tick tpq = song.ticks_per_quarter;
  // Ticks per millisecond, which turns the millisecond constants here into ticks. 480 ticks per
  // quarter at 125 bpm gives 1.0.
  d.r = static_cast<double>(tpq) * static_cast<double>(song.tempo_bpm) / 60000.0;
  d.min_gap = base::round_saturate<Tick>(std::ceil(50.0 * d.r));
  d.fill_percent = base::trunc_saturate<std::uint32_t>(100.0f * c.fill);
  d.stab_cap = std::max<Tick>(1, 2 * tpq / 5);
  const std::uint8_t kind = song.sections.empty() ? 10 : song.sections.front().kind;
  d.lifted = kind == 3 || kind == 4 || kind == 5;
  const int kind_base = d.lifted ? 41 : (kind == 1 || kind == 7 || kind == 9) ? 28 : 35;
  d.base_velocity = kind_base + base::round_saturate<int>(52.0f * c.intensity);
  d.roll_cap = std::round(21.0 * d.r);
  const float bias = std::fabs(c.touch_bias);
  // At most 18 ms, then capped again so the damper stays inside its chord. With 480 ticks per
  // quarter, 1.0 ticks per ms and a bias of 1, it starts 30 + 15 ticks after the chord's start and
  // ends 40 + 18 before its end.
  const Tick shift = base::round_saturate<Tick>(d.r * static_cast<double>(bias) * 18.0);
  const auto start_part = static_cast<std::int64_t>(std::min(tpq / 32, shift));
  const auto end_part = static_cast<std::int64_t>(std::min(tpq / 24, shift));
  d.damper_start = static_cast<std::int64_t>(tpq / 16) + (c.touch_bias >= 0.0f ? start_part : -start_part);
  d.damper_end = -static_cast<std::int64_t>(tpq / 12) + (c.touch_bias < 0.0f ? end_part : -end_part);
  d.no_damper = c.pattern == 3 || c.articulation == 2;
  d.no_shift = c.tight != 0 || c.articulation == 3;
  return d;
}

int role_offset(std::uint8_t articulation, bool bass, bool top, bool accent) {
  switch (articulation) {
    case 0: return bass ? -22 : -17;
    case 2: return accent ? 13 : -7;
    case 3: return top ? 8 : -6;
    default: return 0;
  }
}

// (velocity term weight V, shift in milliseconds X) of one note.
std::pair<double, double> bias_terms(float bias, HitKind kind, std::size_t o, std::size_t n, bool top, bool accent) {
  if (bias == 0.0f || kind == HitKind::Single) return {0.0, 0.0};
  // The anchor is the lowest struck note. For a one-key chord n - 2 wraps to a huge value that
  // equals no index, and the note counts as top.
  const std::size_t anchor = kind == HitKind::Upper ? n - 2 : 0;
  // Negative bias lets the top note lead and the others follow; positive bias starts with the
  // anchor and brings the top last.
  if (bias < 0.0f) {
    if (top) return {5.0, 0.0};
    if (o == anchor) return {-4.0, 10.5};
    return {-8.0, 5.5};
  }
  if (o == anchor) return {accent ? 8.0 : 3.0, 0.0};
  if (top) return {4.0, 3.8};
  return {accent ? 2.0 : -5.0, 2.4};
}

bool by_start_then_key(const KeyboardNote& a, const KeyboardNote& b) {
  return a.start != b.start ? a.start < b.start : a.key < b.key;
}

}  // namespace

// A pure function of its arguments. It is called with the bar number for pattern choices and with
// the hit's tick for timing and velocity.
std::uint32_t hit_hash(std::uint64_t seed, std::uint64_t key, std::uint64_t value) noexcept {
  return static_cast<std::uint32_t>(base::mix64((std::rotl(value, 25) ^ seed) + key));
}

namespace {

// The phrasing on the song's meter map.
Result<KeyboardPerformance, std::string> phrase_on(const rhythm::MeterMap& bars, const sequencer::Song& song,
                                                   std::span<const KeyboardChord> chords, KeyboardControls c) {
  const rhythm::MeterMap* map = &bars;
  const Derived d = derive(song, c);
  const rhythm::Feel feel = feel_of(c);
  const float bias = std::fabs(c.touch_bias);

  KeyboardPerformance out;
  // The notes gather in the thread's scratch storage, then go to the part
  // in one list of their own size.
  ScratchList<KeyboardNote> note_list;
  std::vector<KeyboardNote>& notes = *note_list;
  // Shared by all chords of the call and spent on grid positions, kept or not, which bounds the
  // work for long songs.
  std::size_t budget = kHitBudget;
  std::vector<Hit> hits;
  std::vector<KeyboardNote> hit_notes;
  std::vector<Tick> grid;  // offsets in the bar of one piece's positions
  for (std::size_t ci = 0; ci < chords.size(); ++ci) {
    const KeyboardChord& chord = chords[ci];
    if (chord.notes.empty()) {
      out.rests.push_back({chord.start, chord.end});
      continue;
    }
    if (chord.end < chord.start || chord.end > map->length_ticks()) {
      return std::unexpected(rhythm::message(
          rhythm::TimelineError{rhythm::timeline_error::InvalidRange{chord.start, chord.end, map->length_ticks()}}));
    }
    const std::uint64_t chord_key = base::spread(ci);
    const bool last_chord = ci + 1 == chords.size();
    hits.clear();
    rhythm::BarPositions pieces(*map, chord.start, chord.end);
    while (auto piece = pieces.next()) {
      const rhythm::BarPosition& at = piece->position;
      const Tick p0 = at.offset_ticks;
      const Tick len = piece->end_tick - piece->start_tick;
      const Tick unit = at.beat_ticks;
      const std::uint8_t num = at.meter.numerator;
      const bool compound = num % 3 == 0 && at.meter.denominator == 8;
      const bool simple = !at.groups.empty() || num < 6 || !compound;
      // In simple time the grid runs in half steps: a unit of 480 at scale 1 gives j = 240 and 8
      // positions in a bar of 1920 ticks; scale 2 doubles that.
      const Tick k = std::max<Tick>(1, base::trunc_saturate<Tick>(static_cast<float>(unit) / c.time_scale));
      const Tick j = std::max<Tick>(1, simple ? k / 2 : k);
      grid.clear();
      grid.push_back(p0);
      // The grid is aligned to the bar and not to the chord: with p0 = 300 and j = 240, the
      // straight grid holds 300, 480, 720 and so on. Starting at or before p0 also catches a
      // position that swing moves past p0.
      for (Tick w = p0 - p0 % j; w < p0 + len; w += j) {
        Tick v = w;
        if (simple) {
          if (auto swung = rhythm::Feel::swing_ticks(feel, w, k)) v = *swung;
        }
        if (p0 < v && v < p0 + len) grid.push_back(v);
      }
      const std::size_t m = grid.size();
      const std::uint32_t bar_hash = hit_hash(c.seed, chord_key, at.bar);
      for (std::size_t i = 0; i < m; ++i) {
        if (budget < 2) return std::unexpected(std::string("Keyboard arrangement exceeds the event limit."));
        --budget;
        const Tick tick = piece->start_tick - p0 + grid[i];
        // Measures from the last kept hit. The first test guards the unsigned subtraction.
        if (!hits.empty() && (tick < hits.back().position || tick - hits.back().position < d.min_gap)) continue;
        Position pos{i, m, bar_hash, false, on_group(grid[i], at.groups, unit, k, simple)};
        // Only the last of at least 4 positions can be a fill, and not in the final chord. A fill
        // of 0.25 lets hash remainders 0 to 24 through.
        pos.fill = i + 1 == m && m >= 4 && !last_chord && bar_hash % 100 < d.fill_percent && c.fill > 0.0f;
        const Decision decision = decide(pos, c.pattern, c.mode, d.lifted);
        if (!decision.keep) continue;
        hits.push_back(Hit{decision.kind, decision.arpeggio, tick, pos.on_group || i == 0});
      }
    }

    const std::size_t n = chord.notes.size();
    for (std::size_t hi = 0; hi < hits.size(); ++hi) {
      const Hit& hit = hits[hi];
      const Tick next = hi + 1 < hits.size() ? hits[hi + 1].position : chord.end;
      const std::uint32_t z = hit_hash(c.seed, chord_key, hit.position);
      Tick delay = 0;
      if (!hit.accent && c.tight == 0) {
        const Tick spread =
            base::trunc_saturate<Tick>(static_cast<double>(z % 11) * d.r * static_cast<double>(c.humanize));
        // At most a sixth of the way to the next hit, so start stays before next and remaining is
        // at least 1.
        delay = std::min((next - hit.position) / 6, spread);
      }
      Tick gate = 0;
      switch (c.pattern) {
        case 2: gate = 81; break;
        case 3: gate = 49; break;
        case 4: gate = 98; break;
        default: gate = hit.accent ? 79 : 58; break;
      }
      if (c.articulation == 2) {
        gate = 37;
      } else if (c.articulation == 0 && c.pattern != 3) {
        gate = std::min<Tick>(gate, 85) + 14;
      }
      const Tick start = hit.position + delay;
      const Tick remaining = next - start;
      Tick length = gate * remaining / 100;
      // With 480 ticks remaining, gate 49 gives 235, which the cap cuts to 192 at 480 ticks per
      // quarter. The floor of 1 below keeps notes from being empty.
      length = c.pattern == 3 ? std::min(length, d.stab_cap) : std::min(length, remaining);
      length = std::max<Tick>(length, 1);
      const Tick end = start + length;
      const Tick roll = base::trunc_saturate<Tick>(std::min(static_cast<double>(length / 6), d.roll_cap));
      const int hit_velocity = d.base_velocity + static_cast<int>(z % 9) + (hit.accent ? 9 : -4);
      const double b = (static_cast<double>(z % 17) - 8.0) * 0.036 * static_cast<double>(c.humanize) + 1.0;

      std::size_t first = 0;
      std::size_t last = n;  // exclusive
      if (hit.kind == HitKind::Upper) {
        first = n >= 2 ? n - 2 : 0;
      } else if (hit.kind == HitKind::Single) {
        // The index wraps on small grips: index 2 in a two-key chord plays its lowest key.
        first = hit.arpeggio % n;
        last = first + 1;
      }
      hit_notes.clear();
      for (std::size_t o = first; o < last; ++o) {
        const std::uint8_t key = chord.notes[o];
        // Only the lowest key can go to the left hand, and only below 61; the rest of the grip
        // falls to the right.
        const bool bass = key < 61 && o == 0;
        const bool top = o == n - 1;
        const auto [weight, shift_ms] = bias_terms(c.touch_bias, hit.kind, o, n, top, hit.accent);
        const int velocity_term = base::round_saturate<int>(weight * static_cast<double>(bias));
        const double w = d.no_shift ? 0.0 : shift_ms * static_cast<double>(bias) * b;
        // Capped at a sixth of the length, so a late note still starts before the common end.
        Tick offset = std::min(length / 6, base::round_saturate<Tick>(w * d.r));
        if (c.articulation == 3 && hit.kind != HitKind::Single) {
          const std::size_t p = hit.kind == HitKind::Upper ? o - first : o;
          // The roll replaces the bias shift, which no_shift has set to 0 for this articulation.
          // As roll is at most length / 6, even a sixth note starts before end.
          offset = p * roll;
        }
        const int role = role_offset(c.articulation, bass, top, hit.accent);
        const int voice = top ? 3 : bass ? -10 : -3;
        const auto velocity = static_cast<std::int16_t>(hit_velocity + role + velocity_term + voice);
        // Clamped in 16 bits first, since the sum can pass 127, the top of int8_t.
        const auto clamped = static_cast<std::int8_t>(std::clamp<std::int16_t>(velocity, 18, 119));
        hit_notes.push_back(
            KeyboardNote{start + offset, end, key, clamped, bass ? KeyboardNote::kLeftHand : KeyboardNote::kRightHand});
      }
      // Shifts can put a higher key first, and the note check demands start, then key. Hits do not
      // overlap, so sorting within a hit sorts the whole list.
      std::sort(hit_notes.begin(), hit_notes.end(), by_start_then_key);
      if (notes.size() + hit_notes.size() > KeyboardPerformance::kMaxNotes) {
        return std::unexpected(std::string("Too many keyboard notes."));
      }
      notes.insert(notes.end(), hit_notes.begin(), hit_notes.end());
    }
    // Chords shorter than a quarter get no damper, which leaves room for the start and end
    // offsets.
    if (!d.no_damper && chord.end - chord.start >= song.ticks_per_quarter && !hits.empty()) {
      const auto start = static_cast<Tick>(static_cast<std::int64_t>(chord.start) + d.damper_start);
      const auto end = static_cast<Tick>(static_cast<std::int64_t>(chord.end) + d.damper_end);
      out.dampers.push_back({start, end});
    }
  }
  out.notes.assign(notes.begin(), notes.end());
  return out;
}

}  // namespace

Result<KeyboardPerformance, std::string> phrase_keyboard_part(const sequencer::Song& song,
                                                              std::span<const KeyboardChord> chords,
                                                              KeyboardControls c) {
  auto map =
      rhythm::MeterMap::make(song.time_signature, song.ticks_per_quarter, song.length_ticks, song.meter_points, 0);
  if (!map) return std::unexpected(rhythm::message(map.error()));
  return phrase_on(*map, song, chords, c);
}

Result<KeyboardPerformance, std::string> phrase_keyboard_part(const MeteredSong& song,
                                                              std::span<const KeyboardChord> chords,
                                                              KeyboardControls c) {
  return phrase_on(song.meter_map(), song.song(), chords, c);
}

}  // namespace qz::arranger::phrasing
