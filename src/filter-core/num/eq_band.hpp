#pragma once
// One second-order equaliser band in binary64: a band request (frequency,
// gain, Q, shape) becomes normalised biquad coefficients (a0 = 1) by the
// audio-cookbook formulas. The running state belongs to the equaliser's
// processing and survives every update; an unchanged request costs nothing.

#include <array>
#include <cstdint>

namespace qz::filter {

// Shape bytes; any other byte is designed as a peak.
enum class EqShape : std::uint8_t { Peak = 0, LowShelf = 1, HighShelf = 2, Lowpass = 3, Highpass = 4 };

struct EqBandRequest {
  double frequency = 1000.0;
  double gain_db = 0.0;
  double q = 0.707;
  std::uint8_t shape = 0;
};

struct EqCoefficients {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  friend bool operator==(const EqCoefficients&, const EqCoefficients&) = default;
};

class EqBandFilter {
 public:
  // A finite rate is clamped to 8000 to 384000, a non-finite one becomes 48000.
  EqBandFilter(float sample_rate, const EqBandRequest& request);

  void update(const EqBandRequest& request);
  // The coefficients of a request; repeats its own guards, so it is safe on
  // any request.
  static EqCoefficients design(const EqBandRequest& request, double sample_rate);

  std::array<double, 8> state{};
  double sample_rate = 48000.0;
  EqCoefficients coefficients;
  double frequency = 0.0;
  double gain = 0.0;
  double q = 0.0;
  std::uint8_t shape = 0;

 private:
  EqBandRequest clamped(const EqBandRequest& request) const;
};

}  // namespace qz::filter
