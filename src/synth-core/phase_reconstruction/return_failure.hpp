#pragma once
// Where a checked return of the reconstructed signal to the output rate
// failed: the stage of the return chain (its input, four half-band
// decimations, the final return) and the lane of the offending value.

#include <cstdint>
#include <string>
#include <string_view>

namespace qz::synth {

enum class PhaseReturnStage : std::uint8_t { Input, Halfband1, Halfband2, Halfband3, Halfband4, FinalReturn };

struct PhaseReturnFailure {
  PhaseReturnStage stage = PhaseReturnStage::Input;
  std::uint64_t lane = 0;
  friend bool operator==(const PhaseReturnFailure&, const PhaseReturnFailure&) = default;
};

std::string_view variant_name(PhaseReturnStage stage) noexcept;
std::string debug_value(PhaseReturnStage stage);
// "PhaseReturnFailure { stage: Halfband2, lane: 7 }".
std::string debug_value(const PhaseReturnFailure& failure);

}  // namespace qz::synth
