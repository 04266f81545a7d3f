#include "filter-core/ladder/ladder_filter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <cmath>
#include <complex>
#include <span>
#include <string>
#include <vector>

namespace qz::filter {

// Writes a derived coefficient no request would give, so a test can tell
// whether a request recomputed it.
struct LadderFilterProbe {
  static void mark_g(LadderFilter& f, double g) { f.g_ = g; }
  // The baseline x86-64 solve, whatever the processor offers.
  static void use_baseline(LadderFilter& f) {
    f.avx2_ = false;
    f.avx512_ = false;
  }
  // The AVX2 solves of several filters, on a processor with AVX-512VL too.
  static void use_avx2(LadderFilter& f) { f.avx512_ = false; }
  // States and stage outputs no input would leave (magnitudes below the
  // flush threshold, say), the kept start dropped.
  static void place(LadderFilter& f, const std::array<double, 4>& states, const std::array<double, 4>& outputs) {
    f.s_ = states;
    f.y_ = outputs;
    f.solved_.valid = false;
    f.solved_.wide_valid = false;
  }
  // The last point the solve keeps for the next sample's start.
  static const LadderSolvedNodes& kept(const LadderFilter& f) { return f.solved_; }
};

namespace {

constexpr double kPi = 3.141592653589793;

// The linear ladder: four trapezoidal one-poles H1 with feedback k.
double linear_gain(double g, double k, double f, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2 * kPi * f / rate);
  const std::complex<double> h1 = g * (1.0 + z1) / ((1.0 + g) - (1.0 - g) * z1);
  const std::complex<double> h4 = h1 * h1 * h1 * h1;
  return std::abs(h4 / (1.0 + k * h4));
}

template <class Step>
double measured_lp4(Step step, double f, double rate, double amplitude) {
  double peak = 0.0;
  for (int n = 0; n < 24000; ++n) {
    const double y = step(amplitude * std::sin(2 * kPi * f * n / rate));
    if (n >= 20000) peak = std::max(peak, std::abs(y));
  }
  return peak / amplitude;
}

TEST(LadderFilter, LinearLadderFollowsItsClosedForm) {
  const double rate = 48000;
  for (double f : {300.0, 1000.0, 3000.0}) {
    LadderFilter a = LadderFilter::new_f32(48000.0f);
    a.set_params(1000.0, 0.5, 0.0, 0.0, 0.0);
    const double want = linear_gain(a.g(), a.k(), f, rate);
    EXPECT_NEAR(measured_lp4([&](double x) { return a.step_taps(x).lp4; }, f, rate, 0.5), want, 1e-3) << f;
    EXPECT_EQ(a.last_iterations(), 0);
    EXPECT_EQ(a.non_convergence_count(), 0u);
    LadderFilter b = LadderFilter::new_f32(48000.0f);
    b.set_params_f32(1000.0f, 0.5f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(measured_lp4([&](double x) { return double(b.step_taps_f32(float(x)).lp4); }, f, rate, 0.5), want, 1e-3)
        << f;
    // Saturation 1 at a tiny level is the linear ladder too, solved by Newton.
    LadderFilter c = LadderFilter::new_f32(48000.0f);
    c.set_params(1000.0, 0.5, 0.0, 1.0, 0.0);
    EXPECT_NEAR(measured_lp4([&](double x) { return c.step_taps(x).lp4; }, f, rate, 1e-4), want, 1e-3) << f;
  }
}

TEST(LadderFilter, NewtonConvergesUnderHeavySaturation) {
  for (auto solver : {LadderSolver::Binary64, LadderSolver::Binary32Path}) {
    LadderFilter f = LadderFilter::new_f32(48000.0f);
    f.set_params(3000.0, 1.1, 12.0, 1.0, 0.5);
    int max_iterations = 0;
    for (int n = 0; n < 4000; ++n) {
      const double x = 1.5 * std::sin(2 * kPi * 220.0 * n / 48000.0);
      if (solver == LadderSolver::Binary64) {
        const auto o = f.step_taps(x);
        ASSERT_TRUE(std::isfinite(o.hp4) && std::abs(o.lp4) <= 1e6);
      } else {
        const auto o = f.step_taps_f32(static_cast<float>(x));
        ASSERT_TRUE(std::isfinite(o.bp4));
      }
      max_iterations = std::max<int>(max_iterations, f.last_iterations());
    }
    EXPECT_EQ(f.non_convergence_count(), 0u);
    EXPECT_GT(max_iterations, 0);
    EXPECT_LE(max_iterations, 16);
    EXPECT_EQ(f.guard_count(), 0u);
  }
}

TEST(LadderFilter, DefaultsAndParameterPrecision) {
  LadderFilter f = LadderFilter::new_f32(NAN);
  EXPECT_EQ(f.sample_rate(), 48000.0);
  ASSERT_FALSE(f.parameters_are_f64());
  const auto p = std::get<LadderParameters<float>>(f.parameters());
  EXPECT_EQ(p, (LadderParameters<float>{1200.0f, 0.2f, 0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(f.input_gain(), 1.0);
  EXPECT_EQ(f.k(), 4.0 * static_cast<double>(0.2f));
  EXPECT_EQ(LadderFilter::new_f32(1e9f).sample_rate(), 1536000.0);

  LadderFilterProbe::mark_g(f, -1.0);  // marker: equal values of the other precision still recompute
  f.set_params(1200.0, static_cast<double>(0.2f), 0.0, 1.0, 0.0);
  EXPECT_TRUE(f.parameters_are_f64());
  EXPECT_NE(f.g(), -1.0);
  LadderFilterProbe::mark_g(f, -1.0);
  f.set_params(1200.0, NAN, 0.0, 1.0, 0.0);  // NaN resonance is the widened 0.2
  EXPECT_EQ(f.g(), -1.0);
  f.set_params_f32(1200.0f, 0.2f, 0.0f, 1.0f, 0.0f);
  EXPECT_NE(f.g(), -1.0);
  f.set_params_f32(5.0f, 9.0f, 99.0f, 2.0f, -1.0f);
  EXPECT_EQ(std::get<LadderParameters<float>>(f.parameters()),
            (LadderParameters<float>{20.0f, 1.25f, 36.0f, 1.0f, 0.0f}));
}

// A request that changes one field of the last one, in either precision,
// leaves the filter's derived coefficients (g, k and the input gain) as a
// new filter's given only that request, bit for bit: each field's change is
// seen on its own (the saturation's leaves them as they were).
TEST(LadderFilter, EachFieldsChangeRecomputesTheCoefficients) {
  constexpr std::array<double, 5> kBase = {900.0, 0.4, 6.0, 0.7, 0.3};
  constexpr std::array<double, 5> kOther = {2500.0, 0.9, -3.0, 0.2, 0.8};
  const auto ask = [](LadderFilter& f, const std::array<double, 5>& r, bool f32) {
    if (f32) {
      f.set_params_f32(static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]),
                       static_cast<float>(r[3]), static_cast<float>(r[4]));
    } else {
      f.set_params(r[0], r[1], r[2], r[3], r[4]);
    }
  };
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  for (const bool f32 : {true, false}) {
    for (std::size_t field = 0; field < 5; ++field) {
      SCOPED_TRACE(std::string(f32 ? "binary32" : "binary64") + " field " + std::to_string(field));
      std::array<double, 5> request = kBase;
      request[field] = kOther[field];
      LadderFilter f = LadderFilter::new_f32(48000.0f);
      ask(f, kBase, f32);
      ask(f, request, f32);
      LadderFilter fresh = LadderFilter::new_f32(48000.0f);
      ask(fresh, request, f32);
      EXPECT_EQ(bits(f.g()), bits(fresh.g()));
      EXPECT_EQ(bits(f.k()), bits(fresh.k()));
      EXPECT_EQ(bits(f.input_gain()), bits(fresh.input_gain()));
    }
  }
}

// Every binary32 request is held as std::clamp(isfinite(v) ? v : default,
// low, high) holds it, bit for bit: non-finite values, zeros of both signs,
// values on, inside and beyond each bound, subnormals, and the cutoff's
// upper bound at three rates.
TEST(LadderFilter, Binary32RequestsAreHeldAsTheirClampsHoldThem) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const auto held = [](float v, float fallback, float low, float high) {
    return std::clamp(std::isfinite(v) ? v : fallback, low, high);
  };
  const std::array<float, 16> values = {kNan,  kInfinity, -kInfinity, -0.0f,  0.0f,  1e-45f, -1e-45f, 0.5f,
                                        1.25f, 1.3f,      -24.0f,     -25.0f, 36.0f, 40.0f,  20.0f,   19.5f};
  for (const float rate : {8000.0f, 48000.0f, 96000.0f}) {
    LadderFilter f = LadderFilter::new_f32(rate);
    const auto limit = static_cast<float>(0.45 * f.sample_rate());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const float a = values[i], b = values[(i + 3) % values.size()], c = values[(i + 7) % values.size()];
      const float d = values[(i + 11) % values.size()], e = values[(i + 13) % values.size()];
      for (const float cutoff : {a, limit, std::nextafter(limit, kInfinity), 30000.0f}) {
        f.set_params_f32(cutoff, b, c, d, e);
        const auto p = std::get<LadderParameters<float>>(f.parameters());
        const std::array<float, 5> want = {held(cutoff, 1200.0f, 20.0f, limit), held(b, 0.2f, 0.0f, 1.25f),
                                           held(c, 0.0f, -24.0f, 36.0f), held(d, 1.0f, 0.0f, 1.0f),
                                           held(e, 0.0f, 0.0f, 1.0f)};
        const std::array<float, 5> got = {p.cutoff, p.resonance, p.drive, p.saturation, p.compensation};
        for (std::size_t k = 0; k < 5; ++k) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(got[k]), std::bit_cast<std::uint32_t>(want[k]))
              << "rate " << rate << " case " << i << " field " << k;
        }
      }
    }
  }
}

