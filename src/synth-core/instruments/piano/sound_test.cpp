// Listens to the piano: a C major chord at 48 kHz must sound at its
// fundamentals and fall silent once keys and pedal are up.
#include "synth-core/instruments/piano/instrument.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace qz::synth {
namespace {

using Keys = std::initializer_list<std::uint8_t>;

constexpr float kRate = 48000.0f;

struct Take {
  std::vector<float> left;
  std::vector<float> right;
};

// Renders in device-sized blocks that do not line up with the piano's chunks.
Take render_seconds(PianoInstrument& piano, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  Take take{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
  for (std::size_t offset = 0; offset < frames; offset += 480) {
    const std::size_t n = std::min<std::size_t>(480, frames - offset);
    piano.render(std::span(take.left).subspan(offset, n), std::span(take.right).subspan(offset, n));
  }
  return take;
}

double rms(const std::vector<float>& x) {
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

float peak(const std::vector<float>& x) {
  float p = 0.0f;
  for (float v : x) p = std::max(p, std::abs(v));
  return p;
}

// Hann-windowed DFT magnitude of x[start, start + n) at bin k (Goertzel).
double bin_magnitude(const std::vector<float>& x, std::size_t start, std::size_t n, std::size_t k) {
  const double w = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    const double s0 = hann * x[start + i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2));
}

TEST(PianoSound, CMajorChordSoundsAtItsFundamentalsAndDecaysToSilence) {
  auto piano = PianoInstrument::build(kRate, PianoInstrument::kKeysRolePolyphony);
  piano.set_sustain(true);
  for (std::uint8_t key : Keys{60, 64, 67}) piano.note(key, 0.0f, 0.8f);

  const Take chord = render_seconds(piano, 1.0);
  for (std::size_t i = 0; i < chord.left.size(); ++i) {
    ASSERT_TRUE(std::isfinite(chord.left[i]) && std::isfinite(chord.right[i])) << i;
  }
  const float chord_peak = std::max(peak(chord.left), peak(chord.right));
  const double chord_rms = (rms(chord.left) + rms(chord.right)) / 2.0;
  EXPECT_GT(chord_peak, 0.05f);
  EXPECT_LT(chord_peak, 1.0f);
  EXPECT_GT(chord_rms, 0.01);
  EXPECT_LT(chord_rms, 0.5);
  EXPECT_GT(chord_peak / chord_rms, 1.5);  // a decaying chord, not a square wave

  // The three strongest spectral peaks below 2 kHz, after the attack.
  std::vector<float> mono(chord.left.size());
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = chord.left[i] + chord.right[i];
  constexpr std::size_t kWindow = 16384;
  constexpr std::size_t kStart = 4800;
  const double bin_hz = kRate / static_cast<double>(kWindow);
  const auto top_bin = static_cast<std::size_t>(2000.0 / bin_hz);
  std::vector<double> spectrum(top_bin + 2, 0.0);
  for (std::size_t k = 1; k <= top_bin + 1; ++k) spectrum[k] = bin_magnitude(mono, kStart, kWindow, k);
  std::vector<std::pair<double, std::size_t>> peaks;
  for (std::size_t k = 2; k <= top_bin; ++k) {
    if (spectrum[k] > spectrum[k - 1] && spectrum[k] >= spectrum[k + 1]) peaks.emplace_back(spectrum[k], k);
  }
  ASSERT_GE(peaks.size(), 3u);
  std::sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<double> strongest;
  for (int i = 0; i < 3; ++i) strongest.push_back(static_cast<double>(peaks[i].second) * bin_hz);
  std::sort(strongest.begin(), strongest.end());
  const double fundamentals[] = {261.626, 329.628, 391.995};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(strongest[i], fundamentals[i], 1.5 * bin_hz) << i;
  }

  // Keys up: the pedal keeps the chord sounding.
  for (std::uint8_t key : Keys{60, 64, 67}) piano.note(key, 0.0f, 0.0f);
  const Take pedalled = render_seconds(piano, 0.5);
  EXPECT_EQ(piano.pool().sounding_count(), 3u);
  EXPECT_GT(rms(pedalled.left), 0.05 * chord_rms);

  // Pedal up: the dampers end every voice, and then there is exact silence.
  piano.set_sustain(false);
  const Take tail = render_seconds(piano, 2.5);
  EXPECT_EQ(piano.pool().sounding_count(), 0u);
  const std::size_t last_half_second = static_cast<std::size_t>(0.5 * kRate);
  for (std::size_t i = tail.left.size() - last_half_second; i < tail.left.size(); ++i) {
    ASSERT_EQ(tail.left[i], 0.0f) << i;
    ASSERT_EQ(tail.right[i], 0.0f) << i;
  }
  const std::vector<float> tail_start(tail.left.begin(), tail.left.begin() + 4800);
  EXPECT_GT(rms(tail_start), 0.0);
}

}  // namespace
}  // namespace qz::synth
