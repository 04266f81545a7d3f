#include "synth-core/voice/operator_loop.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "filter-core/elementary/sine.hpp"
#include "synth-core/modular/runtime/output_limit.hpp"
#include "synth-core/modular/runtime/tuning.hpp"

namespace qz::synth::operator_loop {

namespace {

// The binary32 gatherer's value of one cabled port: the terms summed in
// binary64, rounded once and clamped to the input limit (a sum that is not
// finite gives 0).
[[gnu::always_inline]] inline float gathered(const InputTerm* term, std::uint32_t count, const float* row) noexcept {
  constexpr float limit = 1000000.0f;
  double sum = 0.0;
  for (std::uint32_t t = 0; t < count; ++t) {
    sum += static_cast<double>(term[t].scale * row[term[t].signal] + term[t].offset);
  }
  const float x = static_cast<float>(sum);
  return std::isfinite(x) ? std::clamp(x, -limit, limit) : 0.0f;
}

// What the operator keeps in locals through the run.
struct Step {
  double phase = 0.0;
  double index = 0.0;
  double rate = 48000.0;
  float level = 0.0f;
  float lo = 0.0f;
  float hi = 0.0f;
};

}  // namespace

void run(std::span<const Lane> lanes) noexcept {
  const std::size_t count = lanes.size();
  QZ_CHECK(count >= 1 && count <= kLanes, "operator loop lanes");
  std::array<Step, kLanes> steps;
  std::array<std::array<float, kEpochs>, kLanes> frequencies;
  std::size_t epochs = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const Lane& l = lanes[j];
    QZ_CHECK(l.source != nullptr && !l.source->reconstructed && l.controls.size() >= 5 && l.stride >= 4 &&
                 l.epochs <= kEpochs && l.fed_count > 0 && l.delay_count <= kDelays,
             "operator loop lane");
    const float lo = -0.45f * l.sample_rate;
    const float hi = 0.45f * l.sample_rate;
    QZ_CHECK(lo <= hi, "FM operator frequency bounds");
    steps[j] = {
        l.source->phase, static_cast<double>(l.controls[4]), static_cast<double>(l.sample_rate), l.controls[3], lo, hi};
    // The frequency ports are complete before the loop steps.
    tuning::key_frequencies(l.source->tuning, std::span<const float>(l.rows, l.epochs * l.stride), l.stride, l.controls,
                            std::span<float>(frequencies[j]).first(l.epochs));
    epochs = std::max(epochs, l.epochs);
  }
  std::array<double, kLanes> arguments{};
  std::array<double, kLanes> values{};
  for (std::size_t e = 0; e < epochs; ++e) {
    for (std::size_t j = 0; j < count; ++j) {
      const Lane& l = lanes[j];
      if (e >= l.epochs) {
        arguments[j] = 0.0;
        continue;
      }
      const float modulation = gathered(l.fed, l.fed_count, l.signals + e * l.width);
      l.rows[e * l.stride + 3] = modulation;
      Step& s = steps[j];
      arguments[j] =
          FmOperatorSource::plain_step(s.phase, std::clamp(frequencies[j][e], s.lo, s.hi), s.rate, s.index, modulation);
    }
    if (count == 1) {
      values[0] = filter::elementary::sine(arguments[0]);
    } else {
      filter::elementary::sine_run(arguments, values);
    }
    for (std::size_t j = 0; j < count; ++j) {
      const Lane& l = lanes[j];
      if (e >= l.epochs) continue;
      float* const row = l.signals + e * l.width;
      row[l.output] = output_limit::limited(static_cast<float>(values[j]) * steps[j].level);
      // The delays read this epoch's row and write the next one.
      for (std::size_t k = 0; k < l.delay_count; ++k) {
        const Delay& d = l.delays[k];
        const float held = gathered(d.terms, d.count, row);
        *d.held = held;
        if (e + 1 < l.epochs && d.output != kNoSignal) row[l.width + d.output] = held;
      }
    }
  }
  for (std::size_t j = 0; j < count; ++j) lanes[j].source->phase = steps[j].phase;
}

}  // namespace qz::synth::operator_loop