TEST(LadderFilter, InputsAreSanitisedAndBounded) {
  LadderFilter a = LadderFilter::new_f32(48000.0f);
  const auto o = a.step_taps(NAN);
  EXPECT_EQ(o.lp1, 0.0);
  EXPECT_EQ(o.hp4, 0.0);
  LadderFilter b = LadderFilter::new_f32(48000.0f), c = LadderFilter::new_f32(48000.0f);
  const auto ob = b.step_taps(1e9), oc = c.step_taps(1e6);
  EXPECT_EQ(ob.lp1, oc.lp1);
  EXPECT_EQ(ob.bp2, oc.bp2);

  LadderFilter hot = LadderFilter::new_f32(48000.0f);
  hot.set_params(20000.0, 0.0, 36.0, 0.0, 0.0);
  for (int i = 0; i < 4; ++i) {
    const auto t = hot.step_taps(1e6);
    for (double v : {t.lp1, t.lp2, t.lp3, t.lp4, t.hp1, t.hp2, t.hp3, t.hp4, t.bp2, t.bp4}) {
      EXPECT_LE(std::abs(v), 1e6);
    }
  }
  EXPECT_EQ(hot.stage_outputs()[0], 1e6);
  EXPECT_GT(hot.guard_count(), 0u);
  for (double s : hot.states()) EXPECT_LE(std::abs(s), 1e6);
}

TEST(LadderFilter, SlopeBlend) {
  const LadderOutputs<double> o{1, 2, 3, 4, 10, 20, 30, 40, 100, 200};
  EXPECT_EQ(LadderFilter::response_curve_f64(o, LadderRow::Lowpass, 6), 1.0);
  EXPECT_EQ(LadderFilter::response_curve_f64(o, LadderRow::Lowpass, 24), 4.0);
  EXPECT_EQ(LadderFilter::response_curve_f64(o, LadderRow::Lowpass, 9), 1.5);
  EXPECT_EQ(LadderFilter::response_curve_f64(o, LadderRow::Lowpass, NAN), 4.0);
  EXPECT_EQ(LadderFilter::response_curve_f64(o, LadderRow::Highpass, 18), 30.0);
  EXPECT_EQ(LadderFilter::response_curve_f64(o, LadderRow::Bandpass, 9), 150.0);  // BP2 to BP4
  EXPECT_EQ(LadderFilter::response_curve_f64(o, LadderRow::Bandpass, 12), 200.0);
  EXPECT_EQ(LadderFilter::response_curve_f64(o, LadderRow::Bandpass, 18), 200.0);
  EXPECT_EQ(LadderFilter::response_curve_f64(o, LadderRow::Bandpass, 24), 200.0);  // stays on BP4
  const LadderOutputs<float> of{1, 2, 3, 4, 10, 20, 30, 40, 100, 200};
  EXPECT_EQ(LadderFilter::response_curve_f32(of, LadderRow::Lowpass, 3.0f), 1.0f);
}

TEST(LadderFilter, TanhDifferenceWithoutCancellation) {
  for (double p : {-3.0, -0.5, 0.0, 0.25, 2.0}) {
    for (double q : {-2.5, -0.1, 0.0, 0.3, 4.0}) {
      EXPECT_NEAR(tanh_difference(p, q), std::tanh(p) - std::tanh(q), 1e-15) << p << " " << q;
    }
  }
  // Close large arguments: the plain difference has lost every digit.
  // sech^2 at the midpoint times the step; its own error is far below 1e-6.
  const double want = 1e-6 * 4.0 * std::exp(-40.000001);
  EXPECT_NEAR(tanh_difference(20.000001, 20.0) / want, 1.0, 1e-6);
  EXPECT_NEAR(tanh_difference(-20.0, -20.000001) / want, 1.0, 1e-6);
}

// A block gives what single steps give, bit for bit, in both precisions
// (saturating, so the Newton path runs too).
template <class T>
void check_block_matches_steps() {
  LadderFilter block = LadderFilter::new_f32(48000.0f);
  block.set_params_as<T>(T(2500), T(0.9), T(6), T(0.7), T(0.4));
  LadderFilter stepped = block;
  std::array<T, 96> input{};
  for (std::size_t n = 0; n < input.size(); ++n) input[n] = static_cast<T>(1.2 * std::sin(0.21 * double(n)));
  std::array<LadderOutputs<T>, 96> out{};
  block.process<T>(input, out);
  for (std::size_t n = 0; n < input.size(); ++n) {
    const LadderOutputs<T> o = stepped.step_taps_as<T>(input[n]);
    ASSERT_EQ(out[n].lp4, o.lp4) << n;
    ASSERT_EQ(out[n].hp2, o.hp2) << n;
    ASSERT_EQ(out[n].bp4, o.bp4) << n;
  }
  EXPECT_EQ(block.states(), stepped.states());
  EXPECT_EQ(block.stage_outputs(), stepped.stage_outputs());
  EXPECT_EQ(block.last_residual(), stepped.last_residual());
}

