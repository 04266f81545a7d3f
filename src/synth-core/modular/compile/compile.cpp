#include "synth-core/modular/compile/compile.hpp"

#include "synth-core/modular/compile/admission.hpp"

namespace qz::synth {

struct ProgramBuilder {
  static Program make(dsp::SharedBacking<ProgramRecord> storage) { return Program(std::move(storage)); }
};

namespace compile {
namespace {

// The tally's starting counts (parameters at 1, value words at the node
// count, routes at the cable count), then the patch's and each node's.
ProgramSizeTally tally(const Patch& patch, const NodeLaws& laws) {
  ProgramSizeTally t;
  t.counters[ProgramSizeTally::kParameters] = 1;
  t.counters[ProgramSizeTally::kValueWords] = laws.nodes.size();
  t.counters[ProgramSizeTally::kRoutes] = patch.cables.size();
  patch.tally_parameters(t);
  for (const NodeSpec& node : patch.nodes) {
    node.tally_parameters(t);
    node.tally_state(t);
  }
  return t;
}

}  // namespace

Result<Program, AdmissionError> compile_patch(const Patch& patch, const std::shared_ptr<dsp::SynthesisBudget>& budget) {
  if (patch.schema_version < kLiftedSchema) {
    // The lifted copy carries schema 27, so this recursion runs once.
    auto lifted = Patch::check_precision_rules(patch);
    if (!lifted) return std::unexpected(std::move(lifted.error()));
    return compile_patch(*lifted, budget);
  }
  auto tuning = patch_admission::admit(patch);
  if (!tuning) return std::unexpected(std::move(tuning.error()));
  auto laws = node_laws::assemble(patch);
  if (!laws) return std::unexpected(std::move(laws.error()));

  dsp::SynthesisReservation reservation;
  if (budget) {
    auto claimed = dsp::SynthesisBudget::reserve(budget, dsp::SharedBacking<ProgramRecord>::layout());
    if (!claimed) return std::unexpected(AdmissionError::from_budget(std::move(claimed.error())));
    reservation = std::move(*claimed);
  }
  ProgramSizeTally counts = tally(patch, *laws);
  ProgramRecord record{patch, std::move(*tuning), std::move(*laws), counts};
  return ProgramBuilder::make(dsp::SharedBacking<ProgramRecord>::from_reservation(std::move(reservation), std::move(record)));
}

Result<Program, AdmissionError> compile_json(std::string_view bytes, const std::shared_ptr<dsp::SynthesisBudget>& budget) {
  auto patch = Patch::from_json(bytes);
  if (!patch) return std::unexpected(std::move(patch.error()));
  return compile_patch(*patch, budget);
}

Result<Program, AdmissionError> compile_json_without_budget(std::string_view bytes) { return compile_json(bytes, nullptr); }

}  // namespace compile
}  // namespace qz::synth
