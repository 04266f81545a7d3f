#pragma once
// The dense parameter store of one compiled node: one value per parameter
// of the node's kind, in catalogue order, all binary32 or all binary64.
// The compiler builds it once per node (node-law assembly); the runtime
// reads it by position, copies rows between instruments of one program and
// derives new rows from it position by position. Wrong positions, lengths
// or domains are broken invariants of an admitted patch and stop the
// program; values are never widened or narrowed here.
//
// Reads and copies allocate nothing and may run on any thread that owns the
// stores; building a store (make, map_exact, zip_exact) allocates exactly
// one array of its final length (none when empty). Depends on the patch
// model's precision tag and tagged value.

#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/check.hpp"
#include "synth-core/patch/enums.hpp"
#include "synth-core/patch/parameter_values.hpp"

namespace qz::synth::modular::parameters {

class ParameterValues {
 public:
  // An empty binary32 store.
  ParameterValues() = default;
  static ParameterValues make(std::vector<float> values) noexcept { return ParameterValues(std::move(values)); }
  static ParameterValues make(std::vector<double> values) noexcept { return ParameterValues(std::move(values)); }

  Precision domain() const noexcept {
    return std::holds_alternative<std::vector<double>>(values_) ? Precision::binary64 : Precision::legacy_f32;
  }
  std::size_t size() const noexcept {
    return std::visit([](const auto& v) { return v.size(); }, values_);
  }
  // The values of a store known to be in that domain ("admitted parameter
  // domain" otherwise).
  std::span<const float> binary32() const noexcept;
  std::span<const double> binary64() const noexcept;

  // The value at `position`, tagged with the store's domain.
  static ParameterValue value_at(const ParameterValues& store, std::size_t position) noexcept;
  // Every value of `source` into `destination`, in place: same domain and
  // same length, else the program stops.
  static void copy_from(ParameterValues& destination, const ParameterValues& source) noexcept;

  // A new store in the source's domain and of its length, whose value i is
  // rule(i, value i), the value in the domain's own type (float or double).
  template <class Rule>
  [[nodiscard]] static ParameterValues map_exact(const ParameterValues& source, Rule&& rule) {
    return std::visit(
        [&](const auto& values) {
          using T = typename std::decay_t<decltype(values)>::value_type;
          std::vector<T> out;
          out.reserve(values.size());
          for (std::size_t i = 0; i < values.size(); ++i) out.push_back(static_cast<T>(rule(i, values[i])));
          return ParameterValues(std::move(out));
        },
        source.values_);
  }

  // A new store in b's domain whose value i is rule(i, tagged value i of a,
  // value i of b in b's own type); the two lengths must be equal.
  template <class Rule>
  [[nodiscard]] static ParameterValues zip_exact(const ParameterValues& a, const ParameterValues& b, Rule&& rule) {
    QZ_CHECK(a.size() == b.size(), "parameter stores must have equal lengths: %zu and %zu", a.size(), b.size());
    return std::visit(
        [&](const auto& values) {
          using T = typename std::decay_t<decltype(values)>::value_type;
          std::vector<T> out;
          out.reserve(values.size());
          for (std::size_t i = 0; i < values.size(); ++i)
            out.push_back(static_cast<T>(rule(i, value_at(a, i), values[i])));
          return ParameterValues(std::move(out));
        },
        b.values_);
  }

  friend bool operator==(const ParameterValues&, const ParameterValues&) = default;

 private:
  explicit ParameterValues(std::vector<float> values) noexcept : values_(std::move(values)) {}
  explicit ParameterValues(std::vector<double> values) noexcept : values_(std::move(values)) {}

  std::variant<std::vector<float>, std::vector<double>> values_;
};

}  // namespace qz::synth::modular::parameters
