#include "fx-core/modulation/engine.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "base/check.hpp"

namespace qz::fx {

namespace {

constexpr float kTwoPi = 6.2831855f;

float finite_or(float value, float fallback) noexcept { return std::isfinite(value) ? value : fallback; }

}  // namespace

ChorusSettings ChorusSettings::sanitise() const noexcept {
  return {std::clamp<std::uint64_t>(voices, 1, 4),
          std::clamp(finite_or(rate, 0.8f), 0.01f, 16.0f),
          std::clamp(finite_or(depth, 0.5f), 0.0f, 1.0f),
          std::clamp(finite_or(spread, 0.7f), 0.0f, 1.0f),
          std::clamp(finite_or(mix, 0.35f), 0.0f, 1.0f),
          std::clamp(finite_or(base_delay, 14.0f), 1.0f, 30.0f),
          std::clamp(finite_or(max_excursion, 6.0f), 0.0f, 12.0f)};
}

std::uint64_t ChorusEngine::ring_length(float sample_rate) noexcept {
  return static_cast<std::uint64_t>(std::ceil(kRingMs * sample_rate / 1000.0f)) + kRingExtra;
}

float ChorusEngine::glide_coefficient(float seconds, float sample_rate) noexcept {
  const float n = seconds * std::max(sample_rate, 1.0f);
  return n > 1.1920929e-7f ? 1.0f - std::exp(-1.0f / n) : 1.0f;
}

ChorusEngine::ChorusEngine(HistoryRing ring, float sample_rate, const ChorusSettings& settings) noexcept
    : ring_(std::move(ring)),
      settings_(settings.sanitise()),
      sample_rate_(sample_rate),
      depth_{settings_.depth, settings_.depth, glide_coefficient(0.025f, sample_rate)},
      mix_{settings_.mix, settings_.mix, glide_coefficient(0.015f, sample_rate)} {
  QZ_CHECK(ring_.capacity() >= kMinimumRing, "chorus ring shorter than six samples");
}

void ChorusEngine::update(const ChorusSettings& settings) noexcept {
  settings_ = settings.sanitise();
  depth_.target = settings_.depth;
  mix_.target = settings_.mix;
}

void ChorusEngine::update_now(const ChorusSettings& settings) noexcept {
  update(settings);
  depth_.current = depth_.target;
  mix_.current = mix_.target;
}

void ChorusEngine::reset() noexcept {
  ring_.reset();
  phase_ = 0.0f;
  if (std::isfinite(depth_.target)) depth_.current = depth_.target;
  if (std::isfinite(mix_.target)) mix_.current = mix_.target;
}

float ChorusEngine::process_sample(float x) noexcept {
  ring_.push(x);
  depth_.current += (depth_.target - depth_.current) * depth_.coefficient;
  const float swing = settings_.max_excursion * depth_.current;
  const auto voices = static_cast<float>(settings_.voices);
  const float highest = static_cast<float>(ring_.capacity() - 4);
  float sum = 0.0f;
  for (std::uint64_t i = 0; i < settings_.voices; ++i) {
    const auto index = static_cast<float>(i);
    const float base = (1.0f + kVoiceStagger * index) * settings_.base_delay;
    const float lfo = std::sin(phase_ + index * settings_.spread * kTwoPi / voices);
    const float d = std::clamp((lfo * swing + base) * sample_rate_ / 1000.0f, 2.0f, highest);
    // The engine counts the sample just pushed as delay 0; the ring counts it as 1.
    sum += ring_.read_cubic(static_cast<double>(d) + 1.0);
  }
  const float wet = sum / voices;
  // fmod returns a phase inside 0..2 pi unchanged, so it is only needed on a wrap.
  phase_ += settings_.rate * kTwoPi / sample_rate_;
  if (!(phase_ >= 0.0f && phase_ < kTwoPi)) {
    phase_ = std::fmod(phase_, kTwoPi);
    if (phase_ < 0.0f) phase_ += kTwoPi;
  }
  mix_.current += (mix_.target - mix_.current) * mix_.coefficient;
  return wet * mix_.current + x * (1.0f - mix_.current);
}

void ChorusEngine::process(std::span<float> samples) noexcept {
  for (float& s : samples) s = process_sample(s);
}

namespace {

bool same(float a, float b) noexcept { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace

void ChorusEngine::process_pair(ChorusEngine& a, std::span<float> a_samples, ChorusEngine& b,
                                std::span<float> b_samples) noexcept {
  const std::size_t n = std::min(a_samples.size(), b_samples.size());
  const ChorusSettings& sa = a.settings_;
  const ChorusSettings& sb = b.settings_;
  // Engines with the same settings, phase, rate and depth glide (a stereo
  // pair always has them) sweep the same delays: computed once for both.
  const bool shared = sa.voices == sb.voices && same(sa.rate, sb.rate) && same(sa.spread, sb.spread) &&
                      same(sa.base_delay, sb.base_delay) && same(sa.max_excursion, sb.max_excursion) &&
                      same(a.phase_, b.phase_) && same(a.sample_rate_, b.sample_rate_) &&
                      same(a.depth_.current, b.depth_.current) && same(a.depth_.target, b.depth_.target) &&
                      same(a.depth_.coefficient, b.depth_.coefficient) && a.ring_.capacity() == b.ring_.capacity() &&
                      a.ring_.write_index() == b.ring_.write_index();
  if (!shared) {
    for (std::size_t i = 0; i < n; ++i) {
      a_samples[i] = a.process_sample(a_samples[i]);
      b_samples[i] = b.process_sample(b_samples[i]);
    }
  } else {
    const std::uint64_t count = sa.voices;
    const auto voices = static_cast<float>(count);
    const float highest = static_cast<float>(a.ring_.capacity() - 4);
    const float sample_rate = a.sample_rate_;
    Glide depth = a.depth_;
    float phase = a.phase_;
    // Each voice's base delay and phase offset, and the phase step, are
    // fixed over the block: formed once, as the frame step forms them.
    std::array<float, 4> base{};
    std::array<float, 4> spread{};
    for (std::uint64_t v = 0; v < count; ++v) {
      const auto index = static_cast<float>(v);
      base[v] = (1.0f + kVoiceStagger * index) * sa.base_delay;
      spread[v] = index * sa.spread * kTwoPi / voices;
    }
    const float advance = sa.rate * kTwoPi / sample_rate;
    // The sweep depends on the phase and the depth glide alone: the voices'
    // delays for a part of the block first, then the reads.
    constexpr std::size_t kPart = 64;
    std::array<std::array<double, kPart>, 4> delays;
    std::array<std::array<float, kPart>, 4> reads_a;
    std::array<std::array<float, kPart>, 4> reads_b;
    const auto capacity = static_cast<double>(a.ring_.capacity());
    for (std::size_t start = 0; start < n; start += kPart) {
      const std::size_t end = std::min(n, start + kPart);
      const std::size_t length = end - start;
      double farthest = 0.0;
      for (std::size_t i = start; i < end; ++i) {
        depth.current += (depth.target - depth.current) * depth.coefficient;
        const float swing = sa.max_excursion * depth.current;
        for (std::uint64_t v = 0; v < count; ++v) {
          const float lfo = std::sin(phase + spread[v]);
          const float d = std::clamp((lfo * swing + base[v]) * sample_rate / 1000.0f, 2.0f, highest);
          const double delay = static_cast<double>(d) + 1.0;
          delays[v][i - start] = delay;
          farthest = std::max(farthest, delay);
        }
        phase += advance;
        if (!(phase >= 0.0f && phase < kTwoPi)) {
          phase = std::fmod(phase, kTwoPi);
          if (phase < 0.0f) phase += kTwoPi;
        }
      }
      float* xa = a_samples.data() + start;
      float* xb = b_samples.data() + start;
      // Where no read of the part reaches a slot its later pushes overwrite,
      // the part is pushed first and each voice read as one run.
      if (farthest + 2.0 + static_cast<double>(length) < capacity) {
        a.ring_.push_run(xa, length);
        b.ring_.push_run(xb, length);
        for (std::uint64_t v = 0; v < count; ++v) {
          HistoryRing::read_cubic_run_pair(a.ring_, b.ring_, delays[v].data(), length, reads_a[v].data(),
                                           reads_b[v].data());
        }
      } else {
        for (std::size_t i = 0; i < length; ++i) {
          a.ring_.push(xa[i]);
          b.ring_.push(xb[i]);
          for (std::uint64_t v = 0; v < count; ++v) {
            HistoryRing::read_cubic_pair(a.ring_, b.ring_, delays[v][i], reads_a[v][i], reads_b[v][i]);
          }
        }
      }
      for (std::size_t i = 0; i < length; ++i) {
        float sum_a = 0.0f;
        float sum_b = 0.0f;
        for (std::uint64_t v = 0; v < count; ++v) {
          sum_a += reads_a[v][i];
          sum_b += reads_b[v][i];
        }
        a.mix_.current += (a.mix_.target - a.mix_.current) * a.mix_.coefficient;
        b.mix_.current += (b.mix_.target - b.mix_.current) * b.mix_.coefficient;
        xa[i] = (sum_a / voices) * a.mix_.current + xa[i] * (1.0f - a.mix_.current);
        xb[i] = (sum_b / voices) * b.mix_.current + xb[i] * (1.0f - b.mix_.current);
      }
    }
    a.depth_ = depth;
    b.depth_ = depth;
    a.phase_ = phase;
    b.phase_ = phase;
  }
  a.process(a_samples.subspan(n));
  b.process(b_samples.subspan(n));
}

}  // namespace qz::fx
