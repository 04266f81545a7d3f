#pragma once
// The four control channels of one reconstruction step: polynomials of
// degree at most 19 with interval coefficients in the centred step
// coordinate t in [-1/2, 1/2], with their rounding margins, and every read
// of a channel. Reads go through lazily filled tables of binomially
// weighted coefficients (cell (j, a) = C(j, a) c_j), computed on first read
// and then reused bit for bit by every later read, whichever operation makes
// it. A ValidatedControls is built once per step and read only; the tables
// belong to the caller's frame. Nothing allocates.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::synth {

inline constexpr std::size_t kChannelTerms = 20;
inline constexpr std::size_t kChannelProductCells = 210;
inline constexpr std::size_t kControlSlots = 4;

// A once-initialised interval; setting it twice stops the program.
struct TaylorCell {
  std::uint64_t state = 0;  // 0 empty, 1 set
  dsp::RealInterval value;

  bool is_set() const noexcept { return state == 1; }
  void set(const dsp::RealInterval& v) noexcept;
};

struct ChannelProducts {
  // Cell (j, a), a <= j, at a + j (j + 1) / 2.
  std::array<TaylorCell, kChannelProductCells> cells{};
};

using ChannelDerivativeCells = std::array<TaylorCell, kChannelTerms - 1>;
using ColumnZeroCells = std::array<TaylorCell, kChannelTerms>;

struct ValidatedControls;

struct ControlChannel {
  std::array<dsp::RealInterval, kChannelTerms> coefficients{};
  // Entry j - 1: j c_j; filled by ValidatedControls::build.
  std::array<dsp::RealInterval, kChannelTerms - 1> derivative_coefficients{};
  // The largest j with c_j not [0, 0]; 0 when none from c_1 up is.
  std::uint64_t degree = 0;

  static std::uint64_t degree_of(std::span<const dsp::RealInterval, kChannelTerms> coefficients) noexcept;

  // Slot 1 over the step coordinate of part [b, c] of interval i, through
  // the column-zero cells; none for an invalid part or a non-finite result.
  static std::optional<dsp::RealInterval> value_at_cell(const ValidatedControls& controls, ColumnZeroCells& cells,
                                                        std::uint64_t interval, const dsp::RealInterval& part) noexcept;
};

// A read-only view of one channel over a product table it does not own.
struct ChannelView {
  const std::array<dsp::RealInterval, kChannelTerms>* coefficients = nullptr;
  ChannelProducts* products = nullptr;
  std::uint64_t degree = 0;

  static ChannelView of(const ControlChannel& channel, ChannelProducts& products) noexcept;

  // p^(a)(x) / a!; [0, 0] above the degree, without touching a cell.
  dsp::RealInterval taylor_coefficient(std::uint64_t a, const dsp::RealInterval& x) const noexcept;
  dsp::RealInterval value(const dsp::RealInterval& x) const noexcept;
  // All 20 at once; the vector form (flag set, which needs AVX2) runs one
  // packed Horner step per row.
  std::array<dsp::RealInterval, kChannelTerms> taylor_coefficients(const dsp::RealInterval& x,
                                                                   bool vector) const noexcept;
  // The coefficients of q(u) = p(x + h u).
  std::array<dsp::RealInterval, kChannelTerms> shift_scale(const dsp::RealInterval& x, const dsp::RealInterval& h,
                                                           bool vector) const noexcept;

  dsp::RealInterval cell(std::uint64_t j, std::uint64_t a) const noexcept;
};

struct ChannelDerivativeView {
  const std::array<dsp::RealInterval, kChannelTerms>* coefficients = nullptr;
  ChannelDerivativeCells* cells = nullptr;  // cell j - 1: j c_j
  std::uint64_t degree = 0;

  static ChannelDerivativeView of(const ControlChannel& channel, ChannelDerivativeCells& cells) noexcept;

  // p'(x); the order must be 1.
  dsp::RealInterval derivative(std::uint64_t order, const dsp::RealInterval& x) const noexcept;
};

namespace controls {

// The step coordinate of part [b, c] of interval i (0 .. 31); none for an
// index above 31 or a part outside [0, 1], unordered or not finite.
std::optional<dsp::RealInterval> cell_coordinate(std::uint64_t interval, const dsp::RealInterval& part) noexcept;

}  // namespace controls

// The assembled step input: 20 rows of four coefficient intervals (one per
// control column) and the four margin scalars, in column order.
struct ControlColumns {
  std::array<std::array<dsp::RealInterval, kControlSlots>, kChannelTerms> rows{};
  std::array<double, kControlSlots> scalars{};
};

struct ValidatedControls {
  std::array<dsp::RealInterval, kControlSlots> margins{};
  // Slots 0 .. 3 hold columns 0, 2, 1 and 3.
  std::array<ControlChannel, kControlSlots> channels{};

  // None when a margin bound is not finite.
  static std::optional<ValidatedControls> build(const ControlColumns& input) noexcept;
  // Scalars in slot order; each margin is s_k plus the rounding of the
  // slot's derivative at x.
  static std::array<dsp::RealInterval, kControlSlots> compute_margins(
      std::span<const double, kControlSlots> scalars, const dsp::RealInterval& x,
      std::span<const ChannelDerivativeView, kControlSlots> views) noexcept;
  // Seeds the empty tables with the derivative coefficients (cells (j, 1))
  // and slot 1's column-zero values (cells (j, 0) of table 1).
  static void seed_products(std::span<ChannelProducts, kControlSlots> tables, const ValidatedControls& controls,
                            std::span<const std::optional<dsp::RealInterval>, kChannelTerms> column_zero) noexcept;
};

namespace series_terms {

// Taylor coefficient k at x of the channel times power, then power x= step;
// a channel of degree 0 gives its constant for k = 0 and [0, 0] after.
dsp::RealInterval shifted(const ChannelView& view, const dsp::RealInterval& x, std::uint64_t k,
                          dsp::RealInterval& power, const dsp::RealInterval& step) noexcept;

}  // namespace series_terms
}  // namespace qz::synth
