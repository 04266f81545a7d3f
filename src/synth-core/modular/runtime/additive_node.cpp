#include "synth-core/modular/runtime/additive_node.hpp"

#include <emmintrin.h>  // SSE2 (the x86-64 baseline)

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <type_traits>
#include <vector>

#include "base/check.hpp"
#include "filter-core/elementary/sine.hpp"
#include "synth-core/modular/compile/source_assets.hpp"
#include "synth-core/modular/runtime/partial_kernels.hpp"
#include "synth-core/modular/runtime/spectral_kernels.hpp"
#include "synth-core/patch/shape.hpp"
#include "synth-core/kernels/phase/phase.hpp"

namespace qz::synth {

namespace {

[[gnu::always_inline]] inline double wrap(double v) noexcept { return partial_kernels::wrap_phase(v); }

std::size_t partials_with_controls(std::size_t partials, std::size_t controls) noexcept {
  return controls < 7 ? 0 : std::min(partials, (controls - 7) / 14);
}

// A contour in the middle of a curve stage into stage lane `lane` (its
// stage amount `amount`), and the stepped lane back into the contour.
void load_stage_lane(spectral_kernels::StageLanes& st, std::size_t lane, const ContourState& s, float amount) noexcept {
  st.accumulator[lane] = s.accumulator;
  st.compensation[lane] = s.compensation;
  st.c1[lane] = s.c1;
  st.c2[lane] = s.c2;
  st.start[lane] = s.start_level;
  st.span[lane] = s.target - s.start_level;
  st.amount[lane] = static_cast<double>(amount);
}

void keep_stage_lane(ContourState& s, const spectral_kernels::StageLanes& st, std::size_t lane) noexcept {
  s.accumulator = st.accumulator[lane];
  s.compensation = st.compensation[lane];
  s.level = st.level[lane];
}

}  // namespace

AdditivePartialAdapter AdditivePartialAdapter::make(std::uint64_t partials, float sample_rate,
                                                    std::span<const float> c) {
  QZ_CHECK(c.size() >= 7, "additive node controls");
  QZ_CHECK((c.size() - 7) / 14 >= partials, "compiled partial controls match storage layout");
  QZ_CHECK(partials <= kMaxPartials, "additive node of %llu partials", static_cast<unsigned long long>(partials));
  AdditivePartialAdapter a;
  a.partials.resize(partials);
  for (std::size_t k = 0; k < partials; ++k) {
    AdditivePartial& p = a.partials[k];
    p.raw = ContourSettings::from_controls(c.subspan(7 + 14 * k + 4, 9));
    p.contour = ContourState::make(sample_rate, p.raw);
  }
  reset(a, c[5], c);
  return a;
}

void AdditivePartialAdapter::reset(AdditivePartialAdapter& a, float start_phase, std::span<const float> c) noexcept {
  catch_up(a);
  const std::size_t n = partials_with_controls(a.partials.size(), c.size());
  for (std::size_t k = 0; k < n; ++k) {
    a.partials[k].phase = wrap(static_cast<double>(c[7 + 14 * k]) * static_cast<double>(start_phase));
  }
}

namespace {

// The envelope factor of a contour level for `amount`.
[[gnu::always_inline]] inline double envelope_factor(double amount, double level) noexcept {
  return amount != 0.0 ? 1.0 - amount + amount * static_cast<double>(static_cast<float>(level)) : 1.0;
}

// One partial's contour for this sample with its controls as configured:
// started on a rising gate (from level 0 when `reset` asks), released on a
// falling one, then stepped.
[[gnu::always_inline]] inline void gate_and_step(AdditivePartial& p, bool gate, float reset) noexcept {
  if (gate && !p.gate_latch) {
    if (reset >= 0.5f) p.contour.level = 0.0;
    p.contour.start_delay(p.contour.level);
    p.contour.retime_shared(nullptr);
  } else if (!gate && p.gate_latch && p.contour.stage != ContourStage::Idle &&
             p.contour.stage != ContourStage::Release) {
    p.contour.start_release();
  }
  p.gate_latch = gate;
  p.contour.step_curve();
}

// Whether the nine contour controls at `b + 4` hold the configured bits
// (one compare of the floats' bytes).
[[gnu::always_inline]] inline bool contour_unchanged(const AdditivePartial& p, std::span<const float> c,
                                                     std::size_t b) noexcept {
  static_assert(sizeof(ContourSettings) == 9 * sizeof(float));
  return std::memcmp(c.data() + b + 4, &p.raw, sizeof(ContourSettings)) == 0;
}

// One partial's contour for this sample: reconfigured when asked and its
// controls changed, then gated and stepped. Returns the envelope factor for
// `amount`.
[[gnu::always_inline]] inline double step_contour(AdditivePartial& p, std::span<const float> c, std::size_t b,
                                                  bool gate, bool program, double amount) noexcept {
  // The comparison runs for every partial and sample, in place.
  if (program && !contour_unchanged(p, c, b)) {
    const ContourSettings raw = ContourSettings::from_controls(c.subspan(b + 4, 9));
    p.raw = raw;
    p.contour.configure_shared(nullptr, raw);
  }
  gate_and_step(p, gate, c[b + 13]);
  return envelope_factor(amount, p.contour.level);
}

// A sample's partial terms (every partial of a node fits) gathered for one
// run of the sine (four at a time on a vector member), then added to the
// sum in partial order, as the run form adds each epoch's. A term is envelope * ((gain * sin) * fade),
// or with a cosine gain envelope * ((cos_gain * cos + gain * sin) * fade).
struct SineTerms {
  static constexpr std::size_t kCapacity = kMaxPartials;
  // Left uninitialised: one set is made per sample, and only the first
  // `size` terms are read.
  std::array<double, kCapacity> angle;
  std::array<double, kCapacity> envelope;
  std::array<double, kCapacity> gain;
  std::array<double, kCapacity> cos_gain;
  std::array<double, kCapacity> fade;
  std::size_t size = 0;

  [[gnu::always_inline]] void add(double theta, double env, double g, double f, double cg = 0.0) noexcept {
    angle[size] = theta;
    envelope[size] = env;
    gain[size] = g;
    cos_gain[size] = cg;
    fade[size] = f;
    ++size;
  }
};

[[gnu::always_inline]] inline void add_sines(SineTerms& t, double& sum) noexcept {
  // A few terms (one padded vector on a vector member) one at a time, each
  // sine added as it comes (not stored and read back as a pair).
  if (t.size < 4) {
    for (std::size_t j = 0; j < t.size; ++j) {
      const double s = filter::elementary::sine(t.angle[j]);
      sum += t.envelope[j] * (t.gain[j] * s * t.fade[j]);
    }
    t.size = 0;
    return;
  }
  std::array<double, SineTerms::kCapacity> s;
  filter::elementary::sine_run(std::span(t.angle).first(t.size), std::span(s).first(t.size));
  for (std::size_t j = 0; j < t.size; ++j) sum += t.envelope[j] * (t.gain[j] * s[j] * t.fade[j]);
  t.size = 0;
}

void add_sine_cosines(SineTerms& t, double& sum) noexcept {
  std::array<double, SineTerms::kCapacity> s, c;
  filter::elementary::sine_cosine_run(std::span(t.angle).first(t.size), std::span(s).first(t.size),
                                      std::span(c).first(t.size));
  for (std::size_t j = 0; j < t.size; ++j)
    sum += t.envelope[j] * ((t.cos_gain[j] * c[j] + t.gain[j] * s[j]) * t.fade[j]);
  t.size = 0;
}

// The fade of a partial by its cycles per sample: 0 from 0.45 on.
double nyquist_fade(double u) noexcept {
  const double v = std::abs(u);
  if (v <= 0.4) return 1.0;
  if (v >= 0.45) return 0.0;
  const double x = (0.45 - v) / 0.05;
  return x * x * (3.0 - 2.0 * x);
}

}  // namespace

SpectralBankAdapter SpectralBankAdapter::make(std::uint64_t partials, float sample_rate, std::span<const float> c,
                                              bool cartesian) {
  QZ_CHECK(c.size() >= 11, "spectral morph node controls");
  QZ_CHECK((c.size() - 11) / 14 >= partials, "compiled partial controls match storage layout");
  QZ_CHECK(partials <= kMaxPartials, "spectral morph node of %llu partials", static_cast<unsigned long long>(partials));
  SpectralBankAdapter a;
  a.partials.resize(partials);
  for (std::size_t k = 0; k < partials; ++k) {
    AdditivePartial& p = a.partials[k];
    p.raw = ContourSettings::from_controls(c.subspan(11 + 14 * k + 4, 9));
    p.contour = ContourState::make(sample_rate, p.raw);
  }
  a.start_phase = c[5];
  a.cartesian = cartesian;
  return a;
}

float SpectralBankAdapter::process(SpectralBankAdapter& a, std::span<const float> in, std::span<const float> c,
                                   float sample_rate, bool program) noexcept {
  QZ_CHECK(c.size() >= 11 && in.size() >= 6, "spectral morph node ports");
  QZ_CHECK(a.bank != nullptr, "spectral morph node bound to its prepared bank");
  const double morph =
      std::clamp(static_cast<double>(c[7]) + static_cast<double>(c[8]) * static_cast<double>(in[5]), 0.0, 1.0);
  const double position = static_cast<double>(c[10]) * morph + static_cast<double>(c[9]) * (1.0 - morph);
  const PreparedSpectrum::FramePair pair = a.bank->frame_at(position);
  const double w = pair.fraction;
  const auto blend = [w](double first, double second) {
    return w == 0.0 ? first : w == 1.0 ? second : (1.0 - w) * first + w * second;
  };
  std::size_t n = std::min(a.partials.size(), (c.size() - 11) / 14);
  QZ_CHECK(pair.first.size() >= n && pair.second.size() >= n, "compiled spectral bank matches partial controls");
  if (a.restart_pending) {
    for (std::size_t k = 0; k < n; ++k) {
      const double ratio = blend(pair.first[k].ratio, pair.second[k].ratio);
      a.partials[k].phase = wrap(static_cast<double>(c[11 + 14 * k]) * ratio * static_cast<double>(a.start_phase));
    }
    a.restart_pending = false;
  }
  const double f = static_cast<double>(tuning::key_frequency(a.tuning, in, c));
  const double pm = static_cast<double>(c[4]) * static_cast<double>(in[3]);
  const bool gate = in[4] >= 0.5f;
  const double rate = static_cast<double>(sample_rate);
  double sum = 0.0;
  SineTerms terms;
  for (std::size_t k = 0; k < n; ++k) {
    AdditivePartial& p = a.partials[k];
    const std::size_t b = 11 + 14 * k;
    const PreparedPartial& x = pair.first[k];
    const PreparedPartial& y = pair.second[k];
    const double m = static_cast<double>(c[b]);
    const double g = static_cast<double>(c[b + 1]);
    const double offset = static_cast<double>(c[b + 2]);
    const double ratio = blend(x.ratio, y.ratio);
    const double u = m * ratio * f / rate;
    const double phi = p.phase;
    p.phase = wrap(phi + u);
    const double envelope = step_contour(p, c, b, gate, program, static_cast<double>(c[b + 3]));
    const double fade = nyquist_fade(u);
    if (fade == 0.0) continue;
    const double theta_base = m * ratio * pm;
    if (a.cartesian) {
      const double wc = blend(x.level_cos, y.level_cos) * g;
      const double ws = blend(x.level_sin, y.level_sin) * g;
      if (wc == 0.0 && ws == 0.0) continue;
      terms.add(theta_base + 2.0 * std::numbers::pi * (phi + offset), envelope, ws, fade, wc);
    } else {
      const double amplitude = blend(x.level, y.level) * g;
      if (amplitude == 0.0) continue;
      const double frame_phase = w == 0.0   ? x.phase_fraction
                                 : w == 1.0 ? y.phase_fraction
                                            : x.phase_fraction + w * x.phase_step;
      terms.add(theta_base + 2.0 * std::numbers::pi * (phi + (frame_phase + offset)), envelope, amplitude, fade);
    }
  }
  a.cartesian ? add_sine_cosines(terms, sum) : add_sines(terms, sum);
  return static_cast<float>(static_cast<double>(c[3]) * sum);
}

namespace {

void step_lagging(AdditivePartial& p, const PartialLag& lag, std::size_t k, std::size_t to) noexcept;

// The consecutive lagging partials from the lowest one of `mask`.
struct LagSpan {
  std::size_t first = 0;
  std::size_t count = 0;
  std::uint64_t bits = 0;
};

static_assert(kMaxPartials <= 64, "one bit per lagging partial");

LagSpan lowest_span(std::uint64_t mask) noexcept {
  const auto first = static_cast<std::size_t>(std::countr_zero(mask));
  const auto count = static_cast<std::size_t>(std::countr_one(mask >> first));
  return {first, count, count == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << count) - 1) << first};
}

