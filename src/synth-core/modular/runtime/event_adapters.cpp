#include "synth-core/modular/runtime/event_adapters.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <emmintrin.h>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/modular/runtime/output_limit.hpp"

namespace qz::synth {

namespace {

std::uint64_t saturated_count(float x) noexcept {
  if (!(x > 0.0f)) return 0;
  constexpr float top = 18446744073709551616.0f;  // 2^64
  if (x >= top) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

template <class T>
std::uint8_t byte_control(T x) noexcept {
  if (std::isnan(x)) return 0;
  return static_cast<std::uint8_t>(std::clamp(x, T{0}, T{255}));
}

template <class T>
SwitchSettings read_controls(std::span<const T> c) noexcept {
  QZ_CHECK(c.size() >= 5, "switch settings controls");
  SwitchSettings s;
  s.count = byte_control(c[0]);
  s.reset_step = byte_control(c[1]);
  const std::uint8_t direction = byte_control(c[2]);
  s.mode = direction == 1 || direction == 2 ? direction : 0;
  s.threshold = static_cast<float>(c[3]);
  s.width = static_cast<float>(c[4]);
  return s;
}

// The clamped settings into the switch: its packed word, threshold and
// width.
void apply_settings(SequentialSwitchState& state, const SwitchSettings& s) noexcept {
  const SequentialSwitchState encoded = sequential_switch::encode_settings(s);
  state.configuration = encoded.configuration;
  state.threshold = encoded.threshold;
  state.width = encoded.width;
}

}  // namespace

namespace {

// A reset latch at threshold 0.5; true on the sample it sets from low. An
// absent or non-finite reset clears it without an edge.
template <class T>
bool reset_edge(bool present, T value, bool& latch) noexcept {
  if (!present || !std::isfinite(value)) {
    latch = false;
    return false;
  }
  if (value >= T{0.5}) {
    const bool edge = !latch;
    latch = true;
    return edge;
  }
  latch = false;
  return false;
}

constexpr double kHeldLimit = 1000000.0;

// Whether the machine has the AVX encoding of scalar operations, whose
// three operands spare the register copies of the two-operand forms.
const bool kAvxEncoding = cpu::features().avx;
// (So that rows within it need no further limit.)
static_assert(kHeldLimit == static_cast<double>(kNodeOutputLimit));

}  // namespace

void SampleHoldAdapter::reset(SampleHoldAdapter& s) noexcept {
  s.clock_latches = {};
  s.reset_latches = {};
  s.global_reset_latch = false;
  s.initialised = false;
}

namespace {

// A lane's settings as the bank's rules read them, sanitised.
template <class T>
struct LaneRule {
  T threshold;
  T half;
  T reset_value;  // the held value a reset loads
  double gain;
  double offset;
};

template <class T>
LaneRule<T> lane_rule(const SampleHoldLaneSettings& l) noexcept {
  const float gain = std::isfinite(l.gain) ? l.gain : 1.0f;
  const float offset = std::isfinite(l.offset) ? l.offset : 0.0f;
  const float reset_value = std::isfinite(l.reset_value) ? l.reset_value : 0.0f;
  LaneRule<T> r;
  r.threshold = std::isfinite(l.threshold) ? static_cast<T>(std::clamp(l.threshold, -16.0f, 16.0f)) : T{0.5};
  r.half = static_cast<T>((std::isfinite(l.width) ? std::clamp(l.width, 0.0f, 32.0f) : 0.0f) / 2.0f);
  r.reset_value = static_cast<T>(std::clamp(static_cast<double>(reset_value), -kHeldLimit, kHeldLimit));
  r.gain = std::clamp(static_cast<double>(gain), -16.0, 16.0);
  r.offset = std::clamp(static_cast<double>(offset), -kHeldLimit, kHeldLimit);
  return r;
}

// The lanes' settings from the controls; the count of lanes they reach.
template <class State, class C>
std::size_t take_lane_settings(State& s, std::span<const C> c) noexcept {
  QZ_CHECK(s.lane_count <= kSampleHoldLanes, "sample and hold bank has at most 32 lanes");
  const std::size_t n = c.empty() ? 0 : std::min<std::size_t>((c.size() - 1) / 6, s.lane_count);
  for (std::size_t i = 0; i < n; ++i) {
    SampleHoldLaneSettings& l = s.settings[i];
    const std::uint8_t mode = byte_control(c[1 + 6 * i]);
    l.mode = mode >= 5 ? 0 : mode;
    l.threshold = static_cast<float>(c[2 + 6 * i]);
    l.width = static_cast<float>(c[3 + 6 * i]);
    l.gain = static_cast<float>(c[4 + 6 * i]);
    l.offset = static_cast<float>(c[5 + 6 * i]);
    l.reset_value = static_cast<float>(c[6 + 6 * i]);
  }
  return n;
}

// One sample of the bank after its settings: `n` lanes have their own
// ports, `rules` holds every active lane's rule. Unwired: no reset and no
// lane clock is wired, which the sample then need not test.
template <bool Unwired = false, class State, class T>
[[gnu::always_inline]] inline void bank_epoch(State& s, std::span<const T> in, std::size_t n, const LaneRule<T>* rules,
                                              std::span<T> out) noexcept {
  QZ_CHECK(in.size() >= 3, "sample and hold bank inputs");
  const T common_clock = in[0];
  const bool global_edge = reset_edge(!Unwired && s.reset_wired, in[1], s.global_reset_latch);
  const bool enable = in[2] >= T{0.5};
  const auto at = [&in](std::size_t port) { return port < in.size() ? in[port] : T{0}; };
  bool any_sampled = false;
  bool any_tracking = false;
  // Written for every active lane below before any is read: the lanes shown
  // are at most the active ones.
  QZ_CHECK(s.active_lanes <= kSampleHoldLanes && s.lane_count <= s.active_lanes, "sample and hold bank lanes");
  std::array<T, kSampleHoldLanes> mapped;
  std::array<bool, kSampleHoldLanes> sampled;
  std::array<bool, kSampleHoldLanes> tracking_flags;
  for (std::size_t i = 0; i < s.active_lanes; ++i) {
    sampled[i] = false;
    const bool own = i < n;
    const LaneRule<T>& rule = rules[i];
    const T threshold = rule.threshold;
    const T half = rule.half;

    // A wired lane clock overrides the common clock, even at 0 or a fault.
    const bool lane_clock = !Unwired && own && s.clock_wired[i];
    const T clock = lane_clock ? at(4 + 3 * i) : common_clock;
    const bool valid = std::isfinite(clock);
    bool rising = false;
    bool falling = false;
    bool& latch = s.clock_latches[i];
    if (!valid) {
      latch = false;
    } else if (latch) {
      if (clock < threshold - half) {
        latch = false;
        falling = true;
      }
    } else if (clock >= threshold + half) {
      latch = true;
      rising = true;
    }
    const bool lane_edge =
        reset_edge(!Unwired && own && s.lane_reset_wired[i], Unwired ? T{0} : at(5 + 3 * i), s.reset_latches[i]);
    const bool any_reset = global_edge || lane_edge;
    if (any_reset || !s.initialised) s.held[i] = rule.reset_value;
    bool capture = false;
    bool tracking = false;
    if (valid) {
      switch (s.settings[i].mode) {
        case 0: capture = rising; break;
        case 1: capture = falling; break;
        case 2: capture = rising || falling; break;
        case 3: tracking = latch; break;
        case 4: tracking = !latch; break;
        default: break;
      }
      capture = capture || tracking;
    }
    tracking_flags[i] = tracking && enable && !any_reset;
    const T signal = own ? at(3 + 3 * i) : T{0};
    if (capture && enable && !any_reset && std::isfinite(signal)) {
      s.held[i] = signal;
      sampled[i] = true;
    }
    mapped[i] =
        static_cast<T>(std::clamp(rule.offset + rule.gain * static_cast<double>(s.held[i]), -kHeldLimit, kHeldLimit));
    any_sampled = any_sampled || sampled[i];
    any_tracking = any_tracking || tracking_flags[i];
  }
  s.initialised = true;
  QZ_CHECK(out.size() >= 2, "sample and hold bank outputs");
  out[0] = any_sampled ? T{1} : T{0};
  out[1] = any_tracking ? T{1} : T{0};
  const std::size_t shown = std::min<std::size_t>((out.size() - 2) / 4, s.lane_count);
  for (std::size_t i = 0; i < shown; ++i) {
    out[2 + 4 * i] = s.held[i];
    out[3 + 4 * i] = mapped[i];
    out[4 + 4 * i] = sampled[i] ? T{1} : T{0};
    out[5 + 4 * i] = tracking_flags[i] ? T{1} : T{0};
  }
}

// The bank's rules over either state: `T` is the width of the signals and
// held values, `C` the width of the controls (lane settings are binary32).
template <class State, class T, class C>
void bank_step(State& s, std::span<const T> in, std::span<const C> c, std::span<T> out) noexcept {
  const std::size_t n = take_lane_settings(s, c);
  QZ_CHECK(s.active_lanes <= kSampleHoldLanes, "sample and hold bank lanes");
  std::array<LaneRule<T>, kSampleHoldLanes> rules;
  for (std::size_t i = 0; i < s.active_lanes; ++i) rules[i] = lane_rule<T>(s.settings[i]);
  bank_epoch(s, in, n, rules.data(), out);
}

}  // namespace

namespace {

// bank_epoch<true> over a run when every one of the `Lanes` active lanes
// has its own ports within the stride: the latches and held values kept in
// locals for the run, the Schmitt bounds read once, and each lane's mapped
// value computed again only when its held value changes. A finite clock
// latches at or above the bound of the lane's latch state (the lower one
// when latched, the upper one when clear), and the latch before and after
// name one of four moves (clear, rising, falling, latched); each mode is
// the moves it captures on and those it tracks on, bits of two words, so
// that no lane's epoch branches but to take a new held value. Each row is
// written whole; rows that show every lane and nothing past them (the
// common case) are written without a test of each lane or a clearing loop.
// Returns whether every held value the rows show lies within the held
// limit: the mapped values are held to it and the flags are 0 or 1, so the
// rows are then within it whole.
template <std::size_t Lanes>
[[gnu::always_inline]] inline bool hold_rows_body(SampleHoldAdapter& s, const float* in, std::size_t stride,
                                                  const LaneRule<float>* rules, std::size_t epochs, float* out,
                                                  std::size_t width, std::size_t outputs) noexcept {
  QZ_CHECK(outputs >= 2 && stride >= 3 + 3 * Lanes, "sample and hold bank ports");
  const std::size_t shown = std::min<std::size_t>((outputs - 2) / 4, s.lane_count);
  // The moves, as 2 x latch before + latch after.
  constexpr std::uint32_t kClear = 1u << 0, kRising = 1u << 1, kFalling = 1u << 2, kLatched = 1u << 3;
  std::array<std::array<float, 2>, Lanes> bounds;
  std::array<std::uint32_t, Lanes> captures;
  std::array<std::uint32_t, Lanes> tracks;
  std::array<std::uint32_t, Lanes> latches;
  std::array<float, Lanes> held;
  std::array<float, Lanes> mapped;
  // Any held value shown past the limit (a NaN among them).
  constexpr auto kLimit = static_cast<float>(kHeldLimit);
  bool beyond = false;
  // The rule's map of a finite value: a finite gain and offset make a
  // finite sum, so the bounds taken by the minimum and maximum are the
  // clamp's.
  const auto map = [rules](std::size_t i, float value) {
    const LaneRule<float>& rule = rules[i];
    const __m128d sum = _mm_set_sd(rule.offset + rule.gain * static_cast<double>(value));
    const __m128d bounded = _mm_min_sd(_mm_max_sd(sum, _mm_set_sd(-kHeldLimit)), _mm_set_sd(kHeldLimit));
    return static_cast<float>(_mm_cvtsd_f64(bounded));
  };
  for (std::size_t i = 0; i < Lanes; ++i) {
    bounds[i] = {rules[i].threshold + rules[i].half, rules[i].threshold - rules[i].half};
    // Modes 0 to 4: rising, falling, both, track high, track low.
    const std::uint8_t mode = s.settings[i].mode;
    tracks[i] = mode == 3 ? kRising | kLatched : mode == 4 ? kClear | kFalling : 0;
    captures[i] = tracks[i] | (mode == 0 || mode == 2 ? kRising : 0) | (mode == 1 || mode == 2 ? kFalling : 0);
    latches[i] = s.clock_latches[i] ? 1 : 0;
    held[i] = s.initialised ? s.held[i] : rules[i].reset_value;
    beyond |= !(std::fabs(held[i]) <= kLimit);
    mapped[i] = static_cast<float>(
        std::clamp(rules[i].offset + rules[i].gain * static_cast<double>(held[i]), -kHeldLimit, kHeldLimit));
  }
  // No reset is wired: every reset latch stays clear.
  s.global_reset_latch = false;
  for (std::size_t i = 0; i < Lanes; ++i) s.reset_latches[i] = false;
  const std::size_t written = 2 + 4 * shown;
  const auto run = [&]<bool Whole>() {
    for (std::size_t e = 0; e < epochs; ++e) {
      const float* x = in + e * stride;
      float* o = out + e * width;
      const float clock = x[0];
      // A clock that is not finite clears the latch and neither captures
      // nor tracks.
      const std::uint32_t valid = std::isfinite(clock) ? 1 : 0;
      const std::uint32_t open = valid & (x[2] >= 0.5f ? 1 : 0);
      std::uint32_t any_sampled = 0;
      std::uint32_t any_tracking = 0;
      for (std::size_t i = 0; i < Lanes; ++i) {
        const std::uint32_t was = latches[i];
        const std::uint32_t now = valid & (clock >= bounds[i][was] ? 1 : 0);
        latches[i] = now;
        const std::uint32_t move = 2 * was + now;
        const std::uint32_t tracked = open & (tracks[i] >> move);
        const float signal = x[3 + 3 * i];
        const std::uint32_t sampled = open & (captures[i] >> move) & (std::isfinite(signal) ? 1 : 0);
        if (sampled != 0) {
          held[i] = signal;
          mapped[i] = map(i, signal);
          beyond |= !(std::fabs(signal) <= kLimit);
        }
        any_sampled |= sampled;
        any_tracking |= tracked;
        if (Whole || i < shown) {
          o[2 + 4 * i] = held[i];
          o[3 + 4 * i] = mapped[i];
          o[4 + 4 * i] = static_cast<float>(sampled);
          o[5 + 4 * i] = static_cast<float>(tracked);
        }
      }
      o[0] = static_cast<float>(any_sampled);
      o[1] = static_cast<float>(any_tracking);
      if constexpr (!Whole) {
        for (std::size_t k = written; k < outputs; ++k) o[k] = 0.0f;
      }
    }
  };
  if (shown == Lanes && outputs == written) {
    run.template operator()<true>();
  } else {
    run.template operator()<false>();
  }
  for (std::size_t i = 0; i < Lanes; ++i) {
    s.clock_latches[i] = latches[i] != 0;
    s.held[i] = held[i];
  }
  s.initialised = true;
  return !beyond;
}

// hold_rows_body in the AVX encoding of its scalar operations (the same
// operations, so the same bits) where the machine has it.
template <std::size_t Lanes>
[[gnu::target("avx")]] bool hold_rows_avx(SampleHoldAdapter& s, const float* in, std::size_t stride,
                                          const LaneRule<float>* rules, std::size_t epochs, float* out,
                                          std::size_t width, std::size_t outputs) noexcept {
  return hold_rows_body<Lanes>(s, in, stride, rules, epochs, out, width, outputs);
}

template <std::size_t Lanes>
bool hold_rows(SampleHoldAdapter& s, const float* in, std::size_t stride, const LaneRule<float>* rules,
               std::size_t epochs, float* out, std::size_t width, std::size_t outputs) noexcept {
  if (kAvxEncoding) return hold_rows_avx<Lanes>(s, in, stride, rules, epochs, out, width, outputs);
  return hold_rows_body<Lanes>(s, in, stride, rules, epochs, out, width, outputs);
}

}  // namespace

void SampleHoldAdapter::process(SampleHoldAdapter& s, std::span<const float> in, std::span<const float> c,
                                std::span<float> out) noexcept {
  bank_step(s, in, c, out);
}

bool SampleHoldAdapter::process_run(SampleHoldAdapter& s, const float* in, std::size_t stride, std::span<const float> c,
                                    std::size_t epochs, float* out, std::size_t width, std::size_t outputs) noexcept {
  if (epochs == 0) return true;
  const std::size_t n = take_lane_settings(s, c);
  QZ_CHECK(s.active_lanes <= kSampleHoldLanes, "sample and hold bank lanes");
  std::array<LaneRule<float>, kSampleHoldLanes> rules;
  for (std::size_t i = 0; i < s.active_lanes; ++i) rules[i] = lane_rule<float>(s.settings[i]);
  bool wired = s.reset_wired;
  for (std::size_t i = 0; i < n; ++i) wired = wired || s.clock_wired[i] || s.lane_reset_wired[i];
  if (!wired && n == s.active_lanes && stride >= 3 + 3 * n) {
    switch (n) {
      case 1: return hold_rows<1>(s, in, stride, rules.data(), epochs, out, width, outputs);
      case 2: return hold_rows<2>(s, in, stride, rules.data(), epochs, out, width, outputs);
      case 3: return hold_rows<3>(s, in, stride, rules.data(), epochs, out, width, outputs);
      case 4: return hold_rows<4>(s, in, stride, rules.data(), epochs, out, width, outputs);
      default: break;
    }
  }
  if (!wired) {
    for (std::size_t e = 0; e < epochs; ++e) {
      std::fill_n(out + e * width, outputs, 0.0f);
      bank_epoch<true>(s, std::span<const float>(in + e * stride, stride), n, rules.data(),
                       std::span<float>(out + e * width, outputs));
    }
    return false;
  }
  for (std::size_t e = 0; e < epochs; ++e) {
    std::fill_n(out + e * width, outputs, 0.0f);
    bank_epoch(s, std::span<const float>(in + e * stride, stride), n, rules.data(),
               std::span<float>(out + e * width, outputs));
  }
  return false;
}

namespace {

// Settings that are the same bit for bit (a NaN is itself, -0 is not +0).
bool same_bits(const TriggerLaneSettings& a, const TriggerLaneSettings& b) noexcept {
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  return bits(a.delay) == bits(b.delay) && bits(a.width) == bits(b.width) && bits(a.threshold) == bits(b.threshold) &&
         bits(a.hysteresis) == bits(b.hysteresis) && bits(a.level) == bits(b.level) && a.policy == b.policy;
}

}  // namespace

namespace {

// The lanes' settings from the controls (a lane whose controls keep their
// bits keeps its sanitised settings) and the coupling.
std::uint8_t configure(TriggerDelayAdapter& s, std::span<const float> c) noexcept {
  const std::size_t n = std::min((c.size() - 2) / 6, static_cast<std::size_t>(s.lane_count));
  for (std::size_t i = 0; i < n; ++i) {
    TriggerLaneSettings l;
    l.delay = c[2 + 6 * i];
    l.width = c[3 + 6 * i];
    l.threshold = c[4 + 6 * i];
    l.hysteresis = c[5 + 6 * i];
    const std::uint8_t policy = byte_control(c[6 + 6 * i]);
    l.policy = policy == 0 || policy == 2 ? policy : 1;
    l.level = c[7 + 6 * i];
    // Settings in range are their own sanitised form.
    if (!same_bits(l, s.settings[i])) s.settings[i] = TriggerLaneSettings::sanitise(l);
  }
  const std::uint8_t coupling_control = byte_control(c[0]);
  return coupling_control == 0 || coupling_control == 2 ? coupling_control : 1;
}

// One epoch. `inputs` is a fresh set or the one the epoch before filled: each
// epoch writes the same fields of it, and the rest keep their defaults.
void step_lanes(TriggerDelayAdapter& s, std::span<const float> in, std::uint8_t coupling, TriggerDelayInputs& inputs,
                TriggerDelayOutputs& r, bool first, std::span<float> out) noexcept {
  const std::size_t lanes = s.lane_count;
  inputs.reset = {static_cast<std::uint8_t>(s.reset_wired ? 1 : 0), s.reset_wired ? in[0] : 0.0f};
  inputs.enable = in[1] >= 0.5f ? 1 : 0;
  inputs.trigger_count = s.lane_count;  // no trigger past the lanes has a port
  for (std::size_t i = 0; i < lanes; ++i) {
    // Lane 0's trigger falls back to the note gate, so it is always there.
    const bool present = i == 0 || s.trigger_wired[i];
    const auto at = [&in](std::size_t port) { return port < in.size() ? in[port] : 0.0f; };
    inputs.triggers[i] = {static_cast<std::uint8_t>(present ? 1 : 0), present ? at(2 + 3 * i) : 0.0f};
    inputs.delay_offsets[i] = at(3 + 3 * i);
    inputs.width_offsets[i] = at(4 + 3 * i);
  }
  s.lanes.step_sanitised(std::span<const TriggerLaneSettings>(s.settings).first(lanes), coupling, inputs, r, first);
  out[0] = r.any_busy != 0 ? 1.0f : 0.0f;
  out[1] = r.any_event != 0 ? 1.0f : 0.0f;
  const std::size_t shown = std::min((out.size() - 2) / 3, lanes);
  for (std::size_t i = 0; i < shown; ++i) {
    out[2 + 3 * i] = r.lanes[i].gate;
    out[3 + 3 * i] = r.lanes[i].event != 0 ? 1.0f : 0.0f;
    out[4 + 3 * i] = r.lanes[i].busy != 0 ? 1.0f : 0.0f;
  }
}

// Records that are the same bit for bit (as the settings above).
bool same_bits(const ControlStep& a, const ControlStep& b) noexcept {
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  return bits(a.rows[0]) == bits(b.rows[0]) && bits(a.rows[1]) == bits(b.rows[1]) &&
         bits(a.rows[2]) == bits(b.rows[2]) && bits(a.duration) == bits(b.duration) &&
         bits(a.gate_fraction) == bits(b.gate_fraction) && a.mode == b.mode;
}

// The steps, sanitised, and the engine's settings from the controls.
ControlSequenceSettings configure(ControlSequenceAdapter& s, std::span<const float> c) noexcept {
  QZ_CHECK(s.step_count <= kControlSteps, "control sequencer has at most 32 steps");
  QZ_CHECK(c.size() >= 14, "control sequencer controls");
  const std::size_t n = std::min((c.size() - 14) / 6, static_cast<std::size_t>(s.step_count));
  for (std::size_t i = 0; i < n; ++i) {
    ControlStep step;
    const std::size_t at = 14 + 6 * i;
    step.rows = {c[at], c[at + 1], c[at + 2]};
    step.duration = c[at + 3];
    step.gate_fraction = c[at + 4];
    const std::uint8_t mode = byte_control(c[at + 5]);
    step.mode = mode == 1 || mode == 2 ? mode : 0;
    // A record held sanitised is its own sanitised form.
    if (!same_bits(step, s.steps[i])) s.steps[i] = step.sanitise();
  }
  return control_sequence::clamp_settings(ControlSequenceSettings::from_controls(c));
}

// An epoch's outputs from the engine's.
[[gnu::always_inline]] inline void write_sequence(const ControlSequenceOutputs& r, std::span<const float> c,
                                                  std::uint8_t enable, std::span<float> out) noexcept;

// write_sequence into a row of `outputs` values that need not be clear:
// the stage outputs cleared first (in stores of four, the first reaching
// back over values written after it), then written.
[[gnu::always_inline]] inline void write_sequence_row(const ControlSequenceOutputs& r, std::span<const float> c,
                                                      std::uint8_t enable, float* row, std::size_t outputs) noexcept {
  QZ_CHECK(outputs >= 10 && outputs <= 10 + kControlSteps, "control sequencer outputs");
  const __m128 zero = _mm_setzero_ps();
  float* end = row + outputs;
  // Back from the row's end (no further back than its eighth value); a
  // store a case, so that no loop becomes a call.
  switch ((outputs - 10 + 3) / 4) {
    case 8: _mm_storeu_ps(end - 32, zero); [[fallthrough]];
    case 7: _mm_storeu_ps(end - 28, zero); [[fallthrough]];
    case 6: _mm_storeu_ps(end - 24, zero); [[fallthrough]];
    case 5: _mm_storeu_ps(end - 20, zero); [[fallthrough]];
    case 4: _mm_storeu_ps(end - 16, zero); [[fallthrough]];
    case 3: _mm_storeu_ps(end - 12, zero); [[fallthrough]];
    case 2: _mm_storeu_ps(end - 8, zero); [[fallthrough]];
    case 1: _mm_storeu_ps(end - 4, zero); break;
    default: break;
  }
  write_sequence(r, c, enable, std::span<float>(row, outputs));
}

// One epoch; `inputs` as for step_lanes.
void step_sequence(ControlSequenceAdapter& s, const ControlSequenceSettings& settings, std::span<const float> in,
                   std::span<const float> c, ControlSequenceInputs& inputs, std::span<float> out) noexcept {
  s.engine.settings = settings;
  const std::size_t steps = s.step_count;
  QZ_CHECK(in.size() >= 7, "control sequencer inputs");
  const auto port = [&](std::size_t p) {
    const bool wired = p < s.wired.size() && s.wired[p] && p < in.size();
    return SequencerInput{static_cast<std::uint8_t>(wired ? 1 : 0), wired ? in[p] : 0.0f};
  };
  for (std::size_t i = 0; i < steps; ++i) inputs.triggers[i] = port(7 + i);
  inputs.trigger_count = s.step_count;  // no trigger past the steps has a port
  inputs.clock = port(0);
  inputs.reset = port(1);
  inputs.enable = in[2] >= 0.5f ? 1 : 0;
  inputs.address = port(3);
  inputs.rate_offset = in[4];
  inputs.start = port(5);
  inputs.stop = port(6);
  const ControlSequenceOutputs r = s.engine.step(std::span<const ControlStep>(s.steps).first(steps), inputs);
  write_sequence(r, c, inputs.enable, out);
}

// The first `outputs` values of `from` (10 to 42) to `to`: stores of four
// back from the end, the last from the start (reaching over values stored
// before it); a store a case, so that no loop becomes a call.
[[gnu::always_inline]] inline void copy_row(const float* from, float* to, std::size_t outputs) noexcept {
  const auto four = [from, to](std::size_t at) { _mm_storeu_ps(to + at, _mm_loadu_ps(from + at)); };
  const std::size_t end = outputs - 4;
  switch ((outputs + 3) / 4) {
    case 11: four(end - 36); [[fallthrough]];
    case 10: four(end - 32); [[fallthrough]];
    case 9: four(end - 28); [[fallthrough]];
    case 8: four(end - 24); [[fallthrough]];
    case 7: four(end - 20); [[fallthrough]];
    case 6: four(end - 16); [[fallthrough]];
    case 5: four(end - 12); [[fallthrough]];
    case 4: four(end - 8); [[fallthrough]];
    default:
      four(end - 4);
      four(end);
      break;
  }
  four(0);
}

// The unwired step of an engine that an unwired step of the same records
// and settings left holding a step (its count, index and direction as the
// settings leave them and every edge clear, so only the outputs and the
// internal clock remain), over a run's epochs, each written as
// write_sequence_row writes it. Between the ends of steps the step held,
// its mapped rows, its gate's bound and the run flags stay as they are, so
// each held step's row is made once and each epoch copies it and sets the
// values that move.
void settled_rows(ControlSequenceState& engine, std::span<const ControlStep> steps, std::span<const float> c,
                  const float* in, std::size_t stride, std::size_t epochs, float* out, std::size_t width,
                  std::size_t outputs) noexcept {
  QZ_CHECK(outputs >= 10 && outputs <= 10 + kControlSteps, "control sequencer outputs");
  static constexpr ControlStep kPast{};  // a record past the steps
  alignas(16) std::array<float, 12 + kControlSteps> row{};
  const float rate_control = engine.settings.rate;
  std::size_t e = 0;
  while (e < epochs) {
    const ControlStep& current = engine.index < steps.size() ? steps[engine.index] : kPast;
    const std::uint8_t index = engine.index;
    QZ_CHECK(10u + index < outputs, "control sequencer stage %u", static_cast<unsigned>(index));
    row[0] = current.rows[0] * c[8] + c[11];
    row[1] = current.rows[1] * c[9] + c[12];
    row[2] = current.rows[2] * c[10] + c[13];
    row[3] = static_cast<float>(index);
    const double length = engine.step_length;
    const double gate_bound = static_cast<double>(current.gate_fraction) * length;
    const bool running = engine.running != 0;
    const bool open = running && engine.latched_mode == 0;
    row[7] = running ? 0.0f : 1.0f;  // stopped
    float* stage = out + 10 + index;
    // The step's first epoch shows how it was entered; the rest show none.
    row[5] = static_cast<float>(engine.entered);
    row[6] = static_cast<float>(engine.wrapped);
    row[9] = static_cast<float>(engine.ended);
    engine.entered = engine.wrapped = engine.ended = 0;
    bool first = true;
    double clock = engine.step_clock;
    double compensation = engine.clock_compensation;
    bool ended = false;
    for (; e < epochs && !ended; ++e) {
      const float* x = in + e * stride;
      float* o = out + e * width;
      const bool enable = x[2] >= 0.5f;
      const float offset = std::isfinite(x[4]) ? x[4] : 0.0f;
      const float rate = std::clamp(rate_control + offset, 0.0f, 1000.0f);
      const bool playing = enable && running;
      // The values that move are stored over the row's copy, not into the
      // row copied, which would wait for the stores to land.
      copy_row(row.data(), o, outputs);
      o[4] = open && enable && rate > 0.0f && clock < gate_bound ? 1.0f : 0.0f;
      o[8] = static_cast<float>(clock / length);
      stage[e * width] = enable ? 1.0f : 0.0f;
      if (first) {
        row[5] = row[6] = row[9] = 0.0f;
        first = false;
      }
      if (playing) {
        advance_step_clock(clock, compensation, rate);
        if (clock >= length) {
          clock -= length;
          ended = true;
        }
      }
    }
    engine.step_clock = clock;
    engine.clock_compensation = compensation;
    if (ended) engine.end_step(steps);
  }
}

// A run's epochs: the wiring, the sanitised step records and the settings
// clamped within them are the same for every epoch, so they are made once;
// each epoch then sets only the values of its wired ports.
[[gnu::always_inline]] inline void step_sequence_run_body(ControlSequenceAdapter& s,
                                                          const ControlSequenceSettings& settings, const float* in,
                                                          std::size_t stride, std::span<const float> c,
                                                          std::size_t epochs, float* out, std::size_t width,
                                                          std::size_t outputs) noexcept {
  const std::size_t steps = s.step_count;
  QZ_CHECK(stride >= 7 && steps <= kControlSteps, "control sequencer inputs");
  const std::span<const ControlStep> sanitised = std::span<const ControlStep>(s.steps).first(steps);
  s.engine.settings = control_sequence::clamp_settings_within(settings, steps);
  const auto wired = [&](std::size_t p) { return p < s.wired.size() && s.wired[p] && p < stride; };
  bool any_wired = wired(0) || wired(1) || wired(3) || wired(5) || wired(6);
  for (std::size_t i = 0; i < steps; ++i) any_wired = any_wired || wired(7 + i);
  if (!any_wired) {
    // Only the enable and the rate offset reach the engine; after the
    // run's first step, any step that leaves a step held leaves the engine
    // settled.
    ControlSequenceState& engine = s.engine;
    std::size_t e = 0;
    do {
      const float* x = in + e * stride;
      const std::uint8_t enable = x[2] >= 0.5f ? 1 : 0;
      const ControlSequenceOutputs r = engine.step_unwired(sanitised, enable, x[4]);
      write_sequence_row(r, c, enable, out + e * width, outputs);
      ++e;
    } while (e < epochs && engine.has_step == 0);
    if (e < epochs)
      settled_rows(engine, sanitised, c, in + e * stride, stride, epochs - e, out + e * width, width, outputs);
    return;
  }
  ControlSequenceInputs inputs;
  const auto connect = [&](SequencerInput& port, std::size_t p) { port = {static_cast<std::uint8_t>(wired(p)), 0.0f}; };
  connect(inputs.clock, 0);
  connect(inputs.reset, 1);
  connect(inputs.address, 3);
  connect(inputs.start, 5);
  connect(inputs.stop, 6);
  std::array<std::uint8_t, kControlSteps> triggers{};
  std::size_t wired_triggers = 0;
  for (std::size_t i = 0; i < steps; ++i) {
    connect(inputs.triggers[i], 7 + i);
    if (inputs.triggers[i].connected != 0) triggers[wired_triggers++] = static_cast<std::uint8_t>(i);
  }
  // A trigger that is not wired only clears its edge, as every trigger
  // past the count does: the count ends after the last wired one.
  inputs.trigger_count = static_cast<std::uint8_t>(wired_triggers == 0 ? 0 : triggers[wired_triggers - 1] + 1);
  for (std::size_t e = 0; e < epochs; ++e) {
    const float* x = in + e * stride;
    if (inputs.clock.connected != 0) inputs.clock.value = x[0];
    if (inputs.reset.connected != 0) inputs.reset.value = x[1];
    inputs.enable = x[2] >= 0.5f ? 1 : 0;
    if (inputs.address.connected != 0) inputs.address.value = x[3];
    inputs.rate_offset = x[4];
    if (inputs.start.connected != 0) inputs.start.value = x[5];
    if (inputs.stop.connected != 0) inputs.stop.value = x[6];
    for (std::size_t k = 0; k < wired_triggers; ++k) inputs.triggers[triggers[k]].value = x[7 + triggers[k]];
    const ControlSequenceOutputs r = s.engine.step_sanitised(sanitised, inputs);
    write_sequence_row(r, c, inputs.enable, out + e * width, outputs);
  }
}

// step_sequence_run_body in the AVX encoding of its scalar operations (the
// same operations, so the same bits) where the machine has it.
[[gnu::target("avx")]] void step_sequence_run_avx(ControlSequenceAdapter& s, const ControlSequenceSettings& settings,
                                                  const float* in, std::size_t stride, std::span<const float> c,
                                                  std::size_t epochs, float* out, std::size_t width,
                                                  std::size_t outputs) noexcept {
  step_sequence_run_body(s, settings, in, stride, c, epochs, out, width, outputs);
}

void step_sequence_run(ControlSequenceAdapter& s, const ControlSequenceSettings& settings, const float* in,
                       std::size_t stride, std::span<const float> c, std::size_t epochs, float* out, std::size_t width,
                       std::size_t outputs) noexcept {
  if (kAvxEncoding) return step_sequence_run_avx(s, settings, in, stride, c, epochs, out, width, outputs);
  step_sequence_run_body(s, settings, in, stride, c, epochs, out, width, outputs);
}

inline void write_sequence(const ControlSequenceOutputs& r, std::span<const float> c, std::uint8_t enable,
                           std::span<float> out) noexcept {
  QZ_CHECK(out.size() >= 10, "control sequencer outputs");
  out[0] = r.rows[0] * c[8] + c[11];
  out[1] = r.rows[1] * c[9] + c[12];
  out[2] = r.rows[2] * c[10] + c[13];
  out[3] = static_cast<float>(r.index);
  out[4] = static_cast<float>(r.gate);
  out[5] = static_cast<float>(r.entered);
  out[6] = static_cast<float>(r.wrapped);
  out[7] = static_cast<float>(r.stopped);
  out[8] = r.phase;
  out[9] = static_cast<float>(r.ended);
  if (enable != 0) {
    QZ_CHECK(10u + r.index < out.size(), "control sequencer stage %u", static_cast<unsigned>(r.index));
    out[10 + r.index] = 1.0f;
  }
}

}  // namespace

namespace {

// process_run's epochs when the adapter steps as many lanes as the bank
// has (every trigger past them unconnected, every lane with its own
// settings): TriggerDelayLanes::step_sanitised sample by sample with the
// run's Schmitt bounds made once and its outputs written straight into the
// rows.
// `Lanes`, when not 0, is the bank's lane count, every lane shown and its
// ports within the stride.
template <std::size_t Lanes>
[[gnu::always_inline]] inline void trigger_rows_body(TriggerDelayAdapter& s, const float* in, std::size_t stride,
                                                     std::uint8_t coupling,
                                                     const std::array<bool, kTriggerLanes>& present, std::size_t epochs,
                                                     float* out, std::size_t width, std::size_t shown_lanes) noexcept {
  TriggerDelayLanes& bank = s.lanes;
  const std::size_t lanes = Lanes != 0 ? Lanes : bank.lane_count;
  const std::size_t shown = Lanes != 0 ? Lanes : shown_lanes;
  std::array<float, kTriggerLanes> high;
  std::array<float, kTriggerLanes> low;
  for (std::size_t j = 0; j < lanes; ++j) {
    const TriggerLaneSettings& l = s.settings[j];
    high[j] = l.threshold + l.hysteresis * 0.5f;
    low[j] = l.threshold - l.hysteresis * 0.5f;
  }
  std::fill(bank.edge_states.begin() + static_cast<std::ptrdiff_t>(lanes), bank.edge_states.end(), std::uint8_t{0});
  const bool parallel = coupling == 1;
  const bool series = coupling == 2;
  for (std::size_t e = 0; e < epochs; ++e) {
    const float* x = in + e * stride;
    const auto at = [x, stride](std::size_t port) { return Lanes != 0 || port < stride ? x[port] : 0.0f; };
    bool reset = false;
    if (!s.reset_wired || !std::isfinite(x[0])) {
      bank.reset_edge_state = 0;
    } else if (bank.reset_edge_state == 0) {
      if (x[0] >= 0.5f) {
        bank.reset_edge_state = 1;
        reset = true;
      }
    } else if (x[0] < 0.5f) {
      bank.reset_edge_state = 0;
    }
    if (reset) bank.lanes.fill(TriggerLane{});
    const bool held = reset || !(x[1] >= 0.5f);
    float* o = out + e * width;
    bool any_busy = false;
    bool any_event = false;
    bool first_edge = false;
    bool carry = false;
    for (std::size_t j = 0; j < lanes; ++j) {
      const bool edge =
          trigger_edge(bank.edge_states[j], present[j], present[j] ? at(2 + 3 * j) : 0.0f, high[j], low[j]);
      if (j == 0) first_edge = edge;
      TriggerLane& lane = bank.lanes[j];
      TriggerLaneOutput r;
      if (held) {
        r.busy = (lane.pending != 0 || lane.pulse_remaining > 0) ? 1 : 0;
      } else {
        if (edge || (parallel && first_edge) || carry) {
          const TriggerLaneSettings& l = s.settings[j];
          const std::uint64_t delay = fraction::exact_product(bank.clock, l.delay, at(3 + 3 * j));
          const std::uint64_t pulse = fraction::exact_product(bank.clock, l.width, at(4 + 3 * j));
          lane.arrive(delay, pulse, series || carry, l.policy);
        }
        r = trigger_lane_tick(lane, s.settings[j].level, carry);
      }
      any_busy = any_busy || r.busy != 0;
      any_event = any_event || r.event != 0;
      if (j < shown) {
        o[2 + 3 * j] = r.gate;
        o[3 + 3 * j] = r.event != 0 ? 1.0f : 0.0f;
        o[4 + 3 * j] = r.busy != 0 ? 1.0f : 0.0f;
      }
    }
    o[0] = any_busy ? 1.0f : 0.0f;
    o[1] = any_event ? 1.0f : 0.0f;
  }
}

// trigger_rows_body in the AVX encoding of its scalar operations (the same
// operations, so the same bits) where the machine has it.
template <std::size_t Lanes>
[[gnu::target("avx")]] void trigger_rows_avx(TriggerDelayAdapter& s, const float* in, std::size_t stride,
                                             std::uint8_t coupling, const std::array<bool, kTriggerLanes>& present,
                                             std::size_t epochs, float* out, std::size_t width,
                                             std::size_t shown_lanes) noexcept {
  return trigger_rows_body<Lanes>(s, in, stride, coupling, present, epochs, out, width, shown_lanes);
}

template <std::size_t Lanes>
void trigger_rows(TriggerDelayAdapter& s, const float* in, std::size_t stride, std::uint8_t coupling,
                  const std::array<bool, kTriggerLanes>& present, std::size_t epochs, float* out, std::size_t width,
                  std::size_t shown_lanes) noexcept {
  if (kAvxEncoding) return trigger_rows_avx<Lanes>(s, in, stride, coupling, present, epochs, out, width, shown_lanes);
  return trigger_rows_body<Lanes>(s, in, stride, coupling, present, epochs, out, width, shown_lanes);
}

}  // namespace

void TriggerDelayAdapter::process(TriggerDelayAdapter& s, std::span<const float> in, std::span<const float> c,
                                  std::span<float> out) noexcept {
  QZ_CHECK(in.size() >= 2 && c.size() >= 2 && out.size() >= 2, "trigger delay ports");
  QZ_CHECK(s.lane_count <= kTriggerLanes, "trigger delay has at most 32 lanes");
  TriggerDelayInputs inputs;
  TriggerDelayOutputs r;
  step_lanes(s, in, configure(s, c), inputs, r, true, out);
}

void TriggerDelayAdapter::process_run(TriggerDelayAdapter& s, const float* in, std::size_t stride,
                                      std::span<const float> c, std::size_t epochs, float* out, std::size_t width,
                                      std::size_t outputs) noexcept {
  QZ_CHECK(stride >= 2 && c.size() >= 2 && outputs >= 2, "trigger delay ports");
  QZ_CHECK(s.lane_count <= kTriggerLanes, "trigger delay has at most 32 lanes");
  const std::uint8_t coupling = configure(s, c);
  // The inputs' wiring is the run's: the flags are set once, and each
  // epoch writes only the values step_lanes would (a port past the
  // stride reads 0, as step_lanes reads it).
  const std::size_t lanes = s.lane_count;
  TriggerDelayInputs inputs;
  inputs.reset = {static_cast<std::uint8_t>(s.reset_wired ? 1 : 0), 0.0f};
  inputs.trigger_count = s.lane_count;
  std::array<bool, kTriggerLanes> present{};
  for (std::size_t i = 0; i < lanes; ++i) {
    present[i] = i == 0 || s.trigger_wired[i];
    inputs.triggers[i] = {static_cast<std::uint8_t>(present[i] ? 1 : 0), 0.0f};
  }
  const std::size_t shown = std::min((outputs - 2) / 3, lanes);
  if (lanes == s.lanes.lane_count && epochs != 0) {
    const bool whole = shown == lanes && stride >= 2 + 3 * lanes;
    if (whole && lanes == 1) {
      trigger_rows<1>(s, in, stride, coupling, present, epochs, out, width, shown);
    } else if (whole && lanes == 2) {
      trigger_rows<2>(s, in, stride, coupling, present, epochs, out, width, shown);
    } else if (whole && lanes == 3) {
      trigger_rows<3>(s, in, stride, coupling, present, epochs, out, width, shown);
    } else if (whole && lanes == 4) {
      trigger_rows<4>(s, in, stride, coupling, present, epochs, out, width, shown);
    } else {
      trigger_rows<0>(s, in, stride, coupling, present, epochs, out, width, shown);
    }
    return;
  }
  // One set of outputs for the run: each epoch writes the same lanes' (the
  // rest stay 0), and the edges past the lanes are cleared by the first.
  TriggerDelayOutputs r;
  const std::span<const TriggerLaneSettings> settings = std::span<const TriggerLaneSettings>(s.settings).first(lanes);
  for (std::size_t e = 0; e < epochs; ++e) {
    const float* x = in + e * stride;
    const auto at = [x, stride](std::size_t port) { return port < stride ? x[port] : 0.0f; };
    if (s.reset_wired) inputs.reset.value = x[0];
    inputs.enable = x[1] >= 0.5f ? 1 : 0;
    for (std::size_t i = 0; i < lanes; ++i) {
      if (present[i]) inputs.triggers[i].value = at(2 + 3 * i);
      inputs.delay_offsets[i] = at(3 + 3 * i);
      inputs.width_offsets[i] = at(4 + 3 * i);
    }
    s.lanes.step_sanitised(settings, coupling, inputs, r, e == 0);
    float* o = out + e * width;
    o[0] = r.any_busy != 0 ? 1.0f : 0.0f;
    o[1] = r.any_event != 0 ? 1.0f : 0.0f;
    for (std::size_t i = 0; i < shown; ++i) {
      o[2 + 3 * i] = r.lanes[i].gate;
      o[3 + 3 * i] = r.lanes[i].event != 0 ? 1.0f : 0.0f;
      o[4 + 3 * i] = r.lanes[i].busy != 0 ? 1.0f : 0.0f;
    }
  }
}

void ControlSequenceAdapter::process(ControlSequenceAdapter& s, std::span<const float> in, std::span<const float> c,
                                     std::span<float> out) noexcept {
  const ControlSequenceSettings settings = configure(s, c);
  ControlSequenceInputs inputs;
  step_sequence(s, settings, in, c, inputs, out);
}

void ControlSequenceAdapter::process_run(ControlSequenceAdapter& s, const float* in, std::size_t stride,
                                         std::span<const float> c, std::size_t epochs, float* out, std::size_t width,
                                         std::size_t outputs) noexcept {
  const ControlSequenceSettings settings = configure(s, c);
  if (epochs == 0) return;
  step_sequence_run(s, settings, in, stride, c, epochs, out, width, outputs);
}

namespace {

// The pitch control of a step.
[[gnu::always_inline]] inline float step_pitch(std::span<const float> c, std::uint64_t index) noexcept {
  QZ_CHECK(3 + index < c.size(), "step sequencer step %llu", static_cast<unsigned long long>(index));
  return c[3 + index];
}

// An external clock's epoch: a rising edge moves to `next` (the first
// clock plays step 0); returns the gate, the clock itself.
[[gnu::always_inline]] inline float external_clock_step(StepClockState& state, bool high, std::uint64_t next) noexcept {
  if (high && !state.clock_latch) {
    if (state.started) {
      state.index = next;
    } else {
      state.started = true;  // the first clock plays step 0
    }
  }
  state.clock_latch = high;
  return high ? 1.0f : 0.0f;
}

// The internal clock's phase advanced by `rate` with its compensated sum,
// moving to `next` when it passes a step of `sr`.
[[gnu::always_inline]] inline void internal_clock_step(StepClockState& state, double rate, double sr,
                                                       std::uint64_t next) noexcept {
  const double y = rate - state.compensation;
  const double t = state.phase + y;
  state.compensation = (t - state.phase) - y;
  state.phase = t;
  if (t >= sr) {
    state.phase = t - sr;
    state.index = next;
  }
}

// process's epoch for a step count read from the controls.
[[gnu::always_inline]] inline std::pair<float, float> step_clock_epoch(StepClockState& state, const float* in,
                                                                       std::span<const float> c, std::uint64_t steps,
                                                                       bool external_clock,
                                                                       float sample_rate) noexcept {
  state.index %= steps;
  if (!(in[1] >= 0.5f)) return {step_pitch(c, state.index), 0.0f};
  const std::uint64_t next = state.index + 1 == steps ? 0 : state.index + 1;
  if (external_clock) {
    const float gate = external_clock_step(state, in[0] >= 0.5f, next);
    return {step_pitch(c, state.index), gate};
  }
  const double sr = static_cast<double>(sample_rate);
  const float gate = state.phase < static_cast<double>(c[2]) * sr && c[0] > 0.0f ? 1.0f : 0.0f;
  const float value = step_pitch(c, state.index);
  internal_clock_step(state, static_cast<double>(c[0]), sr, next);
  return {value, gate};
}

// step_clock_epoch over a run: the index wrapped once (no epoch takes it
// past the steps again) and the clock's still controls read once; the
// state in a local copy (which the rows' stores cannot reach). `Checked`:
// each step's pitch is looked for in the controls; without it every step
// has one.
template <bool External, bool Checked>
[[gnu::always_inline]] inline void step_clock_rows_body(StepClockState& state, const float* in, std::size_t stride,
                                                        std::span<const float> c, std::uint64_t steps,
                                                        float sample_rate, std::size_t epochs, float* out,
                                                        std::size_t width) noexcept {
  StepClockState s = state;
  s.index %= steps;
  const double sr = static_cast<double>(sample_rate);
  const double gate_end = static_cast<double>(c[2]) * sr;
  const bool running = c[0] > 0.0f;
  const double rate = static_cast<double>(c[0]);
  const float* pitches = c.data() + 3;
  const auto pitch = [&](std::uint64_t index) { return Checked ? step_pitch(c, index) : pitches[index]; };
  for (std::size_t e = 0; e < epochs; ++e) {
    const float* x = in + e * stride;
    float* o = out + e * width;
    if (!(x[1] >= 0.5f)) {
      o[0] = pitch(s.index);
      o[1] = 0.0f;
      continue;
    }
    const std::uint64_t next = s.index + 1 == steps ? 0 : s.index + 1;
    if constexpr (External) {
      o[1] = external_clock_step(s, x[0] >= 0.5f, next);
      o[0] = pitch(s.index);
    } else {
      o[0] = pitch(s.index);
      o[1] = s.phase < gate_end && running ? 1.0f : 0.0f;
      internal_clock_step(s, rate, sr, next);
    }
  }
  state = s;
}

// step_clock_rows_body in the AVX encoding of its scalar operations (the same
// operations, so the same bits) where the machine has it.
template <bool External, bool Checked>
[[gnu::target("avx")]] void step_clock_rows_avx(StepClockState& state, const float* in, std::size_t stride,
                                                std::span<const float> c, std::uint64_t steps, float sample_rate,
                                                std::size_t epochs, float* out, std::size_t width) noexcept {
  return step_clock_rows_body<External, Checked>(state, in, stride, c, steps, sample_rate, epochs, out, width);
}

template <bool External, bool Checked>
void step_clock_rows(StepClockState& state, const float* in, std::size_t stride, std::span<const float> c,
                     std::uint64_t steps, float sample_rate, std::size_t epochs, float* out,
                     std::size_t width) noexcept {
  if (kAvxEncoding)
    return step_clock_rows_avx<External, Checked>(state, in, stride, c, steps, sample_rate, epochs, out, width);
  return step_clock_rows_body<External, Checked>(state, in, stride, c, steps, sample_rate, epochs, out, width);
}

}  // namespace

std::pair<float, float> StepClock::process(StepClockState& state, std::span<const float> in, std::span<const float> c,
                                           bool external_clock, float sample_rate) noexcept {
  QZ_CHECK(c.size() >= 2 && in.size() >= 2, "step sequencer ports");
  const std::uint64_t steps = saturated_count(c[1]);
  QZ_CHECK(steps != 0, "step sequencer has at least one step");
  return step_clock_epoch(state, in.data(), c, steps, external_clock, sample_rate);
}

void StepClock::process_run(StepClockState& state, const float* in, std::size_t stride, std::span<const float> c,
                            bool external_clock, float sample_rate, std::size_t epochs, float* out,
                            std::size_t width) noexcept {
  QZ_CHECK(c.size() >= 2 && stride >= 2, "step sequencer ports");
  const std::uint64_t steps = saturated_count(c[1]);
  QZ_CHECK(steps != 0, "step sequencer has at least one step");
  // Every index the run reaches lies below the steps.
  const bool checked = c.size() < 3 || steps > c.size() - 3;
  if (external_clock) {
    if (checked) {
      step_clock_rows<true, true>(state, in, stride, c, steps, sample_rate, epochs, out, width);
    } else {
      step_clock_rows<true, false>(state, in, stride, c, steps, sample_rate, epochs, out, width);
    }
  } else if (checked) {
    step_clock_rows<false, true>(state, in, stride, c, steps, sample_rate, epochs, out, width);
  } else {
    step_clock_rows<false, false>(state, in, stride, c, steps, sample_rate, epochs, out, width);
  }
}

SwitchSettings physical::read_count_controls(std::span<const float> c) noexcept { return read_controls(c); }

SwitchSettings physical::read_value_controls(std::span<const double> c) noexcept { return read_controls(c); }

namespace {

// process's step after its settings: the inputs the wiring reads, the
// advance and the outputs it writes.
[[gnu::always_inline]] inline void switch_step(SwitchAdapter& s, std::span<const float> in, std::span<const float> c,
                                               std::span<float> out) noexcept {
  QZ_CHECK(in.size() >= 4, "sequential switch inputs");
  SwitchInputs step;
  step.trigger_present = s.clock_wired ? 1 : 0;
  step.trigger = s.clock_wired ? in[0] : 0.0f;
  step.reset_present = s.reset_wired ? 1 : 0;
  step.reset = s.reset_wired ? in[1] : 0.0f;
  step.gate = in[2] >= 0.5f ? 1 : 0;
  step.select_mode = s.address_wired ? 1 : 0;
  step.index = s.address_wired ? in[3] : 0.0f;
  const std::uint32_t w = sequential_switch::advance(s.state, step);
  const std::uint32_t stage = switch_result_step(w);
  QZ_CHECK(out.size() >= 4, "sequential switch outputs");
  out[1] = static_cast<float>(stage);
  out[2] = (w & kSwitchChanged) != 0 ? 1.0f : 0.0f;
  out[3] = (w & kSwitchWrapped) != 0 ? 1.0f : 0.0f;
  if ((w & 1u) == 0) return;
  QZ_CHECK(4 + stage < in.size() && 8 + stage < c.size() && 4 + stage < out.size(), "sequential switch stage %u",
           static_cast<unsigned>(stage));
  out[0] = in[4 + stage] * c[8 + stage] * c[6] + c[7];
  out[4 + stage] = 1.0f;
}

// The stage outputs' row of every stage, and of none: the row of stage k
// is the `n` values from kStageRows + 16 - k, and kStageRows + 32 holds
// none set. (The stages are at most 16.)
alignas(16) constexpr float kStageRows[48] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f};

// process_run's epochs for one wiring, which the steps then test at no
// sample: the switch's state in locals (which the rows' stores cannot
// reach), each row written whole as switch_step writes a cleared one: the
// value, step and two flags in one store, the stage outputs (16 at most)
// copied from kStageRows, any further outputs 0.
// The step the index inputs of four epochs (rows `stride` apart) select
// for a switch of `count` steps, as the step's select branch takes it: a
// value that is not finite selects 0, the rest rounded half away from 0
// and held to 0..count - 1. The value is held to -1..count first (which
// moves no rounding into or out of the range), so the truncation is the
// 32-bit conversion's.
[[gnu::always_inline]] inline void selected_steps(const float* x, std::size_t stride, std::uint32_t count,
                                                  std::int32_t* out) noexcept {
  const __m128 v = _mm_setr_ps(x[0], x[stride], x[2 * stride], x[3 * stride]);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 finite = _mm_cmple_ps(_mm_and_ps(v, magnitude), _mm_set1_ps(std::numeric_limits<float>::max()));
  const __m128 held =
      _mm_min_ps(_mm_max_ps(_mm_and_ps(v, finite), _mm_set1_ps(-1.0f)), _mm_set1_ps(static_cast<float>(count)));
  const __m128i t = _mm_cvttps_epi32(held);
  const __m128 part = _mm_and_ps(_mm_sub_ps(held, _mm_cvtepi32_ps(t)), magnitude);
  // Half or more away from the truncation: one further from 0.
  const __m128i away = _mm_castps_si128(_mm_cmpge_ps(part, _mm_set1_ps(0.5f)));
  const __m128i negative = _mm_castps_si128(_mm_cmplt_ps(held, _mm_setzero_ps()));
  const __m128i r = _mm_add_epi32(t, _mm_and_si128(away, _mm_or_si128(negative, _mm_set1_epi32(1))));
  // Held to 0..count - 1 (r lies in -2..count + 1).
  const __m128i low = _mm_and_si128(r, _mm_cmpgt_epi32(r, _mm_setzero_si128()));
  const __m128i last = _mm_set1_epi32(static_cast<int>(count) - 1);
  const __m128i over = _mm_cmpgt_epi32(low, last);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, low)));
}

