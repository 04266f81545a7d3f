/*
 * Runs a block spectrum analysis in small steps inside a per-frame call. The plan fixes decimation
 * and FFT length, and construction sizes the buffers from it. Each kept frame enters the ring; a
 * countdown then starts a hop, and later frames take it through copying and transforming back to
 * idle. The last step forms power and running sums, which the peak picker reads at once. Calls
 * that do not finish an analysis return an empty result.
 */
#include "fx-core/resonance/analyzer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/check.hpp"

namespace qz::fx {

namespace {

// Six sections of a twelfth-order Butterworth low-pass.
std::array<double, ResonanceAnalyzer::kSections> section_q() noexcept {
  // The Q rises with k, from about 0.504 at k = 0 to about 3.83 at k = 5.
  std::array<double, ResonanceAnalyzer::kSections> q{};
  for (std::size_t k = 0; k < q.size(); ++k) {
    q[k] = 1.0 / (2.0 * std::cos(static_cast<double>(2 * k + 1) * std::numbers::pi / 24.0));
  }
  return q;
}

std::array<filter::SvfCoefficients, ResonanceAnalyzer::kSections> filter_set(float rate, double cutoff) {
  std::array<filter::SvfCoefficients, ResonanceAnalyzer::kSections> set{
      filter::SvfCoefficients(rate), filter::SvfCoefficients(rate), filter::SvfCoefficients(rate),
      filter::SvfCoefficients(rate), filter::SvfCoefficients(rate), filter::SvfCoefficients(rate)};
  const auto q = section_q();
  for (std::size_t k = 0; k < set.size(); ++k) set[k].set_cutoff_q(cutoff, q[k]);
  return set;
}

}  // namespace

// At 192 kHz, floor(192000 / 36000) gives decimation 5 and an analysis rate of 38400 Hz;
// ceil(38400 / 38) = 1011 then rounds up to N = 1024. Rounding up keeps a bin no wider than 38 Hz.
ResonancePlan ResonancePlan::for_rate(float sample_rate) noexcept {
  ResonancePlan p;
  p.sample_rate = sample_rate;
  const auto rate = static_cast<double>(sample_rate);
  // Rates below 36 kHz floor to 0; the lower limit of 1 keeps the next division valid.
  p.decimation = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(rate / 36000.0)));
  p.analysis_rate = rate / static_cast<double>(p.decimation);
  const auto wanted = static_cast<std::uint64_t>(std::ceil(p.analysis_rate / 38.0));
  p.size = wanted < 2 ? 1 : std::bit_ceil(wanted);
  return p;
}

Result<dsp::StorageSize, dsp::StorageLayoutError> ResonanceAnalyzer::storage(const ResonancePlan& plan) {
  const std::uint64_t n = plan.size;
  const fft::FftPlanSize tables = fft::PreparedFft<float>::swap_plan_size(n);
  const auto buffer = [](std::uint64_t bytes) { return dsp::StorageSize{bytes, bytes != 0 ? 1u : 0u}; };
  const std::array<dsp::StorageSize, 9> parts{
      buffer(16 * n),                     // ring
      buffer(4 * n),                      // window
      buffer(4 * n),                      // real
      buffer(4 * n),                      // imaginary
      buffer(8 * (n / 2 + 1)),            // power
      buffer(8 * (n / 2 + 2)),            // running sums
      buffer(4 * tables.cosine_entries),  // FFT cosines
      buffer(4 * tables.sine_entries),    // FFT sines
      buffer(8 * tables.swap_pairs),      // FFT swaps
  };
  return dsp::StorageSize::sum(parts);
}

// The ring holds 2N frames so that a block can be copied over several calls while new frames
// arrive. The countdown starts at N, so the first analysis waits for N real frames.
ResonanceAnalyzer::ResonanceAnalyzer(const ResonancePlan& plan)
    : plan_(plan),
      filters_{filter_set(plan.sample_rate, 0.39 * plan.analysis_rate),
               filter_set(plan.sample_rate, 0.39 * plan.analysis_rate)},
      ring_(2 * plan.size),
      window_(plan.size),
      real_(plan.size),
      imag_(plan.size),
      power_(plan.size / 2 + 1),
      sums_(plan.size / 2 + 2),
      fft_(plan.size),
      hop_countdown_(plan.size) {
  resonance::hann_window(window_, 0, window_.size());
}

