#include "fx-core/history/ring.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.hpp"
#include "base/convert.hpp"

namespace qz::fx {

HistoryRing::HistoryRing(std::uint64_t capacity)
    : samples_(std::make_unique<float[]>(capacity)), capacity_(capacity) {
  QZ_CHECK(capacity >= 1, "a history ring holds at least one slot");
}

void HistoryRing::reset() noexcept {
  std::fill_n(samples_.get(), capacity_, 0.0f);
  nonzero_count_ = 0;
  write_index_ = 0;
}

HistoryRing::Split HistoryRing::split(double delay) noexcept {
  if (!(delay > 0.0)) return {0, 0.0};
  const double whole = std::floor(delay);
  return {base::trunc_saturate<std::uint64_t>(whole), delay - whole};
}

float HistoryRing::linear_at(Split s) const noexcept {
  const float y0 = at(s.whole);
  const float y1 = at(s.whole + 1);
  return y0 + (y1 - y0) * static_cast<float>(s.fraction);
}

float HistoryRing::cubic_at(Split s) const noexcept {
  QZ_CHECK(s.whole >= kMinimumCubicDelay, "cubic history read below two samples");
  const float ym1 = at(s.whole - 1);
  const float y0 = at(s.whole);
  const float y1 = at(s.whole + 1);
  const float y2 = at(s.whole + 2);
  const float t = static_cast<float>(s.fraction);
  const float m0 = (y1 - ym1) / 2.0f;
  const float m1 = (y2 - y0) / 2.0f;
  const float d = y1 - y0;
  return y0 + t * (m0 + t * (3.0f * d - 2.0f * m0 - m1 + t * (m0 + m1 - 2.0f * d)));
}

float HistoryRing::read_with_input(float x, double delay) const noexcept {
  if (!(delay > 0.0)) delay = 0.0;
  if (delay < 1.0) return x + (at(1) - x) * static_cast<float>(delay);
  return linear_at(split(delay));
}

float HistoryRing::read_linear(double delay) const noexcept { return linear_at(split(delay)); }

float HistoryRing::read_cubic(double delay) const noexcept { return cubic_at(split(delay)); }

HistoryRing::ModulatedRead HistoryRing::read_modulated(double base, double offset) const noexcept {
  QZ_CHECK(base >= 2.0, "modulated history read needs a base of two samples");
  const Split s = split(base + std::clamp(offset, 2.0 - base, base - 2.0));
  return {cubic_at(s), linear_at(s)};
}

float HistoryRing::read_rounded_tap(std::span<const HistoryRing, 8> bank, std::size_t ring,
                                    std::span<const double> taps, std::size_t tap, double scale) noexcept {
  QZ_CHECK(ring < 8 && tap < 8 && tap < taps.size(), "rounded tap outside its bank");
  return bank[ring].at(base::round_saturate<std::uint64_t>(scale * taps[tap]));
}

float RingPair::read_blended(std::size_t channel, float blend, double delay) const noexcept {
  QZ_CHECK(channel < 2, "a ring pair has two channels");
  float v = rings[channel].read_cubic(delay);
  if (blend != 0.0f) v += blend * (rings[1 - channel].read_cubic(delay) - v);
  return v;
}

}  // namespace qz::fx
