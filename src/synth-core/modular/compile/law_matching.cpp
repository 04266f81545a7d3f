/*
 * Compares compiled node laws by the payload fields that matter for their kind, counts output laws
 * through the same comparison, and builds the debug texts of render faults and precision values. A
 * fault's text starts from its cause: the active variant alternative becomes a finished string,
 * which then passes through the record builder in a small wrapper. No state is kept between calls.
 */
#include "synth-core/modular/compile/law_matching.hpp"

#include "base/check.hpp"
#include "base/text.hpp"

namespace qz::synth {

// A kind without a case matches on the kind alone, so {13, 1, 2, 3, 4} equals {13, 9, 8, 7, 6}. A
// new kind whose payload matters needs its own case, or all its laws compare equal.
bool NodeLaw::matches(const NodeLaw& x, const NodeLaw& y) noexcept {
  if (x.kind != y.kind) return false;
  switch (x.kind) {
    case 1:
    case 2:
    case 8:
    case 10:
    case 12:
    case 14:
    case 18:
    case 20:
    case 21:
    case 23:
    case 24:
    case 25:
    case 28:
    case 29: return x.a == y.a;
    case 5: return x.wide == y.wide && x.a == y.a;
    case 6:
    case 34: return x.a == y.a && x.b == y.b;
    case 35: return x.a == y.a && x.c == y.c && x.b == y.b;
    case 9:
    case 36: return x.c == y.c;
    case 37: return x.a == y.a && x.c == y.c;
    default: return true;
  }
}

namespace node_laws {

std::uint64_t count_output(std::span<const NodeLaw> laws) noexcept {
  // Kind 32 has no case in matches(), so the zero payload of this probe does not count and {32, 9}
  // is found too.
  const NodeLaw output{NodeLaw::kOutputKind};
  std::uint64_t n = 0;
  for (const NodeLaw& law : laws) n += NodeLaw::matches(law, output) ? 1 : 0;
  return n;
}

}  // namespace node_laws

namespace {

std::string cause_text(const InstrumentRenderFault::Cause& cause) {
  using F = InstrumentRenderFault;
  // The visitor needs a lambda that accepts each alternative of Cause, so a new cause must get its
  // text here.
  return std::visit(base::Overloaded{
                        [](const PhaseReconstructionError& e) { return base::DebugTuple("Phase").field(e).finish(); },
                        [](MixturePreparationError e) { return "WavetablePreparation(" + std::string(name(e)) + ")"; },
                        [](F::NonfiniteSample) { return std::string("NonfiniteSample"); },
                        [](F::WorkOverflow) { return std::string("WorkOverflow"); },
                        [](F::SourceRejected) { return std::string("SourceRejected"); },
                        [](F::SourceProgram p) {
                          // Indexed by the enumerator's value, so the order must follow the
                          // declaration of SourceProgram: CursorCommit is 2 and takes the third
                          // name.
                          constexpr const char* kNames[] = {"EventCapacity", "ExternalCommand", "CursorCommit"};
                          return "SourceProgram(" + std::string(kNames[static_cast<std::size_t>(p)]) + ")";
                        },
                    },
                    cause);
}

// Lets the record builder quote the cause as it is.
struct Quoted {
  std::string text;
};
std::string debug_value(const Quoted& q) { return q.text; }

}  // namespace

std::string InstrumentRenderFault::fmt_debug(const InstrumentRenderFault& fault) {
  return base::DebugStruct("InstrumentRenderFault")
      .field("voice", fault.voice)
      .field("node", fault.node)
      .field("lane", fault.lane)
      .field("cause", Quoted{cause_text(fault.cause)})
      .finish();
}

std::string debug_value(const PrecisionValue& value) {
  // The tag follows the stored type, not the number: 0.5 held as a float is Binary32, held as a
  // double Binary64.
  return std::visit(base::Overloaded{
                        [](float v) { return base::DebugTuple("Binary32").field(v).finish(); },
                        [](double v) { return base::DebugTuple("Binary64").field(v).finish(); },
                    },
                    value.value);
}

}  // namespace qz::synth