TEST(LadderFilter, BlocksMatchStepsInBothPrecisions) {
  check_block_matches_steps<double>();
  check_block_matches_steps<float>();
}

}  // namespace
}  // namespace qz::filter

namespace qz::filter {
namespace {

// FNV-1a over the bits of every tap, state, residual and counter a run
// leaves: any change in the solver's arithmetic shows.
struct BitHash {
  std::uint64_t h = 1469598103934665603ull;
  void add(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xffu;
      h *= 1099511628211ull;
    }
  }
  void add(double v) { add(std::bit_cast<std::uint64_t>(v)); }
  void add(float v) { add(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(v))); }
};

template <class T>
void step_into(LadderFilter& f, BitHash& hash, double cutoff, double resonance, double drive, double saturation,
               double x) {
  f.set_params_as<T>(T(cutoff), T(resonance), T(drive), T(saturation), T(0.5));
  const LadderOutputs<T> o = f.step_taps_as<T>(T(x));
  for (T v : {o.lp1, o.lp2, o.lp3, o.lp4, o.hp1, o.hp2, o.hp3, o.hp4, o.bp2, o.bp4}) hash.add(v);
}

// Driven, resonant, sweeping runs whose saturation steps through 1, 0.35
// and 0 (the closed form), with silence, clipped and non-finite inputs;
// `Alternate` switches between the two solvers every seven samples;
// `Baseline` keeps the filter off the AVX2 solve.
template <class T, bool Alternate = false, bool Baseline = false>
std::uint64_t run_hash() {
  BitHash hash;
  LadderFilter f = LadderFilter::new_f32(48000.0f);
  if (Baseline) LadderFilterProbe::use_baseline(f);
  for (int n = 0; n < 6000; ++n) {
    const double t = double(n);
    const double saturation = n < 2500 ? 1.0 : n < 4000 ? 0.35 : n < 4800 ? 0.0 : 1.0;
    const double cutoff = 200.0 + 9000.0 * (0.5 + 0.5 * std::sin(0.0021 * t));
    const double resonance = n % 1500 < 700 ? 1.2 : 0.6;
    const double drive = n < 3000 ? 24.0 : 6.0;
    double x = 0.9 * std::sin(0.037 * t) + 0.4 * std::sin(0.31 * t);
    if (n % 1000 >= 900) x = 0.0;
    if (n == 5100) x = 1e300;
    if (n == 5101) x = std::numeric_limits<double>::infinity();
    if (n == 5102) x = std::numeric_limits<double>::quiet_NaN();
    const double c = n % 97 < 60 ? cutoff : 1500.0;
    if (Alternate && (n / 7) % 2 == 1) {
      step_into<float>(f, hash, c, resonance, drive, saturation, x);
    } else {
      step_into<T>(f, hash, c, resonance, drive, saturation, x);
    }
    for (double s : f.states()) hash.add(s);
    hash.add(f.last_residual());
    hash.add(static_cast<std::uint64_t>(f.last_iterations()));
  }
  hash.add(f.non_convergence_count());
  hash.add(f.guard_count());
  return hash.h;
}

// The solver's output bits are part of every ladder patch's sound: work on
// its speed must leave them exactly as they are. (Recorded again when the
// solve moved from the C library's exponentials to our own, whose bits are
// the same on every processor; the taps moved by at most 4e-13.)
TEST(LadderFilter, OutputBitsArePinned) {
  EXPECT_EQ(run_hash<double>(), 0x325c5c56402072c0ull);
  EXPECT_EQ(run_hash<float>(), 0x0fb03f3cb6fde790ull);
  EXPECT_EQ((run_hash<double, true>()), 0x4dfd2e2a1cdd2fe3ull);
}

// The processor picks the solve's instruction set; every choice gives the
// same bits (on a machine without AVX2 both runs take the baseline).
TEST(LadderFilter, BaselineSolveGivesTheSameBits) {
  EXPECT_EQ((run_hash<double, false, true>()), 0x325c5c56402072c0ull);
  EXPECT_EQ((run_hash<float, false, true>()), 0x0fb03f3cb6fde790ull);
  EXPECT_EQ((run_hash<double, true, true>()), 0x4dfd2e2a1cdd2fe3ull);
}

}  // namespace
}  // namespace qz::filter

namespace qz::filter {
namespace {

// SplitMix64 as a source of test values in [-1, 1).
struct TestValues {
  std::uint64_t state;
  double next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1p-52 - 1.0;
  }
};

bool same_taps(const LadderOutputs<double>& a, const LadderOutputs<double>& b) {
  const auto bits = [](const LadderOutputs<double>& o) {
    return std::array<std::uint64_t, 10>{std::bit_cast<std::uint64_t>(o.lp1), std::bit_cast<std::uint64_t>(o.lp2),
                                         std::bit_cast<std::uint64_t>(o.lp3), std::bit_cast<std::uint64_t>(o.lp4),
                                         std::bit_cast<std::uint64_t>(o.hp1), std::bit_cast<std::uint64_t>(o.hp2),
                                         std::bit_cast<std::uint64_t>(o.hp3), std::bit_cast<std::uint64_t>(o.hp4),
                                         std::bit_cast<std::uint64_t>(o.bp2), std::bit_cast<std::uint64_t>(o.bp4)};
  };
  return bits(a) == bits(b);
}

template <class V>
bool same_bits_of(const V& a, const V& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  }
  return true;
}

// The same bits, or NaN both: a NaN's sign and payload within a solve
// depend on the order the compiler gives an operation's operands, and a
// kept NaN node never meets a start (stage outputs are held finite).
template <class V>
bool same_numbers_of(const V& a, const V& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) && std::isnan(b[i])) continue;
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  }
  return true;
}

// Whether two filters' solves left the same states, stage outputs,
// residual, iteration count and kept point (whose values the next start
// takes), bit for bit (the kept values NaN both where not); says which
// differs.
::testing::AssertionResult same_solve(const LadderFilter& a, const LadderFilter& b) {
  const LadderSolvedNodes& kept_a = LadderFilterProbe::kept(a);
  const LadderSolvedNodes& kept_b = LadderFilterProbe::kept(b);
  if (kept_a.valid != kept_b.valid || kept_a.wide_valid != kept_b.wide_valid)
    return ::testing::AssertionFailure() << "kept points differ in what they hold";
  if (kept_a.valid && (!same_numbers_of(kept_a.node, kept_b.node) || !same_numbers_of(kept_a.tanh, kept_b.tanh)))
    return ::testing::AssertionFailure() << "kept nodes or their tanh differ";
  if (kept_a.wide_valid &&
      (!same_numbers_of(kept_a.decay, kept_b.decay) || !same_numbers_of(kept_a.difference, kept_b.difference)))
    return ::testing::AssertionFailure() << "kept decays or tanh differences differ";
  if (!same_bits_of(a.states(), b.states())) return ::testing::AssertionFailure() << "states differ";
  if (!same_bits_of(a.stage_outputs(), b.stage_outputs()))
    return ::testing::AssertionFailure() << "stage outputs differ";
  if (std::bit_cast<std::uint64_t>(a.last_residual()) != std::bit_cast<std::uint64_t>(b.last_residual()))
    return ::testing::AssertionFailure() << "residuals " << a.last_residual() << " and " << b.last_residual();
  if (a.last_iterations() != b.last_iterations())
    return ::testing::AssertionFailure() << "iterations " << int{a.last_iterations()} << " and "
                                         << int{b.last_iterations()};
  return ::testing::AssertionSuccess();
}