// Copy and FFT progress need no clearing, because the next hop and the end of its copy set them
// before use.
void ResonanceAnalyzer::reset() noexcept {
  for (auto& set : filters_) {
    for (auto& s : set) s.reset();
  }
  std::fill(ring_.begin(), ring_.end(), std::array<float, 2>{});
  position_ = 0;
  decimation_counter_ = 0;
  hop_countdown_ = plan_.size;
  state_ = State::idle;
}

// Left is the real part and right the imaginary part, so bins k and N - k together separate the
// channels. The sums hold twice each channel's transform; with the Hann window's mean gain of one
// half, the scale turns a centred sine of amplitude A into A squared.
void ResonanceAnalyzer::spectrum() noexcept {
  const std::uint64_t n = plan_.size;
  const double scale = (2.0 / static_cast<double>(n)) * (2.0 / static_cast<double>(n));
  for (std::uint64_t k = 0; k <= n / 2; ++k) {
    const std::uint64_t m = (n - k) % n;
    const auto re = static_cast<double>(real_[k]);
    const auto im = static_cast<double>(imag_[k]);
    const auto re2 = static_cast<double>(real_[m]);
    const auto im2 = static_cast<double>(imag_[m]);
    const double pl = (re + re2) * (re + re2) + (im - im2) * (im - im2);
    const double pr = (re - re2) * (re - re2) + (im + im2) * (im + im2);
    // std::max keeps pl when pr is NaN, so a NaN on either side leaves the other value in use.
    power_[k] = scale * (std::isnan(pl) ? pr : std::max(pl, pr));
  }
  resonance::running_sums(power_, sums_);
}

ResonanceAnalysis ResonanceAnalyzer::push_frame(float left, float right,
                                                const resonance::PeakSettings& settings) noexcept {
  // 1. Decimation.
  if (plan_.decimation > 1) {
    std::array<double, 2> x{static_cast<double>(left), static_cast<double>(right)};
    for (std::size_t c = 0; c < 2; ++c) {
      for (auto& s : filters_[c]) {
        x[c] = s.step(x[c]).v2;
        s.flush_states_below(std::numeric_limits<double>::min());
      }
    }
    // The filters have to see each input frame to keep their states continuous; only the frames
    // that are kept go further.
    if (++decimation_counter_ < plan_.decimation) return {};
    decimation_counter_ = 0;
    left = static_cast<float>(x[0]);
    right = static_cast<float>(x[1]);
  }

  // 2. History.
  const std::uint64_t n = plan_.size;
  ring_[position_] = {left, right};
  position_ = (position_ + 1) % (2 * n);

  // 3. Hop: a new analysis of the newest N frames.
  bool copy = state_ == State::copying;
  if (--hop_countdown_ == 0) {
    hop_countdown_ = std::max<std::uint64_t>(1, n / 4);
    state_ = State::copying;
    // position_ is the next slot to write, so N slots ahead lies the oldest of the newest N
    // frames. After the first 2048 frames, position 2048 gives start 0, and writing needs another
    // N frames to reach it.
    copy_start_ = (position_ + n) % (2 * n);
    copied_ = 0;
    copy = true;
  }

  if (copy) {
    // 6. Copying, 32 frames at most.
    const std::uint64_t end = std::min(n, copied_ + kCopyFrames);
    for (std::uint64_t i = copied_; i < end; ++i) {
      const auto& frame = ring_[(copy_start_ + i) % (2 * n)];
      real_[i] = frame[0] * window_[i];
      imag_[i] = frame[1] * window_[i];
    }
    if (copied_ + kCopyFrames >= n) {
      state_ = State::transforming;
      progress_ = {};
    }
    copied_ = end;
    return {};
  }
  // 4. Idle.
  if (state_ == State::idle) return {};

  // 5. Transforming, 128 steps at most.
  if (!fft_.forward(real_, imag_, progress_, kFftSteps)) return {};
  state_ = State::idle;
  spectrum();
  return {true, resonance::pick_peaks(power_, sums_, plan_.analysis_rate / static_cast<double>(n), settings)};
}

}  // namespace qz::fx
