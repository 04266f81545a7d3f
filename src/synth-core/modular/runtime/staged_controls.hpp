#pragma once
// What the checked render path hands a node step besides its ports: the
// frame's work tally, which the checked sources add their work to, and the
// slot where a failing node leaves its cause for the voice's fault record.
// One frame of one voice, on the render thread.

#include "synth-core/engine/staged_work.hpp"
#include "synth-core/modular/compile/law_matching.hpp"

namespace qz::synth {

struct StagedControls {
  StagedWork* work = nullptr;
  InstrumentRenderFault::Cause cause = InstrumentRenderFault::NonfiniteSample{};
};

}  // namespace qz::synth
