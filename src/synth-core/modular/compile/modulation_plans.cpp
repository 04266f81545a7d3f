// Evaluation of compiled modulation expressions and the plans' own
// queries; shared by the voices' overlays on the render thread (nothing
// here allocates).
#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/modular/compile/node_laws.hpp"

namespace qz::synth {
namespace {

// The legacy laws read every coefficient as binary32.
double narrowed(const MappingScalar& s) noexcept { return static_cast<double>(static_cast<float>(s.value)); }

double source(std::span<const double> values, std::uint64_t index) noexcept {
  QZ_CHECK(index < values.size(), "index out of range: modulation source %llu of %zu",
           static_cast<unsigned long long>(index), values.size());
  return values[index];
}

// Only the coefficients are rounded to binary32; the source value, the product and the sum stay in
// binary64.
double legacy_term(const ModulationTerm& t, std::span<const double> values) noexcept {
  return narrowed(t.offset) + narrowed(t.scale) * source(values, t.signal);
}

}  // namespace

double ModulationExpression::evaluate(std::span<const double> values) const noexcept {
  if (terms.size() == 1) {
    const ModulationTerm& t = terms.front();
    return narrowed(t.scale) * source(values, t.signal) + narrowed(t.offset);
  }
  // Negative zero leaves the first term unchanged, sign included: -0.0 + -0.0 stays -0.0, where a
  // start at 0.0 would give 0.0. An expression without terms therefore returns -0.0.
  double sum = -0.0;
  for (const ModulationTerm& t : terms) sum += legacy_term(t, values);
  return sum;
}

// hi carries the rounded sum and lo the rounding error gathered so far. For terms worth 2^60, 1
// and -2^60 the plain sum loses the 1 and gives 0, while here lo holds it until the large values
// cancel, and the result is 1. Without terms the result is 0.0, not the -0.0 of evaluate().
double ModulationExpression::evaluate_compensated(std::span<const double> values) const noexcept {
  if (terms.empty()) return 0.0;
  double hi = legacy_term(terms.front(), values);
  double lo = 0.0;
  for (std::size_t i = 1; i < terms.size(); ++i) {
    const double t = legacy_term(terms[i], values);
    // Plain addition keeps two negative zeros negative; the steps below would add a positive zero
    // and lose the sign.
    if (hi == 0 && lo == 0 && t == 0) {
      hi = hi + t;
      lo = 0;
      continue;
    }
    const TwoSum a = two_sum(hi, t);
    const TwoSum b = two_sum(lo, a.error);
    const TwoSum c = two_sum(a.sum, b.sum);
    hi = c.sum;
    lo = c.error + b.error;
  }
  // Adding a zero lo to a hi of -0.0 could turn it into 0.0, so hi is returned as it is.
  return lo == 0 ? hi : hi + lo;
}

CompensatedSum ModulationExpression::evaluate_native(std::span<const double> values) const noexcept {
  // The short forms end where the sum below would: a normalised exact
  // pair or an all-zero sum passes its steps unchanged.
  const LoneProduct lone = lone_product(values);
  if (lone.form == LoneProduct::Form::exact) return {lone.product, lone.error};
  if (lone.form == LoneProduct::Form::zero) return {};
  CompensatedSum sum;
  for (const ModulationTerm& t : terms) {
    // Coefficients enter at their stored binary64 value, not narrowed as in the legacy laws, and
    // the offset is added as a step of its own.
    sum.add_product(t.scale.value, source(values, t.signal));
    sum.add(t.offset.value, 0.0);
  }
  return sum;
}

// Three single targets and runs of 5 and 2 expressions count as 10.
std::uint64_t ModulationPlans::target_count() const noexcept {
  std::uint64_t n = targets.size();
  for (const ModulationRun& r : runs) n += r.expressions.size();
  return n;
}

// A longest run of 8 or more gives 2 if both features are present; otherwise a run of 4 or more
// gives 1 with AVX2. Shorter runs give 0, and so does AVX-512F without AVX2.
std::uint8_t ModulationPlans::kernel_mode(std::size_t longest, bool avx2, bool avx512f) noexcept {
  if (longest == 0) return 0;
  if (longest > 7 && avx2 && avx512f) return 2;
  if (longest < 4) return 0;
  return avx2 ? 1 : 0;
}

std::uint8_t ModulationPlans::select_run_kernel() const noexcept {
  std::size_t longest = 0;
  // The longest run alone decides the mode, even if the others are short; without runs it stays 0.
  for (const ModulationRun& r : runs) longest = std::max(longest, r.expressions.size());
  const cpu::Features& f = cpu::features();
  return kernel_mode(longest, f.avx2, f.avx512f);
}

// Valid expression indices are 0 to sources - 1, so an index equal to sources is already out of
// range. Empty lists give false even if sources is 0.
bool ModulationPlans::expression_out_of_range(std::span<const ModulationTarget> dense,
                                              std::span<const ModulationRun> groups, std::uint64_t sources) noexcept {
  for (const ModulationTarget& t : dense) {
    if (t.expression >= sources) return true;
  }
  for (const ModulationRun& r : groups) {
    for (std::uint64_t e : r.expressions) {
      if (e >= sources) return true;
    }
  }
  return false;
}

}  // namespace qz::synth
