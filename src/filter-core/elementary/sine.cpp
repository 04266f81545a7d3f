#include "filter-core/elementary/sine.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "base/check.hpp"
#include "filter-core/elementary/sine_parts.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::filter::elementary {

namespace sine_parts {

namespace {
constexpr Splat splat(double v) { return {{v, v, v, v}}; }
}  // namespace

const VectorConstants kVectorConstants = {
    splat(-0.0),
    splat(kSineReductionBound),
    splat(kTwoOverPi),
    splat(kRoundInteger),
    splat(kHalfPi1),
    splat(kHalfPi2),
    splat(kHalfPi3),
    splat(0.5),
    splat(1.0),
    {splat(kSin[0]), splat(kSin[1]), splat(kSin[2]), splat(kSin[3]), splat(kSin[4]), splat(kSin[5]), splat(kSin[6])},
    {splat(kCos[0]), splat(kCos[1]), splat(kCos[2]), splat(kCos[3]), splat(kCos[4]), splat(kCos[5])},
};

}  // namespace sine_parts

namespace {

using namespace sine_parts;

constexpr std::uint64_t kSignBit = 0x8000000000000000u;

// |x| - k pi / 2 as a head and a tail, and k mod 4. `a` is |x|, at most the
// bound. The head is exact after the first step (both terms are multiples
// of 2^-53 and their difference is below 1); the second part's product is
// split exactly and the remainder is a two-sum, so the pair carries the
// remainder to about 2^-100 of itself. sine_avx2.cpp runs these operations
// lane by lane, in this order (with -k for k, which gives the same head and
// tail).
struct Reduced {
  double head;
  double tail;
  std::uint64_t quadrant;
};

[[gnu::always_inline]] inline Reduced reduce(double a) noexcept {
  const double t = std::fma(a, kTwoOverPi, kRoundInteger);
  const double k = t - kRoundInteger;
  const double r1 = std::fma(-k, kHalfPi1, a);
  const double ph = k * kHalfPi2;
  const double pl = std::fma(k, kHalfPi2, -ph);
  const double nph = -ph;
  const double s = r1 + nph;
  const double bb = s - r1;
  const double sl = (r1 - (s - bb)) + (nph - bb);
  const double tail = std::fma(-k, kHalfPi3, sl - pl);
  return {s, tail, std::bit_cast<std::uint64_t>(t) & 3u};
}

// sin(x + y) for |x| <= 0.786 and y a tail of x: the polynomial's part and
// y cos x (to the order that matters) are added to x last.
[[gnu::always_inline]] inline double sine_kernel(double x, double y) noexcept {
  const double z = x * x;
  const double v = z * x;
  double p = std::fma(kSin[6], z, kSin[5]);
  p = std::fma(p, z, kSin[4]);
  p = std::fma(p, z, kSin[3]);
  p = std::fma(p, z, kSin[2]);
  p = std::fma(p, z, kSin[1]);
  p = std::fma(p, z, kSin[0]);
  const double hz = 0.5 * z;
  return x + std::fma(v, p, std::fma(-hz, y, y));
}

// cos(x + y): 1 - x^2 / 2 with its rounding error kept (x^2 split exactly),
// the polynomial's part and -x y added last.
[[gnu::always_inline]] inline double cosine_kernel(double x, double y) noexcept {
  const double z = x * x;
  const double zl = std::fma(x, x, -z);
  const double hz = 0.5 * z;
  const double w = 1.0 - hz;
  const double e = (1.0 - w) - hz;
  double q = std::fma(kCos[5], z, kCos[4]);
  q = std::fma(q, z, kCos[3]);
  q = std::fma(q, z, kCos[2]);
  q = std::fma(q, z, kCos[1]);
  q = std::fma(q, z, kCos[0]);
  const double corr = std::fma(z * z, q, std::fma(-x, y, -(0.5 * zl)));
  return w + (e + corr);
}

[[gnu::always_inline]] inline double flip(double v, std::uint64_t sign) noexcept {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^ sign);
}

[[gnu::always_inline]] inline bool reducible(double a) noexcept { return a <= kSineReductionBound; }  // false for NaN

[[gnu::always_inline]] inline double sine_body(double x) noexcept {
  const double a = std::fabs(x);
  if (!reducible(a)) return std::sin(x);
  const Reduced r = reduce(a);
  const double v = (r.quadrant & 1u) != 0 ? cosine_kernel(r.head, r.tail) : sine_kernel(r.head, r.tail);
  return flip(v, ((r.quadrant & 2u) << 62) ^ (std::bit_cast<std::uint64_t>(x) & kSignBit));
}

[[gnu::always_inline]] inline double cosine_body(double x) noexcept {
  const double a = std::fabs(x);
  if (!reducible(a)) return std::cos(x);
  const Reduced r = reduce(a);
  const double v = (r.quadrant & 1u) != 0 ? sine_kernel(r.head, r.tail) : cosine_kernel(r.head, r.tail);
  return flip(v, ((r.quadrant + 1u) & 2u) << 62);
}

