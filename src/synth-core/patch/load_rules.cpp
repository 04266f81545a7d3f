#include "synth-core/patch/patch.hpp"

namespace qz::synth {

// A number that cannot be written back (a binary32 beyond its range reads
// as an infinity) would make the patch impossible to save: it is refused
// here, naming the field. The precision rules, schema gates and schema
// migration join this step once they are built.
Result<Patch, AdmissionError> Patch::check_precision_rules(Patch patch) {
  if (auto field = patch.non_finite_field()) return std::unexpected(AdmissionError::invalid("non-finite value in " + *field));
  return patch;
}

}  // namespace qz::synth