// Whether partial k's controls still hold its lag: the ratio, level,
// contour and reset-level bits as it lags with (phase offset and envelope
// amount do not move its state).
bool lag_holds(const PartialLag& lag, std::span<const float> c, std::size_t k) noexcept {
  const float* now = c.data() + 7 + PartialLag::kControls * k;
  const float* then = lag.controls.data() + PartialLag::kControls * k;
  return std::memcmp(now, then, 2 * sizeof(float)) == 0 && std::memcmp(now + 4, then + 4, 10 * sizeof(float)) == 0;
}

}  // namespace

namespace {

// Appends one sample to the lag (stepping the lagging partials first when
// it is full or the rate changed); returns its place. A full lag steps every
// lagging partial; they lag on from this sample with the controls they
// lagged with, as they would lag again here.
std::size_t push_lag(AdditivePartialAdapter& a, float f, bool gate, double rate) noexcept {
  PartialLag& lag = a.lag;
  if (lag.size == kPartialLag && lag.rate == rate) {
    const std::uint64_t lagging = lag.lagging;
    AdditivePartialAdapter::catch_up(a);
    lag.lagging = lagging;
    for (std::uint64_t mask = lagging; mask != 0; mask &= mask - 1) {
      a.partials[static_cast<std::size_t>(std::countr_zero(mask))].lag_from = 0;
    }
  } else if (lag.size == kPartialLag || (lag.size > 0 && lag.rate != rate)) {
    AdditivePartialAdapter::catch_up(a);
  }
  const std::size_t now = lag.size++;
  lag.frequency[now] = f;
  lag.gate[now] = gate;
  if (now > 0 && gate != lag.gate[now - 1]) lag.last_edge = now;
  lag.rate = rate;
  return now;
}

// One sample's partials as `process` steps them, their terms added to
// `terms`; returns the node's level control. The lagging partials of
// `settled` have controls known to hold their bits since the sample
// before, so they still hold their lag without a comparison; the partials
// of `configured` have contour controls known to hold the bits they were
// configured with, so `program` compares them no more.
template <class Terms>
double step_sample(AdditivePartialAdapter& a, std::span<const float> in, std::span<const float> c, float sample_rate,
                   bool program, std::uint64_t settled, std::uint64_t configured, Terms& terms) noexcept {
  QZ_CHECK(c.size() >= 7 && in.size() >= 5, "additive node ports");
  const float key = tuning::key_frequency(a.tuning, in, c);
  const double f = static_cast<double>(key);
  const double pm = static_cast<double>(c[4]) * static_cast<double>(in[3]);
  const bool gate = in[4] >= 0.5f;
  const std::size_t n = partials_with_controls(a.partials.size(), c.size());
  const double rate = static_cast<double>(sample_rate);
  // A silent partial (level 0) adds nothing to the sum: while its controls
  // stand still it lags, and is stepped later over the samples it missed.
  PartialLag& lag = a.lag;
  const std::size_t now = push_lag(a, key, gate, rate);
  constexpr std::size_t kBlock = PartialLag::kControls;
  // Lagging partials whose controls moved catch up and render this sample;
  // consecutive ones are compared at once.
  for (std::uint64_t mask = lag.lagging & ~settled; mask != 0;) {
    const LagSpan span = lowest_span(mask);
    mask &= ~span.bits;
    if (partial_kernels::same_words(c.data() + 7 + kBlock * span.first, lag.controls.data() + kBlock * span.first,
                                    kBlock * span.count)) {
      continue;
    }
    for (std::size_t k = span.first; k < span.first + span.count; ++k) {
      if (lag_holds(lag, c, k)) {
        std::memcpy(lag.controls.data() + kBlock * k + 2, c.data() + 7 + kBlock * k + 2, 2 * sizeof(float));
      } else {
        step_lagging(a.partials[k], lag, k, now);
        lag.lagging &= ~(std::uint64_t{1} << k);
      }
    }
  }
  const std::uint64_t all = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  for (std::uint64_t todo = all & ~lag.lagging; todo != 0; todo &= todo - 1) {
    const auto k = static_cast<std::size_t>(std::countr_zero(todo));
    AdditivePartial& p = a.partials[k];
    const std::size_t b = 7 + kBlock * k;
    if (c[b + 1] == 0.0f && contour_unchanged(p, c, b)) {
      lag.lagging |= std::uint64_t{1} << k;
      p.lag_from = static_cast<std::uint8_t>(now);
      std::memcpy(lag.controls.data() + kBlock * k, c.data() + b, kBlock * sizeof(float));
      continue;
    }
    const double r = static_cast<double>(c[b]);
    const double level = static_cast<double>(c[b + 1]);
    const double offset = static_cast<double>(c[b + 2]);
    const double amount = static_cast<double>(c[b + 3]);
    const double u = f * r / rate;
    const double phi = p.phase;
    p.phase = wrap(phi + u);
    const double envelope = step_contour(p, c, b, gate, program && ((configured >> k) & 1u) == 0, amount);
    const double v = std::abs(u);
    double fade = 1.0;
    if (v >= 0.45) {
      continue;
    } else if (v > 0.4) {
      const double x = (0.45 - v) / 0.05;
      fade = x * x * (3.0 - 2.0 * x);
    }
    if (level != 0.0 && fade != 0.0) terms.add(r * pm + 2.0 * std::numbers::pi * (phi + offset), envelope, level, fade);
  }
  return static_cast<double>(c[3]);
}

// One sample as `process` renders it.
float render_sample(AdditivePartialAdapter& a, std::span<const float> in, std::span<const float> c, float sample_rate,
                    bool program, std::uint64_t settled) noexcept {
  SineTerms terms;
  const double level = step_sample(a, in, c, sample_rate, program, settled, 0, terms);
  double sum = 0.0;
  add_sines(terms, sum);
  return static_cast<float>(level * sum);
}

// Samples of a run rendered one at a time whose sines are taken later, all
// in one call, then each sample's terms added in partial order: the sines
// of one sample no longer wait on those of the one before. Holds at least
// one sample of every partial.
class DeferredSamples {
 public:
  static constexpr std::size_t kCapacity = 4 * kMaxPartials;

  // Left uninitialised: only the terms and samples added are read.
  DeferredSamples() noexcept {}

  // Epoch e of `out` as render_sample renders it (out is written by
  // finish, or by an earlier add that runs out of room).
  void add(AdditivePartialAdapter& a, std::span<const float> in, std::span<const float> c, float sample_rate,
           bool program, std::uint64_t settled, std::uint64_t configured, std::size_t e,
           std::span<float> out) noexcept {
    if (size_ + a.partials.size() > kCapacity || samples_ == kPartialRun) finish(out);
    level_[samples_] = step_sample(a, in, c, sample_rate, program, settled, configured, *this);
    epoch_[samples_] = static_cast<std::uint8_t>(e);
    end_[samples_] = static_cast<std::uint16_t>(size_);
    ++samples_;
  }

  // The samples added so far written to `out`.
  void finish(std::span<float> out) noexcept {
    const std::span<double> angles = std::span(angle_).first(size_);
    filter::elementary::sine_run(angles, angles);
    std::size_t j = 0;
    for (std::size_t s = 0; s < samples_; ++s) {
      double sum = 0.0;
      for (; j < end_[s]; ++j) sum += envelope_[j] * (gain_[j] * angle_[j] * fade_[j]);
      out[epoch_[s]] = static_cast<float>(level_[s] * sum);
    }
    size_ = 0;
    samples_ = 0;
  }

  // A term of the sample being stepped.
  [[gnu::always_inline]] void add(double theta, double env, double g, double f) noexcept {
    angle_[size_] = theta;
    envelope_[size_] = env;
    gain_[size_] = g;
    fade_[size_] = f;
    ++size_;
  }

 private:
  std::array<double, kCapacity> angle_, envelope_, gain_, fade_;
  std::array<double, kPartialRun> level_;
  std::array<std::uint16_t, kPartialRun> end_;
  std::array<std::uint8_t, kPartialRun> epoch_;
  std::size_t size_ = 0, samples_ = 0;
};

static_assert(kPartialRun <= 256 && DeferredSamples::kCapacity < 65536, "epochs and term ends fit their fields");

}  // namespace

float AdditivePartialAdapter::process(AdditivePartialAdapter& a, std::span<const float> in, std::span<const float> c,
                                      float sample_rate, bool program) noexcept {
  return render_sample(a, in, c, sample_rate, program, 0);
}