[[gnu::always_inline]] inline SineCosine sine_cosine_body(double x) noexcept {
  const double a = std::fabs(x);
  if (!reducible(a)) return {std::sin(x), std::cos(x)};
  const Reduced r = reduce(a);
  const double s = sine_kernel(r.head, r.tail);
  const double c = cosine_kernel(r.head, r.tail);
  const bool odd = (r.quadrant & 1u) != 0;
  const std::uint64_t sign = ((r.quadrant & 2u) << 62) ^ (std::bit_cast<std::uint64_t>(x) & kSignBit);
  return {flip(odd ? c : s, sign), flip(odd ? s : c, ((r.quadrant + 1u) & 2u) << 62)};
}

// The same operations compiled with std::fma as the instruction (both
// round once): the same bits, without a library call per multiply-add.
[[gnu::target("avx2,fma")]] double sine_fma(double x) noexcept { return sine_body(x); }
[[gnu::target("avx2,fma")]] double cosine_fma(double x) noexcept { return cosine_body(x); }
[[gnu::target("avx2,fma")]] SineCosine sine_cosine_fma(double x) noexcept { return sine_cosine_body(x); }

// Before this file's dynamic initialisation the scalar member is used,
// which gives the same bits.
const SineKernel kBest = best_sine_kernel();

void check_lengths(std::size_t a, std::size_t b) noexcept { QZ_CHECK(a == b, "sine run of %zu into %zu", a, b); }

// The scalar member's runs, out of line: the dispatch below then saves no
// registers on its way to a vector member.
[[gnu::noinline]] void sine_run_scalar(const double* x, double* out, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = sine_body(x[i]);
}

[[gnu::noinline]] void sine_cosine_run_scalar(const double* x, double* sines, double* cosines, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    const SineCosine v = sine_cosine_body(x[i]);
    sines[i] = v.sine;
    cosines[i] = v.cosine;
  }
}

[[gnu::always_inline]] inline void run(SineKernel kernel, std::span<const double> x, std::span<double> out) noexcept {
  check_lengths(x.size(), out.size());
  switch (kernel) {
    case SineKernel::scalar: sine_run_scalar(x.data(), out.data(), x.size()); return;
    case SineKernel::avx2: sine_run_avx2(x.data(), out.data(), x.size()); return;
    case SineKernel::avx512: sine_run_avx512(x.data(), out.data(), x.size()); return;
  }
}

[[gnu::always_inline]] inline void run(SineKernel kernel, std::span<const double> x, std::span<double> sines,
                                       std::span<double> cosines) noexcept {
  check_lengths(x.size(), sines.size());
  check_lengths(x.size(), cosines.size());
  switch (kernel) {
    case SineKernel::scalar: sine_cosine_run_scalar(x.data(), sines.data(), cosines.data(), x.size()); return;
    case SineKernel::avx2: sine_cosine_run_avx2(x.data(), sines.data(), cosines.data(), x.size()); return;
    case SineKernel::avx512: sine_cosine_run_avx512(x.data(), sines.data(), cosines.data(), x.size()); return;
  }
}

}  // namespace

double sine(double x) noexcept { return kBest != SineKernel::scalar ? sine_fma(x) : sine_body(x); }

double cosine(double x) noexcept { return kBest != SineKernel::scalar ? cosine_fma(x) : cosine_body(x); }

SineCosine sine_cosine(double x) noexcept {
  return kBest != SineKernel::scalar ? sine_cosine_fma(x) : sine_cosine_body(x);
}

SineKernel best_sine_kernel() noexcept {
  const cpu::Features& f = cpu::features();
  if (!f.avx2 || !f.fma) return SineKernel::scalar;
  return f.avx512f ? SineKernel::avx512 : SineKernel::avx2;
}

void sine_run(SineKernel kernel, std::span<const double> x, std::span<double> out) noexcept { run(kernel, x, out); }

void sine_cosine_run(SineKernel kernel, std::span<const double> x, std::span<double> sines,
                     std::span<double> cosines) noexcept {
  run(kernel, x, sines, cosines);
}

void sine_run(std::span<const double> x, std::span<double> out) noexcept { run(kBest, x, out); }

void sine_run_within(SineKernel kernel, std::span<const double> x, std::span<double> out) noexcept {
  if (kernel != SineKernel::avx2) return run(kernel, x, out);
  check_lengths(x.size(), out.size());
  sine_run_within_avx2(x.data(), out.data(), x.size());
}

void sine_run_within(std::span<const double> x, std::span<double> out) noexcept { sine_run_within(kBest, x, out); }

void sine_cosine_run(std::span<const double> x, std::span<double> sines, std::span<double> cosines) noexcept {
  run(kBest, x, sines, cosines);
}

}  // namespace qz::filter::elementary
