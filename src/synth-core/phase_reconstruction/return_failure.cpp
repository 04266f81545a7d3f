/*
 * Turns a return failure and its stage into text: the struct printer passes the stage and the lane
 * to base::DebugStruct, and the stage printer copies the name that variant_name picks in a switch.
 */
#include "synth-core/phase_reconstruction/return_failure.hpp"

#include "base/check.hpp"
#include "base/text.hpp"

namespace qz::synth {

std::string_view variant_name(PhaseReturnStage stage) noexcept {
  switch (stage) {
    case PhaseReturnStage::Input: return "Input";
    case PhaseReturnStage::Halfband1: return "Halfband1";
    case PhaseReturnStage::Halfband2: return "Halfband2";
    case PhaseReturnStage::Halfband3: return "Halfband3";
    case PhaseReturnStage::Halfband4: return "Halfband4";
    case PhaseReturnStage::FinalReturn: return "FinalReturn";
  }
  // Every enumerator returns inside the switch, so only a value outside the six can arrive here.
  QZ_UNREACHABLE("phase return stage");
}

std::string debug_value(PhaseReturnStage stage) { return std::string(variant_name(stage)); }

std::string debug_value(const PhaseReturnFailure& failure) {
  return base::DebugStruct("PhaseReturnFailure").field("stage", failure.stage).field("lane", failure.lane).finish();
}

}  // namespace qz::synth
