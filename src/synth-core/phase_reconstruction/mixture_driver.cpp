/*
 * Carries one step from raw channel records to its interval integrals. The integrator clears the
 * work record, checks the samples, answers an empty mixture itself and hands the rest to
 * drive_step. That builds and validates the control columns, tries the affine carrier, and goes on
 * to the panel partition only when the carrier declines without an error. Both paths count into
 * the same work record. Input that cannot be validated comes back as InvalidStep, which the
 * integrator turns into the same error as a trajectory refused at the start.
 */
#include "synth-core/phase_reconstruction/mixture_driver.hpp"

#include <cmath>

#include "base/check.hpp"
#include "synth-core/phase_reconstruction/affine_carrier.hpp"
#include "synth-core/phase_reconstruction/mixture_pieces.hpp"
#include "synth-core/phase_reconstruction/panel_partition.hpp"
#include "synth-core/wavetable/reconstruction/mixture/plan.hpp"

namespace qz::synth {

using dsp::RealInterval;

// Keeps the samples together with the bounds computed from them, so that columns can rebuild the
// same Bounds later without computing them again.
std::optional<Trajectory> Trajectory::prepare(const ChannelSamples& samples) noexcept {
  const auto bounds = cardinal::bounds(samples);
  if (!bounds) return std::nullopt;
  return Trajectory{samples, bounds->errors, bounds->constant};
}

std::optional<ControlColumns> Trajectory::columns(const Trajectory& trajectory) noexcept {
  const cardinal::Bounds bounds{&trajectory.samples, trajectory.errors, trajectory.constant};
  const auto rows = MomentRows::build(bounds);
  if (!rows) return std::nullopt;
  ControlColumns out;
  out.rows = rows->rows;
  // The rounding bounds travel beside the rows because ValidatedControls::build receives both in
  // one record.
  out.scalars = trajectory.errors;
  return out;
}

namespace {

// The cell at the step's constant coordinates (record 9's position and
// blend, single points) as the affine carrier reads it, with each entry's
// harmonics and moment tree from the bound plan's reconstruction; none
// when the mixture has no plan, the lookup refuses or an entry is missing.
struct CarrierCell {
  std::array<CarrierCellEntry, 4> entries{};
  std::size_t count = 0;
  MixtureCell cell{};
};

std::optional<CarrierCell> carrier_cell(const PreparedMixture& mixture, const ChannelSamples& samples) noexcept {
  // Without a plan there is no reconstruction to take moment trees from, so the step goes on
  // without a cell.
  if (mixture.plan == nullptr || !mixture.plan->reconstruction) return std::nullopt;
  const auto& record = samples.rows[9];
  const RealInterval position = RealInterval::point(record[3]);
  const RealInterval blend = RealInterval::point(record[4]);
  const auto cell = MixtureCell::lookup(mixture, position, blend, blend, {true, record[3]}, {true, record[4]});
  if (!cell) return std::nullopt;
  const WavetableReconstruction& r = *mixture.plan->reconstruction;
  CarrierCell out;
  out.cell = *cell;
  // Only the first count entries are filled; the others keep their defaults, and drive_step cuts
  // its span to this count.
  out.count = static_cast<std::size_t>(cell->count);
  for (std::size_t k = 0; k < out.count; ++k) {
    const MixtureCellEntry& e = cell->entries[k];
    const PreparedMixtureItem* item = PreparedMixture::reader(mixture, e.component, e.item);
    const auto harmonics = PreparedMixture::harmonics(mixture, e.component, e.item);
    // One missing entry refuses the whole cell. Dropping just that entry would leave a weighted
    // sum that describes a different mixture.
    if (item == nullptr || !harmonics) return std::nullopt;
    CarrierCellEntry& c = out.entries[k];
    // The item pointer, like the tree pointer below, refers into the mixture or its plan, so both
    // must outlive the returned cell.
    c.item = &item->item;
    c.harmonics = *harmonics;
    c.reader = item->cells;
    c.prepared = item->prepared;
    // Both indices are checked before the tree is addressed. A missing tree leaves a null pointer
    // and, unlike a missing item, does not refuse the cell.
    c.tree =
        e.component < r.trees.size() && e.item < r.trees[e.component].size() ? &r.trees[e.component][e.item] : nullptr;
    for (std::size_t w = 0; w < 2; ++w) c.weights[w] = {e.weights[w].slope, e.weights[w].offset, e.weights[w].selector};
  }
  return out;
}

// The step's rounding-error bound over the carrier cell: its variation
// under the margins of channels 0, 3 and 2, channel 1 over the whole step,
// the margin of channel 1 and the mixture's magnitude bound.
std::optional<double> carrier_rounding(const PreparedMixture& mixture, const ValidatedControls& controls,
                                       ColumnZeroCells& cells, const MixtureCell& cell) noexcept {
  const auto variation = MixtureCell::variation_bound(mixture, cell, controls.margins[0].upper,
                                                      controls.margins[3].upper, controls.margins[2].upper);
  if (!variation) return std::nullopt;
  const auto value = ControlChannel::value_at_cell(controls, cells, 0, {0.0, 1.0});
  if (!value) return std::nullopt;
  const panel::RoundingBound rb =
      panel::rounding_bound({0.0, 0.0}, controls.margins[1], *value, mixture.magnitude_bound, *variation, 0.0);
  // The bound has to be finite and non-negative to serve as an error bound; otherwise the step has
  // no rounding value at all.
  if (!rb.ok || !std::isfinite(rb.bound) || !(rb.bound >= 0.0)) return std::nullopt;
  return rb.bound;
}

}  // namespace

namespace mixture {

DriverResult drive_step(const Trajectory& trajectory, const PreparedMixtureItem& first,
                        const MixtureStepContext& context, PhaseMixtureWork& work) noexcept {
  // Nothing touches the work record before the carrier is called, so each InvalidStep return
  // leaves it as it was on entry.
  const auto columns = Trajectory::columns(trajectory);
  if (!columns) return InvalidStep{};
  const auto controls = ValidatedControls::build(*columns);
  if (!controls) return InvalidStep{};
  for (const double b : first.item.bounds) {
    // A NaN compares false with b < 0.0, so the finiteness test is what refuses it. Zero is
    // accepted.
    if (!std::isfinite(b) || b < 0.0) return InvalidStep{};
  }
  // One object serves both carrier_rounding and the panel partition, so it has to live until the
  // end of the step.
  ColumnZeroCells cells{};
  const PreparedMixture& mixture = *context.mixture;
  const ChannelSamples& s = trajectory.samples;

  AffineTrajectory affine;
  affine.affine = s.affine;
  affine.rate = s.slope;
  for (std::size_t n = 0; n < kChannelNodes; ++n) {
    for (std::size_t c = 0; c < kStepChannels; ++c) affine.records[n][c] = s.rows[n][c];
  }
  // A missing cell is not an error here. The carrier is still called, with entries and rounding
  // empty, and decides for itself to decline.
  const std::optional<CarrierCell> cell = carrier_cell(mixture, s);
  std::optional<std::span<const CarrierCellEntry>> entries;
  std::optional<double> rounding;
  if (cell) {
    // The span refers to the storage inside cell, which therefore must stay in place until the
    // carrier has returned.
    entries = std::span<const CarrierCellEntry>(cell->entries.data(), cell->count);
    rounding = carrier_rounding(mixture, *controls, cells, cell->cell);
  }
  // The whole byte is compared, so a value of 3 leaves the vector kernels off even though its
  // lowest bit is set.
  const bool vector = context.flags == 1;
  const CarrierContext carrier{context.controls, mixture.magnitude_bound, mixture.error_coefficient,
                               mixture.second_coefficient, vector};
  auto tried = AffineCarrier::integrate(carrier, affine, entries, rounding, 0, 32, work);
  // The result has two layers. An error ends the step at once, a filled optional is the finished
  // integral, and an empty optional is the one case that falls through to the panels.
  if (!tried) return std::move(tried.error());
  if (*tried) return std::move(**tried);

  dsp::CardinalSpan span;
  span.ramp = s.affine;
  span.slope = s.slope;
  for (std::size_t n = 0; n < kChannelNodes; ++n) {
    // The records are laid out flat, one after another. With five channels, the position of record
    // 9 lands at 9 * 5 + 3 = 48.
    for (std::size_t c = 0; c < kStepChannels; ++c) span.samples[n * kStepChannels + c] = s.rows[n][c];
  }
  // This context borrows the mixture and the local span by pointer, so it is usable only within
  // this call.
  PartitionContext step;
  step.mixture = &mixture;
  step.controls = context.controls;
  step.span = &span;
  step.reads = context.reads;
  step.sample_rate = context.sample_rate;
  // Work counted before the carrier declined stays in the record, and the partition continues from
  // those counts.
  auto panels = AnchorContext::integrate_step(*controls, cells, first.item, vector ? 1 : 0, step, work);
  if (!panels) return std::move(panels.error());
  return std::move(*panels);
}

}  // namespace mixture

Result<StepIntegral, PhaseMixtureIntegrationError> MixtureIntegrator::integrate(const MixtureStepContext& context,
                                                                                const ChannelSamples& trajectory,
                                                                                PhaseMixtureWork& work) noexcept {
  // Cleared before the first check, so that an early return does not show counts from the caller's
  // previous step.
  work = PhaseMixtureWork{};
  const auto invalid = [] {
    return PhaseMixtureIntegrationError{PhaseMixtureFailure::InvalidTrajectory, 0, 0.0, 1.0, PhaseMixtureWork{}};
  };
  // The trajectory is checked before the mixture is looked at, so a bad trajectory is an error
  // even when the mixture is empty.
  const auto prepared = Trajectory::prepare(trajectory);
  if (!prepared) return std::unexpected(invalid());
  // The context must hold a mixture, since it is dereferenced here without a test.
  const PreparedMixture& mixture = *context.mixture;
  // An empty mixture weighs nothing: every moment is zero.
  if (mixture.components.empty() || mixture.components.front().items.empty()) return StepIntegral{};
  // Both front() calls are valid because the return above has taken the cases of no components and
  // of a first component without items.
  mixture::DriverResult r = mixture::drive_step(*prepared, mixture.components.front().items.front(), context, work);
  if (auto* done = std::get_if<StepIntegral>(&r)) return std::move(*done);
  if (auto* error = std::get_if<PhaseMixtureIntegrationError>(&r)) return std::unexpected(std::move(*error));
  // Only InvalidStep is left at this point. It gives the same error as a refused trajectory, with
  // the work record still zero.
  return std::unexpected(invalid());
}

}  // namespace qz::synth