namespace {

// The values every partial reads for each epoch of a run; the binary64
// rows are left uninitialised (a run fills the epochs it reads).
struct RunDrive {
  std::array<double, kPartialRun> frequency;
  std::array<double, kPartialRun> modulation;
  std::array<bool, kPartialRun> gate{};
  std::array<double, kPartialRun> sum;
  bool gate_held = true;  // the gate the same through the run
};

static_assert(sizeof(bool) == 1, "a gate a byte");

// Each epoch's phase modulation (`index` x input 3) and gate (input 4 at
// least 0.5) from inputs `stride` apart, four epochs a step in the baseline
// vector lanes; d.gate_held as the gates leave it. Clears the sums.
void drive_inputs(RunDrive& d, const float* in, std::size_t stride, double index, std::size_t epochs) noexcept {
  const __m128d by = _mm_set1_pd(index);
  const __m128 half = _mm_set1_ps(0.5f);
  const auto four = [stride](const float* x) { return _mm_setr_ps(x[0], x[stride], x[2 * stride], x[3 * stride]); };
  unsigned on = 0, off = 0;  // bit k: a gate of lane k on, off
  std::size_t e = 0;
  for (; e + 4 <= epochs; e += 4) {
    const float* x = in + e * stride;
    const __m128 m = four(x + 3);
    _mm_storeu_pd(d.modulation.data() + e, _mm_mul_pd(by, _mm_cvtps_pd(m)));
    _mm_storeu_pd(d.modulation.data() + e + 2, _mm_mul_pd(by, _mm_cvtps_pd(_mm_movehl_ps(m, m))));
    // (A NaN gate input is off.)
    const auto bits = static_cast<unsigned>(_mm_movemask_ps(_mm_cmpge_ps(four(x + 4), half)));
    // Bit k to byte k, each a bool.
    const std::uint32_t bytes = (bits * 0x00204081u) & 0x01010101u;
    std::memcpy(d.gate.data() + e, &bytes, sizeof bytes);
    on |= bits;
    off |= ~bits & 0xFu;
  }
  for (; e < epochs; ++e) {
    const float* x = in + e * stride;
    d.modulation[e] = index * static_cast<double>(x[3]);
    d.gate[e] = x[4] >= 0.5f;
    on |= d.gate[e] ? 1u : 0u;
    off |= d.gate[e] ? 0u : 1u;
  }
  d.gate_held = on == 0 || off == 0;
  std::fill_n(d.sum.begin(), epochs, 0.0);
}

void drive_run(RunDrive& d, TuningCache& cache, std::span<const float> in, std::size_t stride, std::span<const float> c,
               std::size_t epochs) noexcept {
  // Each epoch's key frequency as key_frequency gives it, the run's at once.
  std::array<float, kPartialRun> keys;
  tuning::key_frequencies(cache, in, stride, c, std::span(keys).first(epochs));
  for (std::size_t e = 0; e < epochs; ++e) d.frequency[e] = static_cast<double>(keys[e]);
  drive_inputs(d, in.data(), stride, static_cast<double>(c[4]), epochs);
}

// Whether a partial's contour stands still through a run of gates (idle or
// sustaining under a gate that holds its latch): each step leaves it as it
// is, and its envelope factor is the one of its level throughout.
[[gnu::always_inline]] inline bool stands_still(const AdditivePartial& p, std::span<const bool> gates,
                                                bool gate_held) noexcept {
  const ContourStage stage = p.contour.stage;
  return !gates.empty() && gate_held && gates[0] == p.gate_latch &&
         (stage == ContourStage::Idle || stage == ContourStage::Sustain);
}

// Whether a contour stage moves its level along a curve toward a target.
[[gnu::always_inline]] inline bool curve_stage(ContourStage stage) noexcept {
  return stage == ContourStage::Attack || stage == ContourStage::Decay || stage == ContourStage::Release;
}

// Whether a run of `epochs` steps under a gate that holds the latch ends
// no stage of the contour: each step is then the stage's recurrence.
[[gnu::always_inline]] inline bool within_stage(const ContourState& s, std::size_t epochs) noexcept {
  return s.elapsed < s.length && s.length - s.elapsed > epochs;
}

// A partial's contour over a run of gates with its controls as configured
// (`gate_held`: the gate the same through the run); with `Envelope`, each
// sample's envelope factor for `amount`. The same operations per sample as
// gate_and_step.
template <bool Envelope>
[[gnu::always_inline]] inline void step_contour_run(AdditivePartial& p, std::span<const bool> gates, bool gate_held,
                                                    float reset, double amount, std::span<double> envelope) noexcept {
  const std::size_t epochs = gates.size();
  ContourState& s = p.contour;
  // A gate that holds the partial's latch through the run leaves each step
  // the curve step alone; one that ends no stage within the run is the
  // stage's recurrence, stepped here in locals.
  const bool held = epochs > 0 && gate_held && gates[0] == p.gate_latch;
  if (stands_still(p, gates, gate_held)) {
    if constexpr (Envelope) std::fill(envelope.begin(), envelope.end(), envelope_factor(amount, s.level));
    return;
  }
  if (held && within_stage(s, epochs)) {
    s.elapsed += epochs;
    if (curve_stage(s.stage)) {
      double accumulator = s.accumulator, compensation = s.compensation, t = accumulator;
      const double c1 = s.c1, c2 = s.c2, start = s.start_level, span = s.target - s.start_level;
      for (std::size_t e = 0; e < epochs; ++e) {
        const double y = c1 * accumulator + c2 - compensation;
        t = accumulator + y;
        compensation = (t - accumulator) - y;
        accumulator = t;
        if constexpr (Envelope) envelope[e] = envelope_factor(amount, std::clamp(t, 0.0, 1.0) * span + start);
      }
      s.accumulator = accumulator;
      s.compensation = compensation;
      s.level = std::clamp(t, 0.0, 1.0) * span + start;
    } else if constexpr (Envelope) {
      std::fill(envelope.begin(), envelope.end(), envelope_factor(amount, s.level));
    }
    return;
  }
  for (std::size_t e = 0; e < epochs; ++e) {
    gate_and_step(p, gates[e], reset);
    if constexpr (Envelope) envelope[e] = envelope_factor(amount, s.level);
  }
}

// A lagging partial's phase over the lag's samples [lag_from, to) with the
// ratio it lags with: the phase steps of the sample-by-sample render.
void step_lagging_phase(AdditivePartial& p, const PartialLag& lag, std::size_t k, std::size_t to) noexcept {
  const double r = static_cast<double>(lag.controls[PartialLag::kControls * k]);
  double phase = p.phase;
  for (std::size_t e = p.lag_from; e < to; ++e) {
    const double u = static_cast<double>(lag.frequency[e]) * r / lag.rate;
    phase = wrap(phase + u);
  }
  p.phase = phase;
}

// Its contour over those samples as a run (its controls stood still), with
// the reset level it lags with.
void step_lagging_contour(AdditivePartial& p, const PartialLag& lag, std::size_t k, std::size_t to) noexcept {
  const std::size_t from = p.lag_from;
  // The gate the same through the samples when it changed at none after
  // the first.
  const bool held = lag.last_edge <= from;
  step_contour_run<false>(p, std::span(lag.gate).subspan(from, to - from), held,
                          lag.controls[PartialLag::kControls * k + 13], 0.0, {});
}

void step_lagging(AdditivePartial& p, const PartialLag& lag, std::size_t k, std::size_t to) noexcept {
  step_lagging_phase(p, lag, k, to);
  step_lagging_contour(p, lag, k, to);
}

// Every field before the stage, packed with no padding: ten 8-byte words
// and the nine settings; the stage's byte follows them.
constexpr std::size_t kContourBytes = offsetof(ContourState, stage);
static_assert(std::is_standard_layout_v<ContourState> && std::is_trivially_copyable_v<ContourState>);
static_assert(offsetof(ContourState, settings) == 10 * sizeof(double) &&
              kContourBytes == 10 * sizeof(double) + sizeof(ContourSettings) && kContourBytes % 4 == 0);
static_assert(sizeof(ContourStage) == 1 && kContourBytes + 1 >= 16);

// Whether two contours hold the same bits in every field: the bytes up to
// and including the stage's sixteen at a time in the baseline vectors (the
// last sixteen overlapping the ones before), with no branch.
bool same_bits(const ContourState& x, const ContourState& y) noexcept {
  constexpr std::size_t kBytes = kContourBytes + 1;
  const auto* a = reinterpret_cast<const unsigned char*>(&x);
  const auto* b = reinterpret_cast<const unsigned char*>(&y);
  const auto diff = [&](std::size_t i) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
  };
  __m128i d = diff(kBytes - 16);
  for (std::size_t i = 0; i + 16 <= kBytes; i += 16) d = _mm_or_si128(d, diff(i));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) == 0xFFFF;
}

void check_run(std::span<const float> in, std::size_t stride, std::size_t ports, std::size_t epochs) noexcept {
  QZ_CHECK(epochs <= kPartialRun && stride >= ports && in.size() >= epochs * stride, "partial run of %zu epochs",
           epochs);
}

}  // namespace

namespace {

// Whether partial k's contour stands as the next one's (the same bits and
// latch, reset level and envelope amount) and moves, so that the next one
// steps as it does over a run. A contour that stands still is stepped,
// which is cheaper than the comparison.
bool next_alike(const AdditivePartialAdapter& a, std::span<const float> c, std::size_t k, std::size_t n) noexcept {
  if (k + 1 >= n) return false;
  const AdditivePartial& p = a.partials[k];
  const AdditivePartial& q = a.partials[k + 1];
  if (p.contour.stage == ContourStage::Idle || p.contour.stage == ContourStage::Sustain) return false;
  const std::size_t b = 7 + 14 * k;
  const auto bits = [&](std::size_t i) { return std::bit_cast<std::uint32_t>(c[i]); };
  // Partials of their own stage lengths or first settings (delay and
  // attack), the common case, part on those words before the full
  // comparison.
  if (p.contour.length != q.contour.length ||
      std::memcmp(&p.contour.settings, &q.contour.settings, 2 * sizeof(float)) != 0) {
    return false;
  }
  return bits(b + 13) == bits(b + 14 + 13) && bits(b + 3) == bits(b + 14 + 3) && p.gate_latch == q.gate_latch &&
         same_bits(p.contour, q.contour);
}

}  // namespace

void AdditivePartialAdapter::catch_up(AdditivePartialAdapter& a) noexcept {
  // The phases first: lagging partials with the same lag start step
  // together, in batches across partials.
  std::array<double, kMaxPartials> phases, ratios;
  std::array<std::uint8_t, kMaxPartials> which;
  std::size_t count = 0, from = 0;
  // The lag's key frequencies in binary64, as each sample's step took them,
  // widened from the earliest sample a batch steps from (`widened` on; the
  // others left uninitialised).
  std::array<double, kPartialLag> frequency;
  std::size_t widened = a.lag.size;
  const auto step_batch = [&] {
    for (std::size_t e = from; e < widened; ++e) frequency[e] = static_cast<double>(a.lag.frequency[e]);
    widened = std::min(widened, from);
    partial_kernels::step_phases(std::span(phases).first(count), std::span(ratios).first(count),
                                 std::span(frequency).subspan(from, a.lag.size - from), a.lag.rate);
    for (std::size_t j = 0; j < count; ++j) a.partials[which[j]].phase = phases[j];
    count = 0;
  };
  // With them, the partials whose contours move: a contour that stands
  // still (idle or sustaining) under a gate that holds its latch through
  // its lag, or that missed no sample, keeps its state (seen while the
  // partial is at hand).
  std::uint64_t contours = 0;
  for (std::uint64_t mask = a.lag.lagging; mask != 0; mask &= mask - 1) {
    const auto k = static_cast<std::size_t>(std::countr_zero(mask));
    const AdditivePartial& p = a.partials[k];
    const std::size_t missed_from = p.lag_from;
    if (count > 0 && missed_from != from) step_batch();
    from = missed_from;
    which[count] = static_cast<std::uint8_t>(k);
    phases[count] = p.phase;
    ratios[count] = static_cast<double>(a.lag.controls[PartialLag::kControls * k]);
    ++count;
    const bool still = missed_from >= a.lag.size ||
                       (a.lag.last_edge <= missed_from && a.lag.gate[missed_from] == p.gate_latch &&
                        (p.contour.stage == ContourStage::Idle || p.contour.stage == ContourStage::Sustain));
    if (!still) contours |= std::uint64_t{1} << k;
  }
  if (count > 0) step_batch();
  // Lagging partials whose contours stand alike (the same bits and latch,
  // lag start and reset level) step alike: the one stepped last is copied.
  struct Stepped {
    ContourState before{}, after{};
    bool latch_before = false, latch_after = false;
    std::size_t from = kPartialLag;
    std::uint32_t reset = 0;
  } last;
  for (std::uint64_t mask = contours; mask != 0; mask &= mask - 1) {
    const auto k = static_cast<std::size_t>(std::countr_zero(mask));
    AdditivePartial& p = a.partials[k];
    const auto reset = std::bit_cast<std::uint32_t>(a.lag.controls[PartialLag::kControls * k + 13]);
    if (last.from == p.lag_from && last.reset == reset && last.latch_before == p.gate_latch &&
        same_bits(last.before, p.contour)) {
      p.contour = last.after;
      p.gate_latch = last.latch_after;
      continue;
    }
    last.before = p.contour;
    last.latch_before = p.gate_latch;
    last.from = p.lag_from;
    last.reset = reset;
    step_lagging_contour(p, a.lag, k, a.lag.size);
    last.after = p.contour;
    last.latch_after = p.gate_latch;
  }
  a.lag.lagging = 0;
  a.lag.size = 0;
  a.lag.last_edge = 0;
}

