#include "filter-core/ladder/ladder_filter.hpp"

#include "base/check.hpp"
#include "filter-core/elementary/exponential.hpp"
#include "filter-core/elementary/exponential_avx2.hpp"
#include "filter-core/elementary/library_double.hpp"
#include "platform/cpu/cpu.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace qz::filter {

namespace {

constexpr double kBound = 1e6;
constexpr double kTiny = 1e-30;
constexpr double kPi = 3.141592653589793;
constexpr double kBinary64Tolerance = 1.4210854715202004e-14;  // 2^-46
constexpr int kMaxIterations = 16;
// The most filters a request or tuning step takes side by side.
constexpr std::size_t kWidest = 8;
constexpr double kInf = std::numeric_limits<double>::infinity();

double bounded(double v) noexcept { return std::clamp(v, -kBound, kBound); }

void count(std::uint64_t& counter) noexcept {
  if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

using Vec4 = std::array<double, 4>;

// One Newton system: the residuals, the Jacobian and the measure at a point.
// Left uninitialised: evaluate writes every field its path reads.
struct Point {
  Vec4 y;
  Vec4 r;
  Vec4 d;  // diagonal
  Vec4 e;  // below the diagonal (e[0 to 2])
  double c;
  double measure;
  // Binary64 solver: each node's tanh and exp(-2|v|) (u, y1 .. y4) and
  // each stage's tanh difference.
  double tanhs[5];
  double decays[5];
  double differences[4];
};

// Four lanes of binary64 arithmetic, one per stage: each lane takes the
// scalar's operations in the scalar's order and gives its bits (no
// contraction, no reordering).
using Quad = double __attribute__((vector_size(32)));
using QuadMask = std::int64_t __attribute__((vector_size(32)));
constexpr std::int64_t kMagnitude = std::numeric_limits<std::int64_t>::max();

// The saturation of either precision's parameters, without std::visit's
// table of calls.
double saturation_of(const std::variant<LadderParameters<float>, LadderParameters<double>>& parameters) noexcept {
  if (const auto* p = std::get_if<LadderParameters<float>>(&parameters)) return static_cast<double>(p->saturation);
  return std::get_if<LadderParameters<double>>(&parameters)->saturation;
}

bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The exponentials of one evaluation go to our own functions, four lanes a
// call, through the member the solve's entry was compiled for: every member
// gives the same bits, so the entries agree. The AVX2 entry takes the
// kernels on registers, inlined into it; the baseline passes its lanes
// through memory to the scalar member.
template <bool avx2>
struct Exponentials {
  // One argument in lane 0; the other lanes' results are not read.
  static void alone(double v, Quad& lanes) noexcept { lanes = Quad{v, 0.0, 0.0, 0.0}; }
  static void expm1(const Quad& x, Quad& y) noexcept {
    elementary::Lanes lanes;
    std::memcpy(lanes.data(), &x, sizeof x);
    lanes = elementary::expm1_lanes(lanes);
    std::memcpy(&y, lanes.data(), sizeof y);
  }
  static void tanh(const Quad& v, Quad& t) noexcept {
    elementary::Lanes lanes;
    std::memcpy(lanes.data(), &v, sizeof v);
    lanes = elementary::tanh_lanes(lanes);
    std::memcpy(&t, lanes.data(), sizeof t);
  }
  // rest - g x difference in each lane, rounded once.
  static void fused_step(double g, const Quad& difference, const Quad& rest, Quad& r) noexcept {
    r = Quad{std::fma(-g, difference[0], rest[0]), std::fma(-g, difference[1], rest[1]),
             std::fma(-g, difference[2], rest[2]), std::fma(-g, difference[3], rest[3])};
  }
  static void tanh_decay_and_expm1(double v, double a, double& t, double& d, double& e) noexcept {
    const elementary::TanhDecay both = elementary::tanh_decay(v);
    t = both.tanh;
    d = both.decay;
    e = elementary::expm1(a);
  }
  static void tanh_decay(const Quad& v, Quad& t, Quad& d) noexcept {
    elementary::Lanes lanes, tanh_lanes, decay_lanes;
    std::memcpy(lanes.data(), &v, sizeof v);
    elementary::tanh_decay_lanes(lanes, tanh_lanes, decay_lanes);
    std::memcpy(&t, tanh_lanes.data(), sizeof t);
    std::memcpy(&d, decay_lanes.data(), sizeof d);
  }
  // v's tanh and exp(-2|v|), and expm1 a where `grows` is set (the other
  // lanes of e are not read).
  static void tanh_decay_and_stages(double v, const Quad& a, const QuadMask& grows, double& t, double& d,
                                    Quad& e) noexcept {
    Quad last, lane_tanh, lane_decay;
    alone(v, last);
    tanh_decay(last, lane_tanh, lane_decay);
    t = lane_tanh[0];
    d = lane_decay[0];
    if ((grows[0] | grows[1] | grows[2] | grows[3]) != 0) expm1(a, e);
  }
};

template <>
struct Exponentials<true> {
  // Every lane (a broadcast costs less than clearing the others).
  [[gnu::target("avx2,fma")]] static void alone(double v, Quad& lanes) noexcept { lanes = Quad{v, v, v, v}; }
  // The stages' arguments -2(M - m) are never positive.
  [[gnu::target("avx2,fma")]] static void expm1(const Quad& x, Quad& y) noexcept {
    y = elementary::avx2::expm1_of_nonpositive(x);
  }
  [[gnu::target("avx2,fma")]] static void tanh(const Quad& v, Quad& t) noexcept { t = elementary::avx2::tanh_of(v); }
  // -(g x difference) + rest: fma(-g, difference, rest) to the bit.
  [[gnu::target("avx2,fma")]] static void fused_step(double g, const Quad& difference, const Quad& rest,
                                                     Quad& r) noexcept {
    r = _mm256_fnmadd_pd(_mm256_set1_pd(g), difference, rest);
  }
  // v's tanh and exp(-2|v|) in lane 0, expm1 a in lane 1.
  [[gnu::target("avx2,fma")]] static void tanh_decay_and_expm1(double v, double a, double& t, double& d,
                                                               double& e) noexcept {
    const __m256d tanh_lanes = _mm256_castsi256_pd(_mm256_set_epi64x(0, 0, 0, -1));
    __m256d first, decay;
    elementary::avx2::tanh_decay_or_expm1_of(_mm256_set1_pd(v), _mm256_set1_pd(a), tanh_lanes, first, decay);
    t = first[0];
    d = decay[0];
    e = first[1];
  }
  [[gnu::target("avx2,fma")]] static void tanh_decay(const Quad& v, Quad& t, Quad& d) noexcept {
    __m256d tanh_value, decay_value;
    elementary::avx2::tanh_decay_of(v, tanh_value, decay_value);
    t = tanh_value;
    d = decay_value;
  }
  // A stage that does not grow lends its lane to v, so that one call gives
  // both; with every stage growing, two calls.
  [[gnu::target("avx2,fma")]] static void tanh_decay_and_stages(double v, const Quad& a, const QuadMask& grows,
                                                                double& t, double& d, Quad& e) noexcept {
    const unsigned idle = ~static_cast<unsigned>(_mm256_movemask_pd(reinterpret_cast<__m256d>(grows))) & 0xfu;
    __m256d first, decay;
    if (idle == 0) {
      elementary::avx2::tanh_decay_of(_mm256_set1_pd(v), first, decay);
      t = first[0];
      d = decay[0];
      e = elementary::avx2::expm1_of_nonpositive(a);
      return;
    }
    const auto lane = static_cast<std::int64_t>(__builtin_ctz(idle));
    const __m256d tanh_lanes =
        _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_set_epi64x(3, 2, 1, 0), _mm256_set1_epi64x(lane)));
    elementary::avx2::tanh_decay_or_expm1_of(_mm256_set1_pd(v), a, tanh_lanes, first, decay);
    t = first[lane];
    d = decay[lane];
    e = first;
  }
};

// The solver is a template argument, so each path's evaluation is compiled
// without the other's branches.
template <LadderSolver solver, bool avx2>
struct Problem {
  using Calls = Exponentials<avx2>;

  double x, g, k, b;
  Vec4 s;

  // The system at y into p. `warm`, when given, holds values of an earlier
  // point: a node with the same bits takes its tanh and exp(-2|v|), a stage
  // whose two nodes both match its tanh difference.
  [[gnu::always_inline]] void evaluate(const Vec4& y, Point& p,
                                       const LadderSolvedNodes* warm = nullptr) const noexcept {
    if constexpr (solver == LadderSolver::Binary64) {
      evaluate_wide(y, p, warm);
    } else {
      evaluate_narrow(y, p, warm);
    }
  }

  // The binary32 path: each node's saturation and slope from one tanh.
  [[gnu::always_inline]] void evaluate_narrow(const Vec4& y, Point& p, const LadderSolvedNodes* warm) const noexcept {
    p.y = y;
    const double u = x - k * y[3];
    // Stage i reads node i and writes node i + 1; each node's saturation and
    // slope is evaluated once although two stages use it.
    const double nodes[5] = {u, y[0], y[1], y[2], y[3]};
    // u and the first three stage outputs in one call (u never matches, and
    // a kept tanh has the bits the call gives); the fourth output in another
    // unless it is kept.
    Quad t, v, state, sat_out;
    std::memcpy(&v, nodes, sizeof v);
    Calls::tanh(v, t);
    std::memcpy(p.tanhs, &t, sizeof t);
    if (warm != nullptr && same_bits(warm->node[3], nodes[4])) {
      p.tanhs[4] = warm->tanh[3];
    } else {
      Quad last;
      Calls::alone(nodes[4], last);
      Quad last_tanh;
      Calls::tanh(last, last_tanh);
      p.tanhs[4] = last_tanh[0];
    }
    // Nodes 0 to 3 and the four stages in four lanes, node 4 alone (the
    // same operations).
    std::memcpy(&state, s.data(), sizeof state);
    const double rest_of_b = 1.0 - b;
    const Quad sat = b * t + rest_of_b * v;
    const Quad slope = b * (1.0 - t * t) + rest_of_b;
    const double t4 = p.tanhs[4];
    const double last_sat = b * t4 + rest_of_b * nodes[4];
    const double last_slope = b * (1.0 - t4 * t4) + rest_of_b;
    sat_out = Quad{sat[1], sat[2], sat[3], last_sat};
    Quad out;
    std::memcpy(&out, nodes + 1, sizeof out);
    const Quad r = out - state - g * (sat - sat_out);
    std::memcpy(p.r.data(), &r, sizeof r);
    double measure = 0.0;
#pragma GCC unroll 4
    for (std::size_t i = 0; i < 4; ++i) {
      const double a = std::abs(r[i]);
      measure = (a != a || a > measure) ? a : measure;
    }
    p.measure = measure;
    jacobian(p, slope, last_slope);
  }

