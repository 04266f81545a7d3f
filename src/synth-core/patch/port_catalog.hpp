#pragma once
// The port catalogue: every node kind's ordered input and output ports.
// Cables name ports by position; the compiler sizes port buffers from these
// lists and feeds an unconnected input from its declared value.

#include <cstdint>
#include <span>
#include <string_view>

#include "synth-core/patch/node_kind.hpp"

namespace qz::synth {

enum class SignalKind : std::uint8_t {
  audio,
  hz,
  semitones,
  cents,
  db,
  gate,  // logic level; rising edges are events
  unipolar,
  bipolar,
  value,  // unbounded control
  ms,
  per_second,
  db_per_octave,
  q,
};

// What an input reads with no cable connected (0 for outputs).
enum class Unconnected : std::uint8_t {
  zero,
  note_frequency,  // including pitch bend
  note_gate,
  one,
  earlier_input,  // the current value of the input at `forwarded_input`
};

struct PortDescriptor {
  std::string_view name;     // lane ports carry their two-digit lane number
  std::string_view meaning;  // may be empty
  SignalKind signal = SignalKind::audio;
  Unconnected unconnected = Unconnected::zero;
  std::uint8_t forwarded_input = 0;
};

}  // namespace qz::synth
