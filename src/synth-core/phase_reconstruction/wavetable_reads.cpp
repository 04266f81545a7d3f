/*
 * Bounds the value a wavetable bank can take when phase, table position and frequency are known
 * only as intervals, and applies interval operations to vectors of eight moments. The hulls come
 * first: frame_hulls builds one per level and frame, and the read context pairs them with the
 * levels. enclose then picks the levels that the frequency interval touches, reads each one and
 * its successor through enclose_level, blends the two and merges the results into one interval.
 */
#include "synth-core/phase_reconstruction/wavetable_reads.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "synth-core/phase_reconstruction/taylor_batch.hpp"
#include "synth-core/phase_reconstruction/taylor_series.hpp"

namespace qz::synth {

using dsp::RealInterval;
namespace iv = dsp::interval;

// Counts are compared before anything is sized: expected {3, 4} against levels of 3 and 3 frames
// gives nullopt, as do a null bank, a list of another length and a hull that is not finite. The
// shared pointer returned beside the hulls keeps the bank they describe alive.
std::optional<std::pair<std::shared_ptr<const WavetableReconstruction>, WavetableReconstruction::FrameHulls>>
WavetableReconstruction::frame_hulls(const std::shared_ptr<const WavetableReconstruction>& bank,
                                     std::span<const std::uint64_t> expected) {
  if (!bank || expected.size() != bank->levels.size()) return std::nullopt;
  for (std::size_t l = 0; l < expected.size(); ++l) {
    if (expected[l] != bank->levels[l].frame_count) return std::nullopt;
  }
  FrameHulls hulls(bank->levels.size());
  for (std::size_t l = 0; l < bank->levels.size(); ++l) {
    const WavetableReadLevel& level = bank->levels[l];
    hulls[l].resize(static_cast<std::size_t>(level.frame_count));
    for (std::size_t i = 0; i < hulls[l].size(); ++i) {
      hulls[l][i] = dsp::FrameGrid::hull_of_frame(level.tables(), i);
      if (!iv::is_finite(hulls[l][i])) return std::nullopt;
    }
  }
  return std::make_pair(bank, std::move(hulls));
}

namespace wavetable_reads {
namespace {

double clamp01(double x) noexcept { return std::min(std::max(x, 0.0), 1.0); }

}  // namespace

// Maps position 0 to 1 onto 0 to n - 1 and walks the segments between frames. With 5 frames,
// position 0.3 becomes 1.2: only segment 1 overlaps, and the result is frame 1 plus 0.2 of the way
// to frame 2.
LevelRead enclose_level(const WavetableReadContext& context, std::size_t k, const RealInterval& phase,
                        const RealInterval& position) noexcept {
  QZ_CHECK(k < context.levels.size() && k < context.hulls.size(), "wavetable level %zu of %zu", k,
           context.levels.size());
  const WavetableReadLevel& level = context.levels[k];
  const std::vector<RealInterval>& hulls = context.hulls[k];
  const std::uint64_t n = level.frame_count;
  const double g = static_cast<double>(n) - 1.0;
  const double a = clamp01(position.lower) * g, b = clamp01(position.upper) * g;
  const RealInterval s = iv::outward(std::min(a, b), std::max(a, b));
  LevelRead out;
  // An empty level leaves found false, which enclose turns into no result.
  if (n == 0) return out;
  const double u = std::min(std::max(s.lower, 0.0), g);
  const double top = std::min(std::max(s.upper, 0.0), g);
  for (std::uint64_t i = 0; i < n; ++i) {
    const double fi = static_cast<double>(i);
    const double lo = std::max(u, fi);
    // Capping the end at g leaves the last frame a segment of zero width, so position 1 still
    // reads it, and a single-frame level (g = 0) reads frame 0 without interpolating.
    const double hi = std::min(top, std::min(fi + 1.0, g));
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo <= hi)) continue;
    const std::size_t idx = static_cast<std::size_t>(i);
    const RealInterval vi = dsp::FrameGrid::enclose_frame(level.tables(), idx, phase.lower, phase.upper, hulls[idx]);
    RealInterval value = vi;
    if (i + 1 < n) {
      const RealInterval vn =
          dsp::FrameGrid::enclose_frame(level.tables(), idx + 1, phase.lower, phase.upper, hulls[idx + 1]);
      // The clamp removes what outward rounding adds beyond 0 and 1, which would extrapolate past
      // the two frames.
      const RealInterval w = iv::clamp_unit(iv::sub({lo, hi}, {fi, fi}));
      value = iv::add(vi, iv::mul(w, iv::sub(vn, vi)));
    }
    if (!out.found) {
      out = {true, value.lower, value.upper};
    } else {
      out.lower = std::min(out.lower, value.lower);
      out.upper = std::max(out.upper, value.upper);
    }
  }
  return out;
}

