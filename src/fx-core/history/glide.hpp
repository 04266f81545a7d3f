#pragma once
// Cross-fades between two delay settings: a processor that changes a delay
// in steps does not jump, it glides for a fixed number of frames and mixes
// the reads at the old and the new setting with the smoothstep weight
// (3 - 2u) u^2, which is 0 on the first frame of the glide and 1 once it
// ends. A request made during a glide waits until the glide ends.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/check.hpp"
#include "fx-core/history/ring.hpp"

namespace qz::fx {

template <class T>
struct GlideStep {
  T from;
  T to;
  double weight;
};

// Mixes two reads by a glide weight; only `to` counts once the weight is 1.
inline float glide_mix(float from_read, float to_read, double weight) noexcept {
  return from_read + static_cast<float>(weight) * (to_read - from_read);
}

template <class T>
class Glide {
 public:
  // Idle at `value`; a glide lasts `length` steps (at least 1).
  Glide(T value, std::uint64_t steps) noexcept : from(value), to(value), counter(steps), length(steps) {
    QZ_CHECK(steps >= 1, "a glide lasts at least one step");
  }

  [[nodiscard]] bool idle() const noexcept { return counter == length; }

  GlideStep<T> step(const T& request) noexcept {
    if (idle()) {
      if (request == to) return {request, request, 1.0};
      from = to;
      to = request;
      counter = 0;
    }
    const double u = static_cast<double>(counter) / static_cast<double>(length);
    ++counter;
    return {from, to, (3.0 - 2.0 * u) * u * u};
  }

  // Ends a glide at its target (a processor's settle).
  void settle() noexcept {
    from = to;
    counter = length;
  }

  T from;
  T to;
  std::uint64_t counter;
  std::uint64_t length;
};

// Two delays that change together.
struct DelayPair {
  double a = 0.0;
  double b = 0.0;
  friend bool operator==(const DelayPair&, const DelayPair&) = default;
};

// A glided delay in samples (or milliseconds, as its owner uses it).
class DelayGlide : public Glide<double> {
 public:
  using Glide<double>::Glide;

  // Cubic reads at the step's two delays.
  [[nodiscard]] static float read_cubic(const HistoryRing& ring, const GlideStep<double>& s) noexcept {
    const float to_read = ring.read_cubic(s.to);
    if (s.weight == 1.0) return to_read;
    return glide_mix(ring.read_cubic(s.from), to_read, s.weight);
  }
  // The same with both delays scaled by the owner's two shared factors.
  [[nodiscard]] static float read_scaled(const HistoryRing& ring, const GlideStep<double>& s, double scale_a,
                                         double scale_b) noexcept {
    const float to_read = ring.read_cubic(s.to * scale_a * scale_b);
    if (s.weight == 1.0) return to_read;
    return glide_mix(ring.read_cubic(s.from * scale_a * scale_b), to_read, s.weight);
  }
};

using IndexGlide = Glide<std::uint64_t>;
using DelayPairGlide = Glide<DelayPair>;

// One tap of a pattern-delay channel, cross-fading between two delays.
struct PatternTap {
  double old_delay = 0.0;
  double new_delay = 0.0;
  float weight = 1.0f;
};

namespace PatternTaps {

inline constexpr std::size_t kTaps = 8;

// Linear reads at the tap's old and new delay mixed by its weight.
[[nodiscard]] inline float read(std::span<const PatternTap, kTaps> taps, const HistoryRing& ring,
                                std::size_t i) noexcept {
  QZ_CHECK(i < kTaps, "pattern tap index above 7");
  const PatternTap& tap = taps[i];
  const float now = ring.read_linear(tap.new_delay);
  if (tap.weight == 1.0f) return now;
  const float old = ring.read_linear(tap.old_delay);
  return old + tap.weight * (now - old);
}

// The taps at the two indices of an index glide.
[[nodiscard]] inline float read_glided(std::span<const PatternTap, kTaps> taps, const HistoryRing& ring,
                                       const GlideStep<std::uint64_t>& s) noexcept {
  const float to_read = read(taps, ring, s.to);
  if (s.weight == 1.0) return to_read;
  return glide_mix(read(taps, ring, s.from), to_read, s.weight);
}

}  // namespace PatternTaps

namespace ChorusTap {

// Voice phases of the stereo chorus, by voice number.
inline constexpr std::array<double, 4> kVoicePhase = {0.0, 1.0, 1.0 / 3.0, 2.0 / 3.0};

// Voice k of `channel` at offset + depth x phase[k] + modulation, for the
// glide's (offset, depth) settings `a` and `b`.
[[nodiscard]] inline float read_glided(const RingPair& rings, std::size_t channel, std::size_t voice,
                                       const GlideStep<DelayPair>& s, double modulation) noexcept {
  QZ_CHECK(channel < 2 && voice < 4, "chorus tap outside its voices");
  const HistoryRing& ring = rings.rings[channel];
  const double phase = kVoicePhase[voice];
  const float to_read = ring.read_cubic(s.to.a + s.to.b * phase + modulation);
  if (s.weight == 1.0) return to_read;
  return glide_mix(ring.read_cubic(s.from.a + s.from.b * phase + modulation), to_read, s.weight);
}

}  // namespace ChorusTap

}  // namespace qz::fx