namespace {

// The level and phase offset of each partial at each epoch of a run whose
// controls move: partial k's at k x kPartialRun + e.
struct MovingColumns {
  std::array<float, kMovingPartials * kPartialRun> level, offset;
};

// Whether the epochs' `column` values hold the bits of its first one (each
// the bits of the one after it).
bool still_column(const std::array<float, kMovingPartials * kPartialRun>& column, std::size_t k,
                  std::size_t epochs) noexcept {
  const float* x = column.data() + k * kPartialRun;
  return std::memcmp(x, x + 1, (epochs - 1) * sizeof(float)) == 0;
}

// Every partial over the run with `c`'s controls, its terms added to
// d.sum; with `moving`, each partial's level and phase offset at each epoch
// from its columns (c holding the first epoch's).
void render_partials(AdditivePartialAdapter& a, RunDrive& d, std::span<const float> c, std::size_t epochs, double rate,
                     const MovingColumns* moving) noexcept {
  const std::size_t n = partials_with_controls(a.partials.size(), c.size());
  // Sixteen partials at a time: each one's contour; then, where the run's
  // frequency, the group's levels and phase offsets stand still, their
  // phases, sines and terms in one pass (add_still_partials). Otherwise
  // their phases (four vectors side by side on a vector member) with each
  // one's fades and angles, rows of `epochs` one after the other, the sines
  // of those that sound (one call for each stretch of them, in place of the
  // angles), and their terms added in partial order. A group where any
  // phase offset moves takes the cycles and phases before the steps in
  // those rows, and forms each partial's fades and angles from them.
  constexpr std::size_t kGroup = 16;
  constexpr std::size_t kRows = kGroup * kPartialRun;
  std::array<double, kRows> fades, angles, envelopes, stage_rows, gains, gated;
  std::array<double, kPartialRun> fade, angle;
  // Left uninitialised: only the entries a group fills are read (the stage
  // lanes made when a group first steps some).
  std::array<partial_kernels::PartialTerms, kGroup> terms;
  // (Held in a union so that nothing clears them before they are made.)
  union LazyStages {
    LazyStages() noexcept {}
    spectral_kernels::StageLanes lanes;
  } stages;
  static_assert(std::is_trivially_destructible_v<spectral_kernels::StageLanes>);
  bool stages_made = false;
  static_assert(kPartialRun <= partial_kernels::kMaxRecorded && kGroup <= 32);
  bool alike = false;
  // The envelope factors of the partial stepped last (a copy's too): its
  // row, or where that is null its one factor.
  const double* last_envelope = envelopes.data();
  double last_factor = 0.0;
  const std::span<const double> frequency = std::span(d.frequency).first(epochs);
  const partial_kernels::FrequencyBounds bounds = partial_kernels::frequency_bounds(frequency);
  const partial_kernels::PartialRun run{frequency, std::span(d.modulation).first(epochs), rate};
  const std::span<const bool> gates = std::span(d.gate).first(epochs);
  for (std::size_t first = 0; first < n; first += kGroup) {
    const std::size_t count = std::min(kGroup, n - first);
    std::array<double, kGroup> phases, ratios, offsets, steady_fades;
    bool offsets_move = false, fades_once = false;
    for (std::size_t j = 0; j < count; ++j) {
      phases[j] = a.partials[first + j].phase;
      ratios[j] = static_cast<double>(c[7 + 14 * (first + j)]);
      offsets[j] = static_cast<double>(c[7 + 14 * (first + j) + 2]);
      offsets_move = offsets_move || (moving != nullptr && !still_column(moving->offset, first + j, epochs));
    }
    // Each partial's contour: one factor for a contour that stands still
    // through the run or stays in a stage with no curve, else a row of
    // factors.
    // Contours in the middle of a curve stage that the run does not end,
    // with the gate holding their latch, step together a lane each (as
    // step_contour_run steps them), packed into the first lanes; the others
    // one at a time. A contour alike the one before steps to its state and
    // factors once that one is stepped (the last group's at once, its row
    // copied into this group's rows).
    // (Both are written for each of the group's partials below, and read
    // for those alone.)
    std::array<const double*, kGroup> rows;
    std::array<double, kGroup> factors;
    std::array<std::uint8_t, spectral_kernels::kMaxGroup> lane_of;
    std::uint32_t copies = 0;
    std::size_t lanes = 0, lane_rows = 0;
    const auto step_lanes = [&] {
      // A lone lane steps as it would alone.
      if (lanes == 1) {
        AdditivePartial& p = a.partials[first + lane_of[0]];
        const std::size_t b = 7 + 14 * (first + lane_of[0]);
        step_contour_run<true>(p, gates, d.gate_held, c[b + 13], static_cast<double>(c[b + 3]),
                               std::span(envelopes.data() + lane_of[0] * epochs, epochs));
        lanes = 0;
        return;
      }
      if (!stages_made) std::construct_at(&stages.lanes);
      stages_made = true;
      spectral_kernels::StageLanes& st = stages.lanes;
      for (std::size_t l = 0; l < lanes; ++l) {
        ContourState& s = a.partials[first + lane_of[l]].contour;
        s.elapsed += epochs;
        load_stage_lane(st, l, s, c[7 + 14 * (first + lane_of[l]) + 3]);
      }
      spectral_kernels::step_stages(st, lanes, epochs, stage_rows.data() + lane_rows * epochs, epochs);
      for (std::size_t l = 0; l < lanes; ++l) {
        keep_stage_lane(a.partials[first + lane_of[l]].contour, st, l);
        rows[lane_of[l]] = stage_rows.data() + (lane_rows + l) * epochs;
      }
      lane_rows += lanes;
      lanes = 0;
    };
    // A group whose contours all stand still through the run (every one
    // once the partials sustain) takes each one's factor as the steps below
    // would, none of them alike the next.
    // (Each one's factor is taken as it is seen, in the same pass; the
    // steps below write them all again where any one moves.)
    bool all_still = !alike && d.gate_held && epochs > 0;
    for (std::size_t j = 0; j < count && all_still; ++j) {
      const AdditivePartial& p = a.partials[first + j];
      rows[j] = nullptr;
      factors[j] = envelope_factor(static_cast<double>(c[7 + 14 * (first + j) + 3]), p.contour.level);
      all_still = p.gate_latch == gates[0] &&
                  (p.contour.stage == ContourStage::Idle || p.contour.stage == ContourStage::Sustain);
    }
    if (!all_still) {
      for (std::size_t j = 0; j < count; ++j) {
        const std::size_t k = first + j;
        AdditivePartial& p = a.partials[k];
        const std::size_t b = 7 + 14 * k;
        const bool copy = alike;
        alike = next_alike(a, c, k, n);
        double* const envelope = envelopes.data() + j * epochs;
        rows[j] = envelope;
        factors[j] = 0.0;
        if (copy && j > 0) {
          copies |= std::uint32_t{1} << j;
          continue;
        }
        if (copy) {
          p.contour = a.partials[k - 1].contour;
          p.gate_latch = a.partials[k - 1].gate_latch;
          if (last_envelope == nullptr) {
            rows[j] = nullptr;
            factors[j] = last_factor;
          } else if (last_envelope != envelope) {
            std::copy_n(last_envelope, epochs, envelope);
          }
          continue;
        }
        ContourState& s = p.contour;
        const double amount = static_cast<double>(c[b + 3]);
        const bool curve = curve_stage(s.stage);
        if (stands_still(p, gates, d.gate_held)) {
          rows[j] = nullptr;
          factors[j] = envelope_factor(amount, s.level);
        } else if (epochs > 0 && d.gate_held && gates[0] == p.gate_latch && within_stage(s, epochs)) {
          if (curve) {
            lane_of[lanes++] = static_cast<std::uint8_t>(j);
            if (lanes == spectral_kernels::kMaxGroup) step_lanes();
          } else {
            // A stage with no curve that the run does not end: its one
            // factor, which step_contour_run would write at every epoch.
            s.elapsed += epochs;
            rows[j] = nullptr;
            factors[j] = envelope_factor(amount, s.level);
          }
        } else {
          step_contour_run<true>(p, gates, d.gate_held, c[b + 13], amount, std::span(envelope, epochs));
        }
      }
    }
    if (lanes > 0) step_lanes();
    for (std::uint32_t left = copies; left != 0; left &= left - 1) {
      const auto j = static_cast<std::size_t>(std::countr_zero(left));
      AdditivePartial& p = a.partials[first + j];
      p.contour = a.partials[first + j - 1].contour;
      p.gate_latch = a.partials[first + j - 1].gate_latch;
      rows[j] = rows[j - 1];
      factors[j] = factors[j - 1];
    }
    last_envelope = rows[count - 1];
    last_factor = factors[count - 1];
    // Still levels over a still run: the phases, sines and terms in one
    // pass, where it takes the run.
    bool levels_move = false;
    for (std::size_t j = 0; j < count && moving != nullptr; ++j) {
      levels_move = levels_move || !still_column(moving->level, first + j, epochs);
    }
    if (!offsets_move && !levels_move) {
      std::array<partial_kernels::SoundingTerms, kGroup> sounding_terms;
      for (std::size_t j = 0; j < count; ++j) {
        sounding_terms[j] = {rows[j], factors[j], static_cast<double>(c[7 + 14 * (first + j) + 1])};
      }
      if (partial_kernels::add_still_partials(std::span(phases).first(count), std::span(ratios).first(count),
                                              std::span(offsets).first(count), run, bounds,
                                              std::span(sounding_terms).first(count), std::span(d.sum).first(epochs))) {
        for (std::size_t j = 0; j < count; ++j) a.partials[first + j].phase = phases[j];
        continue;
      }
    }
    if (offsets_move) {
      partial_kernels::step_phases_recorded(std::span(phases).first(count), std::span(ratios).first(count), frequency,
                                            bounds, rate, {fades.data(), angles.data(), epochs});
    } else {
      fades_once = partial_kernels::step_phases_angles(std::span(phases).first(count), std::span(ratios).first(count),
                                                       std::span(offsets).first(count), run, bounds,
                                                       {fades.data(), angles.data(), epochs, steady_fades.data()});
    }
    for (std::size_t j = 0; j < count; ++j) a.partials[first + j].phase = phases[j];
    std::size_t sounding = 0;
    std::uint32_t sounds = 0;  // bit j: partial first + j's sines are taken
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t k = first + j;
      const std::size_t b = 7 + 14 * k;
      const double level = static_cast<double>(c[b + 1]);
      const bool still_level = moving == nullptr || still_column(moving->level, k, epochs);
      if (still_level && level == 0.0) continue;
      // A partial faded out at every epoch adds no term; where it sounds
      // every epoch's angle goes through the sine (a faded-out one's result
      // is not used), so that a stretch is one call with no gathering.
      if (fades_once && steady_fades[j] == 0.0) continue;
      double* const fade_row = fades_once ? nullptr : fades.data() + j * epochs;
      double* const angle_row = angles.data() + j * epochs;
      if (offsets_move) {
        const partial_kernels::PartialEpochs in{std::span(fade_row, epochs), std::span(angle_row, epochs),
                                                run.modulation, ratios[j], offsets[j]};
        partial_kernels::fades_and_angles(in, std::span(fade).first(epochs), std::span(angle).first(epochs));
        if (!still_column(moving->offset, k, epochs)) {
          const float* column = moving->offset.data() + k * kPartialRun;
          for (std::size_t e = 0; e < epochs; ++e) {
            angle[e] =
                ratios[j] * d.modulation[e] + 2.0 * std::numbers::pi * (angle_row[e] + static_cast<double>(column[e]));
          }
        }
        std::copy_n(fade.begin(), epochs, fade_row);
        std::copy_n(angle.begin(), epochs, angle_row);
      }
      partial_kernels::PartialTerms& t = terms[sounding++];
      t = {rows[j], nullptr, angle_row, fade_row, factors[j], level, fades_once ? steady_fades[j] : 0.0};
      sounds |= std::uint32_t{1} << j;
      if (still_level) continue;
      // A silent epoch adds no term: its fade is taken as 0.
      const float* levels = moving->level.data() + k * kPartialRun;
      double* const gain_row = gains.data() + j * epochs;
      double* const gated_row = gated.data() + j * epochs;
      for (std::size_t e = 0; e < epochs; ++e) {
        gain_row[e] = static_cast<double>(levels[e]);
        gated_row[e] = gain_row[e] != 0.0 ? (fades_once ? steady_fades[j] : fade_row[e]) : 0.0;
      }
      t.gains = gain_row;
      t.fade = gated_row;
    }
    for (std::uint32_t left = sounds; left != 0;) {
      const auto from = static_cast<std::size_t>(std::countr_zero(left));
      const auto stretch = static_cast<std::size_t>(std::countr_one(left >> from));
      left &= stretch == 32 ? 0u : ~(((std::uint32_t{1} << stretch) - 1) << from);
      const std::span<double> x(angles.data() + from * epochs, stretch * epochs);
      filter::elementary::sine_run(x, x);
    }
    partial_kernels::add_partial_terms(std::span(d.sum).first(epochs), std::span(terms).first(sounding));
  }
}

