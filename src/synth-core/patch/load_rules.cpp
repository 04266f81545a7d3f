#include "synth-core/patch/patch.hpp"

namespace qz::synth {

// The precision rules, schema gates and schema migration are applied here
// once they are built; until then a read patch passes unchanged.
Result<Patch, AdmissionError> Patch::check_precision_rules(Patch patch) { return patch; }

}  // namespace qz::synth
