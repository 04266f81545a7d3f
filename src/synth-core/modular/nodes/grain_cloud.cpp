#include "synth-core/modular/nodes/grain_cloud.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include <emmintrin.h>

#include "base/check.hpp"
#include "filter-core/elementary/library_double.hpp"

namespace qz::synth {
namespace {

// N values left unset (no fill of the whole array on every call); each
// is written before it is read.
template <class T, std::size_t N>
struct Unset {
  union {
    T at[N];
  };
  Unset() noexcept {}
};

float held(float x, float lo, float hi, float fallback) noexcept {
  return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

double held_rate(double rate) noexcept { return std::isfinite(rate) ? std::clamp(rate, 8000.0, 1536000.0) : 48000.0; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// The remainder brought into [0, m) (adding |m| when negative). A value
// already in [0, m) is its own remainder, which fmod returns exactly; one
// in [m, 2m) has the remainder x - m, exact there too.
double wrapped(double x, double m) noexcept {
  if (x >= 0.0 && x < m) return x;
  if (x >= m && x < m + m) return x - m;
  double r = std::fmod(x, m);
  if (r < 0.0) r += std::fabs(m);
  return r;
}

std::uint32_t reseeded(std::uint32_t base, std::uint32_t seed) noexcept {
  const std::uint32_t x = base ^ seed;
  return x == 0 ? 1u : x;
}

struct Draw {
  std::uint32_t state;
  double u() noexcept {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) * 0x1p-32;
  }
  double s() noexcept { return 2.0 * u() - 1.0; }
};

// Kahan step: sum += x.
void compensated_add(double& sum, double& c, double x) noexcept {
  const double y = x - c;
  const double t = sum + y;
  c = (t - sum) - y;
  sum = t;
}

// raw == settings, the sixteen values compared four at a time (an ordered
// equality, as == compares floats: NaN never equal, zeros of either sign
// equal) and the trailing fields one by one.
bool same_settings(const GrainCloudSettings& a, const GrainCloudSettings& b) noexcept {
  static_assert(offsetof(GrainCloudSettings, region_start) == 0 && offsetof(GrainCloudSettings, window_skew) == 60 &&
                    offsetof(GrainCloudSettings, seed) == 64,
                "the sixteen values lie side by side first");
  const auto* x = reinterpret_cast<const float*>(&a);
  const auto* y = reinterpret_cast<const float*>(&b);
  __m128 eq = _mm_cmpeq_ps(_mm_loadu_ps(x), _mm_loadu_ps(y));
  for (std::size_t i = 4; i < 16; i += 4) eq = _mm_and_ps(eq, _mm_cmpeq_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(y + i)));
  return _mm_movemask_ps(eq) == 0xf && a.seed == b.seed && a.window_shape == b.window_shape &&
         a.boundary_mode == b.boundary_mode && a.restart_on_note == b.restart_on_note && a.freeze == b.freeze;
}

bool same_key(const GrainWindowKey& k, const GrainWindow& w) noexcept {
  return k.id != 0 && k.length == w.length &&
         std::bit_cast<std::uint32_t>(k.width) == std::bit_cast<std::uint32_t>(w.width32) &&
         std::bit_cast<std::uint32_t>(k.skew) == std::bit_cast<std::uint32_t>(w.skew32) && k.shape == w.shape;
}

// Returns the frame's overflow flag and the new threshold through `threshold`.
bool spawn(GrainCloud& c, double& threshold) noexcept {
  const GrainCloudSettings& s = c.settings;
  Draw d{c.random};
  const double j = 1.0 + d.s() * static_cast<double>(s.launch_spread) * 0.75;
  const double duration = std::clamp(
      (1.0 + d.s() * static_cast<double>(s.duration_spread) * 0.75) * static_cast<double>(s.duration_ms), 1.0, 2000.0);
  double birth = static_cast<double>(c.scan_position) + d.s() * static_cast<double>(s.position_spread);
  birth = std::isfinite(birth) ? std::clamp(birth, 0.0, 1.0) : 0.0;
  double ratio = std::exp2(d.s() * static_cast<double>(s.pitch_spread_cents) / 1200.0);
  if (d.u() < static_cast<double>(s.reverse_chance)) ratio = -ratio;
  const double pan = std::clamp(static_cast<double>(s.pan) + d.s() * static_cast<double>(s.pan_spread), -1.0, 1.0);
  const double gain = std::pow(10.0, d.s() * static_cast<double>(s.gain_spread_db) / 20.0);
  c.random = d.state;
  threshold = j;

  auto vacant = std::find_if(c.slots.begin(), c.slots.end(), [](const GrainSlot& g) { return !g.active; });
  if (vacant == c.slots.end()) {
    c.refused = saturating_add(c.refused, 1);
    return true;
  }
  const std::uint64_t frames = c.sample->frames();
  const double n = static_cast<double>(frames);
  const std::uint64_t start =
      std::min(static_cast<std::uint64_t>(std::floor(static_cast<double>(s.region_start) * n)), frames - 1);
  const auto raw_end = static_cast<std::uint64_t>(std::floor(n * static_cast<double>(s.region_end)));
  const std::uint64_t end = start < raw_end ? std::min(raw_end, frames) : start + 1;
  GrainSlot& g = *vacant;
  g.boundary_mode = s.boundary_mode;
  g.low_bound = static_cast<double>(start);
  const double length = static_cast<double>(end - start);
  g.position = g.low_bound + birth * (length - 1.0);
  g.phase = g.position - g.low_bound;
  g.period = 0.0;
  switch (static_cast<GrainBoundary>(s.boundary_mode)) {
    case GrainBoundary::clamp: g.bound = static_cast<double>(end - 1); break;
    case GrainBoundary::wrap: g.bound = length; break;
    default:
      g.bound = length - 1.0;
      g.period = 2.0 * g.bound;
      break;
  }
  GrainWindow& w = g.window;
  w.length = static_cast<std::uint64_t>(std::max(std::ceil(duration * c.output_rate / 1000.0), 2.0));
  w.width = static_cast<double>(s.window_width);
  w.skew = static_cast<double>(s.window_skew);
  w.gaussian_floor = std::exp(-0.5 / (w.width * w.width));
  w.width32 = s.window_width;
  w.skew32 = s.window_skew;
  w.shape = s.window_shape;
  const GrainWindowCache::Lookup found =
      GrainWindowCache::lookup(c.memo, w, c.output_rate * j / static_cast<double>(s.density));
  g.memo_id = found.id;
  g.masked_index = found.masked;
  g.prepared_hit = found.prepared_hit;
  g.age = 0;
  g.ratio = ratio;
  g.gain = gain;
  g.left_pan_gain = std::sqrt(1.0 - pan);
  g.right_pan_gain = std::sqrt(1.0 + pan);
  g.active = true;
  c.births = saturating_add(c.births, 1);
  c.active += 1;
  return false;
}

double window_at(GrainCloud& c, const GrainSlot& g, bool prepared) noexcept {
  const std::uint64_t a = g.age;
  const GrainWindow& w = g.window;
  if (a == 0 || a + 1 >= w.length) return 0.0;
  if (prepared && g.prepared_hit) {
    const PreparedGrainWindow& p = *c.memo.prepared;
    const std::vector<double>& t = c.memo.source == GrainWindowSource::birth_bound_table ? p.birth_bound : p.table;
    return a < t.size() ? t[a] : grain_window::shape_value(w, a);
  }
  if (c.active < 4) return grain_window::shape_value(w, a);
  if (g.memo_id != 0 && a < (std::uint64_t{1} << 32)) {
    const std::uint64_t index = g.masked_index ? (a & c.memo.mask) : a;
    if (index >= c.memo.cells.size()) return grain_window::shape_value(w, a);
    GrainMemoCell& cell = c.memo.cells[index];
    const std::uint64_t key = (static_cast<std::uint64_t>(g.memo_id) << 32) + a;
    if (cell.key != key) {
      cell.key = key;
      cell.value = grain_window::shape_value(w, a);
    }
    return cell.value;
  }
  return grain_window::shape_value(w, a);
}

[[gnu::always_inline]] inline void move_grain(GrainSlot& g, double rate) noexcept {
  switch (static_cast<GrainBoundary>(g.boundary_mode)) {
    case GrainBoundary::clamp: g.position = std::clamp(g.position + rate, g.low_bound, g.bound); break;
    case GrainBoundary::wrap: g.position = g.low_bound + wrapped(g.position + rate - g.low_bound, g.bound); break;
    default:
      if (g.bound == 0.0) {
        g.position = g.low_bound;
      } else {
        g.phase = wrapped(g.phase + rate, g.period);
        g.position = g.phase <= g.bound ? g.low_bound + g.phase : g.low_bound + g.period - g.phase;
      }
      break;
  }
}

void finish_grain(GrainCloud& c, GrainSlot& g) noexcept {
  g.age += 1;
  if (g.age >= g.window.length) {
    g.active = false;
    c.active -= 1;
    c.completed = saturating_add(c.completed, 1);
  }
}

// The sum of the live grains in slot order, reading them 8 or 4 at once
// wherever they lie (a batch read gives each grain the bits of its own).
void sum_grains(GrainCloud& c, double rate, bool prepared, double& left, double& right) noexcept {
  const SampleLevels levels = c.sample->levels();
  const auto add = [&](GrainSlot& g, dsp::sample_sinc::SincPair v, double w) {
    left += static_cast<double>(v.first) * w * g.gain * g.left_pan_gain;
    right += static_cast<double>(v.second) * w * g.gain * g.right_pan_gain;
  };
  const auto one = [&](GrainSlot& g) {
    const double gr = g.ratio * rate;
    const auto v = levels.read_at_rate(g.position, gr);
    add(g, v, window_at(c, g, prepared));
    move_grain(g, gr);
    finish_grain(c, g);
  };
  std::array<std::size_t, 8> live;
  // Grains live[from ..= from + N - 1], read together.
  const auto batch = [&]<std::size_t N>(std::size_t from) {
    std::array<double, N> positions{};
    std::array<double, N> rates{};
    for (std::size_t k = 0; k < N; ++k) {
      positions[k] = c.slots[live[from + k]].position;
      rates[k] = c.slots[live[from + k]].ratio * rate;
    }
    std::array<dsp::sample_sinc::SincPair, N> v{};
    if constexpr (N == 8) {
      v = levels.read_sinc_batch8(positions, rates);
    } else {
      v = levels.read_sinc_batch4(positions, rates);
    }
    for (std::size_t k = 0; k < N; ++k) {
      GrainSlot& g = c.slots[live[from + k]];
      add(g, v[k], window_at(c, g, prepared));
      move_grain(g, rates[k]);
      finish_grain(c, g);
    }
  };
  // The cloud counts its live grains, so the scan stops at the last one.
  std::size_t count = 0;
  std::uint64_t unseen = c.active;
  const std::size_t slots = c.slots.size();
  for (std::size_t k = 0; unseen != 0 && k < slots; ++k) {
    if (!c.slots[k].active) continue;
    --unseen;
    live[count++] = k;
    if (count == 8) {
      batch.template operator()<8>(0);
      count = 0;
    }
  }
  std::size_t from = 0;
  if (count >= 4) {
    batch.template operator()<4>(0);
    from = 4;
  }
  for (std::size_t k = from; k < count; ++k) one(c.slots[live[k]]);
}

// The per-frame steps of the birth clock and the scan, from the cloud's
// settings and output rate: the quotients a frame adds, held while the
// settings stay (the divisions give the same quotients every frame).
struct FrameSteps {
  double density = 0.0;  // density / output rate
  double scan = 0.0;     // scan rate / output rate

