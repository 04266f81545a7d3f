/*
 * Reduces a box of wavetable positions and frequencies to a short list of weighted level-and-frame
 * combinations, each weight linear in position or frequency, or gives up with nullopt when one
 * linear form cannot cover the whole box. classify picks the frame terms, then the level terms,
 * and stores their products in a MixtureClass together with the plan's address. error_bound later
 * takes that result with the same plan object and adds up an upper bound in interval arithmetic.
 * The plan must therefore outlive the MixtureClass.
 */
#include "synth-core/wavetable/reconstruction/mixture/classify.hpp"

#include <algorithm>
#include <cmath>

#include "dsp-core/interval/helpers.hpp"
#include "dsp-core/reconstruction/mixture_terms.hpp"

namespace qz::synth {
namespace {

using dsp::MixtureTerm;
using dsp::RealInterval;
namespace iv = dsp::interval;

constexpr std::uint8_t kFrameKind = 0;
constexpr std::uint8_t kLevelKind = 1;
constexpr RealInterval kZero{0.0, 0.0};
constexpr RealInterval kOne{1.0, 1.0};

// MixtureTerm keeps a weight's slope in `offset` and its intercept in `weight`.
MixtureTerm term(std::uint64_t index, RealInterval slope, RealInterval intercept, std::uint8_t kind) noexcept {
  return MixtureTerm{index, slope, intercept, kind};
}
MixtureTerm alone(std::uint64_t index, std::uint8_t kind) noexcept { return term(index, kZero, kOne, kind); }
const MixtureTerm kAbsent{0, kZero, kZero, MixtureTerm::kAbsent};

// Range of |x| for x in [lo, hi], which expects lo <= hi. [-5, -2] gives [2, 5], while [-3, 2]
// straddles zero and gives [0, 3].
RealInterval magnitude_range(double lo, double hi) noexcept {
  if (lo >= 0.0) return {lo, hi};
  if (hi <= 0.0) return {-hi, -lo};
  return {0.0, std::max(hi, -lo)};
}

RealInterval stored(double x) noexcept { return RealInterval::point(x); }

// Takes the first level whose harmonics times x stay within the cutoff, or the last level when
// none does. With a cutoff of 20000, x = 400 and levels of 64 and 32 harmonics, 25600 is too high
// and 12800 fits, so the result is 1. The plan needs at least one level, since size() - 1 would
// wrap on an empty list.
std::size_t level_search(const MixturePlan& plan, double x) noexcept {
  for (std::size_t i = 0; i < plan.levels.size(); ++i) {
    if (plan.cutoff >= static_cast<double>(plan.levels[i].harmonics) * x) return i;
  }
  return plan.levels.size() - 1;
}

}  // namespace

std::optional<MixtureClass> MixtureClass::classify(const MixturePlan& plan, double a, double b, double c, double d,
                                                   double e, double f, bool point_position, double h,
                                                   bool point_frequency, double m) noexcept {
  // Ordered comparisons with NaN are false, so a NaN end would slip through the range tests below.
  // h and m are checked in their own branches, as they are read only when their flag is set.
  for (const double v : {a, b, c, d, e, f}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const auto& taylor = plan.reconstruction->taylor_levels;
  const std::uint64_t frames = taylor.front().records.size();
  const double w = static_cast<double>(frames - 1);

  std::pair<MixtureTerm, MixtureTerm> frame_terms{kAbsent, kAbsent};
  if (point_position) {
    if (!std::isfinite(h) || !(a <= h && h <= b)) return std::nullopt;
    // With 5 frames and h = 0.3, p is 1.2, which blends frames 1 and 2 with fraction 0.2. At h =
    // 1, k and next are both 4 and the fraction is 0.
    const double p = w * std::clamp(h, 0.0, 1.0);
    const auto k = static_cast<std::uint64_t>(std::min(255.0, std::max(0.0, p)));
    const std::uint64_t next = std::min(frames - 1, k + 1);
    frame_terms = MixtureTerm::blend_pair(k, next, kFrameKind, p - static_cast<double>(k));
  } else if (b <= 0.0 || frames == 1) {
    frame_terms.first = alone(0, kFrameKind);
  } else if (a >= 1.0) {
    frame_terms.first = alone(frames - 1, kFrameKind);
  } else if (a < 0.0 || b > 1.0) {
    // Position is held to [0, 1], so a range crossing either end has a bend in its weights and no
    // single linear form.
    return std::nullopt;
  } else {
    const double lo = iv::step_down(w * a);
    const double hi = iv::step_up(w * b);
    auto k = static_cast<std::uint64_t>(std::min(w, std::max(0.0, lo)));
    // Keeps k + 1 a valid frame; frames is at least 2 here because a single frame was handled
    // above.
    k = std::min(k, frames - 2);
    const double kd = static_cast<double>(k);
    if (std::min(w, std::max(0.0, hi)) > kd + 1.0) return std::nullopt;
    // The two weights sum to 1 across the cell. With w = 4 and positions 0.30 to 0.45, k is 1 and
    // the weights are 2 - 4x and 4x - 1, or 0.8 and 0.2 at x = 0.3.
    frame_terms = {term(k, {-w, -w}, {kd + 1.0, kd + 1.0}, kFrameKind), term(k + 1, {w, w}, {-kd, -kd}, kFrameKind)};
  }

  const std::size_t levels = plan.levels.size();
  std::pair<MixtureTerm, MixtureTerm> level_terms{kAbsent, kAbsent};
  std::size_t i = 0;
  if (point_frequency) {
    if (!std::isfinite(m) || !(c <= m && m <= d && e <= m && m <= f)) return std::nullopt;
    const double x = std::fabs(m);
    i = level_search(plan, x);
    const MixtureLevel& level = plan.levels[i];
    // The last level has no successor to fade into, and a fade width of zero must not reach the
    // division.
    const double weight = i + 1 < levels && level.fade_width > 0.0
                              ? std::clamp((x - level.fade_start) / level.fade_width, 0.0, 1.0)
                              : 0.0;
    level_terms = MixtureTerm::blend_pair(i, std::min<std::uint64_t>(levels - 1, i + 1), kLevelKind, weight);
  } else {
    const RealInterval x1 = magnitude_range(c, d);
    const RealInterval x2 = magnitude_range(e, f);
    const double low = std::min(x1.lower, x2.lower);
    const double high = std::max(x1.upper, x2.upper);
    i = level_search(plan, low);
    // Equal results at both ends settle the whole range: a level that fits at the high end fits
    // below it, and one that fails at the low end fails above it.
    if (level_search(plan, high) != i) return std::nullopt;
    const MixtureLevel& level = plan.levels[i];
    const double s = level.fade_start;
    const double width = level.fade_width;
    if (i == levels - 1 || width <= 0.0 || s >= x1.upper) {
      level_terms.first = alone(i, kLevelKind);
    } else if (iv::sub(stored(x1.lower), stored(s)).lower >= width) {
      level_terms.first = alone(i + 1, kLevelKind);
    } else {
      // The range must lie wholly inside the fade, because the weight bends where the fade starts
      // and ends.
      if (s > x1.lower || iv::sub(stored(x1.upper), stored(s)).upper > width) return std::nullopt;
      double sigma = 0;
      // Within one sign |x| equals sigma * x, which keeps the weight linear in the signed
      // frequency. For a fade start of 100, width 50 and x = -120, the slope is -0.02 and the
      // intercept -2, giving level i + 1 a weight of 0.4.
      if (c >= 0.0) {
        sigma = 1.0;
      } else if (d <= 0.0) {
        sigma = -1.0;
      } else {
        return std::nullopt;
      }
      const RealInterval slope = iv::div(stored(sigma), stored(width));
      const RealInterval intercept = iv::neg(iv::div(stored(s), stored(width)));
      if (!iv::is_proper(slope) || !iv::is_proper(intercept)) return std::nullopt;
      MixtureTerm finer = MixtureTerm::reflect(slope, intercept, kLevelKind);
      if (finer.kind == MixtureTerm::kAbsent || !iv::is_finite(finer.offset) || !iv::is_finite(finer.weight)) {
        return std::nullopt;
      }
      // reflect is given no level index, so the source has to be filled in here.
      finer.source = i;
      level_terms = {finer, term(i + 1, slope, intercept, kLevelKind)};
    }
  }

  MixtureClass out;
  out.plan = &plan;
  // Stays i even when only level i + 1 contributes, since error_bound looks up the fade width and
  // jump bound by this index.
  out.level = i;
  out.frequency_magnitude = magnitude_range(e, f);
  out.point_position = point_position ? 1 : 0;
  out.point_frequency = point_frequency ? 1 : 0;
  // Pairs each present level term with each present frame term, so at most four combinations are
  // written.
  for (const MixtureTerm* lt : {&level_terms.first, &level_terms.second}) {
    if (lt->kind == MixtureTerm::kAbsent) continue;
    for (const MixtureTerm* ft : {&frame_terms.first, &frame_terms.second}) {
      if (ft->kind == MixtureTerm::kAbsent) continue;
      out.combinations[out.count++] = {lt->source, ft->source, ft->offset, ft->weight,
                                       ft->kind,   lt->offset, lt->weight, lt->kind};
    }
  }
  return out;
}

bool MixtureClass::error_bound_finite(const MixturePlan& plan, const MixtureClass& mixture, double a, double b,
                                      double c) noexcept {
  return error_bound(plan, mixture, a, b, c).has_value();
}

std::optional<double> MixtureClass::error_bound(const MixturePlan& plan, const MixtureClass& mixture, double a,
                                                double b, double c) noexcept {
  // Compares addresses, so an equal copy of the plan is refused too.
  if (mixture.plan != &plan) return std::nullopt;
  for (const double v : {a, b, c}) {
    if (!(std::isfinite(v) && v >= 0.0)) return std::nullopt;
  }
  const WavetableReconstruction& r = *plan.reconstruction;
  const std::uint64_t frames = r.taylor_levels.front().records.size();
  RealInterval bound =
      iv::add_skip_zero(stored(r.template_bound), iv::mul_skip_zero(stored(r.taylor_bound_b), stored(a)));
  // A point position, or a single frame, adds no frame-step error.
  if (frames != 1 && mixture.point_position == 0) {
    const double w = static_cast<double>(frames - 1);
    const RealInterval spread =
        iv::add_skip_zero(iv::mul_skip_zero(stored(w), stored(b)), dsp::interval::roundoff_bound(w));
    bound = iv::add_skip_zero(bound, iv::mul_skip_zero(stored(r.frame_step_bound), spread));
  }
  const std::uint64_t i = mixture.level;
  if (i >= plan.levels.size()) return std::nullopt;
  const MixtureLevel& level = plan.levels[i];
  if (i + 1 < plan.levels.size() && mixture.point_frequency == 0 && level.fade_width > 0.0) {
    const RealInterval ratio = c == 0.0 ? kZero : iv::div(stored(c), stored(level.fade_width));
    const RealInterval rounding =
        dsp::interval::blend_weight_roundoff(mixture.frequency_magnitude, level.fade_start, level.fade_width);
    // The weight's change is the frequency error c over the fade width plus rounding: c = 10 with
    // a width of 50 charges about 0.2 of the jump bound.
    const RealInterval v = iv::clamp_unit(iv::add_skip_zero(ratio, rounding));
    bound = iv::add_skip_zero(bound, iv::mul_skip_zero(stored(level.jump_bound), v));
  }
  if (!(std::isfinite(bound.upper) && bound.upper >= 0.0)) return std::nullopt;
  return bound.upper;
}

}  // namespace qz::synth
