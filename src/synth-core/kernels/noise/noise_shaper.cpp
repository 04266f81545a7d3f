/*
 * Filters samples through a chain of sections that tilts the spectrum, in one of two designs held
 * in a variant: first-order shelves or second-order sections. Construction sanitises rate, shelf
 * and count, spreads the section frequencies on a log scale and derives the coefficients; retuning
 * repeats only the steps its change touches and keeps the filter histories, so the signal carries
 * on. Where AVX2 and at least four sections are present, runs go through the vector cascades in
 * stretches, and a stretch that turns non-finite is rolled back and replayed sample by sample.
 */
#include "synth-core/kernels/noise/noise_shaper.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/check.hpp"
#include "base/seeded.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::synth {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kSampleLimit = 1000000.0f;

// Infinities and NaN become 48000; finite rates are held to 8000 to 1536000, so later divisions by
// the rate are well defined.
double sanitise_rate(float r) noexcept {
  return std::isfinite(r) ? static_cast<double>(std::clamp(r, 8000.0f, 1536000.0f)) : 48000.0;
}

// A count of 0 becomes 1 and one of 200 becomes 32, so index loops stay within the section arrays.
std::uint64_t sanitise_count(std::uint8_t n) noexcept { return std::clamp<std::uint64_t>(n, 1, kNoiseSections); }

// Infinities and NaN turn into silence; they are not clamped to the limit.
double sanitise_input(float x) noexcept {
  return static_cast<double>(std::isfinite(x) ? std::clamp(x, -kSampleLimit, kSampleLimit) : 0.0f);
}

// Cuts the range into n equal steps on a log scale and puts a frequency in the middle of each. For
// 1 to 16 with 2 sections the step is ln 4, the ratio 4, and the frequencies are 2 and 8. The step
// stays a natural logarithm, as noise_shelf_ratio expects.
NoiseGeometry spread(double lower, double upper, std::size_t count) noexcept {
  NoiseGeometry g;
  const std::size_t n = std::clamp<std::size_t>(count, 1, kNoiseSections);
  g.step = std::log(upper / lower) / static_cast<double>(n);
  const double ratio = std::exp(g.step);
  double f = lower * std::exp(g.step / 2.0);
  for (std::size_t i = 0; i < n; ++i) {
    g.frequencies[i] = f;
    f *= ratio;
  }
  return g;
}

// The pivot normalisation term of a section polynomial.
double pivot_norm(double a, double s) noexcept {
  // Keep the grouping equal to norm in the vector kernels; a regrouped product can round
  // differently.
  return (0.26062022079755076 - 0.8317225596096072 * a) * (s * s) + (a - 1.1846317159800255) * s + 1.0;
}

}  // namespace

namespace noise {

std::array<std::uint64_t, 4> seed_state(std::uint64_t seed) noexcept {
  std::array<std::uint64_t, 4> words{};
  for (std::uint64_t i = 0; i < 4; ++i) words[i] = base::mix64(seed + (i + 1) * base::kGolden);
  return words;
}

}  // namespace noise

namespace noise_shelf {

NoiseShelf sanitise(const NoiseShelf& s, double rate) noexcept {
  // At 48000 the limit is 20000, at 8000 it is 3600. Staying at 0.45 of the rate or below keeps
  // the tangent in the tilt geometry finite and positive.
  const float limit = std::min(static_cast<float>(rate * 0.45), 20000.0f);
  // std::clamp needs its upper bound, limit, to be no lower than 1.
  QZ_CHECK(limit >= 1.0f, "noise shelf at a sample rate of %g", rate);
  const auto corner = [limit](float x, float fallback) {
    return std::isfinite(x) ? std::clamp(x, 1.0f, limit) : fallback;
  };
  const float a = corner(s.low, std::min(limit, 20.0f));
  const float b = corner(s.high, limit);
  NoiseShelf out;
  // Corners given the wrong way round are swapped: low 5000 and high 100 give 100 to 5000.
  out.low = std::min(a, b);
  out.high = std::max(a, b);
  out.tilt = std::isfinite(s.tilt) ? std::clamp(s.tilt, -6.0f, 6.0f) : -3.0103f;
  out.pivot = corner(s.pivot, std::min(limit, 1000.0f));
  return out;
}

}  // namespace noise_shelf

