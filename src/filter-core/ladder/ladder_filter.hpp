#pragma once
// The four-pole ladder filter: four trapezoidal one-pole stages in series,
// global negative feedback from the fourth stage to the input, a soft
// saturator on every stage input and no unit delay in the loop. Each sample
// is solved as a small nonlinear system by a damped Newton iteration warm-
// started from the previous solution (a closed form when saturation is 0).
// A step yields ten taps; the slope blend picks between the one- to
// four-pole taps. Outputs are finite and bounded by 1e6 whatever the input.
//
// One filter belongs to one voice and runs on one thread; nothing allocates.

#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

namespace qz::filter {

template <class T>
struct LadderOutputs {
  T lp1, lp2, lp3, lp4;
  T hp1, hp2, hp3, hp4;
  T bp2, bp4;
};

template <class T>
struct LadderParameters {
  T cutoff;        // Hz
  T resonance;     // 0 to 1.25
  T drive;         // dB, -24..+36
  T saturation;    // 0 to 1
  T compensation;  // 0 to 1
  friend bool operator==(const LadderParameters&, const LadderParameters&) = default;
};

enum class LadderSolver : std::uint8_t { Binary32Path, Binary64 };

// The tap rows the slope blend reads: LP1..LP4, HP1..HP4, BP2 and BP4.
enum class LadderRow : std::uint8_t { Lowpass = 0, Highpass = 1, Bandpass = 2 };

struct LadderAdvance {
  double u;  // x - k y4
  double y1, y2, y3, y4;
};

// tanh p - tanh q without cancellation.
double tanh_difference(double p, double q) noexcept;

// The solver's last point: its stage outputs and their tanh, and from the
// binary64 solver also their exp(-2|v|) and the three tanh differences
// between them. The next sample's Newton start is that point, so its first
// evaluation reuses the values whose arguments have the same bits (the same
// calls on the same values); a copied filter may keep them.
struct LadderSolvedNodes {
  std::array<double, 4> node{};
  std::array<double, 4> tanh{};
  std::array<double, 4> decay{};
  std::array<double, 3> difference{};
  bool valid = false;       // node and tanh
  bool wide_valid = false;  // decay and difference too
};

class LadderFilter {
 public:
  static LadderFilter new_f32(float sample_rate);

  // The parameter request in either precision; the filter keeps the last
  // request's precision, and a request in the other precision always retunes.
  template <std::floating_point T>
  void set_params_as(T cutoff, T resonance, T drive, T saturation, T compensation);
  void set_params_f32(float cutoff, float resonance, float drive, float saturation, float compensation) {
    set_params_as<float>(cutoff, resonance, drive, saturation, compensation);
  }
  void set_params(double cutoff, double resonance, double drive, double saturation, double compensation) {
    set_params_as<double>(cutoff, resonance, drive, saturation, compensation);
  }
  // set_params_f32 of each filter with its request (cutoff, resonance,
  // drive, saturation, compensation), the filters distinct: each left as its
  // own request leaves it, bit for bit, the tangents of the retuned cutoffs
  // taken in lanes.
  static void set_params_group_f32(std::span<LadderFilter* const> filters,
                                   std::span<const std::array<float, 5>> requests);

  // One sample: binary64 inputs run the binary64 solver, binary32 inputs the
  // binary32 path (both solve in binary64 and round the taps at the end).
  template <std::floating_point T>
  LadderOutputs<T> step_taps_as(T input);
  LadderOutputs<float> step_taps_f32(float input) { return step_taps_as<float>(input); }
  LadderOutputs<double> step_taps(double input) { return step_taps_as<double>(input); }
  // step_taps_as over the first min(input.size(), output.size()) samples.
  template <std::floating_point T>
  void process(std::span<const T> input, std::span<LadderOutputs<T>> output);

  // Solves one sample for the scaled input x; updates states, outputs and
  // counters and returns u with the clamped stage outputs.
  LadderAdvance advance(double x, LadderSolver solver);