// The epochs from `e` that a switch passes without a change: `holds(x,
// e)` for each (the step as it is and the gate as `gate`). Each such
// epoch's word is the step and the gate's mark alone, so its row is `tpl`
// (the row of such a word) with that epoch's value. Returns the epoch
// after them.
template <class Holds>
[[gnu::always_inline]] inline std::size_t quiet_rows(std::uint32_t stage, const float* in, std::size_t stride,
                                                     std::span<const float> c, std::size_t e, std::size_t epochs,
                                                     float* out, std::size_t width, std::size_t outputs, bool gate,
                                                     const float* tpl, Holds&& holds) noexcept {
  // Gains read only under a high gate, as the step reads them (the step
  // before checked the stage against them).
  const float gain = gate ? c[8 + stage] : 0.0f;
  const float level = gate ? c[6] : 0.0f;
  const float offset = gate ? c[7] : 0.0f;
  // The row past its first four values in four stores, from 4, 8, 12 and
  // 16 or as near as the row allows (those of a shorter row overlap and
  // store the same values twice).
  const std::size_t last = outputs - 4;
  const std::size_t at1 = std::min<std::size_t>(4, last), at2 = std::min<std::size_t>(8, last),
                    at3 = std::min<std::size_t>(12, last), at4 = std::min<std::size_t>(16, last);
  const __m128 head = _mm_loadu_ps(tpl);
  const __m128 tail1 = _mm_loadu_ps(tpl + at1), tail2 = _mm_loadu_ps(tpl + at2), tail3 = _mm_loadu_ps(tpl + at3),
               tail4 = _mm_loadu_ps(tpl + at4);
  for (; e < epochs; ++e) {
    const float* x = in + e * stride;
    if (!holds(x, e)) break;
    float* row = out + e * width;
    // The tail first, so that the head's store wins where they overlap.
    _mm_storeu_ps(row + at1, tail1);
    _mm_storeu_ps(row + at2, tail2);
    _mm_storeu_ps(row + at3, tail3);
    _mm_storeu_ps(row + at4, tail4);
    const float value = gate ? x[4 + stage] * gain * level + offset : 0.0f;
    _mm_storeu_ps(row, _mm_move_ss(head, _mm_set_ss(value)));
  }
  return e;
}

