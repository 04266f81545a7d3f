/*
 * Advances a bank of trigger lanes by one sample per call, with the state between calls held in
 * the bank. `process` sanitises the settings and passes them to `process_sanitised`, which hands a
 * fresh output to `step_sanitised`, where the work is done. There the reset edge is settled first,
 * then one ascending pass finds each lane's edge, takes any arrival and ticks the lane. The
 * ascending order matters, since a firing lane hands `carry` to the next.
 */
#include "synth-core/kernels/trigger_delay/lanes.hpp"

#include <algorithm>
#include <cmath>

namespace qz::synth {

namespace {

// An infinity takes the fallback, not the nearer bound: an infinite delay becomes 0, not 60000.
// The finite test also stops NaN, which std::clamp would let through.
float sanitise_value(float x, float lo, float hi, float fallback) noexcept {
  return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

}  // namespace

// The fallbacks equal the struct's defaults, so a NaN field reads as one left unset. `policy` is
// copied unchanged, since `arrive` gives every value a meaning.
TriggerLaneSettings TriggerLaneSettings::sanitise(const TriggerLaneSettings& s) noexcept {
  TriggerLaneSettings out;
  out.delay = sanitise_value(s.delay, 0.0f, 60000.0f, 0.0f);
  out.width = sanitise_value(s.width, 0.0f, 60000.0f, 10.0f);
  out.threshold = sanitise_value(s.threshold, -16.0f, 16.0f, 0.5f);
  out.hysteresis = sanitise_value(s.hysteresis, 0.0f, 32.0f, 0.0f);
  out.level = sanitise_value(s.level, -16.0f, 16.0f, 1.0f);
  out.policy = s.policy;
  return out;
}

// Takes one arrival into the lane. On a busy lane, ignoring or extending leaves `delay_remaining`
// and `chain` as the earlier arrival set them, so only a restart moves the firing time.
void TriggerLane::arrive(std::uint64_t delay_samples, std::uint64_t width_samples, bool chain_flag,
                         std::uint8_t policy) noexcept {
  const bool busy = pending != 0 || pulse_remaining > 0;
  if (!busy || policy == 1) {
    pending = 1;
    delay_remaining = delay_samples;
    width = width_samples;
    // A restart cuts a running pulse at once; the gate stays low until the new delay runs out.
    pulse_remaining = 0;
    chain = chain_flag ? 1 : 0;
    return;
  }
  if (policy == 0) return;
  // Extend: a waiting lane widens its coming pulse, a pulsing lane lengthens it.
  if (pending != 0) {
    width = std::max(width, width_samples);
  } else {
    // With 38 samples left, an arrival of 96 gives 96 and one of 20 leaves 38.
    pulse_remaining = std::max(pulse_remaining, width_samples);
  }
}

TriggerDelayLanes TriggerDelayLanes::make(float sample_rate, std::uint8_t lane_count) noexcept {
  TriggerDelayLanes bank;
  bank.clock = fraction::clock_for_rate(sample_rate);
  bank.lane_count = std::clamp<std::uint64_t>(lane_count, 1, kTriggerLanes);
  return bank;
}

TriggerDelayOutputs TriggerDelayLanes::process(std::span<const TriggerLaneSettings> settings, std::uint8_t coupling,
                                               const TriggerDelayInputs& inputs) noexcept {
  std::array<TriggerLaneSettings, kTriggerLanes> sanitised;
  const std::size_t given = std::min(settings.size(), kTriggerLanes);
  for (std::size_t j = 0; j < given; ++j) sanitised[j] = TriggerLaneSettings::sanitise(settings[j]);
  return process_sanitised(std::span<const TriggerLaneSettings>(sanitised).first(given), coupling, inputs);
}

TriggerDelayOutputs TriggerDelayLanes::process_sanitised(std::span<const TriggerLaneSettings> settings,
                                                         std::uint8_t coupling,
                                                         const TriggerDelayInputs& inputs) noexcept {
  TriggerDelayOutputs out;
  step_sanitised(settings, coupling, inputs, out, true);
  return out;
}

void TriggerDelayLanes::step_sanitised(std::span<const TriggerLaneSettings> settings, std::uint8_t coupling,
                                       const TriggerDelayInputs& inputs, TriggerDelayOutputs& out,
                                       bool clear_tail) noexcept {
  bool reset = false;
  // An absent or non-finite reset re-arms it, so a cable that comes back already at 0.5 or more
  // counts as a new edge.
  if (inputs.reset.connected == 0 || !std::isfinite(inputs.reset.value)) {
    reset_edge_state = 0;
  } else if (reset_edge_state == 0) {
    if (inputs.reset.value >= 0.5f) {
      reset_edge_state = 1;
      reset = true;
    }
  } else if (inputs.reset.value < 0.5f) {
    reset_edge_state = 0;
  }
  if (reset) {
    // `edge_states` is kept, so an input held high through the reset does not trigger again until
    // it has gone low or dropped out.
    for (TriggerLane& lane : lanes) lane = TriggerLane{};
  }
  const bool held = reset || inputs.enable != 1;

  // One pass over the lanes and their inputs: a lane's edge depends on its
  // own input and settings alone, and lane j reads the edges of lanes 0 and
  // j only. Edges are tracked on every input, whatever the lane count, so
  // that a lane added later starts from a known Schmitt state; the
  // defaults are their own sanitised form.
  const std::size_t given = std::min(settings.size(), kTriggerLanes);
  const std::size_t triggers = std::min<std::size_t>(inputs.trigger_count, kTriggerLanes);
  // Two lanes with five triggers step five times; the last three passes only track edges.
  const std::size_t stepped = std::min(std::max<std::size_t>(triggers, lane_count), kTriggerLanes);
  out.any_busy = 0;
  out.any_event = 0;
  bool first_edge = false;
  bool carry = false;
  for (std::size_t j = 0; j < stepped; ++j) {
    const TriggerLaneSettings s = j < given ? settings[j] : TriggerLaneSettings{};
    const TriggerInput in = j < triggers ? inputs.triggers[j] : TriggerInput{};
    const bool edge = trigger_edge(edge_states[j], in.connected != 0, in.value, s.threshold + s.hysteresis * 0.5f,
                                   s.threshold - s.hysteresis * 0.5f);
    if (j == 0) first_edge = edge;
    if (j >= lane_count) continue;

    TriggerLane& lane = lanes[j];
    TriggerLaneOutput& o = out.lanes[j];
    o = {};
    if (held) {
      o.busy = (lane.pending != 0 || lane.pulse_remaining > 0) ? 1 : 0;
      out.any_busy |= o.busy;
      continue;
    }
    const bool arrival = edge || (coupling == 1 && first_edge) || carry;
    if (arrival) {
      const std::uint64_t delay = fraction::exact_product(clock, s.delay, inputs.delay_offsets[j]);
      const std::uint64_t width = fraction::exact_product(clock, s.width, inputs.width_offsets[j]);
      // A lane reached by carry is chained too, so a run begun in series goes on down the bank
      // even after the coupling changes.
      lane.arrive(delay, width, coupling == 2 || carry, s.policy);
    }
    o = trigger_lane_tick(lane, s.level, carry);
    out.any_busy |= o.busy;
    out.any_event |= o.event;
  }
  if (clear_tail) {
    std::fill(edge_states.begin() + static_cast<std::ptrdiff_t>(stepped), edge_states.end(), std::uint8_t{0});
  }
}

}  // namespace qz::synth
