/*
 * Turns a stereo stream into occasional pitch estimates. Each frame is band-limited in place; one
 * in every decimation_ frames enters a ring and updates running correlation sums for each lag, and
 * every hop_ stored frames those sums are searched for peaks. Both channels feed the same sums, so
 * one pitch is found for the pair. The sums match the ring only while each pair added is later
 * removed with the same values, so ring, sums and counters must be reset together.
 */
#include "fx-core/octave/detector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.hpp"
#include "base/convert.hpp"

namespace qz::fx {

octave::Harmonic octave::find_harmonic(std::span<const HarmonicCandidate> candidates, double lower_bound, double f0,
                                       double reference) noexcept {
  for (const HarmonicCandidate& c : candidates) {
    if (!c.valid) continue;
    // Candidates arrive in falling frequency, so once one is at or below the bound no later one
    // can qualify. Invalid entries are skipped first and do not end the search.
    if (!(c.frequency > lower_bound)) return {};
    const double r = c.frequency / f0;
    if (r >= 1.95 && std::fabs(r - std::round(r)) < 0.05 && c.strength >= 0.965 * reference) {
      return {true, c.frequency, c.strength};
    }
  }
  return {};
}

namespace {

std::array<filter::SvfCoefficients, 4> lowpass_stages(float rate) {
  return {filter::SvfCoefficients(rate), filter::SvfCoefficients(rate), filter::SvfCoefficients(rate),
          filter::SvfCoefficients(rate)};
}

}  // namespace

OctaveDetector::OctaveDetector(float sample_rate)
    : highpass_{filter::SvfCoefficients(sample_rate), filter::SvfCoefficients(sample_rate)},
      lowpass_{lowpass_stages(sample_rate), lowpass_stages(sample_rate)} {
  const auto rate = static_cast<double>(sample_rate);
  // Truncation keeps the analysis rate at or above 3000 Hz: 44100 / 3000 = 14.7 gives 14, hence
  // 3150 Hz.
  decimation_ = std::max<std::uint64_t>(1, base::trunc_saturate<std::uint64_t>(rate / 3000.0));
  analysis_rate_ = rate / static_cast<double>(decimation_);
  window_ = base::round_saturate<std::uint64_t>(0.036 * analysis_rate_);
  hop_ = std::max<std::uint64_t>(1, base::round_saturate<std::uint64_t>(0.0035 * analysis_rate_));
  // At 3000 Hz this is ceil(136.4) + 1 = 138. The cap of kLags - 2 keeps lag indices inside sums_.
  max_lag_ = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(analysis_rate_ / 22.0)) + 1, kLags - 2);
  guard_ = base::round_saturate<std::uint64_t>(0.012 * analysis_rate_);
  const double cutoff = std::min(0.28 * analysis_rate_, 920.0);
  for (std::size_t c = 0; c < 2; ++c) {
    highpass_[c].set_cutoff_q(12.0, kButterworthQ);
    for (std::size_t s = 0; s < 4; ++s) lowpass_[c][s].set_cutoff_q(cutoff, kLowPassQ[s]);
  }
  reset();
}

void OctaveDetector::reset() noexcept {
  ring_ = {};
  sums_ = {};
  for (std::size_t c = 0; c < 2; ++c) {
    highpass_[c].reset();
    for (auto& s : lowpass_[c]) s.reset();
  }
  write_index_ = 0;
  stored_ = 0;
  decimation_countdown_ = decimation_;
  // One, not hop_, so the first stored frame already triggers an analysis, which reports no pitch
  // for lack of history.
  hop_countdown_ = 1;
}

double OctaveDetector::filtered(std::size_t channel, double x) noexcept {
  constexpr double kFloor = std::numeric_limits<double>::min();
  filter::SvfCoefficients& hp = highpass_[channel];
  const filter::SvfTaps<double> h = hp.step(x);
  hp.flush_states_below(kFloor);
  double y = x - hp.k() * h.v1 - h.v2;
  for (auto& stage : lowpass_[channel]) {
    y = stage.step(y).v2;
    stage.flush_states_below(kFloor);
  }
  return y;
}

const std::array<double, 2>& OctaveDetector::back(std::uint64_t places) const noexcept {
  // Adding kRing before subtracting keeps the unsigned index from wrapping below zero. During push
  // the write index still names the newest frame, so back(1) is the one before it.
  return ring_[(write_index_ + kRing - places % kRing) % kRing];
}

double OctaveDetector::nsdf(std::size_t tau) const noexcept {
  const Sums& s = sums_[tau];
  const double e = s.energy_now + s.energy_lagged;
  // The energy floor avoids dividing by almost nothing in silence; the clamp absorbs rounding left
  // in the running sums.
  return e > 1e-10 ? std::clamp(2.0 * s.cross / e, -1.0, 1.0) : 0.0;
}

