/*
 * Applies modulation to voice parameters by overwriting them in place: the unmodulated value goes
 * into a base slot, and the parameter becomes that base plus an expression's value, clamped to a
 * bound. A topology is first planned from the modulation plans and sized, then an overlay is built
 * from it, with slots laid out in target order. In each epoch the saved bases go back before the
 * next application, and the `applied` flag records whether the slots hold values worth restoring.
 * Binary32 overlays go through scalar or vector run kernels or a plain target loop, while wide
 * ones keep binary64 bases and compensated sums. Overlays whose targets each read a single scaled
 * signal have a short path that skips the work when the signals are unchanged.
 */
#include "synth-core/voice/overlay.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/check.hpp"
#include "dsp-core/memory/exact_layout.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/voice/overlay_kernels.hpp"
#include "synth-core/voice/parameter_storage.hpp"
#include "synth-core/voice/wide_input.hpp"

namespace qz::synth {
namespace {

using dsp::StorageLayoutError;
using dsp::StorageSize;

// Visits the targets in target order: dense targets, then each run's
// parameters ascending; f(order, parameter, expression) returns false to
// stop.
template <class F>
void for_each_target(const ModulationPlans& plans, F&& f) {
  // The order number is the target's slot and runs on across both lists. With two dense targets
  // and a run of three starting at parameter 10, the dense ones get 0 and 1 and parameters 10, 11
  // and 12 get 2, 3 and 4.
  std::uint64_t order = 0;
  for (const ModulationTarget& t : plans.targets) {
    if (!f(order++, t.parameter_position, t.expression)) return;
  }
  for (const ModulationRun& r : plans.runs) {
    for (std::size_t i = 0; i < r.expressions.size(); ++i) {
      if (!f(order++, r.first_parameter + i, r.expressions[i])) return;
    }
  }
}

// The largest index a 32-bit field holds, 4294967295. A lone target may use that value itself; a
// narrow target must stay below it.
constexpr std::uint64_t kLoneIndexLimit = std::numeric_limits<std::uint32_t>::max();

// Whether the dense target `t` reads a lone term without offset that a
// LoneTarget holds.
bool lone_target(const ModulationPlans& plans, const ModulationTarget& t) noexcept {
  // Another target is told apart by address, so `t` must refer to the element inside
  // `plans.targets`. A copy would find its own original as a duplicate and be turned down.
  for (const ModulationTarget& other : plans.targets) {
    if (&other != &t && other.parameter_position == t.parameter_position) return false;
  }
  // A bad expression index answers false instead of failing, so planning falls back to the general
  // layout and the check in build reports the index.
  if (t.expression >= plans.expressions.size() || t.parameter_position > kLoneIndexLimit) return false;
  const std::vector<ModulationTerm>& terms = plans.expressions[t.expression].terms;
  // Negative zero also counts as no offset here, since the comparison treats both zeros alike.
  return terms.size() == 1 && terms.front().offset.value == 0 && terms.front().signal <= kLoneIndexLimit;
}

// Whether the dense target `t` reads one term that a NarrowTarget holds
// (with its indices and the ends past them in 32 bits).
bool narrow_target(const ModulationPlans& plans, const ModulationTarget& t) noexcept {
  for (const ModulationTarget& other : plans.targets) {
    if (&other != &t && other.parameter_position == t.parameter_position) return false;
  }
  // Strictly below the limit, because build computes index + 1 for the ends: 4294967295 + 1 would
  // wrap to 0. Unlike a lone target, the term may carry an offset.
  if (t.expression >= plans.expressions.size() || t.parameter_position >= kLoneIndexLimit) return false;
  const std::vector<ModulationTerm>& terms = plans.expressions[t.expression].terms;
  return terms.size() == 1 && terms.front().signal < kLoneIndexLimit;
}

double clamp_wide(double v, ParameterBound b) noexcept {
  // The maximum is applied last and so wins if the bounds cross. With this argument order a NaN
  // value passes through as NaN, and a NaN bound leaves its side open.
  return std::min(std::max(v, static_cast<double>(b.minimum)), static_cast<double>(b.maximum));
}

// Steps 3 and 4 of an application over any parameter type: `offset(e)`
// gives the expression value, `write(base, x, bound)` the new value.
template <class T, class Offset, class Write>
void apply_targets(std::span<T> bases, std::span<const ParameterBound> bounds, std::span<T> parameters,
                   const ModulationPlans& plans, Offset&& offset, Write&& write) noexcept {
  if (!plans.runs.empty()) {
    std::size_t cursor = 0;
    // The cursor is the slot of the run's first lane: runs of 3 and 5 lanes take slots 0 to 2 and
    // 3 to 7. Each check keeps cursor + n within the sizes, so the subtractions of the next round
    // cannot wrap.
    for (const ModulationRun& run : plans.runs) {
      const std::size_t n = run.expressions.size();
      QZ_CHECK(bases.size() - cursor >= n && bounds.size() - cursor >= n, "modulation run cursor: %zu of %zu", n,
               bases.size() - cursor);
      QZ_CHECK(run.first_parameter + n <= parameters.size(), "modulation run past the parameters: %llu + %zu > %zu",
               static_cast<unsigned long long>(run.first_parameter), n, parameters.size());
      // The whole run is saved before its first write. Its parameters are consecutive and
      // therefore distinct, so no lane can read another lane's result as its base.
      for (std::size_t i = 0; i < n; ++i) bases[cursor + i] = parameters[run.first_parameter + i];
      for (std::size_t i = 0; i < n; ++i) {
        T& p = parameters[run.first_parameter + i];
        p = write(bases[cursor + i], offset(run.expressions[i]), bounds[cursor + i]);
      }
      cursor += n;
    }
    return;
  }
  // The shortest of the three lists sets the count. In an overlay that matches its plans they are
  // equally long.
  const std::size_t n = std::min({plans.targets.size(), bounds.size(), bases.size()});
  for (std::size_t j = 0; j < n; ++j) {
    const ModulationTarget& t = plans.targets[j];
    QZ_CHECK(t.parameter_position < parameters.size(), "modulated parameter %llu of %zu",
             static_cast<unsigned long long>(t.parameter_position), parameters.size());
    T& p = parameters[t.parameter_position];
    // The base must be saved before the write below, as the unmodulated value exists nowhere else
    // afterwards.
    bases[j] = p;
    p = write(bases[j], offset(t.expression), bounds[j]);
  }
}

template <class T>
[[gnu::noinline]] void restore_runs(std::span<const T> bases, std::span<T> parameters,
                                    const ModulationPlans& plans) noexcept {
  // Walks the slots in the same order in which the run application filled them. The values are
  // copied back rather than computed by subtracting the offset, so the parameters regain their
  // exact earlier bits.
  std::size_t cursor = 0;
  for (const ModulationRun& run : plans.runs) {
    const std::size_t n = run.expressions.size();
    QZ_CHECK(bases.size() - cursor >= n && run.first_parameter + n <= parameters.size(), "modulation run restore");
    std::copy_n(bases.begin() + static_cast<std::ptrdiff_t>(cursor), n,
                parameters.begin() + static_cast<std::ptrdiff_t>(run.first_parameter));
    cursor += n;
  }
}

template <class T>
void restore_targets(std::span<const T> bases, std::span<T> parameters, const ModulationPlans& plans) noexcept {
  if (!plans.runs.empty()) return restore_runs<T>(bases, parameters, plans);
  const std::size_t n = std::min(plans.targets.size(), bases.size());
  for (std::size_t j = 0; j < n; ++j) {
    QZ_CHECK(plans.targets[j].parameter_position < parameters.size(), "modulated parameter restore");
    parameters[plans.targets[j].parameter_position] = bases[j];
  }
}

const ModulationExpression& expression(const ModulationPlans& plans, std::uint64_t index) noexcept {
  QZ_CHECK(index < plans.expressions.size(), "index out of range: expression %llu of %zu",
           static_cast<unsigned long long>(index), plans.expressions.size());
  return plans.expressions[index];
}

void check_legacy_table(const EffectiveOverlay& overlay, const ModulationPlans& plans, const char* what) noexcept {
  QZ_CHECK(overlay.law == ExpressionLaw::legacy, "compiled legacy offset owner");
  // The table is optional, but when present it needs one slot per expression: the loops that fill
  // it count by the table's size and index the expressions without a check of their own.
  if (overlay.legacy_table) {
    QZ_CHECK(overlay.legacy_table->size() == plans.expressions.size(), "%s: %zu and %zu", what,
             overlay.legacy_table->size(), plans.expressions.size());
  }
}

void apply_binary32(EffectiveOverlay& overlay, std::span<float> parameters, const ModulationPlans& plans,
                    std::span<const double> values, const char* table_message) noexcept {
  // Nothing here looks at `applied`, so the parameters must already hold their bases. A second
  // application without a restore would save modulated values as bases and add the offset twice.
  check_legacy_table(overlay, plans, table_message);
  if (overlay.legacy_table) {
    std::vector<double>& table = *overlay.legacy_table;
    // Every expression is evaluated once before any target is written. With 2 expressions driving
    // 8 targets this means 2 evaluations instead of 8.
    for (std::size_t e = 0; e < table.size(); ++e) table[e] = plans.expressions[e].evaluate(values);
    if (!plans.runs.empty()) {
      DenseTargets::dispatch(overlay, parameters, plans);
    } else {
      DenseTargets::apply_from_table(overlay, parameters, plans);
    }
  } else {
    // Without a table there are at least as many expressions as targets, so each is evaluated
    // where a target needs it. This path also handles runs, without the run kernels, which need a
    // table.
    apply_targets<float>(
        overlay.binary32_bases, overlay.bounds, parameters, plans,
        [&](std::uint64_t e) { return expression(plans, e).evaluate(values); }, modulated);
  }
  overlay.applied = true;
}

// One binary64 target under the native mapping: the base saved, then the
// base plus the expression's pair, clamped; an expression that is exactly
// zero leaves the base.
[[gnu::noinline]] void apply_native_target(double& parameter, double& base, CompensatedSum x,
                                           ParameterBound bound) noexcept {
  const double b = parameter;
  // Saved before the early return below, so the slot is valid for a restore even when the
  // parameter does not change.
  base = b;
  double h = x.sum;
  double o = x.compensation;
  // Renormalises the pair so that the zero test sees its true value: a sum of 1 with a
  // compensation of -1 becomes 0 and 0, although neither part was zero.
  if (o != 0) {
    const TwoSum n = two_sum(h, o);
    h = n.sum;
    o = n.error;
  }
  // The return also skips the clamp. A base of 5 with a maximum of 1 stays 5 under a zero offset,
  // but is pulled to 1 as soon as the offset is nonzero.
  if (h == 0 && o == 0) return;
  // The sum starts from the base and takes the pair as it came in; the renormalised h and o serve
  // only the zero test.
  CompensatedSum sum{b, 0.0};
  sum.add(x.sum, x.compensation);
  parameter = clamp_wide(sum.value(), bound);
}

// The same for the exact pair (p, e) of a lone product. With a finite base
// of at most 2^1000 in magnitude the general steps reduce to one error-free
// addition of the product and the base (a zero low part as +0) and then
// the error's addition; any other base takes the general form. Without an
// error the pair's value is the rounded sum of product and base itself.
[[gnu::always_inline]] inline void apply_exact_product(double& parameter, double& base, double p, double e,
                                                       ParameterBound bound) noexcept {
  const double b = parameter;
  // Written as a negated comparison so that a NaN base, for which every ordering is false, takes
  // the general form along with infinite and very large ones.
  if (!(std::fabs(b) <= 0x1p1000)) return apply_native_target(parameter, base, {p, e}, bound);
  base = b;
  if (e == 0) {
    parameter = clamp_wide(p + b, bound);
    return;
  }
  // The product and base are added without loss and the product's own small error comes after, so
  // neither rounding error is dropped before the final value is formed.
  const TwoSum s = two_sum(p, b);
  CompensatedSum sum{s.sum, s.error == 0 ? 0.0 : s.error};
  sum.add_value(e);
  parameter = clamp_wide(sum.value(), bound);
}

// One target from its expression's general sum.
[[gnu::noinline]] void apply_general_sum(double& parameter, double& base, const ModulationExpression& x,
                                         std::span<const double> signals, ParameterBound bound) noexcept {
  apply_native_target(parameter, base, x.evaluate_native(signals), bound);
}

// The native mapping's dense targets (`Runs` false) or its runs' targets
// after them (`Runs` true), each expression's value from the table when it
// has a slot there, else from the expression.
template <bool Runs>
[[gnu::always_inline]] inline void native_targets(EffectiveOverlay& overlay, std::span<double> parameters,
                                                  const ModulationPlans& plans,
                                                  std::span<const double> signals) noexcept {
  double* const values = parameters.data();
  const std::size_t value_count = parameters.size();
  double* const bases = overlay.wide_bases->data();
  const ParameterBound* const bounds = overlay.bounds.data();
  // Slots at or past this limit have no base or no bound, and the loops below stop there.
  const std::size_t limit = std::min(overlay.bounds.size(), overlay.wide_bases->size());
  const ModulationExpression* const expressions = plans.expressions.data();
  const std::size_t expression_count = plans.expressions.size();
  // Without a table the pointer is null and the size 0, so the test against `table_size` fails for
  // every index and the pointer is never read.
  const CompensatedSum* const table = overlay.native_table ? overlay.native_table->data() : nullptr;
  const std::size_t table_size = overlay.native_table ? overlay.native_table->size() : 0;
  const auto one = [&](std::size_t order, std::uint64_t parameter, std::uint64_t e) {
    QZ_CHECK(parameter < value_count, "modulated parameter %llu of %zu", static_cast<unsigned long long>(parameter),
             value_count);
    double& target = values[parameter];
    // A table slot already holds the finished pair, so the lone product form is tried only for
    // expressions that have no slot.
    if (e < table_size) return apply_native_target(target, bases[order], table[e], bounds[order]);
    QZ_CHECK(e < expression_count, "index out of range: expression %llu of %zu", static_cast<unsigned long long>(e),
             expression_count);
    const ModulationExpression& x = expressions[e];
    const ModulationExpression::LoneProduct lone = x.lone_product(signals);
    switch (lone.form) {
      case ModulationExpression::LoneProduct::Form::exact:
        return apply_exact_product(target, bases[order], lone.product, lone.error, bounds[order]);
      // A zero product still saves the base, because a later restore copies the slot back
      // regardless of which form was taken.
      case ModulationExpression::LoneProduct::Form::zero: bases[order] = target; return;
      // Leaves the switch for the full evaluation below, the one case that does not return.
      case ModulationExpression::LoneProduct::Form::general: break;
    }
    apply_general_sum(target, bases[order], x, signals, bounds[order]);
  };
  if constexpr (!Runs) {
    const ModulationTarget* const dense = plans.targets.data();
    const std::size_t dense_count = std::min(plans.targets.size(), limit);
    for (std::size_t j = 0; j < dense_count; ++j) one(j, dense[j].parameter_position, dense[j].expression);
  } else {
    // Run slots continue after the dense ones, the order in which build laid out the bounds. With
    // 2 dense targets, the first lane of the first run uses slot 2.
    std::size_t order = plans.targets.size();
    for (const ModulationRun& r : plans.runs) {
      const std::size_t n = r.expressions.size();
      for (std::size_t i = 0; i < n && order < limit; ++i, ++order) one(order, r.first_parameter + i, r.expressions[i]);
    }
  }
}

// The runs' targets with the lone products' multiply-adds as instructions
// in place of library calls (both round once, and these products are
// finite, so the two forms give the same bits), and in the plain form.
[[gnu::target("fma"), gnu::flatten, gnu::noinline]] void run_targets_fused(EffectiveOverlay& overlay,
                                                                           std::span<double> parameters,
                                                                           const ModulationPlans& plans,
                                                                           std::span<const double> signals) noexcept {
  // Compiled with FMA instructions, so it must be reached only on a processor that has them; the
  // choice by `kFused` in apply_wide sees to that.
  native_targets<true>(overlay, parameters, plans, signals);
}

[[gnu::flatten, gnu::noinline]] void run_targets_plain(EffectiveOverlay& overlay, std::span<double> parameters,
                                                       const ModulationPlans& plans,
                                                       std::span<const double> signals) noexcept {
  native_targets<true>(overlay, parameters, plans, signals);
}

// Every target of the native mapping, the dense ones inline, in the two
// forms; the overlay is then applied.
[[gnu::target("fma"), gnu::flatten]] void native_application_fused(EffectiveOverlay& overlay,
                                                                   std::span<double> parameters,
                                                                   const ModulationPlans& plans,
                                                                   std::span<const double> signals) noexcept {
  native_targets<false>(overlay, parameters, plans, signals);
  // The run loop is a separate function that is not inlined here, and a plan without runs does not
  // call it.
  if (!plans.runs.empty()) run_targets_fused(overlay, parameters, plans, signals);
  overlay.applied = true;
}

[[gnu::flatten]] void native_application_plain(EffectiveOverlay& overlay, std::span<double> parameters,
                                               const ModulationPlans& plans, std::span<const double> signals) noexcept {
  native_targets<false>(overlay, parameters, plans, signals);
  if (!plans.runs.empty()) run_targets_plain(overlay, parameters, plans, signals);
  overlay.applied = true;
}

// The lone target `j` by the general form of its expression (the short
// form's range missed, or a base beyond 2^1000), as native_targets takes it.
[[gnu::noinline]] void apply_lone_general(double& target, double& base, const ModulationPlans& plans, std::size_t j,
                                          std::span<const double> signals, ParameterBound bound) noexcept {
  // Lone target j stands for dense target j because build pushes them in plan order. That shared
  // index is how the full expression is found again from the short form.
  QZ_CHECK(j < plans.targets.size() && plans.targets[j].expression < plans.expressions.size(), "lone target plan");
  const ModulationExpression& x = plans.expressions[plans.targets[j].expression];
  const ModulationExpression::LoneProduct lone = x.lone_product(signals);
  switch (lone.form) {
    case ModulationExpression::LoneProduct::Form::exact:
      return apply_exact_product(target, base, lone.product, lone.error, bound);
    case ModulationExpression::LoneProduct::Form::zero: base = target; return;
    case ModulationExpression::LoneProduct::Form::general: break;
  }
  apply_general_sum(target, base, x, signals, bound);
}

// The lone targets' modulated values rounded into the row's binary32 ones.
[[gnu::always_inline]] inline void narrow_lone_targets(const EffectiveOverlay& overlay, ParameterRow& row) noexcept {
  const double* const values = row.values64.data();
  float* const narrow = row.values32.data();
  const std::size_t n = std::min(row.values32.size(), row.values64.size());
  // Rewrites just the slots that lone targets modulate; the other binary32 values are left as they
  // are. A parameter past the shorter of the two arrays is skipped.
  for (const LoneTarget& l : overlay.lone_targets) {
    if (l.parameter < n) narrow[l.parameter] = static_cast<float>(values[l.parameter]);
  }
}

// The application from lone target `from` on, each by its expression's
// own form, then the rounding.
[[gnu::noinline]] void lone_targets_from(EffectiveOverlay& overlay, ParameterRow& row, const ModulationPlans& plans,
                                         std::span<const double> signals, std::size_t from) noexcept {
  const std::size_t count = overlay.lone_targets.size();
  // Targets before `from` are already written with their bases saved, while target `from` must
  // still be unmodulated. Starting one earlier would save a modulated value as a base.
  for (std::size_t j = from; j < count; ++j) {
    LoneTarget& l = overlay.lone_targets[j];
    QZ_CHECK(l.parameter < row.values64.size() && l.signal < signals.size(), "lone target %u of %zu", l.parameter,
             row.values64.size());
    // Remembered for the next epoch's comparison, as the inline path does, so that an epoch
    // finished here can also be skipped if the signals hold still.
    l.signal_value = signals[l.signal];
    apply_lone_general(row.values64[l.parameter], (*overlay.wide_bases)[j], plans, j, signals, overlay.bounds[j]);
  }
  // Leaves the same state as a completed lone_epoch, which returns right after this call. The
  // rounding covers all lone targets, including those the caller had written itself.
  overlay.applied = true;
  overlay.lone_current = true;
  narrow_lone_targets(overlay, row);
}

// One epoch of an overlay of lone targets while the row's smoothers are
// settled: every base restored (as project), every target applied in
// order (as native_targets), then every modulated value rounded into the
// binary32 values. A product within the short form's range over a base of
// at most 2^1000 takes apply_exact_product's steps inline; the first
// target that does not hands the rest to lone_targets_from. `One`: the
// overlay has exactly one target.
template <bool One>
[[gnu::always_inline]] inline void lone_epoch(EffectiveOverlay& overlay, ParameterRow& row,
                                              const ModulationPlans& plans, std::span<const double> signals) noexcept {
  double* const values = row.values64.data();
  const std::size_t value_count = row.values64.size();
  LoneTarget* const lanes = overlay.lone_targets.data();
  const std::size_t count = One ? 1 : overlay.lone_targets.size();
  double* const bases = overlay.wide_bases->data();
  const ParameterBound* const bounds = overlay.bounds.data();
  // Both flags are needed: the parameters must hold modulated values, and the remembered signal
  // values must be those that produced them.
  if (overlay.applied && overlay.lone_current) {
    std::size_t same = 0;
    // Bits are compared, not numbers: 0.0 against -0.0 counts as a change, while an unchanged NaN
    // counts as equal and does not force work every epoch. A signal index out of range ends the
    // loop and then meets the check further down.
    while (same < count && lanes[same].signal < signals.size() &&
           std::bit_cast<std::uint64_t>(signals[lanes[same].signal]) ==
               std::bit_cast<std::uint64_t>(lanes[same].signal_value)) {
      ++same;
    }
    // The results would come out the same, so both the binary64 and the binary32 values stay in
    // place.
    if (same == count) return;
  }
  // Cleared before anything is modified and set again only once all targets are written, so a
  // half-updated set of remembered signals is not marked as current.
  overlay.lone_current = false;
  // When nothing is applied the parameters are themselves the bases, and copying the slots would
  // overwrite them with old values.
  if (overlay.applied) {
    for (std::size_t j = 0; j < count; ++j) {
      QZ_CHECK(lanes[j].parameter < value_count, "modulated parameter restore");
      values[lanes[j].parameter] = bases[j];
    }
  }
  for (std::size_t j = 0; j < count; ++j) {
    const LoneTarget l = lanes[j];
    QZ_CHECK(l.parameter < value_count && l.signal < signals.size(), "lone target %u of %zu, signal %u of %zu",
             l.parameter, value_count, l.signal, signals.size());
    double& target = values[l.parameter];
    const double v = signals[l.signal];
    lanes[j].signal_value = v;
    const double p = l.scale * v;
    const double m = std::fabs(p);
    const double b = target;
    // The negated test also catches NaN. The lower limit keeps the product's rounding error
    // representable, and the upper ones keep product plus base from overflowing. A zero product
    // fails the lower limit, so if target 2 of 5 reads a zero signal, targets 0 and 1 are done
    // here and 2 to 4 in the other function.
    if (!(m >= 0x1p-900 && m <= 0x1p1000 && std::fabs(b) <= 0x1p1000)) [[unlikely]] {
      return lone_targets_from(overlay, row, plans, signals, j);
    }
    // Written after the range test, because the function that takes over saves this target's base
    // itself.
    bases[j] = b;
    // Computes scale times signal minus the rounded product with one rounding; within the range
    // just tested this is the product's exact error.
    const double e = std::fma(l.scale, v, -p);
    // An exact product needs just one rounded addition. For scale 0.5, signal 0.25 and base 1 the
    // product 0.125 has no error, and the target becomes 1.125 before the clamp.
    if (e == 0) {
      target = clamp_wide(p + b, bounds[j]);
      continue;
    }
    const TwoSum s = two_sum(p, b);
    CompensatedSum sum{s.sum, s.error == 0 ? 0.0 : s.error};
    sum.add_value(e);
    target = clamp_wide(sum.value(), bounds[j]);
  }
  overlay.applied = true;
  overlay.lone_current = true;
  if constexpr (One) {
    // With a single target the rounding is one store. The binary64 index was checked above, so
    // just the binary32 size is tested.
    const std::uint32_t k = lanes[0].parameter;
    if (k < row.values32.size()) row.values32[k] = static_cast<float>(values[k]);
  } else {
    narrow_lone_targets(overlay, row);
  }
}

template <bool One>
[[gnu::target("fma")]] void lone_epoch_fused(EffectiveOverlay& overlay, ParameterRow& row, const ModulationPlans& plans,
                                             std::span<const double> signals) noexcept {
  lone_epoch<One>(overlay, row, plans, signals);
}

template <bool One>
void lone_epoch_plain(EffectiveOverlay& overlay, ParameterRow& row, const ModulationPlans& plans,
                      std::span<const double> signals) noexcept {
  lone_epoch<One>(overlay, row, plans, signals);
}

// Must stay above the table below: both are initialised in order of definition, and the table
// reads this flag.
const bool kFused = cpu::features().fma;

}  // namespace

// Indexed by the overlay's `lone_form`: build sets 1 for several lone targets and 2 for exactly
// one, matching the false and true template arguments. Entry 0 is null and must not be called.
const std::array<lone_epochs::Epoch, 3> lone_epochs::kByForm =
    kFused ? std::array<Epoch, 3>{nullptr, lone_epoch_fused<false>, lone_epoch_fused<true>}
           : std::array<Epoch, 3>{nullptr, lone_epoch_plain<false>, lone_epoch_plain<true>};

float frequency_ceiling(float sample_rate) noexcept {
  // Infinite and NaN rates get a fixed ceiling, the same one that a rate of 48000 gives.
  if (!std::isfinite(sample_rate)) return 21600.0f;
  // The rate is limited before scaling, so the result lies between 3600 and 172800. A rate of
  // 44100 gives 19845, and a rate of 0 counts as 8000 and gives 3600.
  return 0.45f * std::min(std::max(sample_rate, 8000.0f), 384000.0f);
}

float modulated(float authored, double offset, ParameterBound bound) noexcept {
  // A zero offset returns the value bit for bit, without clamping it, so a parameter outside its
  // bounds is left alone until something modulates it.
  if (offset == 0) return authored;
  // Of two NaNs a sum keeps whichever operand the compiler put first: a NaN
  // offset gives its own, so the result does not hang on the build.
  const double v = std::isnan(offset) ? offset : static_cast<double>(authored) + offset;
  // Clamped in binary64 and rounded once at the end. The bounds are binary32 values themselves, so
  // the rounding cannot carry the result past them.
  return static_cast<float>(clamp_wide(v, bound));
}

Result<std::optional<OverlayTopology>, StorageLayoutError> OverlayTopology::plan(const ModulationPlans& plans,
                                                                                 bool wide) {
  // No targets is a success with an empty result, distinct from the overflow error, so the caller
  // needs no storage at all.
  if (plans.targets.empty() && plans.runs.empty()) return std::optional<OverlayTopology>{};
  OverlayTopology t;
  const std::uint64_t n = plans.target_count();
  const std::uint64_t e = plans.expressions.size();
  t.kind = wide ? OverlayKind::wide : OverlayKind::binary32;
  t.compensated_law = wide && plans.native_mapping;
  t.bound_count = n;
  // A table pays off only when expressions are shared: 3 expressions for 8 targets give 3 slots,
  // while 8 for 8 give none and each is evaluated at its target. build repeats this rule and
  // compares the results.
  t.expression_slots = e < n ? e : 0;
  // The limits apply to element counts. 2^60 elements of 8 bytes already make 2^63 bytes, and a
  // native table slot holds two binary64 values, hence the halved limit for it.
  constexpr std::uint64_t k60 = std::uint64_t{1} << 60;
  constexpr std::uint64_t k61 = std::uint64_t{1} << 61;
  constexpr std::uint64_t k59 = std::uint64_t{1} << 59;
  if (wide ? n >= k60 : n >= k61) return std::unexpected(StorageLayoutError::CapacityOverflow);
  if (n >= k60) return std::unexpected(StorageLayoutError::CapacityOverflow);
  if (t.compensated_law ? t.expression_slots >= k59 : t.expression_slots >= k60) {
    return std::unexpected(StorageLayoutError::CapacityOverflow);
  }
  if (wide) {
    t.wide_base_count = n;
  } else {
    t.binary32_base_count = n;
  }
  // Lone storage is all or nothing: one target that does not qualify puts the whole overlay on the
  // general path. The target list cannot be empty here, since there are no runs and the case with
  // neither has returned.
  if (t.compensated_law && plans.runs.empty() && t.expression_slots == 0 &&
      std::all_of(plans.targets.begin(), plans.targets.end(),
                  [&](const ModulationTarget& target) { return lone_target(plans, target); })) {
    t.lone_count = n;
  }
  // The binary32 counterpart. It requires a non-wide overlay, so an overlay has lone targets or
  // narrow targets but not both.
  if (!wide && plans.runs.empty() && t.expression_slots == 0 &&
      std::all_of(plans.targets.begin(), plans.targets.end(),
                  [&](const ModulationTarget& target) { return narrow_target(plans, target); })) {
    t.narrow_count = n;
  }
  // The overlay object itself is counted as well as the arrays it owns.
  auto record = dsp::array_size<EffectiveOverlay>(1);
  auto b32 = dsp::array_size<float>(t.binary32_base_count);
  auto b64 = dsp::array_size<double>(t.wide_base_count);
  auto bounds = dsp::array_size<ParameterBound>(t.bound_count);
  // The slot type follows the law: a sum with its compensation for the native mapping, one plain
  // value otherwise. It must agree with the table that build creates.
  auto table = t.compensated_law ? dsp::array_size<CompensatedSum>(t.expression_slots)
                                 : dsp::array_size<double>(t.expression_slots);
  auto lone = dsp::array_size<LoneTarget>(t.lone_count);
  auto narrow = dsp::array_size<NarrowTarget>(t.narrow_count);
  // All sizes are tested together before any is read, so an overflow in one array rejects the
  // whole plan.
  if (!record || !b32 || !b64 || !bounds || !table || !lone || !narrow) {
    return std::unexpected(StorageLayoutError::CapacityOverflow);
  }
  t.record = *record;
  t.binary32_bases = *b32;
  t.wide_bases = *b64;
  t.bounds = *bounds;
  t.expressions = *table;
  t.lone_targets = *lone;
  t.narrow_targets = *narrow;
  return std::optional<OverlayTopology>(t);
}

Result<StorageSize, StorageLayoutError> OverlayTopology::size() const noexcept {
  // An array added to plan must be listed here too, or the total falls short of what the overlay
  // needs.
  const StorageSize parts[] = {record, binary32_bases, wide_bases, bounds, expressions, lone_targets, narrow_targets};
  return StorageSize::sum(parts);
}

std::optional<EffectiveOverlay> EffectiveOverlay::build(const ModulationPlans& plans,
                                                        std::span<const ParameterDescriptor> descriptors,
                                                        float sample_rate, const OverlayTopology& topology) {
  const bool none = topology.kind == OverlayKind::none;
  const bool no_targets = plans.targets.empty() && plans.runs.empty();
  // The topology must come from these same plans. This check and those that follow compare its
  // counts with the plans again, so a mismatch fails here and not in the middle of an application.
  QZ_CHECK(none == no_targets, "modulation storage topology: %d and %d", none, no_targets);
  if (none) return std::nullopt;
  const std::uint64_t targets = plans.target_count();
  const std::uint64_t bases =
      topology.kind == OverlayKind::wide ? topology.wide_base_count : topology.binary32_base_count;
  QZ_CHECK(targets == bases, "modulation target count: %llu and %llu", static_cast<unsigned long long>(targets),
           static_cast<unsigned long long>(bases));
  const std::uint64_t expressions = plans.expressions.size();
  const std::uint64_t slots = expressions < targets ? expressions : 0;
  QZ_CHECK(topology.expression_slots == slots, "modulation expression count: %llu and %llu",
           static_cast<unsigned long long>(topology.expression_slots), static_cast<unsigned long long>(slots));
  // The indices are checked once at build time; the compensated legacy application later reads its
  // table by them without a further test.
  QZ_CHECK(!ModulationPlans::expression_out_of_range(plans.targets, plans.runs, expressions),
           "modulation target expression index");

  EffectiveOverlay o;
  o.binary32_bases.assign(topology.binary32_base_count, 0.0f);
  // The two kinds of base are exclusive: for a wide overlay the binary32 count is 0 and the array
  // above stays empty.
  if (topology.kind == OverlayKind::wide) o.wide_bases.emplace(topology.wide_base_count, 0.0);
  const float ceiling = frequency_ceiling(sample_rate);
  o.bounds.reserve(topology.bound_count);
  // Bounds are pushed in target order so that bound j, base j and target j belong together, which
  // the application loops rely on.
  for_each_target(plans, [&](std::uint64_t order, std::uint64_t parameter, std::uint64_t) {
    if (order >= topology.bound_count) return false;
    QZ_CHECK(parameter < descriptors.size(), "index out of range: parameter %llu of %zu",
             static_cast<unsigned long long>(parameter), descriptors.size());
    const ParameterDescriptor& d = descriptors[parameter];
    float maximum = d.maximum;
    // A frequency parameter may not exceed the ceiling for the sample rate: a maximum of 20000
    // becomes 19845 at 44100 and stays 20000 at 96000. A NaN maximum counts as none and yields the
    // ceiling.
    if (d.unit == ParameterUnit::hz) maximum = std::isnan(d.maximum) ? ceiling : std::min(ceiling, d.maximum);
    o.bounds.push_back({d.minimum, maximum});
    return true;
  });
  // Catches a walk that ended with fewer targets than planned; the early stop above prevents more.
  QZ_CHECK(o.bounds.size() == topology.bound_count, "planned modulation target");
  if (topology.expression_slots > 0) {
    if (topology.compensated_law) {
      o.native_table.emplace(topology.expression_slots);
    } else {
      o.legacy_table.emplace(topology.expression_slots, 0.0);
    }
  }
  if (topology.lone_count > 0) {
    QZ_CHECK(topology.lone_count == targets && topology.kind == OverlayKind::wide && topology.compensated_law &&
                 topology.expression_slots == 0 && plans.runs.empty(),
             "planned lone targets");
    o.lone_targets.reserve(topology.lone_count);
    for (const ModulationTarget& t : plans.targets) {
      // Tested again per target, since the casts to 32 bits below would silently cut off a larger
      // index.
      QZ_CHECK(lone_target(plans, t), "planned lone target");
      const ModulationTerm& term = plans.expressions[t.expression].terms.front();
      // The remembered signal value of 0.0 is a filler. It is not compared until an application
      // has replaced it, because a new overlay is not applied.
      o.lone_targets.push_back({term.scale.value, static_cast<std::uint32_t>(t.parameter_position),
                                static_cast<std::uint32_t>(term.signal), 0.0});
    }
    o.lone_form = o.lone_targets.size() == 1 ? 2 : 1;
  }
  if (topology.narrow_count > 0) {
    // One base and one bound per narrow target, as the one-pass epoch reads
    // them.
    QZ_CHECK(topology.narrow_count == targets && topology.kind == OverlayKind::binary32 &&
                 o.binary32_bases.size() == targets && o.bounds.size() == targets && topology.expression_slots == 0 &&
                 plans.runs.empty(),
             "planned narrow targets");
    o.narrow_targets.reserve(topology.narrow_count);
    for (const ModulationTarget& t : plans.targets) {
      QZ_CHECK(narrow_target(plans, t), "planned narrow target");
      const ModulationTerm& term = plans.expressions[t.expression].terms.front();
      // Scale and offset are rounded to binary32 here, the same rounding that
      // apply_offsets_binary32 applies to its terms.
      const NarrowTarget n{static_cast<float>(term.scale.value), static_cast<float>(term.offset.value),
                           static_cast<std::uint32_t>(t.parameter_position), static_cast<std::uint32_t>(term.signal)};
      o.narrow_targets.push_back(n);
      // Keeps one past the highest index, so one comparison with the array size can cover all
      // targets: parameters 3 and 7 give an end of 8.
      o.narrow_parameter_end = std::max(o.narrow_parameter_end, n.parameter + 1);
      o.narrow_signal_end = std::max(o.narrow_signal_end, n.signal + 1);
    }
  }
  o.law = topology.compensated_law ? ExpressionLaw::native_mapping : ExpressionLaw::legacy;
  o.run_kernel = plans.select_run_kernel();
  // The base slots hold zeros at this point; the flag keeps a restore from copying them over the
  // real parameters.
  o.applied = false;
  return o;
}

void EffectiveOverlay::load_bases(EffectiveOverlay& overlay, std::span<float> parameters,
                                  const ModulationPlans& plans) noexcept {
  // Makes the restore harmless to repeat: a second call changes nothing, and parameter edits made
  // in between are not overwritten by old bases.
  if (!overlay.applied) return;
  restore_targets<float>(overlay.binary32_bases, parameters, plans);
  overlay.applied = false;
}

void EffectiveOverlay::copy_checkpoint(EffectiveOverlay& overlay, const EffectiveOverlay& twin) noexcept {
  // Both overlays must have been built to the same shape. Every array is overwritten at its
  // existing size, so nothing is resized.
  QZ_CHECK(overlay.binary32_bases.size() == twin.binary32_bases.size(), "checkpoint modulation bases");
  std::copy(twin.binary32_bases.begin(), twin.binary32_bases.end(), overlay.binary32_bases.begin());
  QZ_CHECK(overlay.wide_bases.has_value() == twin.wide_bases.has_value(), "checkpoint modulation parameter domain");
  if (overlay.wide_bases) {
    QZ_CHECK(overlay.wide_bases->size() == twin.wide_bases->size(), "checkpoint wide modulation bases");
    std::copy(twin.wide_bases->begin(), twin.wide_bases->end(), overlay.wide_bases->begin());
  }
  QZ_CHECK(overlay.bounds.size() == twin.bounds.size(), "checkpoint modulation bounds");
  std::copy(twin.bounds.begin(), twin.bounds.end(), overlay.bounds.begin());
  // Travels with the bases, since the flag says whether the slots just copied are live.
  overlay.applied = twin.applied;
  QZ_CHECK(overlay.law == twin.law, "checkpoint offset law");
  QZ_CHECK(overlay.legacy_table.has_value() == twin.legacy_table.has_value() &&
               overlay.native_table.has_value() == twin.native_table.has_value(),
           "checkpoint construction shape");
  if (overlay.legacy_table) {
    QZ_CHECK(overlay.legacy_table->size() == twin.legacy_table->size(), "checkpoint expression table");
    std::copy(twin.legacy_table->begin(), twin.legacy_table->end(), overlay.legacy_table->begin());
  }
  if (overlay.native_table) {
    QZ_CHECK(overlay.native_table->size() == twin.native_table->size(), "checkpoint expression table");
    std::copy(twin.native_table->begin(), twin.native_table->end(), overlay.native_table->begin());
  }
  QZ_CHECK(overlay.lone_targets.size() == twin.lone_targets.size() && overlay.lone_form == twin.lone_form,
           "checkpoint lone targets");
  // The entries carry the remembered signal values, which must match the `lone_current` flag
  // copied below; otherwise the next epoch could skip on a comparison with the wrong signals.
  std::copy(twin.lone_targets.begin(), twin.lone_targets.end(), overlay.lone_targets.begin());
  // Narrow targets are compared by number and ends, not copied: build fixes their entries from the
  // plans and nothing here changes them afterwards.
  QZ_CHECK(overlay.narrow_targets.size() == twin.narrow_targets.size() &&
               overlay.narrow_parameter_end == twin.narrow_parameter_end &&
               overlay.narrow_signal_end == twin.narrow_signal_end,
           "checkpoint narrow targets");
  overlay.lone_current = twin.lone_current;
  overlay.run_kernel = twin.run_kernel;
}

void DenseTargets::apply_offsets(EffectiveOverlay& overlay, std::span<float> parameters, const ModulationPlans& plans,
                                 std::span<const double> signals) noexcept {
  apply_binary32(overlay, parameters, plans, signals, "compiled expression table");
}

void DenseTargets::apply_offsets_binary32(EffectiveOverlay& overlay, std::span<float> parameters,
                                          const ModulationPlans& plans, std::span<const float> signals) noexcept {
  check_legacy_table(overlay, plans, "voice expression table must match its plan");
  // The expressions read binary64 values: each binary32 signal widened.
  const auto widened = [&](const ModulationExpression& e) {
    // Scale and offset are rounded to binary32 first, then widened. The product of two widened
    // binary32 values fits binary64 exactly, so only the addition of the offset rounds.
    if (e.terms.size() == 1) {
      const ModulationTerm& t = e.terms.front();
      QZ_CHECK(t.signal < signals.size(), "index out of range: modulation source");
      return static_cast<double>(static_cast<float>(t.scale.value)) * static_cast<double>(signals[t.signal]) +
             static_cast<double>(static_cast<float>(t.offset.value));
    }
    // Negative zero is the start value that leaves any first addend unchanged, even a negative
    // zero. An expression without terms gives -0.0, which compares equal to 0 and so leaves the
    // parameter as it is.
    double sum = -0.0;
    for (const ModulationTerm& t : e.terms) {
      QZ_CHECK(t.signal < signals.size(), "index out of range: modulation source");
      sum += static_cast<double>(static_cast<float>(t.offset.value)) +
             static_cast<double>(static_cast<float>(t.scale.value)) * static_cast<double>(signals[t.signal]);
    }
    return sum;
  };
  if (overlay.legacy_table) {
    std::vector<double>& table = *overlay.legacy_table;
    // The table must be complete before the targets are written, since they may read its slots in
    // any order.
    for (std::size_t e = 0; e < table.size(); ++e) table[e] = widened(plans.expressions[e]);
    if (!plans.runs.empty()) {
      dispatch(overlay, parameters, plans);
    } else {
      apply_from_table(overlay, parameters, plans);
    }
  } else {
    apply_targets<float>(
        overlay.binary32_bases, overlay.bounds, parameters, plans,
        [&](std::uint64_t e) { return widened(expression(plans, e)); }, modulated);
  }
  overlay.applied = true;
}

void DenseTargets::apply_from_table(EffectiveOverlay& overlay, std::span<float> parameters,
                                    const ModulationPlans& plans) noexcept {
  // Reads the table as it stands, so the caller must have filled it from the current signals. It
  // does not set `applied` either; that too is left to the caller.
  QZ_CHECK(overlay.legacy_table.has_value(), "compiled expression table");
  const std::vector<double>& table = *overlay.legacy_table;
  apply_targets<float>(
      overlay.binary32_bases, overlay.bounds, parameters, plans,
      [&](std::uint64_t e) {
        QZ_CHECK(e < table.size(), "index out of range: expression table");
        return table[e];
      },
      modulated);
}

namespace {

using RunKernel = void (*)(const double*, const std::uint64_t*, float*, const ParameterBound*, std::size_t) noexcept;

// Each run: its current values into the base slots, then the kernel over
// its lanes with the table's values.
void apply_runs(EffectiveOverlay& overlay, std::span<float> parameters, const ModulationPlans& plans,
                RunKernel kernel) noexcept {
  QZ_CHECK(!plans.runs.empty(), "cold-selected dense targets");
  QZ_CHECK(overlay.legacy_table.has_value(), "compiled expression table");
  const std::vector<double>& table = *overlay.legacy_table;
  std::size_t cursor = 0;
  for (const ModulationRun& run : plans.runs) {
    const std::size_t n = run.expressions.size();
    QZ_CHECK(overlay.binary32_bases.size() - cursor >= n && overlay.bounds.size() - cursor >= n,
             "modulation run cursor: %zu of %zu", n, overlay.binary32_bases.size() - cursor);
    QZ_CHECK(run.first_parameter + n <= parameters.size(), "modulation run past the parameters");
    // The kernel gets bare pointers and a lane count but no table size, so every index has to be
    // checked before the call.
    for (std::uint64_t e : run.expressions) QZ_CHECK(e < table.size(), "index out of range: expression table");
    float* p = parameters.data() + run.first_parameter;
    // The kernel gets the parameters as a writable array, so the bases have to be copied out
    // first.
    std::copy_n(p, n, overlay.binary32_bases.begin() + static_cast<std::ptrdiff_t>(cursor));
    kernel(table.data(), run.expressions.data(), p, overlay.bounds.data() + cursor, n);
    cursor += n;
  }
}

}  // namespace

void DenseTargets::apply_cold_selected(EffectiveOverlay& overlay, std::span<float> parameters,
                                       const ModulationPlans& plans) noexcept {
  apply_runs(overlay, parameters, plans, overlay_kernels::run_scalar);
}

void DenseTargets::apply_cold_selected_simd1(EffectiveOverlay& overlay, std::span<float> parameters,
                                             const ModulationPlans& plans) noexcept {
  // Must run only on a processor with AVX2; dispatch relies on the kernel number stored at build
  // time for that.
  apply_runs(overlay, parameters, plans, overlay_kernels::run_avx2);
}

void DenseTargets::apply_cold_selected_simd2(EffectiveOverlay& overlay, std::span<float> parameters,
                                             const ModulationPlans& plans) noexcept {
  // The same condition holds here for AVX-512.
  apply_runs(overlay, parameters, plans, overlay_kernels::run_avx512);
}

void DenseTargets::dispatch(EffectiveOverlay& overlay, std::span<float> parameters,
                            const ModulationPlans& plans) noexcept {
  // The number was chosen by the plans in build and is not tested against the processor again. Any
  // value other than 1 or 2 falls back to the scalar kernel, which gives the same call order.
  switch (overlay.run_kernel) {
    case 1: return apply_cold_selected_simd1(overlay, parameters, plans);
    case 2: return apply_cold_selected_simd2(overlay, parameters, plans);
    default: return apply_cold_selected(overlay, parameters, plans);
  }
}

namespace {

// Every expression's slot of the native table.
[[gnu::noinline]] void fill_native_table(EffectiveOverlay& overlay, const ModulationPlans& plans,
                                         std::span<const double> signals) noexcept {
  // Fills the table in expression order, so that targets sharing an expression read one result
  // instead of each evaluating it.
  const std::size_t n = std::min(plans.expressions.size(), overlay.native_table->size());
  for (std::size_t e = 0; e < n; ++e) (*overlay.native_table)[e] = plans.expressions[e].evaluate_native(signals);
}

// The binary64 application under the legacy mapping's compensated sums.
[[gnu::noinline]] void apply_wide_compensated(EffectiveOverlay& overlay, std::span<double> parameters,
                                              const ModulationPlans& plans, std::span<const double> signals) noexcept {
  std::vector<double>& bases = *overlay.wide_bases;
  check_legacy_table(overlay, plans, "compiled expression table");
  // Here the offset has already been rounded to a single value when it meets the base, whereas the
  // native mapping carries its compensation into the addition. A zero offset again skips the
  // clamp.
  const auto write = [](double base, double x, ParameterBound bound) {
    return x == 0 ? base : clamp_wide(base + x, bound);
  };
  if (overlay.legacy_table) {
    std::vector<double>& table = *overlay.legacy_table;
    for (std::size_t e = 0; e < table.size(); ++e) table[e] = plans.expressions[e].evaluate_compensated(signals);
    // Reads the table without a check: its size equals the expression count, as tested above, and
    // build has verified the targets' indices against that count.
    apply_targets<double>(
        bases, overlay.bounds, parameters, plans, [&](std::uint64_t e) { return table[e]; }, write);
  } else {
    apply_targets<double>(
        bases, overlay.bounds, parameters, plans,
        [&](std::uint64_t e) { return expression(plans, e).evaluate_compensated(signals); }, write);
  }
}

}  // namespace

void OffsetStorage::apply_wide(EffectiveOverlay& overlay, std::span<double> parameters, const ModulationPlans& plans,
                               std::span<const double> signals) noexcept {
  QZ_CHECK(overlay.wide_bases.has_value(), "compiled wide modulation bases");
  // This application does not update the lone targets' remembered signals. Were the flag left set,
  // a later lone epoch could find its old signals unchanged and keep values computed from others.
  overlay.lone_current = false;
  if (plans.native_mapping) {
    // The law fixed at build decides which table type exists, so it has to agree with the mapping
    // the plans ask for.
    QZ_CHECK(overlay.law == ExpressionLaw::native_mapping, "compiled native mapping scratch");
    // Has to come first, because the application below takes a target's value from the table
    // whenever its expression has a slot.
    if (overlay.native_table) fill_native_table(overlay, plans, signals);
    if (kFused) return native_application_fused(overlay, parameters, plans, signals);
    return native_application_plain(overlay, parameters, plans, signals);
  }
  apply_wide_compensated(overlay, parameters, plans, signals);
  overlay.applied = true;
}

CompensatedSum OffsetStorage::affine_sum(std::span<const ModulationTerm> terms,
                                         std::span<const double> values) noexcept {
  return WideInput::affine_sum(terms, values);
}

void PreciseParameters::project(EffectiveOverlay& overlay, std::span<double> parameters,
                                const ModulationPlans& plans) noexcept {
  QZ_CHECK(overlay.wide_bases.has_value(), "compiled wide modulation bases");
  // Cleared even when there is nothing to restore, so the next lone epoch computes its targets
  // afresh.
  overlay.lone_current = false;
  if (!overlay.applied) return;
  // Afterwards the parameters hold their unmodulated values and may be changed; the next
  // application saves whatever it finds there as the new bases.
  restore_targets<double>(*overlay.wide_bases, parameters, plans);
  overlay.applied = false;
}

void MacroValues::set(MacroValues& store, std::uint64_t index, MappingScalar value) noexcept {
  if (store.precision == Precision::binary64) {
    QZ_CHECK(index < kMacroSlots, "index out of range: macro %llu of 8", static_cast<unsigned long long>(index));
    // A binary64 store accepts a value of either precision, since the value is held in a form it
    // can take directly.
    store.binary64[index] = value.value;
    return;
  }
  // A binary32 store refuses a binary64 value instead of rounding it without notice. This is
  // tested before the index, so it is the first failure reported if both are wrong.
  QZ_CHECK(value.precision == Precision::legacy_f32, "binary32 macro store given a binary64 value");
  QZ_CHECK(index < kMacroSlots, "index out of range: macro %llu of 8", static_cast<unsigned long long>(index));
  store.binary32[index] = static_cast<float>(value.value);
}

}  // namespace qz::synth