// A group of filters stepped together leaves every filter as its own steps
// leave a twin, bit for bit: each filter its own parameters (saturation 0
// among them, which takes the closed form beside the others' solves), a
// filter on the baseline solve, inputs from silence to clipped and
// non-finite ones, parameters moving every few samples, and now and then a
// binary32 step that leaves no binary64 start to reuse. Each instruction
// set the processor offers for the group's solve takes its turn.
TEST(LadderFilter, GroupStepsGiveEachFiltersOwnSteps) {
  struct Case {
    const char* name;
    std::size_t filters;
    bool with_closed_form;
    bool with_baseline;
    bool avx2_only;
  };
  for (const Case& c : {Case{"four", 4, false, false, false}, Case{"two", 2, false, false, false},
                        Case{"three", 3, false, false, false}, Case{"five, one closed form", 5, true, false, false},
                        Case{"six, one baseline", 6, false, true, false}, Case{"nine, both", 9, true, true, false},
                        Case{"four, AVX2", 4, false, false, true}, Case{"nine, both, AVX2", 9, true, true, true}}) {
    SCOPED_TRACE(c.name);
    TestValues values{0x5eedull + c.filters};
    std::vector<LadderFilter> grouped, alone;
    for (std::size_t i = 0; i < c.filters; ++i) {
      grouped.push_back(LadderFilter::new_f32(i % 3 == 2 ? 96000.0f : 48000.0f));
      if (c.with_baseline && i == 1) LadderFilterProbe::use_baseline(grouped.back());
      if (c.avx2_only) LadderFilterProbe::use_avx2(grouped.back());
      alone.push_back(grouped.back());
    }
    std::vector<LadderFilter*> pointers;
    for (LadderFilter& f : grouped) pointers.push_back(&f);
    std::vector<double> inputs(c.filters);
    std::vector<LadderOutputs<double>> outputs(c.filters);
    for (int n = 0; n < 3000; ++n) {
      for (std::size_t i = 0; i < c.filters; ++i) {
        double x = (1.0 + double(i)) * values.next();
        if (n % 500 >= 450) x = 0.0;
        if (n == 1200 + int(i)) x = 1e300;
        if (n == 1300) x = i % 2 == 0 ? std::numeric_limits<double>::infinity() : -1e7;
        if (n == 1400 + int(i)) x = std::numeric_limits<double>::quiet_NaN();
        inputs[i] = x;
        if (n % 37 == int(i % 37)) {
          const double saturation = c.with_closed_form && i == 2 ? 0.0 : 0.25 + 0.75 * std::abs(values.next());
          const double cutoff = 40.0 + 12000.0 * std::abs(values.next());
          const double resonance = 0.6 + 0.65 * std::abs(values.next());
          const double drive = 30.0 * values.next();
          for (LadderFilter* f : {&grouped[i], &alone[i]}) f->set_params(cutoff, resonance, drive, saturation, 0.5);
        }
        if (n % 701 == int(i)) {
          for (LadderFilter* f : {&grouped[i], &alone[i]}) (void)f->step_taps_f32(0.25f);
        }
      }
      LadderFilter::step_taps_group(pointers, inputs, outputs);
      for (std::size_t i = 0; i < c.filters; ++i) {
        const LadderOutputs<double> want = alone[i].step_taps(inputs[i]);
        ASSERT_TRUE(same_taps(outputs[i], want)) << "sample " << n << " filter " << i;
        ASSERT_TRUE(same_solve(grouped[i], alone[i])) << n << " " << i;
      }
    }
    for (std::size_t i = 0; i < c.filters; ++i) {
      EXPECT_EQ(grouped[i].non_convergence_count(), alone[i].non_convergence_count());
      EXPECT_EQ(grouped[i].guard_count(), alone[i].guard_count());
    }
  }
}

}  // namespace
}  // namespace qz::filter