// quiet_rows for a switch advanced by edges (no index input): no edge, no
// reset, both latches as they are and the gate as `gate`.
// A latch stays as it is and gives no edge for input x when x is finite
// and at least the bound that applies to it (the upper one for a clear
// latch, the lower for a set one) exactly when the latch is set: an input
// that is not finite clears it. The gate holds when x is at least 0.5 (up
// to infinity: only a NaN is neither) exactly when it is high. So the
// hold is one range test of the first four inputs, each lane wanting its
// latch or gate; the index lane and the lane of an unwired latch are not
// looked at.
template <bool Clock, bool Reset>
[[gnu::always_inline]] inline std::size_t latched_quiet_rows(const SequentialSwitchState& state, const float* in,
                                                             std::size_t stride, std::span<const float> c,
                                                             std::size_t e, std::size_t epochs, float* out,
                                                             std::size_t width, std::size_t outputs, bool gate,
                                                             const float* tpl) noexcept {
  const float threshold = state.threshold;
  const float half = state.width / 2;
  const float trigger_bound = state.trigger_latch != 0 ? threshold - half : threshold + half;
  const float reset_bound = state.reset_latch != 0 ? threshold - half : threshold + half;
  const bool trigger_latched = state.trigger_latch != 0;
  const bool reset_latched = state.reset_latch != 0;
  const __m128 low = _mm_setr_ps(trigger_bound, reset_bound, 0.5f, 0.0f);
  const __m128 high = _mm_setr_ps(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                                  std::numeric_limits<float>::infinity(), 0.0f);
  const __m128 want =
      _mm_castsi128_ps(_mm_setr_epi32(trigger_latched ? -1 : 0, reset_latched ? -1 : 0, gate ? -1 : 0, 0));
  const __m128 looked = _mm_castsi128_ps(_mm_setr_epi32(Clock ? -1 : 0, Reset ? -1 : 0, -1, 0));
  return quiet_rows(state.step, in, stride, c, e, epochs, out, width, outputs, gate, tpl,
                    [&](const float* x, std::size_t) {
                      const __m128 v = _mm_loadu_ps(x);
                      const __m128 inside = _mm_and_ps(_mm_cmple_ps(low, v), _mm_cmple_ps(v, high));
                      return _mm_movemask_ps(_mm_and_ps(_mm_xor_ps(inside, want), looked)) == 0;
                    });
}

