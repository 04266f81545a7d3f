/*
 * Connects the panel path to the bound plan: it finds items and harmonics by index, and turns a
 * read classification into a cell of weighted terms. A cell keeps the class's scalar facts but no
 * pointer to the plan, so the bound on its variation rebuilds a class from the cell and the
 * mixture it was looked up in.
 */
#include "synth-core/phase_reconstruction/mixture_cell.hpp"

#include "synth-core/wavetable/reconstruction/mixture/classify.hpp"
#include "synth-core/wavetable/reconstruction/mixture/plan.hpp"

namespace qz::synth {

// Needs no plan, only the component spans. The pointer aims into the caller's item array and lives
// no longer than that array.
const PreparedMixtureItem* PreparedMixture::reader(const PreparedMixture& mixture, std::uint64_t component,
                                                   std::uint64_t item) noexcept {
  if (component >= mixture.components.size()) return nullptr;
  const auto& items = mixture.components[component].items;
  if (item >= items.size()) return nullptr;
  return &items[item];
}

// Indexes the plan's Taylor levels rather than the mixture's components, so an item that reader
// finds may still have no harmonics here. The span views the plan's own storage.
std::optional<std::span<const std::pair<double, double>>> PreparedMixture::harmonics(const PreparedMixture& mixture,
                                                                                     std::uint64_t component,
                                                                                     std::uint64_t item) noexcept {
  if (mixture.plan == nullptr || !mixture.plan->reconstruction) return std::nullopt;
  const WavetableReconstruction& r = *mixture.plan->reconstruction;
  if (component >= r.taylor_levels.size() || item >= r.taylor_levels[component].records.size()) return std::nullopt;
  return std::span<const std::pair<double, double>>(r.taylor_levels[component].records[item].coefficients);
}

namespace {

// Reverses the scalar part of the copy made in lookup. The combinations are not restored, so the
// result serves the error bound and not a read.
MixtureClass class_of(const PreparedMixture& mixture, const MixtureCell& cell) noexcept {
  MixtureClass c;
  c.plan = mixture.plan;
  c.level = cell.level;
  c.count = cell.count;
  c.frequency_magnitude = cell.frequency_magnitude;
  c.point_position = cell.point_position ? 1 : 0;
  c.point_frequency = cell.point_frequency ? 1 : 0;
  return c;
}

}  // namespace

std::optional<MixtureCell> MixtureCell::lookup(const PreparedMixture& mixture, const dsp::RealInterval& position,
                                               const dsp::RealInterval& phase, const dsp::RealInterval& widened,
                                               Point position_point, Point phase_point) noexcept {
  if (mixture.plan == nullptr) return std::nullopt;
  // Panels pass intervals to the classification (a point channel's
  // interval is the point itself), so the variation bound keeps every term.
  (void)position_point;
  (void)phase_point;
  // Written as a negated conjunction so that a NaN endpoint, which fails both comparisons, is
  // refused too.
  if (!(position.lower >= 0.0 && position.upper <= 1.0)) return std::nullopt;
  const auto c = MixtureClass::classify(*mixture.plan, position.lower, position.upper, phase.lower, phase.upper,
                                        widened.lower, widened.upper, false, 0.0, false, 0.0);
  // entries holds four terms, so this check also keeps the loop below inside the array.
  if (!c || c->count == 0 || c->count > 4) return std::nullopt;
  MixtureCell cell;
  cell.count = c->count;
  cell.level = c->level;
  cell.frequency_magnitude = c->frequency_magnitude;
  cell.point_position = c->point_position != 0;
  cell.point_frequency = c->point_frequency != 0;
  for (std::uint64_t k = 0; k < c->count; ++k) {
    const MixtureCombination& m = c->combinations[k];
    // Level becomes the component and frame the item, yet the weights go frame first, then level.
    // Each is slope, offset, selector, and the selector comes from the combination's kind.
    cell.entries[k] = {
        m.level,
        m.frame,
        {{{m.frame_slope, m.frame_intercept, m.frame_kind}, {m.level_slope, m.level_intercept, m.level_kind}}}};
  }
  return cell;
}

// Pass the mixture the cell was looked up in: the level comes from the cell but is applied to this
// mixture's plan. A negative or NaN margin gives none.
std::optional<double> MixtureCell::variation_bound(const PreparedMixture& mixture, const MixtureCell& cell, double a,
                                                   double b, double c) noexcept {
  if (mixture.plan == nullptr) return std::nullopt;
  return MixtureClass::error_bound(*mixture.plan, class_of(mixture, cell), a, b, c);
}

}  // namespace qz::synth