// Whether every partial's contour controls in `c` hold its configured bits.
bool contours_configured(const AdditivePartialAdapter& a, std::span<const float> c, std::size_t n) noexcept {
  for (std::size_t k = 0; k < n; ++k) {
    if (!contour_unchanged(a.partials[k], c, 7 + 14 * k)) return false;
  }
  return true;
}

// A partial's controls a lagging partial holds its lag with (all but its
// phase offset and envelope amount), and those a moving run keeps (all
// but its level and phase offset), bit j for control 7 + 14k + j.
constexpr std::uint32_t kLagControls = 0x3FFFu & ~0b1100u;
constexpr std::uint32_t kRunControls = 0x3FFFu & ~0b0110u;
// Its nine contour controls.
constexpr std::uint32_t kContourControls = 0x1FFu << 4;

// The control words' bits of the partials' controls in `Which`.
template <std::uint32_t Which>
constexpr std::array<std::uint64_t, (7 + 14 * kMaxPartials + 63) / 64> kWhichWords = [] {
  std::array<std::uint64_t, (7 + 14 * kMaxPartials + 63) / 64> m{};
  for (std::size_t i = 7; i < 7 + 14 * kMaxPartials; ++i) {
    if ((Which >> ((i - 7) % 14)) & 1u) m[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  return m;
}();

// The partials of the n none of whose controls in `Which` (bit j: control
// 7 + 14k + j) a later step may move; none when any control may move. The
// moving bits outside `Which` are dropped a word at a time, and the lowest
// one left unsettles its partial, whose other bits in the word are dropped
// with it.
template <std::uint32_t Which>
std::uint64_t settled_partials(std::span<const std::uint64_t> moving, std::size_t n) noexcept {
  if (moving.empty()) return 0;
  std::uint64_t settled = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  const std::size_t words = std::min(moving.size(), kWhichWords<Which>.size());
  for (std::size_t w = 0; w < words; ++w) {
    for (std::uint64_t bits = moving[w] & kWhichWords<Which>[w]; bits != 0;) {
      const std::size_t k = (64 * w + static_cast<std::size_t>(std::countr_zero(bits)) - 7) / 14;
      if (k < n) settled &= ~(std::uint64_t{1} << k);
      // The bits below the next partial's first control are this one's.
      const std::size_t next = 7 + 14 * (k + 1) - 64 * w;
      bits = next >= 64 ? 0 : bits & ~((std::uint64_t{1} << next) - 1);
    }
  }
  return settled;
}

// A word mask of the controls a moving run keeps (none of the node's first
// seven).
constexpr std::array<std::uint32_t, 7 + 14 * kMovingPartials> kKeptControls = [] {
  std::array<std::uint32_t, 7 + 14 * kMovingPartials> m{};
  for (std::size_t i = 7; i < m.size(); ++i) m[i] = (kRunControls >> ((i - 7) % 14)) & 1u ? ~0u : 0u;
  return m;
}();

// Whether `c` holds `first`'s kept controls.
bool run_controls_hold(std::span<const float> c, std::span<const float> first) noexcept {
  return partial_kernels::same_masked_words(c.data(), first.data(), kKeptControls.data(), c.size());
}

}  // namespace

void AdditivePartialAdapter::process_run(AdditivePartialAdapter& a, std::span<const float> in, std::size_t stride,
                                         std::span<const float> c, float sample_rate, std::span<float> out) noexcept {
  catch_up(a);
  const std::size_t epochs = out.size();
  QZ_CHECK(c.size() >= 7, "additive node ports");
  check_run(in, stride, 5, epochs);
  RunDrive d;
  drive_run(d, a.tuning, in, stride, c, epochs);
  render_partials(a, d, c, epochs, static_cast<double>(sample_rate), nullptr);
  for (std::size_t e = 0; e < epochs; ++e) out[e] = static_cast<float>(static_cast<double>(c[3]) * d.sum[e]);
}

namespace {

// The most partial controls (ratios, levels and phase offsets) whose
// moves a banked moving run keeps in columns.
constexpr std::size_t kBankColumns = 32;

// A moving run's partial bank: the columns of the partials' ratios,
// levels and phase offsets that move (column j's value at epoch e at
// j x kPartialRun + e), partial k's control j in column[3k + j] (kStill
// for one that stands still), and the node's first five controls at each
// epoch when any of them moves.
struct MovingBank {
  static constexpr std::uint8_t kStill = 0xFF;
  std::array<std::uint8_t, 3 * kMaxPartials> column;
  std::array<std::uint16_t, kBankColumns> control;  // each column's control
  std::array<float, kBankColumns * kPartialRun> values;
  std::array<std::array<float, 5>, kPartialRun> heads;
  std::size_t columns = 0;
  bool heads_move = false;    // controls 0 .. 4
  bool tuning_moves = false;  // controls 0 .. 2
  std::uint64_t moves = 0;    // bit k: partial k's ratio or level moves
  std::uint64_t holds = 0;    // lagging partials whose controls hold their lag
  std::uint64_t same = 0;     // ... every one of the 14 with its bits

  // Epoch e's moving controls taken from `c`.
  void record(std::span<const float> c, std::size_t e) noexcept {
    if (heads_move) std::copy_n(c.begin(), 5, heads[e].begin());
    for (std::size_t j = 0; j < columns; ++j) values[j * kPartialRun + e] = c[control[j]];
  }

  // Partial k's control j at each of the first row.size() epochs, with `c`
  // holding the ones that stand still.
  void row(std::span<const float> c, std::size_t k, std::size_t j, std::span<double> row) const noexcept {
    const std::uint8_t x = column[3 * k + j];
    if (x == kStill) {
      std::fill(row.begin(), row.end(), static_cast<double>(c[7 + 14 * k + j]));
      return;
    }
    const float* v = values.data() + x * kPartialRun;
    for (std::size_t e = 0; e < row.size(); ++e) row[e] = static_cast<double>(v[e]);
  }

  // Control i (one of the first five) at epoch e.
  [[gnu::always_inline]] float head(std::span<const float> c, std::size_t i, std::size_t e) const noexcept {
    return heads_move ? heads[e][i] : c[i];
  }
};

// Sets up `bank` for a run whose first epoch's controls `c` hold and whose
// later steps move only the controls of `moving`: false when a move other
// than the node's first seven controls or a partial's ratio, level and
// phase offset may come, too many move, or a partial's contour controls
// differ from the ones it was configured with (those are compared sample
// by sample). A lagging partial whose controls hold its lag holds the
// configured ones.
bool make_bank(MovingBank& bank, const AdditivePartialAdapter& a, std::span<const float> c,
               std::span<const std::uint64_t> moving, std::size_t n) noexcept {
  if (moving.empty()) return false;
  bank.column.fill(MovingBank::kStill);
  bank.columns = 0;
  bank.moves = 0;
  bank.heads_move = (moving[0] & 0b11111u) != 0;
  bank.tuning_moves = (moving[0] & 0b111u) != 0;
  const std::size_t end = 7 + 14 * n;
  for (std::size_t w = 0; w < moving.size(); ++w) {
    for (std::uint64_t bits = moving[w]; bits != 0; bits &= bits - 1) {
      const std::size_t i = 64 * w + static_cast<std::size_t>(std::countr_zero(bits));
      // The start phase and restart controls are not read here.
      if (i < 7) continue;
      if (i >= end) break;
      const std::size_t j = (i - 7) % 14, k = (i - 7) / 14;
      if (j > 2 || bank.columns == kBankColumns) return false;
      bank.column[3 * k + j] = static_cast<std::uint8_t>(bank.columns);
      if (j < 2) bank.moves |= std::uint64_t{1} << k;
      bank.control[bank.columns++] = static_cast<std::uint16_t>(i);
    }
  }
  // The lagging partials' controls compared with their lag, consecutive
  // ones at once.
  const PartialLag& lag = a.lag;
  constexpr std::size_t kBlock = PartialLag::kControls;
  bank.holds = 0;
  bank.same = 0;
  for (std::uint64_t mask = lag.lagging; mask != 0;) {
    const LagSpan span = lowest_span(mask);
    mask &= ~span.bits;
    if (partial_kernels::same_words(c.data() + 7 + kBlock * span.first, lag.controls.data() + kBlock * span.first,
                                    kBlock * span.count)) {
      bank.same |= span.bits;
      continue;
    }
    for (std::size_t k = span.first; k < span.first + span.count; ++k) {
      if (lag_holds(lag, c, k)) bank.holds |= std::uint64_t{1} << k;
    }
  }
  bank.holds |= bank.same;
  const std::uint64_t all = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  for (std::uint64_t left = all & ~bank.holds; left != 0; left &= left - 1) {
    const auto k = static_cast<std::size_t>(std::countr_zero(left));
    if (!contour_unchanged(a.partials[k], c, 7 + 14 * k)) return false;
  }
  return true;
}

// A partial that lags through a banked run: silent, with its ratio and
// level standing still (its contour controls stand as configured).
[[gnu::always_inline]] inline bool quiet_in_bank(const MovingBank& bank, std::span<const float> c,
                                                 std::size_t k) noexcept {
  return ((bank.moves >> k) & 1u) == 0 && c[7 + 14 * k + 1] == 0.0f;
}

// Appends samples to the lag at the rate it holds as push_lag does, those
// that fit at once (each full lag stepping the lagging partials, which lag
// on from its end); with `held`, each sample's gate is the last one's.
void extend_lag(AdditivePartialAdapter& a, std::span<const float> frequency, std::span<const bool> gate,
                bool held) noexcept {
  PartialLag& lag = a.lag;
  for (std::size_t e = 0; e < frequency.size();) {
    if (lag.size == kPartialLag) {
      const std::uint64_t lagging = lag.lagging;
      AdditivePartialAdapter::catch_up(a);
      lag.lagging = lagging;
      for (std::uint64_t mask = lagging; mask != 0; mask &= mask - 1) {
        a.partials[static_cast<std::size_t>(std::countr_zero(mask))].lag_from = 0;
      }
    }
    const std::size_t now = lag.size, count = std::min(frequency.size() - e, kPartialLag - now);
    std::copy_n(frequency.begin() + static_cast<std::ptrdiff_t>(e), count,
                lag.frequency.begin() + static_cast<std::ptrdiff_t>(now));
    std::copy_n(gate.begin() + static_cast<std::ptrdiff_t>(e), count,
                lag.gate.begin() + static_cast<std::ptrdiff_t>(now));
    for (std::size_t i = now == 0 ? 1 : now; !held && i < now + count; ++i) {
      if (lag.gate[i] != lag.gate[i - 1]) lag.last_edge = i;
    }
    lag.size = now + count;
    e += count;
  }
}

// Two partials' phases stepped over a run by their cycles per sample (rows
// of `epochs`, `u` and `u + epochs`) side by side in the baseline vector
// lanes, each one's phase before each step put in `before` (rows alike):
// the steps of wrap_phase, an epoch where either sum is not finite or lies
// outside (-1, 2) stepped as it steps it. Phases and cycles all in [0, 1)
// sum to [0, 2), which wraps below 1 as itself and from 1 on as itself
// less 1: such a run steps that way alone.
void step_phase_pair(double* phases, const double* u, std::size_t epochs, double* before) noexcept {
  const __m128d one = _mm_set1_pd(1.0), low = _mm_set1_pd(-1.0), high = _mm_set1_pd(2.0);
  const __m128d zero = _mm_setzero_pd();
  const auto select = [](__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
  };
  const auto in_range = [&](__m128d x) { return _mm_and_pd(_mm_cmpge_pd(x, zero), _mm_cmplt_pd(x, one)); };
  __m128d phase = _mm_loadu_pd(phases);
  __m128d in = in_range(phase);
  for (std::size_t i = 0; i < 2 * epochs; i += 2) in = _mm_and_pd(in, in_range(_mm_loadu_pd(u + i)));
  if (_mm_movemask_pd(in) == 3) {
    for (std::size_t e = 0; e < epochs; ++e) {
      _mm_storel_pd(before + e, phase);
      _mm_storeh_pd(before + epochs + e, phase);
      const __m128d v = _mm_add_pd(phase, _mm_setr_pd(u[e], u[epochs + e]));
      phase = select(_mm_cmplt_pd(v, one), v, _mm_sub_pd(v, one));
    }
    _mm_storeu_pd(phases, phase);
    return;
  }
  for (std::size_t e = 0; e < epochs; ++e) {
    _mm_storel_pd(before + e, phase);
    _mm_storeh_pd(before + epochs + e, phase);
    const __m128d v = _mm_add_pd(phase, _mm_setr_pd(u[e], u[epochs + e]));
    if (_mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(v, low), _mm_cmplt_pd(v, high))) != 3) {
      phase = _mm_setr_pd(wrap(_mm_cvtsd_f64(phase) + u[e]),
                          wrap(_mm_cvtsd_f64(_mm_unpackhi_pd(phase, phase)) + u[epochs + e]));
      continue;
    }
    // The fraction (the sum itself below 1, one less from 1), then the
    // negative ones moved up a cycle and any that reach 1 put at 0.
    __m128d r = select(_mm_cmpge_pd(v, one), _mm_sub_pd(v, one), v);
    r = select(_mm_cmplt_pd(r, zero), _mm_add_pd(r, one), r);
    phase = select(_mm_cmpge_pd(r, one), zero, r);
  }
  _mm_storeu_pd(phases, phase);
}

