#include "fx-core/modulation/engine.hpp"

#include <algorithm>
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

void ChorusEngine::process_pair(ChorusEngine& a, std::span<float> a_samples, ChorusEngine& b,
                                std::span<float> b_samples) noexcept {
  const std::size_t n = std::min(a_samples.size(), b_samples.size());
  for (std::size_t i = 0; i < n; ++i) {
    a_samples[i] = a.process_sample(a_samples[i]);
    b_samples[i] = b.process_sample(b_samples[i]);
  }
  a.process(a_samples.subspan(n));
  b.process(b_samples.subspan(n));
}

}  // namespace qz::fx
