#pragma once
// Small shared rules of the compiled graph: when two compiled node laws
// count as the same (a voice's storage rows and a checkpoint twin are
// matched by it), the count of nodes that carry the output law, and the
// diagnostic forms of a render fault and of a tagged precision value. Pure
// functions; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "synth-core/modular/compile/phase_diagnostics.hpp"
#include "synth-core/wavetable/reconstruction/storage/plan.hpp"

namespace qz::synth {

// A compiled node law: its kind and payload. Kind 5 keeps a 16-bit field
// in the place of `b` and the byte after it.
struct NodeLaw {
  static constexpr std::uint8_t kOutputKind = 32;
  std::uint8_t kind = 0;
  std::uint8_t a = 0;
  std::uint8_t b = 0;
  std::uint16_t wide = 0;  // kind 5
  std::uint32_t c = 0;

  // Equal kinds, then the payload fields that identify a law of that kind.
  static bool matches(const NodeLaw& x, const NodeLaw& y) noexcept;
};

namespace node_laws {
// How many of `laws` match the output law.
std::uint64_t count_output(std::span<const NodeLaw> laws) noexcept;
}  // namespace node_laws

// Why an instrument stopped rendering a voice's node.
struct InstrumentRenderFault {
  enum class SourceProgram : std::uint8_t { EventCapacity, ExternalCommand, CursorCommit };
  struct NonfiniteSample {
    friend bool operator==(NonfiniteSample, NonfiniteSample) = default;
  };
  struct WorkOverflow {
    friend bool operator==(WorkOverflow, WorkOverflow) = default;
  };
  struct SourceRejected {
    friend bool operator==(SourceRejected, SourceRejected) = default;
  };
  using Cause = std::variant<PhaseReconstructionError, MixturePreparationError, NonfiniteSample, WorkOverflow,
                             SourceRejected, SourceProgram>;

  std::optional<std::uint8_t> voice;
  std::optional<std::uint32_t> node;
  std::optional<std::uint8_t> lane;
  Cause cause = NonfiniteSample{};

  // "InstrumentRenderFault { voice: Some(3), node: None, lane: Some(0),
  // cause: WavetablePreparation(TaylorPreparation) }".
  static std::string fmt_debug(const InstrumentRenderFault& fault);
  friend bool operator==(const InstrumentRenderFault&, const InstrumentRenderFault&) = default;
};

// A value in the precision it was given.
struct PrecisionValue {
  std::variant<float, double> value;
};
// "Binary32(0.5)", "Binary64(0.1)".
std::string debug_value(const PrecisionValue& value);

}  // namespace qz::synth