// The banked run over `epochs` samples whose controls `bank` recorded (c
// holding those that stand still): the silent partials lag through it as
// sample by sample, the others are stepped as runs (each one's phases,
// fades and angles, then its contour, the sines of sixteen partials at
// once, their terms added in partial order).
void render_bank(AdditivePartialAdapter& a, const MovingBank& bank, std::span<const float> in, std::size_t stride,
                 std::span<const float> c, double rate, std::size_t n, std::span<float> out) noexcept {
  const std::size_t epochs = out.size();
  RunDrive d;
  std::array<float, kPartialRun> keys;
  if (bank.tuning_moves) {
    for (std::size_t e = 0; e < epochs; ++e) {
      keys[e] = tuning::key_frequency(a.tuning, in.subspan(e * stride, stride), bank.heads[e]);
    }
  } else {
    tuning::key_frequencies(a.tuning, in, stride, c, std::span(keys).first(epochs));
  }
  for (std::size_t e = 0; e < epochs; ++e) d.frequency[e] = static_cast<double>(keys[e]);
  if (bank.heads_move) {
    bool edges = false;
    for (std::size_t e = 0; e < epochs; ++e) {
      const float* x = in.data() + e * stride;
      d.modulation[e] = static_cast<double>(bank.head(c, 4, e)) * static_cast<double>(x[3]);
      d.gate[e] = x[4] >= 0.5f;
      d.sum[e] = 0.0;
      edges = edges || d.gate[e] != d.gate[0];
    }
    d.gate_held = !edges;
  } else {
    drive_inputs(d, in.data(), stride, static_cast<double>(c[4]), epochs);
  }
  // The lag through the run: at its first sample the lagging partials
  // whose controls moved, and those that render here, catch up; the quiet
  // ones lag on from there (their lag controls stand still after it).
  PartialLag& lag = a.lag;
  constexpr std::size_t kBlock = PartialLag::kControls;
  const std::size_t now = push_lag(a, keys[0], d.gate[0], rate);
  // (A lagging partial that holds its lag is silent, as it began to lag.)
  const std::uint64_t kept = lag.lagging & bank.holds & ~bank.moves;
  for (std::uint64_t mask = kept & ~bank.same; mask != 0; mask &= mask - 1) {
    const auto k = static_cast<std::size_t>(std::countr_zero(mask));
    std::memcpy(lag.controls.data() + kBlock * k + 2, c.data() + 7 + kBlock * k + 2, 2 * sizeof(float));
  }
  for (std::uint64_t mask = lag.lagging & ~kept; mask != 0; mask &= mask - 1) {
    const auto k = static_cast<std::size_t>(std::countr_zero(mask));
    step_lagging(a.partials[k], lag, k, now);
  }
  lag.lagging = kept;
  std::uint64_t direct = 0;
  const std::uint64_t all = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  for (std::uint64_t left = all & ~lag.lagging; left != 0; left &= left - 1) {
    const auto k = static_cast<std::size_t>(std::countr_zero(left));
    const std::uint64_t bit = std::uint64_t{1} << k;
    if (quiet_in_bank(bank, c, k)) {
      lag.lagging |= bit;
      a.partials[k].lag_from = static_cast<std::uint8_t>(now);
      std::memcpy(lag.controls.data() + kBlock * k, c.data() + 7 + kBlock * k, kBlock * sizeof(float));
    } else {
      direct |= bit;
    }
  }
  extend_lag(a, std::span(keys).subspan(1, epochs - 1), std::span(d.gate).subspan(1, epochs - 1), d.gate_held);
  // The partials that render, sixteen at a time in partial order.
  constexpr std::size_t kGroup = 16;
  std::array<double, kGroup * kPartialRun> angles, fades, gains, envelopes;
  std::array<partial_kernels::PartialTerms, kGroup> terms;
  const std::span<const bool> gates = std::span(d.gate).first(epochs);
  // Each group's cycles per sample first, then their phases (one chain
  // from epoch to epoch for each partial, the group's side by side), then
  // each one's fades, angles and contour.
  std::array<double, kGroup * kPartialRun> ratios, cycles, before;
  std::array<std::size_t, kGroup> which;
  // A group's contours in the middle of a curve stage that the run does not
  // end, with the gate holding their latch, step together a stage lane each
  // (as step_contour_run steps them), kMaxGroup lanes a call, lane l's
  // factors the row at l x epochs of `stage_rows`.
  constexpr std::size_t kLanes = spectral_kernels::kMaxGroup;
  static_assert(kGroup % kLanes == 0, "a group's stage lanes fill whole calls");
  spectral_kernels::StageLanes stages;
  std::array<double, kGroup * kPartialRun> stage_rows;
  std::array<std::size_t, kLanes> lane_partial;
  std::size_t lanes = 0, lanes_from = 0;
  const auto step_lanes = [&] {
    if (lanes == 0) return;
    spectral_kernels::step_stages(stages, lanes, epochs, stage_rows.data() + lanes_from * epochs, epochs);
    for (std::size_t l = 0; l < lanes; ++l) keep_stage_lane(a.partials[lane_partial[l]].contour, stages, l);
    lanes_from += lanes;
    lanes = 0;
  };
  while (direct != 0) {
    std::size_t count = 0;
    for (; direct != 0 && count < kGroup; direct &= direct - 1, ++count) {
      const auto k = static_cast<std::size_t>(std::countr_zero(direct));
      which[count] = k;
      double* const r = ratios.data() + count * epochs;
      double* const u = cycles.data() + count * epochs;
      bank.row(c, k, 0, std::span(r, epochs));
      for (std::size_t e = 0; e < epochs; ++e) u[e] = d.frequency[e] * r[e] / rate;
    }
    std::array<double, kGroup> phases;
    for (std::size_t j = 0; j < count; ++j) phases[j] = a.partials[which[j]].phase;
    std::size_t pair = 0;
    for (; pair + 2 <= count; pair += 2) {
      step_phase_pair(phases.data() + pair, cycles.data() + pair * epochs, epochs, before.data() + pair * epochs);
    }
    if (pair < count) {
      for (std::size_t e = 0; e < epochs; ++e) {
        before[pair * epochs + e] = phases[pair];
        phases[pair] = wrap(phases[pair] + cycles[pair * epochs + e]);
      }
    }
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t k = which[j];
      AdditivePartial& p = a.partials[k];
      p.phase = phases[j];
      const std::size_t b = 7 + 14 * k;
      double* const angle = angles.data() + j * epochs;
      double* const fade = fades.data() + j * epochs;
      double* const gain = gains.data() + j * epochs;
      std::array<double, kPartialRun> offset;
      bank.row(c, k, 1, std::span(gain, epochs));
      bank.row(c, k, 2, std::span(offset).first(epochs));
      const auto row = [&](const std::array<double, kGroup * kPartialRun>& rows) {
        return std::span(rows).subspan(j * epochs, epochs);
      };
      partial_kernels::moving_fades_and_angles(
          {row(cycles), row(before), row(ratios), std::span(offset).first(epochs),
           std::span(d.modulation).first(epochs), std::span<const double>(gain, epochs)},
          std::span(fade, epochs), std::span(angle, epochs));
      // A contour that stands still gives one envelope factor for the run.
      const double amount = static_cast<double>(c[b + 3]);
      double* envelope = envelopes.data() + j * epochs;
      double factor = 0.0;
      ContourState& s = p.contour;
      if (stands_still(p, gates, d.gate_held)) {
        envelope = nullptr;
        factor = envelope_factor(amount, s.level);
      } else if (d.gate_held && gates[0] == p.gate_latch && within_stage(s, epochs) && curve_stage(s.stage)) {
        s.elapsed += epochs;
        load_stage_lane(stages, lanes, s, c[b + 3]);
        lane_partial[lanes] = k;
        envelope = stage_rows.data() + (lanes_from + lanes) * epochs;
        if (++lanes == kLanes) step_lanes();
      } else {
        step_contour_run<true>(p, gates, d.gate_held, c[b + 13], amount, std::span(envelope, epochs));
      }
      terms[j] = {envelope, gain, angle, fade, factor, 0.0, 0.0};
    }
    step_lanes();
    lanes_from = 0;
    const std::span<double> x(angles.data(), count * epochs);
    filter::elementary::sine_run(x, x);
    partial_kernels::add_partial_terms(std::span(d.sum).first(epochs), std::span(terms).first(count));
  }
  for (std::size_t e = 0; e < epochs; ++e) {
    out[e] = static_cast<float>(static_cast<double>(bank.head(c, 3, e)) * d.sum[e]);
  }
}

}  // namespace