// Level c serves the frequencies between the edge of level c - 1 and its own edge e / h. At 48000
// Hz with 8, 4 and 2 harmonics, e is 21600 and the first edges are 2700 and 5400; frequencies from
// 2000 to 3000 read level 0 up to 2700 and level 1 from there.
std::optional<RealInterval> enclose(const WavetableReadContext& context, const RealInterval& phase,
                                    const RealInterval& position, const RealInterval& frequency, double r) noexcept {
  for (const double x : {phase.lower, phase.upper, position.lower, position.upper, frequency.lower, frequency.upper}) {
    if (!std::isfinite(x)) return std::nullopt;
  }
  if (!std::isfinite(r) || !(r > 0.0)) return std::nullopt;
  double f0 = frequency.lower, f1 = frequency.upper;
  // Only the magnitude counts: -300 to -100 becomes 100 to 300, while -300 to 100 spans zero and
  // becomes 0 to 300.
  if (f0 < 0.0) {
    if (f1 <= 0.0) {
      const double t = -f1;
      f1 = -f0;
      f0 = t;
    } else {
      f1 = std::max(-f0, f1);
      f0 = 0.0;
    }
  }
  const double e = 0.45 * r;
  const std::size_t count = context.levels.size();
  bool used = false;
  RealInterval result{0.0, 0.0};
  for (std::size_t c = 0; c < count; ++c) {
    const bool last = c + 1 == count;
    const double h = static_cast<double>(context.levels[c].harmonic_count);
    // The last level is exempt, so frequencies past every edge still have a level to read.
    if (!last && f0 * h > e) continue;
    double w = f0;
    double hp = 0.0;
    if (c > 0) {
      hp = static_cast<double>(context.levels[c - 1].harmonic_count);
      // The previous level already covers the whole interval. At its edge its lambda reaches 1,
      // which is this level's value, so the equal case loses nothing.
      if (f1 * hp <= e) continue;
      w = std::max(iv::div({e, e}, {hp, hp}).lower, f0);
    }
    const double v = last ? f1 : std::min(iv::div(iv::add({e, e}, {0.0, 0.0}), {h, h}).upper, f1);
    if (!std::isfinite(w) || !std::isfinite(v) || !(w <= v)) continue;
    const LevelRead read = enclose_level(context, c, phase, position);
    // Dropping the level instead would leave a union that misses part of the frequency interval.
    if (!read.found) return std::nullopt;
    RealInterval value{read.lower, read.upper};
    if (!last) {
      const double top = e / h;
      // Level 0 has no predecessor, so its fade starts at half its edge: 1350 to 2700 in the
      // example above.
      const double bot = c == 0 ? top * 0.5 : e / hp;
      RealInterval lambda{0.0, 0.0};
      // Neighbours with equal harmonic counts give zero width; lambda then stays 0 and the
      // division is not reached.
      if (top - bot > 0.0) {
        const double span = top - bot;
        lambda = iv::clamp_unit(iv::div(iv::sub({w, v}, {bot, bot}), {span, span}));
      }
      const LevelRead next = enclose_level(context, c + 1, phase, position);
      if (!next.found) return std::nullopt;
      value = iv::add(value, iv::mul(lambda, iv::sub({next.lower, next.upper}, value)));
    }
    if (!used) {
      result = value;
      used = true;
    } else {
      result.lower = std::min(result.lower, value.lower);
      result.upper = std::max(result.upper, value.upper);
    }
  }
  if (!used || !iv::is_finite(result)) return std::nullopt;
  return result;
}

}  // namespace wavetable_reads

namespace moments {

// A zero entry yields s itself, without the rounding of a plain interval sum.
MomentVector add_interval(const MomentVector& v, const RealInterval& s) noexcept {
  MomentVector out{};
  for (std::size_t k = 0; k < 8; ++k) out[k] = iv::add_skip_zero(v[k], s);
  return out;
}

MomentVector scale(const MomentVector& v, const RealInterval& s) noexcept {
  MomentVector out{};
  for (std::size_t k = 0; k < 8; ++k) out[k] = iv::mul(s, v[k]);
  return out;
}

BoundVector radii(const MomentVector& v) noexcept {
  BoundVector out{};
  for (std::size_t k = 0; k < 8; ++k) out[k] = iv::midpoint_radius(v[k].lower, v[k].upper).radius;
  return out;
}

BoundVector midpoints(const MomentVector& v) noexcept {
  BoundVector out{};
  // Halving before adding keeps two large ends of the same sign from overflowing.
  for (std::size_t k = 0; k < 8; ++k) out[k] = 0.5 * v[k].upper + 0.5 * v[k].lower;
  return out;
}

BoundVector baselines(const MomentVector& v, double s) noexcept {
  BoundVector out{};
  for (std::size_t k = 0; k < 8; ++k) out[k] = interval::scaled_upper(v[k], s);
  return out;
}

// A NaN scale on a nonzero entry gives infinity, so the result remains usable as an upper bound.
BoundVector upper_scaled(const MomentVector& v, double s) noexcept {
  BoundVector out{};
  for (std::size_t k = 0; k < 8; ++k) out[k] = iv::mul_skip_zero(v[k], RealInterval::point(s)).upper;
  return out;
}

BoundVector allowances(const MomentVector& v, double s) noexcept {
  BoundVector out{};
  for (std::size_t k = 0; k < 8; ++k) out[k] = series_terms::allowance_low(v[k], s);
  return out;
}

MomentVector mass_weights(const MomentVector& v, const RealInterval& q) noexcept {
  MomentVector out{};
  for (std::size_t k = 0; k < 8; ++k) out[k] = series_terms::mass_weight(v[k], q);
  return out;
}

}  // namespace moments
}  // namespace qz::synth