namespace qz::filter {
namespace {

bool same_taps(const LadderOutputs<float>& a, const LadderOutputs<float>& b) {
  const auto bits = [](const LadderOutputs<float>& o) {
    return std::array<std::uint32_t, 10>{std::bit_cast<std::uint32_t>(o.lp1), std::bit_cast<std::uint32_t>(o.lp2),
                                         std::bit_cast<std::uint32_t>(o.lp3), std::bit_cast<std::uint32_t>(o.lp4),
                                         std::bit_cast<std::uint32_t>(o.hp1), std::bit_cast<std::uint32_t>(o.hp2),
                                         std::bit_cast<std::uint32_t>(o.hp3), std::bit_cast<std::uint32_t>(o.hp4),
                                         std::bit_cast<std::uint32_t>(o.bp2), std::bit_cast<std::uint32_t>(o.bp4)};
  };
  return bits(a) == bits(b);
}

// The binary32 path's group step, as the binary64 one above: every filter
// left as its own steps leave a twin, bit for bit. Besides the cases there,
// now and then a binary64 step or request, whose kept start the next
// binary32 start may reuse (or not), and stretches where some filters
// settle at once while the others iterate, so that the lanes' Newton
// iterations end apart (the test counts the samples where they do). Five
// to eight filters solve in two four-lane solves; filter 6, in the
// second, falls silent at other times than filter 0.
TEST(LadderFilter, Binary32GroupStepsGiveEachFiltersOwnSteps) {
  struct Case {
    const char* name;
    std::size_t filters;
    bool with_closed_form;
    bool with_baseline;
    bool avx2_only;
  };
  for (const Case& c :
       {Case{"four", 4, false, false, false}, Case{"two", 2, false, false, false},
        Case{"three", 3, false, false, false}, Case{"five, one closed form", 5, true, false, false},
        Case{"six, one baseline", 6, false, true, false}, Case{"nine, both", 9, true, true, false},
        Case{"four, AVX2", 4, false, false, true}, Case{"nine, both, AVX2", 9, true, true, true},
        Case{"seven", 7, false, false, false}, Case{"eight", 8, false, false, false},
        Case{"eight, one closed form", 8, true, false, false}, Case{"eight, one baseline, AVX2", 8, false, true, true},
        Case{"sixteen, both", 16, true, true, false}}) {
    SCOPED_TRACE(c.name);
    TestValues values{0xf32ull + c.filters};
    std::vector<LadderFilter> grouped, alone;
    for (std::size_t i = 0; i < c.filters; ++i) {
      grouped.push_back(LadderFilter::new_f32(i % 3 == 2 ? 96000.0f : 48000.0f));
      if (c.with_baseline && i == 1) LadderFilterProbe::use_baseline(grouped.back());
      if (c.avx2_only) LadderFilterProbe::use_avx2(grouped.back());
      alone.push_back(grouped.back());
    }
    std::vector<LadderFilter*> pointers;
    for (LadderFilter& f : grouped) pointers.push_back(&f);
    std::vector<float> inputs(c.filters);
    std::vector<LadderOutputs<float>> outputs(c.filters);
    std::size_t apart = 0;
    for (int n = 0; n < 3000; ++n) {
      for (std::size_t i = 0; i < c.filters; ++i) {
        auto x = static_cast<float>((1.0 + double(i)) * values.next());
        // Filters 0 and 6 fall silent now and then while the others play.
        if (n % 500 >= 450 || (i == 0 && n % 90 >= 60) || (i == 6 && n % 70 >= 45)) x = 0.0f;
        if (n == 1200 + int(i)) x = 1e30f;
        if (n == 1300) x = i % 2 == 0 ? std::numeric_limits<float>::infinity() : -1e7f;
        if (n == 1400 + int(i)) x = std::numeric_limits<float>::quiet_NaN();
        inputs[i] = x;
        if (n % 37 == int(i % 37)) {
          const auto saturation =
              c.with_closed_form && i == 2 ? 0.0f : static_cast<float>(0.25 + 0.75 * std::abs(values.next()));
          const auto cutoff = static_cast<float>(40.0 + 12000.0 * std::abs(values.next()));
          const auto resonance = static_cast<float>(0.6 + 0.65 * std::abs(values.next()));
          const auto drive = static_cast<float>(30.0 * values.next());
          for (LadderFilter* f : {&grouped[i], &alone[i]}) {
            if (n % 5 == 0) {
              f->set_params(cutoff, resonance, drive, saturation, 0.5);
            } else {
              f->set_params_f32(cutoff, resonance, drive, saturation, 0.5f);
            }
          }
        }
        if (n % 701 == int(i)) {
          for (LadderFilter* f : {&grouped[i], &alone[i]}) (void)f->step_taps(0.25);
        }
      }
      LadderFilter::step_taps_group_f32(pointers, inputs, outputs);
      std::uint8_t fewest = 255, most = 0;
      for (std::size_t i = 0; i < c.filters; ++i) {
        const LadderOutputs<float> want = alone[i].step_taps_f32(inputs[i]);
        ASSERT_TRUE(same_taps(outputs[i], want)) << "sample " << n << " filter " << i;
        ASSERT_TRUE(same_solve(grouped[i], alone[i])) << n << " " << i;
        fewest = std::min(fewest, grouped[i].last_iterations());
        most = std::max(most, grouped[i].last_iterations());
      }
      if (fewest != most) ++apart;
    }
    EXPECT_GT(apart, 100u);
    for (std::size_t i = 0; i < c.filters; ++i) {
      EXPECT_EQ(grouped[i].non_convergence_count(), alone[i].non_convergence_count());
      EXPECT_EQ(grouped[i].guard_count(), alone[i].guard_count());
    }
  }
}

// A run of epochs leaves each filter and its taps as the epochs' own group
// requests and steps do, bit for bit: runs of one to sixteen epochs one
// after another, requests retuning some filters every few epochs (and in
// some epochs the first or the last filter alone, every filter or none), one
// filter's saturation going to 0 and back in the middle of runs (so that
// it leaves the lanes and returns, or, of two filters, both step alone),
// and inputs that meet the guards.
TEST(LadderFilter, Binary32RunsGiveTheEpochsGroupSteps) {
  for (const std::size_t count :
       {std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{5}, std::size_t{6}, std::size_t{8}}) {
    SCOPED_TRACE(std::to_string(count) + " filters");
    TestValues values{0x5a7ull + count};
    std::vector<LadderFilter> run, epochs;
    for (std::size_t i = 0; i < count; ++i) {
      run.push_back(LadderFilter::new_f32(i % 3 == 2 ? 96000.0f : 48000.0f));
      epochs.push_back(run.back());
    }
    std::vector<LadderFilter*> run_filters, epoch_filters;
    for (std::size_t i = 0; i < count; ++i) {
      run_filters.push_back(&run[i]);
      epoch_filters.push_back(&epochs[i]);
    }
    std::size_t epoch = 0;
    for (int r = 0; r < 60; ++r) {
      const std::size_t length = 1 + static_cast<std::size_t>(r * 7) % LadderFilter::kMostRunEpochs;
      std::vector<std::array<float, 5>> requests(length * count);
      std::array<bool, 8 * LadderFilter::kMostRunEpochs> retune{};
      std::vector<float> inputs(length * count);
      for (std::size_t e = 0; e < length; ++e, ++epoch) {
        for (std::size_t i = 0; i < count; ++i) {
          const std::size_t at = e * count + i;
          // Filter 1 falls quiet on its own request; filter 2 on and off
          // in epochs where every filter retunes (phase 18).
          const bool quiet = (i == 1 && epoch % 40 >= 25) || (i == 2 && epoch % 100 >= 18 && epoch % 100 < 68);
          const std::size_t phase = epoch % 50;
          retune[at] = phase == 17   ? i == 0
                       : phase == 21 ? i + 1 == count
                       : phase == 18 ? true
                       : phase == 19
                           ? false
                           : epoch % 3 == i % 3 || (i == 1 && epoch % 40 == 25) || (i == 1 && epoch % 40 == 0);
          requests[at] = {static_cast<float>(60.0 + 9000.0 * std::abs(values.next())),
                          static_cast<float>(0.5 + 0.7 * std::abs(values.next())),
                          static_cast<float>(20.0 * values.next()), quiet ? 0.0f : 0.9f, 0.4f};
          float x = static_cast<float>((1.0 + double(i)) * values.next());
          // Inputs the scaling holds: beyond the bound, on it, not finite,
          // a signed zero and the smallest subnormal, a filter at a time.
          constexpr float kEdges[] = {1e30f,
                                      -1e30f,
                                      1e6f,
                                      -1e6f,
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      -0.0f,
                                      std::numeric_limits<float>::denorm_min(),
                                      1.0000001e6f,
                                      std::numeric_limits<float>::quiet_NaN()};
          if (epoch >= 300 + i && epoch < 300 + i + std::size(kEdges)) x = kEdges[epoch - 300 - i];
          inputs[at] = x;
        }
      }
      std::vector<LadderOutputs<float>> run_taps(length * count);
      LadderFilter::step_taps_run_f32(run_filters, length, requests,
                                      std::span<const bool>(retune).first(length * count), inputs, run_taps);
      for (std::size_t e = 0; e < length; ++e) {
        std::vector<LadderFilter*> retuned;
        std::vector<std::array<float, 5>> asked;
        for (std::size_t i = 0; i < count; ++i) {
          if (!retune[e * count + i]) continue;
          retuned.push_back(&epochs[i]);
          asked.push_back(requests[e * count + i]);
        }
        LadderFilter::set_params_group_f32(retuned, asked);
        std::vector<LadderOutputs<float>> want(count);
        LadderFilter::step_taps_group_f32(epoch_filters, std::span<const float>(inputs).subspan(e * count, count),
                                          want);
        for (std::size_t i = 0; i < count; ++i) {
          ASSERT_TRUE(same_taps(run_taps[e * count + i], want[i])) << "run " << r << " epoch " << e << " filter " << i;
        }
      }
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(same_solve(run[i], epochs[i])) << r << " " << i;
        ASSERT_EQ(run[i].g(), epochs[i].g()) << r << " " << i;
        ASSERT_EQ(run[i].parameters(), epochs[i].parameters()) << r << " " << i;
        ASSERT_EQ(run[i].non_convergence_count(), epochs[i].non_convergence_count()) << i;
        ASSERT_EQ(run[i].guard_count(), epochs[i].guard_count()) << i;
      }
    }
  }
}

// Whether two filters hold binary32 parameters of the same bits, and the
// same bits of g, k and the input gain.
bool same_request_bits(const LadderFilter& a, const LadderFilter& b) {
  const auto* p = std::get_if<LadderParameters<float>>(&a.parameters());
  const auto* q = std::get_if<LadderParameters<float>>(&b.parameters());
  if (p == nullptr || q == nullptr) return false;
  const auto bits = [](const LadderParameters<float>& v) {
    return std::array<std::uint32_t, 5>{
        std::bit_cast<std::uint32_t>(v.cutoff), std::bit_cast<std::uint32_t>(v.resonance),
        std::bit_cast<std::uint32_t>(v.drive), std::bit_cast<std::uint32_t>(v.saturation),
        std::bit_cast<std::uint32_t>(v.compensation)};
  };
  const auto wide = [](const LadderFilter& f) {
    return std::array<std::uint64_t, 3>{std::bit_cast<std::uint64_t>(f.g()), std::bit_cast<std::uint64_t>(f.k()),
                                        std::bit_cast<std::uint64_t>(f.input_gain())};
  };
  return bits(*p) == bits(*q) && wide(a) == wide(b);
}

// Runs of eight filters that all retune epoch after epoch, asking again
// for every field but the cutoff with the same bits for stretches, then
// for others: fields at the edges of their clamps (NaN, infinities, a
// subnormal, beyond their ranges), a zero of the other sign or a value a
// bit away from the stretch before, saturation 0 in some filters (which
// leave the lanes) or all, and cutoffs that hold, move in one filter or in
// all, or are not finite or beyond their limits. Now and then an epoch
// where only some filters retune. Every epoch's taps, and each filter's
// parameters' bits, g, k and input gain, as the epoch's group request and
// step leave a twin.
TEST(LadderFilter, Binary32RunsAskingOnlyNewCutoffsGiveTheEpochsGroupSteps) {
  constexpr std::size_t kCount = 8;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = std::numeric_limits<float>::denorm_min();
  // Resonance, drive, saturation and compensation, stretch by stretch.
  const std::array<std::array<float, 4>, 9> kHeld = {{
      {0.5f, 6.0f, 0.9f, 0.4f},
      {nan, -0.0f, 1.0f, inf},
      {tiny, 40.0f, 0.7f, -1.0f},
      {nan, 0.0f, 1.0f, inf},
      {2.0f, -inf, 0.0f, nan},
      {0.3f, 12.0f, 0.8f, 0.0f},
      {0.3f, 12.0f, 0.8f, -0.0f},
      {0.3f, 12.0f, std::nextafter(0.8f, 1.0f), -0.0f},
      {-tiny, -30.0f, 2.0f, 1.0f},
  }};
  TestValues values{0xc07ull};
  std::vector<LadderFilter> run, epochs;
  for (std::size_t i = 0; i < kCount; ++i) {
    run.push_back(LadderFilter::new_f32(i % 3 == 2 ? 96000.0f : 48000.0f));
    epochs.push_back(run.back());
  }
  std::vector<LadderFilter*> run_filters, epoch_filters;
  for (std::size_t i = 0; i < kCount; ++i) {
    run_filters.push_back(&run[i]);
    epoch_filters.push_back(&epochs[i]);
  }
  std::array<float, kCount> cutoffs{};
  std::size_t epoch = 0;
  for (int r = 0; r < 60; ++r) {
    const std::size_t length = 1 + static_cast<std::size_t>(r * 5) % LadderFilter::kMostRunEpochs;
    std::vector<std::array<float, 5>> requests(length * kCount);
    std::array<bool, kCount * LadderFilter::kMostRunEpochs> retune{};
    std::vector<float> inputs(length * kCount);
    for (std::size_t e = 0; e < length; ++e, ++epoch) {
      const std::size_t stretch = (epoch / 7) % kHeld.size();
      const std::size_t mode = epoch % 6;
      for (std::size_t i = 0; i < kCount; ++i) {
        const std::size_t at = e * kCount + i;
        retune[at] = epoch % 23 != 11 || i % 2 == 0;
        const float moved = static_cast<float>(60.0 + 9000.0 * std::abs(values.next()));
        if (mode == 0 || mode == 5 || (mode == 2 && i == epoch % kCount) || epoch == 0) {
          cutoffs[i] = moved;
        } else if (mode == 3 && i == epoch % kCount) {
          cutoffs[i] = i % 2 == 0 ? nan : -inf;
        } else if (mode == 4) {
          constexpr float kBeyond[] = {30000.0f, 5.0f, -0.0f, 1e30f};
          cutoffs[i] = i % 2 == 0 ? kBeyond[(epoch / 6 + i / 2) % 4] : moved;
        }
        const std::array<float, 4>& held = kHeld[stretch];
        const bool quiet = (i + stretch) % 5 == 0;
        const float drive = std::isfinite(held[1]) && held[1] != 0.0f ? held[1] + static_cast<float>(i) : held[1];
        requests[at] = {cutoffs[i], held[0], drive, quiet ? 0.0f : held[2], held[3]};
        inputs[at] = static_cast<float>((1.0 + double(i)) * values.next());
      }
    }
    std::vector<LadderOutputs<float>> run_taps(length * kCount);
    LadderFilter::step_taps_run_f32(run_filters, length, requests, std::span<const bool>(retune).first(length * kCount),
                                    inputs, run_taps);
    for (std::size_t e = 0; e < length; ++e) {
      std::vector<LadderFilter*> retuned;
      std::vector<std::array<float, 5>> asked;
      for (std::size_t i = 0; i < kCount; ++i) {
        if (!retune[e * kCount + i]) continue;
        retuned.push_back(&epochs[i]);
        asked.push_back(requests[e * kCount + i]);
      }
      LadderFilter::set_params_group_f32(retuned, asked);
      std::vector<LadderOutputs<float>> want(kCount);
      LadderFilter::step_taps_group_f32(epoch_filters, std::span<const float>(inputs).subspan(e * kCount, kCount),
                                        want);
      for (std::size_t i = 0; i < kCount; ++i) {
        ASSERT_TRUE(same_taps(run_taps[e * kCount + i], want[i])) << "run " << r << " epoch " << e << " filter " << i;
      }
    }
    for (std::size_t i = 0; i < kCount; ++i) {
      ASSERT_TRUE(same_solve(run[i], epochs[i])) << r << " " << i;
      ASSERT_TRUE(same_request_bits(run[i], epochs[i])) << r << " " << i;
      ASSERT_EQ(run[i].non_convergence_count(), epochs[i].non_convergence_count()) << i;
      ASSERT_EQ(run[i].guard_count(), epochs[i].guard_count()) << i;
    }
  }
}

// A group's requests leave each filter as its own set_params_f32 leaves
// it, bit for bit: eleven filters (eight and three), some asked the same
// again, some last asked in binary64, cutoffs moving in all, one or none.
TEST(LadderFilter, GroupRequestsLeaveEachFilterAsItsOwnRequest) {
  constexpr std::size_t kFilters = 11;
  TestValues values{0x9e9ull};
  std::vector<LadderFilter> grouped, alone;
  for (std::size_t i = 0; i < kFilters; ++i) {
    grouped.push_back(LadderFilter::new_f32(i % 3 == 2 ? 96000.0f : 48000.0f));
    alone.push_back(grouped.back());
  }
  std::vector<LadderFilter*> pointers;
  for (LadderFilter& f : grouped) pointers.push_back(&f);
  std::vector<std::array<float, 5>> requests(kFilters, std::array<float, 5>{1200.0f, 0.2f, 0.0f, 1.0f, 0.0f});
  for (int n = 0; n < 400; ++n) {
    for (std::size_t i = 0; i < kFilters; ++i) {
      const int stretch = (n / 40) % 3;  // every cutoff moves, one, none
      if (stretch == 0 || (stretch == 1 && i == static_cast<std::size_t>(n) % kFilters)) {
        requests[i][0] = static_cast<float>(30.0 + 20000.0 * std::abs(values.next()));
      }
      if (n % 13 == int(i % 13)) requests[i][1] = static_cast<float>(1.3 * std::abs(values.next()));
      if (n % 17 == int(i % 17)) requests[i][2] = static_cast<float>(30.0 * values.next());
      if (n % 29 == int(i)) {
        for (LadderFilter* f : {&grouped[i], &alone[i]}) f->set_params(900.0, 0.4, 3.0, 0.7, 0.2);
      }
    }
    if (n == 200) requests[4][0] = std::numeric_limits<float>::quiet_NaN();
    LadderFilter::set_params_group_f32(pointers, requests);
    for (std::size_t i = 0; i < kFilters; ++i) {
      const std::array<float, 5>& r = requests[i];
      alone[i].set_params_f32(r[0], r[1], r[2], r[3], r[4]);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(grouped[i].g()), std::bit_cast<std::uint64_t>(alone[i].g()))
          << n << " " << i;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(grouped[i].k()), std::bit_cast<std::uint64_t>(alone[i].k()))
          << n << " " << i;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(grouped[i].input_gain()),
                std::bit_cast<std::uint64_t>(alone[i].input_gain()))
          << n << " " << i;
      ASSERT_TRUE(grouped[i].parameters() == alone[i].parameters()) << n << " " << i;
    }
  }
}