void AdditivePartialAdapter::process_moving(AdditivePartialAdapter& a, std::span<const float> in, std::size_t stride,
                                            std::span<const float> c, const ControlMoves& moves, float sample_rate,
                                            std::span<float> out) noexcept {
  const std::size_t epochs = out.size();
  QZ_CHECK(c.size() >= 7, "additive node ports");
  check_run(in, stride, 5, epochs);
  const std::size_t n = partials_with_controls(a.partials.size(), c.size());
  const auto epoch_in = [&](std::size_t e) { return in.subspan(e * stride, stride); };
  if (epochs == 0) return;
  // The first epoch's step tells whether the run can render its partial
  // bank as runs.
  const bool program0 = moves.step(moves.state, moves.first);
  const auto step = [&](std::size_t e) { return e == 0 ? program0 : moves.step(moves.state, moves.first + e); };
  if (n > kMovingPartials || c.size() > 7 + 14 * kMovingPartials) {
    MovingBank bank;
    if (make_bank(bank, a, c, moves.moving_words, n)) {
      bank.record(c, 0);
      // The later epochs' moves into the columns, at once from the first
      // epoch that can take them so.
      for (std::size_t e = 1; e < epochs; ++e) {
        if (!bank.heads_move && moves.rows != nullptr &&
            moves.rows(moves.state, moves.first + e, epochs - e,
                       {bank.control.data(), bank.columns, bank.values.data() + e, kPartialRun, 1})) {
          break;
        }
        (void)moves.step(moves.state, moves.first + e);
        bank.record(c, e);
      }
      render_bank(a, bank, in, stride, c, static_cast<double>(sample_rate), n, out);
      return;
    }
  }
  // After the first epoch the settled partials' controls stand still.
  const std::uint64_t lag_settled = settled_partials<kLagControls>(moves.moving_words, n);
  if (n > kMovingPartials || c.size() > 7 + 14 * kMovingPartials) {
    DeferredSamples deferred;
    // After a sample that compared every stepped partial's contour controls
    // (and took them), the partials whose contour controls stand still hold
    // the bits taken: a partial that lagged then held its controls' bits
    // with its lag, which began on the configured ones.
    const std::uint64_t contours_settled = settled_partials<kContourControls>(moves.moving_words, n);
    bool compared = false;
    for (std::size_t e = 0; e < epochs; ++e) {
      const bool program = step(e);
      const std::uint64_t settled = e > 0 ? lag_settled : 0;
      deferred.add(a, epoch_in(e), c, sample_rate, program, settled, compared ? contours_settled : 0, e, out);
      compared = program;
    }
    deferred.finish(out);
    return;
  }
  const std::uint64_t all = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  const bool run_settled = settled_partials<kRunControls>(moves.moving_words, n) == all;
  // The stretch being gathered: its first epoch's controls and flag, and
  // each epoch's tuning, level and modulation controls and partial columns.
  std::array<float, 7 + 14 * kMovingPartials> held;
  const std::span<float> first = std::span(held).first(c.size());
  std::array<std::array<float, 5>, kPartialRun> heads;
  MovingColumns columns;
  std::size_t from = 0, length = 0;
  bool first_program = false;
  const auto flush = [&] {
    if (length == 1) {
      out[from] = process(a, epoch_in(from), first, sample_rate, first_program);
    } else if (length > 1) {
      catch_up(a);
      RunDrive d;
      for (std::size_t e = 0; e < length; ++e) {
        const std::span<const float> x = epoch_in(from + e);
        const std::array<float, 5>& h = heads[e];
        d.frequency[e] = static_cast<double>(tuning::key_frequency(a.tuning, x, h));
        d.modulation[e] = static_cast<double>(h[4]) * static_cast<double>(x[3]);
        d.gate[e] = x[4] >= 0.5f;
        d.sum[e] = 0.0;
        d.gate_held = d.gate_held && d.gate[e] == d.gate[0];
      }
      render_partials(a, d, first, length, static_cast<double>(sample_rate), &columns);
      for (std::size_t e = 0; e < length; ++e) {
        out[from + e] = static_cast<float>(static_cast<double>(heads[e][3]) * d.sum[e]);
      }
    }
    length = 0;
  };
  for (std::size_t e = 0; e < epochs; ++e) {
    const bool program = step(e);
    // (A stretch under way began at an earlier epoch of this call.)
    if (length > 0 && !run_settled && !run_controls_hold(c, first)) flush();
    if (length == 0) {
      // Contour controls that differ from the configured ones are compared
      // (and taken) sample by sample.
      if (!contours_configured(a, c, n)) {
        out[e] = render_sample(a, epoch_in(e), c, sample_rate, program, e > 0 ? lag_settled : 0);
        continue;
      }
      std::copy(c.begin(), c.end(), first.begin());
      from = e;
      first_program = program;
    }
    std::copy_n(c.begin(), 5, heads[length].begin());
    for (std::size_t k = 0; k < n; ++k) {
      columns.level[k * kPartialRun + length] = c[7 + 14 * k + 1];
      columns.offset[k * kPartialRun + length] = c[7 + 14 * k + 2];
    }
    ++length;
  }
  flush();
}