// The steps the index inputs of the four epochs from `e` (a multiple of
// 4) select, into `picks`; past the run's last epoch the lanes repeat it.
[[gnu::always_inline]] inline void pick_four(const float* in, std::size_t stride, std::size_t e, std::size_t epochs,
                                             std::uint32_t count, std::int32_t* picks) noexcept {
  const float* x = in + e * stride;
  if (e + 4 <= epochs) {
    selected_steps(x + 3, stride, count, picks);
  } else {
    // The last epochs' indices, the lanes past them repeating the last.
    alignas(16) std::array<float, 4> tail;
    for (std::size_t j = 0; j < 4; ++j) tail[j] = x[std::min(j, epochs - 1 - e) * stride + 3];
    selected_steps(tail.data(), 1, count, picks);
  }
}

template <bool Clock, bool Reset, bool Address>
[[gnu::always_inline]] inline void switch_rows(SwitchAdapter& s, const float* in, std::size_t stride,
                                               std::span<const float> c, std::size_t epochs, float* out,
                                               std::size_t width, std::size_t outputs) noexcept {
  QZ_CHECK(stride >= 4 && outputs >= 4, "sequential switch ports");
  SequentialSwitchState state = s.state;
  const std::size_t stages = std::min<std::size_t>(outputs - 4, 16);
  // The stages whose input, gain and output the step may read.
  const std::size_t readable = std::min({stride - 4, c.size() >= 8 ? c.size() - 8 : 0, outputs - 4});
  // A switch told its step by the index alone steps as advance does for
  // that wiring: both latches clear, the step brought within the count
  // (once: every step after lies within it), then under a high gate the
  // index's step, each word marking a change from the step before.
  constexpr bool kSelected = Address && !Clock && !Reset;
  const std::uint32_t count = std::max<std::uint32_t>(state.configuration & 0xFFu, 1);
  std::uint8_t entry = state.step;
  if constexpr (kSelected) {
    state.trigger_latch = 0;
    state.reset_latch = 0;
    if (state.step >= count) state.step = static_cast<std::uint8_t>(state.step % count);
  }
  alignas(16) std::array<std::int32_t, 4> picks{};
  for (std::size_t e = 0; e < epochs; ++e) {
    const float* x = in + e * stride;
    float* row = out + e * width;
    std::uint32_t w = 0;
    if constexpr (kSelected) {
      if (e % 4 == 0) pick_four(in, stride, e, epochs, count, picks.data());
      const bool gate = x[2] >= 0.5f;
      if (gate) state.step = static_cast<std::uint8_t>(picks[e % 4]);
      w = (static_cast<std::uint32_t>(state.step) << 24) | (state.step != entry ? kSwitchChanged : 0u) |
          (gate ? 1u : 0u);
      entry = state.step;
    } else {
      SwitchInputs step;
      step.trigger_present = Clock ? 1 : 0;
      step.trigger = Clock ? x[0] : 0.0f;
      step.reset_present = Reset ? 1 : 0;
      step.reset = Reset ? x[1] : 0.0f;
      step.gate = x[2] >= 0.5f ? 1 : 0;
      step.select_mode = Address ? 1 : 0;
      step.index = Address ? x[3] : 0.0f;
      w = sequential_switch::advance(state, step);
    }
    const std::uint32_t stage = switch_result_step(w);
    const bool active = (w & 1u) != 0;
    float value = 0.0f;
    if (active) {
      QZ_CHECK(stage < readable, "sequential switch stage %u", static_cast<unsigned>(stage));
      value = x[4 + stage] * c[8 + stage] * c[6] + c[7];
    }
    _mm_storeu_ps(row, _mm_setr_ps(value, static_cast<float>(stage), (w & kSwitchChanged) != 0 ? 1.0f : 0.0f,
                                   (w & kSwitchWrapped) != 0 ? 1.0f : 0.0f));
    const float* hot = kStageRows + (active ? 16 - stage : 32);
    if (stages >= 4) {
      // Four at a time, the last four in a store that may overlap.
      for (std::size_t i = 0; i < stages - 4; i += 4) _mm_storeu_ps(row + 4 + i, _mm_loadu_ps(hot + i));
      _mm_storeu_ps(row + stages, _mm_loadu_ps(hot + stages - 4));
    } else {
      for (std::size_t i = 0; i < stages; ++i) row[4 + i] = hot[i];
    }
    if (outputs > 20) [[unlikely]]
      std::fill(row + 20, row + outputs, 0.0f);
    if constexpr (!Address || kSelected) {
      // The row just written, changed and wrapped cleared, is the row of
      // every following epoch that changes nothing (the step now lies
      // within the count, so no epoch brings it there).
      if (outputs <= 20) {
        alignas(16) float tpl[20];
        std::copy(row, row + outputs, tpl);
        tpl[2] = 0.0f;
        tpl[3] = 0.0f;
        if constexpr (kSelected) {
          // An epoch changes nothing when its gate is as this one's and,
          // high, its index selects the step held.
          const std::uint8_t held = state.step;
          e = quiet_rows(held, in, stride, c, e + 1, epochs, out, width, outputs, active, tpl,
                         [&](const float* next, std::size_t q) {
                           if (q % 4 == 0) pick_four(in, stride, q, epochs, count, picks.data());
                           const bool high = next[2] >= 0.5f;
                           return high == active && (!high || picks[q % 4] == held);
                         }) -
              1;
        } else {
          e = latched_quiet_rows<Clock, Reset>(state, in, stride, c, e + 1, epochs, out, width, outputs, active, tpl) -
              1;
        }
      }
    }
  }
  s.state = state;
}

}  // namespace

