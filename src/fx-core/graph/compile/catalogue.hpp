#pragma once
// The parameter catalogue of every effect kind: which names a node of the
// kind accepts and, for each, its label, unit, domain, default, smoothing
// time and integer flag, in catalogue order (the order of the values a
// processor receives, not the name order). Two catalogues depend on the
// configuration: the equalizer has no gain in its lowpass and highpass
// modes, and the echo's delay takes its maximum from the capacity and its
// default from min(capacity, 350 ms).

#include <string_view>
#include <vector>

#include "fx-core/graph/document/kind.hpp"
#include "fx-core/graph/document/parameter_domain.hpp"

namespace qz::fx::compile {

// The echo's delay default when its capacity allows it.
inline constexpr double kEchoDefaultDelayMs = 350.0;

// A new list; the input kind (and any code outside the 35) has none.
std::vector<ParameterDomain> catalogue_for(const EffectKind& kind);

namespace catalogue {

constexpr ParameterDomain entry(ParameterName name, std::string_view label, std::string_view unit, double minimum,
                                double maximum, double default_value, double smoothing_ms) {
  return ParameterDomain{label, unit, minimum, maximum, default_value, smoothing_ms, name, false};
}

// An entry whose value must be whole (switches, choices, counts, indexes).
constexpr ParameterDomain whole(ParameterName name, std::string_view label, std::string_view unit, double minimum,
                                double maximum, double default_value, double smoothing_ms) {
  return ParameterDomain{label, unit, minimum, maximum, default_value, smoothing_ms, name, true};
}

}  // namespace catalogue

}  // namespace qz::fx::compile
