/*
 * Bounds the Taylor tail by evaluating Cauchy's estimate at up to five radii and keeping the
 * smallest result. The entry point checks its input, answers the cases whose tail is exactly zero,
 * and picks the radii with a cheap floating-point search; the bound at each radius is then
 * computed in interval arithmetic. An optional plan and power cache carry work from call to call.
 * When a plan is given, its own magnitudes replace those of the phase argument, so it must have
 * been made from the same coefficients. An empty result means that no bound was found, not that
 * the tail is large.
 */
#include "dsp-core/cauchy/cauchy_bounds.hpp"

#include <bit>
#include <cmath>

#include "dsp-core/periodic/cell_taylor.hpp"
#include "dsp-core/spectral_proof/trig.hpp"

namespace qz::dsp {

namespace {

// Entries past the input stay 0, so the Horner loops can run over all 20 places whatever the
// length.
cauchy::Magnitudes magnitudes_of(std::span<const RealInterval> s) noexcept {
  cauchy::Magnitudes m{};
  for (std::size_t k = 0; k < s.size() && k < m.size(); ++k) m[k] = interval::magnitude(s[k]);
  return m;
}

// rho = 2^k with 0 <= k <= 30.
std::optional<std::size_t> radius_index(double rho) noexcept {
  // The negated test also refuses NaN.
  if (!(rho >= 1.0 && rho <= cauchy::kMaxRadius)) return std::nullopt;
  const auto bits = std::bit_cast<std::uint64_t>(rho);
  if ((bits & ((std::uint64_t{1} << 52) - 1)) != 0) return std::nullopt;
  // Removes the exponent bias: 8.0 stores 1026, which gives index 3. The sign bit is clear because
  // rho is at least 1.
  return static_cast<std::size_t>((bits >> 52) - 1023);
}

// This is rho times the derivative of the polynomial. Divided by plain_horner, it gives the growth
// rate of a channel in log rho, which the radius search needs.
double weighted_sum(const cauchy::Magnitudes& a, double rho) noexcept {
  double acc = 0.0;
  for (std::size_t i = a.size(); i-- > 0;) acc = acc * rho + static_cast<double>(i) * a[i];
  return acc;
}

double plain_horner(const cauchy::Magnitudes& a, double rho) noexcept {
  double acc = 0.0;
  for (std::size_t i = a.size(); i-- > 0;) acc = acc * rho + a[i];
  return acc;
}

RealInterval horner_at(const cauchy::Magnitudes& s, double rho) noexcept {
  const RealInterval r = RealInterval::point(rho);
  RealInterval acc{0.0, 0.0};
  for (std::size_t k = s.size(); k-- > 0;) {
    acc = interval::add_skip_zero(interval::mul_skip_zero(acc, r), RealInterval::point(s[k]));
  }
  return acc;
}

bool all_zero(std::span<const RealInterval> s) noexcept {
  for (const auto& x : s) {
    if (!interval::is_zero(x)) return false;
  }
  return true;
}

// Trailing zeros do not raise the degree, so they are left out; an all-zero span has length 0.
std::size_t effective_length(std::span<const RealInterval> s) noexcept {
  for (std::size_t k = s.size(); k-- > 0;) {
    if (!interval::is_zero(s[k])) return k + 1;
  }
  return 0;
}

PhasePlan::ExpBound exp_of(const RealInterval& two_pi_d, const RealInterval& s1) noexcept {
  const auto r = bounds::exp_upper(interval::mul_skip_zero(two_pi_d, s1).upper);
  return {r.ok, r.value};
}

}  // namespace

PhasePlan PhasePlan::make(std::span<const RealInterval> coefficients) noexcept {
  PhasePlan plan;
  plan.count_ = std::min(coefficients.size(), cauchy::kMaxCoefficients);
  for (std::size_t k = 0; k < plan.count_; ++k) plan.coefficients_[k] = coefficients[k];
  return plan;
}

const cauchy::Magnitudes& PhasePlan::magnitudes() noexcept {
  if (!magnitudes_) magnitudes_ = magnitudes_of(coefficients());
  return *magnitudes_;
}

// The cache is keyed by radius alone, so a plan must see the same magnitudes on each call. Other
// radii are computed afresh.
double PhasePlan::search_sum(double rho, const cauchy::Magnitudes& a) noexcept {
  const auto k = radius_index(rho);
  if (!k) return weighted_sum(a, rho);
  const std::uint32_t bit = std::uint32_t{1} << *k;
  if ((search_valid_ & bit) == 0) {
    search_[*k] = weighted_sum(a, rho);
    search_valid_ |= bit;
  }
  return search_[*k];
}

RealInterval PhasePlan::phase_sum(double rho) noexcept {
  if (!radius_index(rho)) return cauchy::phase_sum_direct(magnitudes(), rho);
  const auto key = std::bit_cast<std::uint64_t>(rho);
  // The sum does not depend on d, so a slot serves whatever the state of its exponential.
  for (const auto& slot : slots_) {
    if (slot.state != SlotState::Empty && slot.radius_key == key) return slot.phase_sum;
  }
  const RealInterval s = cauchy::phase_sum_direct(magnitudes(), rho);
  // Slots are replaced in turn. There are as many as bounds has candidate radii, so one call does
  // not evict its own entries.
  slots_[next_slot_] = Slot{SlotState::EnclosureOnly, key, s, 0, 0.0};
  next_slot_ = (next_slot_ + 1) % cauchy::kPlanSlots;
  return s;
}

// A slot keeps the exponential for one d at a time; another d overwrites it but leaves the phase
// sum in place. Failures are remembered as well. The caller must pass a d that matches two_pi_d,
// because only d is compared.
PhasePlan::ExpBound PhasePlan::exp_bound(double rho, std::uint64_t d, const RealInterval& two_pi_d,
                                         const RealInterval& s1) noexcept {
  const auto key = std::bit_cast<std::uint64_t>(rho);
  for (auto& slot : slots_) {
    if (slot.state == SlotState::Empty || slot.radius_key != key) continue;
    if ((slot.state == SlotState::ExpValid || slot.state == SlotState::ExpFailed) && slot.d_key == d) {
      return {slot.state == SlotState::ExpValid, slot.exp_bound};
    }
    const ExpBound b = exp_of(two_pi_d, s1);
    slot.state = b.valid ? SlotState::ExpValid : SlotState::ExpFailed;
    slot.exp_bound = b.value;
    slot.d_key = d;
    return b;
  }
  return exp_of(two_pi_d, s1);
}

namespace cauchy {

RealInterval phase_sum_direct(const Magnitudes& a, double rho) noexcept {
  const RealInterval r = RealInterval::point(rho);
  RealInterval acc{0.0, 0.0};
  // Stops before a[0], since the constant term cancels in phi(z) - phi(0).
  for (std::size_t k = a.size(); k-- > 1;) {
    acc = interval::add_skip_zero(interval::mul_skip_zero(acc, r), RealInterval::point(a[k]));
  }
  return interval::mul_skip_zero(acc, r);
}

std::optional<double> tail_bound(const Magnitudes& phase, std::span<const Magnitudes> channels, double c,
                                 const RealInterval& two_pi_d, double e, double rho,
                                 const CauchyRequest& request) noexcept {
  if (!(e < rho)) return std::nullopt;
  // With a plan, this comes before exp_bound because it fills the slot where the exponential is
  // then stored.
  const RealInterval s = request.plan != nullptr ? request.plan->phase_sum(rho) : phase_sum_direct(phase, rho);
  RealInterval q{1.0, 1.0};
  for (std::size_t j = 0; j < channels.size(); ++j) {
    const RealInterval pj = horner_at(channels[j], rho);
    q = j == 0 ? pj : interval::mul_skip_zero(q, pj);
  }
  const PhasePlan::ExpBound y =
      request.plan != nullptr ? request.plan->exp_bound(rho, request.d_key, two_pi_d, s) : exp_of(two_pi_d, s);
  if (!y.valid) return std::nullopt;
  // The tail is at most the maximum on the circle times the sum of ratio^k for k >= m, which is
  // ratio^m / (1 - ratio). With e = 1, rho = 2 and m = 24 that factor is 2^-24 / 2^-1 = 2^-23.
  const RealInterval ratio = interval::div(RealInterval::point(e), RealInterval::point(rho));
  const RealInterval w = interval::sub({1.0, 1.0}, ratio);
  // The division by w below needs an interval that excludes zero.
  if (!(w.lower > 0.0)) return std::nullopt;

  RealInterval p;
  const auto k = radius_index(rho);
  CauchyPowerCache* cache = request.power_cache;
  // The first e claims the cache for good; calls with another e compute their powers directly.
  if (cache != nullptr && !cache->keyed) {
    cache->keyed = true;
    cache->e = e;
  }
  const auto direct = [&] {
    RealInterval acc{1.0, 1.0};
    for (std::uint64_t i = 0; i < request.m; ++i) acc = interval::mul_skip_zero(acc, ratio);
    return acc;
  };
  // The stored powers carry no order in their key, so only m = 24 may use them.
  if (cache != nullptr && request.m == 24 && k && e > 0.0 && rho > e && cache->e == e) {
    auto& slot = cache->powers[*k];
    if (!slot) slot = direct();
    p = *slot;
  } else {
    p = direct();
  }
  const RealInterval bound =
      interval::mul_skip_zero(interval::mul_skip_zero(q, RealInterval::point(c)),
                              interval::mul_skip_zero(RealInterval::point(y.value), interval::div(p, w)));
  if (!std::isfinite(bound.upper) || !(bound.upper >= 0.0)) return std::nullopt;
  return bound.upper;
}

std::optional<double> bounds(std::span<const RealInterval> phase,
                             std::span<const std::span<const RealInterval>> channels, double c, std::uint64_t d,
                             double e, const CauchyRequest& request) noexcept {
  if (phase.empty() || phase.size() > kMaxCoefficients) return std::nullopt;
  if (channels.empty() || channels.size() > kMaxChannels) return std::nullopt;
  for (const auto& x : phase) {
    if (!interval::is_finite(x)) return std::nullopt;
  }
  for (const auto& ch : channels) {
    if (ch.empty() || ch.size() > kMaxCoefficients) return std::nullopt;
    for (const auto& x : ch) {
      if (!interval::is_finite(x)) return std::nullopt;
    }
  }
  if (!std::isfinite(c) || c < 0.0) return std::nullopt;
  // Up to 2^53 each integer converts to double exactly, so two_pi_d encloses the product for the
  // true d.
  if (d > (std::uint64_t{1} << 53)) return std::nullopt;
  if (!std::isfinite(e) || e < 0.0) return std::nullopt;
  if (request.m < 1 || request.m > kMaxOrder) return std::nullopt;

  // At e = 0 only the constant term is left, and m >= 1 keeps it out of the tail.
  if (c == 0.0 || e == 0.0) return 0.0;
  std::size_t total_length = 0;
  for (const auto& ch : channels) {
    if (all_zero(ch)) return 0.0;
    total_length += effective_length(ch);
  }
  // Without a varying phase the function is a polynomial whose degree is below the summed lengths.
  // Lengths 10 and 13 give 23, so order 24 has no tail.
  if ((d == 0 || all_zero(phase.subspan(1))) && total_length < request.m) return 0.0;

  const Magnitudes a = request.plan != nullptr ? request.plan->magnitudes() : magnitudes_of(phase);
  std::array<Magnitudes, kMaxChannels> channel_storage{};
  for (std::size_t j = 0; j < channels.size(); ++j) channel_storage[j] = magnitudes_of(channels[j]);
  const std::span<const Magnitudes> s(channel_storage.data(), channels.size());

  const RealInterval two_pi_d = interval::mul(trig::two_pi(), RealInterval::point(static_cast<double>(d)));
  if (!interval::is_finite(two_pi_d)) return std::nullopt;

  // Becomes the smallest power of two that is at least 1 and strictly above e: 0.5 gives 1, 2
  // gives 4 and 3 gives 4.
  double big_e = 1.0;
  if (e >= 1.0) {
    if (e >= kMaxRadius) return std::nullopt;
    while (big_e <= e) big_e = big_e * 2.0;
  }

  // The search only steers: plain binary64.
  const auto search = [&](double rho) {
    // Estimates how fast the log of the bound on |f| grows with log rho. While this is below m,
    // the factor rho^-m falls faster and a larger radius pays off.
    const double first = request.plan != nullptr ? request.plan->search_sum(rho, a) : weighted_sum(a, rho);
    double j = two_pi_d.upper * first;
    for (const auto& sj : s) {
      const double pj = plain_horner(sj, rho);
      if (pj > 0.0) j = j + weighted_sum(sj, rho) / pj;
    }
    return j;
  };
  double rho = big_e, f = big_e;
  const auto m = static_cast<double>(request.m);
  // On exit f is the last radius that passed, or big_e if none did. If 2 passes and 4 fails, f is
  // 2. The negated test also stops on NaN.
  for (;;) {
    f = rho;
    rho = 2.0 * rho;
    if (f >= kMaxRadius) break;
    const double j = search(rho);
    if (!(j <= m) || !std::isfinite(j)) break;
  }

  // Brackets f on both sides because the search is only approximate. With big_e = 1 and f = 2 the
  // list is 1, 1, 2, 4, 8, and the repeat is skipped below.
  const std::array<double, 5> candidates = {big_e, big_e > f / 2.0 ? big_e : f / 2.0, f,
                                            2.0 * f < kMaxRadius ? 2.0 * f : kMaxRadius,
                                            4.0 * f < kMaxRadius ? 4.0 * f : kMaxRadius};
  std::optional<double> best;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    bool seen = false;
    for (std::size_t j = 0; j < i; ++j) seen = seen || candidates[j] == candidates[i];
    if (seen) continue;
    const auto k = tail_bound(a, s, c, two_pi_d, e, candidates[i], request);
    // Each candidate's bound holds by itself, so the smallest may be taken and failed radii
    // ignored.
    if (k && (!best || *k < *best)) best = k;
  }
  return best;
}

}  // namespace cauchy
}  // namespace qz::dsp
