#include "fx-core/reverb/dattorro.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/check.hpp"

namespace qz::fx {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kTwoPi = 6.283185307179586f;
constexpr float kInputCoefficientA = 0.75f;
constexpr float kInputCoefficientB = 0.625f;
constexpr std::array<float, 4> kStartPhase = {0.0f, 1.0471975511965976f, 2.0943951023931953f,
                                              3.141592653589793f};

double limited_rate(float rate) noexcept {
  if (!std::isfinite(rate)) return DattorroReverb::kReferenceRate;
  return std::clamp(static_cast<double>(rate), 8000.0, 384000.0);
}

std::uint64_t scaled(std::uint64_t n, double s) noexcept {
  return std::max<std::uint64_t>(static_cast<std::uint64_t>(std::round(static_cast<double>(n) * s)), 1);
}

template <std::size_t... I>
std::array<HistoryRing, sizeof...(I)> build_rings(const std::array<std::uint64_t, sizeof...(I)>& lengths,
                                                   std::index_sequence<I...>) {
  return {HistoryRing(lengths[I])...};
}

// The modulated all-pass's whole-sample offset, min(e, round((sin(phase) +
// 1) / 2 x e)) with sinf, as the frame step has always formed it. Only the
// rounded whole number is used, so a binary64 sine (error below 1e-9 on the
// reduced range) decides it wherever the value lies clearly between two
// rounding boundaries; the few phases near a boundary take sinf itself.
// The binary32 chain's own error is below e x 2^-22, far inside the margin.
// `radius` is how far the phase may move with the offset certain to stay
// (the value moves at most e / 2 per radian); negative after sinf.
struct LfoOffset {
  std::uint64_t offset;
  double radius;
};

LfoOffset lfo_offset(float phase, float excursion) noexcept {
  constexpr double kPiD = 3.141592653589793;
  constexpr double kHalfPiD = 1.5707963267948966;
  double x = phase;
  if (x >= 0.0 && x <= 7.0) {
    if (x > kPiD) x -= 2.0 * kPiD;
    if (x > kHalfPiD) x = kPiD - x;
    if (x < -kHalfPiD) x = -kPiD - x;
    const double x2 = x * x;
    // Taylor series to x^13: remainder below (pi/2)^15 / 15! < 7e-10.
    const double s =
        x * (1.0 + x2 * (-1.0 / 6.0 +
                         x2 * (1.0 / 120.0 +
                               x2 * (-1.0 / 5040.0 +
                                     x2 * (1.0 / 362880.0 +
                                           x2 * (-1.0 / 39916800.0 + x2 * (1.0 / 6227020800.0)))))));
    const double e = excursion;
    const double shifted = (s + 1.0) * 0.5 * e + 0.5;
    if (shifted > 0.0) {
      // Truncation is the floor here, and cheaper than a call.
      const auto whole = static_cast<double>(static_cast<std::int64_t>(shifted));
      const double distance = std::min(shifted - whole, whole + 1.0 - shifted);
      const double margin = (e + 1.0) * 0x1p-16;
      if (distance > margin) {
        return {static_cast<std::uint64_t>(std::min(e, whole)), (distance - margin) * 2.0 / e * 0.999};
      }
    }
  }
  const float offset = std::min(excursion, std::round((std::sin(phase) + 1.0f) * 0.5f * excursion));
  return {static_cast<std::uint64_t>(offset), -1.0};
}

}  // namespace

std::array<std::uint64_t, PlateReverbLayout::kRings> PlateReverbLayout::ring_lengths() const noexcept {
  return {predelay,     diffusers[0], diffusers[1], diffusers[2],     diffusers[3],     modulated[0],
          modulated[1], modulated[2], modulated[3], tank[0],          tank[1],          tank[2],
          tank[3],      decay_allpass[0], decay_allpass[0], decay_allpass[1], decay_allpass[1]};
}

Result<PlateReverbLayout, dsp::StorageLayoutError> DattorroReverb::layout(float sample_rate) noexcept {
  const double rate = limited_rate(sample_rate);
  const double s = rate / kReferenceRate;
  PlateReverbLayout out;
  out.sample_rate = static_cast<float>(rate);
  out.excursion = scaled(kExcursionBase, s);
  out.predelay = scaled(kPredelayBase, s) + static_cast<std::uint64_t>(rate) / 5;
  for (std::size_t k = 0; k < PlateReverbLayout::kBranches; ++k) {
    out.diffusers[k] = scaled(kDiffuserBase[k], s);
    out.modulated_base[k] = scaled(kModulatedBase[k], s);
    out.modulated[k] = out.modulated_base[k] + out.excursion + 1;
    out.tank[k] = scaled(kTankBase[k], s);
    out.lfo_increment[k] = kLfoBase[k] * kReferenceRate / rate;
  }
  out.decay_allpass = {scaled(kDecayAllpassBase[0], s), scaled(kDecayAllpassBase[1], s)};
  std::array<dsp::StorageSize, PlateReverbLayout::kRings> sizes{};
  const auto lengths = out.ring_lengths();
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    auto size = dsp::StorageSize::array(lengths[i], sizeof(float));
    if (!size) return std::unexpected(size.error());
    sizes[i] = *size;
  }
  auto total = dsp::StorageSize::sum(sizes);
  if (!total) return std::unexpected(total.error());
  out.total_bytes = total->bytes;
  return out;
}