  static FrameSteps of(const GrainCloud& c) noexcept {
    return {static_cast<double>(c.settings.density) / c.output_rate,
            static_cast<double>(c.settings.scan_rate) / c.output_rate};
  }
};

// A frame's step before its grains sound: the settings, the seed, note
// restarts, births and the scan. Returns the frame's overflow flag; `rate`
// becomes the grains' common speed after the rate scale. `steps` are those
// of the cloud's settings, and are renewed when the settings change. A
// frame that `repeats` the one just before it in a run (the same settings,
// rate, gate and trigger) skips what that frame left as it finds it: the
// settings and seed already taken up, no restart requested, the gate and
// trigger already seen (so neither rises), and its rate that frame's
// scaled rate, which `rate` already holds.
template <bool repeats = false>
bool begin_frame(GrainCloud& c, const GrainCloudSettings& raw, double& rate, bool gate, bool trigger,
                 FrameSteps& steps) noexcept {
  bool restart = false;
  bool trigger_rose = false;
  if constexpr (!repeats) {
    if (!same_settings(raw, c.settings)) {
      c.settings = GrainCloudSettings::sanitise(raw);
      steps = FrameSteps::of(c);
    }
    if (c.settings.seed != c.seed_seen) {
      c.seed_seen = c.settings.seed;
      c.random = reseeded(c.base_seed, c.settings.seed);
    }
    restart = c.restart_requested || (gate && !c.gate_seen);
    trigger_rose = trigger && !c.trigger_seen;
    c.restart_requested = false;
    c.gate_seen = gate;
    c.trigger_seen = trigger;
  }
  const GrainCloudSettings& s = c.settings;

  bool frozen = s.freeze;
  if (restart && s.restart_on_note) {
    c.cut_by_restart = saturating_add(c.cut_by_restart, c.active);
    for (GrainSlot& g : c.slots) g.active = false;
    c.active = 0;
    c.scan_offset = 0.0;
    c.random = reseeded(c.base_seed, s.seed);
    c.accumulator = c.compensation = 0.0;
    c.threshold = 1.0;
    c.scan_position = static_cast<double>(s.scan_position);
  } else if (s.freeze && c.scan_initialised) {
    frozen = true;
  } else {
    c.scan_position = static_cast<double>(s.scan_position);
    if (c.scan_offset != 0.0) c.scan_position = wrapped(c.scan_position + c.scan_offset, 1.0);
  }
  c.scan_initialised = true;

  bool overflow = false;
  const double density = static_cast<double>(s.density);
  if (trigger_rose || (restart && density > 0.0)) {
    overflow = spawn(c, c.threshold);
    c.accumulator = c.compensation = 0.0;
  } else if (gate) {
    compensated_add(c.accumulator, c.compensation, steps.density);
    if (c.accumulator >= c.threshold) {
      compensated_add(c.accumulator, c.compensation, -c.threshold);
      overflow = spawn(c, c.threshold);
    }
  }
  if (!frozen) c.scan_offset = wrapped(c.scan_offset + steps.scan, 1.0);
  if constexpr (!repeats) rate = std::isfinite(rate) ? std::clamp(rate, -1e6, 1e6) * c.rate_scale : 0.0;
  return overflow;
}

// The grains' reads of several frames, held back so that they can be read
// eight at a time across frames: where each read lies and the factors its
// value is weighted by, in the order the frames' sums add them.
struct PendingReads {
  static constexpr std::size_t kCapacity = 128;
  static_assert(kCapacity >= kMaxGrains, "a frame's reads always fit");
  std::size_t count = 0;
  std::array<double, kCapacity> position;
  std::array<double, kCapacity> rate;
  std::array<double, kCapacity> window;
  std::array<double, kCapacity> gain;
  std::array<double, 2 * kCapacity> pans;  // each read's left and right pan gains side by side
  std::array<std::uint8_t, kCapacity> slot;
  // Each read's place among its slot's reads, and each slot's read count:
  // where a read lies once the reads are ordered by slot (16-bit, as byte
  // stores could alias every value the recording loop holds).
  std::array<std::uint16_t, kCapacity> rank;
  std::array<std::uint16_t, kMaxGrains> slot_reads{};
  // The reads' Hann window values held back so that their sines are taken
  // together: each one's argument, the read it weights and the memo cell it
  // fills (none for a value the memo does not keep). A cell waiting for a
  // held-back value holds kHeldBack with the value's index in the low bits,
  // a signalling NaN no arithmetic gives.
  static constexpr std::uint64_t kHeldBack = 0x7ff5a5a5a5a5a500u;
  std::size_t held = 0;
  std::array<double, kCapacity> argument;
  std::array<std::uint8_t, kCapacity> held_read;
  std::array<GrainMemoCell*, kCapacity> held_cell;

