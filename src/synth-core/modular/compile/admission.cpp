/*
 * Decides whether a patch is admitted and, if so, returns its prepared tuning. `admit` runs its
 * checks in a fixed order and returns the first error, so a patch with several faults reports just
 * one. `check_schema_semantics` refuses features newer than the schema version the patch declares,
 * and `check_limits` holds the version and the sizes to their ranges. The patch is passed by const
 * reference throughout.
 */
#include "synth-core/modular/compile/admission.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace qz::synth::patch_admission {
namespace {

using Rule = Result<void, AdmissionError>;

Rule refuse(std::string text) { return std::unexpected(AdmissionError::invalid(std::move(text))); }

template <class Pred>
bool any_node(const Patch& patch, Pred&& pred) {
  return std::any_of(patch.nodes.begin(), patch.nodes.end(), pred);
}

// The first schema that knows a phase-source law.
std::uint32_t minimum_schema(PhaseSourceLaw law) noexcept {
  // Leaving out a default case lets the compiler warn when a new law has no entry here. A value
  // outside the enumerators falls through to 1.
  switch (law) {
    case PhaseSourceLaw::legacy_point: return 1;
    case PhaseSourceLaw::reconstructed20: return 32;
    case PhaseSourceLaw::moment20: return 33;
  }
  return 1;
}

}  // namespace

// The tests run mostly from the newest feature to the oldest, so the first refusal tends to name
// the highest version needed: schema 35 with both binary64 signals and an accurate envelope is
// told about 39, not 36.
Result<void, AdmissionError> check_schema_semantics(const Patch& patch) {
  const std::uint32_t schema = patch.schema_version;
  if (patch.signal_precision == Precision::binary64 && schema <= 38) {
    return refuse("schema before 39 cannot contain binary64 graph signal semantics");
  }
  // The version is tested first, so newer patches skip the walk over the nodes.
  if (schema <= 37 &&
      any_node(patch, [](const NodeSpec& n) { return n.oscillator_tuning_law != Precision::legacy_f32; })) {
    return refuse("schema before 38 cannot contain binary64 oscillator tuning semantics");
  }
  if (schema <= 36 &&
      any_node(patch, [](const NodeSpec& n) { return n.oscillator_phase_law != PhaseLaw::legacy_f32; })) {
    return refuse("schema before 37 cannot contain accurate oscillator phase semantics");
  }
  // An envelope law is set in two places, for the patch's voice and on each node, and either one
  // is enough to refuse.
  if (schema <= 35 && (patch.voice_envelope_law != EnvelopeLaw::legacy_f32 ||
                       any_node(patch, [](const NodeSpec& n) { return n.envelope_law != EnvelopeLaw::legacy_f32; }))) {
    return refuse("schema before 36 cannot contain accurate ADSR envelope semantics");
  }
  if (schema <= 34 && any_node(patch, [](const NodeSpec& n) { return n.lfo_phase_law != PhaseLaw::legacy_f32; })) {
    return refuse("schema before 35 cannot contain accurate LFO phase semantics");
  }
  if (schema <= 31 &&
      any_node(patch, [](const NodeSpec& n) { return n.phase_source_law != PhaseSourceLaw::legacy_point; })) {
    return refuse("schema before 32 cannot contain phase-source reconstruction semantics");
  }
  if (schema < 31 && any_node(patch, [](const NodeSpec& n) { return n.sync_filter.has_value(); })) {
    return refuse("schema before 31 cannot contain source-filter semantics");
  }
  if (schema < 30 && std::any_of(patch.samples.begin(), patch.samples.end(),
                                 [](const SampleSpec& s) { return s.reduction != SampleReduction::ordered_f64; })) {
    return refuse("schema before 30 cannot contain balanced sample-reduction semantics");
  }
  // Looks at identities, not at how many macros there are; `check_limits` bounds the count.
  if (schema < 29 &&
      std::any_of(patch.macros.begin(), patch.macros.end(), [](const MacroSpec& m) { return m.id >= 8; })) {
    return refuse("schema before 29 cannot contain wide macro identities");
  }
  if (schema < 28 && any_node(patch, [](const NodeSpec& n) { return n.stochastic_identity.has_value(); })) {
    return refuse("schema before 28 cannot contain stochastic-origin semantics");
  }
  // Catches what the single cut at 32 above lets through: `moment20` needs 33, so a patch at
  // schema 32 passes there and is refused here, while `reconstructed20` passes both.
  if (any_node(patch, [schema](const NodeSpec& n) { return schema < minimum_schema(n.phase_source_law); })) {
    return refuse("patch schema predates its phase-source reconstruction law");
  }
  if (patch.control_memory) {
    if (schema < 34) return refuse("schema before 34 cannot contain global control memory");
    if (!control_memory::validate(*patch.control_memory)) return refuse("invalid inactive global control memory");
  }
  return {};
}

Result<void, AdmissionError> check_limits(const Patch& patch) {
  if (auto r = Patch::check_schema_range(patch.schema_version, kLiftedSchema); !r) return r;
  if (patch.name.size() > kMaxNameBytes) return refuse("name exceeds 128 bytes");
  // A patch without nodes is refused, but one without cables is within the limits.
  if (patch.nodes.size() < kMinNodes || patch.nodes.size() > kMaxNodes || patch.cables.size() > kMaxCables) {
    return refuse("expected 1..=128 nodes and at most 512 cables");
  }
  if (patch.macros.size() > kMaxMacros) return refuse("at most 8 macros");
  return {};
}

// The schema range is not tested until `check_limits`, so `check_schema_semantics` may meet a
// version outside it. A patch of legacy nodes at schema 0 is refused there, because 0 is below the
// minimum of 1.
Result<PreparedTuning, AdmissionError> admit(const Patch& patch) {
  if (auto r = patch.check_binary64_rules(); !r) return std::unexpected(std::move(r.error()));
  if (auto r = patch.check_binary64_parameters(); !r) return std::unexpected(std::move(r.error()));
  if (auto r = check_schema_semantics(patch); !r) return std::unexpected(std::move(r.error()));
  if (auto r = check_limits(patch); !r) return std::unexpected(std::move(r.error()));
  if (auto r = voice_config::validate(patch.voice); !r) return std::unexpected(std::move(r.error()));
  // `is_monophonic` must stay on the left, since it guards the access through `monophonic`.
  if (patch.play_mode.is_monophonic() && !Glide::validate(patch.play_mode.monophonic->glide)) {
    return std::unexpected(AdmissionError::invalid("invalid monophonic glide controls"));
  }
  if (auto r = TuningControls::validate(patch.tuning_controls); !r) {
    return std::unexpected(AdmissionError::tuning_error(std::move(r.error())));
  }
  // Kept, unlike the results before it, because its value is what `admit` returns at the end.
  auto tuning = TuningSpec::validate(patch.tuning);
  if (!tuning) return std::unexpected(AdmissionError::tuning_error(std::move(tuning.error())));

  std::vector<NodeId> ids;
  ids.reserve(patch.nodes.size());
  for (const NodeSpec& node : patch.nodes) ids.push_back(node.id);
  // Sorting a copy puts equal identities side by side and leaves the node order in the patch
  // alone: 7, 3, 7 becomes 3, 7, 7, and the neighbours match.
  std::sort(ids.begin(), ids.end());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
    return std::unexpected(AdmissionError::invalid("duplicate node identity"));
  }
  return std::move(*tuning);
}

}  // namespace qz::synth::patch_admission
