/*
 * Builds the shared table of harmonic rows for an enclosure of 2 pi, then uses it to bound the
 * Taylor coefficients of a sum of harmonics. prepare checks the size and the reservation before it
 * allocates, and hands out the finished table as const. prepare_coefficients reads k omega from
 * slot 0 of each row and keeps a reference to the table in its result.
 */
#include "dsp-core/periodic/harmonic_table.hpp"

#include <cmath>

#include "dsp-core/spectral_proof/trig.hpp"

namespace qz::dsp {

std::optional<std::shared_ptr<const HarmonicTable>> HarmonicTable::prepare(
    std::uint64_t count, std::uint64_t byte_size, std::optional<SynthesisReservation> reservation) {
  std::uint64_t records_bytes = 0;
  // Two records need 768 bytes, so 700 is refused; a product that overflows is refused as well.
  const bool sized = !__builtin_mul_overflow(count, kRecordBytes, &records_bytes) && records_bytes == byte_size;
  if (reservation) {
    const std::uint64_t allocations = byte_size == 0 ? 0 : 1;
    if (!sized || reservation->bytes() != byte_size || reservation->allocations() != allocations) {
      reservation->release();
      return std::nullopt;
    }
  } else if (!sized) {
    return std::nullopt;
  }
  auto table = std::make_shared<HarmonicTable>();
  table->two_pi = trig::two_pi();
  table->records = harmonic::ratio_rows(count, table->two_pi);
  table->count = count;
  if (reservation) table->reservation = std::move(*reservation);
  return std::shared_ptr<const HarmonicTable>(std::move(table));
}

namespace taylor {

std::optional<TaylorCoefficients> prepare_coefficients(std::span<const std::pair<double, double>> amplitudes,
                                                       const std::shared_ptr<const HarmonicTable>& table,
                                                       std::size_t expected) {
  if (amplitudes.empty() || !table || table->count < amplitudes.size() || expected != amplitudes.size()) {
    return std::nullopt;
  }
  bool all_zero = true;
  for (const auto& [re, im] : amplitudes) {
    if (!std::isfinite(re) || !std::isfinite(im)) return std::nullopt;
    all_zero = all_zero && re == 0.0 && im == 0.0;
  }
  std::array<RealInterval, TaylorCoefficients::kOrders> acc{};
  for (std::size_t i = 0; i < amplitudes.size(); ++i) {
    const auto [re, im] = amplitudes[i];
    // Skipping zero amplitudes leaves the accumulators exactly zero, so an all-zero list gets
    // bounds of exactly 0.
    if (re == 0.0 && im == 0.0) continue;
    const RealInterval s = interval::add(RealInterval::point(std::fabs(re)), RealInterval::point(std::fabs(im)));
    const RealInterval a{interval::step_down(2.0 * s.lower), interval::step_up(2.0 * s.upper)};
    acc[0] = interval::add_skip_zero(acc[0], a);
    const RealInterval& rate = table->records[i][0];
    RealInterval t = a;
    for (std::size_t m = 1; m < TaylorCoefficients::kOrders; ++m) {
      // Multiplying by rate / m builds rate^m / m! without a separate power or factorial. With a =
      // 2 and rate = 2 pi, order 2 gives 2 * 2 pi * pi, about 39.5.
      t = interval::mul(t, interval::div(rate, RealInterval::point(static_cast<double>(m))));
      acc[m] = interval::add_skip_zero(acc[m], t);
    }
  }
  TaylorCoefficients out;
  for (std::size_t m = 0; m < TaylorCoefficients::kOrders; ++m) {
    const double u = acc[m].upper;
    // Finite amplitudes can still overflow in the higher orders, so the sums are tested again
    // here.
    if (!std::isfinite(u) || u < 0.0) return std::nullopt;
    out.bounds[m] = u;
  }
  // Zero amplitudes are copied too, since the position in the list names the harmonic.
  out.amplitudes.assign(amplitudes.begin(), amplitudes.end());
  out.table = table;
  out.two_pi = table->two_pi;
  out.all_zero = all_zero;
  return out;
}

}  // namespace taylor
}  // namespace qz::dsp