namespace noise_geometry {

NoiseGeometry tilt(double r, std::size_t count, const NoiseShelf& shelf) noexcept {
  // Corners are warped as the bilinear transform needs, then the range is widened 16 times on
  // either side, so sections can lie beyond the corners.
  const double lower = 2.0 * r * std::tan(kPi * static_cast<double>(shelf.low) / r) / 16.0;
  const double upper = 2.0 * r * std::tan(kPi * static_cast<double>(shelf.high) / r) * 16.0;
  return spread(lower, upper, count);
}

NoiseGeometry physical(double, std::size_t count, const NoiseShelf& shelf) noexcept {
  // Unwarped corners, widened 32 times either way; the rate plays no part.
  return spread(static_cast<double>(shelf.low) / 32.0, static_cast<double>(shelf.high) * 32.0, count);
}

}  // namespace noise_geometry

double noise_shelf_ratio(float tilt_db, double step) noexcept {
  // Tilt 0 gives 1, so zeros fall on the poles. At -3.0103 the exponent is half a step, which puts
  // a zero midway, on the log scale, between its pole and the next.
  return std::exp(-static_cast<double>(tilt_db) * step / 6.020599913279624);
}

// ---- Tilt shelves ----

TiltShelves TiltShelves::make(float sample_rate_in, std::uint8_t count_in, const NoiseShelf& shelf_in) noexcept {
  TiltShelves t;
  t.sample_rate = sanitise_rate(sample_rate_in);
  t.shelf = noise_shelf::sanitise(shelf_in, t.sample_rate);
  t.count = sanitise_count(count_in);
  t.geometry = noise_geometry::tilt(t.sample_rate, t.count, t.shelf);
  t.design();
  return t;
}

void TiltShelves::design() noexcept {
  const double r = sample_rate;
  const double warped = 2.0 * r * std::tan(kPi * static_cast<double>(shelf.pivot) / r);
  const double k = warped * warped;
  const double g = noise_shelf_ratio(shelf.tilt, geometry.step);
  const double c = 2.0 * r;
  for (std::size_t i = 0; i < count; ++i) {
    const double w = geometry.frequencies[i];
    const double wz = g * w;
    // Scales the section to gain 1 at the warped pivot, so a new tilt turns the spectrum around
    // that frequency.
    const double nu = std::sqrt((w * w + k) / (wz * wz + k));
    TiltSection& s = sections[i];
    s.b0 = nu * (wz + c) / (w + c);
    s.b1 = nu * (wz - c) / (w + c);
    s.a1 = (w - c) / (w + c);
  }
}

void TiltShelves::retune(const NoiseShelf& raw) noexcept {
  const NoiseShelf s = noise_shelf::sanitise(raw, sample_rate);
  if (s == shelf) return;
  const bool corners = s.low != shelf.low || s.high != shelf.high;
  shelf = s;
  // A new tilt or pivot leaves the section frequencies as they are; only moved corners spread them
  // again.
  if (corners) geometry = noise_geometry::tilt(sample_rate, count, shelf);
  design();
}

double TiltShelves::process(float input) noexcept {
  double x = sanitise_input(input);
  for (std::size_t i = 0; i < count; ++i) {
    TiltSection& s = sections[i];
    const double y = s.b0 * x + s.z;
    s.z = s.b1 * x - s.a1 * y;
    x = y;
  }
  // A non-finite value could stay in the recursive histories for good, so they are cleared and
  // this sample becomes 0.
  if (!std::isfinite(x)) {
    reset();
    return 0.0;
  }
  const double limit = static_cast<double>(kSampleLimit);
  return std::clamp(x, -limit, limit);
}

