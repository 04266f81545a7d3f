#pragma once
// The comb resonator node: a tuned delay line with a one-pole damping filter
// in its feedback loop, excited by graph audio. The delay memory is sized
// once for the node's lowest fundamental (the compiled layout); every voice
// owns one history of that capacity.
//
// The loop is tuned so that its total phase (integer delay, fractional
// delay weight and the damping filter's lag) is 2 pi at the fundamental for
// positive feedback and pi for negative feedback. The feedback is the signed
// setting, or (decay laws) derived from a 60 dB decay target and clamped to
// the stable bound, which the node reports.
//
// Controls: ratio, transpose, fine tune, feedback or decay target, damping,
// excitation gain, output gain, mix, clear on note. Inputs: audio,
// frequency, transpose, linear FM, feedback, damping, decay and mix offsets,
// reset. Outputs: audio, wet, dry, loop, damped, feedback, actual feedback,
// delay samples, decay limited, tuning frequency.
//
// Built when the voice is built (the history is allocated there); the
// render, refresh, clear and twin copies run on the render thread and
// allocate nothing. Every non-finite intermediate becomes 0, so the loop
// cannot run away.

#include <cstdint>
#include <span>
#include <vector>

#include "synth-core/modular/compile/comb_layout.hpp"
#include "synth-core/patch/enums.hpp"

namespace qz::synth {

// "feedback", "decay_positive", "decay_negative"; fixed when the node is
// built (the patch word is the node kind's mode).
using CombFeedbackLaw = CombMode;

inline constexpr double kCombStableFeedback = 0.999999;

// The seven settings, in order; sanitised each sample.
struct CombSettings {
  double frequency = 440.0;  // Hz
  double feedback = 0.8;     // signed
  double damping = 0.25;
  double decay_ms = 1000.0;
  double excitation_gain = 1.0;
  double output_gain = 1.0;
  double mix = 1.0;  // 0 dry .. 1 resonant

  // Non-finite settings take their defaults, then each is clamped; the
  // frequency to [minimum, rate / 8].
  [[nodiscard]] static CombSettings sanitise(const CombSettings& settings, const CombLayout& layout) noexcept;
  friend bool operator==(const CombSettings&, const CombSettings&) = default;
};

struct CombCoefficients {
  double sample_rate = 0.0;
  double given_frequency = 440.0;  // as passed in, a non-finite one as 440
  double frequency = 440.0;        // sanitised
  std::uint64_t delay = 0;         // N, integer history offset
  double alpha = 0.0;              // fractional delay weight, 0..1
  double feedback = 0.0;           // g, clamped to the stable bound
  double damping = 0.0;            // d
  double decay_ms = 1000.0;
  double decay_factor = 1.0;  // exp(-lambda) per sample
  double unclamped_feedback = 0.0;
  bool feedback_clamped = false;  // a decay law asked for more than the stable bound

  [[nodiscard]] static CombCoefficients derive(const CombLayout& layout, CombFeedbackLaw law,
                                               const CombSettings& settings) noexcept;
  friend bool operator==(const CombCoefficients&, const CombCoefficients&) = default;
};

// The delay memory: capacity frames, zeroed when made. A clear empties it
// (reads treat it as empty) without touching the frames.
struct CombHistory {
  std::vector<double> frames;
  std::uint64_t write_index = 0;  // next frame written
  std::uint64_t filled = 0;       // frames written since the last clear, at most the capacity

  [[nodiscard]] static CombHistory make(std::uint64_t capacity);
  // Frames, write position and count; equal capacities or a fatal stop.
  static void copy_from(CombHistory& twin, const CombHistory& source) noexcept;
  void clear() noexcept {
    write_index = 0;
    filled = 0;
  }
  std::uint64_t capacity() const noexcept { return frames.size(); }
};

struct CombResonator {
  CombLayout layout{};
  CombHistory history{};
  CombSettings settings{};  // the last sanitised settings
  double memory = 0.0;      // the one-pole loop filter's state
  CombCoefficients coefficients{};
  CombFeedbackLaw law = CombFeedbackLaw::feedback;

  // Default settings, their coefficients and a zeroed history (allocates).
  [[nodiscard]] static CombResonator make(const CombLayout& layout, CombFeedbackLaw law);
  // Sanitises and stores the settings, deriving the coefficients again only
  // when the frequency (given or sanitised), feedback, damping or decay
  // changed bit for bit; returns the mix.
  static double refresh(CombResonator& resonator, const CombSettings& settings) noexcept;
};

// The compiled configuration of one comb node.
struct CombConfiguration {
  CombLayout layout{};
  CombFeedbackLaw law = CombFeedbackLaw::feedback;
};

struct CombState;

struct CombNode {
  static constexpr std::size_t kParameters = 9;
  static constexpr std::size_t kInputs = 9;
  static constexpr std::size_t kOutputs = 10;
  static constexpr std::size_t kRetriggerParameter = 8;

  float semitones = 0.0f;  // seen last
  float ratio = 1.0f;      // 2^(semitones / 12)
  CombResonator resonator{};
  bool reset_seen = false;

  // This sample's settings bound from the controls and inputs, the
  // resonator refreshed; returns the mix.
  static double process(CombNode& node, std::span<const float> in, std::span<const float> c) noexcept;
  // One sample: the reset edge, the settings, the loop and its ten outputs.
  static void render(CombNode& node, std::span<const float> in, std::span<const float> c,
                     std::span<float> out) noexcept;
  // The state of one voice's node: built for the configuration (allocates
  // its history), no gate seen, and settled by one settings step with
  // audio 0 and frequency 440 over the controls.
  [[nodiscard]] static CombState prepare(const CombConfiguration& configuration, std::uint8_t node_flag,
                                         std::span<const float> c);
  // The note-start clear: history emptied and the loop filter at rest.
  static void clear(CombNode& node) noexcept;
};

struct CombState {
  CombNode node{};
  std::uint32_t last_gate = 4294967295u;  // no gate seen
  std::uint32_t last_gate_companion = 0;
  std::uint8_t node_flag = 0;
  std::uint8_t history_clear = 0;

  CombState() = default;
  CombState(const CombState&) = default;
  CombState(CombState&&) noexcept = default;
  CombState& operator=(CombState&&) noexcept = default;
  // A twin copy: never reallocates (see CombAdapter::copy_state).
  CombState& operator=(const CombState& source) noexcept;
};

struct CombAdapter {
  // The destination becomes an exact copy of the source, history samples
  // included; histories of different capacity are a fatal stop, never a
  // partial copy.
  static void copy_state(CombState& destination, const CombState& source) noexcept;
};

}  // namespace qz::synth
