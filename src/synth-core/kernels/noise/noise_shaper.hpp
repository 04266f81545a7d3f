#pragma once
// Noise colouring: a cascade of 1 to 32 sections placed geometrically across
// the band, each with the same shelf ratio, so that white noise is tilted by
// a set number of decibels per octave, with unity gain at a pivot. Two
// designs: first-order bilinear shelves (`TiltShelves`) and second-order
// sections that follow the analog first-order shelves
// (`PhysicalNoiseFilter`), whose coefficients are computed 4 or 8 sections
// at a time on processors with AVX or AVX-512F, with the scalar bits.
// Fixed size, allocation-free; only changed settings recompute coefficients.

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>

namespace qz::synth {

inline constexpr std::size_t kNoiseSections = 32;

namespace noise {
// The generator's four words: the first four SplitMix64 outputs from seed.
std::array<std::uint64_t, 4> seed_state(std::uint64_t seed) noexcept;
}  // namespace noise

struct NoiseShelf {
  float tilt = -3.0103f;  // dB per octave
  float low = 20.0f;      // Hz
  float high = 20000.0f;  // Hz
  float pivot = 1000.0f;  // Hz, unity gain
  friend bool operator==(const NoiseShelf&, const NoiseShelf&) = default;
};

namespace noise_shelf {
NoiseShelf sanitise(const NoiseShelf& shelf, double sample_rate) noexcept;
}  // namespace noise_shelf

struct NoiseGeometry {
  std::array<double, kNoiseSections> frequencies{};
  double step = 0.0;  // ln of the ratio between neighbouring sections
  friend bool operator==(const NoiseGeometry&, const NoiseGeometry&) = default;
};

namespace noise_geometry {
// Prewarped angular frequencies, four octaves beyond each corner.
NoiseGeometry tilt(double sample_rate, std::size_t count, const NoiseShelf& shelf) noexcept;
// Frequencies in Hz, five octaves beyond each corner.
NoiseGeometry physical(double sample_rate, std::size_t count, const NoiseShelf& shelf) noexcept;
}  // namespace noise_geometry

// The shelf ratio of a geometry step: e^(-tilt x step / 20 log10 2).
double noise_shelf_ratio(float tilt, double step) noexcept;

struct TiltSection {
  double b0 = 0.0;
  double b1 = 0.0;
  double a1 = 0.0;
  double z = 0.0;
  friend bool operator==(const TiltSection&, const TiltSection&) = default;
};

// The most samples noise_tilt_avx2 and noise_cascade_avx2 take at once.
inline constexpr std::size_t kNoiseCascadeRun = 64;

// The tilt sections 0..count - 1 (count 1..32) over x[0..n) (n at most
// kNoiseCascadeRun, inputs already sanitised) into y, before the output's
// finite test and clamp; the histories left as the samples one by one
// leave them. Callable only where the processor has AVX2.
void noise_tilt_avx2(std::array<TiltSection, kNoiseSections>& sections, std::size_t count, const double* x, double* y,
                     std::size_t n) noexcept;

struct TiltShelves {
  std::array<TiltSection, kNoiseSections> sections{};
  NoiseShelf shelf{};
  double sample_rate = 48000.0;
  std::uint64_t count = 1;
  NoiseGeometry geometry{};

