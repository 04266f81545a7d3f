#pragma once
// The patch compiler's entry: a patch document in, a Program out, or the
// first pass's AdmissionError. The passes built so far run in order: the
// lift of a schema below 27 (the lifted copy is compiled in its place),
// patch admission, node-law assembly, wiring, source transport, the size
// tally, macro binding, the storage plan with the assets' claims, one
// reservation, asset admission and the exact copies; the program
// record is then placed in one shared block paid for by one reservation on
// the budget, when one is given. A failed compilation holds nothing and
// leaves the budget as it was.
//
// Threads: any worker thread (compilation allocates; never on a render
// path). The only shared state is the budget, taken once per compilation.
// Depends on synth-core/patch, dsp-core/memory and dsp-core/memory/shared.

#include <memory>
#include <optional>
#include <vector>
#include <string_view>

#include "base/result.hpp"
#include "dsp-core/memory/shared/shared_backing.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"
#include "synth-core/modular/compile/macros.hpp"
#include "synth-core/modular/compile/node_laws.hpp"
#include "synth-core/modular/compile/program_storage.hpp"
#include "synth-core/modular/compile/transport.hpp"
#include "synth-core/patch/admission_error.hpp"
#include "synth-core/patch/patch.hpp"
#include "synth-core/patch/tally.hpp"
#include "synth-core/tuning/prepared.hpp"

namespace qz::synth {

// What the compiled program holds so far.
struct ProgramRecord {
  DocumentCopy document;                         // the admitted document (lifted to 27 when older)
  PreparedTuning tuning;                         // admitted from the tuning and tuning controls
  NodeLaws nodes;                                // executable nodes in ascending id, wired
  std::vector<std::uint64_t> evaluation;         // node positions, UnitDelays left out
  std::vector<std::uint64_t> unit_delays;        // UnitDelay positions in evaluation order
  std::optional<SourceTransport> transport;      // only when some source is late
  std::vector<ExecutableMacro> macros;           // ascending id
  ProgramSizeTally tally;                        // the size tally with the transport's resources
  AdmittedSources assets;                        // the wavetable, spectral and sample tables
  std::uint64_t widest_inputs = 0;               // the largest input port count of any node
  ProgramStoragePlan storage;                    // what the arrays and the block reserve
  dsp::SynthesisReservation arrays_reservation;  // pays for the arrays; empty without a budget
};

// The compiled patch, immutable: one shared block. Instruments share it by
// retaining the block; the block's reservation returns to the budget after
// the last holder lets go.
class Program {
 public:
  const ProgramRecord& record() const noexcept { return *storage_; }
  [[nodiscard]] dsp::SharedBacking<ProgramRecord> retain_program_storage() const noexcept { return storage_.retain(); }
  std::uint64_t strong_count() const noexcept { return storage_.strong_count(); }

 private:
  friend struct ProgramBuilder;  // in compile.cpp
  explicit Program(dsp::SharedBacking<ProgramRecord> storage) noexcept : storage_(std::move(storage)) {}
  dsp::SharedBacking<ProgramRecord> storage_;
};

namespace compile {
inline constexpr std::uint64_t kReconstructionWords = 8;
inline constexpr std::uint64_t kReconstructionBaseWords = 4;

// The render-rate factor of a quality (1, 2 or 4) and the extra
// reconstruction words it needs (0, 158, 258).
std::uint64_t quality_factor(RenderQuality quality) noexcept;
std::uint64_t reconstruction_extra(RenderQuality quality) noexcept;
// The slots a patch's program and voices need: the starting counts, the
// patch's and each node's tallies, all scaled by the quality factor
// (saturating), then the voice-envelope word and, once for the patch, the
// reconstruction words. The compiler adds the transport's resources.
ProgramSizeTally program_size_tally(const Patch& patch);

// `budget` may be empty: nothing is then reserved or counted. A bank that
// `previous` (the program this one replaces) holds bit for bit is shared
// with it, not built nor charged again.
[[nodiscard]] Result<Program, AdmissionError> compile_patch(const Patch& patch,
                                                            const std::shared_ptr<dsp::SynthesisBudget>& budget,
                                                            const Program* previous = nullptr);
// Reads the patch (Patch::from_json) and compiles it against `budget`.
[[nodiscard]] Result<Program, AdmissionError> compile_json(std::string_view bytes,
                                                           const std::shared_ptr<dsp::SynthesisBudget>& budget);
[[nodiscard]] Result<Program, AdmissionError> compile_json_without_budget(std::string_view bytes);
}  // namespace compile

namespace program_storage {
// Builds the program: `reservation` (empty without a budget) must be the
// plan's total exactly, else the process stops; the block's part is split
// off, the arrays are copied into exactly the rest, and the record goes
// into its shared block.
[[nodiscard]] Result<Program, AdmissionError> reserve(const Patch& patch, PreparedTuning tuning,
                                                      const CompiledParts& parts, const ProgramSizeTally& tally,
                                                      AssetCounts counted, const AdmittedSources& assets,
                                                      const ProgramStoragePlan& plan,
                                                      dsp::SynthesisReservation reservation);
}  // namespace program_storage

}  // namespace qz::synth
