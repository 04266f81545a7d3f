#pragma once
// Quick rigorous bounds of the Taylor tail of order m of
//   f(z) = c P_1(z) ... P_n(z) exp(2 pi i d (phi(z) - phi(0)))
// for |z| <= e, from Cauchy's estimate |f_k| <= max_(|z|=rho) |f| / rho^k at
// the best of a few power-of-two radii. The amplitude solve of the phase
// reconstruction takes its fast path when a bound comes back. A PhasePlan
// caches everything that depends only on phi and the radius; a power cache
// keeps (e / rho)^24 per radius. Neither changes a result. A plan and a cache
// belong to one caller at a time.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::dsp {

namespace cauchy {
inline constexpr std::size_t kMaxCoefficients = 20;
inline constexpr std::size_t kMaxChannels = 3;
inline constexpr std::uint64_t kMaxOrder = 64;
inline constexpr double kMaxRadius = 1073741824.0;  // 2^30
inline constexpr std::size_t kRadii = 31;           // 2^0 .. 2^30
inline constexpr std::size_t kPlanSlots = 5;
using Magnitudes = std::array<double, kMaxCoefficients>;
}  // namespace cauchy

class PhasePlan {
 public:
  enum class SlotState : std::uint8_t { Empty, EnclosureOnly, ExpValid, ExpFailed };
  struct Slot {
    SlotState state = SlotState::Empty;
    std::uint64_t radius_key = 0;  // bits of rho
    RealInterval phase_sum{};
    std::uint64_t d_key = 0;
    double exp_bound = 0.0;
  };
  struct ExpBound {
    bool valid = false;
    double value = 0.0;
  };

  // Empty caches for this phase polynomial (1 to 20 coefficients); the plan
  // must be used with these coefficients only.
  static PhasePlan make(std::span<const RealInterval> coefficients) noexcept;

  const cauchy::Magnitudes& magnitudes() noexcept;
  // sum_(i=0..19) i a_i rho^i (plain binary64), cached per power-of-two radius.
  double search_sum(double rho, const cauchy::Magnitudes& a) noexcept;
  // S1(rho) = sum_(k=1..19) a_k rho^k, enclosed; kept in the radius slots.
  RealInterval phase_sum(double rho) noexcept;
  // An upper bound of exp(upper(2 pi d S1)).
  ExpBound exp_bound(double rho, std::uint64_t d, const RealInterval& two_pi_d, const RealInterval& s1) noexcept;

  std::span<const RealInterval> coefficients() const noexcept { return {coefficients_.data(), count_}; }

 private:
  std::array<RealInterval, cauchy::kMaxCoefficients> coefficients_{};
  std::size_t count_ = 0;
  std::optional<cauchy::Magnitudes> magnitudes_;
  std::array<double, cauchy::kRadii> search_{};
  std::uint32_t search_valid_ = 0;
  std::array<Slot, cauchy::kPlanSlots> slots_{};
  std::size_t next_slot_ = 0;
};

// (e / 2^k)^24 for the first e it sees.
struct CauchyPowerCache {
  bool keyed = false;
  double e = 0.0;
  std::array<std::optional<RealInterval>, cauchy::kRadii> powers{};
};

struct CauchyRequest {
  PhasePlan* plan = nullptr;
  std::uint64_t d_key = 0;  // the same d as the call
  std::uint64_t m = 24;     // truncation order, 1..=64
  CauchyPowerCache* power_cache = nullptr;
};

namespace cauchy {

// S1 by interval Horner over a_19 .. a_1, then times rho.
RealInterval phase_sum_direct(const Magnitudes& a, double rho) noexcept;

[[nodiscard]] std::optional<double> tail_bound(const Magnitudes& phase, std::span<const Magnitudes> channels, double c,
                                               const RealInterval& two_pi_d, double e, double rho,
                                               const CauchyRequest& request) noexcept;

[[nodiscard]] std::optional<double> bounds(std::span<const RealInterval> phase,
                                           std::span<const std::span<const RealInterval>> channels, double c,
                                           std::uint64_t d, double e, const CauchyRequest& request) noexcept;

}  // namespace cauchy
}  // namespace qz::dsp