  void hold(double x, std::size_t read, GrainMemoCell* cell) noexcept {
    argument[held] = x;
    held_read[held] = static_cast<std::uint8_t>(read);
    held_cell[held] = cell;
    if (cell != nullptr) cell->value = std::bit_cast<double>(kHeldBack | held);
    ++held;
  }
  // The held-back value `cell` waits for, or `held` for none.
  std::size_t waited(const GrainMemoCell& cell) const noexcept {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(cell.value);
    return (bits & ~std::uint64_t{0xff}) == kHeldBack ? bits & 0xff : held;
  }
  // The held-back values' sines, squared, into their reads and cells, in
  // the order they were held.
  void settle_in_order() noexcept {
    std::array<double, kCapacity> sines;
    filter::elementary::library_sin_run(std::span<const double>(argument).first(held),
                                        std::span<double>(sines).first(held));
    for (std::size_t j = 0; j < held; ++j) {
      const double v = sines[j] * sines[j];
      window[held_read[j]] = v;
      if (held_cell[j] != nullptr) held_cell[j]->value = v;
    }
    held = 0;
  }
  // The held-back values' sines, squared, into their reads and cells.
  // They are taken `stride` apart (every stride-th value from the first,
  // then from the second, ...): with the frames' grains held in slot order,
  // a stride of the grains a frame holds takes each grain's arguments of
  // neighbouring frames side by side, which lie close together, so the
  // library's lanes mostly find one form in a group of four. Each sine is
  // its argument's whatever lanes it shares.
  void settle(std::size_t stride) noexcept {
    if (held == 0) return;
    if (stride <= 1 || stride >= held) {
      settle_in_order();
      return;
    }
    std::array<double, kCapacity> arguments;
    std::array<std::uint8_t, kCapacity> which;
    std::size_t m = 0;
    for (std::size_t first = 0; first < stride; ++first) {
      for (std::size_t j = first; j < held; j += stride) {
        arguments[m] = argument[j];
        which[m++] = static_cast<std::uint8_t>(j);
      }
    }
    std::array<double, kCapacity> sines;
    filter::elementary::library_sin_run(std::span<const double>(arguments).first(held),
                                        std::span<double>(sines).first(held));
    for (std::size_t k = 0; k < held; ++k) {
      const double v = sines[k] * sines[k];
      const std::size_t j = which[k];
      window[held_read[j]] = v;
      if (held_cell[j] != nullptr) held_cell[j]->value = v;
    }
    held = 0;
  }
};
static_assert(PendingReads::kCapacity <= 256, "held-back values index in eight bits");

// window_at for read i, except that a Hann value the window computes is
// held back in `p` (0 stands in for it until p.settle()); a memo cell
// waiting for a held-back value gives that value's argument again.
double window_or_held(GrainCloud& c, const GrainSlot& g, bool prepared, std::size_t i, PendingReads& p) noexcept {
  const std::uint64_t a = g.age;
  const GrainWindow& w = g.window;
  if (a == 0 || a + 1 >= w.length) return 0.0;
  const bool is_hann = static_cast<GrainWindowShape>(w.shape) == GrainWindowShape::hann;
  const auto direct = [&] {
    if (!is_hann) return grain_window::shape_value(w, a);
    p.hold(grain_window::hann_argument(w, a), i, nullptr);
    return 0.0;
  };
  if (prepared && g.prepared_hit) {
    const PreparedGrainWindow& t = *c.memo.prepared;
    const std::vector<double>& v = c.memo.source == GrainWindowSource::birth_bound_table ? t.birth_bound : t.table;
    return a < v.size() ? v[a] : direct();
  }
  if (c.active < 4) return direct();
  if (g.memo_id != 0 && a < (std::uint64_t{1} << 32)) {
    const std::uint64_t index = g.masked_index ? (a & c.memo.mask) : a;
    if (index >= c.memo.cells.size()) return direct();
    GrainMemoCell& cell = c.memo.cells[index];
    const std::uint64_t key = (static_cast<std::uint64_t>(g.memo_id) << 32) + a;
    const std::size_t j = p.waited(cell);
    if (cell.key != key) {
      // A later key's value replaces one still held back for the cell.
      if (j != p.held) p.held_cell[j] = nullptr;
      cell.key = key;
      if (!is_hann) {
        cell.value = grain_window::shape_value(w, a);
        return cell.value;
      }
      p.hold(grain_window::hann_argument(w, a), i, &cell);
      return 0.0;
    }
    if (j != p.held) {
      p.hold(p.argument[j], i, nullptr);
      return 0.0;
    }
    return cell.value;
  }
  return direct();
}

// Each live grain's read of this frame recorded in slot order, the grain
// then moved and aged, as sum_grains steps them; its Hann window value may
// be held back. `slots` is c.slots.size(), taken once for the block (a
// frame's stores may alias the vector's bounds, so it is not hoisted).
void record_grains(GrainCloud& c, double rate, bool prepared, PendingReads& p, std::size_t slots) noexcept {
  std::uint64_t unseen = c.active;
  // The count in a local: the reads' byte-wide stores may alias it.
  std::size_t count = p.count;
  for (std::size_t k = 0; unseen != 0 && k < slots; ++k) {
    GrainSlot& g = c.slots[k];
    if (!g.active) continue;
    --unseen;
    const double gr = g.ratio * rate;
    const std::size_t i = count++;
    p.position[i] = g.position;
    p.rate[i] = gr;
    p.window[i] = window_or_held(c, g, prepared, i, p);
    p.gain[i] = g.gain;
    p.pans[2 * i] = g.left_pan_gain;
    p.pans[2 * i + 1] = g.right_pan_gain;
    p.slot[i] = static_cast<std::uint8_t>(k);
    p.rank[i] = p.slot_reads[k]++;
    move_grain(g, gr);
    finish_grain(c, g);
  }
  p.count = count;
}

// Reads every pending read and adds each frame's grains in their order;
// frame f's reads end at ends[f]. The reads are made grain by grain (a
// grain's reads of all the pending frames side by side, so that a batch's
// lanes mostly share their rate, level and band); each read's value is
// its own whatever lanes it shares a batch with.
void sum_pending(const GrainCloud& c, const PendingReads& p, std::span<const std::size_t> ends,
                 std::span<GrainCloudFrame> frames) noexcept {
  static_assert(kMaxGrains <= 256 && PendingReads::kCapacity <= 256, "slots and reads index in eight bits");
  const SampleLevels levels = c.sample->levels();
  const std::size_t n = p.count;
  // The reads ordered by slot, each grain's in frame order: a read's place
  // is its slot's first place and its rank among the slot's reads. When
  // every read is one slot's (a lone grain) that order is the recorded one
  // (the slot starts at place 0 and read i has rank i), so each read keeps
  // its place and the recorded positions and rates are read where they lie.
  // (The order only groups the reads into runs and batches; each read's
  // value is its own in any order.)
  std::array<std::uint8_t, PendingReads::kCapacity> place;
  std::array<double, PendingReads::kCapacity> ordered_positions;
  std::array<double, PendingReads::kCapacity> ordered_rates;
  const double* positions = p.position.data();
  const double* rates = p.rate.data();
  if (n != 0 && p.slot_reads[p.slot[0]] == n) {
    for (std::size_t i = 0; i < n; ++i) place[i] = static_cast<std::uint8_t>(i);
  } else {
    std::array<std::uint16_t, kMaxGrains> start;
    const std::size_t slots = c.slots.size();
    std::size_t placed = 0;
    for (std::size_t k = 0; k < slots; ++k) {
      start[k] = static_cast<std::uint16_t>(placed);
      placed += p.slot_reads[k];
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t j = start[p.slot[i]] + p.rank[i];
      place[i] = static_cast<std::uint8_t>(j);
      ordered_positions[j] = p.position[i];
      ordered_rates[j] = p.rate[i];
    }
    positions = ordered_positions.data();
    rates = ordered_rates.data();
  }
  // A run of four or more neighbouring reads at one rate (a grain's reads
  // of the pending frames) is read as one run; the other reads together,
  // eight, four or one at a time.
  Unset<dsp::sample_sinc::SincPair, PendingReads::kCapacity> sorted;
  std::array<std::uint8_t, PendingReads::kCapacity> rest;
  std::size_t others = 0;
  for (std::size_t j = 0; j < n;) {
    const auto bits = std::bit_cast<std::uint64_t>(rates[j]);
    std::size_t e = j + 1;
    while (e < n && std::bit_cast<std::uint64_t>(rates[e]) == bits) ++e;
    if (e - j >= 4) {
      levels.read_run_at_rate(std::span<const double>(positions + j, e - j), rates[j],
                              std::span<dsp::sample_sinc::SincPair>(sorted.at + j, e - j));
    } else {
      for (std::size_t k = j; k < e; ++k) rest[others++] = static_cast<std::uint8_t>(k);
    }
    j = e;
  }
  std::array<double, PendingReads::kCapacity> rest_positions;
  std::array<double, PendingReads::kCapacity> rest_rates;
  for (std::size_t k = 0; k < others; ++k) {
    rest_positions[k] = positions[rest[k]];
    rest_rates[k] = rates[rest[k]];
  }
  const auto put = [&](std::size_t k, std::span<const dsp::sample_sinc::SincPair> r) {
    for (std::size_t m = 0; m < r.size(); ++m) sorted.at[rest[k + m]] = r[m];
  };
  std::size_t i = 0;
  for (; i + 8 <= others; i += 8) {
    put(i, levels.read_sinc_batch8(std::span<const double, 8>(rest_positions.data() + i, 8),
                                   std::span<const double, 8>(rest_rates.data() + i, 8)));
  }
  if (i + 4 <= others) {
    put(i, levels.read_sinc_batch4(std::span<const double, 4>(rest_positions.data() + i, 4),
                                   std::span<const double, 4>(rest_rates.data() + i, 4)));
    i += 4;
  }
  for (; i < others; ++i) sorted.at[rest[i]] = levels.read_at_rate(rest_positions[i], rest_rates[i]);
  // Each frame's left and right sums side by side in one vector, every
  // step the same in both halves; read k's value lies at its place.
  static_assert(sizeof(dsp::sample_sinc::SincPair) == 8, "a read's two values are one 64-bit load");
  const auto term = [&](std::size_t k) {
    const auto* at = reinterpret_cast<const __m128i*>(sorted.at + place[k]);
    const __m128d value = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(at)));
    const __m128d weighted = _mm_mul_pd(_mm_mul_pd(value, _mm_set1_pd(p.window[k])), _mm_set1_pd(p.gain[k]));
    return _mm_mul_pd(weighted, _mm_loadu_pd(p.pans.data() + 2 * k));
  };
  const auto put_sums = [&](std::size_t f, __m128d sum) {
    alignas(16) double sums[2];
    _mm_store_pd(sums, sum);
    frames[f].left = static_cast<float>(sums[0]);
    frames[f].right = static_cast<float>(sums[1]);
  };
  // Frames of one read each (read f is frame f's): each sum is 0 + that
  // read's term, as the loop below adds it, without the loop's steps.
  bool one_each = n == frames.size();
  for (std::size_t f = 0; f < frames.size(); ++f) one_each &= ends[f] == f + 1;
  if (one_each) {
    for (std::size_t f = 0; f < frames.size(); ++f) put_sums(f, _mm_add_pd(_mm_setzero_pd(), term(f)));
    return;
  }
  std::size_t from = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    __m128d sum = _mm_setzero_pd();
    for (std::size_t k = from; k < ends[f]; ++k) sum = _mm_add_pd(sum, term(k));
    put_sums(f, sum);
    from = ends[f];
  }
}

}  // namespace