  // One binary64 step of each of several distinct filters: filters[i] for
  // inputs[i] into outputs[i] (over the shortest of the three), each filter
  // left as its own step_taps(inputs[i]) leaves it, bit for bit. On
  // processors with AVX2 and FMA the Newton solves of up to four filters
  // run side by side, one filter a lane.
  static void step_taps_group(std::span<LadderFilter* const> filters, std::span<const double> inputs,
                              std::span<LadderOutputs<double>> outputs);
  // The same for binary32-path steps: each filter left as its own
  // step_taps_f32(inputs[i]) leaves it, bit for bit, the Newton solves of
  // four filters at a time side by side on processors with AVX2 and FMA.
  static void step_taps_group_f32(std::span<LadderFilter* const> filters, std::span<const float> inputs,
                                  std::span<LadderOutputs<float>> outputs);
  // For each of `epochs` (at most 16) epochs in order, set_params_group_f32
  // of the filters whose retune flag is set with their requests, then
  // step_taps_group_f32 of every filter (at most eight): epoch e's requests,
  // flags, inputs and outputs at e x filters.size() + i. Bit for bit those
  // calls, the filters the group steps solve in lanes keeping their states
  // in the lanes from one epoch to the next.
  static constexpr std::size_t kMostRunEpochs = 16;
  static void step_taps_run_f32(std::span<LadderFilter* const> filters, std::size_t epochs,
                                std::span<const std::array<float, 5>> requests, std::span<const bool> retune,
                                std::span<const float> inputs, std::span<LadderOutputs<float>> outputs);

  // The tap blend of one row for a slope in dB/octave (6, 12, 18, 24 select
  // the one- to four-pole taps; slopes between blend their neighbours).
  template <std::floating_point T>
  static T response_curve(const LadderOutputs<T>& outputs, LadderRow row, T slope);
  // The same in two parts: the slope's lower tap and blend fraction, which
  // callers stepping several filters at one slope share, then the blend of
  // a row's taps.
  template <std::floating_point T>
  struct SlopeBlend {
    std::size_t index;
    T fraction;
  };
  template <std::floating_point T>
  static SlopeBlend<T> slope_blend(T slope);
  template <std::floating_point T>
  static T response_curve(const LadderOutputs<T>& outputs, LadderRow row, const SlopeBlend<T>& blend);
  static float response_curve_f32(const LadderOutputs<float>& outputs, LadderRow row, float slope) {
    return response_curve<float>(outputs, row, slope);
  }
  static double response_curve_f64(const LadderOutputs<double>& outputs, LadderRow row, double slope) {
    return response_curve<double>(outputs, row, slope);
  }

  // Which precision the stored parameters have.
  bool parameters_are_f64() const noexcept { return std::holds_alternative<LadderParameters<double>>(parameters_); }
  const std::variant<LadderParameters<float>, LadderParameters<double>>& parameters() const noexcept {
    return parameters_;
  }
  double sample_rate() const noexcept { return sample_rate_; }
  // Prewarped stage gain tan(pi fc / rate), feedback 4 x resonance and the
  // gain applied to the input (drive and compensation).
  double g() const noexcept { return g_; }
  double k() const noexcept { return k_; }
  double input_gain() const noexcept { return input_gain_; }
  // The four stages' integrator states and their last outputs.
  std::array<double, 4> states() const noexcept { return s_; }
  std::array<double, 4> stage_outputs() const noexcept { return y_; }
  // The last sample's largest residual and Newton iterations, and how many
  // samples did not converge or hit a guard (saturating counters).
  double last_residual() const noexcept { return last_residual_; }
  std::uint8_t last_iterations() const noexcept { return last_iterations_; }
  std::uint64_t non_convergence_count() const noexcept { return non_convergence_count_; }
  std::uint64_t guard_count() const noexcept { return guard_count_; }

 private:
  // Lets the tests mark the derived coefficients, so they can show which
  // requests recompute them.
  friend struct LadderFilterProbe;

