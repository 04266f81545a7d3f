#pragma once
// The event node kernels the dispatch runs in binary32: the step
// sequencer's step clock and the sequential switch's adapter, with the
// readers of a switch's five leading controls. One sample per call; the
// caller has cleared the outputs and limits them afterwards.

#include <cstdint>
#include <span>
#include <utility>

#include <algorithm>
#include <array>
#include <memory>

#include "base/check.hpp"
#include "synth-core/patch/node_kind.hpp"

#include "synth-core/kernels/sequencer/control_sequence.hpp"
#include "synth-core/kernels/switch/sequential_switch.hpp"
#include "synth-core/kernels/trigger_delay/lanes.hpp"

namespace qz::synth {

// A step ends when the phase (growing by the step rate in Hz every sample,
// with its rounding error carried) reaches the sample rate. All zero when
// built and at every note start.
struct StepClockState {
  double phase = 0.0;
  double compensation = 0.0;
  std::uint64_t index = 0;
  bool clock_latch = false;
  bool started = false;
  friend bool operator==(const StepClockState&, const StepClockState&) = default;
};

struct StepClock {
  // Controls: step rate, steps (1 .. 32), gate fraction, then one pitch
  // offset per step; inputs: clock, enable. Returns (pitch, gate).
  static std::pair<float, float> process(StepClockState& state, std::span<const float> in, std::span<const float> c,
                                         bool external_clock, float sample_rate) noexcept;
  // process over `epochs` epochs of still controls, bit for bit epoch by
  // epoch: epoch e's inputs at in[e x stride], its pitch and gate at out[e x
  // width] and the value after it.
  static void process_run(StepClockState& state, const float* in, std::size_t stride, std::span<const float> c,
                          bool external_clock, float sample_rate, std::size_t epochs, float* out,
                          std::size_t width) noexcept;
};

namespace physical {
// Active stages, reset stage and direction (each clamped to 0..255 and
// truncated, NaN 0; a direction other than 1 or 2 is 0), then threshold and
// hysteresis width; the caller sanitises the result.
SwitchSettings read_count_controls(std::span<const float> c) noexcept;
SwitchSettings read_value_controls(std::span<const double> c) noexcept;
}  // namespace physical

// The binary32 sequential switch and which of its ports are wired.
struct SwitchAdapter {
  SequentialSwitchState state{};
  bool clock_wired = false;
  bool reset_wired = false;
  bool address_wired = false;

  // Inputs: clock, reset, enable, address, then one per stage; outputs:
  // value, index, changed, wrapped, then one per stage.
  static void process(SwitchAdapter& state, std::span<const float> in, std::span<const float> c,
                      std::span<float> out) noexcept;
  // process over `epochs` epochs of still controls, bit for bit epoch by
  // epoch: epoch e's inputs at in[e x stride], its `outputs` outputs at
  // out[e x width], each row cleared before it is written. The settings,
  // which the steps only read, are taken from the controls once.
  static void process_run(SwitchAdapter& state, const float* in, std::size_t stride, std::span<const float> c,
                          std::size_t epochs, float* out, std::size_t width, std::size_t outputs) noexcept;
  // The binary64 step of a binary64 graph, its settings refreshed from
  // either control width every sample.
  static void process_wide(SwitchAdapter& state, std::span<const double> in, std::span<const float> c32,
                           std::span<const double> c64, std::span<double> out) noexcept;
  // Note start and restart: on the reset stage, travelling forward, latches
  // clear.
  static void restart(SwitchAdapter& state, std::span<const float> c) noexcept;

  friend bool operator==(const SwitchAdapter&, const SwitchAdapter&) = default;
};

// One lane's settings: Schmitt threshold and width, live mapping, reset
// value and capture mode (0 rising, 1 falling, 2 both, 3 track high, 4
// track low).
struct SampleHoldLaneSettings {
  float threshold = 0.5f;
  float width = 0.0f;
  float gain = 1.0f;
  float offset = 0.0f;
  float reset_value = 0.0f;
  std::uint8_t mode = 0;
  friend bool operator==(const SampleHoldLaneSettings&, const SampleHoldLaneSettings&) = default;
};

inline constexpr std::size_t kSampleHoldLanes = 32;

// The binary32 sample-and-hold bank. Inputs: clock (the note gate when
// unwired), reset, enable, then per lane signal, clock and reset; outputs:
// any sampled, any tracking, then per lane raw, value, sampled, tracking.
struct SampleHoldAdapter {
  std::array<bool, kSampleHoldLanes> clock_latches{};
  std::array<bool, kSampleHoldLanes> reset_latches{};
  std::uint64_t active_lanes = 1;
  std::array<float, kSampleHoldLanes> held{};
  bool global_reset_latch = false;
  bool initialised = false;
  std::array<bool, kSampleHoldLanes> clock_wired{};
  std::array<bool, kSampleHoldLanes> lane_reset_wired{};
  std::array<SampleHoldLaneSettings, kSampleHoldLanes> settings{};
  std::uint8_t lane_count = 0;
  bool reset_wired = false;