GrainSlot GrainSlot::idle() noexcept {
  GrainSlot slot;
  slot.boundary_mode = 2;
  slot.window.width = 0.5;
  slot.window.skew = 0.5;
  slot.window.gaussian_floor = 0.1353352832366127;  // e^-2, exp(-0.5 / 0.5^2)
  slot.window.width32 = 0.5f;
  slot.window.skew32 = 0.5f;
  slot.window.shape = static_cast<std::uint8_t>(GrainWindowShape::hann);
  slot.ratio = 1.0;
  slot.gain = 1.0;
  slot.left_pan_gain = 1.0;
  slot.right_pan_gain = 1.0;
  return slot;
}

GrainCloudSettings GrainCloudSettings::sanitise(const GrainCloudSettings& raw) noexcept {
  GrainCloudSettings s = raw;
  s.region_start = held(raw.region_start, 0.0f, 1.0f, 0.0f);
  s.region_end = held(raw.region_end, 0.0f, 1.0f, 1.0f);
  s.scan_position = held(raw.scan_position, 0.0f, 1.0f, 0.5f);
  s.scan_rate = held(raw.scan_rate, -4.0f, 4.0f, 0.0f);
  s.density = held(raw.density, 0.0f, 1000.0f, 40.0f);
  s.launch_spread = held(raw.launch_spread, 0.0f, 1.0f, 0.0f);
  s.duration_ms = held(raw.duration_ms, 1.0f, 2000.0f, 100.0f);
  s.duration_spread = held(raw.duration_spread, 0.0f, 1.0f, 0.0f);
  s.position_spread = held(raw.position_spread, 0.0f, 1.0f, 0.0f);
  s.pitch_spread_cents = held(raw.pitch_spread_cents, 0.0f, 2400.0f, 0.0f);
  s.reverse_chance = held(raw.reverse_chance, 0.0f, 1.0f, 0.0f);
  s.pan = held(raw.pan, -1.0f, 1.0f, 0.0f);
  s.pan_spread = held(raw.pan_spread, 0.0f, 1.0f, 0.0f);
  s.gain_spread_db = held(raw.gain_spread_db, 0.0f, 24.0f, 0.0f);
  s.window_width = held(raw.window_width, 0.05f, 1.0f, 0.5f);
  s.window_skew = held(raw.window_skew, 0.05f, 0.95f, 0.5f);
  return s;
}