  static TiltShelves make(float sample_rate, std::uint8_t count, const NoiseShelf& shelf) noexcept;
  void retune(const NoiseShelf& shelf) noexcept;
  void design() noexcept;
  double process(float x) noexcept;
  // process over x[0..n) into y, as PhysicalNoiseFilter::process_run.
  void process_run(const float* x, double* y, std::size_t n) noexcept;
  void reset() noexcept;
  friend bool operator==(const TiltShelves&, const TiltShelves&) = default;
};

// A section polynomial (q0, q1, q2) of a ratio x, with a = x^2.
struct NoisePolynomial {
  double q0 = 0.0;
  double q1 = 0.0;
  double q2 = 0.0;
  double a = 0.0;
  friend bool operator==(const NoisePolynomial&, const NoisePolynomial&) = default;
};
NoisePolynomial noise_section_polynomial(double x) noexcept;

struct PhysicalSection {
  double a1 = 0.0;
  double a2 = 0.0;
  double s1 = 0.0;
  double s2 = 0.0;
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  friend bool operator==(const PhysicalSection&, const PhysicalSection&) = default;
};

// The coefficient kernels; all give the same bits.
enum class NoiseKernel : std::uint8_t { Scalar = 0, Avx4 = 1, Avx512x8 = 2 };

struct NoiseRetuneContext {
  const NoiseGeometry* geometry = nullptr;
  double sample_rate = 48000.0;
  double ratio = 1.0;       // g
  double pivot_term = 0.0;  // S = sin^2(pi pivot / r)
  std::uint64_t count = 1;
  bool geometry_changed = true;
};

using NoisePoles = std::array<NoisePolynomial, kNoiseSections>;
using NoiseSections = std::array<PhysicalSection, kNoiseSections>;

namespace NoiseRetuner {
// Sections first..count - 1 from the context, one at a time.
void retune(const NoiseRetuneContext& context, NoisePoles& poles, NoiseSections& sections, std::size_t first) noexcept;
}  // namespace NoiseRetuner

namespace noise_lanes {
// Column c (0..2: q0, q1, q2) of the poles of sections b..b+3 or b..b+7.
std::array<double, 4> gather4(const NoisePoles& table, std::size_t first, std::size_t column) noexcept;
std::array<double, 8> gather8(const NoisePoles& table, std::size_t first, std::size_t column) noexcept;
}  // namespace noise_lanes

// The vector kernels over whole groups of 4 or 8 sections from section 0;
// they return the first section they left to the scalar retuner. Callable
// only where the processor has the feature.
std::size_t noise_retune_avx4(const NoiseRetuneContext& context, NoisePoles& poles, NoiseSections& sections) noexcept;
std::size_t noise_retune_avx512x8(const NoiseRetuneContext& context, NoisePoles& poles,
                                  NoiseSections& sections) noexcept;

// The same for the physical filter's sections.
void noise_cascade_avx2(NoiseSections& sections, std::size_t count, const double* x, double* y, std::size_t n) noexcept;

struct PhysicalNoiseFilter {
  NoiseKernel kernel = NoiseKernel::Scalar;
  NoiseShelf shelf{};
  NoiseGeometry geometry{};
  NoisePoles poles{};
  NoiseSections sections{};
  double sample_rate = 48000.0;
  std::uint64_t count = 1;

  static PhysicalNoiseFilter design(float sample_rate, std::uint8_t count, const NoiseShelf& shelf) noexcept;
  void retune(const NoiseShelf& shelf) noexcept;
  double process(float x) noexcept;
  // process over x[0..n) into y, the same bits sample by sample; with AVX2
  // and four sections or more the cascade steps every section at once.
  void process_run(const float* x, double* y, std::size_t n) noexcept;
  void reset() noexcept;
  friend bool operator==(const PhysicalNoiseFilter&, const PhysicalNoiseFilter&) = default;

 private:
  void run_kernel(bool geometry_changed) noexcept;
};

struct NoiseShaper {
  std::variant<TiltShelves, PhysicalNoiseFilter> design{};

  static NoiseShaper make(float sample_rate, std::uint8_t count, const NoiseShelf& shelf, bool physical) noexcept;
  void retune(const NoiseShelf& shelf) noexcept;
  double process(float x) noexcept;
  // process over x[0..n) into y.
  void process_run(const float* x, double* y, std::size_t n) noexcept;
  void reset() noexcept;
  void copy_checkpoint(const NoiseShaper& source) noexcept;
};

}  // namespace qz::synth