  LadderFilter() = default;
  // A request held and kept; true when the cutoff's tangent is to be
  // taken anew, of `tangent_of`.
  template <std::floating_point T>
  bool request_as(T cutoff, T resonance, T drive, T saturation, T compensation, double& tangent_of);
  template <class T>
  bool accept(const LadderParameters<T>& p, bool other_precision, double& tangent_of);
  // The feedback and input gain of held parameters (resonance, drive and
  // compensation).
  template <class T>
  void retune_gain(const LadderParameters<T>& p) noexcept;
  // request_as<float> of eight distinct filters that hold binary32
  // parameters (held[j] filter j's), with AVX2, each field of the eight in
  // one vector's lanes: each filter left as its own request leaves it, the
  // cutoffs to be taken anew given in filter order in arguments and
  // retuned. Gives their count.
  static std::size_t request_eight_avx2(LadderFilter* const* filters, LadderParameters<float>* const* held,
                                        const std::array<float, 5>* requests, double* arguments,
                                        LadderFilter** retuned);
  // The tangents of the first count arguments into the retuned filters' g_
  // (filter j's of arguments[j]), as set_params_group_f32 takes them.
  static void take_tangents(const double* arguments, LadderFilter* const* retuned, std::size_t count);
  // request_eight_avx2 of eight filters that hold binary32 parameters
  // (held[j] filter j's, rates[j] its sample rate), for requests that ask
  // every field but the cutoff with the bits of the requests that last left
  // them, tangents taken.
  static void retune_cutoffs_eight_avx2(LadderFilter* const* filters, LadderParameters<float>* const* held,
                                        const double* rates, const std::array<float, 5>* requests);
  LadderOutputs<double> taps(const LadderAdvance& a) const noexcept;
  // avx2: the exponentials' AVX2 member (only inside advance_avx2).
  template <LadderSolver solver, bool avx2>
  LadderAdvance advance_as(double x);
  // advance_as for processors with AVX2 and FMA.
  template <LadderSolver solver>
  LadderAdvance advance_avx2(double x);
  // The binary64 step's solve and taps for processors with AVX2 and FMA.
  LadderOutputs<double> step_avx2(double x);
  // The binary32 path's solve and taps, rounded to binary32, the same way.
  LadderOutputs<float> step_narrow_avx2(double x);
  // The end of a solve from its last point: the next start, the guarded
  // stage updates and the counters.
  template <LadderSolver solver, class Point>
  LadderAdvance settle(double x, const Point& solved, std::uint8_t iterations, double tolerance) noexcept;
  // The binary64 steps of `count` (2 to 4) filters whose saturation is not
  // 0 for their scaled inputs x, solve and taps, with AVX2 and FMA, each
  // filter a lane; the same compiled with AVX-512VL's encodings, whose 32
  // registers hold the solve's lanes.
  static void step_lanes_avx2(LadderFilter* const* filters, std::size_t count, const double* x,
                              LadderOutputs<double>* out);
  static void step_lanes_avx512(LadderFilter* const* filters, std::size_t count, const double* x,
                                LadderOutputs<double>* out);
  static void step_lanes(LadderFilter* const* filters, std::size_t count, const double* x, LadderOutputs<double>* out);
  // One epoch's scaled inputs and coefficients of four lanes (g, k and
  // saturation), in the lanes' order.
  struct NarrowLaneCoefficients {
    double x[4], g[4], k[4], b[4];
  };
  // The binary32 path's steps of `count` (2 to 4) filters whose saturation
  // is not 0, the same way: each filter a lane, its own Newton iterations,
  // over `epochs` epochs, epoch e's inputs from x + e x_stride and taps
  // into out + e out_stride; its coefficients the filters' own, or epoch
  // e's inputs and coefficients from coefficients[e] when given. The pairs
  // take 5 to 8 filters in two four-lane chains, filters 0 to 3 and 4 on,
  // the upper chain's inputs and taps 4 further on and its coefficients
  // from coefficients[kMostRunEpochs + e].
  static void step_narrow_lanes_avx2(LadderFilter* const* filters, std::size_t count, std::size_t epochs,
                                     const double* x, std::size_t x_stride, LadderOutputs<float>* out,
                                     std::size_t out_stride, const NarrowLaneCoefficients* coefficients);
  static void step_narrow_lanes_avx512(LadderFilter* const* filters, std::size_t count, std::size_t epochs,
                                       const double* x, std::size_t x_stride, LadderOutputs<float>* out,
                                       std::size_t out_stride, const NarrowLaneCoefficients* coefficients);
  static void step_narrow_pairs_avx2(LadderFilter* const* filters, std::size_t count, std::size_t epochs,
                                     const double* x, std::size_t x_stride, LadderOutputs<float>* out,
                                     std::size_t out_stride, const NarrowLaneCoefficients* coefficients);
  static void step_narrow_pairs_avx512(LadderFilter* const* filters, std::size_t count, std::size_t epochs,
                                       const double* x, std::size_t x_stride, LadderOutputs<float>* out,
                                       std::size_t out_stride, const NarrowLaneCoefficients* coefficients);
  // One epoch's slots of four filters in lanes, with AVX2: their scaled
  // inputs (of inputs[0 to 3]), g, k and the saturations given.
  static void fill_slots_avx2(LadderFilter* const* filters, const float* inputs, const double* saturation,
                              NarrowLaneCoefficients& slots);
  template <std::size_t chains>
  static void step_narrow_lanes(LadderFilter* const* filters, std::size_t count, std::size_t epochs, const double* x,
                                std::size_t x_stride, LadderOutputs<float>* out, std::size_t out_stride,
                                const NarrowLaneCoefficients* coefficients);