void SwitchAdapter::process(SwitchAdapter& s, std::span<const float> in, std::span<const float> c,
                            std::span<float> out) noexcept {
  apply_settings(s.state, sequential_switch::clamp_settings(physical::read_count_controls(c)));
  switch_step(s, in, c, out);
}

namespace {

// switch_rows out of line, and in the AVX encoding of its scalar operations
// (the same operations, so the same bits) for the machines that have it.
template <bool Clock, bool Reset, bool Address>
void switch_rows_plain(SwitchAdapter& s, const float* in, std::size_t stride, std::span<const float> c,
                       std::size_t epochs, float* out, std::size_t width, std::size_t outputs) noexcept {
  switch_rows<Clock, Reset, Address>(s, in, stride, c, epochs, out, width, outputs);
}

template <bool Clock, bool Reset, bool Address>
[[gnu::target("avx")]] void switch_rows_avx(SwitchAdapter& s, const float* in, std::size_t stride,
                                            std::span<const float> c, std::size_t epochs, float* out, std::size_t width,
                                            std::size_t outputs) noexcept {
  switch_rows<Clock, Reset, Address>(s, in, stride, c, epochs, out, width, outputs);
}

}  // namespace

void SwitchAdapter::process_run(SwitchAdapter& s, const float* in, std::size_t stride, std::span<const float> c,
                                std::size_t epochs, float* out, std::size_t width, std::size_t outputs) noexcept {
  if (epochs == 0) return;
  apply_settings(s.state, sequential_switch::clamp_settings(physical::read_count_controls(c)));
  using Rows = void (*)(SwitchAdapter&, const float*, std::size_t, std::span<const float>, std::size_t, float*,
                        std::size_t, std::size_t) noexcept;
  static constexpr Rows kRows[16] = {switch_rows_plain<false, false, false>, switch_rows_plain<true, false, false>,
                                     switch_rows_plain<false, true, false>,  switch_rows_plain<true, true, false>,
                                     switch_rows_plain<false, false, true>,  switch_rows_plain<true, false, true>,
                                     switch_rows_plain<false, true, true>,   switch_rows_plain<true, true, true>,
                                     switch_rows_avx<false, false, false>,   switch_rows_avx<true, false, false>,
                                     switch_rows_avx<false, true, false>,    switch_rows_avx<true, true, false>,
                                     switch_rows_avx<false, false, true>,    switch_rows_avx<true, false, true>,
                                     switch_rows_avx<false, true, true>,     switch_rows_avx<true, true, true>};
  const std::size_t wiring =
      (s.clock_wired ? 1u : 0u) | (s.reset_wired ? 2u : 0u) | (s.address_wired ? 4u : 0u) | (kAvxEncoding ? 8u : 0u);
  kRows[wiring](s, in, stride, c, epochs, out, width, outputs);
}