// Group requests of eight filters at three rates hold the edge values of
// every field (non-finite values, zeros of both signs, subnormals, values on
// and beyond each bound, the cutoff's upper bound and just past it) as each
// filter's own request holds them, bit for bit, with the same coefficients:
// rounds that change every field, that change one field of one filter, and
// that repeat the last requests.
TEST(LadderFilter, Binary32GroupRequestsHoldEdgeValuesAsSingleRequests) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  constexpr std::size_t kFilters = 8;
  const std::array<float, 16> values = {kNan,  kInfinity, -kInfinity, -0.0f,  0.0f,  1e-45f, -1e-45f, 0.5f,
                                        1.25f, 1.3f,      -24.0f,     -25.0f, 36.0f, 40.0f,  20.0f,   19.5f};
  constexpr std::array<float, 3> kRates = {8000.0f, 48000.0f, 96000.0f};
  std::vector<LadderFilter> grouped, alone;
  for (std::size_t i = 0; i < kFilters; ++i) {
    grouped.push_back(LadderFilter::new_f32(kRates[i % kRates.size()]));
    alone.push_back(grouped.back());
  }
  std::vector<LadderFilter*> pointers;
  for (LadderFilter& f : grouped) pointers.push_back(&f);
  std::vector<std::array<float, 5>> requests(kFilters);
  for (std::size_t n = 0; n < 96; ++n) {
    for (std::size_t i = 0; i < kFilters; ++i) {
      const auto limit = static_cast<float>(0.45 * grouped[i].sample_rate());
      for (std::size_t k = 0; k < 5; ++k) {
        const bool changes = n % 3 == 0 || (n % 3 == 1 && i == n / 3 % kFilters && k == n / 3 % 5);
        if (changes) requests[i][k] = values[(n * 7 + i * 3 + k * 5) % values.size()];
      }
      if (n % 12 == 6) requests[i][0] = i % 2 == 0 ? limit : std::nextafter(limit, kInfinity);
    }
    LadderFilter::set_params_group_f32(pointers, requests);
    for (std::size_t i = 0; i < kFilters; ++i) {
      const std::array<float, 5>& r = requests[i];
      alone[i].set_params_f32(r[0], r[1], r[2], r[3], r[4]);
      const auto p = std::get<LadderParameters<float>>(grouped[i].parameters());
      const auto q = std::get<LadderParameters<float>>(alone[i].parameters());
      const std::array<float, 5> got = {p.cutoff, p.resonance, p.drive, p.saturation, p.compensation};
      const std::array<float, 5> want = {q.cutoff, q.resonance, q.drive, q.saturation, q.compensation};
      for (std::size_t k = 0; k < 5; ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[k]), std::bit_cast<std::uint32_t>(want[k]))
            << "round " << n << " filter " << i << " field " << k;
      }
      ASSERT_EQ(std::bit_cast<std::uint64_t>(grouped[i].g()), std::bit_cast<std::uint64_t>(alone[i].g()))
          << n << " " << i;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(grouped[i].k()), std::bit_cast<std::uint64_t>(alone[i].k()))
          << n << " " << i;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(grouped[i].input_gain()),
                std::bit_cast<std::uint64_t>(alone[i].input_gain()))
          << n << " " << i;
    }
  }
}

