#pragma once
// Exact binomial coefficients C(n, k) for n, k below 20, which re-expand
// the twenty coefficients of a channel polynomial; the largest, C(19, 9) =
// 92378, converts to binary64 exactly. Constant data and a pure scaling;
// any thread.

#include <array>
#include <cstdint>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::synth {

// Row n, column k: C(n, k) for k <= n, 0 above (Pascal's triangle).
inline constexpr std::array<std::array<std::uint64_t, 20>, 20> BINOMIAL_TABLE = [] {
  std::array<std::array<std::uint64_t, 20>, 20> t{};
  for (std::size_t n = 0; n < 20; ++n) {
    t[n][0] = 1;
    for (std::size_t k = 1; k <= n; ++k) t[n][k] = t[n - 1][k - 1] + (k < n ? t[n - 1][k] : 0);
  }
  return t;
}();

namespace binomial {
// C(n, k) x x, exactly [0, 0] for k > n; n and k at most 19.
dsp::RealInterval scaled(const dsp::RealInterval& x, std::size_t n, std::size_t k) noexcept;
}  // namespace binomial

}  // namespace qz::synth
