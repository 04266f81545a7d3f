#pragma once
// The certified reconstruction of one wavetable bank as the mixture plan
// and the panel reads see it: per mip level the read grid (the storage's
// own tables) with every frame's hull, the Taylor record of every frame
// (its harmonic coefficients and two bounds) with the shared harmonic work
// table, the moment tree of every frame for the readers, and the bounds
// that certify reads across frames and levels. Planned to the byte before
// it is built, so that a compile can reserve it; independent of the sample
// rate; immutable and shared once built. Preparing thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/interval/real_interval.hpp"
#include "dsp-core/periodic/frame_grid.hpp"
#include "dsp-core/periodic/harmonic_table.hpp"
#include "dsp-core/periodic/moment_tree.hpp"
#include "dsp-core/memory/shared/shared_backing.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"
#include "synth-core/wavetable/reconstruction/storage/plan.hpp"

namespace qz::synth {

struct TaylorRecord {
  std::vector<std::pair<double, double>> coefficients;  // harmonic k at k - 1, (re, im)
  double first_bound = 0;
  double second_bound = 0;
};

struct TaylorLevel {
  std::vector<TaylorRecord> records;  // frame order
  std::uint64_t harmonics = 0;
};

// One mip level of the reads, in order of use from low to high playback
// frequency. A built reconstruction points `shared` at its storage's tables
// (which it holds); a level made by hand carries its own `grid`.
struct WavetableReadLevel {
  dsp::FrameGrid grid;
  const dsp::FrameGrid* shared = nullptr;
  std::uint64_t frame_count = 0;
  std::uint64_t harmonic_count = 0;  // the highest harmonic the level keeps

  const dsp::FrameGrid& tables() const noexcept { return shared != nullptr ? *shared : grid; }
};

// Frames F and harmonic limit a of one level, as every table plan sees it.
struct ReconstructionShape {
  std::uint64_t frames = 0;
  std::uint64_t harmonics = 0;
};

// The Taylor tables: the harmonic work table (one record per harmonic up to
// the largest limit H, in the Taylor lease) and, in the rest of the
// reconstruction, a level array, per level an array of F frame records and
// per frame an array of its a coefficients.
struct TaylorTablesPlan {
  std::vector<ReconstructionShape> levels;
  std::uint64_t work_records = 0;  // H
  dsp::StorageSize work;           // H records in one allocation
  dsp::StorageSize coefficients;

  // InvalidShape without levels, for F = 0 or a outside 1..=2047;
  // CapacityOverflow when a size does not fit.
  [[nodiscard]] static Result<TaylorTablesPlan, dsp::StorageLayoutError> plan(
      std::span<const ReconstructionShape> levels);
};

struct TaylorTables {
  std::vector<TaylorLevel> levels;
  dsp::SharedBacking<WavetableStorage> storage;
  std::shared_ptr<const dsp::HarmonicTable> work;  // holds the Taylor lease

  // None when the template's levels, limits or frame counts differ from
  // the plan, the lease is not the work table exactly, or a record cannot
  // be prepared; the lease goes back to its budget then.
  [[nodiscard]] static std::optional<TaylorTables> build(const TaylorTablesPlan& plan, const HarmonicTemplate& harmonic,
                                                         dsp::SynthesisReservation lease);
};

// The read enclosures: per level the read grid and one hull per frame.
struct EnclosureReadsPlan {
  std::vector<ReconstructionShape> levels;
  dsp::StorageSize size;  // the level array and one hull array per level

  [[nodiscard]] static Result<EnclosureReadsPlan, dsp::StorageLayoutError> plan(
      std::span<const ReconstructionShape> levels);
};

struct EnclosureReads {
  std::vector<WavetableReadLevel> levels;
  std::vector<std::vector<dsp::RealInterval>> hulls;

  // None when the template differs from the plan or a hull is not finite.
  [[nodiscard]] static std::optional<EnclosureReads> build(const HarmonicTemplate& harmonic,
                                                           const EnclosureReadsPlan& plan);
};

// The reader tables: the moment tree of every frame of every level over
// the level's 32 (a + 1) cells; a limit with a + 1 not a power of two (or
// above 2047) has no tree.
struct ReaderTablesPlan {
  std::vector<ReconstructionShape> levels;
  dsp::StorageSize size;  // the level array, per level F trees and per tree its nodes

