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

#include <cstdint>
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

class LadderFilter {
 public:
  static LadderFilter new_f32(float sample_rate);

  void set_params_f32(float cutoff, float resonance, float drive, float saturation, float compensation);
  void set_params(double cutoff, double resonance, double drive, double saturation, double compensation);

  LadderOutputs<float> step_taps_f32(float input);
  LadderOutputs<double> step_taps(double input);

  // Solves one sample for the scaled input x; updates states, outputs and
  // counters and returns u with the clamped stage outputs.
  LadderAdvance advance(double x, LadderSolver solver);

  // The tap blend of one row for a slope in dB/octave (6, 12, 18, 24 select
  // the one- to four-pole taps; slopes between blend their neighbours).
  static float response_curve_f32(const LadderOutputs<float>& outputs, LadderRow row, float slope);
  static double response_curve_f64(const LadderOutputs<double>& outputs, LadderRow row, double slope);

  // Which precision the stored parameters have.
  bool parameters_are_f64() const noexcept { return std::holds_alternative<LadderParameters<double>>(parameters); }

  std::variant<LadderParameters<float>, LadderParameters<double>> parameters;
  double sample_rate = 48000.0;
  double g = 0.0;
  double k = 0.0;
  double input_gain = 1.0;
  double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
  double y1 = 0.0, y2 = 0.0, y3 = 0.0, y4 = 0.0;
  double last_residual = 0.0;
  std::uint64_t non_convergence_count = 0;
  std::uint64_t guard_count = 0;
  std::uint8_t last_iterations = 0;

 private:
  LadderFilter() = default;
  template <class T>
  void accept(const LadderParameters<T>& p, bool other_precision);
  LadderOutputs<double> taps(const LadderAdvance& a) const noexcept;
};

}  // namespace qz::filter
