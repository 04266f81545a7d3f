/*
 * Drives the passes that turn a patch into a Program and joins their results. compile_patch gives
 * each pass the products of earlier ones and returns at the first error, so a later pass can rely
 * on what came before. Sizes are settled before the final copies: the program's planned total and
 * the assets' missing part are claimed together, then split. program_storage::reserve spends the
 * program's part on the record's block and its arrays. The JSON entries parse first and then
 * follow the same path.
 */
#include "synth-core/modular/compile/compile.hpp"

#include <algorithm>
#include <limits>

#include "base/check.hpp"
#include "synth-core/modular/compile/admission.hpp"
#include "synth-core/modular/compile/shared_banks.hpp"
#include "synth-core/modular/compile/wiring.hpp"

namespace qz::synth {

// Program's constructor is private and this struct is its friend, so code here can wrap a finished
// block without opening the constructor to other callers.
struct ProgramBuilder {
  static Program make(dsp::SharedBacking<ProgramRecord> storage) { return Program(std::move(storage)); }
};

namespace compile {

std::uint64_t quality_factor(RenderQuality quality) noexcept {
  switch (quality) {
    case RenderQuality::x1: return 1;
    case RenderQuality::x2: return 2;
    case RenderQuality::x4: return 4;
  }
  QZ_UNREACHABLE("render quality");
}

std::uint64_t reconstruction_extra(RenderQuality quality) noexcept {
  switch (quality) {
    case RenderQuality::x1: return 0;
    case RenderQuality::x2: return 158;
    case RenderQuality::x4: return 258;
  }
  QZ_UNREACHABLE("render quality");
}

// The order of the steps matters. Counts that grow with the render rate are gathered first and
// scaled together; the envelope word and the reconstruction words are added afterwards, so the
// quality factor does not multiply them again.
ProgramSizeTally program_size_tally(const Patch& patch) {
  ProgramSizeTally t;
  t.counters[ProgramSizeTally::kParameters] = 1;
  t.counters[ProgramSizeTally::kValueWords] = patch.nodes.size();
  t.counters[ProgramSizeTally::kRoutes] = patch.cables.size();
  patch.tally_parameters(t);
  for (const NodeSpec& node : patch.nodes) {
    node.tally_parameters(t);
    node.tally_state(t);
  }
  const std::uint64_t factor = quality_factor(patch.quality);
  for (std::uint64_t& c : t.counters) {
    // Dividing the maximum by the factor tests for overflow without causing it. At x4, a counter
    // above a quarter of the 64-bit maximum becomes the maximum instead of wrapping to a small
    // number.
    c = c > std::numeric_limits<std::uint64_t>::max() / factor ? std::numeric_limits<std::uint64_t>::max() : c * factor;
  }
  std::uint64_t& words = t.counters[ProgramSizeTally::kValueWords];
  if (patch.voice_envelope_law != EnvelopeLaw::legacy_f32) words += 1;
  // One node with a law other than legacy_point is enough, and further such nodes add nothing
  // here, because the words are counted once for the patch.
  const bool reconstructed = std::any_of(patch.nodes.begin(), patch.nodes.end(), [](const NodeSpec& n) {
    return n.phase_source_law != PhaseSourceLaw::legacy_point;
  });
  // The sum is 8 * 1 + 0 + 4 = 12 words at x1, 8 * 2 + 158 + 4 = 178 at x2 and 8 * 4 + 258 + 4 =
  // 294 at x4.
  if (reconstructed)
    words += kReconstructionWords * factor + reconstruction_extra(patch.quality) + kReconstructionBaseWords;
  return t;
}

Result<Program, AdmissionError> compile_patch(const Patch& patch, const std::shared_ptr<dsp::SynthesisBudget>& budget,
                                              const Program* previous) {
  if (patch.schema_version < kLiftedSchema) {
    // The lifted copy carries schema 27, so this recursion runs once.
    auto lifted = Patch::check_precision_rules(patch);
    if (!lifted) return std::unexpected(std::move(lifted.error()));
    return compile_patch(*lifted, budget, previous);
  }
  auto tuning = patch_admission::admit(patch);
  if (!tuning) return std::unexpected(std::move(tuning.error()));
  // Without a previous program the view is empty, so there is no bank to share.
  const PreviousBanks banks = previous ? shared_banks::view(*previous) : PreviousBanks{};
  auto laws = node_laws::assemble(patch);
  if (!laws) return std::unexpected(std::move(laws.error()));
  auto wired = wiring::bind_modulation(patch, std::move(*laws));
  if (!wired) return std::unexpected(std::move(wired.error()));
  auto transport = source_transport::align(*wired);
  if (!transport) return std::unexpected(std::move(transport.error()));
  ProgramSizeTally counts = program_size_tally(patch);
  // The outer result says whether alignment succeeded; the inner optional says whether a transport
  // is needed at all. Its resources are scaled here because program_size_tally has already applied
  // the factor to its own counts.
  if (*transport) {
    counts.counters[ProgramSizeTally::kValueWords] += (*transport)->resource_count() * quality_factor(patch.quality);
  }
  // Macros are bound against the wired nodes, so this must come before wired is moved into parts
  // below.
  auto macros = macro_binding::bind(patch, wired->nodes);
  if (!macros) return std::unexpected(std::move(macros.error()));

  // With a budget the assets are claimed now and built in their part of
  // the one reservation; without one they are prepared directly.
  std::optional<SourceClaims> claims;
  program_storage::AssetCounts counted;
  if (budget) {
    auto made = claims::source(patch, banks);
    if (!made) return std::unexpected(std::move(made.error()));
    claims = std::move(*made);
    // The counts come from the claims when there is a budget and straight from the patch
    // otherwise. The same numbers go to the plan and to the table copies in reserve, so the two
    // agree on the table sizes.
    counted = {claims->wavetables.size(), claims->spectra.size(), claims->samples.size()};
  } else {
    counted = {patch.wavetables.size(), patch.spectra.size(), patch.samples.size()};
  }

  const CompiledParts parts{std::move(*wired), std::move(*transport), std::move(*macros)};
  auto plan = program_storage::plan(patch, parts, counted, dsp::SharedBacking<ProgramRecord>::layout());
  if (!plan) return std::unexpected(AdmissionError::layout(plan.error()));

  // One claim for program and assets; the assets' part is split off and
  // admitted, the rest pays for the program.
  dsp::SynthesisReservation program_part;
  dsp::SynthesisReservation asset_part;
  if (budget) {
    // Only the missing part of the assets is added to the program's total, so a bank shared with
    // the previous program is not paid for twice. The checked addition reports an overflow as a
    // layout error before the budget is touched.
    auto required = dsp::StorageSize::plus(plan->total, claims->missing);
    if (!required) return std::unexpected(AdmissionError::layout(required.error()));
    auto claimed = dsp::SynthesisBudget::reserve(budget, *required);
    if (!claimed) return std::unexpected(AdmissionError::from_budget(std::move(claimed.error())));
    // Taking the assets' part leaves the rest in claimed, which should be exactly plan->total;
    // reserve checks that equality. Both parts are owned by locals until they are handed on.
    auto assets = claimed->take(claims->missing);
    if (!assets) return std::unexpected(AdmissionError::layout(dsp::StorageLayoutError::InvalidShape));
    asset_part = std::move(*assets);
    program_part = std::move(*claimed);
  }
  // claims is filled exactly when a budget is given, so it is dereferenced only on that branch.
  auto admitted = budget ? claims::admission(*claims, std::move(asset_part)) : claims::unbudgeted(patch, banks);
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  return program_storage::reserve(patch, std::move(*tuning), parts, counts, counted, *admitted, *plan,
                                  std::move(program_part));
}

}  // namespace compile

namespace program_storage {

Result<Program, AdmissionError> reserve(const Patch& patch, PreparedTuning tuning, const CompiledParts& parts,
                                        const ProgramSizeTally& tally, AssetCounts counted,
                                        const AdmittedSources& assets, const ProgramStoragePlan& plan,
                                        dsp::SynthesisReservation reservation) {
  dsp::SynthesisReservation block;
  // An empty reservation stands for compiling without a budget. Then block stays empty too and the
  // size checks are skipped.
  if (!reservation.empty()) {
    QZ_CHECK(reservation.size() == plan.total,
             "complete Program reservation: StorageSize { bytes: %llu, allocations: %llu } != StorageSize { bytes: "
             "%llu, allocations: %llu }",
             static_cast<unsigned long long>(reservation.bytes()),
             static_cast<unsigned long long>(reservation.allocations()),
             static_cast<unsigned long long>(plan.total.bytes),
             static_cast<unsigned long long>(plan.total.allocations));
    // After this the reservation holds only the arrays' share. It later moves into the record,
    // which keeps that share claimed for as long as the arrays live.
    auto part = reservation.take(plan.record);
    if (!part) return std::unexpected(AdmissionError::layout(dsp::StorageLayoutError::InvalidShape));
    block = std::move(*part);
    QZ_CHECK(reservation.size() == plan.arrays, "complete Program arrays reservation");
  }
  // In order: compiled layout and timing storage, the document, the asset
  // tables.
  CompiledParts copied = copy_exact(parts);
  DocumentCopy document = document_copy::copy_exact(patch);
  AdmittedSources tables = copy_asset_tables(counted, assets);
  // The widest node must be found before copied.graph.nodes is moved into the record below;
  // afterwards the loop would have no nodes to rely on.
  std::uint64_t widest = 0;
  for (const ExecutableNode& node : copied.graph.nodes.nodes)
    widest = std::max<std::uint64_t>(widest, node.inputs.size());
  // This is aggregate initialisation, so the values must stay in the order in which ProgramRecord
  // declares its fields. Swapping the two position lists, which share a type, would still compile.
  ProgramRecord record{std::move(document),
                       std::move(tuning),
                       std::move(copied.graph.nodes),
                       std::move(copied.graph.evaluation),
                       std::move(copied.graph.unit_delays),
                       std::move(copied.transport),
                       std::move(copied.macros),
                       tally,
                       std::move(tables),
                       widest,
                       plan,
                       std::move(reservation)};
  return ProgramBuilder::make(dsp::SharedBacking<ProgramRecord>::from_reservation(std::move(block), std::move(record)));
}

}  // namespace program_storage

namespace compile {

Result<Program, AdmissionError> compile_json(std::string_view bytes,
                                             const std::shared_ptr<dsp::SynthesisBudget>& budget) {
  auto patch = Patch::from_json(bytes);
  if (!patch) return std::unexpected(std::move(patch.error()));
  // No previous program is passed, so a patch compiled from text shares no banks with an earlier
  // one.
  return compile_patch(*patch, budget);
}

Result<Program, AdmissionError> compile_json_without_budget(std::string_view bytes) {
  return compile_json(bytes, nullptr);
}

}  // namespace compile
}  // namespace qz::synth
