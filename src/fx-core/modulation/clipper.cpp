/*
 * Shapes samples by driving them, limiting them to -3..3, applying the selected curve and scaling
 * by the level. shape handles one sample, shape_block a buffer in place; a change to a curve has
 * to be made in both.
 */
#include "fx-core/modulation/clipper.hpp"

#include <algorithm>
#include <cmath>

#include "fx-core/history/lanes.hpp"

namespace qz::fx {

float SoftClipper::shape(float x) const noexcept {
  const float y = std::clamp(x * drive, -3.0f, 3.0f);
  const float b = std::clamp(y, -1.0f, 1.0f);
  float shaped = 0.0f;
  switch (curve) {
    // The cubic levels off at 2/3 when b reaches 1, which is why it takes the value held to -1..1.
    case ClipMode::cubic: shaped = b - b * b * b / 3.0f; break;
    case ClipMode::tanh: shaped = std::tanh(y); break;
    case ClipMode::hard: shaped = b; break;
    // Each branch starts at 0 and flattens out: y = 1 gives about 0.865 and y = -1 about -0.865.
    case ClipMode::asymmetric: shaped = y > 0.0f ? 1.0f - std::exp(-2.0f * y) : std::exp(2.0f * y) - 1.0f; break;
  }
  return shaped * level;
}

void SoftClipper::shape_block(float* samples, std::size_t count) const noexcept {
  // Local copies, since writes through samples could otherwise alias the float members and force
  // them to be reloaded.
  const float d = drive;
  const float l = level;
  // Each curve arrives as its own type, so the choice is made once per block and not per sample.
  const auto run = [&](auto curve_of) {
    for (std::size_t i = 0; i < count; ++i) {
      const float y = std::clamp(samples[i] * d, -3.0f, 3.0f);
      samples[i] = curve_of(y) * l;
    }
  };
  switch (curve) {
    case ClipMode::cubic:
      run([](float y) {
        const float b = std::clamp(y, -1.0f, 1.0f);
        return b - b * b * b / 3.0f;
      });
      return;
    case ClipMode::tanh:
      // The library curve over the block on its own, so that the
      // arithmetic around it runs on whole vectors.
      lanes::each(count, [&]<class T>(std::size_t i) {
        lanes::store(samples + i, lanes::clamp(lanes::load<T>(samples + i) * d, -3.0f, 3.0f));
      });
      // Between the passes the buffer holds the driven, limited values, so the level must come
      // after this loop.
      for (std::size_t i = 0; i < count; ++i) samples[i] = std::tanh(samples[i]);
      lanes::each(count, [&]<class T>(std::size_t i) { lanes::store(samples + i, lanes::load<T>(samples + i) * l); });
      return;
    case ClipMode::hard: run([](float y) { return std::clamp(y, -1.0f, 1.0f); }); return;
    case ClipMode::asymmetric:
      run([](float y) { return y > 0.0f ? 1.0f - std::exp(-2.0f * y) : std::exp(2.0f * y) - 1.0f; });
      return;
  }
  // A curve outside the enumeration shapes to 0, as shape does.
  for (std::size_t i = 0; i < count; ++i) samples[i] = 0.0f * l;
}

}  // namespace qz::fx