  // The binary64 solver keeps each node's tanh and exp(-2|v|), which the
  // stages' tanh differences need again (the same functions on the same
  // values). The exponentials come first, the nodes' in two calls and the
  // stages' expm1 in another; the arithmetic around them then runs four
  // nodes or the four stages at a time.
  [[gnu::always_inline]] void evaluate_wide(const Vec4& y, Point& p, const LadderSolvedNodes* warm) const noexcept {
    p.y = y;
    const double u = x - k * y[3];
    bool matched[5] = {false, false, false, false, false};
#pragma GCC unroll 4
    for (std::size_t n = 1; n < 5; ++n) matched[n] = warm != nullptr && same_bits(warm->node[n - 1], y[n - 1]);
    // tanh_difference(in, out) for each stage from its nodes' tanh and
    // exp(-2|v|), already computed: the same operations on the same values
    // (NaN cases included, as std::min and std::max pick them), the four
    // stages at once, each lane the scalar's operations. Plain code rather
    // than helpers: a function taking or giving a four-lane vector would
    // change the baseline's calling convention. A stage that needs no expm1
    // passes 0, whose expm1 is 0. The lanes are built in registers: a vector
    // read back over narrower writes would wait for them.
    Quad out;
    std::memcpy(&out, y.data(), sizeof out);
    const Quad in = {u, y[0], y[1], y[2]};
    const QuadMask in_negative = reinterpret_cast<QuadMask>(in) < 0;
    const QuadMask differ = in_negative != (reinterpret_cast<QuadMask>(out) < 0);
    const Quad ap = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(in) & kMagnitude);
    const Quad aq = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(out) & kMagnitude);
    const QuadMask small_is_p = ~(aq < ap);
    const QuadMask big_is_q = ap < aq;
    // Stage 0 reads u, which never matches.
    const bool kept[4] = {false, matched[1] && matched[2], matched[2] && matched[3], matched[3] && matched[4]};
    const QuadMask kept_mask = {0, -std::int64_t{kept[1]}, -std::int64_t{kept[2]}, -std::int64_t{kept[3]}};
    const QuadMask grows = ~(differ | kept_mask);
    const Quad zero = {0.0, 0.0, 0.0, 0.0};
    const Quad grown_arguments = grows ? -2.0 * ((big_is_q ? aq : ap) - (small_is_p ? ap : aq)) : zero;
    Quad grown = zero;
    // Nodes 0 to 3 (u, y1, y2, y3) and nodes 1 to 4, and node 4 alone.
    Quad tanh_in, decay_in, tanh_out, decay_out;
    double tanh_last, decay_last;
    if (matched[1] && matched[2] && matched[3] && matched[4]) {
      // A warm start's first point: every stage output is kept, so only u's
      // tanh and exp(-2|v|) and the first stage's expm1 are new, both from
      // one call.
      double tanh_u, decay_u, grown_first;
      Calls::tanh_decay_and_expm1(u, grown_arguments[0], tanh_u, decay_u, grown_first);
      grown[0] = grown_first;
      std::memcpy(&tanh_out, warm->tanh.data(), sizeof tanh_out);
      std::memcpy(&decay_out, warm->decay.data(), sizeof decay_out);
      tanh_in = Quad{tanh_u, tanh_out[0], tanh_out[1], tanh_out[2]};
      decay_in = Quad{decay_u, decay_out[0], decay_out[1], decay_out[2]};
      tanh_last = tanh_out[3];
      decay_last = decay_out[3];
    } else {
      // u and the first three stage outputs in one call (u never matches,
      // and a kept value has the bits the call gives); the fourth output,
      // unless it is kept, with the stages' expm1.
      Calls::tanh_decay(in, tanh_in, decay_in);
      if (matched[4]) {
        tanh_last = warm->tanh[3];
        decay_last = warm->decay[3];
        if ((grows[0] | grows[1] | grows[2] | grows[3]) != 0) Calls::expm1(grown_arguments, grown);
      } else {
        Calls::tanh_decay_and_stages(y[3], grown_arguments, grows, tanh_last, decay_last, grown);
      }
      tanh_out = Quad{tanh_in[1], tanh_in[2], tanh_in[3], tanh_last};
      decay_out = Quad{decay_in[1], decay_in[2], decay_in[3], decay_last};
    }
    std::memcpy(p.tanhs, &tanh_in, sizeof tanh_in);
    std::memcpy(p.decays, &decay_in, sizeof decay_in);
    p.tanhs[4] = tanh_last;
    p.decays[4] = decay_last;

    // Each node's saturation and slope: nodes 0 to 3 in four lanes, node 4
    // alone (the same operations).
    Quad state;
    std::memcpy(&state, s.data(), sizeof state);
    const double rest_of_b = 1.0 - b;
    const Quad sat_in = b * tanh_in + rest_of_b * in;
    const Quad slope_in = b * (4.0 * decay_in / ((1.0 + decay_in) * (1.0 + decay_in))) + rest_of_b;
    const double e4 = decay_last;
    const double last_sat = b * tanh_last + rest_of_b * y[3];
    const double last_slope = b * (4.0 * e4 / ((1.0 + e4) * (1.0 + e4))) + rest_of_b;
    const Quad sat_out = Quad{sat_in[1], sat_in[2], sat_in[3], last_sat};
    const Quad decay_m = small_is_p ? decay_in : decay_out, decay_big = big_is_q ? decay_out : decay_in;
    Quad d = -2.0 * decay_m * grown / ((1.0 + decay_big) * (1.0 + decay_m));
    d = big_is_q ? -d : d;
    d = in_negative ? -d : d;
    Quad differences = differ ? tanh_in - tanh_out : d;
#pragma GCC unroll 3
    for (std::size_t i = 1; i < 4; ++i) {
      if (kept[i]) differences[i] = warm->difference[i - 1];
    }
    std::memcpy(p.differences, &differences, sizeof differences);

    const Quad diff = b * differences + rest_of_b * (in - out);
    const Quad rest = out - state;
    Quad r;
    Calls::fused_step(g, diff, rest, r);
    std::memcpy(p.r.data(), &r, sizeof r);
    const Quad abs_r = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(r) & kMagnitude);
    const Quad abs_sat_in = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(sat_in) & kMagnitude);
    const Quad abs_sat_out = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(sat_out) & kMagnitude);
    const Quad abs_state = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(state) & kMagnitude);
    const Quad w = std::abs(g) * (abs_sat_in + abs_sat_out) + abs_state + aq;
    const Quad inf = {kInf, kInf, kInf, kInf};
    Quad term = abs_r / w;
    term = w == 0.0 ? (r == 0.0 ? zero : inf) : term;
    const Quad abs_term = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(term) & kMagnitude);
    const Quad abs_w = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(w) & kMagnitude);
    const QuadMask finite = (abs_term < inf) & (abs_w < inf) & (abs_r < inf);
    term = finite ? term : inf;
    // Every term is +0, positive or infinite (never NaN or -0), so the
    // largest does not depend on the order it is taken in.
    p.measure = std::max(std::max(term[0], term[1]), std::max(term[2], term[3]));
    jacobian(p, slope_in, last_slope);
  }

  // From the slopes of nodes 0 to 3 and of node 4.
  [[gnu::always_inline]] void jacobian(Point& p, const Quad& slope, double last_slope) const noexcept {
    const Quad outputs = {slope[1], slope[2], slope[3], last_slope};
    const Quad coupling = g * outputs;
    const Quad diagonal = 1.0 + coupling;
    std::memcpy(p.d.data(), &diagonal, sizeof diagonal);
    std::memcpy(p.e.data(), &coupling, sizeof coupling);
    p.c = k * g * slope[0];
  }

  // Keeps p's stage outputs and their values for the next sample's start.
  static void keep(const Point& p, LadderSolvedNodes& into) noexcept {
    for (std::size_t i = 0; i < 4; ++i) {
      into.node[i] = p.y[i];
      into.tanh[i] = p.tanhs[i + 1];
    }
    into.valid = true;
    if constexpr (solver == LadderSolver::Binary64) {
      for (std::size_t i = 0; i < 4; ++i) into.decay[i] = p.decays[i + 1];
      for (std::size_t i = 0; i < 3; ++i) into.difference[i] = p.differences[i + 1];
    }
    into.wide_valid = solver == LadderSolver::Binary64;
  }

  // max |R_i|, infinite when a residual is not finite (binary64) or NaN-
  // propagating as the plain maximum (binary32 path).
  static double recorded(const Point& p) noexcept {
    if constexpr (solver == LadderSolver::Binary64) {
      // Finite magnitudes are +0 or positive, so their largest does not
      // depend on the order it is taken in.
      Quad r;
      std::memcpy(&r, p.r.data(), sizeof r);
      const Quad a = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(r) & kMagnitude);
      const QuadMask finite = a < kInf;
      if ((finite[0] & finite[1] & finite[2] & finite[3]) == 0) return kInf;
      return std::max(std::max(a[0], a[1]), std::max(a[2], a[3]));
    }
    double m = 0.0;
    for (double r : p.r) {
      const double a = std::abs(r);
      m = (a != a || a > m) ? a : m;
    }
    return m;
  }
};

}  // namespace

double tanh_difference(double p, double q) noexcept {
  if (std::signbit(p) != std::signbit(q)) return elementary::tanh(p) - elementary::tanh(q);
  const double ap = std::abs(p), aq = std::abs(q);
  const double m = std::min(ap, aq), big = std::max(ap, aq);
  double d = -2.0 * elementary::exp(-2.0 * m) * elementary::expm1(-2.0 * (big - m)) /
             ((1.0 + elementary::exp(-2.0 * big)) * (1.0 + elementary::exp(-2.0 * m)));
  if (ap < aq) d = -d;
  if (std::signbit(p)) d = -d;
  return d;
}

LadderFilter LadderFilter::new_f32(float rate) {
  LadderFilter f;
  double r = std::isfinite(rate) ? static_cast<double>(rate) : 48000.0;
  r = std::clamp(r, 8000.0, 1536000.0);
  f.sample_rate_ = r;
  f.avx2_ = cpu::features().avx2 && cpu::features().fma;
  f.avx512_ = f.avx2_ && cpu::features().avx512f && cpu::features().avx512vl;
  const auto cutoff = static_cast<float>(std::min(0.45 * r, 1200.0));
  const LadderParameters<float> p{cutoff, 0.2f, 0.0f, 1.0f, 0.0f};
  f.parameters_ = p;
  f.g_ = std::tan((kPi * static_cast<double>(cutoff)) / r);
  f.k_ = 4.0 * static_cast<double>(0.2f);
  f.input_gain_ = 1.0;
  return f;
}

template <class T>
void LadderFilter::retune_gain(const LadderParameters<T>& p) noexcept {
  k_ = 4.0 * static_cast<double>(p.resonance);
  input_gain_ = (k_ * static_cast<double>(p.compensation) + 1.0) * std::pow(10.0, static_cast<double>(p.drive) / 20.0);
}

template <class T>
bool LadderFilter::accept(const LadderParameters<T>& p, bool other_precision, double& tangent_of) {
  const auto* old = std::get_if<LadderParameters<T>>(&parameters_);
  bool cutoff_changed, gain_changed;
  if constexpr (std::same_as<T, float>) {
    // The first four fields' != in SSE lanes (unordered counts as unequal,
    // as != has it), cutoff in lane 0, resonance and drive in lanes 1 and 2.
    float now[4], then[4];
    std::memcpy(now, &p, sizeof now);
    std::memcpy(then, old, sizeof then);
    const int unequal = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(now), _mm_loadu_ps(then)));
    cutoff_changed = other_precision || (unequal & 1) != 0;
    gain_changed = other_precision || (unequal & 6) != 0 || old->compensation != p.compensation;
  } else {
    cutoff_changed = other_precision || old->cutoff != p.cutoff;
    gain_changed = other_precision || old->resonance != p.resonance || old->drive != p.drive ||
                   old->compensation != p.compensation;
  }
  if (cutoff_changed) tangent_of = (kPi * static_cast<double>(p.cutoff)) / sample_rate_;
  if (gain_changed) retune_gain(p);
  parameters_ = p;
  return cutoff_changed;
}

namespace {

// The binary32 parameters' first four held finite and within their ranges
// in SSE lanes, each lane std::clamp(isfinite(v) ? v : default, low, high):
// the operands of max and min are ordered so that each takes std::clamp's
// choice, v itself when it equals a bound (a zero of either sign kept).
[[gnu::always_inline]] inline void sanitise_first_four(float cutoff, float resonance, float drive, float saturation,
                                                       float limit, LadderParameters<float>& p) noexcept {
  const __m128 v = _mm_setr_ps(cutoff, resonance, drive, saturation);
  const __m128 finite =
      _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), v), _mm_set1_ps(std::numeric_limits<float>::infinity()));
  const __m128 defaults = _mm_setr_ps(1200.0f, 0.2f, 0.0f, 1.0f);
  const __m128 w = _mm_or_ps(_mm_and_ps(finite, v), _mm_andnot_ps(finite, defaults));
  const __m128 low = _mm_setr_ps(20.0f, 0.0f, -24.0f, 0.0f);
  const __m128 high = _mm_setr_ps(limit, 1.25f, 36.0f, 1.0f);
  const __m128 held = _mm_min_ps(high, _mm_max_ps(low, w));
  // The four lanes are the first four fields, in order.
  static_assert(std::is_trivially_copyable_v<LadderParameters<float>> &&
                offsetof(LadderParameters<float>, cutoff) == 0 &&
                offsetof(LadderParameters<float>, saturation) == 3 * sizeof(float));
  std::memcpy(&p, &held, sizeof held);
}

}  // namespace

template <std::floating_point T>
bool LadderFilter::request_as(T cutoff, T resonance, T drive, T saturation, T compensation, double& tangent_of) {
  const auto limit = static_cast<T>(0.45 * sample_rate_);
  LadderParameters<T> p;
  if constexpr (std::same_as<T, float>) {
    sanitise_first_four(cutoff, resonance, drive, saturation, limit, p);
  } else {
    p.cutoff = std::clamp(std::isfinite(cutoff) ? cutoff : T(1200), T(20), limit);
    p.resonance = std::clamp(std::isfinite(resonance) ? resonance : static_cast<T>(0.2f), T(0), T(1.25));
    p.drive = std::clamp(std::isfinite(drive) ? drive : T(0), T(-24), T(36));
    p.saturation = std::clamp(std::isfinite(saturation) ? saturation : T(1), T(0), T(1));
  }
  p.compensation = std::clamp(std::isfinite(compensation) ? compensation : T(0), T(0), T(1));
  const bool other = !std::holds_alternative<LadderParameters<T>>(parameters_);
  if (other) parameters_ = LadderParameters<T>{};
  return accept(p, other, tangent_of);
}

