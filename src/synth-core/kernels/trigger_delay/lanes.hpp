#pragma once
// The trigger delay's lane bank: up to 32 lanes, each turning rising edges
// of its trigger input into a pulse delayed by an exact number of samples.
// Delay and width are latched on arrival through the exact clock; all later
// time is integer countdown. Lanes run independent, in parallel (every lane
// on trigger 1's edge) or in series (a firing lane gives the next lane an
// arrival in the same sample). Fixed size, allocation-free, one call per
// sample.

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "synth-core/kernels/trigger_delay/fraction_clock.hpp"

namespace qz::synth {

inline constexpr std::size_t kTriggerLanes = 32;

struct TriggerLaneSettings {
  float delay = 0.0f;   // ms
  float width = 10.0f;  // ms
  float threshold = 0.5f;
  float hysteresis = 0.0f;  // the full band around the threshold
  float level = 1.0f;
  std::uint8_t policy = 1;  // 0 ignore, 1 restart, other extend

  [[nodiscard]] static TriggerLaneSettings sanitise(const TriggerLaneSettings& settings) noexcept;
  friend bool operator==(const TriggerLaneSettings&, const TriggerLaneSettings&) = default;
};

struct TriggerLane {
  std::uint64_t delay_remaining = 0;
  std::uint64_t width = 0;
  std::uint64_t pulse_remaining = 0;
  std::uint8_t pending = 0;
  std::uint8_t chain = 0;

  void arrive(std::uint64_t delay_samples, std::uint64_t width_samples, bool chain_flag, std::uint8_t policy) noexcept;
  friend bool operator==(const TriggerLane&, const TriggerLane&) = default;
};

struct TriggerInput {
  std::uint8_t connected = 0;
  float value = 0.0f;
};

struct TriggerDelayInputs {
  std::array<TriggerInput, kTriggerLanes> triggers{};
  TriggerInput reset{};
  std::array<float, kTriggerLanes> delay_offsets{};
  std::array<float, kTriggerLanes> width_offsets{};
  std::uint8_t enable = 1;
  std::uint8_t trigger_count = kTriggerLanes;  // triggers from this one on count as unconnected
};

struct TriggerLaneOutput {
  float gate = 0.0f;
  std::uint8_t active = 0;
  std::uint8_t event = 0;
  std::uint8_t busy = 0;
  friend bool operator==(const TriggerLaneOutput&, const TriggerLaneOutput&) = default;
};

// A lane's Schmitt edge: true on the sample its input rises to `high`
// from low; it falls back below `low`. An absent or non-finite input
// clears it without an edge.
[[gnu::always_inline]] inline bool trigger_edge(std::uint8_t& state, bool connected, float value, float high,
                                                float low) noexcept {
  if (!connected || !std::isfinite(value)) {
    state = 0;
    return false;
  }
  if (state == 0) {
    if (value >= high) {
      state = 1;
      return true;
    }
  } else if (value < low) {
    state = 0;
  }
  return false;
}

// One sample of a lane that is not held, after any arrival was taken: a
// waiting lane whose delay has run out fires (and hands the lane after it
// an arrival through `carry` when it was chained), a pulse counts down.
[[gnu::always_inline]] inline TriggerLaneOutput trigger_lane_tick(TriggerLane& lane, float level,
                                                                  bool& carry) noexcept {
  TriggerLaneOutput o;
  if (lane.delay_remaining == 0 && lane.pending != 0) {
    lane.pending = 0;
    const std::uint64_t p = lane.width;
    o.event = 1;
    o.active = p > 0 ? 1 : 0;
    o.busy = o.active;
    o.gate = o.active != 0 ? level : 0.0f;
    lane.pulse_remaining = p > 0 ? p - 1 : 0;
    carry = lane.chain != 0;
  } else {
    const std::uint64_t p = lane.pulse_remaining;
    o.active = p > 0 ? 1 : 0;
    o.busy = (lane.pending != 0 || o.active != 0) ? 1 : 0;
    o.gate = o.active != 0 ? level : 0.0f;
    lane.pulse_remaining = p > 0 ? p - 1 : 0;
    carry = false;
  }
  if (lane.delay_remaining > 0) --lane.delay_remaining;
  return o;
}

struct TriggerDelayOutputs {
  std::array<TriggerLaneOutput, kTriggerLanes> lanes{};
  std::uint8_t any_busy = 0;
  std::uint8_t any_event = 0;
};

struct TriggerDelayLanes {
  std::array<std::uint8_t, kTriggerLanes> edge_states{};
  std::array<TriggerLane, kTriggerLanes> lanes{};
  std::uint64_t lane_count = 1;
  TriggerClock clock{};
  std::uint8_t reset_edge_state = 0;

  // Lane count 0 builds one lane; more than 32 builds 32.
  static TriggerDelayLanes make(float sample_rate, std::uint8_t lane_count) noexcept;
  // One sample. Lanes beyond the settings given use the defaults; coupling
  // 0 independent, 1 parallel, 2 series.
  TriggerDelayOutputs process(std::span<const TriggerLaneSettings> settings, std::uint8_t coupling,
                              const TriggerDelayInputs& inputs) noexcept;
  // The same with settings already in the form `TriggerLaneSettings::sanitise`
  // gives, which a caller that keeps them sanitised need not pay again.
  TriggerDelayOutputs process_sanitised(std::span<const TriggerLaneSettings> settings, std::uint8_t coupling,
                                        const TriggerDelayInputs& inputs) noexcept;
  // process_sanitised into `out`, for a caller that steps many samples: the
  // totals and the outputs of the lanes within the lane count written (each
  // from zero), the rest of `out` left as it is. With `clear_tail` false the
  // edges past the lanes stepped are taken to be 0 already, as a sample
  // before with the same trigger count left them.
  void step_sanitised(std::span<const TriggerLaneSettings> settings, std::uint8_t coupling,
                      const TriggerDelayInputs& inputs, TriggerDelayOutputs& out, bool clear_tail) noexcept;
};

}  // namespace qz::synth