void SwitchAdapter::restart(SwitchAdapter& s, std::span<const float> c) noexcept {
  const SwitchSettings settings = sequential_switch::clamp_settings(physical::read_count_controls(c));
  s.state = sequential_switch::encode_settings(settings);
}

void SwitchAdapter::process_wide(SwitchAdapter& s, std::span<const double> in, std::span<const float> c32,
                                 std::span<const double> c64, std::span<double> out) noexcept {
  const SwitchSettings read = c64.empty() ? physical::read_count_controls(c32) : physical::read_value_controls(c64);
  apply_settings(s.state, sequential_switch::clamp_settings(read));
  QZ_CHECK(in.size() >= 4, "sequential switch inputs");
  SwitchInputsWide step;
  step.trigger_present = s.clock_wired ? 1 : 0;
  step.trigger = s.clock_wired ? in[0] : 0.0;
  step.reset_present = s.reset_wired ? 1 : 0;
  step.reset = s.reset_wired ? in[1] : 0.0;
  step.gate = in[2] >= 0.5 ? 1 : 0;
  step.select_mode = s.address_wired ? 1 : 0;
  step.index = s.address_wired ? in[3] : 0.0;
  const std::uint32_t w = s.state.advance_wide(step);
  const std::uint32_t stage = switch_result_step(w);
  QZ_CHECK(out.size() >= 4, "sequential switch outputs");
  out[1] = static_cast<double>(stage);
  out[2] = (w & kSwitchChanged) != 0 ? 1.0 : 0.0;
  out[3] = (w & kSwitchWrapped) != 0 ? 1.0 : 0.0;
  if ((w & 1u) == 0) return;
  const std::size_t controls = c64.empty() ? c32.size() : c64.size();
  QZ_CHECK(4 + stage < in.size() && 8 + stage < controls && 4 + stage < out.size(), "sequential switch stage %u",
           static_cast<unsigned>(stage));
  const auto c = [&](std::size_t i) { return c64.empty() ? static_cast<double>(c32[i]) : c64[i]; };
  out[0] = in[4 + stage] * c(8 + stage) * c(6) + c(7);
  out[4 + stage] = 1.0;
}