void SpectralBankAdapter::process_run(SpectralBankAdapter& a, std::span<const float> in, std::size_t stride,
                                      std::span<const float> c, float sample_rate, std::span<float> out) noexcept {
  std::size_t epochs = out.size();
  QZ_CHECK(c.size() >= 11, "spectral morph node ports");
  check_run(in, stride, 6, epochs);
  QZ_CHECK(a.bank != nullptr, "spectral morph node bound to its prepared bank");
  if (epochs == 0) return;
  if (a.restart_pending) {
    // The note's first sample sets the phases from its own frames.
    out[0] = process(a, in.first(stride), c, sample_rate, false);
    in = in.subspan(stride);
    out = out.subspan(1);
    --epochs;
    if (epochs == 0) return;
  }
  // Each epoch's fraction between its two frames (the bank read as
  // frame_at reads it), and the stretches of epochs that read one pair of
  // frames: stretch s from epoch starts[s] on reads the frames at
  // pairs[2s] and pairs[2s + 1], each of at least n partials (left
  // uninitialised: only the stretches found are read).
  std::array<double, kPartialRun> fraction;
  std::array<std::uint8_t, kPartialRun> index;
  std::array<const PreparedPartial*, 2 * kPartialRun> pairs;
  std::array<std::size_t, kPartialRun + 1> starts;
  std::size_t stretches = 0;
  const std::size_t n = std::min(a.partials.size(), (c.size() - 11) / 14);
  const std::vector<std::vector<PreparedPartial>>& frames = a.bank->frames();
  spectral_kernels::frame_positions(in.data() + 5, stride,
                                    {static_cast<double>(c[7]), static_cast<double>(c[8]), static_cast<double>(c[9]),
                                     static_cast<double>(c[10]), frames.size()},
                                    std::span(fraction).first(epochs), std::span(index).first(epochs));
  for (std::size_t e = 0; e < epochs;) {
    const std::uint8_t at = index[e];
    const std::vector<PreparedPartial>& x = frames[at];
    const std::vector<PreparedPartial>& y = frames[std::min<std::size_t>(at + 1, frames.size() - 1)];
    QZ_CHECK(x.size() >= n && y.size() >= n, "compiled spectral bank matches partial controls");
    pairs[2 * stretches] = x.data();
    pairs[2 * stretches + 1] = y.data();
    starts[stretches] = e;
    ++stretches;
    // The stretch goes on while the index holds, eight epochs a test.
    const std::uint64_t same = 0x0101010101010101u * at;
    for (++e; e + 8 <= epochs; e += 8) {
      std::uint64_t next;
      std::memcpy(&next, index.data() + e, sizeof next);
      if (next != same) break;
    }
    while (e < epochs && index[e] == at) ++e;
  }
  starts[stretches] = epochs;
  RunDrive d;
  drive_run(d, a.tuning, in, stride, c, epochs);
  // Each stretch's epochs checked once for all the groups.
  std::array<spectral_kernels::EpochChecks, kPartialRun> checks;
  for (std::size_t stretch = 0; stretch < stretches; ++stretch) {
    const std::size_t from = starts[stretch], length = starts[stretch + 1] - from;
    checks[stretch] = spectral_kernels::check_epochs(std::span(fraction).subspan(from, length),
                                                     std::span(d.frequency).subspan(from, length),
                                                     std::span(d.modulation).subspan(from, length));
  }
  const double rate = static_cast<double>(sample_rate);
  // A group of partials at a time: their phases, angles, fades and gains
  // over each stretch of epochs that reads one pair of frames, then each
  // one's contour, the group's sines in one call, and each one's terms
  // added in partial order. A whole group keeps its values epoch-major
  // (partial j of epoch e at e x kGroup + j), as the vector kernels form
  // them; a smaller last group keeps a row per partial.
  constexpr std::size_t kGroup = spectral_kernels::kMaxGroup;
  constexpr std::size_t kRows = kGroup * kPartialRun;
  alignas(64) std::array<double, kRows> angle, fade, gain, cos_gain, sines, cosines, envelope, stage_rows;
  std::array<double, kGroup> phases, multiplier, level, offset;
  // The stage lanes, set up (cleared) in place by the first group that
  // steps them.
  using StageLanes = spectral_kernels::StageLanes;
  static_assert(std::is_trivially_destructible_v<StageLanes>);
  alignas(StageLanes) std::array<std::byte, sizeof(StageLanes)> stage_store;
  StageLanes* stage_lanes = nullptr;
  const auto row = [epochs](std::array<double, kRows>& v, std::size_t j) {
    return std::span(v).subspan(j * epochs, epochs);
  };
  for (std::size_t first = 0; first < n; first += kGroup) {
    const std::size_t count = std::min(kGroup, n - first);
    const bool major = count == kGroup;
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t b = 11 + 14 * (first + j);
      phases[j] = a.partials[first + j].phase;
      multiplier[j] = static_cast<double>(c[b]);
      level[j] = static_cast<double>(c[b + 1]);
      offset[j] = static_cast<double>(c[b + 2]);
    }
    // What every stretch's kernel knows of the group's fades. A whole group's
    // stretch whose fades are all 1 may leave them unwritten: they are
    // written after the stretches if another's are not all 1.
    spectral_kernels::Fades fades = spectral_kernels::Fades::ones;
    std::uint64_t unwritten = 0;
    // Whether every stretch's kernel knows its angles to lie within the
    // sine's reduction bound (a whole group's alone).
    bool within = major;
    static_assert(kPartialRun <= 64, "one bit per stretch");
    for (std::size_t stretch = 0; stretch < stretches; ++stretch) {
      const std::size_t from = starts[stretch], length = starts[stretch + 1] - from;
      const spectral_kernels::MorphEpochs run{std::span(fraction).subspan(from, length),
                                              std::span(d.frequency).subspan(from, length),
                                              std::span(d.modulation).subspan(from, length),
                                              rate,
                                              a.cartesian,
                                              &checks[stretch]};
      const spectral_kernels::MorphPartials group{
          std::span(pairs[2 * stretch] + first, count), std::span(pairs[2 * stretch + 1] + first, count),
          std::span(multiplier).first(count), std::span(level).first(count), std::span(offset).first(count)};
      if (major) {
        const std::size_t at = from * kGroup;
        bool stretch_within = false;
        const spectral_kernels::Fades known = spectral_kernels::morph_terms_major(
            run, group, std::span(phases).first(count),
            {angle.data() + at, fade.data() + at, gain.data() + at, cos_gain.data() + at, true, &stretch_within});
        within = within && stretch_within;
        if (known == spectral_kernels::Fades::ones) unwritten |= std::uint64_t{1} << stretch;
        fades = std::min(fades, known);
      } else {
        spectral_kernels::morph_terms(
            run, group, std::span(phases).first(count),
            {angle.data() + from, fade.data() + from, gain.data() + from, cos_gain.data() + from, epochs});
      }
    }
    if (fades != spectral_kernels::Fades::ones) {
      for (std::size_t stretch = 0; stretch < stretches; ++stretch) {
        if ((unwritten >> stretch & 1u) == 0) continue;
        std::fill(fade.begin() + static_cast<std::ptrdiff_t>(starts[stretch] * kGroup),
                  fade.begin() + static_cast<std::ptrdiff_t>(starts[stretch + 1] * kGroup), 1.0);
      }
    }
    // The group's envelope factors. If the stage lanes are used, they are
    // set up (cleared) in place by the first group that steps them.
    const auto stages = [&]() -> StageLanes& {
      if (stage_lanes == nullptr) stage_lanes = std::construct_at(reinterpret_cast<StageLanes*>(stage_store.data()));
      return *stage_lanes;
    };
    // A whole group's partial whose contour stands still, or holds its level
    // in the middle of a stage that the run does not end, gives one factor
    // for every epoch; one in the middle of a curve stage that the run does
    // not end, with the gate holding its latch, steps in a stage lane (as
    // step_contour_run steps it), the lanes packed in partial order; the
    // others step one at a time into a row. With neither lanes nor rows the
    // kernel reads the steady factors alone; otherwise the lanes' factors
    // and the steady ones are spread over the epoch-major rows together, the
    // rows' then copied into their lanes.
    alignas(64) std::array<double, kGroup> steady{};
    bool all_steady = major;
    // A whole group's lanes whose factor is 0 at every epoch (a contour
    // that waits out its delay from level 0, say).
    std::uint32_t silent = 0;
    if (major) {
      // Stage lane j is partial j's: a stage's own, or one that holds the
      // steady factor at every epoch (its level as start, every other value
      // 0; a stepped partial's with amount 0, its row copied over after).
      // Such a lane's recurrence gives +0 for y, t, compensation and
      // accumulator at every epoch, its level clamp(+0) x 0 + start is the
      // start (a -0 start gives +0, which rounds to a binary32 zero whose
      // product with the amount, added to 1 - amount, never -0, gives the
      // same sum), and its factor 1 - amount + amount x (the level rounded)
      // or 1 for an amount of 0 is envelope_factor's: the whole group then
      // steps in its own lanes, with nothing to spread.
      std::uint32_t staged = 0;
      std::uint32_t stepped = 0;
      for (std::size_t j = 0; j < count; ++j) {
        AdditivePartial& p = a.partials[first + j];
        p.phase = phases[j];
        ContourState& s = p.contour;
        const std::size_t b = 11 + 14 * (first + j);
        const double amount = static_cast<double>(c[b + 3]);
        if (stands_still(p, std::span(d.gate).first(epochs), d.gate_held)) {
          steady[j] = envelope_factor(amount, s.level);
          if (steady[j] == 0.0) silent |= 1u << j;
          continue;
        }
        if (d.gate_held && d.gate[0] == p.gate_latch && within_stage(s, epochs)) {
          s.elapsed += epochs;
          if (curve_stage(s.stage)) {
            load_stage_lane(stages(), j, s, c[b + 3]);
            staged |= 1u << j;
          } else {
            steady[j] = envelope_factor(amount, s.level);
            if (steady[j] == 0.0) silent |= 1u << j;
          }
          continue;
        }
        step_contour_run<true>(p, std::span(d.gate).first(epochs), d.gate_held, c[b + 13], amount, row(sines, j));
        stepped |= 1u << j;
      }
      all_steady = staged == 0 && stepped == 0;
      if (!all_steady && std::popcount(staged) > 4) {
        StageLanes& st = stages();
        for (std::uint32_t left = ~staged & 0xffu; left != 0; left &= left - 1) {
          const auto j = static_cast<std::size_t>(std::countr_zero(left));
          const bool fixed = (stepped >> j & 1u) == 0;
          st.accumulator[j] = st.compensation[j] = st.c1[j] = st.c2[j] = st.span[j] = 0.0;
          st.start[j] = fixed ? a.partials[first + j].contour.level : 0.0;
          st.amount[j] = fixed ? static_cast<double>(c[11 + 14 * (first + j) + 3]) : 0.0;
        }
        spectral_kernels::step_stages_major(st, kGroup, epochs, envelope.data());
        for (std::uint32_t left = staged; left != 0; left &= left - 1) {
          const auto j = static_cast<std::size_t>(std::countr_zero(left));
          keep_stage_lane(a.partials[first + j].contour, st, j);
        }
      } else if (!all_steady) {
        // Fewer stage lanes in one vector, packed in partial order and
        // spread with the steady factors over the rows.
        StageLanes& st = stages();
        std::array<std::uint8_t, kGroup> to;
        std::size_t lanes = 0;
        for (std::uint32_t left = staged; left != 0; left &= left - 1) {
          const auto j = static_cast<std::size_t>(std::countr_zero(left));
          if (j != lanes) {
            for (std::array<double, kGroup>* v :
                 {&st.accumulator, &st.compensation, &st.c1, &st.c2, &st.start, &st.span, &st.amount}) {
              (*v)[lanes] = (*v)[j];
            }
          }
          to[lanes++] = static_cast<std::uint8_t>(j);
        }
        spectral_kernels::spread_stages(st, std::span(to).first(lanes), epochs, steady.data(), envelope.data());
        for (std::size_t l = 0; l < lanes; ++l) keep_stage_lane(a.partials[first + to[l]].contour, st, l);
      }
      if (!all_steady) {
        // The rows wait in `sines` (whose values come later).
        for (std::uint32_t left = stepped; left != 0; left &= left - 1) {
          const auto j = static_cast<std::size_t>(std::countr_zero(left));
          for (std::size_t e = 0; e < epochs; ++e) envelope[e * kGroup + j] = sines[j * epochs + e];
        }
      }
    } else {
      // A smaller group's contours in the middle of a stage that the run
      // does not end, with the gate holding their latch, step together a
      // lane each (as step_contour_run steps them), packed into the first
      // lanes, whose rows are copied to their partials' unless every partial
      // is a lane; the others one at a time.
      std::array<std::uint8_t, kGroup> lane_of;
      std::array<std::uint8_t, kGroup> partial_of;
      std::size_t lanes = 0;
      for (std::size_t j = 0; j < count; ++j) {
        AdditivePartial& p = a.partials[first + j];
        p.phase = phases[j];
        ContourState& s = p.contour;
        const bool curve = curve_stage(s.stage);
        lane_of[j] = kGroup;
        if (!(d.gate_held && d.gate[0] == p.gate_latch && curve && within_stage(s, epochs))) {
          continue;
        }
        s.elapsed += epochs;
        load_stage_lane(stages(), lanes, s, c[11 + 14 * (first + j) + 3]);
        lane_of[j] = static_cast<std::uint8_t>(lanes);
        partial_of[lanes] = static_cast<std::uint8_t>(j);
        ++lanes;
      }
      const bool packed = lanes < count;
      if (lanes > 0) {
        spectral_kernels::step_stages(stages(), lanes, epochs, packed ? stage_rows.data() : envelope.data(), epochs);
      }
      if (packed) {
        for (std::size_t l = 0; l < lanes; ++l) {
          std::copy_n(stage_rows.data() + l * epochs, epochs, envelope.data() + partial_of[l] * epochs);
        }
      }
      for (std::size_t j = 0; j < count; ++j) {
        AdditivePartial& p = a.partials[first + j];
        if (lane_of[j] < kGroup) {
          keep_stage_lane(p.contour, stages(), lane_of[j]);
          continue;
        }
        const std::size_t b = 11 + 14 * (first + j);
        step_contour_run<true>(p, std::span(d.gate).first(epochs), d.gate_held, c[b + 13],
                               static_cast<double>(c[b + 3]), row(envelope, j));
      }
    }
    // Every epoch's angle goes through the sine; a dropped epoch has fade 0
    // and angle 0, and its result is not used. A whole group's lanes whose
    // factors are all 0 add zeros, which leave the sums as they are, with
    // any finite sines: where the kernel finds that so (see live_sines), it
    // takes the other lanes' sines alone and gives those lanes +0.
    const bool live = silent != 0 &&
                      spectral_kernels::live_sines(std::span(d.sum).first(epochs),
                                                   {angle.data(), envelope.data(), all_steady ? steady.data() : nullptr,
                                                    gain.data(), cos_gain.data(), sines.data(), cosines.data()},
                                                   silent, a.cartesian);
    const std::span<const double> angles = std::span(angle).first(count * epochs);
    if (!live) {
      if (a.cartesian) {
        filter::elementary::sine_cosine_run(angles, std::span(sines).first(count * epochs),
                                            std::span(cosines).first(count * epochs));
      } else if (within) {
        filter::elementary::sine_run_within(angles, std::span(sines).first(count * epochs));
      } else {
        filter::elementary::sine_run(angles, std::span(sines).first(count * epochs));
      }
    }
    if (major) {
      spectral_kernels::add_major_terms(std::span(d.sum).first(epochs),
                                        {envelope.data(), sines.data(), cosines.data(), fade.data(), gain.data(),
                                         cos_gain.data(), all_steady ? steady.data() : nullptr, fades},
                                        count, a.cartesian);
    } else {
      spectral_kernels::add_morph_terms(
          std::span(d.sum).first(epochs),
          {envelope.data(), sines.data(), cosines.data(), fade.data(), gain.data(), cos_gain.data(), epochs}, count,
          a.cartesian);
    }
  }
  for (std::size_t e = 0; e < epochs; ++e) out[e] = static_cast<float>(static_cast<double>(c[3]) * d.sum[e]);
}

}  // namespace qz::synth
