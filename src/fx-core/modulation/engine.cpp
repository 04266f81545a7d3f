#include "fx-core/modulation/engine.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <tuple>

#include "base/check.hpp"
#include "fx-core/history/lanes.hpp"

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

void ChorusEngine::glide_run(Glide& glide, float* values, std::size_t n) noexcept {
  if (n == 0) return;
  const float next = glide.current + (glide.target - glide.current) * glide.coefficient;
  if (std::bit_cast<std::uint32_t>(next) == std::bit_cast<std::uint32_t>(glide.current)) {
    lanes::fill(values, n, next);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    glide.current += (glide.target - glide.current) * glide.coefficient;
    values[i] = glide.current;
  }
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
  // pair always has them) sweep the same delays: computed once for both
  // (their whole parts in 32 bits).
  const bool shared = sa.voices == sb.voices && same(sa.rate, sb.rate) && same(sa.spread, sb.spread) &&
                      same(sa.base_delay, sb.base_delay) && same(sa.max_excursion, sb.max_excursion) &&
                      same(a.phase_, b.phase_) && same(a.sample_rate_, b.sample_rate_) &&
                      same(a.depth_.current, b.depth_.current) && same(a.depth_.target, b.depth_.target) &&
                      same(a.depth_.coefficient, b.depth_.coefficient) && a.ring_.capacity() == b.ring_.capacity() &&
                      a.ring_.write_index() == b.ring_.write_index() && a.ring_.capacity() < (std::uint64_t{1} << 31);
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
    // One voice's delay from its sine and the swing, as the frame step forms
    // it, for a sample or four frames (lane by lane).
    // A delay that is not a number (only a broken rate gives one) is taken
    // as 0, which the cubic read's lower bound stops, as it stops the
    // frame step's.
    const auto delay_of = [&](auto lfo, auto swing, auto lowest, auto top, auto none, float voice_base) {
      const auto x = (lfo * swing + voice_base) * sample_rate / 1000.0f;
      const auto m = x < lowest ? lowest : x;  // std::clamp's max, then min
      const auto d = top < m ? top : m;
      return d == d ? d : none;
    };
    const auto wet_of = [voices](auto sum, auto mix, auto x) { return (sum / voices) * mix + x * (1.0f - mix); };
    // The sweep depends on the phase and the depth glide alone: a part's
    // sines, swings and delays first (the delays as the whole part and
    // binary32 fraction read_cubic takes d + 1 apart into), then the reads.
    constexpr std::size_t kPart = 64;
    using Quad = float __attribute__((vector_size(16)));
    using Half = float __attribute__((vector_size(8)));
    using Wide = double __attribute__((vector_size(16)));
    using Whole = std::int32_t __attribute__((vector_size(8)));
    std::array<std::array<float, kPart>, 4> sines;
    std::array<std::array<std::uint32_t, kPart>, 4> whole;
    std::array<std::array<float, kPart>, 4> fraction;
    std::array<std::array<float, kPart>, 4> reads_a;
    std::array<std::array<float, kPart>, 4> reads_b;
    std::array<float, kPart> phases;
    std::array<float, kPart> swing;
    std::array<float, kPart> mix_a;
    std::array<float, kPart> mix_b;
    const auto capacity = static_cast<double>(a.ring_.capacity());
    for (std::size_t start = 0; start < n; start += kPart) {
      const std::size_t length = std::min(n - start, kPart);
      for (std::size_t i = 0; i < length; ++i) {
        phases[i] = phase;
        phase += advance;
        if (!(phase >= 0.0f && phase < kTwoPi)) {
          phase = std::fmod(phase, kTwoPi);
          if (phase < 0.0f) phase += kTwoPi;
        }
      }
      for (std::uint64_t v = 0; v < count; ++v) {
        const float offset = spread[v];
        for (std::size_t i = 0; i < length; ++i) sines[v][i] = std::sin(phases[i] + offset);
      }
      glide_run(a.depth_, swing.data(), length);
      lanes::each(length, [&]<class T>(std::size_t i) {
        lanes::store(swing.data() + i, sa.max_excursion * lanes::load<T>(swing.data() + i));
      });
      float farthest = 0.0f;
      for (std::uint64_t v = 0; v < count; ++v) {
        std::size_t i = 0;
        const Quad lowest = Quad{} + 2.0f;
        const Quad top = Quad{} + highest;
        Quad far = Quad{};
        for (; i + 4 <= length; i += 4) {
          Quad lfo, sw;
          std::memcpy(&lfo, sines[v].data() + i, sizeof lfo);
          std::memcpy(&sw, swing.data() + i, sizeof sw);
          const Quad d = delay_of(lfo, sw, lowest, top, Quad{}, base[v]);
          far = far < d ? d : far;
          // d + 1 in binary64, its truncation and the rest (d < 2^31 here).
          for (std::size_t h = 0; h < 2; ++h) {
            const Half part = h == 0 ? __builtin_shufflevector(d, d, 0, 1) : __builtin_shufflevector(d, d, 2, 3);
            const Wide delay = __builtin_convertvector(part, Wide) + 1.0;
            const Whole k = __builtin_convertvector(delay, Whole);
            const Half rest = __builtin_convertvector(delay - __builtin_convertvector(k, Wide), Half);
            std::memcpy(whole[v].data() + i + 2 * h, &k, sizeof k);
            std::memcpy(fraction[v].data() + i + 2 * h, &rest, sizeof rest);
          }
        }
        for (const float f : {far[0], far[1], far[2], far[3]}) farthest = std::max(farthest, f);
        for (; i < length; ++i) {
          const float d = delay_of(sines[v][i], swing[i], 2.0f, highest, 0.0f, base[v]);
          farthest = std::max(farthest, d);
          const double delay = static_cast<double>(d) + 1.0;
          const auto k = static_cast<std::int32_t>(delay);
          whole[v][i] = static_cast<std::uint32_t>(k);
          fraction[v][i] = static_cast<float>(delay - static_cast<double>(k));
        }
      }
      float* xa = a_samples.data() + start;
      float* xb = b_samples.data() + start;
      // Where no read of the part reaches a slot its later pushes overwrite,
      // the part is pushed first and each voice read as one run.
      if (static_cast<double>(farthest) + 3.0 + static_cast<double>(length) < capacity) {
        a.ring_.push_run(xa, length);
        b.ring_.push_run(xb, length);
        for (std::uint64_t v = 0; v < count; ++v) {
          HistoryRing::read_cubic_run_pair(a.ring_, b.ring_, whole[v].data(), fraction[v].data(), length,
                                           reads_a[v].data(), reads_b[v].data());
        }
      } else {
        for (std::size_t i = 0; i < length; ++i) {
          a.ring_.push(xa[i]);
          b.ring_.push(xb[i]);
          for (std::uint64_t v = 0; v < count; ++v) {
            HistoryRing::read_cubic_pair_at(a.ring_, b.ring_, whole[v][i], fraction[v][i], reads_a[v][i],
                                            reads_b[v][i]);
          }
        }
      }
      glide_run(a.mix_, mix_a.data(), length);
      glide_run(b.mix_, mix_b.data(), length);
      // The voices summed in order from 0, four frames at a time.
      for (const auto& [reads, mix, x] : {std::tuple{&reads_a, &mix_a, xa}, std::tuple{&reads_b, &mix_b, xb}}) {
        std::size_t i = 0;
        for (; i + 4 <= length; i += 4) {
          Quad sum = Quad{};
          for (std::uint64_t v = 0; v < count; ++v) {
            Quad r;
            std::memcpy(&r, (*reads)[v].data() + i, sizeof r);
            sum += r;
          }
          Quad m, dry;
          std::memcpy(&m, mix->data() + i, sizeof m);
          std::memcpy(&dry, x + i, sizeof dry);
          const Quad out = wet_of(sum, m, dry);
          std::memcpy(x + i, &out, sizeof out);
        }
        for (; i < length; ++i) {
          float sum = 0.0f;
          for (std::uint64_t v = 0; v < count; ++v) sum += (*reads)[v][i];
          x[i] = wet_of(sum, (*mix)[i], x[i]);
        }
      }
    }
    b.depth_ = a.depth_;
    a.phase_ = phase;
    b.phase_ = phase;
  }
  a.process(a_samples.subspan(n));
  b.process(b_samples.subspan(n));
}

}  // namespace qz::fx
