#pragma once
// The series operations a stable panel's completions share: the product of
// a component's factor series truncated after degree 24, the certified
// remainder bound of a component's truncated series over its panel, and the
// power and Bernstein rows of the reader-polynomial completion. Row k,
// column i of the Bernstein rows encloses the integral over the panel of
// B_k(s) u^i, B_k the degree-7 Bernstein polynomials of the cell coordinate
// and u the panel coordinate. Outward rounded; fixed arrays; nothing
// allocates. A declined operation returns nothing or a failure code.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/result.hpp"
#include "dsp-core/periodic/cell_taylor.hpp"
#include "dsp-core/periodic/periodic_table.hpp"
#include "synth-core/phase_reconstruction/panel_taylor.hpp"

namespace qz::synth {

using PowerRows = std::array<std::array<dsp::RealInterval, 24>, 8>;

// The powers S^0 .. S^7 of a panel's phase series and its Bernstein rows.
struct ComponentContext {
  const PanelTaylor* panel = nullptr;
  PowerRows powers{};
  BernsteinRows bernstein{};
};

// The derivative-anchor form: the powers S^0 .. S^23.
struct AnchorTables {
  const PanelTaylor* panel = nullptr;
  std::array<std::array<dsp::RealInterval, 24>, 24> powers{};
  BernsteinRows bernstein{};
};

// A mixture component read from one cell of its periodic table: the cell's
// polynomial, the panel's phase in that cell's coordinate and the
// component's factors with their product.
struct ComponentOnCell {
  const PanelTaylor* panel = nullptr;
  std::array<double, 8> cell{};  // c_0 + c_1 s + ... over the cell coordinate s in [0, 1]
  dsp::RealInterval local{};     // the panel's cell coordinate, held to [0, 1]
  dsp::RealInterval scale{};     // [N, N]
  Series20 phase{};              // in table cells, constant term [0, 0]
  TaylorFactors factors{};
  std::array<dsp::RealInterval, 25> product{};
};

struct ComponentMoments {
  std::array<dsp::RealInterval, 8> moments{};
  bool finite = false;
  std::uint32_t evaluations = 0;  // radius evaluations of the remainder
};

namespace amplitude {

// None when a bound of the product is not finite; a count of 0 or above 3
// stops the program.
std::optional<std::array<dsp::RealInterval, 25>> channel_product(const TaylorFactors& factors) noexcept;

// A bound, finite and not negative, of what the component's series leaves
// over the panel: the Cauchy certificate's when it holds, else the explicit
// majorant bound.
std::optional<double> solve(const PanelTaylor& panel, const MixtureItem& item, const TaylorFactors& factors,
                            std::span<const TaylorFactorDescriptor> descriptors, dsp::CauchyPowerCache* pass_through,
                            const SeriesSlice* slice) noexcept;

}  // namespace amplitude

namespace ReaderComponent {

// Failure code 2: a basis expansion or a row entry that is not finite.
Result<BernsteinRows, std::uint8_t> bernstein_rows(const PanelTaylor& panel) noexcept;
// Whole-cell panels take their rows from the step's cache, built once.
Result<ComponentContext, std::uint8_t> prepare_context(const PanelTaylor& panel) noexcept;
Result<AnchorTables, std::uint8_t> prepare_wide_context(const PanelTaylor& panel) noexcept;
// Cell H of a table of N cells (N a power of two); at most two descriptors.
std::optional<ComponentOnCell> evaluate(const PanelTaylor& panel, std::span<const dsp::PeriodicRow> table,
                                        std::uint64_t n, std::int64_t h,
                                        std::span<const TaylorFactorDescriptor> descriptors) noexcept;
// The component's 8 moments over the panel, each widened by its share of
// the certified remainder of the truncated series.
std::optional<ComponentMoments> moments(const PanelTaylor& panel, const ComponentContext& context,
                                        const ComponentOnCell& component,
                                        dsp::cell_taylor::TailPowerCache* pass_through) noexcept;

}  // namespace ReaderComponent

}  // namespace qz::synth
