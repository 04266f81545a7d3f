#pragma once
// Building one node row of a voice: the node's parameter storage (one
// smoother per parameter in the planned form, the binary32 values, the
// binary64 values when planned, every smoother marked live), its runtime
// state for its family and its modulation overlay. All of a row's memory is
// made here, on the building thread; the render paths only index it.

#include <cstdint>

#include "synth-core/modular/compile/node_laws.hpp"
#include "synth-core/modular/runtime/node_dispatch.hpp"
#include "synth-core/voice/voice_storage.hpp"

namespace qz::synth {

struct NodeStorage {
  // `node_seed` is the caller's per-voice seed of the node (always odd).
  static NodeStorageRow build_row(const ExecutableNode& node, float sample_rate, std::uint32_t node_seed,
                                  const RowPlan& plan);
  // The runtime state of `node`'s family from its binary32 control values.
  static NodeState build_state(const ExecutableNode& node, NodeFamily family, float sample_rate,
                               std::span<const float> controls, std::uint32_t node_seed) noexcept;
};

}  // namespace qz::synth
