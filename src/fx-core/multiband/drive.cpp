/*
 * Drives each of three bands through a waveshaper and sums them with a delayed dry signal. For
 * each frame a band follows its level with a fast and a slow envelope, lowers its wet share on
 * onsets, shapes both channels, and yields the difference from its dry signal; the global mix
 * scales that difference. The dry and onset delay lines share one position, which advances once
 * per frame after all bands have used it. Curve and monitor changes glide, while gains and mixes
 * switch at once.
 */
#include "fx-core/multiband/drive.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/check.hpp"

namespace qz::fx {

namespace {

// Six shared values come first, so band 0 starts at index 6 and the later bands follow in equal
// runs.
enum : std::size_t { kLowCrossover, kHighCrossover, kMix, kGain, kCompensation, kMonitor, kFirstBand };
enum : std::size_t { kDrive, kCurve, kBandMix, kLevel, kProtection };

// A value as a count: negative or NaN is 0, too large saturates.
std::uint64_t count_of(double v) noexcept {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// Used on the recursive states, which would otherwise decay into slow subnormal numbers during
// silence.
float flushed(float x) noexcept { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0f : x; }

// A NaN on one side yields the other side, since std::max keeps its first argument when the second
// is NaN. Two NaNs still give NaN.
float larger(float a, float b) noexcept { return std::isnan(a) ? b : std::max(a, b); }

std::array<float, HarmonicDrive::kBandValues> band_values(std::span<const double> v, std::size_t b) noexcept {
  std::array<float, HarmonicDrive::kBandValues> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(v[kFirstBand + b * out.size() + i]);
  return out;
}

float db_gain(float db) noexcept { return std::pow(10.0f, db / 20.0f); }

}  // namespace

DriveBand HarmonicDrive::build_band(double rate, std::span<const float> v, float compensation) noexcept {
  DriveBand band;
  band.curve = count_of(static_cast<double>(v[kCurve]));
  // One weight per curve, with the chosen one at 1. A curve number above 2 matches none and leaves
  // all three at 0.
  for (std::size_t i = 0; i < 3; ++i) {
    band.curve_glides[i] = ParameterSmoother(band.curve == i ? 1.0 : 0.0, kGlideMs, rate);
  }
  const auto r = static_cast<float>(rate);
  // One-pole coefficients for time constants of 0.6 ms and 24 ms; at 48 kHz the fast one is 1 -
  // exp(-1/28.8), about 0.034.
  band.fast_coefficient = 1.0f - std::exp(-1000.0f / (0.6f * r));
  band.slow_coefficient = 1.0f - std::exp(-1000.0f / (24.0f * r));
  // The exponent is 2 pi times 5 Hz over the rate, so this low-pass follows little more than the
  // DC offset that band_channel subtracts.
  band.lowpass_coefficient = 1.0f - std::exp(-10.0f * std::numbers::pi_v<float> / r);
  band.drive = v[kDrive];
  band.drive_gain = db_gain(v[kDrive]);
  // Compensation is the share of the drive taken back after shaping: 12 dB of drive at 0.5 gives
  // -6 dB, a gain of about 0.5.
  band.compensation_gain = db_gain(compensation * -v[kDrive]);
  band.level_gain = db_gain(v[kLevel]);
  band.band_mix = v[kBandMix];
  band.protection = v[kProtection];
  return band;
}

HarmonicDrive::HarmonicDrive(float rate, std::span<const double> v) noexcept
    : bands_{build_band(rate, band_values(v, 0), static_cast<float>(v[kCompensation])),
             build_band(rate, band_values(v, 1), static_cast<float>(v[kCompensation])),
             build_band(rate, band_values(v, 2), static_cast<float>(v[kCompensation]))},
      crossover_(BandSplit::limits(rate, v[kLowCrossover], v[kHighCrossover])),
      splits_{BandSplit(rate, crossover_), BandSplit(rate, crossover_)},
      mix_(static_cast<float>(v[kMix])),
      output_gain_(db_gain(static_cast<float>(v[kGain]))),
      rate_(rate),
      halfband_(oversample::kaiser_sinc_kernel24()) {
  QZ_CHECK(v.size() == kValues, "harmonic drive descriptor shape");
  const std::uint64_t m = count_of(v[kMonitor]);
  for (std::size_t i = 0; i < monitor_.size(); ++i) {
    monitor_[i] = ParameterSmoother(m == i ? 1.0 : 0.0, kGlideMs, rate);
  }
  std::copy(v.begin(), v.end(), applied_.begin());
}

void HarmonicDrive::set_monitor(double value) noexcept {
  const std::uint64_t m = count_of(value);
  // Only targets move here; process_frame steps the weights, so the old and new monitor modes
  // crossfade.
  for (std::size_t i = 0; i < monitor_.size(); ++i) monitor_[i].target = m == i ? 1.0 : 0.0;
}

void HarmonicDrive::update_controls(std::span<const double> v) noexcept {
  QZ_CHECK(v.size() == kValues, "harmonic drive descriptor shape");
  const auto same = [&](std::size_t i) { return v[i] == applied_[i]; };  // a NaN never equals
  bool all_same = true;
  for (std::size_t i = 0; i < kValues; ++i) all_same = all_same && same(i);
  if (all_same) return;
  if (!same(kLowCrossover) || !same(kHighCrossover)) {
    const CrossoverLimits pair = BandSplit::limits(rate_, v[kLowCrossover], v[kHighCrossover]);
    if (!(pair == crossover_)) {
      for (BandSplit& s : splits_) s.retune(pair);
      crossover_ = pair;
    }
  }
  mix_ = static_cast<float>(v[kMix]);
  if (!same(kGain)) output_gain_ = db_gain(static_cast<float>(v[kGain]));
  if (!same(kMonitor)) set_monitor(v[kMonitor]);
  const auto compensation = static_cast<float>(v[kCompensation]);
  for (std::size_t b = 0; b < 3; ++b) {
    const std::array<float, kBandValues> now = band_values(v, b);
    // Both sides are compared as floats, so a change too small to survive the conversion does not
    // touch the band.
    const std::array<float, kBandValues> before = band_values(applied_, b);
    // Starting from the compensation makes a change there refresh all three bands, as each derives
    // its own gain from it.
    bool unchanged = same(kCompensation);
    for (std::size_t i = 0; i < kBandValues; ++i) unchanged = unchanged && now[i] == before[i];
    if (unchanged) continue;
    DriveBand& band = bands_[b];
    const std::uint64_t c = count_of(static_cast<double>(now[kCurve]));
    // The glides are retargeted only for a new curve number, so moving another control does not
    // disturb them.
    if (c != band.curve) {
      for (std::size_t i = 0; i < 3; ++i) band.curve_glides[i].target = c == i ? 1.0 : 0.0;
      band.curve = c;
    }
    if (!(now[kDrive] == band.drive)) {
      band.drive_gain = db_gain(now[kDrive]);
      band.drive = now[kDrive];
    }
    band.compensation_gain = db_gain(-now[kDrive] * compensation);
    band.band_mix = now[kBandMix];
    band.level_gain = db_gain(now[kLevel]);
    band.protection = now[kProtection];
  }
  // Must come last: the lambda and the earlier band values both read applied_ as it was before
  // this update.
  std::copy(v.begin(), v.end(), applied_.begin());
}

// All three curves pass through 0 with slope 1, so quiet signals come out nearly alike whichever
// is chosen.
float HarmonicDrive::curve(float u, float k0, float k1, float k2) noexcept {
  const auto soft = [u] { return u / std::sqrt(u * u + 1.0f); };
  const auto cubic = [u] {
    // Beyond 1 the cubic would turn back down; the clamp holds it at its peak, 1 - 1/3 = 2/3.
    const float t = std::clamp(u, -1.0f, 1.0f);
    return (1.0f - t * t / 3.0f) * t;
  };
  const auto asym = [u] {
    // The shift makes the curve lopsided. The subtracted constant is the curve's value at 0.42, so
    // zero input gives zero, and the factor restores unit slope there. Outputs range from about
    // -1.77 to 0.78.
    const float v = u + 0.42f;
    return (v / std::sqrt(v * v + 1.0f) - 0.38723248f) * 1.2759466f;
  };
  // Exact comparison suffices for a skipped evaluation: once the glides rest on 1 and 0 a single
  // curve is computed, and any other weights take the full blend below.
  if (k0 == 1.0f && k1 == 0.0f && k2 == 0.0f) return soft();
  if (k0 == 0.0f && k1 == 1.0f && k2 == 0.0f) return cubic();
  if (k0 == 0.0f && k1 == 0.0f && k2 == 1.0f) return asym();
  return k0 * soft() + k1 * cubic() + k2 * asym();
}

float HarmonicDrive::band_channel(DriveBand& band, std::size_t c, float shaped, float dry, float mix) noexcept {
  QZ_CHECK(c < 2, "a stereo processor has channels 0 and 1");
  if (band.lowpass_coefficient != 0.0f) {
    // Tracks the slow average of the shaped signal, which the asymmetric curve can push away from
    // zero, and removes it before the mix.
    band.dc[c] = flushed(band.dc[c] + band.lowpass_coefficient * (shaped - band.dc[c]));
    shaped -= band.dc[c];
  } else {
    band.dc[c] = 0.0f;
  }
  // Returns processed minus dry, so the caller can scale the whole effect. With dry 0.5,
  // compensated wet 0.3, mix 0.5 and level 1, the band becomes 0.4 and the result is -0.1.
  return band.level_gain * (dry + mix * (shaped * band.compensation_gain - dry)) - dry;
}

Stereo<float> HarmonicDrive::process_frame(float left, float right) noexcept {
  const ThreeBands l = splits_[0].process(static_cast<double>(left));
  const ThreeBands r = splits_[1].process(static_cast<double>(right));
  const std::array<Stereo<float>, 3> pairs{{{static_cast<float>(l.low), static_cast<float>(r.low)},
                                            {static_cast<float>(l.mid), static_cast<float>(r.mid)},
                                            {static_cast<float>(l.high), static_cast<float>(r.high)}}};
  std::array<float, 5> m{};
  // Stepped once per frame before the band loop, because all bands share these weights.
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = monitor_[i].step_snapped();
  const std::size_t k = dry_position_;
  float sum_left = 0.0f;
  float sum_right = 0.0f;
  for (std::size_t b = 0; b < 3; ++b) {
    DriveBand& band = bands_[b];
    const Stereo<float> x = pairs[b];
    const float w = larger(std::fabs(x.left), std::fabs(x.right));
    band.fast = flushed(band.fast + band.fast_coefficient * (w - band.fast));
    band.slow = flushed(band.slow + band.slow_coefficient * (w - band.slow));
    // Near 0 for a steady level and close to 1 on a loud onset: fast 0.5 and slow 0.1 give 0.4 /
    // 0.51, about 0.78. The added 0.01 avoids 0 / 0 in silence.
    const float measure = std::max(band.fast - band.slow, 0.0f) / (band.fast + 0.01f);
    // Reading each slot before overwriting it gives the value from kLatency frames ago. The onset
    // measure and the dry sample use the same slot, so they stay aligned with each other.
    const float t = band.transient[k];
    band.transient[k] = measure;
    // Protection fades the wet share on onsets: a measure of 0.78 at protection 0.5 leaves 0.61 of
    // the band mix.
    const float mix = (1.0f - t * band.protection) * band.band_mix;
    const Stereo<float> d = band.dry[k];
    band.dry[k] = x;
    // Stepped once per frame and captured by value, so both channels are shaped with the same
    // weights.
    const std::array<float, 3> weights{band.curve_glides[0].step_snapped(), band.curve_glides[1].step_snapped(),
                                       band.curve_glides[2].step_snapped()};
    const float g = band.drive_gain;
    const Stereo<float> shaped =
        BandShaper::run_pair(halfband_, band.shapers[0], band.shapers[1], x,
                             [g, weights](float s) { return curve(s * g, weights[0], weights[1], weights[2]); });
    const float cl = band_channel(band, 0, shaped.left, d.left, mix);
    const float cr = band_channel(band, 1, shaped.right, d.right, mix);
    const float solo = m[2 + b];
    // Weight 0 passes the full sum, weight 1 only the scaled difference the effect makes, and
    // weights 2 to 4 a single band.
    sum_left += (mix_ * cl + d.left) * (m[0] + solo) + m[1] * mix_ * cl;
    sum_right += (mix_ * cr + d.right) * (m[0] + solo) + m[1] * mix_ * cr;
  }
  dry_position_ = dry_position_ == kLatency - 1 ? 0 : dry_position_ + 1;
  return {sum_left * output_gain_, sum_right * output_gain_};
}

// Clears audio history and settles the glides, but keeps gains, coefficients and applied_. The
// delay lines are emptied along with the shapers so that no old dry signal meets fresh wet output.
void HarmonicDrive::reset() noexcept {
  for (BandSplit& s : splits_) s.reset();
  for (DriveBand& band : bands_) {
    for (BandShaper& s : band.shapers) s.clear();
    band.dry.fill({});
    band.transient.fill(0.0f);
    band.fast = band.slow = 0.0f;
    band.dc = {};
    for (ParameterSmoother& g : band.curve_glides) {
      if (std::isfinite(g.target)) g.settle();
    }
  }
  for (ParameterSmoother& g : monitor_) {
    if (std::isfinite(g.target)) g.settle();
  }
  dry_position_ = 0;
}

}  // namespace qz::fx
