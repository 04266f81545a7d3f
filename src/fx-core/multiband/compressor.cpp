/*
 * Compresses a stereo signal in three bands. Each channel is split, each band's detector sees left
 * and right together and returns a gain for either side, and the gained bands are summed. Settings
 * arrive as one flat array, which update_controls compares with the last applied copy so that only
 * what moved is recomputed. Solo changes glide, while the mix switches at once.
 */
#include "fx-core/multiband/compressor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.hpp"

namespace qz::fx {

namespace {

// Positions in the flat array: five shared values, then three runs of nine, 32 in all. Band 1's
// ratio, for example, sits at 5 + 9 + 1 = 15.
enum : std::size_t { kLowCrossover, kHighCrossover, kMix, kLink, kSolo, kFirstBand };
enum : std::size_t { kThreshold, kRatio, kAttack, kRelease, kKnee, kCap, kMakeup, kBlend, kRms };

constexpr CompressorChannel::Settings kNeutral{};

// The listen_band value as a count: negative or NaN is 0, too large saturates.
std::uint64_t solo_of(double v) noexcept {
  if (!(v > 0.0)) return 0;
  // As a double this literal rounds to 2^64, the first value the cast below could not represent.
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// Solo counts bands from 1: 2 keeps only the middle band, and a number above 3 matches none, so
// all three get 0.
double enabled(std::uint64_t solo, std::size_t band) noexcept { return solo == 0 || solo == band + 1 ? 1.0 : 0.0; }

std::array<float, MultibandCompressor::kBandValues> band_values(std::span<const double> v, std::size_t b) noexcept {
  std::array<float, MultibandCompressor::kBandValues> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(v[kFirstBand + b * out.size() + i]);
  return out;
}

bool same(double a, double b) noexcept { return a == b; }  // a NaN never equals

}  // namespace

void MultibandCompressor::apply_band(MultibandBand& band, std::span<const float> v, float stereo_link) noexcept {
  // A cap of 0 dB leaves no room for reduction, so the ratio becomes 1.
  const float ratio = v[kCap] == 0.0f ? 1.0f : v[kRatio];
  band.detector.apply_channel_settings({v[kThreshold], ratio, v[kAttack], v[kRelease], v[kKnee], v[kMakeup]});
  DetectorSettings d;
  d.low_cut_hz = 0.0f;
  d.high_cut_hz = 0.0f;
  d.rms_ms = v[kRms];
  d.rms_blend = v[kBlend];
  d.range_db = v[kCap];
  d.hold_ms = 0.0f;
  d.program_release = 0.0f;
  d.stereo_link = stereo_link;
  d.listen = false;
  band.detector.apply_settings(d);
  // The power is computed only when cap or makeup moves. Makeup belongs in the floor because the
  // detector is given it too: makeup 6 with cap 12 gives 10^(-6/20), about 0.5.
  if (!(v[kCap] == band.floor_cap) || !(v[kMakeup] == band.floor_makeup)) {
    band.floor_gain = std::pow(10.0f, (v[kMakeup] - v[kCap]) / 20.0f);
    band.floor_cap = v[kCap];
    band.floor_makeup = v[kMakeup];
  }
}

MultibandBand MultibandCompressor::build_band(float rate, std::span<const float> values, float stereo_link) noexcept {
  MultibandBand band{CompressorDetector(rate, kNeutral)};
  apply_band(band, values, stereo_link);
  return band;
}

// Members initialise in declaration order, so crossover_ must stay declared before splits_, and
// solo_ before enables_.
MultibandCompressor::MultibandCompressor(float rate, std::span<const double> v) noexcept
    : bands_{build_band(rate, band_values(v, 0), static_cast<float>(v[kLink])),
             build_band(rate, band_values(v, 1), static_cast<float>(v[kLink])),
             build_band(rate, band_values(v, 2), static_cast<float>(v[kLink]))},
      crossover_(BandSplit::limits(rate, v[kLowCrossover], v[kHighCrossover])),
      splits_{BandSplit(rate, crossover_), BandSplit(rate, crossover_)},
      mix_(v[kMix]),
      solo_(solo_of(v[kSolo])),
      enables_{ParameterSmoother(enabled(solo_, 0), kEnableGlideMs, rate),
               ParameterSmoother(enabled(solo_, 1), kEnableGlideMs, rate),
               ParameterSmoother(enabled(solo_, 2), kEnableGlideMs, rate)},
      rate_(rate) {
  QZ_CHECK(v.size() == kValues, "multiband descriptor shape");
  std::copy(v.begin(), v.end(), applied_.begin());
}

void MultibandCompressor::set_solo(std::uint64_t solo) noexcept {
  if (solo == solo_) return;
  for (std::size_t b = 0; b < 3; ++b) enables_[b].target = enabled(solo, b);
  solo_ = solo;
}

void MultibandCompressor::update_controls(std::span<const double> v) noexcept {
  QZ_CHECK(v.size() == kValues, "multiband descriptor shape");
  bool all_same = true;
  for (std::size_t i = 0; i < kValues; ++i) all_same = all_same && same(v[i], applied_[i]);
  if (all_same) return;
  if (!same(v[kLowCrossover], applied_[kLowCrossover]) || !same(v[kHighCrossover], applied_[kHighCrossover])) {
    const CrossoverLimits pair = BandSplit::limits(rate_, v[kLowCrossover], v[kHighCrossover]);
    // Different requests can clamp to one pair: at 48 kHz, highs of 25000 and 30000 Hz both become
    // 20000, and the filters are left alone.
    if (!(pair == crossover_)) {
      for (BandSplit& s : splits_) s.retune(pair);
      crossover_ = pair;
    }
  }
  mix_ = v[kMix];
  set_solo(solo_of(v[kSolo]));
  const bool link_moved = !same(v[kLink], applied_[kLink]);
  for (std::size_t b = 0; b < 3; ++b) {
    bool moved = link_moved;
    for (std::size_t i = 0; i < kBandValues; ++i) {
      const std::size_t at = kFirstBand + b * kBandValues + i;
      moved = moved || !same(v[at], applied_[at]);
    }
    if (moved) apply_band(bands_[b], band_values(v, b), static_cast<float>(v[kLink]));
  }
  // Copied last, because the comparisons above need the previous values. A NaN never matches, so
  // its part is applied again on each update.
  std::copy(v.begin(), v.end(), applied_.begin());
}

Stereo<float> MultibandCompressor::process_frame(float left, float right) noexcept {
  const ThreeBands l = splits_[0].process(static_cast<double>(left));
  const ThreeBands r = splits_[1].process(static_cast<double>(right));
  const std::array<std::array<double, 2>, 3> bands{{{l.low, r.low}, {l.mid, r.mid}, {l.high, r.high}}};
  double out_left = 0.0;
  double out_right = 0.0;
  for (std::size_t b = 0; b < 3; ++b) {
    MultibandBand& band = bands_[b];
    const DetectorOutput d = band.detector.process(static_cast<float>(bands[b][0]), static_cast<float>(bands[b][1]));
    const double e = enables_[b].step();
    // std::max returns a NaN given as its first argument, hence the separate test.
    const auto floored = [&](float g) { return std::isnan(g) ? band.floor_gain : std::max(g, band.floor_gain); };
    const auto gl = static_cast<double>(floored(d.left_gain));
    const auto gr = static_cast<double>(floored(d.right_gain));
    // Blending the gain equals blending dry and compressed signals: gain 0.5 at mix 0.5 scales the
    // band by 0.75.
    out_left += bands[b][0] * (1.0 + mix_ * (gl - 1.0)) * e;
    out_right += bands[b][1] * (1.0 + mix_ * (gr - 1.0)) * e;
  }
  return {static_cast<float>(out_left), static_cast<float>(out_right)};
}

// Settings, floor gains and applied_ are kept, so a reset needs no new update.
void MultibandCompressor::reset() noexcept {
  for (BandSplit& s : splits_) s.reset();
  for (MultibandBand& band : bands_) band.detector.reset();
  for (ParameterSmoother& e : enables_) {
    if (std::isfinite(e.target)) e.settle();
  }
}

}  // namespace qz::fx
