/*
 * Reads and in-place copies for a store whose variant holds either a float vector or a double
 * vector. Each function first settles which alternative is active, then works on that vector in
 * its own type. A wrong domain, position or length ends in QZ_CHECK.
 */
#include "synth-core/modular/patch/parameters/parameter_values.hpp"

#include <algorithm>

namespace qz::synth::modular::parameters {

// The span views the store's own vector, so it must not outlive the store or an assignment to it;
// copy_from only overwrites elements.
std::span<const float> ParameterValues::binary32() const noexcept {
  const auto* values = std::get_if<std::vector<float>>(&values_);
  QZ_CHECK(values != nullptr, "admitted parameter domain");
  return *values;
}

std::span<const double> ParameterValues::binary64() const noexcept {
  const auto* values = std::get_if<std::vector<double>>(&values_);
  QZ_CHECK(values != nullptr, "admitted parameter domain");
  return *values;
}

ParameterValue ParameterValues::value_at(const ParameterValues& store, std::size_t position) noexcept {
  const std::size_t length = store.size();
  QZ_CHECK(position < length, "index out of range: parameter position %zu of %zu", position, length);
  if (const auto* values = std::get_if<std::vector<double>>(&store.values_)) {
    return ParameterValue::binary64((*values)[position]);
  }
  return ParameterValue::binary32(std::get<std::vector<float>>(store.values_)[position]);
}

void ParameterValues::copy_from(ParameterValues& destination, const ParameterValues& source) noexcept {
  // Checked before the visit, because a mismatched std::get would throw out of this noexcept
  // function and terminate without the message.
  QZ_CHECK(destination.values_.index() == source.values_.index(), "admitted parameter domain");
  QZ_CHECK(destination.size() == source.size(), "parameter store lengths must match: %zu and %zu", destination.size(),
           source.size());
  std::visit(
      [&](auto& to) {
        const auto& from = std::get<std::decay_t<decltype(to)>>(source.values_);
        // Equal lengths, checked above, keep this copy inside the destination, which is never
        // resized.
        std::copy(from.begin(), from.end(), to.begin());
      },
      destination.values_);
}

}  // namespace qz::synth::modular::parameters