WideValue::WideValue(const WideValue& other)
    : form(other.form),
      held(other.held),
      previous_gate(other.previous_gate),
      sequential_switch(other.sequential_switch),
      bank(other.bank ? std::make_unique<WideSampleHoldBank>(*other.bank) : nullptr) {}

WideValue& WideValue::operator=(const WideValue& other) noexcept {
  QZ_CHECK(form == other.form && (bank == nullptr) == (other.bank == nullptr), "checkpoint wide value family");
  held = other.held;
  previous_gate = other.previous_gate;
  sequential_switch = other.sequential_switch;
  if (bank) *bank = *other.bank;
  return *this;
}

void WideValueAdapter::render(WideValue& s, std::span<const double> in, std::span<const float> c32,
                              std::span<const double> c64, std::span<double> out) noexcept {
  switch (s.form) {
    case WideValue::Form::sample_hold: {
      QZ_CHECK(in.size() >= 2 && !out.empty(), "sample and hold node ports");
      const bool gate = in[1] >= 0.5;
      if (gate && !s.previous_gate) s.held = in[0];
      s.previous_gate = gate;
      out[0] = s.held;
      return;
    }
    case WideValue::Form::bank:
      if (c64.empty()) {
        bank_step(*s.bank, in, c32, out);
      } else {
        bank_step(*s.bank, in, c64, out);
      }
      return;
    case WideValue::Form::sequential_switch:
      SwitchAdapter::process_wide(s.sequential_switch, in, c32, c64, out);
      return;
    case WideValue::Form::unit_delay: return;  // the epoch reads and writes the value
  }
}

}  // namespace qz::synth
