#include "synth-core/voice/wide_input.hpp"

#include <cmath>

#include "base/check.hpp"

namespace qz::synth {
namespace {

template <class ValueOf>
CompensatedSum affine(std::span<const ModulationTerm> terms, ValueOf&& value_of) noexcept {
  CompensatedSum sum;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const ModulationTerm& t = terms[i];
    const CompensatedSum p = WideInput::product(value_of(i, t.signal), t.scale.value);
    if (i == 0) {
      sum = p;
    } else {
      sum.add_value(p.sum);
      if (p.compensation != 0) sum.add_value(p.compensation);
    }
    sum.add_value(t.offset.value);
  }
  return sum;
}

}  // namespace

double WideInput::read(const WideReadContext& context, std::uint64_t input, std::uint64_t lane) noexcept {
  QZ_CHECK(context.node < context.bindings.size(), "index out of range: node %llu",
           static_cast<unsigned long long>(context.node));
  const std::span<const InputBinding> bindings = context.bindings[context.node];
  QZ_CHECK(input < bindings.size(), "index out of range: input %llu of %zu", static_cast<unsigned long long>(input),
           bindings.size());
  const InputBinding b = bindings[input];
  if (b.delay == 0) {
    QZ_CHECK(lane < context.current.size(), "index out of range: lane %llu of %zu",
             static_cast<unsigned long long>(lane), context.current.size());
    return context.current[lane];
  }
  QZ_CHECK(context.transport != nullptr, "compiled wide transport");
  const WideTransportRing& ring = *context.transport;
  const std::uint64_t at = ((ring.written - b.delay) & ring.mask) + b.base;
  QZ_CHECK(at < ring.values.size(), "index out of range: ring position %llu of %zu",
           static_cast<unsigned long long>(at), ring.values.size());
  return ring.values[at];
}

CompensatedSum WideInput::affine_sum(std::span<const ModulationTerm> terms, std::span<const double> inputs) noexcept {
  return affine(terms, [&](std::size_t, std::uint64_t source) {
    QZ_CHECK(source < inputs.size(), "index out of range: source %llu of %zu", static_cast<unsigned long long>(source),
             inputs.size());
    return inputs[source];
  });
}

CompensatedSum WideInput::affine_sum_delayed(std::span<const ModulationTerm> terms,
                                             const WideReadContext& context) noexcept {
  return affine(terms, [&](std::size_t position, std::uint64_t source) { return read(context, position, source); });
}

}  // namespace qz::synth
