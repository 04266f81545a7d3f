/*
 * Steps a delay, attack, hold, decay, sustain and release contour one sample at a time.
 * ContourAdapter::process applies changed settings, then the gate edge, then step_curve, which
 * calls advance_stage once elapsed reaches length. Starting or retiming a stage captures the
 * current level as start_level and restarts the accumulator, a curve from 0 to 1 that step_curve
 * scales between start_level and target. Both configure paths end in configure_sanitised, which
 * retimes the running stage only when one of that stage's own settings changed; the shared path
 * also reuses sanitised settings and coefficients from a ContourCurveCache.
 */
#include "synth-core/kernels/envelope/contour.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/check.hpp"

namespace qz::synth {

namespace {

// The finite test has to come first: std::clamp returns a NaN unchanged, as both its comparisons
// fail. An infinity takes the fallback too, not the nearer limit.
float sanitise_value(float x, float lo, float hi, float fallback) noexcept {
  return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

struct Coefficients {
  double c1;
  double c2;
};

// Solves the recurrence a += c1 * a + c2 so that a goes from 0 to 1 in n steps. With c1 = e^(k/n)
// - 1 the sum after n steps is c2 * (e^k - 1) / c1, which is 1 for the c2 returned. For 48 samples
// and curvature 0, c2 is 1/48 and 24 steps reach 0.5.
Coefficients coefficients(std::uint64_t samples, float curvature) noexcept {
  const double n = static_cast<double>(std::max<std::uint64_t>(samples, 1));
  const double k = static_cast<double>(curvature);
  // The general form would be 0/0 here, so the straight line gets its own case.
  if (k == 0.0) return {0.0, 1.0 / n};
  const double c1 = std::expm1(k / n);
  return {c1, c1 / std::expm1(k)};
}

// The time, target and curvature that retime a stage.
struct StagePlan {
  float ms;
  double target;
  float curvature;
};

}  // namespace

ContourSettings ContourSettings::sanitise(const ContourSettings& r) noexcept {
  return {sanitise_value(r.delay, 0.0f, 20000.0f, 0.0f),     sanitise_value(r.attack, 0.0f, 20000.0f, 5.0f),
          sanitise_value(r.hold, 0.0f, 20000.0f, 0.0f),      sanitise_value(r.decay, 0.0f, 20000.0f, 150.0f),
          sanitise_value(r.sustain, 0.0f, 1.0f, 0.7f),       sanitise_value(r.release, 0.0f, 30000.0f, 250.0f),
          sanitise_value(r.attack_curve, -8.0f, 8.0f, 0.0f), sanitise_value(r.decay_curve, -8.0f, 8.0f, 0.0f),
          sanitise_value(r.release_curve, -8.0f, 8.0f, 0.0f)};
}

ContourSettings ContourSettings::from_controls(std::span<const float> c) noexcept {
  QZ_CHECK(c.size() >= 9, "contour: %zu settings", c.size());
  // The braces fill the fields by position, so the controls must come in the declaration order of
  // ContourSettings.
  return {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]};
}

ContourState ContourState::make(float sample_rate, const ContourSettings& raw) noexcept {
  ContourState s;
  s.sample_rate =
      std::isfinite(sample_rate) ? static_cast<double>(std::clamp(sample_rate, 8000.0f, 1536000.0f)) : 48000.0;
  s.settings = ContourSettings::sanitise(raw);
  return s;
}

std::uint64_t ContourState::samples_for(float ms) const noexcept {
  // The whole part saturates at 32 bits and a remaining fraction adds one,
  // so the longest stage is 2^32 samples.
  const double c = std::max(static_cast<double>(ms) * sample_rate / 1000.0, 0.0);
  // The limit is applied before the cast because converting a double beyond the integer's range is
  // undefined.
  const auto whole = static_cast<std::uint32_t>(std::min(c, 4294967295.0));
  // At 48000 Hz, 1 ms is exactly 48 samples, while 0.01 ms is 0.48: the whole part is 0 and the
  // fraction makes it 1.
  return static_cast<std::uint64_t>(whole) + (c > static_cast<double>(whole) ? 1u : 0u);
}

void ContourState::start_stage(ContourStage next, float ms, double to, float curvature) noexcept {
  stage = next;
  elapsed = 0;
  length = samples_for(ms);
  // A caller that wants the stage to begin from an exact value must set level before the call.
  start_level = level;
  target = to;
  accumulator = 0.0;
  compensation = 0.0;
  const Coefficients k = coefficients(length, curvature);
  c1 = k.c1;
  c2 = k.c2;
}

void ContourState::clear() noexcept {
  // The rate and settings are saved because the assignment below resets every field to its
  // default.
  const double rate = sample_rate;
  const ContourSettings kept = settings;
  *this = ContourState{};
  sample_rate = rate;
  settings = kept;
}

void ContourState::advance_stage() noexcept {
  switch (stage) {
    case ContourStage::Delay: start_stage(ContourStage::Attack, settings.attack, 1.0, settings.attack_curve); break;
    case ContourStage::Attack:
      // Written outright, since the accumulated curve may end a rounding error away from 1, and a
      // zero-length attack never runs its curve at all.
      level = 1.0;
      start_stage(ContourStage::Hold, settings.hold, 1.0, 0.0f);
      break;
    case ContourStage::Hold:
      start_stage(ContourStage::Decay, settings.decay, static_cast<double>(settings.sustain), settings.decay_curve);
      break;
    case ContourStage::Decay:
      level = static_cast<double>(settings.sustain);
      stage = ContourStage::Sustain;
      break;
    // Ends at Idle with level exactly 0, so a later gate without level reset starts from silence.
    case ContourStage::Release: clear(); break;
    case ContourStage::Idle:
    case ContourStage::Sustain: break;
  }
}

void ContourState::retime_shared(ContourCurveCache* cache) noexcept {
  StagePlan plan{};
  switch (stage) {
    // The delay and the hold do not follow a curve, so their target is simply the level they stand
    // at.
    case ContourStage::Delay: plan = {settings.delay, level, 0.0f}; break;
    case ContourStage::Attack: plan = {settings.attack, 1.0, settings.attack_curve}; break;
    case ContourStage::Hold: plan = {settings.hold, level, 0.0f}; break;
    case ContourStage::Decay:
      plan = {settings.decay, static_cast<double>(settings.sustain), settings.decay_curve};
      break;
    case ContourStage::Release: plan = {settings.release, 0.0, settings.release_curve}; break;
    case ContourStage::Idle:
    case ContourStage::Sustain: return;
  }
  length = samples_for(plan.ms);
  // The elapsed count is kept. An attack at sample 100 that goes from 480 to 960 samples has 860
  // left to cover the rest of the way to 1. If the new length is already behind, this is 0 and the
  // next step_curve moves on to the following stage.
  const std::uint64_t remaining = length > elapsed ? length - elapsed : 0;
  start_level = level;
  target = plan.target;
  accumulator = 0.0;
  compensation = 0.0;
  if (cache == nullptr) {
    const Coefficients k = coefficients(remaining, plan.curvature);
    c1 = k.c1;
    c2 = k.c2;
    return;
  }
  // At least 1, so the key never equals the 0 that marks an empty entry.
  const std::uint64_t n = std::max<std::uint64_t>(remaining, 1);
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(plan.curvature);
  // The last entry used is tried before any hashing, which suits many contours retiming together
  // with the same remaining count.
  ContourCurveEntry* entry = &cache->entries[cache->last_used];
  if (entry->n != n || entry->curvature_bits != bits) {
    // Curvatures such as 3.0f have zero low bits, so the slot then comes from n: 473 & 7 is slot
    // 1. Two keys with the same slot replace each other, which costs a recomputation but never a
    // wrong result, as the full key is compared.
    const auto slot = static_cast<std::uint8_t>((static_cast<std::uint64_t>(bits) ^ n ^ (n >> 32)) & 7u);
    entry = &cache->entries[slot];
    if (entry->n != n || entry->curvature_bits != bits) {
      const Coefficients k = coefficients(n, plan.curvature);
      *entry = {k.c1, k.c2, n, bits};
    }
    cache->last_used = slot;
  }
  c1 = entry->c1;
  c2 = entry->c2;
}

void ContourState::configure_sanitised(const ContourSettings& s, ContourCurveCache* cache) noexcept {
  if (s == settings) return;
  // The old values must be copied before the overwrite, as the tests below compare against them. A
  // change to a stage that is not running is only stored and takes effect when that stage starts.
  const ContourSettings old = settings;
  settings = s;
  bool retime = false;
  switch (stage) {
    case ContourStage::Delay: retime = s.delay != old.delay; break;
    case ContourStage::Attack: retime = s.attack != old.attack || s.attack_curve != old.attack_curve; break;
    case ContourStage::Hold: retime = s.hold != old.hold; break;
    case ContourStage::Decay:
      retime = s.decay != old.decay || s.sustain != old.sustain || s.decay_curve != old.decay_curve;
      break;
    case ContourStage::Sustain:
      if (s.sustain != old.sustain) {
        // The level glides to the new sustain over the whole decay time.
        stage = ContourStage::Decay;
        elapsed = 0;
        retime = true;
      }
      break;
    case ContourStage::Release: retime = s.release != old.release || s.release_curve != old.release_curve; break;
    case ContourStage::Idle: break;
  }
  if (retime) retime_shared(cache);
}

void ContourState::configure(const ContourSettings& raw) noexcept {
  configure_sanitised(ContourSettings::sanitise(raw), nullptr);
}

void ContourState::configure_shared(ContourCurveCache* cache, const ContourSettings& raw) noexcept {
  if (cache == nullptr) {
    configure_sanitised(ContourSettings::sanitise(raw), nullptr);
    return;
  }
  // Comparing bits lets a NaN setting match itself, so it does not force sanitising again on every
  // call as a float comparison would.
  const bool same_raw = cache->valid && std::bit_cast<std::array<std::uint32_t, 9>>(raw) ==
                                            std::bit_cast<std::array<std::uint32_t, 9>>(cache->raw);
  if (!same_raw) {
    cache->raw = raw;
    cache->sanitised = ContourSettings::sanitise(raw);
    cache->valid = true;
  }
  configure_sanitised(cache->sanitised, cache);
}

void ContourState::start_delay(double from_level) noexcept {
  level = from_level;
  stage = ContourStage::Delay;
  elapsed = 0;
  length = samples_for(settings.delay);
  start_level = from_level;
  target = from_level;
  accumulator = 0.0;
  compensation = 0.0;
  c1 = 0.0;
  // A delay holds its level, so these are just the straight-line coefficients, with 1 in place of
  // a zero length to avoid dividing by it.
  c2 = 1.0 / static_cast<double>(std::max<std::uint64_t>(length, 1));
}

void ContourState::start_release() noexcept {
  // The release starts from the present level, so a gate that falls halfway through the attack
  // falls from there, not from 1.
  if (level != 0.0) {
    start_stage(ContourStage::Release, settings.release, 0.0, settings.release_curve);
  } else {
    clear();
  }
}

ContourAdapter ContourAdapter::make(float sample_rate, const ContourSettings& raw) noexcept {
  return {ContourState::make(sample_rate, raw), false};
}

float ContourAdapter::process(float gate, std::span<const float> c, bool program) noexcept {
  QZ_CHECK(c.size() >= 11, "contour node: %zu controls", c.size());
  if (program) {
    const ContourSettings raw = ContourSettings::from_controls(c);
    const auto& stored = state.settings;
    const std::array<float, 9> a{raw.delay,   raw.attack,       raw.hold,        raw.decay,        raw.sustain,
                                 raw.release, raw.attack_curve, raw.decay_curve, raw.release_curve};
    const std::array<float, 9> b{stored.delay,        stored.attack,      stored.hold,
                                 stored.decay,        stored.sustain,     stored.release,
                                 stored.attack_curve, stored.decay_curve, stored.release_curve};
    bool differs = false;
    // Raw controls are compared with sanitised settings, so an out-of-range or NaN control differs
    // each time; configure then sanitises it and returns early if nothing really changed.
    for (std::size_t i = 0; i < 9; ++i) differs = differs || !(a[i] == b[i]);
    if (differs) state.configure(raw);
  }
  const bool high = gate >= 0.5f;
  // Any rising edge restarts the contour, even during a release. The settings were applied above,
  // so the new delay already uses them.
  if (high && !gate_latch) {
    state.start_delay(c[9] >= 0.5f ? 0.0 : state.level);
  } else if (!high && gate_latch && state.stage != ContourStage::Idle && state.stage != ContourStage::Release) {
    state.start_release();
  }
  gate_latch = high;
  state.step_curve();
  return static_cast<float>(state.level) * c[10];
}

}  // namespace qz::synth