  template <class Wired>
  static SampleHoldAdapter make(std::uint8_t lane_count, Wired&& wired) noexcept {
    SampleHoldAdapter a;
    for (std::size_t i = 0; i < std::min<std::size_t>(lane_count, kSampleHoldLanes); ++i) {
      a.clock_wired[i] = wired(4 + 3 * i);
      a.lane_reset_wired[i] = wired(5 + 3 * i);
    }
    a.reset_wired = wired(1);
    a.active_lanes = std::clamp<std::uint64_t>(lane_count, 1, kSampleHoldLanes);
    a.lane_count = lane_count;
    return a;
  }
  static void process(SampleHoldAdapter& state, std::span<const float> in, std::span<const float> c,
                      std::span<float> out) noexcept;
  // process over `epochs` epochs of still controls, bit for bit epoch by
  // epoch: epoch e's inputs at in[e x stride], its `outputs` outputs at
  // out[e x width], written whole (the row process leaves in a cleared
  // one). The lanes' settings are taken from the controls and sanitised
  // once. True when every value written is known to lie within +-1e6 (the
  // node output limit), which then keeps them all.
  static bool process_run(SampleHoldAdapter& state, const float* in, std::size_t stride, std::span<const float> c,
                          std::size_t epochs, float* out, std::size_t width, std::size_t outputs) noexcept;
  // Note start and restart: latches and the initialised flag cleared, so
  // the next sample loads every lane's reset value.
  static void reset(SampleHoldAdapter& state) noexcept;

  friend bool operator==(const SampleHoldAdapter&, const SampleHoldAdapter&) = default;
};

// The binary64 sample-and-hold bank of a binary64 graph: the binary32
// bank's rules over binary64 signals and held values (the mapped value is
// not rounded to binary32). The lane settings stay binary32.
struct WideSampleHoldBank {
  std::array<bool, kSampleHoldLanes> clock_latches{};
  std::array<bool, kSampleHoldLanes> reset_latches{};
  std::uint64_t active_lanes = 1;
  std::array<double, kSampleHoldLanes> held{};
  bool global_reset_latch = false;
  bool initialised = false;
  std::array<bool, kSampleHoldLanes> clock_wired{};
  std::array<bool, kSampleHoldLanes> lane_reset_wired{};
  std::array<SampleHoldLaneSettings, kSampleHoldLanes> settings{};
  std::uint8_t lane_count = 0;
  bool reset_wired = false;

  friend bool operator==(const WideSampleHoldBank&, const WideSampleHoldBank&) = default;
};

// The state of the four node kinds that keep their values in binary64 in
// a binary64 graph: sample and hold, its bank (in a block of its own, made
// when the voice is built), the sequential switch and the unit delay
// (whose value the voice's epoch reads and writes).
struct WideValue {
  enum class Form : std::uint8_t { sample_hold, bank, sequential_switch, unit_delay };
  Form form = Form::unit_delay;
  double held = 0.0;  // the sample and hold's value, or the unit delay's
  bool previous_gate = false;
  SwitchAdapter sequential_switch{};
  std::unique_ptr<WideSampleHoldBank> bank;

