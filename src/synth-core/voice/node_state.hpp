#pragma once
// The state classes of a voice's node rows and the element types of the
// node state arrays that the nodes' own states are made of (unison lane
// records, function segments, partial controls); the storage plan sizes
// each row's state from the kernel state types the row holds.
//
// Arrays whose elements this module fills (segments, partial controls,
// grain slots) are filled from the node's parameters or constants.

#include <array>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "synth-core/kernels/envelope/contour.hpp"
#include "synth-core/kernels/envelope/mseg.hpp"
#include "synth-core/kernels/oscillator/basic_oscillator.hpp"
#include "synth-core/kernels/sequencer/control_sequence.hpp"
#include "synth-core/kernels/sync/wave_block.hpp"
#include "synth-core/kernels/trigger_delay/lanes.hpp"
#include "synth-core/modular/compile/comb_layout.hpp"
#include "synth-core/modular/nodes/comb_resonator.hpp"
#include "synth-core/modular/nodes/grain_cloud.hpp"
#include "synth-core/modular/nodes/noise_rng.hpp"
#include "synth-core/patch/shape.hpp"

namespace qz::synth {

// The state classes of the storage plan, in code order.
enum class StateClass : std::uint8_t {
  oscillator = 0,
  sync_oscillator = 1,
  multi_wave = 2,
  wavefolder = 3,
  comb = 4,
  fm_legacy = 5,
  fm_numerics = 6,
  additive = 7,
  wavetable = 8,
  lfo = 9,
  envelope = 10,
  filter = 11,
  state_variable = 12,
  ladder = 13,
  ladder_numerics = 14,
  state_variable_numerics = 15,
  filter_bank = 16,
  noise = 17,
  colored_noise = 18,
  sample_hold = 19,
  sample_hold_bank = 20,
  slew = 21,
  step_sequencer = 22,
  musical_clock = 23,
  sequential_switch = 24,
  control_sequencer = 25,
  trigger_delay = 26,
  unit_delay = 27,
  wide_control = 28,
  stateless = 29,
  contour_envelope = 30,
  function_generator = 31,
  function_generator_numerics = 32,
  spectral_morph = 33,
  sample_player = 34,
  granular = 35,
  unison = 36,
};

// The pieces of a reconstructed or moment source's state, as the plan
// counts them (the sources hold their own states).
struct ReconstructedSourcePart {};

// One oscillator of a unison node (a lane of the node): its spread
// position, its detune and pan caches with their ratio and gains, and its
// basic oscillator.
struct UnisonVoice {
  double spread_position = 0.0;  // 2i / (n - 1) - 1 for oscillator i of n, 0 for one
  double detune_cents = 0.0;     // the caches start empty (all bits set)
  double detune_ratio = 1.0;
  double pan = 0.0;
  double left_gain = 1.0;
  double right_gain = 1.0;
  Oscillator oscillator{};

  // Oscillator i of n at `sample_rate` (8000 when not finite or not above
  // it) with waveform `mode`.
  static UnisonVoice make(float sample_rate, std::uint8_t mode, std::uint64_t i, std::uint64_t n) noexcept;
};

// The function generator node: its segment count and its engine.
struct FunctionGeneratorState {
  std::uint64_t segment_count = 0;
  MsegEngine engine{};
};

// One additive partial's control block: a cleared word and the partial's
// contour, idle.
struct PartialControl {
  std::uint64_t word = 0;
  ContourState contour{};
  friend bool operator==(const PartialControl&, const PartialControl&) = default;
};

}  // namespace qz::synth
