#include "fx-core/modulation/clipper.hpp"

#include <algorithm>
#include <cmath>


namespace qz::fx {

float SoftClipper::shape(float x) const noexcept {
  const float y = std::clamp(x * drive, -3.0f, 3.0f);
  const float b = std::clamp(y, -1.0f, 1.0f);
  float shaped = 0.0f;
  switch (curve) {
    case ClipMode::cubic:
      shaped = b - b * b * b / 3.0f;
      break;
    case ClipMode::tanh:
      shaped = std::tanh(y);
      break;
    case ClipMode::hard:
      shaped = b;
      break;
    case ClipMode::asymmetric:
      shaped = y > 0.0f ? 1.0f - std::exp(-2.0f * y) : std::exp(2.0f * y) - 1.0f;
      break;
  }
  return shaped * level;
}

}  // namespace qz::fx