std::uint64_t DattorroReverb::history_bytes(float sample_rate) noexcept {
  const auto plan = layout(sample_rate);
  QZ_CHECK(plan.has_value(), "reverb histories must have addressable storage layouts");
  return plan->total_bytes;
}

DattorroReverb::DattorroReverb(const PlateReverbLayout& layout, const ReverbControls& controls)
    : rings_(build_rings(layout.ring_lengths(), std::make_index_sequence<PlateReverbLayout::kRings>{})),
      modulated_base_(layout.modulated_base),
      phase_(kStartPhase),
      excursion_(static_cast<float>(layout.excursion)),
      sample_rate_(layout.sample_rate),
      dc_coeff_(static_cast<float>(1.0 - std::exp(-2.0 * kPi * 25.0 / layout.sample_rate))),
      diffusion_coefficient_(1.0f),
      wet_(layout.sample_rate) {
  for (std::size_t k = 0; k < 4; ++k) increment_[k] = static_cast<float>(layout.lfo_increment[k]);
  const double n = kDiffusionGlideSeconds * std::max(static_cast<double>(sample_rate_), 1.0);
  if (n > 1.1920929e-7) diffusion_coefficient_ = static_cast<float>(1.0 - std::exp(-1.0 / n));
  set_damping(damping_);
  set_controls(controls);
}

void DattorroReverb::set_controls(const ReverbControls& controls) noexcept {
  const auto narrow = [](double v) { return static_cast<float>(v); };
  const float decay = narrow(controls.decay);
  if (std::isfinite(decay)) decay_ = std::clamp(decay, 0.0f, static_cast<float>(kMaximumDecay));
  set_damping(narrow(controls.damping));
  const float mix = narrow(controls.mix);
  if (std::isfinite(mix)) mix_ = std::clamp(mix, 0.0f, 1.0f);
  const float predelay = narrow(controls.predelay_ms);
  if (std::isfinite(predelay)) {
    predelay_ms_ = std::clamp(predelay, 0.0f, static_cast<float>(kMaximumPredelayMs));
    const auto frames = static_cast<std::uint64_t>(std::floor(predelay_ms_ * sample_rate_ / 1000.0f));
    predelay_frames_ = std::min(frames, rings_[kPredelay].capacity() - 1);
  }
}

void DattorroReverb::set_damping(double damping) noexcept {
  const float d = static_cast<float>(damping);
  if (!std::isfinite(d)) return;
  damping_ = std::clamp(d, 0.0f, static_cast<float>(kMaximumDamping));
  const double f = (1.0 - static_cast<double>(damping_)) * 9500.0 + 1500.0;
  damping_coeff_ = static_cast<float>(1.0 - std::exp(-2.0 * kPi * f / sample_rate_));
}

void DattorroReverb::set_diffusion(double input, double tank) noexcept {
  const auto apply = [this](Glide& g, double v) {
    const float x = static_cast<float>(v);
    if (!std::isfinite(x)) return;
    g.target = std::clamp(x, 0.0f, 1.0f);
    if (!started_) g.current = g.target;
  };
  apply(input_diffusion_, input);
  apply(tank_diffusion_, tank);
}

void DattorroReverb::reset() noexcept {
  for (HistoryRing& ring : rings_) ring.reset();
  damping_state_ = {};
  dc_state_ = {};
  phase_ = kStartPhase;
  for (Glide* g : {&input_diffusion_, &tank_diffusion_})
    if (std::isfinite(g->target)) g->current = g->target;
  wet_.reset();
  started_ = false;
}

std::uint64_t DattorroReverb::nonzero_count() const noexcept {
  std::uint64_t n = 0;
  for (const HistoryRing& ring : rings_) n += ring.nonzero_count();
  return n;
}

float DattorroReverb::glide(Glide& g) const noexcept {
  g.current += (g.target - g.current) * diffusion_coefficient_;
  return g.current;
}

Stereo<float> DattorroReverb::process_frame(float left, float right) noexcept {
  // One frame of the block step: the same arithmetic, so the same bits.
  process_block(&left, &right, 1);
  return {left, right};
}

