#pragma once
// Program storage: counts every heap block of the document copy, of the
// compiled layout (the
// wired node records with their nested arrays, the evaluation order, the
// UnitDelay list, the executable macros) and of the timing storage, plus
// the program's own shared block; then builds the program so that it
// consumes exactly that count from its reservation. A reservation that
// differs from the plan is a broken invariant and stops the process.
// Any worker thread. Depends on dsp-core/memory and the compiler passes.

#include <optional>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"
#include "synth-core/modular/compile/document_copy.hpp"
#include "synth-core/modular/compile/macros.hpp"
#include "synth-core/modular/compile/source_assets.hpp"
#include "synth-core/modular/compile/transport.hpp"
#include "synth-core/modular/compile/wiring.hpp"

namespace qz::synth {

// What the passes after admission hand to storage.
struct CompiledParts {
  WiredGraph graph;
  std::optional<SourceTransport> transport;
  std::vector<ExecutableMacro> macros;
};

struct ProgramStoragePlan {
  dsp::StorageSize document;  // the document copy
  dsp::StorageSize compiled_layout;
  dsp::StorageSize timing;        // zero without timing storage
  dsp::StorageSize asset_tables;  // one shared reference per admitted asset
  dsp::StorageSize arrays;        // document + compiled layout + timing + asset tables
  dsp::StorageSize record;        // the program's own shared block
  dsp::StorageSize total;         // arrays + record
  friend bool operator==(const ProgramStoragePlan&, const ProgramStoragePlan&) = default;
};

namespace program_storage {
// `record` is the size of the shared block that will hold the program.
// The asset tables are sized from the counts of admitted wavetable banks,
// spectra and samples.
struct AssetCounts {
  std::uint64_t wavetables = 0;
  std::uint64_t spectra = 0;
  std::uint64_t samples = 0;
};
[[nodiscard]] Result<ProgramStoragePlan, dsp::StorageLayoutError> plan(const Patch& patch, const CompiledParts& parts,
                                                                       AssetCounts assets, dsp::StorageSize record);
// The parts copied into storage of exactly the planned arrays, in the order
// compiled layout, then timing storage.
CompiledParts copy_exact(const CompiledParts& parts);
// The asset tables, each entry one more strong reference; the planned
// counts must equal the admitted ones.
AdmittedSources copy_asset_tables(AssetCounts planned, const AdmittedSources& admitted);
}  // namespace program_storage

}  // namespace qz::synth