void TiltShelves::process_run(const float* input, double* output, std::size_t n) noexcept {
  if (count < 4 || !cpu::features().avx2) {
    for (std::size_t i = 0; i < n; ++i) output[i] = process(input[i]);
    return;
  }
  const double limit = static_cast<double>(kSampleLimit);
  std::array<double, kNoiseCascadeRun> x, y;
  std::array<double, kNoiseSections> kept;
  for (std::size_t first = 0; first < n; first += kNoiseCascadeRun) {
    const std::size_t m = std::min(kNoiseCascadeRun, n - first);
    for (std::size_t i = 0; i < m; ++i) x[i] = sanitise_input(input[first + i]);
    // The cascade updates the histories in place, so replaying the stretch needs a copy from
    // before it.
    for (std::size_t k = 0; k < count; ++k) kept[k] = sections[k].z;
    noise_tilt_avx2(sections, count, x.data(), y.data(), m);
    bool finite = true;
    for (std::size_t i = 0; i < m; ++i) finite = finite && std::isfinite(y[i]);
    if (!finite) [[unlikely]] {
      // A sample that resets the histories: the stretch again, one by one.
      for (std::size_t k = 0; k < count; ++k) sections[k].z = kept[k];
      for (std::size_t i = 0; i < m; ++i) output[first + i] = process(input[first + i]);
      continue;
    }
    // Limits only the output; the histories keep the unlimited values, as in process.
    for (std::size_t i = 0; i < m; ++i) output[first + i] = std::clamp(y[i], -limit, limit);
  }
}

void TiltShelves::reset() noexcept {
  for (TiltSection& s : sections) s.z = 0.0;
}

// ---- Physical sections ----

NoisePolynomial noise_section_polynomial(double x) noexcept {
  const double a = x * x;
  const double b = std::sqrt(0.16827744039039283 * a + 0.07598850481752528);
  const double c = (b + 1.0) / 2.0;
  const double d = -(0.26062022079755076 - 0.8317225596096072 * a) / 4.0;
  const double q0 = (std::sqrt(c * c + d) + c) / 2.0;
  const double q1 = (1.0 - b) / 2.0;
  // Needs q0 nonzero: c is above 0.5 and d never below about -0.0652, so the root's argument and
  // q0 are positive.
  const double q2 = -d / (4.0 * q0);
  return {q0, q1, q2, a};
}

namespace NoiseRetuner {

void retune(const NoiseRetuneContext& ctx, NoisePoles& poles, NoiseSections& sections, std::size_t first) noexcept {
  // Callers skip this call when the kernel did everything, so a full filter's 32 does not arrive
  // here.
  QZ_CHECK(first < kNoiseSections, "noise retuning from section %zu", first);
  const double r = ctx.sample_rate;
  for (std::size_t i = first; i < ctx.count; ++i) {
    const double pf = kPi * ctx.geometry->frequencies[i];
    // With unchanged geometry the stored pole sets must come from an earlier run at the same rate
    // and frequencies.
    if (ctx.geometry_changed) poles[i] = noise_section_polynomial(r / pf);
    const NoisePolynomial& p = poles[i];
    const NoisePolynomial z = noise_section_polynomial(r / (pf * ctx.ratio));
    // Gives the section gain 1 at the pivot.
    const double nu = std::sqrt(pivot_norm(p.a, ctx.pivot_term) / pivot_norm(z.a, ctx.pivot_term));
    const double inv = 1.0 / p.q0;
    PhysicalSection& s = sections[i];
    s.a1 = p.q1 * inv;
    s.a2 = p.q2 * inv;
    if (p.a == z.a) {  // tilt 0: the section passes its input
      // Set directly, because z.q0 * nu * inv could round away from 1.
      s.b0 = 1.0;
      s.b1 = s.a1;
      s.b2 = s.a2;
    } else {
      s.b0 = z.q0 * nu * inv;
      s.b1 = z.q1 * nu * inv;
      s.b2 = z.q2 * nu * inv;
    }
  }
}

}  // namespace NoiseRetuner

