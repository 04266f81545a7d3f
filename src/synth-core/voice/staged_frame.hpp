#pragma once
// One frame of the checked staged render across the voice engine: the
// context handed to every voice in turn (the fault slot, the frame's work
// tally and sum, the per-lane outputs) and the step for one voice. A voice
// after a fault is skipped; lane i is the i-th voice of the engine. Render
// thread; nothing allocates.

#include <array>
#include <cstddef>
#include <optional>

#include "synth-core/engine/render_fault.hpp"
#include "synth-core/engine/staged_work.hpp"

namespace qz::synth {

class ModularVoice;

inline constexpr std::size_t kStagedLanes = 64;

struct StagedLane {
  float left = 0.0f;
  float right = 0.0f;
};

struct StagedFrameContext {
  std::optional<InstrumentRenderFault> fault;
  StagedWork* work = nullptr;
  float sum_left = 0.0f;
  float sum_right = 0.0f;
  std::array<StagedLane, kStagedLanes>* lane_output = nullptr;
  std::array<bool, kStagedLanes>* lane_active = nullptr;
  bool recording_lanes = false;
  std::size_t voice = 0;
};

namespace block_render {
// Renders `voice` for one frame into the context (nothing after a fault):
// a sounding voice adds its pair to the frame sum and, when lanes are
// recorded, to its lane; a fault is kept with the voice's index.
void render_staged_voice(ModularVoice& voice, StagedFrameContext& context) noexcept;
}  // namespace block_render

}  // namespace qz::synth
