/*
 * Extracts the low harmonics of a periodic table and bounds how far the table's evaluation can
 * stray from their sum. A plain FFT supplies the coefficients, which need no proof themselves: the
 * interval transform then evaluates their exact sum at the sample positions and measures the gap.
 * Passes over the table pieces and over the harmonics bound the remaining error sources. These are
 * added in interval arithmetic, and a result that is not finite and non-negative withdraws the
 * certificate.
 */
#include "dsp-core/periodic/harmonic_certificate.hpp"

#include <cmath>
#include <limits>

#include "dsp-core/periodic/lagrange.hpp"
#include "fft-core/prepared/prepared_fft.hpp"

namespace qz::dsp::harmonic {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

double running_max(double acc, double v) noexcept { return (acc != acc || v > acc) ? v : acc; }

bool finite_nonnegative(double v) noexcept { return std::isfinite(v) && v >= 0.0; }

}  // namespace

// Real samples give X_(n-k) = conj(X_k), so averaging the two cancels rounding asymmetry. For one
// cosine period with n = 64 both real parts are 32, and 64 * 0.5 / 64 = 0.5. The caller must keep
// last below n.
std::vector<std::pair<double, double>> coefficients(std::span<const double> re, std::span<const double> im,
                                                    std::size_t n, std::size_t first, std::size_t last) {
  std::vector<std::pair<double, double>> out;
  // Harmonic 0 would read index n, one past the end.
  if (first == 0 || last < first) return out;
  out.reserve(last - first + 1);
  const double scale = 0.5 / static_cast<double>(n);
  for (std::size_t k = first; k <= last; ++k) {
    out.emplace_back((re[n - k] + re[k]) * scale, (im[k] - im[n - k]) * scale);
  }
  return out;
}