std::optional<GrainWindowDescriptor> GrainCloud::window_samples(float sample_rate,
                                                                const GrainCloudSettings& raw) noexcept {
  const GrainCloudSettings s = GrainCloudSettings::sanitise(raw);
  if (s.duration_spread != 0.0f || s.window_shape == static_cast<std::uint8_t>(GrainWindowShape::triangle)) {
    return std::nullopt;
  }
  const double rate =
      std::isfinite(sample_rate) ? std::clamp(static_cast<double>(sample_rate), 8000.0, 1536000.0) : 48000.0;
  // The sanitised duration keeps this finite and far below 2^64.
  const double samples = std::max(std::ceil(rate * static_cast<double>(s.duration_ms) / 1000.0), 2.0);
  return GrainWindowDescriptor{static_cast<std::uint64_t>(samples), s.window_width, s.window_skew, s.window_shape};
}

GrainWindowCache GrainWindowCache::make(const GrainSlotLayout& layout, GrainWindowSource source,
                                        dsp::SharedBacking<PreparedGrainWindow> prepared) {
  GrainWindowCache c;
  c.source = source;
  c.prepared = std::move(prepared);
  c.keys.assign(layout.ordered_grains, GrainWindowKey{});
  c.cells.assign(layout.ring_capacity, GrainMemoCell{});
  c.mask = layout.ring_mask;
  c.window_budget = layout.ring_capacity;
  return c;
}

