/*
 * Builds the precomputed parts of a wavetable reconstruction from a harmonic template: Taylor
 * records, an enclosing interval per frame, and moment trees. Each part has a planning step that
 * adds up its storage with overflow checks, and a build step that refuses data of another shape
 * than planned. WavetableReconstruction::build runs the parts in turn, gathers them into one value
 * and lets certify_bounds reduce them to error maxima. The value is shared only after those maxima
 * prove finite. Leases for the memory come in at build, and a failure there releases them.
 */
#include "synth-core/wavetable/reconstruction/reconstruction.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp-core/reconstruction/mixture_terms.hpp"

namespace qz::synth {
namespace {

namespace iv = dsp::interval;

// Not-a-number compares false and is skipped, while infinity is kept, so an infinite bound still
// reaches the admissible check.
void keep_largest(double& largest, double value) noexcept {
  if (value > largest) largest = value;
}

bool admissible(double bound) noexcept { return std::isfinite(bound) && bound >= 0.0; }

double distance(const TaylorRecord& a, const TaylorRecord& b) noexcept {
  return dsp::WavetableReconstruction::sequence_distance_bound(a.coefficients, b.coefficients);
}

// 493/315 as its binary64 bracket.
constexpr dsp::RealInterval kCoreWeight{1.5650793650793648, 1.5650793650793653};

using dsp::StorageLayoutError;
using dsp::StorageSize;
using Layout = Result<StorageSize, StorageLayoutError>;

// 2047 + 1 is 2048, a power of two, so the largest limit also meets the shape rule of the reader
// tables.
constexpr std::uint64_t kMaxHarmonics = 2047;

// Adds `part` to `total`; false (with `error` set) when either failed.
bool accumulate(StorageSize& total, const Layout& part, StorageLayoutError& error) noexcept {
  // On either failure `total` keeps its old value, and `error` is written only then.
  if (!part) {
    error = part.error();
    return false;
  }
  auto sum = StorageSize::plus(total, *part);
  if (!sum) {
    error = sum.error();
    return false;
  }
  total = *sum;
  return true;
}

// Per level an array of F records of `record` bytes and, per frame, an
// array of `per_frame(level)` elements of `element` bytes.
template <class PerFrame>
Layout nested_arrays(std::span<const ReconstructionShape> levels, std::uint64_t level_record, std::uint64_t record,
                     std::uint64_t element, PerFrame per_frame) noexcept {
  StorageLayoutError error{};
  StorageSize total;
  if (!accumulate(total, StorageSize::array(levels.size(), level_record), error)) return std::unexpected(error);
  for (const ReconstructionShape& level : levels) {
    // A level without frames is a malformed shape, not an empty array, so the whole plan fails.
    if (level.frames == 0) return std::unexpected(StorageLayoutError::InvalidShape);
    if (!accumulate(total, StorageSize::array(level.frames, record), error)) return std::unexpected(error);
    const std::uint64_t count = per_frame(level);
    // With no elements per frame there are no inner arrays, and no allocations are counted for
    // them.
    if (count == 0) continue;
    auto one = StorageSize::array(count, element);
    if (!one) return std::unexpected(one.error());
    std::uint64_t bytes = 0;
    std::uint64_t allocations = 0;
    // One inner array is sized first and then multiplied by the frame count. For 5 frames of 127
    // pairs of doubles that is 5 x 2032 = 10160 bytes. Both products are checked, because a
    // wrapped size would let a reservation come out too small.
    if (__builtin_mul_overflow(one->bytes, level.frames, &bytes) ||
        __builtin_mul_overflow(one->allocations, level.frames, &allocations)) {
      return std::unexpected(StorageLayoutError::CapacityOverflow);
    }
    if (!accumulate(total, Layout{StorageSize{bytes, allocations}}, error)) return std::unexpected(error);
  }
  return total;
}

bool limit_in_range(std::uint64_t a) noexcept { return a >= 1 && a <= kMaxHarmonics; }

// Unreserved builds pass empty leases, for which there is nothing to give back.
void release(dsp::SynthesisReservation& lease) noexcept {
  if (!lease.empty()) lease.release();
}

}  // namespace

// Sizes two separate things: the coefficient records that stay with the reconstruction, and the
// work table used to prepare them. They are kept apart because WavetableReconstruction::build pays
// for them with different leases.
Result<TaylorTablesPlan, StorageLayoutError> TaylorTablesPlan::plan(std::span<const ReconstructionShape> levels) {
  if (levels.empty()) return std::unexpected(StorageLayoutError::InvalidShape);
  TaylorTablesPlan out;
  out.levels.assign(levels.begin(), levels.end());
  for (const ReconstructionShape& level : levels) {
    if (level.frames == 0 || !limit_in_range(level.harmonics)) return std::unexpected(StorageLayoutError::InvalidShape);
    // One work table serves all certificates in turn, so it needs room for the largest level and
    // not for the sum. Limits 127, 63 and 31 give 127 records.
    out.work_records = std::max(out.work_records, level.harmonics);
  }
  auto coefficients =
      nested_arrays(levels, sizeof(TaylorLevel), sizeof(TaylorRecord), sizeof(std::pair<double, double>),
                    [](const ReconstructionShape& l) { return l.harmonics; });
  if (!coefficients) return std::unexpected(coefficients.error());
  out.coefficients = *coefficients;
  auto work = StorageSize::array(out.work_records, dsp::HarmonicTable::kRecordBytes);
  if (!work) return std::unexpected(work.error());
  out.work = *work;
  return out;
}

// Prepares one record for each certificate, all through the same work table. The lease pays for
// that table and is given up on a mismatch; the finished tables keep the work table and a
// reference to the template's storage.
std::optional<TaylorTables> TaylorTables::build(const TaylorTablesPlan& plan, const HarmonicTemplate& harmonic,
                                                dsp::SynthesisReservation lease) {
  bool matches = harmonic.levels.size() == plan.levels.size();
  // `matches` is part of the loop condition, so a differing level count never leads to an index
  // out of range, and the loop stops at the first difference.
  for (std::size_t i = 0; matches && i < plan.levels.size(); ++i) {
    matches = harmonic.levels[i].harmonics == plan.levels[i].harmonics &&
              harmonic.levels[i].certificates.size() == plan.levels[i].frames;
  }
  if (!matches) {
    release(lease);
    return std::nullopt;
  }
  std::optional<dsp::SynthesisReservation> paid;
  // An empty lease is passed on as no lease at all, which marks the work table as unreserved.
  if (!lease.empty()) paid = std::move(lease);
  auto work = dsp::HarmonicTable::prepare(plan.work_records, plan.work.bytes, std::move(paid));
  if (!work) return std::nullopt;
  TaylorTables out;
  out.levels.reserve(plan.levels.size());
  for (const HarmonicTemplate::Level& level : harmonic.levels) {
    TaylorLevel built;
    built.harmonics = level.harmonics;
    built.records.reserve(level.certificates.size());
    for (const dsp::HarmonicCertificate& c : level.certificates) {
      const auto prepared = dsp::taylor::prepare_coefficients(c.coefficients, *work, c.coefficients.size());
      if (!prepared) return std::nullopt;
      // The two bounds stored here are what certify_bounds later folds into taylor_bound_a and
      // taylor_bound_b.
      built.records.push_back({c.coefficients, prepared->bounds[0], prepared->bounds[1]});
    }
    out.levels.push_back(std::move(built));
  }
  out.storage = harmonic.storage.retain();
  // Moved only after the loop, since each preparation above writes through this table.
  out.work = std::move(*work);
  return out;
}

Result<EnclosureReadsPlan, StorageLayoutError> EnclosureReadsPlan::plan(std::span<const ReconstructionShape> levels) {
  // The intervals are themselves the per-frame records, so there are no inner arrays: the count is
  // zero and the element size of 1 has no effect. Seven levels of five frames need 35 intervals.
  auto size = nested_arrays(levels, sizeof(WavetableReadLevel) + sizeof(std::vector<dsp::RealInterval>),
                            sizeof(dsp::RealInterval), 1, [](const ReconstructionShape&) { return std::uint64_t{0}; });
  if (!size) return std::unexpected(size.error());
  EnclosureReadsPlan out;
  out.levels.assign(levels.begin(), levels.end());
  out.size = *size;
  return out;
}

// Makes a read view and the frame hulls for each level. The views do not own what they point to,
// so the result must be kept together with the storage behind the template.
std::optional<EnclosureReads> EnclosureReads::build(const HarmonicTemplate& harmonic, const EnclosureReadsPlan& plan) {
  const WavetableStorage& storage = *harmonic.storage;
  if (storage.levels.size() != plan.levels.size()) return std::nullopt;
  EnclosureReads out;
  out.levels.reserve(plan.levels.size());
  out.hulls.reserve(plan.levels.size());
  for (std::size_t l = 0; l < plan.levels.size(); ++l) {
    const WavetableStorage::Level& level = storage.levels[l];
    if (level.tables.frames.size() != plan.levels[l].frames || level.harmonics != plan.levels[l].harmonics) {
      return std::nullopt;
    }
    WavetableReadLevel read;
    // A plain pointer into the storage. It stays valid in a finished reconstruction because that
    // also retains the same storage.
    read.shared = &level.tables;
    read.frame_count = plan.levels[l].frames;
    read.harmonic_count = level.harmonics;
    std::vector<dsp::RealInterval> hulls;
    hulls.reserve(level.tables.frames.size());
    for (std::size_t i = 0; i < level.tables.frames.size(); ++i) {
      hulls.push_back(dsp::FrameGrid::hull_of_frame(level.tables, i));
      // One hull that is not finite refuses the whole build, so later reads can rely on finite
      // enclosures.
      if (!iv::is_finite(hulls.back())) return std::nullopt;
    }
    out.levels.push_back(std::move(read));
    out.hulls.push_back(std::move(hulls));
  }
  return out;
}

// For 127 harmonics this gives 8 x 128 - 1 = 1023 nodes. The plan reserves by this formula and the
// build checks the finished trees against it, so both must change together.
std::uint64_t ReaderTablesPlan::tree_nodes(std::uint64_t harmonics) noexcept { return 8 * (harmonics + 1) - 1; }

Result<ReaderTablesPlan, StorageLayoutError> ReaderTablesPlan::plan(std::span<const ReconstructionShape> levels) {
  for (const ReconstructionShape& level : levels) {
    // One more than the limit must be a power of two: 127 passes since 128 is one, while 100 is
    // refused. This is stricter than the Taylor plan, which takes 100.
    if (level.frames == 0 || level.harmonics > kMaxHarmonics || !std::has_single_bit(level.harmonics + 1)) {
      return std::unexpected(StorageLayoutError::InvalidShape);
    }
  }
  auto size = nested_arrays(levels, sizeof(std::vector<dsp::MomentTree>), sizeof(dsp::MomentTree),
                            sizeof(dsp::BernsteinMoments),
                            [](const ReconstructionShape& l) { return tree_nodes(l.harmonics); });
  if (!size) return std::unexpected(size.error());
  ReaderTablesPlan out;
  out.levels.assign(levels.begin(), levels.end());
  out.size = *size;
  return out;
}

// Builds one moment tree per frame from the rows of its periodic table. The trees are returned as
// a whole or not at all; the first one that fails drops those already made.
std::optional<ReaderTables> ReaderTables::build(const ReaderTablesPlan& plan, const HarmonicTemplate& harmonic) {
  const WavetableStorage& storage = *harmonic.storage;
  if (plan.levels.size() != harmonic.levels.size() || storage.levels.size() != plan.levels.size()) return std::nullopt;
  ReaderTables out;
  out.trees.reserve(plan.levels.size());
  for (std::size_t l = 0; l < plan.levels.size(); ++l) {
    const WavetableStorage::Level& level = storage.levels[l];
    if (level.tables.frames.size() != plan.levels[l].frames) return std::nullopt;
    std::vector<dsp::MomentTree> trees;
    trees.reserve(level.tables.frames.size());
    for (const dsp::PeriodicTable& table : level.tables.frames) {
      // The size passed for a level with 127 harmonics is 32 x 128 = 4096.
      auto tree = dsp::MomentTree::build(table.rows, 32 * (plan.levels[l].harmonics + 1));
      // A tree of another size than planned would not match the storage that was accounted for, so
      // it counts as a failure.
      if (!tree || tree->nodes.size() != ReaderTablesPlan::tree_nodes(plan.levels[l].harmonics)) return std::nullopt;
      trees.push_back(std::move(*tree));
    }
    out.trees.push_back(std::move(trees));
  }
  return out;
}

// Shapes can come from the mip levels of a storage plan, before any samples are processed, or from
// a finished template through the overload below. Planning needs just the frame count and the
// limit of each level.
std::vector<ReconstructionShape> WavetableReconstructionPlan::shapes(std::span<const WavetableMipLevel> levels) {
  std::vector<ReconstructionShape> out;
  out.reserve(levels.size());
  for (const WavetableMipLevel& l : levels) out.push_back({l.frames, l.harmonics});
  return out;
}

std::vector<ReconstructionShape> WavetableReconstructionPlan::shapes(const HarmonicTemplate& harmonic) {
  std::vector<ReconstructionShape> out;
  out.reserve(harmonic.levels.size());
  for (const HarmonicTemplate::Level& l : harmonic.levels) out.push_back({l.certificates.size(), l.harmonics});
  return out;
}

// All three parts are planned from the same shapes, and the strictest part decides: a level passes
// only if it suits the Taylor, enclosure and reader plans alike.
Result<WavetableReconstructionPlan, StorageLayoutError> WavetableReconstructionPlan::plan(
    std::span<const ReconstructionShape> levels) {
  auto taylor = TaylorTablesPlan::plan(levels);
  if (!taylor) return std::unexpected(taylor.error());
  auto enclosures = EnclosureReadsPlan::plan(levels);
  if (!enclosures) return std::unexpected(enclosures.error());
  auto readers = ReaderTablesPlan::plan(levels);
  if (!readers) return std::unexpected(readers.error());
  WavetableReconstructionPlan out;
  out.level_count = levels.size();
  StorageLayoutError error{};
  // The sum covers what the second lease pays for, with one pointer per level on top. The Taylor
  // work table is left out because it has a lease of its own.
  for (const Layout& part : {Layout{taylor->coefficients}, Layout{enclosures->size}, Layout{readers->size},
                             StorageSize::array(levels.size(), sizeof(void*))}) {
    if (!accumulate(out.rest, part, error)) return std::unexpected(error);
  }
  out.taylor = std::move(*taylor);
  out.enclosures = std::move(*enclosures);
  out.readers = std::move(*readers);
  return out;
}

// Checks the leases first, then builds the Taylor records, enclosures and trees, and certifies the
// result last. Empty leases are allowed and mean that the memory is not counted against a budget.
// The template must have the shapes the plan was made from, or one of the parts refuses it.
Result<dsp::SharedBacking<WavetableReconstruction>, MixturePreparationError> WavetableReconstruction::build(
    const HarmonicTemplate& harmonic, const WavetableReconstructionPlan& plan, dsp::SynthesisReservation taylor_lease,
    dsp::SynthesisReservation rest_lease) {
  using E = MixturePreparationError;
  // Captures the leases by reference, so that it releases whatever this function still holds at
  // the time of the failure.
  const auto fail = [&](E error) -> Result<dsp::SharedBacking<WavetableReconstruction>, E> {
    release(taylor_lease);
    release(rest_lease);
    return std::unexpected(error);
  };
  // A lease that is present must match the planned size exactly, in bytes and in allocations; a
  // larger one is refused too.
  if (!rest_lease.empty() && rest_lease.size() != plan.rest) return fail(E::TaylorPreparation);
  if (!taylor_lease.empty() && taylor_lease.size() != plan.taylor.work) return fail(E::TaylorPreparation);
  auto taylor = TaylorTables::build(plan.taylor, harmonic, std::move(taylor_lease));
  if (!taylor) return fail(E::TaylorPreparation);
  auto enclosures = EnclosureReads::build(harmonic, plan.enclosures);
  if (!enclosures) return fail(E::ReaderPreparation);
  auto readers = ReaderTables::build(plan.readers, harmonic);
  if (!readers) return fail(E::ReaderPreparation);
  if (plan.level_count != taylor->levels.size()) return fail(E::TaylorPreparation);
  WavetableReconstruction r;
  r.levels = std::move(enclosures->levels);
  r.hulls = std::move(enclosures->hulls);
  // Takes over the reference that the Taylor build retained. The read views moved in above point
  // into this storage, so the two must stay in the same object.
  r.storage = std::move(taylor->storage);
  r.taylor_levels = std::move(taylor->levels);
  r.harmonic_work = std::move(taylor->work);
  r.trees = std::move(readers->trees);
  // Needs the Taylor levels in place, and runs before sharing so that no reconstruction leaves
  // here with an infinite or negative bound.
  if (auto certified = certify_bounds(r, harmonic); !certified) return fail(certified.error());
  // Moved after the last possible failure, because `fail` releases this lease through the local
  // variable.
  r.rest_lease = std::move(rest_lease);
  return dsp::SharedBacking<WavetableReconstruction>::from_reservation({}, std::move(r));
}

Result<dsp::SharedBacking<WavetableReconstruction>, MixturePreparationError> WavetableReconstruction::build_unreserved(
    const HarmonicTemplate& harmonic) {
  using E = MixturePreparationError;
  const std::vector<ReconstructionShape> shapes = WavetableReconstructionPlan::shapes(harmonic);
  auto taylor = TaylorTablesPlan::plan(shapes);
  if (!taylor) return std::unexpected(E::TaylorPreparation);
  auto enclosures = EnclosureReadsPlan::plan(shapes);
  if (!enclosures) return std::unexpected(E::ReaderPreparation);
  auto readers = ReaderTablesPlan::plan(shapes);
  if (!readers) return std::unexpected(E::TaylorPreparation);
  WavetableReconstructionPlan plan;
  plan.taylor = std::move(*taylor);
  plan.enclosures = std::move(*enclosures);
  plan.readers = std::move(*readers);
  // The total in `rest` stays at its default. That does no harm, as build compares it only with a
  // lease that is not empty, and none is passed here.
  plan.level_count = shapes.size();
  return build(harmonic, plan, {}, {});
}

Result<dsp::SharedBacking<WavetableReconstruction>, MixturePreparationError> WavetableReconstruction::from_storage(
    const dsp::SharedBacking<WavetableStorage>& storage) {
  // The template is needed only during the build and ends with this function; the result holds its
  // own reference to the storage.
  const std::optional<HarmonicTemplate> harmonic = HarmonicTemplate::build(storage);
  if (!harmonic) return std::unexpected(MixturePreparationError::HarmonicPreparation);
  return build_unreserved(*harmonic);
}

// Folds the per-record bounds into one maximum each and measures how far neighbouring records lie
// apart, along the frames and along the levels. Expects r.taylor_levels to be filled. The results
// are written to `r` before they are checked, so a refused `r` holds bounds that must not be used.
Result<void, MixturePreparationError> WavetableReconstruction::certify_bounds(WavetableReconstruction& r,
                                                                              const HarmonicTemplate& harmonic) {
  const auto& levels = r.taylor_levels;
  double a = 0;
  double b = 0;
  double step = 0;
  // Starting from zero also settles the last level, which has no coarser neighbour and is skipped
  // below.
  r.level_jump_bounds.assign(levels.size(), 0.0);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const auto& records = levels[i].records;
    for (std::size_t j = 0; j < records.size(); ++j) {
      keep_largest(a, records[j].first_bound);
      keep_largest(b, records[j].second_bound);
      // Frames are compared with the next frame of the same level. The result is one maximum over
      // all levels, whereas jumps are kept per level.
      if (j + 1 < records.size()) keep_largest(step, distance(records[j], records[j + 1]));
    }
    if (i + 1 < levels.size()) {
      const auto& coarser = levels[i + 1].records;
      double jump = 0;
      // Compares the same frame in both levels and stops at the shorter list, so frames without a
      // counterpart add nothing to the jump.
      for (std::size_t j = 0; j < records.size() && j < coarser.size(); ++j)
        keep_largest(jump, distance(records[j], coarser[j]));
      r.level_jump_bounds[i] = jump;
    }
  }
  double core = 0;
  for (const auto& level : harmonic.levels) {
    for (const auto& c : level.certificates) {
      // The sum is formed in interval arithmetic, so its upper end covers the rounding of the
      // product and the additions; that end is what enters the maximum.
      const dsp::RealInterval weighted = iv::mul(dsp::RealInterval::point(c.sample_residual), kCoreWeight);
      const dsp::RealInterval sum = iv::add(iv::add(weighted, dsp::RealInterval::point(c.coefficient_error)),
                                            dsp::RealInterval::point(c.interpolation_error));
      keep_largest(core, sum.upper);
    }
  }
  r.taylor_bound_a = a;
  r.taylor_bound_b = b;
  r.frame_step_bound = step;
  r.template_bound = harmonic.bound;
  r.certificate_core_bound = core;
  // Refusing here covers infinite inputs as well as sums that overflowed on the way. With no
  // levels the four maxima are zero and pass, leaving the template's own bound to decide.
  for (const double bound : {a, b, step, harmonic.bound, core}) {
    if (!admissible(bound)) return std::unexpected(MixturePreparationError::NonfiniteBounds);
  }
  for (const double jump : r.level_jump_bounds) {
    if (!admissible(jump)) return std::unexpected(MixturePreparationError::NonfiniteBounds);
  }
  return {};
}

}  // namespace qz::synth