std::optional<HarmonicCertificate> certify(const PeriodicTable& table, std::size_t k_count) {
  const std::size_t n = table.rows.size();
  // Keeps k and n - k in separate slots; for n = 8 the largest count is 3. An empty table also
  // stops here, as n / 2 is 0.
  if (k_count == 0 || k_count >= n / 2) return std::nullopt;
  if (n > spectral_proof::kMaxSize) return std::nullopt;

  std::vector<double> samples(n);
  // The constant term of a piece is its value at the start of the cell, that is, the sample.
  for (std::size_t j = 0; j < n; ++j) samples[j] = table.rows[j].c[0];
  HarmonicCertificate cert;
  {
    // The transform overwrites its input, and the samples are needed again for the residual and
    // the interpolants.
    std::vector<double> re = samples, im(n, 0.0);
    const fft::PreparedFft<double> plan(n);
    plan.forward_whole(re, im);
    cert.coefficients = coefficients(re, im, n, 1, k_count);
  }  // the plan goes before the interval transform runs
  for (const auto& [re, im] : cert.coefficients) {
    if (!std::isfinite(re) || !std::isfinite(im)) return std::nullopt;
  }

  // T at the sample positions, enclosed by the positive-exponent transform.
  std::vector<ComplexInterval> spectrum(n, ComplexInterval{{0.0, 0.0}, {0.0, 0.0}});
  for (std::size_t k = 1; k <= k_count; ++k) {
    const auto [re, im] = cert.coefficients[k - 1];
    spectrum[k] = {RealInterval::point(re), RealInterval::point(im)};
    // The conjugate partner makes the sum real: each pair contributes 2 Re(c_k e^(i k theta)).
    spectrum[n - k] = {RealInterval::point(re), RealInterval::point(-im)};
  }
  if (!spectral_proof::fft(spectrum, n)) return std::nullopt;
  double c = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    c = running_max(c, interval::magnitude(interval::sub(spectrum[j].re, RealInterval::point(samples[j]))));
  }

  const auto lagrange_matrix = lagrange::basis_matrix();
  // C(m, i) / C(7, i) converts monomial coefficients to Bernstein ones, for example 2/7 at m = 2,
  // i = 1. Entries with i > m are neither filled nor read.
  std::array<std::array<RealInterval, 8>, 8> binomial_ratio;
  for (std::size_t m = 0; m < 8; ++m) {
    for (std::size_t i = 0; i <= m; ++i) {
      binomial_ratio[m][i] = interval::div(
          RealInterval::point(
              static_cast<double>(lagrange::binomial(static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(i)))),
          RealInterval::point(static_cast<double>(lagrange::binomial(7, static_cast<std::uint32_t>(i)))));
    }
  }
  // The usual gamma_14 = 14u / (1 - 14u) with u = 2^-53: Horner's scheme at degree 7 performs
  // seven products and seven sums.
  const RealInterval gamma14 = interval::div(RealInterval::point(kGammaNumerator), kGammaDenominator);
  double v = 0.0, y_max = 0.0;
  for (std::size_t e = 0; e < n; ++e) {
    const auto& row = table.rows[e].c;
    std::array<RealInterval, 8> d;
    for (std::size_t j = 0; j < 8; ++j) {
      RealInterval exact{0.0, 0.0};
      for (std::size_t i = 0; i < 8; ++i) {
        // Adding n before subtracting 3 avoids unsigned wraparound, and the mask needs n to be a
        // power of two. With n = 8 and e = 0, i = 0 reads sample 5 and i = 3 reads sample 0.
        const double s = samples[(e + n - 3 + i) & (n - 1)];
        exact = interval::add(exact, interval::mul(RealInterval::point(s), lagrange_matrix[i][j]));
      }
      d[j] = interval::sub(RealInterval::point(row[j]), exact);
    }
    // On [0, 1] a polynomial never exceeds its largest Bernstein coefficient in magnitude, so this
    // bounds the stored piece's deviation without sampling t.
    for (std::size_t m = 0; m < 8; ++m) {
      RealInterval b{0.0, 0.0};
      for (std::size_t i = 0; i <= m; ++i) b = interval::add(b, interval::mul(d[i], binomial_ratio[m][i]));
      v = running_max(v, interval::magnitude(b));
    }
    RealInterval s{0.0, 0.0};
    // The offset within a cell lies in [0, 1], so the sum of coefficient magnitudes bounds the
    // terms of the Horner error.
    for (std::size_t j = 0; j < 8; ++j) s = interval::add(s, RealInterval::point(std::fabs(row[j])));
    const double y = interval::add(interval::mul(s, gamma14), kUnderflowAllowance).upper;
    y_max = running_max(y_max, y);
  }

  RealInterval w_sum{0.0, 0.0}, g_sum{0.0, 0.0}, f_sum{0.0, 0.0};
  const RealInterval cells = RealInterval::point(static_cast<double>(n));
  for (std::size_t k = 1; k <= k_count; ++k) {
    const auto [re, im] = cert.coefficients[k - 1];
    const RealInterval sum = interval::add(RealInterval::point(std::fabs(re)), RealInterval::point(std::fabs(im)));
    RealInterval a{interval::step_down(2.0 * sum.lower), interval::step_up(2.0 * sum.upper)};
    if (a.lower != a.lower || a.upper != a.upper) a = RealInterval::whole();
    const double kd = static_cast<double>(k);
    const double p1 = kd * kTwoPiLower, p2 = kd * kTwoPiUpper;
    const RealInterval rate{interval::step_down(p1 < p2 ? p1 : p2), interval::step_up(p1 < p2 ? p2 : p1)};
    const RealInterval theta = interval::div(rate, cells);
    // Three squarings give theta^8, which scales the eighth derivative of harmonic k when x is
    // measured in cells.
    RealInterval theta8 = interval::mul(theta, theta);
    theta8 = interval::mul(theta8, theta8);
    theta8 = interval::mul(theta8, theta8);
    w_sum = interval::add(w_sum, interval::mul(a, theta8));
    g_sum = interval::add(g_sum, interval::mul(a, rate));
    f_sum = interval::add(f_sum, a);
  }
  // Remainder of degree-7 interpolation: the derivative bound times the peak of the node
  // polynomial over 8!. Amplitude 1 at k = 1, n = 64 gives about 9.2e-12.
  const double w = interval::mul(w_sum, kNodePolynomialMax).upper;
  const double gl = g_sum.lower * kPhaseUnit, gu = g_sum.upper * kPhaseUnit;
  // A NaN becomes infinity here so that the final check refuses it.
  const double d_phase = (gl != gl || gu != gu) ? kInf : interval::step_up(gl > gu ? gl : gu);

  // Sample errors can grow by this factor when interpolated; the other terms already bound the
  // value directly and enter unscaled.
  RealInterval total = interval::mul(RealInterval::point(c), kBernsteinLebesgue);
  total = interval::add(total, RealInterval::point(v));
  total = interval::add(total, RealInterval::point(w));
  total = interval::add(total, RealInterval::point(y_max));
  total = interval::add(total, RealInterval::point(d_phase));

  cert.sample_residual = c;
  cert.coefficient_error = v;
  cert.interpolation_error = w;
  cert.evaluation_error = y_max;
  cert.phase_error = d_phase;
  cert.total_error = total.upper;
  cert.amplitude_bound = f_sum.upper;
  for (const double term : {c, v, w, y_max, d_phase, total.upper}) {
    if (!finite_nonnegative(term)) return std::nullopt;
  }
  if (!finite_nonnegative(cert.amplitude_bound)) return std::nullopt;
  return cert;
}

}  // namespace qz::dsp::harmonic
