#pragma once
// A voice's flat copy of the program's input wiring, read every sub-step:
// per node its ports, per port its cable terms. Each term keeps its mapping
// in both widths and, under timing storage, how many frames back it reads
// and where its source's delay line starts. Built with the voice; the
// render paths only index it.

#include <cstdint>

#include "synth-core/patch/port_catalog.hpp"

namespace qz::synth {

struct InputTerm {
  float scale = 1.0f;
  float offset = 0.0f;
  std::uint32_t signal = 0;
  std::uint16_t delay = 0;  // frames back; 0 reads the live signal
  std::uint64_t line = 0;   // first history slot of the source's delay line
  double scale64 = 1.0;
  double offset64 = 0.0;
};

struct InputPort {
  std::uint32_t first_term = 0;
  std::uint32_t terms = 0;
  Unconnected unconnected = Unconnected::zero;
  std::uint8_t forwarded = 0;
  std::uint16_t gate_delay = 0;  // an unconnected note-gate port's own delay
};

struct NodeWiring {
  std::uint32_t first_port = 0;
  std::uint32_t ports = 0;
  std::uint32_t first_output = 0;
  std::uint32_t outputs = 0;
  bool external_clock = false;  // a step sequencer's clock input is cabled
};

}  // namespace qz::synth