namespace noise_lanes {

std::array<double, 4> gather4(const NoisePoles& t, std::size_t b, std::size_t c) noexcept {
  QZ_CHECK(b <= 28 && c <= 2, "noise lanes: gather4 of sections %zu, column %zu", b, c);
  std::array<double, 4> out{};
  for (std::size_t k = 0; k < 4; ++k) {
    const NoisePolynomial& p = t[b + k];
    out[k] = c == 0 ? p.q0 : c == 1 ? p.q1 : p.q2;
  }
  return out;
}

std::array<double, 8> gather8(const NoisePoles& t, std::size_t b, std::size_t c) noexcept {
  QZ_CHECK(b <= 24 && c <= 2, "noise lanes: gather8 of sections %zu, column %zu", b, c);
  std::array<double, 8> out{};
  for (std::size_t k = 0; k < 8; ++k) {
    const NoisePolynomial& p = t[b + k];
    out[k] = c == 0 ? p.q0 : c == 1 ? p.q1 : p.q2;
  }
  return out;
}

}  // namespace noise_lanes

void PhysicalNoiseFilter::run_kernel(bool geometry_changed) noexcept {
  QZ_CHECK(count <= kNoiseSections, "noise retuning count exceeds capacity");
  const double r = sample_rate;
  const double sine = std::sin(kPi * static_cast<double>(shelf.pivot) / r);
  const NoiseRetuneContext ctx{&geometry,   r,     noise_shelf_ratio(shelf.tilt, geometry.step),
                               sine * sine, count, geometry_changed};
  std::size_t first = 0;
  switch (kernel) {
    case NoiseKernel::Avx512x8: first = noise_retune_avx512x8(ctx, poles, sections); break;
    case NoiseKernel::Avx4: first = noise_retune_avx4(ctx, poles, sections); break;
    case NoiseKernel::Scalar: break;
  }
  // Takes what the kernel left: all sections for Scalar, 8 to 12 of 13 after the 8-wide one.
  if (first < count) NoiseRetuner::retune(ctx, poles, sections, first);
}

PhysicalNoiseFilter PhysicalNoiseFilter::design(float sample_rate_in, std::uint8_t count_in,
                                                const NoiseShelf& shelf_in) noexcept {
  PhysicalNoiseFilter f;
  f.sample_rate = sanitise_rate(sample_rate_in);
  f.shelf = noise_shelf::sanitise(shelf_in, f.sample_rate);
  f.count = sanitise_count(count_in);
  f.geometry = noise_geometry::physical(f.sample_rate, f.count, f.shelf);
  const cpu::Features& cpu_features = cpu::features();
  // Chosen once per design: 8 or more sections prefer AVX-512F, while 4 to 7 take AVX even where
  // the wider set exists.
  if (f.count >= 8 && cpu_features.avx512f) {
    f.kernel = NoiseKernel::Avx512x8;
  } else if (f.count >= 4 && cpu_features.avx) {
    f.kernel = NoiseKernel::Avx4;
  } else {
    f.kernel = NoiseKernel::Scalar;
  }
  // No pole sets are stored yet, so the first run has to compute them.
  f.run_kernel(true);
  return f;
}

void PhysicalNoiseFilter::retune(const NoiseShelf& raw) noexcept {
  const NoiseShelf s = noise_shelf::sanitise(raw, sample_rate);
  if (s == shelf) return;
  const bool corners = s.low != shelf.low || s.high != shelf.high;
  shelf = s;
  if (corners) geometry = noise_geometry::physical(sample_rate, count, shelf);
  // Pole sets depend on rate and frequencies only; a tilt or pivot change reuses them and
  // recomputes zeros and gain.
  run_kernel(corners);
}

double PhysicalNoiseFilter::process(float input) noexcept {
  double x = sanitise_input(input);
  for (std::size_t i = 0; i < count; ++i) {
    PhysicalSection& s = sections[i];
    const double y = s.b0 * x + s.s1;
    // Must precede the s2 update, as it takes s2 from the previous sample.
    s.s1 = s.b1 * x - s.a1 * y + s.s2;
    s.s2 = s.b2 * x - s.a2 * y;
    x = y;
  }
  if (!std::isfinite(x)) {
    reset();
    return 0.0;
  }
  const double limit = static_cast<double>(kSampleLimit);
  return std::clamp(x, -limit, limit);
}

