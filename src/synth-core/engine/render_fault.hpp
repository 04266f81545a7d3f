#pragma once
// A failed frame of a voice's render: which voice (its lane of the
// instrument), which node, in which oversampling sub-step, and the cause
// the node dispatch reported. Only a checked wavetable source can fail;
// the ordinary render loops never see one. Plain value.

#include <cstdint>
#include <optional>

#include "synth-core/modular/runtime/node_dispatch.hpp"

namespace qz::synth {

struct InstrumentRenderFault {
  std::optional<std::uint8_t> voice;
  std::optional<std::uint32_t> node;
  std::optional<std::uint8_t> lane;
  NodeRenderResult cause;
  friend bool operator==(const InstrumentRenderFault&, const InstrumentRenderFault&) = default;
};

}  // namespace qz::synth