PitchEstimate OctaveDetector::push(double& left, double& right, double lower_limit_hz) noexcept {
  // 1. Band limits at the full rate.
  left = filtered(0, left);
  right = filtered(1, right);

  // 2. Decimation.
  if (--decimation_countdown_ != 0) return {};
  decimation_countdown_ = decimation_;

  // 3. History and running sums per lag.
  const double l = left;
  const double r = right;
  ring_[write_index_] = {l, r};
  // stored_ does not yet count the new frame, so each lag up to n has a real earlier frame to pair
  // with.
  const std::uint64_t n = std::min(stored_, max_lag_);
  const auto& old = back(window_);
  for (std::uint64_t tau = 1; tau <= n; ++tau) {
    const auto& lagged = back(tau);
    Sums& s = sums_[tau];
    s.cross += l * lagged[0] + r * lagged[1];
    s.energy_now += l * l + r * r;
    s.energy_lagged += lagged[0] * lagged[0] + lagged[1] * lagged[1];
    // A pair leaves the window only once its older frame exists; until then the sums just grow.
    // For input rates of 3000 Hz and up, window plus lag is at most 216 + 274 = 490, within the
    // 512-frame ring.
    if (stored_ >= tau + window_) {
      const auto& gone = back(window_ + tau);
      s.cross -= old[0] * gone[0] + old[1] * gone[1];
      s.energy_now -= old[0] * old[0] + old[1] * old[1];
      s.energy_lagged -= gone[0] * gone[0] + gone[1] * gone[1];
    }
  }
  stored_ = std::min<std::uint64_t>(stored_ + 1, kRing);
  write_index_ = (write_index_ + 1) % kRing;

  // 4. Hop.
  if (--hop_countdown_ != 0) return {};
  hop_countdown_ = hop_;
  return analyse(lower_limit_hz);
}

PitchEstimate OctaveDetector::analyse(double lower_limit_hz) const noexcept {
  PitchEstimate none{PitchEstimate::kNoPitch, 0.0, 0.0};
  // 5. Range.
  const std::uint64_t usable = stored_ > guard_ ? stored_ - guard_ : 0;
  // With 108 frames stored and a guard of 36, the limit is min(72, 138, 72) = 72 lags.
  const std::uint64_t g = std::min({usable, max_lag_, 2 * stored_ / 3});
  if (g < 3) return none;

  // 6-7. Candidates in increasing lag.
  std::array<octave::HarmonicCandidate, kLags> candidates{};
  std::size_t count = 0;
  double strongest = 0.0;
  for (std::size_t tau = 2; tau + 1 <= g; ++tau) {
    const double u = nsdf(tau - 1);
    const double w = nsdf(tau);
    const double b = nsdf(tau + 1);
    // Being strictly above both neighbours makes the parabola's denominator below negative, never
    // zero. For u = 0.8, w = 0.9, b = 0.7 the offset is 0.05 / -0.3 = -0.167 and the clarity about
    // 0.904.
    if (!(w >= 0.55 && u < w && w > b)) continue;
    const double c = std::clamp((u - b) * 0.5 / (u - 2.0 * w + b), -0.5, 0.5);
    const double clarity = std::min(w - 0.25 * (u - b) * c, 1.0);
    candidates[count++] = {true, analysis_rate_ / (static_cast<double>(tau) + c), clarity};
    strongest = std::max(strongest, clarity);
  }

  // 8. The first strong enough, highest frequency first.
  const octave::HarmonicCandidate* chosen = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    const double ratio = candidates[i].frequency / analysis_rate_;
    // Multiples of the true period peak almost as high, so the shortest lag near the strongest
    // wins instead of the maximum. The bar eases from 0.993 to at least 0.943 of the strongest as
    // frequency rises: at a quarter of the analysis rate it is about 0.958.
    const double bar = (0.993 - std::min(9.0 * ratio * ratio * ratio * ratio, 0.05)) * strongest;
    if (candidates[i].strength >= bar) {
      chosen = &candidates[i];
      break;
    }
  }
  if (chosen == nullptr) return none;

  // 9. Below the lower limit, a clean multiple above it wins.
  double f = chosen->frequency;
  double clarity = chosen->strength;
  // If no multiple qualifies, the pitch below the limit is still returned.
  if (!(f > lower_limit_hz)) {
    const octave::Harmonic h = octave::find_harmonic(std::span(candidates.data(), count), lower_limit_hz, f, clarity);
    if (h.found) {
      f = h.frequency;
      clarity = h.strength;
    }
  }
  return {PitchEstimate::kPitch, f, clarity};
}

}  // namespace qz::fx