void DattorroReverb::process_block(float* left, float* right, std::size_t frames) noexcept {
  if (frames == 0) return;
  started_ = true;
  // process_frame's arithmetic with the tank's filter states and LFO phases
  // in locals: the ring pushes cannot then force them back to memory.
  std::array<float, 4> damping = damping_state_;
  std::array<float, 4> dc = dc_state_;
  std::array<float, 4> phase = phase_;
  const std::array<float, 4> increment = increment_;
  const std::array<std::uint64_t, 4> modulated_base = modulated_base_;
  const float excursion = excursion_;
  const float damping_coeff = damping_coeff_;
  const float dc_coeff = dc_coeff_;
  const float decay = decay_;
  const float mix = mix_;
  const std::uint64_t predelay_frames = predelay_frames_;
  HistoryRing& predelay = rings_[kPredelay];
  // Each branch's offset with the phase it was found at and how far the
  // phase may move from there before it is found again.
  std::array<std::uint64_t, 4> held_offset{};
  std::array<double, 4> held_phase{};
  std::array<double, 4> held_radius = {-1.0, -1.0, -1.0, -1.0};
  // The tank runs a part of the block at a time into the wet buffers; the
  // wet tone and the mix follow over the part (they feed nothing back).
  constexpr std::size_t kPart = 64;
  std::array<float, kPart> wet_left;
  std::array<float, kPart> wet_right;
  for (std::size_t start = 0; start < frames; start += kPart) {
    const std::size_t count = std::min(kPart, frames - start);
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t n = start + j;
      const float in_left = left[n];
      const float in_right = right[n];
      const float x = (in_left + in_right) * 0.5f;
      const float p = predelay_frames == 0 ? x : predelay.at(predelay_frames);
      predelay.push(x);

      const float id = glide(input_diffusion_);
      const float g1 = kInputCoefficientA * id;
      const float g2 = kInputCoefficientB * id;
      float a = allpass(rings_[kDiffuser + 0], p, g1);
      a = allpass(rings_[kDiffuser + 1], a, g1);
      a = allpass(rings_[kDiffuser + 2], a, g2);
      a = allpass(rings_[kDiffuser + 3], a, g2);

      const float c = kTankCoefficient * glide(tank_diffusion_);
      std::array<float, 4> q{};
      for (std::size_t k = 0; k < 4; ++k) {
        float v = rings_[kTank + k].oldest();
        damping[k] += (v - damping[k]) * damping_coeff;
        v = damping[k];
        dc[k] += (v - dc[k]) * dc_coeff;
        v -= dc[k];
        if (!(std::fabs(static_cast<double>(phase[k]) - held_phase[k]) < held_radius[k])) {
          const LfoOffset found = lfo_offset(phase[k], excursion);
          held_offset[k] = found.offset;
          held_phase[k] = phase[k];
          held_radius[k] = found.radius;
        }
        const std::uint64_t offset = held_offset[k];
        phase[k] += increment[k];
        if (phase[k] > kTwoPi) phase[k] -= kTwoPi;
        HistoryRing& line = rings_[kModulated + k];
        const float z = line.at(modulated_base[k] + offset);
        q[k] = z - c * v;
        line.push(v + c * q[k]);
      }
      const float m = (q[0] + q[1] + q[2] + q[3]) * 0.5f;
      for (std::size_t k = 0; k < 4; ++k) {
        float f = decay * (m - q[k]);
        if (k == 0 || k == 2) f += a;
        rings_[kTank + k].push(f);
      }
      float yl = kOutputGain * (q[0] + q[1]);
      float yr = kOutputGain * (q[2] + q[3]);
      yl = allpass(rings_[kOutput + 0], yl, kOutputCoefficient);
      yr = allpass(rings_[kOutput + 1], yr, kOutputCoefficient);
      yl = allpass(rings_[kOutput + 2], yl, kOutputCoefficient);
      yr = allpass(rings_[kOutput + 3], yr, kOutputCoefficient);
      wet_left[j] = yl;
      wet_right[j] = yr;
    }
    if (wet_.transparent()) {
      wet_.pass();
    } else {
      for (std::size_t j = 0; j < count; ++j) {
        const Stereo<float> wet = wet_.process(Stereo<float>{wet_left[j], wet_right[j]});
        wet_left[j] = wet.left;
        wet_right[j] = wet.right;
      }
    }
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t n = start + j;
      left[n] = wet_left[j] * mix + left[n] * (1.0f - mix);
      right[n] = wet_right[j] * mix + right[n] * (1.0f - mix);
    }
  }
  damping_state_ = damping;
  dc_state_ = dc;
  phase_ = phase;
}

}  // namespace qz::fx