  std::variant<LadderParameters<float>, LadderParameters<double>> parameters_;
  LadderSolvedNodes solved_{};
  double sample_rate_ = 48000.0;
  double g_ = 0.0;
  double k_ = 0.0;
  double input_gain_ = 1.0;
  // Arrays, so that the group steps move a filter's four in one vector.
  std::array<double, 4> s_{};
  std::array<double, 4> y_{};
  double last_residual_ = 0.0;
  std::uint64_t non_convergence_count_ = 0;
  std::uint64_t guard_count_ = 0;
  std::uint8_t last_iterations_ = 0;
  bool avx2_ = false;    // chosen once, when the filter is made
  bool avx512_ = false;  // AVX-512VL as well, for the solves of several filters
};

// In the header, so that a node picking its output reads the taps in place.
// Row 2 holds only BP2 and BP4; its higher slopes stay on BP4 rather than
// reading past the taps.
template <std::floating_point T>
inline LadderFilter::SlopeBlend<T> LadderFilter::slope_blend(T slope) {
  if (!std::isfinite(slope)) slope = T(24);
  slope = std::clamp(slope, T(6), T(24));
  const T p = slope / T(6) - T(1);
  const T fi = std::floor(p);
  return {static_cast<std::size_t>(fi), p - fi};
}

template <std::floating_point T>
inline T LadderFilter::response_curve(const LadderOutputs<T>& o, LadderRow row, const SlopeBlend<T>& blend) {
  const std::size_t i = blend.index;
  std::array<T, 4> r{o.lp1, o.lp2, o.lp3, o.lp4};
  switch (row) {
    case LadderRow::Lowpass: break;
    case LadderRow::Highpass: r = {o.hp1, o.hp2, o.hp3, o.hp4}; break;
    case LadderRow::Bandpass: r = {o.bp2, o.bp4, o.bp4, o.bp4}; break;
  }
  return r[i] + (r[std::min<std::size_t>(i, 2) + 1] - r[i]) * blend.fraction;
}

template <std::floating_point T>
inline T LadderFilter::response_curve(const LadderOutputs<T>& o, LadderRow row, T slope) {
  return response_curve<T>(o, row, slope_blend<T>(slope));
}

}  // namespace qz::filter