// Filters fed only signed zeros and magnitudes below the flush threshold,
// in groups whose other filters play on without meeting a guard: their
// states and stage outputs stay +0 (no -0, nothing tiny), and every filter
// keeps its twin's bits, in groups of one four-lane solve and of two.
TEST(LadderFilter, Binary32GroupStepsKeepQuietFiltersAtZero) {
  constexpr std::array<float, 4> kQuiet = {-0.0f, 1e-35f, 0.0f, -1e-36f};
  for (const std::size_t filters : {std::size_t{4}, std::size_t{6}, std::size_t{8}}) {
    SCOPED_TRACE(filters);
    TestValues values{0xdecaull + filters};
    std::vector<LadderFilter> grouped, alone;
    for (std::size_t i = 0; i < filters; ++i) {
      grouped.push_back(LadderFilter::new_f32(48000.0f));
      grouped.back().set_params_f32(i % 2 == 1 ? 15000.0f : 2000.0f, 0.3f, 6.0f, 0.8f, 0.5f);
      alone.push_back(grouped.back());
    }
    std::vector<LadderFilter*> pointers;
    for (LadderFilter& f : grouped) pointers.push_back(&f);
    std::vector<float> inputs(filters);
    std::vector<LadderOutputs<float>> outputs(filters);
    for (int n = 0; n < 2000; ++n) {
      for (std::size_t i = 0; i < filters; ++i) {
        inputs[i] =
            i % 2 == 1 ? kQuiet[static_cast<std::size_t>(n) % kQuiet.size()] : static_cast<float>(0.5 * values.next());
      }
      LadderFilter::step_taps_group_f32(pointers, inputs, outputs);
      for (std::size_t i = 0; i < filters; ++i) {
        const LadderOutputs<float> want = alone[i].step_taps_f32(inputs[i]);
        ASSERT_TRUE(same_taps(outputs[i], want)) << "sample " << n << " filter " << i;
        ASSERT_TRUE(same_bits_of(grouped[i].states(), alone[i].states())) << n << " " << i;
        ASSERT_TRUE(same_bits_of(grouped[i].stage_outputs(), alone[i].stage_outputs())) << n << " " << i;
        ASSERT_EQ(grouped[i].last_iterations(), alone[i].last_iterations()) << n << " " << i;
      }
      for (std::size_t i = 1; i < filters; i += 2) {
        for (const double v : grouped[i].states()) ASSERT_EQ(std::bit_cast<std::uint64_t>(v), 0u) << n << " " << i;
        for (const double v : grouped[i].stage_outputs()) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(v), 0u) << n << " " << i;
        }
      }
    }
    for (std::size_t i = 0; i < filters; ++i) EXPECT_EQ(grouped[i].guard_count(), 0u) << i;
    EXPECT_NE(grouped[0].states()[0], 0.0);
  }
}