GrainWindowCache::Lookup GrainWindowCache::lookup(GrainWindowCache& c, const GrainWindow& w, double factor) noexcept {
  Lookup out;
  if (c.prepared && c.source != GrainWindowSource::none) {
    const GrainWindowDescriptor& k = c.prepared->key;
    if (k.length == w.length && std::bit_cast<std::uint32_t>(k.width) == std::bit_cast<std::uint32_t>(w.width32) &&
        std::bit_cast<std::uint32_t>(k.peak) == std::bit_cast<std::uint32_t>(w.skew32) && k.shape == w.shape) {
      out.prepared_hit = true;
      return out;
    }
  }
  if (!c.keys.empty() && w.shape != static_cast<std::uint8_t>(GrainWindowShape::triangle)) {
    const auto found =
        std::find_if(c.keys.begin(), c.keys.end(), [&](const GrainWindowKey& k) { return same_key(k, w); });
    if (found != c.keys.end()) {
      out.id = found->id;
    } else if (c.next_id != 0) {
      c.keys[c.insertion] = {w.length, w.width32, w.skew32, w.shape, c.next_id};
      out.id = c.next_id;
      c.next_id = c.next_id == std::numeric_limits<std::uint32_t>::max() ? 0 : c.next_id + 1;
      c.insertion = c.insertion + 1 == c.keys.size() ? 0 : c.insertion + 1;
    }
  }
  out.masked = static_cast<double>(c.window_budget) + 1.0 >= static_cast<double>(c.keys.size()) * factor;
  return out;
}