  [[nodiscard]] static std::uint64_t tree_nodes(std::uint64_t harmonics) noexcept;
  [[nodiscard]] static Result<ReaderTablesPlan, dsp::StorageLayoutError> plan(
      std::span<const ReconstructionShape> levels);
};

struct ReaderTables {
  std::vector<std::vector<dsp::MomentTree>> trees;  // level, then frame

  // None when the plan's level count or a level's frames differ from the
  // template, or a tree cannot be built.
  [[nodiscard]] static std::optional<ReaderTables> build(const ReaderTablesPlan& plan,
                                                         const HarmonicTemplate& harmonic);
};

// Everything a bank's reconstruction needs beyond its storage: the Taylor
// plan (whose work table is the Taylor lease), the enclosure and reader
// plans, the level count, and the rest that the rest lease pays for.
struct WavetableReconstructionPlan {
  TaylorTablesPlan taylor;
  EnclosureReadsPlan enclosures;
  ReaderTablesPlan readers;
  std::uint64_t level_count = 0;
  dsp::StorageSize rest;  // coefficients, enclosures, readers and the level array

  static std::vector<ReconstructionShape> shapes(std::span<const WavetableMipLevel> levels);
  static std::vector<ReconstructionShape> shapes(const HarmonicTemplate& harmonic);
  [[nodiscard]] static Result<WavetableReconstructionPlan, dsp::StorageLayoutError> plan(
      std::span<const ReconstructionShape> levels);
};

struct WavetableReconstruction {
  std::vector<WavetableReadLevel> levels;  // the read grids
  dsp::SharedBacking<WavetableStorage> storage;
  std::vector<TaylorLevel> taylor_levels;  // finest first
  std::shared_ptr<const dsp::HarmonicTable> harmonic_work;
  std::vector<std::vector<dsp::RealInterval>> hulls;  // the read enclosures: level, then frame
  std::vector<std::vector<dsp::MomentTree>> trees;    // the reader tables: level, then frame
  std::vector<double> level_jump_bounds;              // one per level, 0 for the last
  double taylor_bound_a = 0;                          // largest first Taylor bound
  double taylor_bound_b = 0;                          // largest second Taylor bound
  double frame_step_bound = 0;
  double template_bound = 0;
  double certificate_core_bound = 0;
  dsp::SynthesisReservation rest_lease;

  // The checked tables of a template: `taylor_lease` and `rest_lease`, when
  // tied to a budget, must be the plan's work table and rest exactly. Both
  // leases are used up or released, whatever the outcome.
  [[nodiscard]] static Result<dsp::SharedBacking<WavetableReconstruction>, MixturePreparationError> build(
      const HarmonicTemplate& harmonic, const WavetableReconstructionPlan& plan, dsp::SynthesisReservation taylor_lease,
      dsp::SynthesisReservation rest_lease);
  // Outside any budget: the template, its plans, then the build.
  [[nodiscard]] static Result<dsp::SharedBacking<WavetableReconstruction>, MixturePreparationError> from_storage(
      const dsp::SharedBacking<WavetableStorage>& storage);
  [[nodiscard]] static Result<dsp::SharedBacking<WavetableReconstruction>, MixturePreparationError> build_unreserved(
      const HarmonicTemplate& harmonic);

  // Fills the five bounds and the level jump bounds from the Taylor levels
  // and the template (maxima from 0, NaN skipped); NonfiniteBounds when one
  // is not finite and non-negative.
  [[nodiscard]] static Result<void, MixturePreparationError> certify_bounds(WavetableReconstruction& reconstruction,
                                                                            const HarmonicTemplate& harmonic);

  using FrameHulls = std::vector<std::vector<dsp::RealInterval>>;
  // The hull of every frame of every read level, with one more reference
  // to the bank; none when the expected frame counts do not match the
  // levels or a hull is not finite.
  static std::optional<std::pair<std::shared_ptr<const WavetableReconstruction>, FrameHulls>> frame_hulls(
      const std::shared_ptr<const WavetableReconstruction>& bank, std::span<const std::uint64_t> expected);
};

}  // namespace qz::synth