// The same in runs of epochs, where each epoch's start reuses the tanh the
// last one kept unless a stage output was flushed to zero on the way: the
// quiet filters are now and then placed at stage outputs and states below
// the flush threshold, which their first epoch keeps (its residual within
// the tolerance) and flushes, so that the next start differs from the kept
// point; each filter keeps the bits its epochs' group steps give it, in
// runs of one four-lane solve and of two.
TEST(LadderFilter, Binary32RunsKeepQuietFiltersAtZero) {
  constexpr std::array<float, 4> kQuiet = {1e-35f, -0.0f, -1e-36f, 0.0f};
  for (const std::size_t count : {std::size_t{4}, std::size_t{6}}) {
    SCOPED_TRACE(std::to_string(count) + " filters");
    TestValues values{0x9a1ull + count};
    std::vector<LadderFilter> run, epochs;
    for (std::size_t i = 0; i < count; ++i) {
      run.push_back(LadderFilter::new_f32(48000.0f));
      run.back().set_params_f32(i % 2 == 1 ? 15000.0f : 2000.0f, 0.3f, 6.0f, 0.8f, 0.5f);
      epochs.push_back(run.back());
    }
    std::vector<LadderFilter*> run_filters, epoch_filters;
    for (std::size_t i = 0; i < count; ++i) {
      run_filters.push_back(&run[i]);
      epoch_filters.push_back(&epochs[i]);
    }
    std::size_t epoch = 0;
    for (int r = 0; r < 80; ++r) {
      if (r % 3 == 0) {
        for (std::size_t i = 1; i < count; i += 2) {
          const double v = (i % 4 == 1 ? 1e-32 : -7e-33) * (1.0 + 0.1 * static_cast<double>(r));
          for (LadderFilter* f : {&run[i], &epochs[i]}) {
            LadderFilterProbe::place(*f, {v, -v, 0.5 * v, v}, {-v, v, 2.0 * v, -0.5 * v});
          }
        }
      }
      const std::size_t length = 1 + static_cast<std::size_t>(r * 5) % LadderFilter::kMostRunEpochs;
      std::vector<std::array<float, 5>> requests(length * count);
      const std::array<bool, 8 * LadderFilter::kMostRunEpochs> retune{};
      std::vector<float> inputs(length * count);
      for (std::size_t e = 0; e < length; ++e, ++epoch) {
        for (std::size_t i = 0; i < count; ++i) {
          inputs[e * count + i] = i % 2 == 1 ? (r % 3 == 0 ? 0.0f : kQuiet[(epoch + i) % kQuiet.size()])
                                             : static_cast<float>(0.5 * values.next());
        }
      }
      std::vector<LadderOutputs<float>> run_taps(length * count);
      LadderFilter::step_taps_run_f32(run_filters, length, requests,
                                      std::span<const bool>(retune).first(length * count), inputs, run_taps);
      for (std::size_t e = 0; e < length; ++e) {
        std::vector<LadderOutputs<float>> want(count);
        LadderFilter::step_taps_group_f32(epoch_filters, std::span<const float>(inputs).subspan(e * count, count),
                                          want);
        for (std::size_t i = 0; i < count; ++i) {
          ASSERT_TRUE(same_taps(run_taps[e * count + i], want[i])) << "run " << r << " epoch " << e << " filter " << i;
        }
      }
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(same_solve(run[i], epochs[i])) << r << " " << i;
        if (i % 2 == 1) {
          for (const double v : run[i].states()) ASSERT_EQ(std::bit_cast<std::uint64_t>(v), 0u) << r << " " << i;
        }
      }
    }
  }
}

// Filters placed at infinite and NaN states and stage outputs, which no
// input leaves, so that the residuals of some stages are NaN (one a NaN of
// its own payload, the others the processor's, in different stages from
// filter to filter; or only the first or the third stage's, the others 0
// for a silent input) and the measure a NaN: in groups of one four-lane solve and of
// two, every filter keeps its twin's bits, the residual's NaN among them,
// then plays on from the states the guards leave.
TEST(LadderFilter, Binary32GroupStepsMeasureNaNResidualsAsSingleSteps) {
  const double inf = std::numeric_limits<double>::infinity();
  const double payload = std::bit_cast<double>(0x7ff8000000000123ull);
  const std::array<std::pair<std::array<double, 4>, std::array<double, 4>>, 6> kPlaced = {{
      {{inf, 0.1, -0.2, 0.3}, {inf, 0.2, 0.1, -0.1}},
      {{0.1, payload, 0.2, -inf}, {0.3, -0.2, 0.1, -inf}},
      {{-0.4, 0.2, inf, payload}, {0.1, 0.3, inf, 0.5}},
      {{payload, -inf, 0.3, 0.2}, {0.2, -inf, -0.1, 0.4}},
      {{payload, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}},
      {{0.0, 0.0, payload, 0.0}, {0.0, 0.0, 0.0, 0.0}},
  }};
  for (const std::size_t filters : {std::size_t{4}, std::size_t{8}}) {
    SCOPED_TRACE(filters);
    TestValues values{0x7a7ull + filters};
    std::vector<LadderFilter> grouped, alone;
    for (std::size_t i = 0; i < filters; ++i) {
      grouped.push_back(LadderFilter::new_f32(48000.0f));
      grouped.back().set_params_f32(800.0f + 900.0f * static_cast<float>(i), 0.9f, 12.0f, 0.7f, 0.5f);
      alone.push_back(grouped.back());
    }
    std::vector<LadderFilter*> pointers;
    for (LadderFilter& f : grouped) pointers.push_back(&f);
    std::vector<float> inputs(filters);
    std::vector<LadderOutputs<float>> outputs(filters);
    int nan_measures = 0;
    for (int n = 0; n < 600; ++n) {
      for (std::size_t i = 0; i < filters; ++i) inputs[i] = static_cast<float>(0.8 * values.next());
      if (n % 50 == 10) {
        // One filter in each chain, another placement each time, its input
        // silent.
        for (std::size_t i = static_cast<std::size_t>(n / 50) % 4; i < filters; i += 4) {
          const auto& [states, stage_outputs] = kPlaced[(static_cast<std::size_t>(n / 50) + i / 4) % kPlaced.size()];
          LadderFilterProbe::place(grouped[i], states, stage_outputs);
          LadderFilterProbe::place(alone[i], states, stage_outputs);
          inputs[i] = 0.0f;
        }
      }
      LadderFilter::step_taps_group_f32(pointers, inputs, outputs);
      for (std::size_t i = 0; i < filters; ++i) {
        const LadderOutputs<float> want = alone[i].step_taps_f32(inputs[i]);
        ASSERT_TRUE(same_taps(outputs[i], want)) << "sample " << n << " filter " << i;
        ASSERT_TRUE(same_solve(grouped[i], alone[i])) << n << " " << i;
        nan_measures += std::isnan(grouped[i].last_residual()) ? 1 : 0;
      }
    }
    for (std::size_t i = 0; i < filters; ++i) {
      EXPECT_EQ(grouped[i].guard_count(), alone[i].guard_count()) << i;
      EXPECT_EQ(grouped[i].non_convergence_count(), alone[i].non_convergence_count()) << i;
    }
    EXPECT_GE(nan_measures, 12);
  }
}

}  // namespace
}  // namespace qz::filter
