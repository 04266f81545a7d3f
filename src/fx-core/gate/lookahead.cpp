/*
 * Expands a stereo signal downward: levels under a threshold are reduced further, with hysteresis,
 * hold and lookahead. Each frame is filtered into a sidechain, measured as a blend of peak and
 * RMS, and fed to three gate computers, one per channel and one on the louder level. Their
 * smoothed reductions then act on audio that LookaheadDelay has held back. set_all() derives the
 * coefficients from the stored values, all of them at construction and only the changed ones in
 * update().
 */
#include "fx-core/gate/lookahead.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/check.hpp"

namespace qz::fx {

namespace {

enum : std::size_t {
  kThreshold,
  kRatio,
  kKnee,
  kRange,
  kHysteresis,
  kAttack,
  kHold,
  kRelease,
  kPeakRelease,
  kBlend,
  kDetector,
  kLowCut,
  kHighCut,
  kLink,
  kListen,
  kMix,
};

constexpr double kListenGlideMs = 4.0;

bool differs(double a, double b) noexcept { return std::bit_cast<std::uint64_t>(a) != std::bit_cast<std::uint64_t>(b); }

// The one-pole coefficient of a time in ms; 0 ms is instant.
double coefficient(double ms, double rate) noexcept { return ms == 0.0 ? 1.0 : 1.0 - std::exp(-1000.0 / (ms * rate)); }

// The larger; a not-a-number left value takes the right one.
double larger(double left, double right) noexcept { return std::isnan(left) ? right : std::max(left, right); }

}  // namespace

LookaheadDelay::LookaheadDelay(LookaheadMode mode) : frames_(kLookaheadFrames[static_cast<std::size_t>(mode) & 3]) {
  QZ_CHECK(static_cast<std::size_t>(mode) < kLookaheadFrames.size(), "an expander's lookahead is one of four modes");
  // Without lookahead no ring is allocated, and push() returns its input before reaching it.
  if (frames_ != 0) ring_ = std::make_unique<float[]>(frames_ * 4);
}

std::array<float, 4> LookaheadDelay::push(std::array<float, 4> values) noexcept {
  if (frames_ == 0) return values;
  float* slot = ring_.get() + position_ * 4;
  std::array<float, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    // Each slot is read before it is overwritten, so a sample comes out frames_ pushes after it
    // went in. nonzero_ tracks how many of the ring's samples are not 0, adding the one stored and
    // subtracting the one leaving.
    out[i] = slot[i];
    nonzero_ += (values[i] != 0.0f);
    nonzero_ -= (out[i] != 0.0f);
    slot[i] = values[i];
  }
  if (++position_ == frames_) position_ = 0;
  return out;
}

void LookaheadDelay::clear() noexcept {
  if (ring_) std::fill_n(ring_.get(), frames_ * 4, 0.0f);
  position_ = 0;
  nonzero_ = 0;
}

Expander::Expander(float rate, LookaheadMode mode, std::span<const double> values)
    : rate_(static_cast<double>(rate)),
      sidechain_(static_cast<double>(rate)),
      delay_(mode),
      listen_(values.size() > kListen ? values[kListen] : 0.0, kListenGlideMs, static_cast<double>(rate)) {
  QZ_CHECK(values.size() == kValues, "expander descriptor shape");
  set_all(values, true);
}

void Expander::set_all(std::span<const double> values, bool all) noexcept {
  const auto changed = [&](std::size_t i) { return all || differs(values[i], v_[i]); };
  const bool cuts = changed(kLowCut) || changed(kHighCut);
  const bool attack = changed(kAttack);
  const bool release = changed(kRelease);
  const bool hold = changed(kHold);
  const bool peak = changed(kPeakRelease);
  const bool detector = changed(kDetector);
  std::copy(values.begin(), values.end(), v_.begin());
  if (cuts) sidechain_.set_cutoffs(v_[kLowCut], v_[kHighCut], started_);
  if (attack) opening_ = coefficient(v_[kAttack], rate_);
  if (release) closing_ = coefficient(v_[kRelease], rate_);
  if (hold) {
    const double samples = std::round(v_[kHold] * rate_ / 1000.0);
    // The lookahead frames are added because the detector runs ahead of the delayed audio; without
    // them the gate would begin to close that much too early. A 10 ms hold at 48000 Hz with 96
    // frames of delay gives 480 + 96 = 576.
    hold_length_ =
        (std::isfinite(samples) && samples > 0.0 ? static_cast<std::uint64_t>(samples) : 0) + delay_.frames();
  }
  if (peak) peak_decay_ = v_[kPeakRelease] == 0.0 ? 0.0 : std::exp(-1000.0 / (v_[kPeakRelease] * rate_));
  if (detector) ms_coefficient_ = coefficient(v_[kDetector], rate_);
  if (std::isfinite(v_[kListen])) listen_.target = v_[kListen];
}