void GrainWindowCache::copy_from(GrainWindowCache& target, const GrainWindowCache& source) noexcept {
  QZ_CHECK(target.keys.size() == source.keys.size() && target.cells.size() == source.cells.size(),
           "grain window memo copy between equal memos");
  std::copy(source.keys.begin(), source.keys.end(), target.keys.begin());
  std::copy(source.cells.begin(), source.cells.end(), target.cells.begin());
  target.mask = source.mask;
  target.insertion = source.insertion;
  target.next_id = source.next_id;
  target.window_budget = source.window_budget;
}

GrainCloud GrainCloud::build(dsp::SharedBacking<PreparedSample> sample, float output_rate,
                             const GrainSlotLayout& layout, std::uint64_t grains, std::uint32_t seed,
                             GrainWindowSource source, dsp::SharedBacking<PreparedGrainWindow> prepared) {
  QZ_CHECK(layout.grains == grains, "consumed grain storage layout");
  GrainCloud c;
  c.memo = GrainWindowCache::make(layout, source, std::move(prepared));
  c.slots.assign(grains, GrainSlot::idle());
  c.output_rate = held_rate(static_cast<double>(output_rate));
  c.rate_scale = static_cast<double>(sample->sample_rate()) / c.output_rate;
  c.sample = std::move(sample);
  c.base_seed = seed;
  c.random = seed == 0 ? 1u : seed;
  return c;
}