  WideValue() = default;
  WideValue(WideValue&&) noexcept = default;
  WideValue& operator=(WideValue&&) noexcept = default;
  WideValue(const WideValue& other);
  // Copies the values over this state's own bank block: twins of one node
  // copy without allocating.
  WideValue& operator=(const WideValue& other) noexcept;
};

struct WideValueAdapter {
  // `kind` must be one of the four; `lane_count` is a bank's compiled lane
  // count (at most 32); `wired(port)` tells whether an input has a cable.
  template <class Wired>
  static WideValue make(NodeKindCode kind, std::uint8_t lane_count, std::span<const float> c, Wired&& wired) {
    WideValue v;
    switch (kind) {
      case NodeKindCode::sample_hold: v.form = WideValue::Form::sample_hold; break;
      case NodeKindCode::sample_hold_bank: {
        QZ_CHECK(lane_count <= kSampleHoldLanes, "sample and hold bank has at most 32 lanes");
        v.form = WideValue::Form::bank;
        v.bank = std::make_unique<WideSampleHoldBank>();
        for (std::size_t i = 0; i < lane_count; ++i) {
          v.bank->clock_wired[i] = wired(4 + 3 * i);
          v.bank->lane_reset_wired[i] = wired(5 + 3 * i);
        }
        v.bank->reset_wired = wired(1);
        v.bank->active_lanes = std::clamp<std::uint64_t>(lane_count, 1, kSampleHoldLanes);
        v.bank->lane_count = lane_count;
        break;
      }
      case NodeKindCode::sequential_switch:
        v.form = WideValue::Form::sequential_switch;
        SwitchAdapter::restart(v.sequential_switch, c);
        v.sequential_switch.clock_wired = wired(0);
        v.sequential_switch.reset_wired = wired(1);
        v.sequential_switch.address_wired = wired(3);
        break;
      case NodeKindCode::unit_delay: v.form = WideValue::Form::unit_delay; break;
      default: QZ_CHECK(false, "compiled wide value family");
    }
    return v;
  }
  // One sample; `c64` is empty unless the node holds binary64 controls.
  static void render(WideValue& state, std::span<const double> in, std::span<const float> c32,
                     std::span<const double> c64, std::span<double> out) noexcept;
};

// The trigger delay node: its lane bank, which lane triggers are wired, the
// lane settings last read from the controls in their sanitised form, and
// whether "reset" is wired. Settings read again as the same bits need no
// sanitising.
// Inputs: reset, enable, then per lane trigger, delay offset and width
// offset; outputs: any busy, any event, then per lane gate, event, busy.
struct TriggerDelayAdapter {
  TriggerDelayLanes lanes{};
  std::array<bool, kTriggerLanes> trigger_wired{};
  std::array<TriggerLaneSettings, kTriggerLanes> settings{};
  std::uint8_t lane_count = 1;
  bool reset_wired = false;

  // `wired(port)` tells whether an input port has a cable.
  template <class Wired>
  static TriggerDelayAdapter make(float sample_rate, std::uint8_t lane_count, Wired&& wired) noexcept {
    TriggerDelayAdapter a;
    for (std::size_t i = 0; i < kTriggerLanes; ++i) a.trigger_wired[i] = wired(2 + 3 * i);
    a.lanes = TriggerDelayLanes::make(sample_rate, lane_count);
    a.lane_count = lane_count;
    a.reset_wired = wired(0);
    return a;
  }
  static void process(TriggerDelayAdapter& state, std::span<const float> in, std::span<const float> c,
                      std::span<float> out) noexcept;
  // process over `epochs` epochs of the same controls, the settings read
  // once: epoch e's inputs at in + e x stride, its outputs (written, not
  // cleared) at out + e x width.
  static void process_run(TriggerDelayAdapter& state, const float* in, std::size_t stride, std::span<const float> c,
                          std::size_t epochs, float* out, std::size_t width, std::size_t outputs) noexcept;
};

// The control sequencer node: its 32 steps as last read from the controls,
// the compiled step count, the engine, and which of the first 39 input
// ports (7 fixed, then one trigger per step) are wired.
struct ControlSequenceAdapter {
  // The records as the controls give them, sanitised (which leaves a
  // sanitised record as it is).
  std::array<ControlStep, kControlSteps> steps{};
  std::uint8_t step_count = 1;
  ControlSequenceState engine{};
  std::array<bool, 39> wired{};

  template <class Wired>
  static ControlSequenceAdapter make(float sample_rate, std::uint8_t step_count, std::span<const float> c,
                                     std::size_t inputs, Wired&& is_wired) noexcept {
    ControlSequenceAdapter a;
    for (std::size_t i = 0; i < std::min<std::size_t>(inputs, a.wired.size()); ++i) a.wired[i] = is_wired(i);
    a.engine = ControlSequenceState::make(sample_rate, ControlSequenceSettings::from_controls(c));
    a.step_count = step_count;
    return a;
  }
  static void process(ControlSequenceAdapter& state, std::span<const float> in, std::span<const float> c,
                      std::span<float> out) noexcept;
  // process over `epochs` epochs of the same controls, the steps and
  // settings read once, as TriggerDelayAdapter::process_run, except that
  // each epoch's `outputs` outputs are written whole: the row process
  // would leave in a cleared one.
  static void process_run(ControlSequenceAdapter& state, const float* in, std::size_t stride, std::span<const float> c,
                          std::size_t epochs, float* out, std::size_t width, std::size_t outputs) noexcept;
};

}  // namespace qz::synth