void Expander::update(std::span<const double> values) noexcept {
  QZ_CHECK(values.size() == kValues, "expander descriptor shape");
  set_all(values, false);
}

void Expander::reset() noexcept {
  peak_ = {};
  mean_square_ = {};
  gates_ = {};
  delay_.clear();
  sidechain_.settle();
  if (std::isfinite(listen_.target)) listen_.settle();
  started_ = false;
}

void Expander::step_computer(GateComputer& gate, double x) const noexcept {
  const double threshold = v_[kThreshold];
  const double lower = threshold - v_[kHysteresis];
  const double range = v_[kRange];
  // Opens at the threshold but stays open down to lower: with threshold -40 and hysteresis 6, a
  // level of -43 keeps an open gate open and leaves a closed one closed.
  if (!gate.open && x >= threshold) gate.open = true;
  bool holding = false;
  if (gate.open) {
    if (x >= lower) {
      gate.hold = hold_length_;
    } else if (std::min(gate.hold, hold_length_) > 0) {
      // Capping the counter at hold_length_ lets a shortened hold take effect in a gate already
      // counting.
      gate.hold = std::min(gate.hold, hold_length_) - 1;
      holding = true;
    } else {
      gate.open = false;
    }
  }
  if (!holding) {
    const double e = (gate.open ? lower : threshold) - x;
    const double k = v_[kKnee];
    double over = e;
    if (e <= -k / 2.0) {
      over = 0.0;
    } else if (e < k / 2.0) {
      // A level right at the reference with a 6 dB knee gives 3 * 3 / 12 = 0.75 dB. With a knee of
      // 0 this branch cannot be reached, so nothing divides by 0.
      over = (e + k / 2.0) * (e + k / 2.0) / (2.0 * k);
    }
    const double reduction = (v_[kRatio] - 1.0) * over;
    gate.target = std::isnan(reduction) ? range : std::min(range, reduction);
  }
  const double applied = v_[kRatio] == 1.0 ? 0.0 : std::min(range, gate.target);
  // A falling reduction means the gate is opening and takes the attack time; a rising one takes
  // the release time.
  gate.smoothed += (applied - gate.smoothed) * (applied < gate.smoothed ? opening_ : closing_);
}

Stereo<float> Expander::process_frame(float left, float right) noexcept {
  started_ = true;
  const Stereo<double> s = sidechain_.process({static_cast<double>(left), static_cast<double>(right)});
  const std::array<double, 2> side{s.left, s.right};
  std::array<double, 2> level_db{};
  for (std::size_t c = 0; c < 2; ++c) {
    double peak = std::max(std::fabs(side[c]), peak_[c] * peak_decay_);
    peak_[c] = peak < 1e-12 ? 0.0 : peak;
    const double ms = mean_square_[c] + (side[c] * side[c] - mean_square_[c]) * ms_coefficient_;
    mean_square_[c] = ms < 1e-24 ? 0.0 : ms;
    const double blend = v_[kBlend];
    const double level = blend == 0.0 ? peak_[c] : peak_[c] + (std::sqrt(mean_square_[c]) - peak_[c]) * blend;
    level_db[c] = 20.0 * std::log10(std::max(level, 1e-12));
  }
  step_computer(gates_[0], level_db[0]);
  step_computer(gates_[1], level_db[1]);
  step_computer(gates_[2], larger(level_db[0], level_db[1]));

  // The computers have seen the current frame while the audio leaving here is older by the
  // lookahead, so a gate can start opening before its onset is heard. The sidechain travels along
  // to stay aligned for listening.
  const std::array<float, 4> d = delay_.push({left, right, static_cast<float>(side[0]), static_cast<float>(side[1])});
  const double listen = listen_.step();
  if (listen == 1.0) return {d[2], d[3]};
  const double mix = v_[kMix];
  if (listen == 0.0 && mix == 0.0) return {d[0], d[1]};
  const double j = v_[kLink];
  const double linked = gates_[2].smoothed;
  std::array<float, 2> out{};
  for (std::size_t c = 0; c < 2; ++c) {
    const double reduction = (gates_[c].smoothed - linked) * (1.0 - j) + linked;
    const double gain = std::pow(10.0, -reduction / 20.0);
    double y = static_cast<double>(d[c]) * ((gain - 1.0) * mix + 1.0);
    y += (static_cast<double>(d[c + 2]) - y) * listen;
    out[c] = static_cast<float>(y);
  }
  return {out[0], out[1]};
}

}  // namespace qz::fx
