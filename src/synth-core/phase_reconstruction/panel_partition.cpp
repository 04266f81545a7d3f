/*
 * Integrates one output sample's step, 32 unit intervals, into eight interval-valued moments per
 * interval by adaptive bisection. integrate_step builds the anchor context and integrate_intervals
 * walks the intervals in order; integrate_interval keeps a stack of panels, tries each through
 * stable_panel, then through the table-read hull of boundary_moments, and halves what neither
 * settles. One work record and one scratch run through the whole step, so the budgets are spent
 * across all intervals and an early costly interval leaves less for later ones. A failure ends the
 * step at once and carries the work counted so far.
 */
#include "synth-core/phase_reconstruction/panel_partition.hpp"

#include <cmath>
#include <optional>

#include "base/check.hpp"
#include "synth-core/phase_reconstruction/derivative_anchor.hpp"
#include "synth-core/phase_reconstruction/integration/mass/weights.hpp"
#include "synth-core/phase_reconstruction/mixture_geometry.hpp"
#include "synth-core/phase_reconstruction/mixture_pieces.hpp"
#include "synth-core/phase_reconstruction/reader_polynomial.hpp"
#include "synth-core/phase_reconstruction/wavetable_reads.hpp"

namespace qz::synth {

namespace iv = dsp::interval;
using dsp::RealInterval;

StepScratch StepScratch::build(const PartitionContext&) noexcept { return StepScratch{}; }

namespace {

// Splitting replaces the top panel by its two halves, so a panel at depth d sits on a stack of at
// most d + 1 slots. 53 slots therefore serve depth limits up to 52; a larger limit could trip the
// check before the push.
constexpr std::size_t kStackSlots = 53;

// A panel of the interval in its local coordinate 0 to 1; depth counts the halvings that led to
// it.
struct Slot {
  double begin = 0.0;
  double end = 1.0;
  std::uint8_t depth = 0;
};

// The work record is copied into the error, so later changes to the caller's record do not alter
// what the error reports.
PhaseMixtureIntegrationError fail(PhaseMixtureFailure f, std::uint64_t i, double b, double e,
                                  const PhaseMixtureWork& work) noexcept {
  return {f, i, b, e, work};
}

// A bound added to an interval sum; a NaN bound adds the whole line.
RealInterval add_bound(const RealInterval& sum, double bound) noexcept {
  return iv::add(sum, RealInterval::point(bound));
}

// The item's harmonics, when the plan holds them for as many harmonics as
// the item counts.
std::optional<std::span<const std::pair<double, double>>> item_harmonics(const PreparedMixture& mixture,
                                                                         const MixtureCellEntry& entry,
                                                                         const MixtureItem& item) noexcept {
  const auto h = PreparedMixture::harmonics(mixture, entry.component, entry.item);
  if (!h || h->size() != item.harmonic_count) return std::nullopt;
  return h;
}

// True for a channel that is one exact constant: degree 0 with coinciding bounds. The negated
// comparison also turns away NaN bounds. `value` is written only on true.
bool point_channel(const ChannelView& v, double& value) noexcept {
  if (v.coefficients == nullptr || v.degree != 0) return false;
  const RealInterval& c0 = (*v.coefficients)[0];
  if (!(c0.lower == c0.upper)) return false;
  value = c0.lower;
  return true;
}

// The outcome of examining a panel as a stable one: completed moments, a
// panel to read as a boundary panel (not counted as one), or an error.
enum class Stable : std::uint8_t { Completed, Boundary, Uncounted };

struct StableOutcome {
  // Boundary is the default, so a return before the cell is found means a boundary panel. The
  // moments count only when kind is Completed.
  Stable kind = Stable::Boundary;
  std::array<RealInterval, 8> moments{};
};

// Tries to complete the panel inside a single mixture cell: the components are expanded first,
// then geometry, the reader polynomial and the derivative anchors are tried in turn, each only if
// the one before gave no moments. Returning `out` without moments is a decline, which sends the
// caller to the hull read; an unexpected value is a hard failure that ends the interval.
Result<StableOutcome, PhaseMixtureFailure> stable_panel(const PartitionContext& context, std::uint64_t i, double b,
                                                        double e, const std::pair<RealInterval, RealInterval>& v23,
                                                        const MassWeights& mass,
                                                        const std::array<double, 8>& allowances, PhaseMixtureWork& work,
                                                        StepScratch& scratch, GeometryWork* geometry) noexcept {
  const AnchorContext& anchors = *context.anchors;
  const PreparedMixture& mixture = *context.mixture;
  const MixtureIntegrationControls& controls = context.controls;
  StableOutcome out;

  const double margin2 = anchors.margins[2].upper;
  const RealInterval blend = v23.first, position = v23.second;
  // The lookup gets the blend range both as it is and widened by its margin on either side: a
  // blend of [0.4, 0.5] with margin 0.01 becomes about [0.39, 0.51].
  const RealInterval widened = iv::add(blend, {-margin2, margin2});
  MixtureCell::Point position_point, blend_point;
  position_point.flag = point_channel(anchors.views[3], position_point.value);
  blend_point.flag = point_channel(anchors.views[2], blend_point.value);
  const auto cell = MixtureCell::lookup(mixture, position, blend, widened, position_point, blend_point);
  if (!cell) return out;  // a boundary panel
  // The component, entry and anchor arrays below have four slots each and are filled without a
  // further bounds check.
  QZ_CHECK(cell->count <= 4, "mixture cell of %llu entries", static_cast<unsigned long long>(cell->count));
  ++work.stable_panels;
  // The panel now counts as stable, so every decline from here on is Uncounted; otherwise the
  // caller would count it as a boundary panel as well.
  out.kind = Stable::Uncounted;

  const auto variation =
      MixtureCell::variation_bound(mixture, *cell, anchors.margins[0].upper, anchors.margins[3].upper, margin2);
  if (!variation) return out;
  const auto c1 = ChannelWindow::value1(anchors, i, b, e);
  if (!c1) return out;
  const panel::RoundingBound rb =
      panel::rounding_bound({0.0, 0.0}, anchors.margins[1], *c1, mixture.magnitude_bound, *variation, 0.0);
  // Written so that NaN is declined along with infinite and negative bounds.
  if (!rb.ok || !std::isfinite(rb.bound) || !(rb.bound >= 0.0)) return out;
  const double rounding = rb.bound;

  const BoundVector baselines = moments::baselines(mass.weights, rounding);
  // The preflight sums start from what rounding alone costs each moment; the components' own error
  // bounds are added as they are prepared.
  std::array<RealInterval, 8> preflight{};
  for (std::size_t k = 0; k < 8; ++k) preflight[k] = RealInterval::point(baselines[k]);

  std::optional<PanelTaylor> taylor;
  std::optional<dsp::PhasePlan> plan;
  std::array<TaylorComponent, 4> components{};
  std::array<ReaderCellEntry, 4> entries{};
  std::array<const MixtureCellEntry*, 4> cell_of{};
  std::uint32_t completed = 0;
  // Only the undivided panel may use the scratch's power and tail parts, which outlive this call.
  // Since -0.0 == 0.0 holds, the sign bit is tested separately to demand exactly +0.0.
  const bool whole = b == 0.0 && !std::signbit(b) && e == 1.0;
  // Books the components prepared so far as spent on a panel that did not complete. If the counter
  // itself fails, that failure is returned in place of the outcome the caller was about to report.
  const auto refine = [&]() noexcept {
    return mixture_work::saturating_add(work.taylor_preflight_refinements, completed);
  };

  for (std::uint64_t k = 0; k < cell->count; ++k) {
    const MixtureCellEntry& entry = cell->entries[k];
    const PreparedMixtureItem* prepared = PreparedMixture::reader(mixture, entry.component, entry.item);
    QZ_CHECK(prepared != nullptr, "mixture cell entry %llu.%llu", static_cast<unsigned long long>(entry.component),
             static_cast<unsigned long long>(entry.item));
    // A zero item adds nothing and is skipped before the budget check. `completed` can thus lag
    // behind k, which is why the arrays below are indexed by `completed`.
    if (prepared->item.bounds[0] == 0.0) {
      ++work.zero_components;
      continue;
    }
    if (const auto f = mixture_work::check_component_budget(work, geometry, controls)) {
      if (const auto g = refine()) return std::unexpected(*g);
      return std::unexpected(*f);
    }
    ++work.component_attempts;
    // The expansion is prepared at the first nonzero item and shared by the rest. It must then
    // stay where it is, as the components' panel pointers are compared with its address further
    // down.
    if (!taylor) {
      taylor = PanelTaylor::prepare(anchors, i, b, e, mass.weights);
      if (taylor) plan = dsp::PhasePlan::make(taylor->slots[0]);
    }
    std::optional<TaylorComponent> component;
    if (taylor) {
      // The descriptors number their selectors one higher than the cell entries do: selector 0
      // becomes 1 here, while `entries` below keeps the 0.
      const std::array<TaylorFactorDescriptor, 2> descriptors{
          {{entry.weights[0].slope, entry.weights[0].offset, static_cast<std::uint8_t>(entry.weights[0].selector + 1)},
           {entry.weights[1].slope, entry.weights[1].offset,
            static_cast<std::uint8_t>(entry.weights[1].selector + 1)}}};
      component =
          PanelTaylor::complete_component(anchors, *taylor, prepared->item, descriptors,
                                          whole ? &scratch.power : nullptr, SeriesSlice{taylor->slots[0], &*plan});
    }
    // One component without an expansion gives up the whole panel, since a sum lacking it would
    // not enclose the mixture.
    if (!component) {
      if (const auto g = mixture_work::saturating_add(work.taylor_preparation_failures, 1)) return std::unexpected(*g);
      if (const auto g = refine()) return std::unexpected(*g);
      return out;
    }
    components[completed] = *component;
    entries[completed] = {prepared->cells,
                          {{{entry.weights[0].slope, entry.weights[0].offset, entry.weights[0].selector},
                            {entry.weights[1].slope, entry.weights[1].offset, entry.weights[1].selector}}}};
    for (std::size_t m = 0; m < 8; ++m) preflight[m] = add_bound(preflight[m], component->moment_errors[m]);
    cell_of[completed] = &entry;
    ++completed;
  }

  // Rejects a panel before the costlier completions when even the lower end of its summed error
  // bounds is over the allowance. With an allowance of 1e-6, a sum of [1.2e-6, 1.3e-6] is
  // declined, while [0.9e-6, 1.1e-6] goes on.
  for (std::size_t m = 0; m < 8; ++m) {
    if (preflight[m].lower > allowances[m]) {
      if (const auto g = refine()) return std::unexpected(*g);
      return out;
    }
  }

  const std::span<const ReaderCellEntry> cell_entries(entries.data(), completed);
  // Geometry completion, when every component carries its remainder bound.
  if (geometry != nullptr) {
    // The remainders are usable only if each is finite, not negative and made from this very
    // expansion. With no completed components the sum stays zero and geometry is still tried.
    bool usable = true;
    RealInterval w{0.0, 0.0};
    for (std::uint32_t k = 0; k < completed && usable; ++k) {
      const double d = components[k].remainder;
      usable = taylor && components[k].panel == &*taylor && std::isfinite(d) && d >= 0.0;
      w = iv::add_skip_zero(w, RealInterval::point(d));
    }
    if (usable && iv::is_finite(w) && w.upper >= 0.0) {
      const auto r =
          MixtureGeometry::complete_panel(anchors, controls, mixture.error_coefficient, i, b, e, cell_entries,
                                          mass.weights, allowances, w.upper, rounding, *c1, work, *geometry);
      if (!r) {
        if (const auto g = refine()) return std::unexpected(*g);
        return std::unexpected(r.error());
      }
      // An empty result is a decline, not an error: it is counted and the same components go on to
      // the reader polynomial.
      if (r->has_value()) {
        if (mixture_work::saturating_add(geometry->completed_components, completed)) {
          return std::unexpected(PhaseMixtureFailure::WorkBudgetExceeded);
        }
        out.kind = Stable::Completed;
        out.moments = **r;
        return out;
      }
      if (mixture_work::saturating_add(geometry->declines, 1))
        return std::unexpected(PhaseMixtureFailure::WorkBudgetExceeded);
    }
  }
  // The guard also protects the dereference: when every item was zero, no expansion was ever
  // prepared.
  if (completed > 0) {
    const auto r = ReaderPolynomial::complete(*taylor, cell_entries, mass.weights, allowances, rounding, *c1,
                                              mixture.error_coefficient, work, whole ? &scratch.tail : nullptr);
    if (!r) {
      if (const auto g = refine()) return std::unexpected(*g);
      return std::unexpected(r.error());
    }
    if (r->has_value()) {
      if (const auto g = mixture_work::saturating_add(work.taylor_completion_attempts, completed))
        return std::unexpected(*g);
      out.kind = Stable::Completed;
      out.moments = **r;
      return out;
    }
    if (const auto g = mixture_work::saturating_add(work.reader_polynomial_fallbacks, 1)) return std::unexpected(*g);
  }
  std::array<AnchorEntry, 4> anchored{};
  // The anchors need the harmonics of every component; if one lacks them the panel is declined and
  // left to the hull read.
  bool harmonics = true;
  for (std::uint32_t k = 0; k < completed && harmonics; ++k) {
    const auto h = item_harmonics(mixture, *cell_of[k], *components[k].item);
    harmonics = h.has_value();
    if (h) anchored[k] = {&components[k], *h};
  }
  if (!harmonics) {
    if (const auto g = mixture_work::saturating_add(work.derivative_anchor_fallbacks, 1)) return std::unexpected(*g);
    return out;
  }
  // The expansion pointer is null when all items were zero; the entry list is then empty too.
  const AnchorPanel panel{taylor ? &*taylor : nullptr, mass.weights, rounding, *c1, mixture.error_coefficient};
  const auto r = DerivativeAnchor::complete_panel(
      anchors, panel, std::span<const AnchorEntry>(anchored.data(), completed), scratch.anchors, work);
  if (!r) return std::unexpected(r.error());
  if (r->has_value()) {
    out.kind = Stable::Completed;
    out.moments = **r;
  }
  return out;
}

// The hull of the table reads over the panel's span, times the level, on
// the panel's mass weights; none when any piece is not finite.
std::optional<MomentVector> boundary_moments(const PartitionContext& context, std::uint64_t i, double b, double e,
                                             const MassWeights& mass) noexcept {
  // Intervals run from 0 to 31; a larger index, or a context without span or reads, yields no
  // enclosure.
  if (context.span == nullptr || context.reads == nullptr || i > 31) return std::nullopt;
  dsp::CardinalSpan span = *context.span;
  // The context's span is copied and pointed at interval i, so the shared one stays unchanged.
  span.offset = i;
  const dsp::SpanResult s = dsp::interpolation::weights_for_span(span, b, e);
  if (!s.valid) return std::nullopt;
  const auto& v = s.enclosure.values;
  // Values: phase, frequency, level, position.
  const auto read = wavetable_reads::enclose(*context.reads, v[4], v[7], v[5], context.sample_rate);
  if (!read) return std::nullopt;
  // One enclosure stands for the signal over the whole panel, so its width goes straight into
  // every moment. Halving the panel helps by narrowing the ranges the reads are taken over.
  const MomentVector m = moments::scale(mass.weights, iv::mul(*read, v[6]));
  for (const RealInterval& x : m) {
    if (!iv::is_finite(x)) return std::nullopt;
  }
  return m;
}

}  // namespace

namespace PanelPartition {

// Works depth first from left to right. Each panel is either added to the sums and popped, or
// replaced by its halves, so the sums and the stack together always cover the interval exactly
// once.
Result<IntervalIntegral, PhaseMixtureIntegrationError> integrate_interval(const PartitionContext& context,
                                                                          std::uint64_t i, PhaseMixtureWork& work,
                                                                          StepScratch& scratch,
                                                                          GeometryWork* geometry) noexcept {
  QZ_CHECK(context.mixture != nullptr && context.anchors != nullptr, "panel partition without its context");
  const MixtureIntegrationControls& controls = context.controls;
  const auto split = ToleranceSplit::from_controls(controls);
  if (!split) return std::unexpected(fail(PhaseMixtureFailure::AccuracyNotMet, i, 0.0, 1.0, work));
  // The record already holds the panels of earlier intervals; the difference at the end gives this
  // interval's own.
  const std::uint32_t at_entry = work.candidate_panels;

  std::array<Slot, kStackSlots> stack{};
  std::size_t top = 1;
  std::array<RealInterval, 8> sums{};
  // Built anew for each interval, so what one interval's boundary panels use up is not held
  // against the next.
  BoundaryAdmission admission;
  admission.boundary_total = split->boundary_total;
  admission.boundary_share = split->boundary_share;
  admission.budget = controls.boundary_budget;

  const double margin2 = context.anchors->margins[2].upper;
  // Without a finite, non-negative blend margin no stable attempt is made, and every panel goes to
  // the hull read.
  const bool unsuitable = !std::isfinite(margin2) || margin2 < 0.0;

  while (top > 0) {
    const Slot panel = stack[top - 1];
    const double b = panel.begin, e = panel.end;
    // Tested before charging: a budget of 0 fails on the first panel with nothing counted, and a
    // budget of 40 allows 40 panels over the whole step.
    if (work.candidate_panels >= controls.work_budget) {
      return std::unexpected(fail(PhaseMixtureFailure::WorkBudgetExceeded, i, b, e, work));
    }
    ++work.candidate_panels;
    const MassWeights mass = mass_weights::of_interval(b, e);
    const BoundVector allowances = moments::allowances(mass.weights, split->stable_share);

    const auto v23 = ChannelWindow::values23(*context.anchors, i, b, e);
    bool count_boundary = true;
    if (v23 && iv::is_finite(v23->first) && iv::is_finite(v23->second) && !unsuitable) {
      const auto r = stable_panel(context, i, b, e, *v23, mass, allowances, work, scratch, geometry);
      if (!r) return std::unexpected(fail(r.error(), i, b, e, work));
      if (r->kind == Stable::Completed) {
        // Completed moments may still be too wide. The panel then falls through to the hull read,
        // but is not counted as a boundary panel because it was already counted as stable.
        if (moment_radii_within(r->moments, allowances)) {
          for (std::size_t k = 0; k < 8; ++k) sums[k] = iv::add(sums[k], r->moments[k]);
          --top;
          continue;
        }
        count_boundary = false;
      } else {
        count_boundary = r->kind == Stable::Boundary;
      }
    }

    if (count_boundary) ++work.boundary_panels;
    if (const auto f = mixture_work::check_component_budget(work, geometry, controls)) {
      return std::unexpected(fail(*f, i, b, e, work));
    }
    ++work.reader_hull_calls;
    // Keeps the reason to report if the panel can no longer be split: no finite enclosure, or,
    // once there was one, the reason admission turned it down.
    PhaseMixtureFailure unresolved = PhaseMixtureFailure::NonfiniteEnclosure;
    if (const auto m = boundary_moments(context, i, b, e, mass)) {
      if (admission.admit(*m)) {
        ++work.boundary_admitted_panels;
        for (std::size_t k = 0; k < 8; ++k) sums[k] = iv::add(sums[k], (*m)[k]);
        --top;
        continue;
      }
      unresolved = mixture_work::boundary_failure(admission.admitted, controls);
    }

    if (panel.depth >= controls.depth_limit) return std::unexpected(fail(unresolved, i, b, e, work));
    // The midpoint must lie strictly inside, or a half would equal its parent and the splitting
    // would not progress. Neighbouring doubles have nothing between them and end in
    // PrecisionFloor.
    const double m = e * 0.5 + b * 0.5;
    if (!(b < m) || !(m < e)) return std::unexpected(fail(PhaseMixtureFailure::PrecisionFloor, i, b, e, work));
    QZ_CHECK(top < kStackSlots, "panel stack of %zu slots", top);
    const auto depth = static_cast<std::uint8_t>(panel.depth + 1);
    // The right half takes the parent's slot and the left goes on top, to be worked next: [0, 1]
    // leaves [0.5, 1] under [0, 0.5].
    stack[top - 1] = {m, e, depth};
    stack[top] = {b, m, depth};
    ++top;
  }

  IntervalIntegral out;
  out.moments = sums;
  out.error_bounds = moments::radii(sums);
  // Panels are accepted one by one, so the summed radii, which include the rounding of the
  // additions, are held to the full tolerance here. The negated comparison also fails a NaN.
  for (const double r : out.error_bounds) {
    if (!std::isfinite(r) || !(r <= controls.tolerance)) {
      return std::unexpected(fail(PhaseMixtureFailure::AccuracyNotMet, i, 0.0, 1.0, work));
    }
  }
  out.phase_output = moments::midpoints(sums);
  for (const double p : out.phase_output) {
    if (!std::isfinite(p)) return std::unexpected(fail(PhaseMixtureFailure::NonfiniteEnclosure, i, 0.0, 1.0, work));
  }
  out.candidate_panels = work.candidate_panels - at_entry;
  return out;
}

Result<StepIntegral, PhaseMixtureIntegrationError> integrate_intervals(const PartitionContext& context,
                                                                       PhaseMixtureWork& work,
                                                                       GeometryWork* geometry) noexcept {
  // Panels charged before this call are spread evenly over the intervals: 32 on entry add 1 to
  // each. The division drops a remainder, so 40 also add 1, while the step's total keeps all 40.
  const std::uint32_t share = work.candidate_panels / 32;
  StepScratch scratch = StepScratch::build(context);
  StepIntegral out;
  // The first interval that fails ends the step, and the intervals already done are dropped.
  for (std::uint64_t i = 0; i < 32; ++i) {
    auto r = integrate_interval(context, i, work, scratch, geometry);
    if (!r) return std::unexpected(r.error());
    out.intervals[i] = *r;
    out.intervals[i].candidate_panels += share;
  }
  out.candidate_panels = work.candidate_panels;
  return out;
}

}  // namespace PanelPartition

// Sets up the channel views and caches for one step and runs the partition on them. The context
// points to locals of this call, so nothing may keep it after the return.
Result<StepIntegral, PhaseMixtureIntegrationError> AnchorContext::integrate_step(
    const ValidatedControls& controls, const ColumnZeroCells& cells, const MixtureItem& item, std::uint8_t kernel,
    const PartitionContext& step, PhaseMixtureWork& work) noexcept {
  std::array<ChannelProducts, kControlSlots> tables{};
  std::array<std::optional<RealInterval>, kChannelTerms> column_zero{};
  // Only cells that are set pass on their value; the others stay empty, which is distinct from a
  // value of zero.
  for (std::size_t j = 0; j < kChannelTerms; ++j) {
    if (cells[j].is_set()) column_zero[j] = cells[j].value;
  }
  ValidatedControls::seed_products(tables, controls, column_zero);
  BernsteinCache bernstein;
  AnchorContext context;
  for (std::size_t k = 0; k < kControlSlots; ++k) context.views[k] = ChannelView::of(controls.channels[k], tables[k]);
  context.margins = controls.margins;
  context.item = &item;
  context.bernstein = &bernstein;
  context.kernel = kernel;
  // The caller's context is const and may lack anchors; a copy takes the pointer to the ones built
  // here.
  PartitionContext partition = step;
  partition.anchors = &context;
  return PanelPartition::integrate_intervals(partition, work);
}

}  // namespace qz::synth