GrainCloudFrame GrainCloud::render(GrainCloud& c, const GrainCloudSettings& raw, double rate, bool gate,
                                   bool trigger) noexcept {
  GrainCloudFrame out;
  FrameSteps steps = FrameSteps::of(c);
  out.overflow = begin_frame(c, raw, rate, gate, trigger, steps);
  double left = 0.0;
  double right = 0.0;
  sum_grains(c, rate, c.memo.source != GrainWindowSource::none, left, right);
  out.active_grains = c.active;
  out.scan_position = c.scan_position;
  out.left = static_cast<float>(left);
  out.right = static_cast<float>(right);
  return out;
}

void GrainCloud::render_frames(GrainCloud& c, std::span<const GrainFrameInput> in,
                               std::span<GrainCloudFrame> out) noexcept {
  QZ_CHECK(out.size() >= in.size(), "grain cloud frames for every input");
  QZ_CHECK(c.slots.size() <= kMaxGrains, "grain cloud of at most %u grains", unsigned{kMaxGrains});
  constexpr std::size_t kFrames = 32;
  PendingReads pending;
  std::array<std::size_t, kFrames> ends;
  std::size_t first = 0;       // the first frame whose sum is pending
  std::size_t held_first = 0;  // the values that frame holds back
  const auto flush = [&](std::size_t end) {
    pending.settle(held_first);
    sum_pending(c, pending, std::span<const std::size_t>(ends).first(end - first), out.subspan(first, end - first));
    pending.count = 0;
    pending.slot_reads.fill(0);
    first = end;
  };
  const bool prepared = c.memo.source != GrainWindowSource::none;
  const std::size_t slots = c.slots.size();
  FrameSteps steps = FrameSteps::of(c);
  double rate = 0.0;
  for (std::size_t e = 0; e < in.size(); ++e) {
    bool overflow;
    if (in[e].repeats && e > 0) {
      overflow = begin_frame<true>(c, in[e].settings, rate, in[e].gate, in[e].trigger, steps);
    } else {
      rate = in[e].rate;
      overflow = begin_frame(c, in[e].settings, rate, in[e].gate, in[e].trigger, steps);
    }
    if (e - first == kFrames || pending.count + c.active > PendingReads::kCapacity) flush(e);
    record_grains(c, rate, prepared, pending, slots);
    if (e == first) held_first = pending.held;
    GrainCloudFrame& f = out[e];
    f.overflow = overflow;
    f.active_grains = c.active;
    f.scan_position = c.scan_position;
    ends[e - first] = pending.count;
  }
  flush(in.size());
}

bool GrainCloud::capacity(float output_rate, std::uint64_t grains, const GrainCloudSettings& raw) noexcept {
  const GrainCloudSettings s = GrainCloudSettings::sanitise(raw);
  if (!(s.density > 0.0f) || s.launch_spread != 0.0f || s.duration_spread != 0.0f) return false;
  const auto layout = GrainSlotLayout::for_grains(grains);
  QZ_CHECK(layout.has_value(), "compiled grain capacity is valid");
  const double rate = held_rate(static_cast<double>(output_rate));
  return static_cast<double>(layout->ring_capacity) >=
         static_cast<double>(grains) * rate / static_cast<double>(s.density);
}

void GrainCloud::copy_state(GrainCloud& twin, const GrainCloud& source) noexcept {
  QZ_CHECK(twin.slots.size() == source.slots.size(), "grain cloud copy between equal slot counts");
  GrainWindowCache::copy_from(twin.memo, source.memo);
  std::copy(source.slots.begin(), source.slots.end(), twin.slots.begin());
  twin.settings = source.settings;
  twin.output_rate = source.output_rate;
  twin.rate_scale = source.rate_scale;
  twin.accumulator = source.accumulator;
  twin.compensation = source.compensation;
  twin.threshold = source.threshold;
  twin.scan_offset = source.scan_offset;
  twin.scan_position = source.scan_position;
  twin.births = source.births;
  twin.completed = source.completed;
  twin.cut_by_restart = source.cut_by_restart;
  twin.refused = source.refused;
  twin.active = source.active;
  twin.base_seed = source.base_seed;
  twin.seed_seen = source.seed_seen;
  twin.random = source.random;
  twin.scan_initialised = source.scan_initialised;
  twin.restart_requested = source.restart_requested;
  twin.gate_seen = source.gate_seen;
  twin.trigger_seen = source.trigger_seen;
}

}  // namespace qz::synth
