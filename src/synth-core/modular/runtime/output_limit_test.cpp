#include "synth-core/modular/runtime/output_limit.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace qz::synth {
namespace {

template <class T>
auto bits(T x) {
  if constexpr (sizeof(T) == 8) {
    return std::bit_cast<std::uint64_t>(x);
  } else {
    return std::bit_cast<std::uint32_t>(x);
  }
}

// Values on both sides of every edge of the law.
template <class T>
std::vector<T> edges() {
  using L = std::numeric_limits<T>;
  const T limit = static_cast<T>(kNodeOutputLimit);
  return {L::quiet_NaN(),
          -L::quiet_NaN(),
          L::infinity(),
          -L::infinity(),
          limit,
          -limit,
          std::nextafter(limit, L::infinity()),
          -std::nextafter(limit, L::infinity()),
          std::nextafter(limit, T{0}),
          L::max(),
          L::lowest(),
          T{-0.0},
          L::denorm_min(),
          static_cast<T>(-0.25)};
}

// A span of every length the two- and four-wide tests split into body and
// tail, at every start within a vector, holding one edge value at each
// position among ordinary ones (and none): the span ends as the scalar law
// leaves it, and the values around it are untouched.
template <class T>
void matches_the_scalar_law() {
  constexpr std::size_t kLongest = 19;
  std::vector<T> specials = edges<T>();
  specials.push_back(static_cast<T>(0.5));  // a span with nothing to limit
  std::size_t limited_spans = 0;
  for (std::size_t start = 0; start < 4; ++start) {
    for (std::size_t n = 0; n <= kLongest; ++n) {
      for (const T special : specials) {
        for (std::size_t at = 0; at < std::max<std::size_t>(n, 1); ++at) {
          std::vector<T> buffer(start + n + 2, static_cast<T>(7.0));
          for (std::size_t i = 0; i < n; ++i) buffer[start + i] = static_cast<T>(0.125) * static_cast<T>(i) - T{1};
          if (n > 0) buffer[start + at] = special;
          std::vector<T> expect = buffer;
          for (std::size_t i = 0; i < n; ++i) expect[start + i] = output_limit::limited(expect[start + i]);
          const std::span<T> span(buffer.data() + start, n);
          const bool inside = output_limit::within(std::span<const T>(span));
          output_limit::limit_all(span);
          for (std::size_t i = 0; i < buffer.size(); ++i) {
            ASSERT_EQ(bits(buffer[i]), bits(expect[i]))
                << "start " << start << " length " << n << " at " << at << " value " << special << " index " << i;
          }
          const bool needs_limit = n > 0 && !(std::abs(special) <= static_cast<T>(kNodeOutputLimit));
          ASSERT_EQ(inside, !needs_limit)
              << "start " << start << " length " << n << " at " << at << " value " << special;
          limited_spans += needs_limit ? 1 : 0;
        }
      }
    }
  }
  EXPECT_GT(limited_spans, 0u);
}

TEST(OutputLimit, SpansMatchTheScalarLawBitForBit) {
  matches_the_scalar_law<double>();
  matches_the_scalar_law<float>();
}

}  // namespace
}  // namespace qz::synth