template <std::floating_point T>
void LadderFilter::set_params_as(T cutoff, T resonance, T drive, T saturation, T compensation) {
  double tangent_of = 0.0;
  if (request_as<T>(cutoff, resonance, drive, saturation, compensation, tangent_of)) g_ = std::tan(tangent_of);
}

template void LadderFilter::set_params_as<float>(float, float, float, float, float);
template void LadderFilter::set_params_as<double>(double, double, double, double, double);

namespace {

const bool kRequestLanes = cpu::features().avx2;

// One field of eight requests (at fields + rows[j]) held finite and within
// its range, each lane as sanitise_first_four holds its own.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 held_field(const float* fields, __m256i rows, float fallback,
                                                                     __m256 low, __m256 high) noexcept {
  const __m256 v = _mm256_i32gather_ps(fields, rows, 4);
  const __m256 finite = _mm256_cmp_ps(_mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))),
                                      _mm256_set1_ps(std::numeric_limits<float>::infinity()), _CMP_LT_OQ);
  const __m256 w = _mm256_blendv_ps(_mm256_set1_ps(fallback), v, finite);
  return _mm256_min_ps(high, _mm256_max_ps(low, w));
}

// The eight requests' cutoffs (at fields + rows[j]) held as request_as
// holds them, below 0.45 of their filters' rates (given in two halves).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 held_cutoffs(const float* fields, __m256i rows,
                                                                       __m256d rate_low, __m256d rate_high) noexcept {
  const __m256d share = _mm256_set1_pd(0.45);
  const __m256 limit = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_mul_pd(share, rate_high)),
                                       _mm256_cvtpd_ps(_mm256_mul_pd(share, rate_low)));
  return held_field(fields, rows, 1200.0f, _mm256_set1_ps(20.0f), limit);
}

// The tangents' arguments of eight held cutoffs, rounded and divided as
// accept does.
[[gnu::target("avx2"), gnu::always_inline]] inline void store_tangents_of(__m256 cutoff, __m256d rate_low,
                                                                          __m256d rate_high,
                                                                          double* tangent_of) noexcept {
  const __m256d pi = _mm256_set1_pd(kPi);
  _mm256_store_pd(tangent_of,
                  _mm256_div_pd(_mm256_mul_pd(pi, _mm256_cvtps_pd(_mm256_castps256_ps128(cutoff))), rate_low));
  _mm256_store_pd(tangent_of + 4,
                  _mm256_div_pd(_mm256_mul_pd(pi, _mm256_cvtps_pd(_mm256_extractf128_ps(cutoff, 1))), rate_high));
}

}  // namespace

// Each lane takes request_as's and accept's operations for its filter: the
// clamps as sanitise_first_four orders them (compensation's too, which
// std::clamp orders the same way), the limits and the tangents' arguments
// rounded and divided as the scalar does.
[[gnu::target("avx2")]] std::size_t LadderFilter::request_eight_avx2(LadderFilter* const* filters,
                                                                     LadderParameters<float>* const* held_by,
                                                                     const std::array<float, 5>* requests,
                                                                     double* arguments, LadderFilter** retuned) {
  const auto held = [held_by](std::size_t j) -> LadderParameters<float>& { return *held_by[j]; };
  static_assert(sizeof(std::array<float, 5>) == 5 * sizeof(float));
  const float* fields = requests[0].data();
  const __m256i rows = _mm256_setr_epi32(0, 5, 10, 15, 20, 25, 30, 35);
  const __m256d rate_low = _mm256_setr_pd(filters[0]->sample_rate_, filters[1]->sample_rate_, filters[2]->sample_rate_,
                                          filters[3]->sample_rate_);
  const __m256d rate_high = _mm256_setr_pd(filters[4]->sample_rate_, filters[5]->sample_rate_, filters[6]->sample_rate_,
                                           filters[7]->sample_rate_);
  const __m256 cutoff = held_cutoffs(fields, rows, rate_low, rate_high);
  const __m256 resonance = held_field(fields + 1, rows, 0.2f, _mm256_setzero_ps(), _mm256_set1_ps(1.25f));
  const __m256 drive = held_field(fields + 2, rows, 0.0f, _mm256_set1_ps(-24.0f), _mm256_set1_ps(36.0f));
  const __m256 saturation = held_field(fields + 3, rows, 1.0f, _mm256_setzero_ps(), _mm256_set1_ps(1.0f));
  const __m256 compensation = held_field(fields + 4, rows, 0.0f, _mm256_setzero_ps(), _mm256_set1_ps(1.0f));
  // The tangents' arguments of every lane; only the retuned ones are kept.
  alignas(32) double tangent_of[8];
  store_tangents_of(cutoff, rate_low, rate_high, tangent_of);
  alignas(32) float compensations[8];
  _mm256_store_ps(compensations, compensation);
  // The first four fields back into rows: filter j's in rows[j].
  const __m256 t0 = _mm256_unpacklo_ps(cutoff, resonance);
  const __m256 t1 = _mm256_unpackhi_ps(cutoff, resonance);
  const __m256 t2 = _mm256_unpacklo_ps(drive, saturation);
  const __m256 t3 = _mm256_unpackhi_ps(drive, saturation);
  const __m256 r0 = _mm256_shuffle_ps(t0, t2, 0x44);
  const __m256 r1 = _mm256_shuffle_ps(t0, t2, 0xee);
  const __m256 r2 = _mm256_shuffle_ps(t1, t3, 0x44);
  const __m256 r3 = _mm256_shuffle_ps(t1, t3, 0xee);
  alignas(16) float row[8][4];
  _mm_store_ps(row[0], _mm256_castps256_ps128(r0));
  _mm_store_ps(row[1], _mm256_castps256_ps128(r1));
  _mm_store_ps(row[2], _mm256_castps256_ps128(r2));
  _mm_store_ps(row[3], _mm256_castps256_ps128(r3));
  _mm_store_ps(row[4], _mm256_extractf128_ps(r0, 1));
  _mm_store_ps(row[5], _mm256_extractf128_ps(r1, 1));
  _mm_store_ps(row[6], _mm256_extractf128_ps(r2, 1));
  _mm_store_ps(row[7], _mm256_extractf128_ps(r3, 1));
  static_assert(std::is_trivially_copyable_v<LadderParameters<float>> &&
                offsetof(LadderParameters<float>, cutoff) == 0 &&
                offsetof(LadderParameters<float>, compensation) == 4 * sizeof(float));
  std::size_t count = 0;
  // The filters whose gain changed, retuned after the loop (which then
  // calls nothing and keeps its values in registers).
  unsigned gains = 0;
  for (std::size_t j = 0; j < 8; ++j) {
    LadderFilter& f = *filters[j];
    LadderParameters<float>& old = held(j);
    // accept's comparisons: != in lanes, unordered counting as unequal.
    const __m128 now = _mm_load_ps(row[j]);
    const int unequal = _mm_movemask_ps(_mm_cmpneq_ps(now, _mm_loadu_ps(&old.cutoff)));
    const float c = compensations[j];
    const bool gain_changed = (unequal & 6) != 0 || old.compensation != c;
    _mm_storeu_ps(&old.cutoff, now);
    old.compensation = c;
    gains |= static_cast<unsigned>(gain_changed) << j;
    // Written for every filter, counted for those whose cutoff changed.
    arguments[count] = tangent_of[j];
    retuned[count] = &f;
    count += static_cast<std::size_t>(unequal & 1);
  }
  for (; gains != 0; gains &= gains - 1) {
    const auto j = static_cast<std::size_t>(__builtin_ctz(gains));
    filters[j]->retune_gain(held(j));
  }
  return count;
}

void LadderFilter::set_params_group_f32(std::span<LadderFilter* const> filters,
                                        std::span<const std::array<float, 5>> requests) {
  QZ_CHECK(filters.size() == requests.size(), "one request a filter");
  for (std::size_t first = 0; first < filters.size(); first += kWidest) {
    const std::size_t chunk = std::min(kWidest, filters.size() - first);
    std::array<double, kWidest> arguments;
    std::array<LadderFilter*, kWidest> retuned;
    std::size_t count = 0;
    bool narrow = kRequestLanes && chunk == kWidest;
    std::array<LadderParameters<float>*, kWidest> held;
    for (std::size_t i = first; i < first + chunk && narrow; ++i) {
      held[i - first] = std::get_if<LadderParameters<float>>(&filters[i]->parameters_);
      narrow = held[i - first] != nullptr;
    }
    if (narrow) {
      count = request_eight_avx2(filters.data() + first, held.data(), requests.data() + first, arguments.data(),
                                 retuned.data());
    } else {
      for (std::size_t i = first; i < first + chunk; ++i) {
        const std::array<float, 5>& r = requests[i];
        if (filters[i]->request_as<float>(r[0], r[1], r[2], r[3], r[4], arguments[count])) {
          retuned[count++] = filters[i];
        }
      }
    }
    take_tangents(arguments.data(), retuned.data(), count);
  }
}

void LadderFilter::take_tangents(const double* arguments, LadderFilter* const* retuned, std::size_t count) {
  if (count == 1) {
    retuned[0]->g_ = std::tan(arguments[0]);
  } else if (count > 1) {
    std::array<double, kWidest> tangents;
    elementary::library_tan_run(std::span(arguments, count), std::span(tangents).first(count));
    for (std::size_t j = 0; j < count; ++j) retuned[j]->g_ = tangents[j];
  }
}

namespace {

// Whether eight requests ask every field but the cutoff with the bits of
// eight others: the forty fields as five vectors' lanes, compared as
// integers, the cutoffs' lanes (every fifth field) left out.
[[gnu::target("avx2")]] bool same_but_cutoffs_avx2(const std::array<float, 5>* now,
                                                   const std::array<float, 5>* then) noexcept {
  static_assert(sizeof(std::array<float, 5>) == 5 * sizeof(float));
  alignas(32) static constexpr std::int32_t kAfterCutoff[40] = {0,  -1, -1, -1, -1, 0,  -1, -1, -1, -1, 0,  -1, -1, -1,
                                                                -1, 0,  -1, -1, -1, -1, 0,  -1, -1, -1, -1, 0,  -1, -1,
                                                                -1, -1, 0,  -1, -1, -1, -1, 0,  -1, -1, -1, -1};
  const float* a = now[0].data();
  const float* b = then[0].data();
  __m256i differ = _mm256_setzero_si256();
  for (std::size_t k = 0; k < 40; k += 8) {
    const __m256i x = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k)));
    differ = _mm256_or_si256(
        differ, _mm256_and_si256(x, _mm256_load_si256(reinterpret_cast<const __m256i*>(kAfterCutoff + k))));
  }
  return _mm256_testz_si256(differ, differ) != 0;
}

}  // namespace

// request_eight_avx2's cutoffs, alone: the other fields' clamps would give
// the bits the filters hold (their requests' bits being those the held
// values were clamped from), which compare equal (a held value is never a
// NaN), so a whole request would store them again and retune no gain.
[[gnu::target("avx2")]] void LadderFilter::retune_cutoffs_eight_avx2(LadderFilter* const* filters,
                                                                     LadderParameters<float>* const* held_by,
                                                                     const double* rates,
                                                                     const std::array<float, 5>* requests) {
  const __m256i rows = _mm256_setr_epi32(0, 5, 10, 15, 20, 25, 30, 35);
  const __m256d rate_low = _mm256_loadu_pd(rates);
  const __m256d rate_high = _mm256_loadu_pd(rates + 4);
  const __m256 cutoff = held_cutoffs(requests[0].data(), rows, rate_low, rate_high);
  alignas(32) double tangent_of[8];
  store_tangents_of(cutoff, rate_low, rate_high, tangent_of);
  alignas(32) float cutoffs[8];
  _mm256_store_ps(cutoffs, cutoff);
  std::array<double, 8> arguments;
  std::array<LadderFilter*, 8> retuned;
  std::size_t count = 0;
  for (std::size_t j = 0; j < 8; ++j) {
    LadderFilter& f = *filters[j];
    float& held = held_by[j]->cutoff;
    // accept's !=, unordered counting as unequal.
    const bool changed = held != cutoffs[j];
    held = cutoffs[j];
    arguments[count] = tangent_of[j];
    retuned[count] = &f;
    count += static_cast<std::size_t>(changed);
  }
  take_tangents(arguments.data(), retuned.data(), count);
}

