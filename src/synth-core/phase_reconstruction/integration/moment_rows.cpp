/*
 * Handles one step in two stages that read the same samples. The first refuses non-finite input,
 * flags constant channels and bounds the rounding error of Lagrange interpolation for positions in
 * [0, 1]. The second turns the samples into coefficients of powers of the offset from the step's
 * midpoint, reusing those flags to skip the basis where a channel is constant or the phase affine.
 * Both fold channel 1, divided by 2 pi, into the phase column.
 */
#include "synth-core/phase_reconstruction/integration/moment_rows.hpp"

#include <cmath>

#include "base/check.hpp"
#include "synth-core/phase_reconstruction/taylor_batch.hpp"

namespace qz::synth {
namespace {

using dsp::RealInterval;
namespace iv = dsp::interval;

constexpr std::size_t kNodeZero = 9;
constexpr RealInterval kZero{0.0, 0.0};
// A point interval: quotients enclose division by this double.
constexpr RealInterval kTwoPi{6.283185307179586, 6.283185307179586};
constexpr RealInterval kUnit{0.0, 1.0};

RealInterval point(double x) noexcept { return RealInterval::point(x); }

// Exact zeros stay exact zeros.
RealInterval div_skip_zero(const RealInterval& x, const RealInterval& y) noexcept {
  return iv::is_zero(x) ? kZero : iv::div(x, y);
}

// |v| 2^-53 plus the smallest subnormal, rounded up.
double rounding(double magnitude) noexcept {
  return iv::add(iv::mul(point(magnitude), point(0x1p-53)), point(iv::kSmallestSubnormal)).upper;
}
double rounding(const RealInterval& v) noexcept { return rounding(iv::magnitude(v)); }

// Upper bounds of sums and products of non-negative bounds.
double up_add(double a, double b) noexcept { return iv::add(point(a), point(b)).upper; }
double up_mul(double a, double b) noexcept { return iv::mul(point(a), point(b)).upper; }
double up_div(double a, double b) noexcept { return iv::div(point(a), point(b)).upper; }

}  // namespace

namespace cardinal {

bool constant_channel(const ChannelSamples& samples, std::size_t channel) noexcept {
  const double first = samples.rows[0][channel];
  if (std::isnan(first)) return false;
  for (const auto& row : samples.rows) {
    // A NaN in a later row is unequal to everything and ends here too, while 0.0 and -0.0 count as
    // equal.
    if (row[channel] != first) return false;
  }
  return true;
}

std::optional<Bounds> bounds(const ChannelSamples& samples) noexcept {
  for (const auto& row : samples.rows) {
    for (const double v : row) {
      if (!std::isfinite(v)) return std::nullopt;
    }
  }
  if (samples.affine && !std::isfinite(samples.slope)) return std::nullopt;
  Bounds out;
  // Only the address is kept, so the samples must stay alive and unchanged until MomentRows::build
  // has read them.
  out.source = &samples;
  for (std::size_t c = 0; c < kStepChannels; ++c) out.constant[c] = constant_channel(samples, c);
  const auto& k = out.constant;
  // When no channel needs interpolating, the costly double loop over the nodes is skipped; an
  // affine phase takes its range from the slope instead.
  const bool trivial = k[3] && k[4] && k[1] && k[2] && (k[0] || samples.affine);

  // The cardinal functions of the nodes over the step and their rounding.
  std::array<RealInterval, kChannelNodes> p{};
  std::array<double, kChannelNodes> e{};
  if (!trivial) {
    for (std::size_t j = 0; j < kChannelNodes; ++j) {
      const double xj = static_cast<double>(j) - 9.0;
      RealInterval pj{1.0, 1.0};
      double ej = 0.0;
      for (std::size_t m = 0; m < kChannelNodes; ++m) {
        if (m == j) continue;
        const double xm = static_cast<double>(m) - 9.0;
        const double d = std::fabs(xj - xm);
        // One Lagrange factor, (x - xm) / (xj - xm), with x ranging over the whole step. For xj =
        // 0 and xm = 1 the numerator is [-1, 0] and the factor [0, 1].
        const RealInterval numerator = iv::sub(kUnit, point(xm));
        const RealInterval f = iv::div(numerator, point(xj - xm));
        const double rn = rounding(numerator);
        // The numerator's rounding is carried through the division, then the quotient's own
        // rounding is added, taken at its largest possible size.
        const double ef = up_add(up_div(rn, d), rounding(up_div(up_add(iv::magnitude(numerator), rn), d)));
        const double pm = iv::magnitude(pj);
        const double fm = iv::magnitude(f);
        // Error of a product of two inexact values: |p| ef + |f| ej + ej ef, plus the rounding of
        // the multiplication itself. ej must be replaced only after all these terms have used it.
        double next = up_add(up_mul(pm, ef), up_mul(fm, ej));
        next = up_add(next, up_mul(ej, ef));
        next = up_add(next, rounding(up_mul(up_add(pm, ej), up_add(fm, ef))));
        ej = next;
        pj = iv::mul(pj, f);
      }
      p[j] = pj;
      e[j] = ej;
    }
  }

  std::array<RealInterval, kStepChannels> v{};
  std::array<double, kStepChannels> err{};
  for (std::size_t c = 0; c < kStepChannels; ++c) {
    if (c == 0 && samples.affine) {
      RealInterval slope = iv::mul(point(samples.slope), kUnit);
      slope = {iv::step_down(slope.lower), iv::step_up(slope.upper)};
      v[0] = iv::add(point(samples.rows[kNodeZero][0]), slope);
      err[0] = rounding(v[0]);
    } else if (k[c]) {
      v[c] = point(samples.rows[0][c]);
      // A constant channel is its sample, with nothing evaluated and so no error.
      err[c] = 0.0;
    } else {
      RealInterval sum = kZero;
      double total = 0.0;
      for (std::size_t j = 0; j < kChannelNodes; ++j) {
        const double value = samples.rows[j][c];
        const RealInterval product = iv::mul(point(value), p[j]);
        sum = iv::add(sum, product);
        // Three sources add up for each node: the sample times the error of its cardinal function,
        // the rounding of the product, and the rounding of the running sum.
        total = up_add(total, up_mul(std::fabs(value), e[j]));
        total = up_add(total, rounding(product));
        total = up_add(total, rounding(sum));
      }
      v[c] = sum;
      err[c] = total;
    }
  }

  const RealInterval turns = iv::div(v[1], kTwoPi);
  const RealInterval phase = iv::add(v[0], turns);
  // The channels' own errors pass through the same two operations as the values: the division
  // first, then the addition, each adding its rounding.
  double t = up_add(err[0], up_div(err[1], kTwoPi.lower));
  t = up_add(t, rounding(up_div(up_add(iv::magnitude(v[1]), err[1]), kTwoPi.lower)));
  const double column0 = up_add(t, rounding(up_add(iv::magnitude(phase), t)));
  out.errors = {column0, err[4], err[2], err[3]};
  for (const double b : out.errors) {
    // Finite samples do not guarantee finite bounds, since values near the top of the double range
    // can overflow in the sums above.
    if (!(std::isfinite(b) && b >= 0.0)) return std::nullopt;
  }
  return out;
}

}  // namespace cardinal

std::optional<MomentRows> MomentRows::build(const cardinal::Bounds& bounds) noexcept {
  QZ_CHECK(bounds.source != nullptr, "moment rows need their samples");
  const ChannelSamples& s = *bounds.source;
  std::array<std::array<RealInterval, kChannelNodes>, kStepChannels> coefficient{};
  std::array<bool, kStepChannels> shortcut{};
  const auto value = [&](std::size_t row, std::size_t c) { return point(s.rows[row][c]); };
  if (s.affine) {
    // The phase at the midpoint is its value at node 0 plus half the slope: a start of 0.5 and a
    // slope of 0.75 give 0.875 as coefficient 0 and 0.75 as coefficient 1.
    RealInterval half = point(s.slope / 2.0);
    half = {iv::step_down(half.lower), iv::step_up(half.upper)};
    coefficient[0][0] = iv::add(value(kNodeZero, 0), half);
    coefficient[0][1] = point(s.slope);
    shortcut[0] = true;
  }
  // An affine phase is left out, so that a constant flag on channel 0 cannot overwrite the
  // coefficient just set.
  for (std::size_t c = s.affine ? 1 : 0; c < kStepChannels; ++c) {
    if (!bounds.constant[c]) continue;
    coefficient[c][0] = value(kNodeZero, c);
    shortcut[c] = true;
  }
  bool every = true;
  for (const bool b : shortcut) every = every && b;
  if (!every) {
    for (std::size_t i = 0; i < kChannelNodes; ++i) {
      const auto basis = midpoint_basis::row(i);
      for (std::size_t c = 0; c < kStepChannels; ++c) {
        if (shortcut[c]) continue;
        // The basis is applied to differences from node 0. Interpolating a constant gives that
        // constant back, so the value taken away here returns in coefficient 0 alone, after the
        // loop.
        const RealInterval h = iv::sub(value(i, c), value(kNodeZero, c));
        for (std::size_t k = 0; k < kChannelNodes; ++k) {
          coefficient[c][k] = iv::add_skip_zero(coefficient[c][k], iv::mul_skip_zero(basis[k], h));
        }
      }
    }
    for (std::size_t c = 0; c < kStepChannels; ++c) {
      if (!shortcut[c]) coefficient[c][0] = iv::add_skip_zero(coefficient[c][0], value(kNodeZero, c));
    }
  }
  MomentRows out;
  for (std::size_t k = 0; k < kChannelNodes; ++k) {
    // The column order, phase then channels 4, 2 and 3, must match that of Bounds::errors, or an
    // error would be paired with the wrong column.
    out.rows[k] = {iv::add_skip_zero(coefficient[0][k], div_skip_zero(coefficient[1][k], kTwoPi)), coefficient[4][k],
                   coefficient[2][k], coefficient[3][k]};
    for (const RealInterval& x : out.rows[k]) {
      // Differences and sums of large finite samples can still overflow, and one such coefficient
      // discards the whole result.
      if (!iv::is_finite(x)) return std::nullopt;
    }
  }
  return out;
}

std::array<dsp::RealInterval, kChannelNodes> MomentRows::column(const MomentRows& rows, std::size_t k) noexcept {
  // Column 1 is channel 4, not channel 1. The check comes before k is used as an index, and its
  // message gives k + 1, the number of columns such an index would need.
  QZ_CHECK(k < 4, "moment rows have four columns, not %zu", k + 1);
  std::array<dsp::RealInterval, kChannelNodes> out{};
  for (std::size_t i = 0; i < kChannelNodes; ++i) out[i] = rows.rows[i][k];
  return out;
}

}  // namespace qz::synth
