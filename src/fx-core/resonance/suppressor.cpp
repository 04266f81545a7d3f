/*
 * Cuts resonances with up to four moving notches steered by the analyzer. Each frame first feeds
 * the analyzer; a finished analysis goes to take_analysis(), which sets target depths and
 * frequencies. The notches then glide towards those targets and filter the same frame in series,
 * before mix and listen form the output. update() may change the settings while running, and a
 * slot keeps its notch across analyses for as long as a matching peak returns.
 */
#include "fx-core/resonance/suppressor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.hpp"
#include "fx-core/studio/common.hpp"

namespace qz::fx {

namespace {

// Indices into the value span. Callers pass values by position, so the order is part of the
// interface.
enum : std::size_t {
  kLow,
  kHigh,
  kRange,
  kProminence,
  kThreshold,
  kQ,
  kPersistence,
  kAttack,
  kRelease,
  kMix,
  kDifference
};

// A notch subtracts this share at its centre: 10 dB gives 1 - 10^-0.5, about 0.684, and 0 dB gives
// 0.
double depth_of(double cut_db) noexcept { return 1.0 - std::pow(10.0, -cut_db / 20.0); }

// One-pole step per frame, worked out in float: 7 ms at 48 kHz gives about 0.00297. After the
// given time about 63 % of the distance is covered.
double time_coefficient(double ms, double rate) noexcept {
  const auto r = static_cast<float>(rate);
  return static_cast<double>(1.0f - std::exp(-1000.0f / (static_cast<float>(ms) * r)));
}

}  // namespace

Result<dsp::StorageSize, dsp::StorageLayoutError> ResonanceSuppressor::storage(const ResonancePlan& plan) {
  auto analyzer = ResonanceAnalyzer::storage(plan);
  if (!analyzer) return analyzer;
  return dsp::StorageSize::plus(*analyzer, dsp::StorageSize{sizeof(ResonanceSuppressor), 1});
}

ResonanceSuppressor::ResonanceSuppressor(const ResonancePlan& plan, std::span<const double> values)
    : analyzer_(plan),
      slots_{NotchSlot{{filter::SvfCoefficients(plan.sample_rate), filter::SvfCoefficients(plan.sample_rate)}},
             NotchSlot{{filter::SvfCoefficients(plan.sample_rate), filter::SvfCoefficients(plan.sample_rate)}},
             NotchSlot{{filter::SvfCoefficients(plan.sample_rate), filter::SvfCoefficients(plan.sample_rate)}},
             NotchSlot{{filter::SvfCoefficients(plan.sample_rate), filter::SvfCoefficients(plan.sample_rate)}}},
      sample_rate_(plan.sample_rate) {
  QZ_CHECK(values.size() == kValues, "resonance descriptor shape");
  fast_release_ = 1.0 - std::exp(-1.0 / (0.0025 * sample_rate_));
  glide_ = 1.0 - std::exp(-1.0 / (0.007 * sample_rate_));
  listen_ = ParameterSmoother(values[kDifference], 4.0, sample_rate_);
  // NaN marks the values as not yet stored, so the update() below takes the first set as changed
  // and computes every derived value.
  stored_.fill(std::numeric_limits<double>::quiet_NaN());
  update(values);
}

void ResonanceSuppressor::update(std::span<const double> values) noexcept {
  QZ_CHECK(values.size() == kValues, "resonance descriptor shape");
  bool any = false;
  for (std::size_t i = 0; i < kValues; ++i) any = any || studio::differs(values[i], stored_[i]);
  if (!any) return;
  // The upper limit stays under both 12.5 kHz and 0.42 of the sample rate. It is settled first
  // because the lower limit is then clamped against it, which keeps low below high.
  const double top = std::min(0.42 * sample_rate_, 12500.0);
  const double high = std::clamp(values[kHigh], 300.0, top);
  const double low = std::clamp(values[kLow], 90.0, std::min(high / 1.059463094359, 10000.0));
  // The order is that of PeakSettings, not of the value list: kRange supplies the maximum cut and
  // comes after the threshold.
  settings_ = {low, high, values[kProminence], values[kThreshold], values[kRange], values[kQ]};
  mix_ = values[kMix];
  persistence_ms_ = values[kPersistence];
  // A non-finite value leaves the previous listen target in force.
  if (std::isfinite(values[kDifference])) listen_.target = values[kDifference];
  if (studio::differs(values[kAttack], stored_[kAttack])) attack_ = time_coefficient(values[kAttack], sample_rate_);
  if (studio::differs(values[kRelease], stored_[kRelease])) {
    release_ = time_coefficient(values[kRelease], sample_rate_);
  }
  // Stored last, because the comparisons above need the previous values.
  std::copy(values.begin(), values.end(), stored_.begin());
}

void ResonanceSuppressor::reset() noexcept {
  analyzer_.reset();
  for (auto& s : slots_) {
    for (auto& f : s.filters) f.reset();
    // A target frequency of 0 marks a slot as holding no notch, so matching passes over it.
    s.frequency = s.target_frequency = s.depth = s.target_depth = s.age = 0.0;
    s.active = s.release_fast = false;
  }
  listen_.settle();
  refresh_counter_ = 0;
}

void ResonanceSuppressor::take_analysis(const resonance::PeakSlots& peaks) noexcept {
  const ResonancePlan& plan = analyzer_.plan();
  const double bin = plan.analysis_rate / static_cast<double>(plan.size);
  const double tolerance_floor = 1.4 * bin;
  // Milliseconds between analyses: a hop is N / 4 frames, which is 250 / bin. With bins of 23.4375
  // Hz this is about 10.67 ms.
  const double step = 250.0 / bin;
  std::array<bool, resonance::kPeaks> taken{};
  std::array<bool, kSlots> matched{};
  const double q = settings_.q;

  // Matching the held notches to this analysis' peaks.
  for (std::size_t i = 0; i < kSlots; ++i) {
    NotchSlot& s = slots_[i];
    const double f = s.target_frequency;
    if (f == 0.0) continue;
    // A notch at 3000 Hz with Q 14 accepts peaks within 107 Hz; at low frequencies the limit of
    // 1.4 bins takes over.
    const double tolerance = std::isnan(tolerance_floor) ? f / (2.0 * q) : std::max(f / (2.0 * q), tolerance_floor);
    std::size_t best = resonance::kPeaks;
    for (std::size_t j = 0; j < resonance::kPeaks; ++j) {
      if (taken[j] || !(peaks[j].cut_db > 0.0)) continue;
      const double distance = std::fabs(peaks[j].frequency - f);
      if (distance < tolerance && (best == resonance::kPeaks || distance < std::fabs(peaks[best].frequency - f))) {
        best = j;
      }
    }
    // Without a peak the notch fades out and its age starts again. It keeps its frequency while it
    // still has depth, so a returning peak can pick it up.
    if (best == resonance::kPeaks) {
      s.target_depth = 0.0;
      s.age = 0.0;
      s.active = false;
      if (s.depth == 0.0) s.target_frequency = 0.0;
      continue;
    }
    s.age = s.active ? std::min(s.age + step, 500.0) : 0.0;
    s.active = true;
    s.release_fast = false;
    s.target_frequency = peaks[best].frequency;
    // Until the peak has lasted for the persistence time the slot is held but cuts nothing.
    s.target_depth = s.age >= persistence_ms_ ? depth_of(peaks[best].cut_db) : 0.0;
    taken[best] = true;
    matched[i] = true;
  }

  // New peaks, deepest first.
  std::array<std::size_t, resonance::kPeaks> order{0, 1, 2, 3};
  // A stable insertion sort: std::stable_sort may allocate.
  for (std::size_t i = 1; i < order.size(); ++i) {
    for (std::size_t j = i; j > 0 && peaks[order[j]].cut_db > peaks[order[j - 1]].cut_db; --j) {
      std::swap(order[j], order[j - 1]);
    }
  }
  for (const std::size_t j : order) {
    if (taken[j] || !(peaks[j].cut_db > 0.0)) continue;
    std::size_t free = kSlots;
    for (std::size_t i = 0; i < kSlots; ++i) {
      // A notch faded below 0.0002 counts as free even though its release has not ended.
      if (!matched[i] && slots_[i].depth < 0.0002) {
        free = i;
        break;
      }
    }
    if (free < kSlots) {
      NotchSlot& s = slots_[free];
      // A new notch starts at the peak itself instead of gliding there from the slot's old place.
      s.frequency = s.target_frequency = peaks[j].frequency;
      s.depth = 0.0;
      s.age = 0.0;
      s.active = true;
      s.release_fast = false;
      for (auto& filter : s.filters) {
        // Coefficients are set at once, since the periodic refresh may be up to seven frames away
        // and the filter would run at its old cutoff until then.
        filter.set_cutoff_q(s.frequency, q);
        filter.reset();
      }
      s.target_depth = persistence_ms_ == 0.0 ? depth_of(peaks[j].cut_db) : 0.0;
      matched[free] = true;
      continue;
    }
    // With no slot free the peak is dropped for this analysis, and the shallowest fading notch is
    // hurried out to make room for a later one. Notches already hurried are passed over, so a
    // second unplaced peak marks a different one.
    std::size_t weakest = kSlots;
    for (std::size_t i = 0; i < kSlots; ++i) {
      const NotchSlot& s = slots_[i];
      if (s.active || s.release_fast) continue;
      if (weakest == kSlots || s.depth < slots_[weakest].depth) weakest = i;
    }
    if (weakest < kSlots) slots_[weakest].release_fast = true;
  }
}

Stereo<float> ResonanceSuppressor::process_frame(float left, float right) noexcept {
  // 1-3. Analysis.
  const ResonanceAnalysis analysis = analyzer_.push_frame(left, right, settings_);
  if (analysis.complete) take_analysis(analysis.peaks);

  // 4. Notches.
  const std::uint64_t c = refresh_counter_;
  // Cutoffs are recomputed on one frame in eight, while depth and frequency move on each frame.
  refresh_counter_ = (c + 1) % 8;
  std::array<double, 2> p{static_cast<double>(left), static_cast<double>(right)};
  for (NotchSlot& s : slots_) {
    if (s.depth == 0.0 && s.target_depth == 0.0) continue;
    double coefficient = release_;
    if (s.depth < s.target_depth) {
      coefficient = attack_;
    } else if (s.release_fast) {
      // Taking the larger coefficient means the fast release is never slower than the set one.
      coefficient = std::max(release_, fast_release_);
    }
    s.depth += coefficient * (s.target_depth - s.depth);
    // An exponential fade only approaches zero, so it is cut off here. From then on the slot is
    // skipped, and its filters start clean next time.
    if (s.depth < 1e-7 && s.target_depth == 0.0) {
      s.depth = 0.0;
      for (auto& f : s.filters) f.reset();
      continue;
    }
    s.frequency += glide_ * (s.target_frequency - s.frequency);
    for (std::size_t ch = 0; ch < 2; ++ch) {
      filter::SvfCoefficients& f = s.filters[ch];
      if (c == 0) f.set_cutoff_q(s.frequency, settings_.q);
      const filter::SvfTaps<double> taps = f.step(p[ch]);
      f.flush_states_below(std::numeric_limits<double>::min());
      // v1 times k is the band-pass with unit gain at the centre. Each notch works on what the
      // previous one left.
      p[ch] -= s.depth * f.k() * taps.v1;
    }
  }

  // 5. Mix and difference listen.
  const double l = listen_.step();
  if (l == 0.0 && mix_ == 0.0) return {left, right};
  const std::array<double, 2> x{static_cast<double>(left), static_cast<double>(right)};
  std::array<float, 2> y{};
  for (std::size_t ch = 0; ch < 2; ++ch) {
    const double removed = mix_ * (x[ch] - p[ch]);
    const double kept = x[ch] - removed;
    // With x = 1, p = 0.4 and mix 0.5, 0.3 is removed and 0.7 kept; listen 0 outputs 0.7 and
    // listen 1 outputs 0.3.
    y[ch] = static_cast<float>(kept + l * (removed - kept));
  }
  return {y[0], y[1]};
}

void ResonanceSuppressor::process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept {
  // The shorter block sets the length. Both input samples are read before either output is
  // written, so the blocks may be the same.
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Stereo<float> y = process_frame(input.left[i], input.right[i]);
    output.left[i] = y.left;
    output.right[i] = y.right;
  }
}

}  // namespace qz::fx