// The end of every solve, inlined into each entry point as the solve is.
template <LadderSolver solver, class Point>
[[gnu::always_inline]] inline LadderAdvance LadderFilter::settle(double x, const Point& current,
                                                                 std::uint8_t iterations, double tolerance) noexcept {
  Problem<solver, false>::keep(current, solved_);

  // Stage updates with their guards, the four stages in four lanes. A stage
  // meets a guard when its output or its new state is not finite or beyond
  // the bound; either solver counts it once.
  Quad ys, ss;
  std::memcpy(&ys, current.y.data(), sizeof ys);
  ss = Quad{s_[0], s_[1], s_[2], s_[3]};
  const Quad ts = 2.0 * ys - ss;
  const Quad abs_y = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(ys) & kMagnitude);
  const Quad abs_t = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(ts) & kMagnitude);
  const Quad bound = {kBound, kBound, kBound, kBound};
  const Quad zero = {0.0, 0.0, 0.0, 0.0};
  const QuadMask guarded = ~((abs_y <= bound) & (abs_t <= bound));
  const Quad bounded_y = ys < -bound ? -bound : (bound < ys ? bound : ys);
  const Quad bounded_t = ts < -bound ? -bound : (bound < ts ? bound : ts);
  QuadMask keep_y = abs_y < kInf;
  QuadMask keep_t = abs_t < kInf;
  if constexpr (solver == LadderSolver::Binary32Path) {
    keep_y &= ~(abs_y < kTiny);
    keep_t &= ~(abs_t < kTiny);
  }
  const Quad out = keep_y ? bounded_y : zero;
  const Quad next = keep_t ? bounded_t : zero;
  for (std::size_t i = 0; i < 4; ++i) {
    if (guarded[i] != 0) count(guard_count_);
  }
  const double residual = Problem<solver, false>::recorded(current);
  const double converged_by = solver == LadderSolver::Binary64 ? current.measure : residual;
  if (!(converged_by <= tolerance)) count(non_convergence_count_);
  std::memcpy(s_.data(), &next, sizeof next);
  std::memcpy(y_.data(), &out, sizeof out);
  last_residual_ = residual;
  last_iterations_ = iterations;
  return {x - k_ * y_[3], y_[0], y_[1], y_[2], y_[3]};
}

// Inlined into each entry point below, so that the AVX2 one compiles the
// whole solve (evaluations included) for that instruction set.
template <LadderSolver solver, bool avx2>
[[gnu::always_inline]] inline LadderAdvance LadderFilter::advance_as(double x) {
  const double b = saturation_of(parameters_);
  const Problem<solver, avx2> problem{x, g_, k_, b, {s_[0], s_[1], s_[2], s_[3]}};
  // Two points, the current one and the line search's candidate, swapped
  // rather than copied.
  Point points[2];
  Point* current = &points[0];
  Point* candidate = &points[1];
  std::uint8_t iterations = 0;
  const double state_max = std::max({std::abs(s_[0]), std::abs(s_[1]), std::abs(s_[2]), std::abs(s_[3])});
  const double tolerance = solver == LadderSolver::Binary64 ? kBinary64Tolerance : (1.0 + state_max) * 1e-10;
  const bool reusable = solver == LadderSolver::Binary64 ? solved_.wide_valid : solved_.valid;
  const LadderSolvedNodes* warm = reusable ? &solved_ : nullptr;

  if (b == 0.0) {
    const double big_g = g_ / (g_ + 1.0);
    const Vec4 sc{s_[0] / (g_ + 1.0), s_[1] / (g_ + 1.0), s_[2] / (g_ + 1.0), s_[3] / (g_ + 1.0)};
    const double t = ((((0.0 * big_g + sc[0]) * big_g + sc[1]) * big_g + sc[2]) * big_g + sc[3]);
    const double g4 = big_g * big_g * big_g * big_g;
    Vec4 y;
    y[0] = big_g * (x - t * k_) / (g4 * k_ + 1.0) + sc[0];
    y[1] = big_g * y[0] + sc[1];
    y[2] = big_g * y[1] + sc[2];
    y[3] = big_g * y[2] + sc[3];
    problem.evaluate(y, *current, warm);
  } else {
    problem.evaluate({y_[0], y_[1], y_[2], y_[3]}, *current, warm);
    while (!(current->measure <= tolerance) && iterations < kMaxIterations) {
      const Point& p = *current;
      const double p1 = -p.r[0] / p.d[0], q1 = p.c / p.d[0];
      const double p2 = (p.e[0] * p1 - p.r[1]) / p.d[1], q2 = p.e[0] * q1 / p.d[1];
      const double p3 = (p.e[1] * p2 - p.r[2]) / p.d[2], q3 = p.e[1] * q2 / p.d[2];
      const double p4 = (p.e[2] * p3 - p.r[3]) / p.d[3], q4 = p.e[2] * q3 / p.d[3];
      const double d4 = p4 / (1.0 + q4);
      const Quad delta{p1 - q1 * d4, p2 - q2 * d4, p3 - q3 * d4, d4};
      Quad from;
      std::memcpy(&from, p.y.data(), sizeof from);
      double step = 1.0;
      for (int attempt = 0; attempt < 9; ++attempt, step *= 0.5) {
        const Quad to = from + step * delta;
        Vec4 y;
        std::memcpy(y.data(), &to, sizeof y);
        problem.evaluate(y, *candidate);
        if (candidate->measure < p.measure) break;
      }
      std::swap(current, candidate);
      ++iterations;
    }
  }
  return settle<solver>(x, *current, iterations, tolerance);
}

// The same operations with VEX encodings, the pairs' selects as blends,
// std::fma as the instruction (both round once) and the exponentials' AVX2
// member: the same bits.
template <LadderSolver solver>
[[gnu::target("avx2,fma"), gnu::flatten]] LadderAdvance LadderFilter::advance_avx2(double x) {
  return advance_as<solver, true>(x);
}

// Out of line: the steps that call it keep small frames.
[[gnu::noinline]] LadderAdvance LadderFilter::advance(double x, LadderSolver solver) {
  if (solver == LadderSolver::Binary32Path) {
    return avx2_ ? advance_avx2<LadderSolver::Binary32Path>(x) : advance_as<LadderSolver::Binary32Path, false>(x);
  }
  return avx2_ ? advance_avx2<LadderSolver::Binary64>(x) : advance_as<LadderSolver::Binary64, false>(x);
}

namespace {

// 0 when not finite, else clamped to the bound.
[[gnu::always_inline]] inline double fitted(double v) noexcept {
  const double clamped = v < -kBound ? -kBound : (kBound < v ? kBound : v);
  return std::abs(v) < kInf ? clamped : 0.0;
}

// fitted, lane by lane.
[[gnu::always_inline]] inline void fit(Quad& v) noexcept {
  const Quad bound = {kBound, kBound, kBound, kBound};
  const Quad zero = {0.0, 0.0, 0.0, 0.0};
  const Quad magnitude = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(v) & kMagnitude);
  const Quad clamped = v < -bound ? -bound : (bound < v ? bound : v);
  v = magnitude < kInf ? clamped : zero;
}

// The taps in AVX2 registers: the same arithmetic, bounded four at a time.
[[gnu::target("avx2,fma")]] LadderOutputs<double> taps_avx2(const LadderAdvance& a) noexcept {
  const double u = a.u;
  Quad lowpass = {a.y1, a.y2, a.y3, a.y4};
  Quad highpass = {u - a.y1, (u - (a.y1 + a.y1)) + a.y2, (3.0 * a.y2 + (u - 3.0 * a.y1)) - a.y3,
                   ((6.0 * a.y2 + (u - 4.0 * a.y1)) - 4.0 * a.y3) + a.y4};
  Quad bandpass = {(a.y1 - a.y2) * 2.0, ((a.y2 - (a.y3 + a.y3)) + a.y4) * 4.0, 0.0, 0.0};
  fit(lowpass);
  fit(highpass);
  fit(bandpass);
  return {lowpass[0],  lowpass[1],  lowpass[2],  lowpass[3],  highpass[0],
          highpass[1], highpass[2], highpass[3], bandpass[0], bandpass[1]};
}

}  // namespace

LadderOutputs<double> LadderFilter::taps(const LadderAdvance& a) const noexcept {
  if (avx2_) return taps_avx2(a);
  const double u = a.u;
  return {fitted(a.y1),
          fitted(a.y2),
          fitted(a.y3),
          fitted(a.y4),
          fitted(u - a.y1),
          fitted((u - (a.y1 + a.y1)) + a.y2),
          fitted((3.0 * a.y2 + (u - 3.0 * a.y1)) - a.y3),
          fitted(((6.0 * a.y2 + (u - 4.0 * a.y1)) - 4.0 * a.y3) + a.y4),
          fitted((a.y1 - a.y2) * 2.0),
          fitted(((a.y2 - (a.y3 + a.y3)) + a.y4) * 4.0)};
}

namespace {
double scaled_input(double input, double gain) {
  if (!std::isfinite(input)) input = 0.0;
  return bounded(input) * gain;
}
}  // namespace

// The solve and the taps in one AVX2 function, the taps inlined.
[[gnu::target("avx2,fma")]] LadderOutputs<double> LadderFilter::step_avx2(double x) {
  return taps_avx2(advance_avx2<LadderSolver::Binary64>(x));
}

namespace {
[[gnu::always_inline]] inline LadderOutputs<float> narrowed(const LadderOutputs<double>& o) noexcept {
  auto f = [](double v) { return static_cast<float>(v); };
  return {f(o.lp1), f(o.lp2), f(o.lp3), f(o.lp4), f(o.hp1), f(o.hp2), f(o.hp3), f(o.hp4), f(o.bp2), f(o.bp4)};
}
}  // namespace

// The same for the binary32 path, its rounding to binary32 inlined too.
[[gnu::target("avx2,fma"), gnu::flatten]] LadderOutputs<float> LadderFilter::step_narrow_avx2(double x) {
  return narrowed(taps_avx2(advance_avx2<LadderSolver::Binary32Path>(x)));
}

