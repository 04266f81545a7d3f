/*
 * Turns a block of 32 values into one output through four half-band stages and a final symmetric
 * FIR, once in binary64 and once in outward-rounded intervals. In both forms a stage pushes its
 * pairs, gathers a window that already includes them and fills b, which becomes the next stage's
 * input a; the last two values go through push_final. The rings carry history between blocks, so a
 * state needs its blocks in order. A stage fault leaves the state partly advanced, and
 * decimate_certified therefore works on copies.
 */
#include "synth-core/phase_reconstruction/decimation.hpp"

#include <cmath>

#include "base/check.hpp"
#include "dsp-core/enclosure/packed.hpp"

namespace qz::synth {

using dsp::RealInterval;
namespace iv = dsp::interval;

namespace {

constexpr RealInterval kZero{0.0, 0.0};

template <class T>
struct Gathered {
  std::array<T, 47> window{};  // 31 + m entries used
  std::array<T, 16> centres{};
};

// Pushes m (even, odd) pairs and gathers each lane's window and centre.
template <class T>
void push_and_gather(DecimatorStage<T>& s, std::span<const T> values, std::size_t m, Gathered<T>& g) noexcept {
  const std::uint64_t p0 = s.position;
  for (std::size_t p = 0; p < m; ++p) {
    const std::size_t i = static_cast<std::size_t>((p0 + 1 + p) % 64);
    s.ring[i] = s.ring[i + 64] = values[2 * p];
    s.centre[static_cast<std::size_t>((p0 + 1 + p) % 32)] = values[2 * p + 1];
  }
  s.position = (p0 + m) % 64;
  // Lane j takes the odd input 16 pairs before its own pair: slot p0 + 1 + j - 16, which is p0 +
  // 17 + j modulo 32. That is the middle of its even window, whose pairs j - 31 to j hold samples
  // 2j - 62 to 2j, while the centre is sample 2j - 31. With m at most 16, the slots just written
  // are not among those read.
  for (std::size_t j = 0; j < m; ++j) g.centres[j] = s.centre[static_cast<std::size_t>((p0 + 17 + j) % 32)];
  // The window ends at position + 64, the mirrored copy of the newest entry. For m = 16 on a new
  // state position becomes 16, first is 34, and the 47 entries run from 34 to 80, where 80 is the
  // copy of slot 16.
  const std::size_t first = static_cast<std::size_t>(s.position) + 34 - m;
  for (std::size_t k = 0; k < 31 + m; ++k) g.window[k] = s.ring[first + k];
}

double zero_if_non_finite(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

// One point stage of m lanes; the inputs are stored with non-finite values
// as 0.
void point_stage(DecimatorStage<double>& s, const dsp::DecimatorCoefficients& c, std::span<const double> in,
                 std::size_t m, std::span<double> out) noexcept {
  std::array<double, 32> clean{};
  // On the checked path this changes nothing, because the inputs and each stage's lanes have
  // already been tested.
  for (std::size_t i = 0; i < 2 * m; ++i) clean[i] = zero_if_non_finite(in[i]);
  Gathered<double> g;
  push_and_gather<double>(s, std::span<const double>(clean).first(2 * m), m, g);
  // Every kernel variant keeps these sums in this order, so the portable one
  // stands for all of them.
  dsp::Decimator::halfband_sum_scalar(c, g.window.data(), g.centres.data(), out.first(m));
}

template <class T>
std::span<const T, dsp::Decimator::kFirTaps> push_final(DecimatorState<T>& st, const T& a, const T& b) noexcept {
  const std::size_t p = static_cast<std::size_t>(st.final_position);
  const std::size_t i1 = (p + 1) % 256, i2 = (p + 2) % 256;
  st.final_ring[i1] = st.final_ring[i1 + 256] = a;
  st.final_ring[i2] = st.final_ring[i2 + 256] = b;
  st.final_position = (p + 2) % 256;
  // The slice ends at final_position + 256, the mirrored copy of b, so z[128] is the newest output
  // and z[0] the oldest. The last index stays below 512 because final_position is below 256.
  return std::span<const T, dsp::Decimator::kFirTaps>(st.final_ring.data() + st.final_position + 128,
                                                      dsp::Decimator::kFirTaps);
}

template <bool Checked>
std::expected<double, DecimationFault> point_decimate(DecimatorState<double>& state,
                                                      const dsp::DecimatorCoefficients& c,
                                                      std::span<const double, kDecimationBlock> values) noexcept {
  if constexpr (Checked) {
    for (std::size_t i = 0; i < kDecimationBlock; ++i) {
      // Returning before the first push leaves the state untouched on an input fault; a fault
      // found later leaves the stages up to and including the failing one advanced.
      if (!std::isfinite(values[i])) return std::unexpected(DecimationFault{DecimationStage::Input, i});
    }
  }
  std::array<double, 32> a{}, b{};
  std::copy(values.begin(), values.end(), a.begin());
  std::size_t m = 16;
  for (std::size_t s = 0; s < 4; ++s, m /= 2) {
    point_stage(state.stages[s], c, std::span<const double>(a).first(2 * m), m, std::span<double>(b).first(m));
    if constexpr (Checked) {
      for (std::size_t j = 0; j < m; ++j) {
        if (!std::isfinite(b[j])) {
          // Stage s maps to enumerator s + 1, so the order of DecimationStage after Input has to
          // follow the stages.
          return std::unexpected(DecimationFault{static_cast<DecimationStage>(s + 1), j});
        }
      }
    }
    a = b;
  }
  const auto z = push_final<double>(state, zero_if_non_finite(a[0]), zero_if_non_finite(a[1]));
  const double y = dsp::Decimator::symmetric_fir_129(c, z);
  if constexpr (Checked) {
    if (!std::isfinite(y)) return std::unexpected(DecimationFault{DecimationStage::FinalReturn, 0});
  }
  return y;
}

// An exact zero is passed over instead of added, so a sum of zeros stays [0, 0] and a lone term
// gains no extra outward step.
RealInterval accumulate(const RealInterval& acc, const RealInterval& t) noexcept {
  if (iv::is_zero(acc)) return t;
  if (iv::is_zero(t)) return acc;
  return iv::add(acc, t);
}

RealInterval half(const RealInterval& x) noexcept {
  if (iv::is_zero(x)) return x;
  const double p = 0.5 * x.lower, q = 0.5 * x.upper;
  if (p != p || q != q) return RealInterval::whole();
  return {iv::step_down(p < q ? p : q), iv::step_up(p < q ? q : p)};
}

RealInterval product(double c, const RealInterval& a) noexcept {
  if (std::isfinite(c) && iv::is_zero(a)) return kZero;
  // A negative coefficient swaps the ends: c = -0.5 and [1, 2] give p = -0.5 and q = -1, so the
  // result is [-1, -0.5] before the outward steps. Zero times infinity is NaN, which p != p
  // detects, and the answer becomes the whole line.
  const double p = c * a.lower, q = c * a.upper;
  if (p != p || q != q) return RealInterval::whole();
  return {iv::step_down(p < q ? p : q), iv::step_up(p < q ? q : p)};
}

}  // namespace

const dsp::DecimatorCoefficients& DecimatorHandle::coefficients() const noexcept {
  QZ_CHECK(shared && slot < shared->size(), "decimator slot %llu must name a coefficient entry",
           static_cast<unsigned long long>(slot));
  return (*shared)[static_cast<std::size_t>(slot)];
}

DecimatorHandle Decimator::new_handle(std::uint64_t slot, std::shared_ptr<const DecimatorCoefficientTable> shared) {
  DecimatorHandle h{slot, std::move(shared), std::make_unique<DecimatorState<double>>()};
  static_cast<void>(h.coefficients());
  return h;
}

std::unique_ptr<DecimatorState<RealInterval>> DecimatorBounds::new_boxed() {
  return std::make_unique<DecimatorState<RealInterval>>();
}

std::expected<double, DecimationFault> Decimator::decimate_checked(
    DecimatorState<double>& state, const dsp::DecimatorCoefficients& c,
    std::span<const double, kDecimationBlock> values) noexcept {
  return point_decimate<true>(state, c, values);
}

double Decimator::decimate(DecimatorState<double>& state, const dsp::DecimatorCoefficients& c,
                           std::span<const double, kDecimationBlock> values) noexcept {
  // The unchecked instantiation compiles out each error return, so the result holds a value and
  // can be dereferenced.
  return *point_decimate<false>(state, c, values);
}

std::expected<RealInterval, DecimationFault> DecimatorBounds::decimate(
    DecimatorState<RealInterval>& state, const dsp::DecimatorCoefficients& c,
    std::span<const RealInterval, kDecimationBlock> inputs) noexcept {
  for (std::size_t i = 0; i < kDecimationBlock; ++i) {
    if (!std::isfinite(inputs[i].lower) || !std::isfinite(inputs[i].upper)) {
      return std::unexpected(DecimationFault{DecimationStage::Input, i});
    }
  }
  const bool vector = c.avx2 != 0;
  std::array<RealInterval, 32> a{}, b{};
  std::copy(inputs.begin(), inputs.end(), a.begin());
  std::size_t m = 16;
  for (std::size_t s = 0; s < 4; ++s, m /= 2) {
    Gathered<RealInterval> g;
    push_and_gather<RealInterval>(state.stages[s], std::span<const RealInterval>(a).first(2 * m), m, g);
    std::array<RealInterval, 16> acc{};
    const std::span<RealInterval> lanes = std::span<RealInterval>(acc).first(m);
    // Coefficient k adds ck times (window[k + j] + window[31 - k + j]) to each lane j. For k = 0
    // and j = 15 the second index is 46, the last entry filled when m is 16.
    for (std::size_t k = 0; k < 16; ++k) {
      const double ck = c.halfband[k];
      if (ck == 0.0) continue;
      // The last stage forms its few terms inline, with the same rules.
      dsp::packed::evaluate_symmetric_at(vector && s < 3, ck, std::span<const RealInterval>(g.window).subspan(k, m),
                                         std::span<const RealInterval>(g.window).subspan(31 - k, m), lanes);
    }
    for (std::size_t j = 0; j < m; ++j) {
      b[j] = accumulate(acc[j], half(g.centres[j]));
      if (!iv::is_finite(b[j])) return std::unexpected(DecimationFault{static_cast<DecimationStage>(s + 1), j});
    }
    a = b;
  }
  const auto z = push_final<RealInterval>(state, a[0], a[1]);
  RealInterval y = kZero;
  for (std::size_t k = 0; k < 64; ++k) {
    const double dk = c.fir[k];
    if (dk == 0.0) continue;
    const RealInterval pair = iv::add_skip_zero(z[k], z[128 - k]);
    y = accumulate(y, product(dk, pair));
  }
  if (c.fir[64] != 0.0) y = accumulate(y, product(c.fir[64], z[64]));
  if (!iv::is_finite(y)) return std::unexpected(DecimationFault{DecimationStage::FinalReturn, 0});
  return y;
}

// On a fault out may hold a partly advanced copy, and fields not reached keep their earlier
// contents, so the states and sample are meaningful once ok is true. The point decimation goes
// first and is the one named when both would fail.
void Decimator::decimate_certified(const DecimatorHandle& point, const DecimatorState<RealInterval>& bounds,
                                   std::span<const double, kDecimationBlock> values,
                                   std::span<const RealInterval, kDecimationBlock> enclosures,
                                   CertifiedDecimation& out) noexcept {
  const dsp::DecimatorCoefficients& c = point.coefficients();
  out.ok = false;
  out.point_state = *point.state;
  const auto sample = decimate_checked(out.point_state, c, values);
  if (!sample) {
    out.decimator = 0;
    out.fault = sample.error();
    return;
  }
  out.interval_state = bounds;
  const auto enclosure = DecimatorBounds::decimate(out.interval_state, c, enclosures);
  if (!enclosure) {
    out.decimator = 1;
    out.fault = enclosure.error();
    return;
  }
  out.ok = true;
  out.sample = *sample;
  out.enclosure = *enclosure;
}

}  // namespace qz::synth