void PhysicalNoiseFilter::process_run(const float* input, double* output, std::size_t n) noexcept {
  if (count < 4 || !cpu::features().avx2) {
    for (std::size_t i = 0; i < n; ++i) output[i] = process(input[i]);
    return;
  }
  const double limit = static_cast<double>(kSampleLimit);
  std::array<double, kNoiseCascadeRun> x, y;
  std::array<double, 2 * kNoiseSections> kept;
  for (std::size_t first = 0; first < n; first += kNoiseCascadeRun) {
    const std::size_t m = std::min(kNoiseCascadeRun, n - first);
    for (std::size_t i = 0; i < m; ++i) x[i] = sanitise_input(input[first + i]);
    for (std::size_t k = 0; k < count; ++k) {
      kept[2 * k] = sections[k].s1;
      kept[2 * k + 1] = sections[k].s2;
    }
    noise_cascade_avx2(sections, count, x.data(), y.data(), m);
    bool finite = true;
    for (std::size_t i = 0; i < m; ++i) finite = finite && std::isfinite(y[i]);
    // The vector run cannot reset in mid-stretch; process does so at the exact sample and carries
    // on from cleared histories.
    if (!finite) [[unlikely]] {
      // A sample that resets the histories: the stretch again, one by one.
      for (std::size_t k = 0; k < count; ++k) {
        sections[k].s1 = kept[2 * k];
        sections[k].s2 = kept[2 * k + 1];
      }
      for (std::size_t i = 0; i < m; ++i) output[first + i] = process(input[first + i]);
      continue;
    }
    for (std::size_t i = 0; i < m; ++i) output[first + i] = std::clamp(y[i], -limit, limit);
  }
}

void PhysicalNoiseFilter::reset() noexcept {
  for (PhysicalSection& s : sections) s.s1 = s.s2 = 0.0;
}

// ---- The shaper ----

NoiseShaper NoiseShaper::make(float sample_rate, std::uint8_t count, const NoiseShelf& shelf, bool physical) noexcept {
  if (physical) return NoiseShaper{PhysicalNoiseFilter::design(sample_rate, count, shelf)};
  return NoiseShaper{TiltShelves::make(sample_rate, count, shelf)};
}

void NoiseShaper::retune(const NoiseShelf& shelf) noexcept {
  std::visit([&shelf](auto& d) { d.retune(shelf); }, design);
}

double NoiseShaper::process(float x) noexcept {
  return std::visit([x](auto& d) { return d.process(x); }, design);
}

void NoiseShaper::process_run(const float* x, double* y, std::size_t n) noexcept {
  if (auto* physical = std::get_if<PhysicalNoiseFilter>(&design)) {
    physical->process_run(x, y, n);
    return;
  }
  std::get<TiltShelves>(design).process_run(x, y, n);
}

void NoiseShaper::reset() noexcept {
  std::visit([](auto& d) { d.reset(); }, design);
}

void NoiseShaper::copy_checkpoint(const NoiseShaper& source) noexcept {
  // Both sides must hold the same design, or the std::get calls would throw out of a noexcept
  // function.
  QZ_CHECK(design.index() == source.design.index(), "checkpoint construction law");
  if (auto* physical = std::get_if<PhysicalNoiseFilter>(&design)) {
    const PhysicalNoiseFilter& s = std::get<PhysicalNoiseFilter>(source.design);
    const NoiseKernel own = physical->kernel;  // the twin keeps the kernel this machine chose
    *physical = s;
    // The source's kernel may name instructions this processor lacks. A differing count does no
    // harm: a kernel with too few sections returns 0 and the scalar retuner does them all.
    physical->kernel = own;
  } else {
    std::get<TiltShelves>(design) = std::get<TiltShelves>(source.design);
  }
}

}  // namespace qz::synth
