#pragma once
// The shared harmonic table of a reconstructed source and the certified
// Taylor coefficient bounds of a sum of complex harmonics c_i e^(i X_i t):
// M_m >= sum_i |c_i| |X_i|^m / m!, with |c| counted as 2 (|re| + |im|).
//
// The table is built only against a reservation that pays for its records
// exactly (count x 384 bytes in one allocation); it is shared by reference
// count, and the last holder frees the records and then returns the
// reservation, exactly once. Preparation side only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dsp-core/interval/real_interval.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"
#include "dsp-core/periodic/harmonic_ratio.hpp"

namespace qz::dsp {

struct HarmonicTable {
  static constexpr std::uint64_t kRecordBytes = sizeof(HarmonicRatioRow);
  static_assert(kRecordBytes == 384);

  // Declared first so that it is returned after the records are freed.
  SynthesisReservation reservation;
  std::vector<HarmonicRatioRow> records;  // record k - 1 for harmonic k
  std::uint64_t count = 0;
  RealInterval two_pi{};

  // None when a given reservation does not hold exactly `byte_size` bytes in
  // one allocation (none for zero bytes), or when `byte_size` is not the
  // records' size; the reservation is then released.
  [[nodiscard]] static std::optional<std::shared_ptr<const HarmonicTable>> prepare(
      std::uint64_t count, std::uint64_t byte_size, std::optional<SynthesisReservation> reservation);
};

struct TaylorCoefficients {
  static constexpr std::size_t kOrders = 25;

  std::vector<std::pair<double, double>> amplitudes;  // amplitude i belongs to harmonic i + 1
  std::shared_ptr<const HarmonicTable> table;
  std::array<double, kOrders> bounds{};  // M_0 .. M_24
  RealInterval two_pi{};
  bool all_zero = false;
};

namespace taylor {

// None for an empty amplitude list, a table shorter than it, `expected` not
// its length, a non-finite amplitude or a bound that is not finite and
// non-negative.
[[nodiscard]] std::optional<TaylorCoefficients> prepare_coefficients(
    std::span<const std::pair<double, double>> amplitudes, const std::shared_ptr<const HarmonicTable>& table,
    std::size_t expected);

}  // namespace taylor
}  // namespace qz::dsp
