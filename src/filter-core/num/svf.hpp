#pragma once
// Coefficients of the trapezoidal (topology-preserving) state-variable
// filter, in binary64 and binary32, with the filter's two integrator states.
// Setters may run every sample: an unchanged request does no work, the
// tangent is evaluated only when the cutoff really changed, and no setter
// touches the states, so retuning never clicks. Users advance the states
// themselves, one sample at a time, with step().

namespace qz::filter {

template <class T>
struct SvfTaps {
  T v1;  // band-pass
  T v2;  // low-pass
};

class SvfCoefficients {
 public:
  // Cutoff min(0.45 x rate, 1000), k = 1, states 0. A non-finite rate
  // becomes 48000; a finite one is raised to at least 8000.
  explicit SvfCoefficients(float sample_rate);

  void set_cutoff_q(double cutoff, double q);
  // The same request with binary32 arguments (Q clamped in binary32).
  void set_cutoff_q_f32(float cutoff, float q);
  // Retunes for the bell form and returns A^2 - 1.
  double set_bell(double cutoff, double q, double gain_db);

  // One trapezoidal step on x: advances ic1, ic2; high-pass is
  // x - k v1 - v2, bell x + (A^2 - 1) k v1.
  SvfTaps<double> step(double x) noexcept;

  double sample_rate = 0.0;
  double cutoff = 0.0;
  double k = 0.0;
  double g = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double a3 = 0.0;
  double ic1 = 0.0;
  double ic2 = 0.0;

 private:
  void apply(double clamped_cutoff, double new_k);
};

class SvfCoefficientsF32 {
 public:
  // Cutoff min(0.45 x rate, 1000), k = 2, states 0.
  explicit SvfCoefficientsF32(float sample_rate);

  // k = 2 - 1.9 x resonance.
  void set_cutoff_resonance(float cutoff, float resonance);
  // k = 1 / Q.
  void set_cutoff_q(float cutoff, float q);

  SvfTaps<float> step(float x) noexcept;

  float sample_rate = 0.0f;
  float cutoff = 0.0f;
  float k = 0.0f;
  float g = 0.0f;
  float a1 = 0.0f;
  float a2 = 0.0f;
  float a3 = 0.0f;
  float ic1 = 0.0f;
  float ic2 = 0.0f;

 private:
  void apply(float clamped_cutoff, float new_k);
};

}  // namespace qz::filter