namespace {

// The binary64 solve of four filters side by side: every vector holds one
// quantity of four filters, lane j filter j's, and each lane takes the
// one-filter solve's operations in its order. Nodes and stages are plain
// indices here (node 0 is u, nodes 1 to 4 the stage outputs; stage i reads
// node i and writes node i + 1).
struct LanePoint {
  Quad y[4];
  Quad r[4];
  Quad measure;
  Quad tanhs[5];
  Quad decays[5];
  Quad differences[4];
};

// The filters' last points, where a filter keeps one (`valid` lanes).
struct LaneWarm {
  QuadMask valid;
  Quad node[4];
  Quad tanh[4];
  Quad decay[4];
  Quad difference[3];
};

[[gnu::target("avx2,fma"), gnu::always_inline]] inline Quad magnitude_of(const Quad& v) noexcept {
  return reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(v) & kMagnitude);
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline Quad quad_of(const std::array<double, 4>& lanes) noexcept {
  return Quad{lanes[0], lanes[1], lanes[2], lanes[3]};
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline bool any_lane(const QuadMask& m) noexcept {
  return _mm256_movemask_pd(reinterpret_cast<__m256d>(m)) != 0;
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline bool every_lane(const QuadMask& m) noexcept {
  return _mm256_movemask_pd(reinterpret_cast<__m256d>(m)) == 0xf;
}

// Lane j of vector i into lane i of vector j.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void transpose(Quad (&v)[4]) noexcept {
  const __m256d t0 = _mm256_unpacklo_pd(v[0], v[1]);
  const __m256d t1 = _mm256_unpackhi_pd(v[0], v[1]);
  const __m256d t2 = _mm256_unpacklo_pd(v[2], v[3]);
  const __m256d t3 = _mm256_unpackhi_pd(v[2], v[3]);
  v[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
  v[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
  v[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
  v[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Vector i: value i of the four filters' arrays, filter j's in lane j.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void lanes_of(
    const std::array<const std::array<double, 4>*, 4>& from, Quad (&into)[4]) noexcept {
  for (std::size_t j = 0; j < 4; ++j) into[j] = _mm256_loadu_pd(from[j]->data());
  transpose(into);
}

// to = where ? from : to, field by field.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void take_lanes(LanePoint& to, const LanePoint& from,
                                                                       const QuadMask& where) noexcept {
  const auto take = [&](Quad& a, const Quad& b) { a = where ? b : a; };
  for (std::size_t i = 0; i < 4; ++i) {
    take(to.y[i], from.y[i]);
    take(to.r[i], from.r[i]);
    take(to.differences[i], from.differences[i]);
  }
  for (std::size_t i = 0; i < 5; ++i) {
    take(to.tanhs[i], from.tanhs[i]);
    take(to.decays[i], from.decays[i]);
  }
  take(to.measure, from.measure);
}

struct LaneProblem {
  Quad x, g, k, b;
  Quad s[4];

  // Problem::evaluate_wide lane by lane. A node or a stage every lane of
  // `warm` keeps takes the kept values; any other is evaluated in every
  // lane, which gives a kept lane the bits it kept (the same calls on the
  // same values).
  [[gnu::target("avx2,fma"), gnu::always_inline]] inline void evaluate(const Quad (&y)[4], LanePoint& p,
                                                                       const LaneWarm* warm) const noexcept {
    const Quad zero = {0.0, 0.0, 0.0, 0.0};
    const Quad inf = {kInf, kInf, kInf, kInf};
    for (std::size_t i = 0; i < 4; ++i) p.y[i] = y[i];
    const Quad u = x - k * y[3];
    const Quad node[5] = {u, y[0], y[1], y[2], y[3]};
    bool matched[5] = {false, false, false, false, false};
    if (warm != nullptr) {
      for (std::size_t n = 1; n < 5; ++n) {
        const QuadMask same = reinterpret_cast<QuadMask>(warm->node[n - 1]) == reinterpret_cast<QuadMask>(y[n - 1]);
        matched[n] = every_lane(warm->valid & same);
      }
    }
    // u never matches.
    for (std::size_t n = 0; n < 5; ++n) {
      __m256d t, d;
      if (n > 0 && matched[n]) {
        t = warm->tanh[n - 1];
        d = warm->decay[n - 1];
      } else {
        elementary::avx2::tanh_decay_of(node[n], t, d);
      }
      p.tanhs[n] = t;
      p.decays[n] = d;
    }
    const Quad rest_of_b = 1.0 - b;
    Quad sat[5];
    for (std::size_t n = 0; n < 5; ++n) sat[n] = b * p.tanhs[n] + rest_of_b * node[n];
    Quad term[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const Quad in = node[i], out = node[i + 1];
      const QuadMask in_negative = reinterpret_cast<QuadMask>(in) < 0;
      const QuadMask differ = in_negative != (reinterpret_cast<QuadMask>(out) < 0);
      const Quad ap = magnitude_of(in), aq = magnitude_of(out);
      if (i > 0 && matched[i] && matched[i + 1]) {
        p.differences[i] = warm->difference[i - 1];
      } else {
        const QuadMask small_is_p = ~(aq < ap);
        const QuadMask big_is_q = ap < aq;
        const QuadMask grows = ~differ;
        Quad grown = zero;
        if (any_lane(grows)) {
          const Quad arguments = grows ? -2.0 * ((big_is_q ? aq : ap) - (small_is_p ? ap : aq)) : zero;
          grown = elementary::avx2::expm1_of_nonpositive(arguments);
        }
        const Quad tanh_in = p.tanhs[i], tanh_out = p.tanhs[i + 1];
        const Quad decay_in = p.decays[i], decay_out = p.decays[i + 1];
        const Quad decay_m = small_is_p ? decay_in : decay_out, decay_big = big_is_q ? decay_out : decay_in;
        Quad d = -2.0 * decay_m * grown / ((1.0 + decay_big) * (1.0 + decay_m));
        d = big_is_q ? -d : d;
        d = in_negative ? -d : d;
        p.differences[i] = differ ? tanh_in - tanh_out : d;
      }
      const Quad diff = b * p.differences[i] + rest_of_b * (in - out);
      const Quad rest = out - s[i];
      const Quad r = _mm256_fnmadd_pd(g, diff, rest);
      p.r[i] = r;
      const Quad abs_r = magnitude_of(r);
      const Quad w = magnitude_of(g) * (magnitude_of(sat[i]) + magnitude_of(sat[i + 1])) + magnitude_of(s[i]) + aq;
      Quad t = abs_r / w;
      t = w == 0.0 ? (r == 0.0 ? zero : inf) : t;
      const QuadMask finite = (magnitude_of(t) < inf) & (magnitude_of(w) < inf) & (abs_r < inf);
      term[i] = finite ? t : inf;
    }
    // std::max's choice, lane by lane.
    const Quad low = term[0] < term[1] ? term[1] : term[0];
    const Quad high = term[2] < term[3] ? term[3] : term[2];
    p.measure = low < high ? high : low;
  }

  // The Jacobian at p from its nodes' exp(-2|v|): Problem::jacobian's
  // operations, lane by lane. Formed only for a point a Newton step leaves
  // (neither the last point nor a rejected candidate needs it).
  [[gnu::target("avx2,fma"), gnu::always_inline]] inline void jacobian(const LanePoint& p, Quad (&d)[4], Quad (&e)[3],
                                                                       Quad& c) const noexcept {
    const Quad rest_of_b = 1.0 - b;
    Quad slope[5];
    for (std::size_t n = 0; n < 5; ++n) {
      const Quad v = p.decays[n];
      slope[n] = b * (4.0 * v / ((1.0 + v) * (1.0 + v))) + rest_of_b;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      const Quad coupling = g * slope[i + 1];
      d[i] = 1.0 + coupling;
      if (i < 3) e[i] = coupling;
    }
    c = k * g * slope[0];
  }
};

// The damped Newton iterations of `chains` (1 or 2) chains of four filters
// side by side, from the evaluated points *current[c]: a lane stops once its
// measure is within its tolerance, and each step's line search halves the
// step (up to nine times) until the lane's measure falls. The points are
// swapped rather than copied while every lane of a chain moves alike. Two
// chains take each step's phases in turn (both Jacobians and eliminations,
// then both line searches), so that one chain's dependent divisions and
// exponentials overlap the other's: each lane takes exactly its own
// filter's steps (a chain whose lanes have all stopped takes no more), and
// each chain's line search stops when none of its lanes still searches.
// Gives the iterations each lane took.
template <std::size_t chains, class Problem, class Point>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void newton_chains(const Problem* problem, const Quad* tolerance,
                                                                          Point** current, Point** candidate,
                                                                          Point** taken,
                                                                          QuadMask* iterations) noexcept {
  static_assert(chains == 1 || chains == 2);
  QuadMask running[chains], steps[chains];
#pragma GCC unroll 2
  for (std::size_t c = 0; c < chains; ++c) {
    running[c] = QuadMask{-1, -1, -1, -1};
    steps[c] = QuadMask{0, 0, 0, 0};
  }
  for (int round = 0; round < kMaxIterations; ++round) {
    bool moving[chains];
    bool any_moving = false;
#pragma GCC unroll 2
    for (std::size_t c = 0; c < chains; ++c) {
      running[c] &= ~(current[c]->measure <= tolerance[c]);
      moving[c] = any_lane(running[c]);
      any_moving = any_moving || moving[c];
    }
    // One chain moves and looks on in every phase it reaches, so only two
    // chains test their flags there.
    if (!any_moving) break;
    // Zeroed only so that the compiler sees a chain that does not move
    // read none of it.
    Quad delta[chains][4] = {};
#pragma GCC unroll 2
    for (std::size_t c = 0; c < chains; ++c) {
      if (chains > 1 && !moving[c]) continue;
      const Point& p = *current[c];
      Quad d[4], e[3], k;
      problem[c].jacobian(p, d, e, k);
      const Quad p1 = -p.r[0] / d[0], q1 = k / d[0];
      const Quad p2 = (e[0] * p1 - p.r[1]) / d[1], q2 = e[0] * q1 / d[1];
      const Quad p3 = (e[1] * p2 - p.r[2]) / d[2], q3 = e[1] * q2 / d[2];
      const Quad p4 = (e[2] * p3 - p.r[3]) / d[3], q4 = e[2] * q3 / d[3];
      const Quad d4 = p4 / (1.0 + q4);
      delta[c][0] = p1 - q1 * d4;
      delta[c][1] = p2 - q2 * d4;
      delta[c][2] = p3 - q3 * d4;
      delta[c][3] = d4;
    }
    QuadMask searching[chains];
    bool looking[chains];
#pragma GCC unroll 2
    for (std::size_t c = 0; c < chains; ++c) {
      searching[c] = running[c];
      looking[c] = moving[c];
    }
    double step = 1.0;
    for (int attempt = 0; attempt < 9; ++attempt, step *= 0.5) {
#pragma GCC unroll 2
      for (std::size_t c = 0; c < chains; ++c) {
        if (chains > 1 && !looking[c]) continue;
        const Point& p = *current[c];
        Quad to[4];
        for (std::size_t i = 0; i < 4; ++i) to[i] = p.y[i] + step * delta[c][i];
        problem[c].evaluate(to, *candidate[c], nullptr);
        if (every_lane(searching[c])) {
          std::swap(taken[c], candidate[c]);
        } else {
          take_lanes(*taken[c], *candidate[c], searching[c]);
        }
        searching[c] &= ~(taken[c]->measure < p.measure);
        looking[c] = any_lane(searching[c]);
      }
      bool any_looking = false;
#pragma GCC unroll 2
      for (std::size_t c = 0; c < chains; ++c) any_looking = any_looking || looking[c];
      if (!any_looking) break;
    }
#pragma GCC unroll 2
    for (std::size_t c = 0; c < chains; ++c) {
      if (chains > 1 && !moving[c]) continue;
      if (every_lane(running[c])) {
        std::swap(current[c], taken[c]);
      } else {
        take_lanes(*current[c], *taken[c], running[c]);
      }
      steps[c] -= running[c];
    }
  }
#pragma GCC unroll 2
  for (std::size_t c = 0; c < chains; ++c) iterations[c] = steps[c];
}

}  // namespace

// Inlined into each entry point below, so that each compiles the whole
// solve for its instruction set.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void LadderFilter::step_lanes(LadderFilter* const* filters,
                                                                                     std::size_t count, const double* x,
                                                                                     LadderOutputs<double>* out) {
  // Lanes past `count` repeat the first filter; their results are not read.
  // The filters' quantities go into the lanes from registers, each filter's
  // fours in one vector, transposed.
  const std::size_t at[4] = {0, count > 1 ? 1u : 0u, count > 2 ? 2u : 0u, count > 3 ? 3u : 0u};
  const LadderFilter* const lanes[4] = {filters[at[0]], filters[at[1]], filters[at[2]], filters[at[3]]};
  const auto gather = [&](auto&& field) {
    return std::array<double, 4>{field(*lanes[0]), field(*lanes[1]), field(*lanes[2]), field(*lanes[3])};
  };
  LaneProblem problem;
  LaneWarm warm;
  Quad start[4];
  problem.x = Quad{x[at[0]], x[at[1]], x[at[2]], x[at[3]]};
  problem.g = quad_of(gather([](const LadderFilter& f) { return f.g_; }));
  problem.k = quad_of(gather([](const LadderFilter& f) { return f.k_; }));
  problem.b = quad_of(gather([](const LadderFilter& f) { return saturation_of(f.parameters_); }));
  lanes_of({&lanes[0]->s_, &lanes[1]->s_, &lanes[2]->s_, &lanes[3]->s_}, problem.s);
  lanes_of({&lanes[0]->y_, &lanes[1]->y_, &lanes[2]->y_, &lanes[3]->y_}, start);
  lanes_of({&lanes[0]->solved_.node, &lanes[1]->solved_.node, &lanes[2]->solved_.node, &lanes[3]->solved_.node},
           warm.node);
  lanes_of({&lanes[0]->solved_.tanh, &lanes[1]->solved_.tanh, &lanes[2]->solved_.tanh, &lanes[3]->solved_.tanh},
           warm.tanh);
  lanes_of({&lanes[0]->solved_.decay, &lanes[1]->solved_.decay, &lanes[2]->solved_.decay, &lanes[3]->solved_.decay},
           warm.decay);
  warm.valid = QuadMask{-std::int64_t{lanes[0]->solved_.wide_valid}, -std::int64_t{lanes[1]->solved_.wide_valid},
                        -std::int64_t{lanes[2]->solved_.wide_valid}, -std::int64_t{lanes[3]->solved_.wide_valid}};
  for (std::size_t i = 0; i < 3; ++i) {
    warm.difference[i] = quad_of(gather([i](const LadderFilter& f) { return f.solved_.difference[i]; }));
  }

  // The current point, the line search's candidate and the candidate each
  // lane takes; swapped rather than copied while every lane moves alike.
  LanePoint points[3];
  LanePoint* current[1] = {&points[0]};
  LanePoint* candidate[1] = {&points[1]};
  LanePoint* taken[1] = {&points[2]};
  problem.evaluate(start, *current[0], any_lane(warm.valid) ? &warm : nullptr);
  const Quad tolerance[1] = {{kBinary64Tolerance, kBinary64Tolerance, kBinary64Tolerance, kBinary64Tolerance}};
  QuadMask iterations[1];
  newton_chains<1>(&problem, tolerance, current, candidate, taken, iterations);
  const LanePoint* const solved_point = current[0];

  // Each lane's point ends its own filter's solve.
  for (std::size_t j = 0; j < count; ++j) {
    Point solved;
    for (std::size_t i = 0; i < 4; ++i) {
      solved.y[i] = solved_point->y[i][j];
      solved.r[i] = solved_point->r[i][j];
      solved.differences[i] = solved_point->differences[i][j];
    }
    for (std::size_t n = 0; n < 5; ++n) {
      solved.tanhs[n] = solved_point->tanhs[n][j];
      solved.decays[n] = solved_point->decays[n][j];
    }
    solved.measure = solved_point->measure[j];
    out[j] = taps_avx2(filters[j]->settle<LadderSolver::Binary64>(
        x[j], solved, static_cast<std::uint8_t>(iterations[0][j]), kBinary64Tolerance));
  }
}

[[gnu::target("avx2,fma"), gnu::flatten]] void LadderFilter::step_lanes_avx2(LadderFilter* const* filters,
                                                                             std::size_t count, const double* x,
                                                                             LadderOutputs<double>* out) {
  step_lanes(filters, count, x, out);
}

// The same operations in EVEX encodings: the same bits.
[[gnu::target("avx2,fma,avx512f,avx512vl"), gnu::flatten]] void LadderFilter::step_lanes_avx512(
    LadderFilter* const* filters, std::size_t count, const double* x, LadderOutputs<double>* out) {
  step_lanes(filters, count, x, out);
}

void LadderFilter::step_taps_group(std::span<LadderFilter* const> filters, std::span<const double> inputs,
                                   std::span<LadderOutputs<double>> outputs) {
  const std::size_t n = std::min({filters.size(), inputs.size(), outputs.size()});
  for (std::size_t first = 0; first < n; first += 4) {
    const std::size_t chunk = std::min<std::size_t>(4, n - first);
    std::array<LadderFilter*, 4> lanes{};
    std::array<double, 4> xs{};
    std::array<std::size_t, 4> at{};
    std::size_t count = 0;
    bool avx512 = true;
    for (std::size_t i = first; i < first + chunk; ++i) {
      LadderFilter& f = *filters[i];
      const double x = scaled_input(inputs[i], f.input_gain_);
      const double b = saturation_of(f.parameters_);
      if (f.avx2_ && b != 0.0) {
        lanes[count] = &f;
        xs[count] = x;
        at[count] = i;
        ++count;
        avx512 = avx512 && f.avx512_;
      } else {
        outputs[i] = f.avx2_ ? f.step_avx2(x) : f.taps(f.advance(x, LadderSolver::Binary64));
      }
    }
    if (count == 1) {
      outputs[at[0]] = lanes[0]->step_avx2(xs[0]);
    } else if (count > 1) {
      // When every filter of the chunk takes a lane, the lanes are the
      // chunk's filters in order and their taps go straight to the outputs.
      std::array<LadderOutputs<double>, 4> taps;
      LadderOutputs<double>* to = count == chunk ? &outputs[first] : taps.data();
      if (avx512) {
        step_lanes_avx512(lanes.data(), count, xs.data(), to);
      } else {
        step_lanes_avx2(lanes.data(), count, xs.data(), to);
      }
      if (count != chunk) {
        for (std::size_t j = 0; j < count; ++j) outputs[at[j]] = taps[j];
      }
    }
  }
}

namespace {

// The binary32 path's solve of four filters side by side, as LanePoint is
// for the binary64 one: lane j filter j's quantities, each lane the
// one-filter solve's operations in its order.
struct NarrowLanePoint {
  Quad y[4];
  Quad r[4];
  Quad measure;
  Quad tanhs[5];
};

// The stage outputs and their tanh where a filter keeps its last point
// (`valid` lanes).
struct NarrowLaneWarm {
  QuadMask valid;
  Quad node[4];
  Quad tanh[4];
  // Known to hold: every lane valid, and every stage output of the start
  // with the bits of its kept node (the nodes need not be compared).
  bool start_kept;
};

// to = where ? from : to, field by field.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void take_lanes(NarrowLanePoint& to, const NarrowLanePoint& from,
                                                                       const QuadMask& where) noexcept {
  const auto take = [&](Quad& a, const Quad& b) { a = where ? b : a; };
  for (std::size_t i = 0; i < 4; ++i) {
    take(to.y[i], from.y[i]);
    take(to.r[i], from.r[i]);
  }
  for (std::size_t i = 0; i < 5; ++i) take(to.tanhs[i], from.tanhs[i]);
  take(to.measure, from.measure);
}

struct NarrowLaneProblem {
  Quad x, g, k, b;
  Quad rest_of_b;  // 1 - b
  Quad s[4];

  // Problem::evaluate_narrow lane by lane. A lane of `warm` whose last
  // stage output has the bits of y[3] takes its kept tanh, as the
  // one-filter start does. The other stage outputs' tanh are the call's
  // (the one-filter start calls it for them); when every lane keeps a
  // stage output with the same bits, its kept tanh, which has the bits the
  // call gives (the same function of the same value), and no call.
  [[gnu::target("avx2,fma"), gnu::always_inline]] inline void evaluate(const Quad (&y)[4], NarrowLanePoint& p,
                                                                       const NarrowLaneWarm* warm) const noexcept {
    for (std::size_t i = 0; i < 4; ++i) p.y[i] = y[i];
    const Quad u = x - k * y[3];
    const Quad node[5] = {u, y[0], y[1], y[2], y[3]};
    // Node by node, each stage's residual as soon as its output node's
    // saturation is known (the same operations on each value, fewer values
    // held at once). The tanh are tanh_of_number's, tanh_of's bits but for
    // a NaN node; such a node makes its saturation b t + (1 - b) v that
    // NaN (quieted) whatever t, as with tanh_of's t, the same NaN, and a
    // residual NaN, so the NaN branch of the measure below puts tanh_of's
    // value back.
    Quad t = elementary::avx2::tanh_of_number(u);
    p.tanhs[0] = t;
    Quad sat_in = b * t + rest_of_b * u;
    Quad a[4];
#pragma GCC unroll 4
    for (std::size_t n = 1; n < 5; ++n) {
      if (warm == nullptr) {
        t = elementary::avx2::tanh_of_number(node[n]);
      } else {
        const QuadMask kept =
            warm->valid & (reinterpret_cast<QuadMask>(warm->node[n - 1]) == reinterpret_cast<QuadMask>(node[n]));
        if (warm->start_kept || every_lane(kept)) {
          t = warm->tanh[n - 1];
        } else {
          t = elementary::avx2::tanh_of_number(node[n]);
          if (n == 4 && any_lane(kept)) t = kept ? warm->tanh[n - 1] : t;
        }
      }
      p.tanhs[n] = t;
      const Quad sat_out = b * t + rest_of_b * node[n];
      const Quad r = node[n] - s[n - 1] - g * (sat_in - sat_out);
      p.r[n - 1] = r;
      a[n - 1] = magnitude_of(r);
      sat_in = sat_out;
    }
    // The measure: from 0, stage by stage, |r| where it is NaN or larger.
    // Without a NaN in a lane (its magnitudes' sum is a number: they are
    // +0 or more) that is their maximum, and equal magnitudes have the
    // same bits, so maxima in any order give it.
    const Quad total = (a[0] + a[1]) + (a[2] + a[3]);
    if (any_lane(total != total)) [[unlikely]] {
      Quad measure = {0.0, 0.0, 0.0, 0.0};
      for (std::size_t i = 0; i < 4; ++i) measure = ((a[i] != a[i]) | (a[i] > measure)) ? a[i] : measure;
      p.measure = measure;
      // A kept tanh of a NaN node is already that NaN quieted, which
      // nan_kept leaves.
      for (std::size_t n = 0; n < 5; ++n) p.tanhs[n] = elementary::avx2::nan_kept(p.tanhs[n], node[n]);
    } else {
      p.measure = _mm256_max_pd(_mm256_max_pd(a[0], a[1]), _mm256_max_pd(a[2], a[3]));
    }
  }

  // Problem::jacobian from the nodes' tanh, lane by lane; formed only for a
  // point a Newton step leaves.
  [[gnu::target("avx2,fma"), gnu::always_inline]] inline void jacobian(const NarrowLanePoint& p, Quad (&d)[4],
                                                                       Quad (&e)[3], Quad& c) const noexcept {
    Quad slope[5];
    for (std::size_t n = 0; n < 5; ++n) {
      const Quad t = p.tanhs[n];
      slope[n] = b * (1.0 - t * t) + rest_of_b;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      const Quad coupling = g * slope[i + 1];
      d[i] = 1.0 + coupling;
      if (i < 3) e[i] = coupling;
    }
    c = k * g * slope[0];
  }
};

}  // namespace

// Inlined into each entry point below, as step_lanes is: `chains` chains of
// four lanes, chain c the filters 4c to 4c + 3 (of `count`), one filter a
// lane. The filters' quantities go into the lanes from registers (a vector
// read back over narrower stores would wait for them), and the solve ends
// in the lanes too: each lane takes settle's and the taps' operations for
// its filter, and the taps' rounding to binary32 is transposed into the
// outputs. Over several epochs the filters' states, stage outputs and kept
// point stay in the lanes from one epoch to the next (the values the
// filters would store and load again), and go back into the filters after
// the last: epoch e reads chain c's inputs from x + e x_stride + 4c, or its
// inputs and coefficients from coefficients[c kMostRunEpochs + e], and
// writes its taps to out + e out_stride + 4c. Two chains take each phase of
// an epoch in turn, so that the one's dependent steps overlap the other's.
template <std::size_t chains>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void LadderFilter::step_narrow_lanes(
    LadderFilter* const* filters, std::size_t count, std::size_t epochs, const double* x, std::size_t x_stride,
    LadderOutputs<float>* out, std::size_t out_stride, const NarrowLaneCoefficients* coefficients) {
  static_assert(chains == 1 || chains == 2);
  NarrowLaneProblem lane_problem[chains];
  Quad tolerance[chains];
  // Per chain the current point, the line search's candidate and the
  // candidate each lane takes; swapped rather than copied while every lane
  // of the chain moves alike.
  NarrowLanePoint points[chains][3];
  NarrowLanePoint* current[chains];
  NarrowLanePoint* candidate[chains];
  NarrowLanePoint* taken[chains];
  std::size_t lanes_used[chains];
  std::size_t at[chains][4];
  NarrowLaneWarm warm[chains];
  Quad start[chains][4];
#pragma GCC unroll 2
  for (std::size_t c = 0; c < chains; ++c) {
    current[c] = &points[c][0];
    candidate[c] = &points[c][1];
    taken[c] = &points[c][2];
    lanes_used[c] = std::min<std::size_t>(4, count - 4 * c);
    // Lanes past the chain's filters repeat its first one; their results
    // are not read.
    const std::size_t used = lanes_used[c];
    at[c][0] = 0;
    at[c][1] = used > 1 ? 1u : 0u;
    at[c][2] = used > 2 ? 2u : 0u;
    at[c][3] = used > 3 ? 3u : 0u;
    LadderFilter* const* const chain = filters + 4 * c;
    const LadderFilter* const lanes[4] = {chain[at[c][0]], chain[at[c][1]], chain[at[c][2]], chain[at[c][3]]};
    const auto gather = [&](auto&& field) {
      return std::array<double, 4>{field(*lanes[0]), field(*lanes[1]), field(*lanes[2]), field(*lanes[3])};
    };
    NarrowLaneProblem& problem = lane_problem[c];
    problem.g = quad_of(gather([](const LadderFilter& f) { return f.g_; }));
    problem.k = quad_of(gather([](const LadderFilter& f) { return f.k_; }));
    problem.b = quad_of(gather([](const LadderFilter& f) { return saturation_of(f.parameters_); }));
    problem.rest_of_b = 1.0 - problem.b;
    // Each filter's four states, stage outputs and kept nodes and tanh in
    // one vector, transposed into the lanes.
    lanes_of({&lanes[0]->s_, &lanes[1]->s_, &lanes[2]->s_, &lanes[3]->s_}, problem.s);
    lanes_of({&lanes[0]->y_, &lanes[1]->y_, &lanes[2]->y_, &lanes[3]->y_}, start[c]);
    lanes_of({&lanes[0]->solved_.node, &lanes[1]->solved_.node, &lanes[2]->solved_.node, &lanes[3]->solved_.node},
             warm[c].node);
    lanes_of({&lanes[0]->solved_.tanh, &lanes[1]->solved_.tanh, &lanes[2]->solved_.tanh, &lanes[3]->solved_.tanh},
             warm[c].tanh);
    warm[c].start_kept = false;
    warm[c].valid = QuadMask{-std::int64_t{lanes[0]->solved_.valid}, -std::int64_t{lanes[1]->solved_.valid},
                             -std::int64_t{lanes[2]->solved_.valid}, -std::int64_t{lanes[3]->solved_.valid}};
  }
  for (std::size_t epoch = 0; epoch < epochs; ++epoch) {
#pragma GCC unroll 2
    for (std::size_t c = 0; c < chains; ++c) {
      NarrowLaneProblem& problem = lane_problem[c];
      if (coefficients != nullptr) {
        const NarrowLaneCoefficients& k = coefficients[c * kMostRunEpochs + epoch];
        problem.x = _mm256_loadu_pd(k.x);
        problem.g = _mm256_loadu_pd(k.g);
        problem.k = _mm256_loadu_pd(k.k);
        problem.b = _mm256_loadu_pd(k.b);
        problem.rest_of_b = 1.0 - problem.b;
      } else {
        const double* const xs = x + epoch * x_stride + 4 * c;
        problem.x = Quad{xs[at[c][0]], xs[at[c][1]], xs[at[c][2]], xs[at[c][3]]};
      }
      // std::max({|s1|, |s2|, |s3|, |s4|}) lane by lane: the first of the
      // largest.
      Quad state_max = magnitude_of(problem.s[0]);
      for (std::size_t i = 1; i < 4; ++i) {
        const Quad a = magnitude_of(problem.s[i]);
        state_max = state_max < a ? a : state_max;
      }
      tolerance[c] = (1.0 + state_max) * 1e-10;
      problem.evaluate(start[c], *current[c], any_lane(warm[c].valid) ? &warm[c] : nullptr);
    }
    QuadMask iterations[chains];
    newton_chains<chains>(lane_problem, tolerance, current, candidate, taken, iterations);

#pragma GCC unroll 2

    for (std::size_t c = 0; c < chains; ++c) {
      NarrowLaneProblem& problem = lane_problem[c];
      LadderFilter* const* const chain = filters + 4 * c;
      const NarrowLanePoint& solved = *current[c];
      // settle lane by lane: the guarded stage updates and the largest
      // residual (NaN-propagating, in the stages' order).
      const Quad bound = {kBound, kBound, kBound, kBound};
      const Quad zero = {0.0, 0.0, 0.0, 0.0};
      Quad next[4], y[4], ts[4], abs_y[4], abs_t[4];
      QuadMask guarded[4];
      // The largest residual is the point's measure, which its evaluation
      // took the same way.
      const Quad residual = solved.measure;
      for (std::size_t i = 0; i < 4; ++i) {
        ts[i] = 2.0 * solved.y[i] - problem.s[i];
        abs_y[i] = magnitude_of(solved.y[i]);
        abs_t[i] = magnitude_of(ts[i]);
        guarded[i] = ~((abs_y[i] <= bound) & (abs_t[i] <= bound));
      }
      const QuadMask unconverged = ~(residual <= tolerance[c]);
      const bool any_guarded = any_lane(guarded[0] | guarded[1] | guarded[2] | guarded[3]);
      // Whether the next start's stage outputs are the solved ones, bit for
      // bit: nothing guarded and nothing flushed.
      bool outputs_kept = false;
      if (any_guarded) {
        for (std::size_t i = 0; i < 4; ++i) {
          const Quad ys = solved.y[i];
          const Quad bounded_y = ys < -bound ? -bound : (bound < ys ? bound : ys);
          const Quad bounded_t = ts[i] < -bound ? -bound : (bound < ts[i] ? bound : ts[i]);
          const QuadMask keep_y = (abs_y[i] < kInf) & ~(abs_y[i] < kTiny);
          const QuadMask keep_t = (abs_t[i] < kInf) & ~(abs_t[i] < kTiny);
          y[i] = keep_y ? bounded_y : zero;
          next[i] = keep_t ? bounded_t : zero;
        }
      } else {
        // Every value within the bound (so finite): the clamps leave it,
        // and only the flush of tiny magnitudes to zero can act.
        const Quad tiny = {kTiny, kTiny, kTiny, kTiny};
        QuadMask flushed = {0, 0, 0, 0};
        for (std::size_t i = 0; i < 4; ++i) {
          const QuadMask flush = abs_y[i] < tiny;
          y[i] = flush ? zero : solved.y[i];
          next[i] = abs_t[i] < kTiny ? zero : ts[i];
          flushed |= flush;
        }
        outputs_kept = !any_lane(flushed);
      }
      // The counters epoch by epoch, and the lanes back into each filter's
      // four, one vector each, after the last epoch; before it, the next
      // epoch's lanes.
      const bool any_unconverged = any_lane(unconverged);
      if (any_guarded || any_unconverged) {
        for (std::size_t j = 0; j < lanes_used[c]; ++j) {
          LadderFilter& f = *chain[j];
          if (any_guarded) {
            for (std::size_t i = 0; i < 4; ++i) {
              if (guarded[i][j] != 0) filter::count(f.guard_count_);
            }
          }
          if (unconverged[j] != 0) filter::count(f.non_convergence_count_);
        }
      }
      if (epoch + 1 == epochs) {
        Quad kept_nodes[4] = {solved.y[0], solved.y[1], solved.y[2], solved.y[3]};
        Quad kept_tanh[4] = {solved.tanhs[1], solved.tanhs[2], solved.tanhs[3], solved.tanhs[4]};
        Quad states[4] = {next[0], next[1], next[2], next[3]};
        Quad outputs[4] = {y[0], y[1], y[2], y[3]};
        transpose(kept_nodes);
        transpose(kept_tanh);
        transpose(states);
        transpose(outputs);
        for (std::size_t j = 0; j < lanes_used[c]; ++j) {
          LadderFilter& f = *chain[j];
          _mm256_storeu_pd(f.solved_.node.data(), kept_nodes[j]);
          _mm256_storeu_pd(f.solved_.tanh.data(), kept_tanh[j]);
          f.solved_.valid = true;
          f.solved_.wide_valid = false;
          _mm256_storeu_pd(f.s_.data(), states[j]);
          _mm256_storeu_pd(f.y_.data(), outputs[j]);
          f.last_residual_ = residual[j];
          f.last_iterations_ = static_cast<std::uint8_t>(iterations[c][j]);
        }
      } else {
        for (std::size_t i = 0; i < 4; ++i) {
          problem.s[i] = next[i];
          warm[c].node[i] = solved.y[i];
          warm[c].tanh[i] = solved.tanhs[i + 1];
          start[c][i] = y[i];
        }
        warm[c].valid = QuadMask{-1, -1, -1, -1};
        warm[c].start_kept = outputs_kept;
      }

      // taps_avx2 and narrowed lane by lane, then each filter's ten taps
      // from its lane.
      const Quad u = problem.x - problem.k * y[3];
      Quad taps[10] = {y[0],
                       y[1],
                       y[2],
                       y[3],
                       u - y[0],
                       (u - (y[0] + y[0])) + y[1],
                       (3.0 * y[1] + (u - 3.0 * y[0])) - y[2],
                       ((6.0 * y[1] + (u - 4.0 * y[0])) - 4.0 * y[2]) + y[3],
                       (y[0] - y[1]) * 2.0,
                       ((y[1] - (y[2] + y[2])) + y[3]) * 4.0};
      // The four stage outputs are settled, finite and within the bound
      // already, which fit leaves as they are. Each other tap is a sum of
      // multiples of u and the stage outputs whose factors' magnitudes add
      // up to 16 at most (HP4 and BP4), so while their magnitudes sum below
      // kBound / 32 in every lane (a NaN sum is not below), every tap is
      // finite and within the bound too, and fit would leave it as it is.
      const Quad spread =
          ((magnitude_of(u) + magnitude_of(y[0])) + (magnitude_of(y[1]) + magnitude_of(y[2]))) + magnitude_of(y[3]);
      const Quad spread_limit = {kBound / 32.0, kBound / 32.0, kBound / 32.0, kBound / 32.0};
      const bool taps_within = every_lane(spread < spread_limit);
      __m128 narrow[10];
      for (std::size_t t = 0; t < 10; ++t) {
        if (t >= 4 && !taps_within) fit(taps[t]);
        narrow[t] = _mm256_cvtpd_ps(taps[t]);
      }
      _MM_TRANSPOSE4_PS(narrow[0], narrow[1], narrow[2], narrow[3]);
      _MM_TRANSPOSE4_PS(narrow[4], narrow[5], narrow[6], narrow[7]);
      const __m128 band_low = _mm_unpacklo_ps(narrow[8], narrow[9]);
      const __m128 band_high = _mm_unpackhi_ps(narrow[8], narrow[9]);
      const __m128 band[4] = {band_low, _mm_movehl_ps(band_low, band_low), band_high,
                              _mm_movehl_ps(band_high, band_high)};
      using Taps = LadderOutputs<float>;
      static_assert(offsetof(Taps, hp1) == 4 * sizeof(float) && offsetof(Taps, bp2) == 8 * sizeof(float) &&
                    sizeof(Taps) == 10 * sizeof(float));
      for (std::size_t j = 0; j < lanes_used[c]; ++j) {
        auto* to = reinterpret_cast<unsigned char*>(out + epoch * out_stride + 4 * c + j);
        std::memcpy(to + offsetof(Taps, lp1), &narrow[j], 4 * sizeof(float));
        std::memcpy(to + offsetof(Taps, hp1), &narrow[4 + j], 4 * sizeof(float));
        std::memcpy(to + offsetof(Taps, bp2), &band[j], 2 * sizeof(float));
      }
    }
  }
}

[[gnu::target("avx2,fma"), gnu::flatten]] void LadderFilter::step_narrow_lanes_avx2(
    LadderFilter* const* filters, std::size_t count, std::size_t epochs, const double* x, std::size_t x_stride,
    LadderOutputs<float>* out, std::size_t out_stride, const NarrowLaneCoefficients* coefficients) {
  step_narrow_lanes<1>(filters, count, epochs, x, x_stride, out, out_stride, coefficients);
}

// The same operations in EVEX encodings: the same bits.
[[gnu::target("avx2,fma,avx512f,avx512vl"), gnu::flatten]] void LadderFilter::step_narrow_lanes_avx512(
    LadderFilter* const* filters, std::size_t count, std::size_t epochs, const double* x, std::size_t x_stride,
    LadderOutputs<float>* out, std::size_t out_stride, const NarrowLaneCoefficients* coefficients) {
  step_narrow_lanes<1>(filters, count, epochs, x, x_stride, out, out_stride, coefficients);
}

[[gnu::target("avx2,fma"), gnu::flatten]] void LadderFilter::step_narrow_pairs_avx2(
    LadderFilter* const* filters, std::size_t count, std::size_t epochs, const double* x, std::size_t x_stride,
    LadderOutputs<float>* out, std::size_t out_stride, const NarrowLaneCoefficients* coefficients) {
  step_narrow_lanes<2>(filters, count, epochs, x, x_stride, out, out_stride, coefficients);
}

[[gnu::target("avx2,fma,avx512f,avx512vl"), gnu::flatten]] void LadderFilter::step_narrow_pairs_avx512(
    LadderFilter* const* filters, std::size_t count, std::size_t epochs, const double* x, std::size_t x_stride,
    LadderOutputs<float>* out, std::size_t out_stride, const NarrowLaneCoefficients* coefficients) {
  step_narrow_lanes<2>(filters, count, epochs, x, x_stride, out, out_stride, coefficients);
}

void LadderFilter::step_taps_group_f32(std::span<LadderFilter* const> filters, std::span<const float> inputs,
                                       std::span<LadderOutputs<float>> outputs) {
  const std::size_t n = std::min({filters.size(), inputs.size(), outputs.size()});
  for (std::size_t first = 0; first < n; first += kWidest) {
    const std::size_t chunk = std::min(kWidest, n - first);
    std::array<LadderFilter*, kWidest> lanes{};
    std::array<double, kWidest> xs{};
    std::array<std::size_t, kWidest> at{};
    std::size_t count = 0;
    bool avx512 = true;
    for (std::size_t i = first; i < first + chunk; ++i) {
      LadderFilter& f = *filters[i];
      const double x = scaled_input(static_cast<double>(inputs[i]), f.input_gain_);
      const double b = saturation_of(f.parameters_);
      if (f.avx2_ && b != 0.0) {
        lanes[count] = &f;
        xs[count] = x;
        at[count] = i;
        ++count;
        avx512 = avx512 && f.avx512_;
      } else {
        outputs[i] = f.avx2_ ? f.step_narrow_avx2(x) : narrowed(f.taps(f.advance(x, LadderSolver::Binary32Path)));
      }
    }
    if (count == 1) {
      outputs[at[0]] = lanes[0]->step_narrow_avx2(xs[0]);
    } else if (count > 1) {
      // Up to four lanes in one chain, more in two whose phases alternate.
      std::array<LadderOutputs<float>, kWidest> taps;
      LadderOutputs<float>* to = count == chunk ? &outputs[first] : taps.data();
      const auto solve = count > 4 ? (avx512 ? step_narrow_pairs_avx512 : step_narrow_pairs_avx2)
                                   : (avx512 ? step_narrow_lanes_avx512 : step_narrow_lanes_avx2);
      solve(lanes.data(), count, 1, xs.data(), 0, to, 0, nullptr);
      if (count != chunk) {
        for (std::size_t j = 0; j < count; ++j) outputs[at[j]] = taps[j];
      }
    }
  }
}

// scaled_input lane by lane: a value that is not finite is +0, the clamp
// to the bound as max then min (the value is a number by then, and where it
// meets a bound the two are equal), then the gain.
[[gnu::target("avx2,fma")]] void LadderFilter::fill_slots_avx2(LadderFilter* const* filters, const float* inputs,
                                                               const double* saturation,
                                                               NarrowLaneCoefficients& slots) {
  const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(inputs));
  const __m256d finite = _mm256_cmp_pd(magnitude_of(v), _mm256_set1_pd(kInf), _CMP_LT_OQ);
  const __m256d held =
      _mm256_min_pd(_mm256_max_pd(_mm256_and_pd(finite, v), _mm256_set1_pd(-kBound)), _mm256_set1_pd(kBound));
  const __m256d gain = _mm256_setr_pd(filters[0]->input_gain_, filters[1]->input_gain_, filters[2]->input_gain_,
                                      filters[3]->input_gain_);
  _mm256_storeu_pd(slots.x, _mm256_mul_pd(held, gain));
  _mm256_storeu_pd(slots.g, _mm256_setr_pd(filters[0]->g_, filters[1]->g_, filters[2]->g_, filters[3]->g_));
  _mm256_storeu_pd(slots.k, _mm256_setr_pd(filters[0]->k_, filters[1]->k_, filters[2]->k_, filters[3]->k_));
  _mm256_storeu_pd(slots.b, _mm256_loadu_pd(saturation));
}

void LadderFilter::step_taps_run_f32(std::span<LadderFilter* const> filters, std::size_t epochs,
                                     std::span<const std::array<float, 5>> requests, std::span<const bool> retune,
                                     std::span<const float> inputs, std::span<LadderOutputs<float>> outputs) {
  const std::size_t n = filters.size();
  QZ_CHECK(n <= kWidest && epochs <= kMostRunEpochs && requests.size() >= epochs * n && retune.size() >= epochs * n &&
               inputs.size() >= epochs * n && outputs.size() >= epochs * n,
           "ladder run of at most %zu filters and %zu epochs within its rows", kWidest, kMostRunEpochs);
  // The filters solved in lanes from the pending run's first epoch on:
  // their scaled inputs and coefficients epoch by epoch (each half's lanes
  // past its filters repeating its first), solved when the run ends, after
  // the other filters' steps of its epochs.
  std::array<LadderFilter*, kWidest> lanes{};
  std::array<std::size_t, kWidest> at{};
  std::size_t count = 0;
  bool avx512 = true;
  std::array<bool, kWidest> in_lanes{};
  // The lanes' coefficient slots, four to a half (none while fewer than two
  // filters are in lanes): slot 4h + j takes lane slot_lane[4h + j], the
  // half's first lane where the half has no j-th.
  std::size_t slots = 0;
  std::array<std::size_t, kWidest> slot_lane{};
  // The lower four lanes' epochs, then the upper four's.
  std::array<NarrowLaneCoefficients, 2 * kMostRunEpochs> coefficients;
  std::size_t pending = 0;
  std::size_t run_first = 0;
  // Each filter's saturation as its last request left it.
  std::array<double, kWidest> saturation{};
  // Whether every filter retuned in the epoch before.
  bool every_last = false;
  // Each filter's binary32 parameters and rate, once an epoch takes only
  // cutoffs.
  std::array<LadderParameters<float>*, kWidest> held_by{};
  std::array<double, kWidest> rates{};
  const auto solve_pending = [&] {
    if (pending == 0) return;
    std::array<LadderOutputs<float>, kWidest * kMostRunEpochs> taps;
    // Every filter a lane: the taps straight into the outputs.
    const bool direct = count == n;
    LadderOutputs<float>* to = direct ? outputs.data() + run_first * n : taps.data();
    const std::size_t stride = direct ? n : kWidest;
    const auto solve = count > 4 ? (avx512 ? step_narrow_pairs_avx512 : step_narrow_pairs_avx2)
                                 : (avx512 ? step_narrow_lanes_avx512 : step_narrow_lanes_avx2);
    solve(lanes.data(), count, pending, nullptr, 0, to, stride, coefficients.data());
    if (!direct) {
      for (std::size_t e = 0; e < pending; ++e) {
        for (std::size_t j = 0; j < count; ++j) outputs[(run_first + e) * n + at[j]] = taps[e * kWidest + j];
      }
    }
    pending = 0;
  };
  for (std::size_t e = 0; e < epochs; ++e) {
    // The epoch's requests, as its group step makes them: when every filter
    // retunes, the filters and their requests as they lie.
    std::size_t retuning = 0;
    if (n == kWidest) {
      // Eight flags as one word's bytes, each 0 or 1 (a bool's object
      // representation): the multiply sums them into the top byte.
      static_assert(sizeof(bool) == 1 && kWidest == sizeof(std::uint64_t));
      std::uint64_t flags;
      std::memcpy(&flags, retune.data() + e * n, sizeof flags);
      retuning = static_cast<std::size_t>((flags * 0x0101010101010101ull) >> 56);
    } else {
      for (std::size_t i = 0; i < n; ++i) retuning += retune[e * n + i] ? 1 : 0;
    }
    // Eight filters that all retuned last epoch, asked again for all but
    // their cutoffs with the same bits: only the cutoffs are taken, and the
    // saturations stay as they were.
    const bool cutoffs_only = n == kWidest && kRequestLanes && retuning == n && every_last &&
                              same_but_cutoffs_avx2(requests.data() + e * n, requests.data() + (e - 1) * n);
    every_last = retuning == n;
    if (cutoffs_only) {
      // Every filter holds binary32 parameters from the epoch before on,
      // where they stay while the run asks in binary32.
      if (held_by[0] == nullptr) {
        for (std::size_t i = 0; i < n; ++i) {
          held_by[i] = std::get_if<LadderParameters<float>>(&filters[i]->parameters_);
          rates[i] = filters[i]->sample_rate_;
        }
      }
      retune_cutoffs_eight_avx2(filters.data(), held_by.data(), rates.data(), requests.data() + e * n);
    } else if (retuning == n) {
      set_params_group_f32(filters, requests.subspan(e * n, n));
    } else if (retuning > 0) {
      std::array<LadderFilter*, kWidest> retuned;
      std::array<std::array<float, 5>, kWidest> changes;
      std::size_t changed = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (!retune[e * n + i]) continue;
        retuned[changed] = filters[i];
        changes[changed++] = requests[e * n + i];
      }
      set_params_group_f32(std::span(retuned).first(changed),
                           std::span<const std::array<float, 5>>(changes).first(changed));
    }
    // The filters the epoch's group step solves in lanes (only a request
    // can change them, through the saturation); a run goes on while they
    // stay the same.
    bool moved = e == 0;
    if (cutoffs_only) {
      // Each saturation held, as saturation[] has it from last epoch.
    } else if (n == kWidest && retuning == n) {
      // Every filter asked in binary32 this epoch, so each holds binary32
      // parameters: the loop below in SSE2 lanes, whether each saturation
      // is 0 before and after as two masks (the binary32 values convert to
      // binary64 exactly, so their comparisons with 0 agree).
      alignas(16) float held[kWidest];
      for (std::size_t i = 0; i < n; ++i)
        held[i] = std::get_if<LadderParameters<float>>(&filters[i]->parameters_)->saturation;
      const __m128 low = _mm_load_ps(held), high = _mm_load_ps(held + 4);
      const int now = _mm_movemask_ps(_mm_cmpneq_ps(low, _mm_setzero_ps())) |
                      (_mm_movemask_ps(_mm_cmpneq_ps(high, _mm_setzero_ps())) << 4);
      int then = 0;
      for (std::size_t i = 0; i < n; i += 2) {
        then |= _mm_movemask_pd(_mm_cmpneq_pd(_mm_loadu_pd(saturation.data() + i), _mm_setzero_pd())) << i;
      }
      moved = moved || now != then;
      _mm_storeu_pd(saturation.data(), _mm_cvtps_pd(low));
      _mm_storeu_pd(saturation.data() + 2, _mm_cvtps_pd(_mm_movehl_ps(low, low)));
      _mm_storeu_pd(saturation.data() + 4, _mm_cvtps_pd(high));
      _mm_storeu_pd(saturation.data() + 6, _mm_cvtps_pd(_mm_movehl_ps(high, high)));
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        if (e > 0 && !retune[e * n + i]) continue;
        const double b = saturation_of(filters[i]->parameters_);
        moved = moved | ((b != 0.0) != (saturation[i] != 0.0));
        saturation[i] = b;
      }
    }
    if (moved) {
      std::array<bool, kWidest> lane_now{};
      std::size_t lane_count = 0;
      for (std::size_t i = 0; i < n; ++i) {
        lane_now[i] = filters[i]->avx2_ && saturation[i] != 0.0;
        lane_count += lane_now[i] ? 1 : 0;
      }
      if (lane_count < 2) lane_now.fill(false);
      if (pending > 0 && lane_now != in_lanes) solve_pending();
      if (e == 0 || pending == 0) {
        in_lanes = lane_now;
        count = 0;
        avx512 = true;
        for (std::size_t i = 0; i < n; ++i) {
          if (!in_lanes[i]) continue;
          lanes[count] = filters[i];
          at[count++] = i;
          avx512 = avx512 && filters[i]->avx512_;
        }
        slots = count < 2 ? 0 : count > 4 ? 8 : 4;
        for (std::size_t slot = 0; slot < slots; ++slot) {
          const std::size_t used = std::min<std::size_t>(4, count - slot / 4 * 4);
          slot_lane[slot] = slot / 4 * 4 + (slot % 4 < used ? slot % 4 : 0);
        }
      }
    }
    if (pending == 0) run_first = e;
    for (std::size_t i = 0; i < n && count != n; ++i) {
      if (in_lanes[i]) continue;
      LadderFilter& f = *filters[i];
      const double x = scaled_input(static_cast<double>(inputs[e * n + i]), f.input_gain_);
      outputs[e * n + i] = f.avx2_ ? f.step_narrow_avx2(x) : narrowed(f.taps(f.advance(x, LadderSolver::Binary32Path)));
    }
    if (count < 2) continue;
    // Every filter a lane: each half's four slots are filters 4h to 4h + 3
    // in order, filled in lanes (the lanes' filters have AVX2).
    std::size_t slot = 0;
    if (count == n) {
      for (; slot + 4 <= slots && slot + 4 <= count; slot += 4) {
        fill_slots_avx2(lanes.data() + slot, inputs.data() + e * n + slot, saturation.data() + slot,
                        coefficients[slot / 4 * kMostRunEpochs + pending]);
      }
    }
    for (; slot < slots; ++slot) {
      NarrowLaneCoefficients& c = coefficients[slot / 4 * kMostRunEpochs + pending];
      const std::size_t lane = slot_lane[slot];
      const LadderFilter& f = *lanes[lane];
      const std::size_t j = slot % 4;
      c.x[j] = scaled_input(static_cast<double>(inputs[e * n + at[lane]]), f.input_gain_);
      c.g[j] = f.g_;
      c.k[j] = f.k_;
      c.b[j] = saturation[at[lane]];
    }
    ++pending;
  }
  solve_pending();
}

template <std::floating_point T>
LadderOutputs<T> LadderFilter::step_taps_as(T input) {
  constexpr LadderSolver solver = std::same_as<T, float> ? LadderSolver::Binary32Path : LadderSolver::Binary64;
  if constexpr (solver == LadderSolver::Binary64) {
    const double x = scaled_input(input, input_gain_);
    return avx2_ ? step_avx2(x) : taps(advance(x, solver));
  } else {
    const double x = scaled_input(static_cast<double>(input), input_gain_);
    return avx2_ ? step_narrow_avx2(x) : narrowed(taps(advance(x, solver)));
  }
}

template <std::floating_point T>
void LadderFilter::process(std::span<const T> input, std::span<LadderOutputs<T>> output) {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) output[i] = step_taps_as<T>(input[i]);
}

template LadderOutputs<float> LadderFilter::step_taps_as<float>(float);
template LadderOutputs<double> LadderFilter::step_taps_as<double>(double);
template void LadderFilter::process<float>(std::span<const float>, std::span<LadderOutputs<float>>);
template void LadderFilter::process<double>(std::span<const double>, std::span<LadderOutputs<double>>);

}  // namespace qz::filter
