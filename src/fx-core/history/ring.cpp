#include "fx-core/history/ring.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.hpp"
#include "base/convert.hpp"

namespace qz::fx {

HistoryRing::HistoryRing(std::uint64_t capacity) : samples_(std::make_unique<float[]>(capacity)), capacity_(capacity) {
  QZ_CHECK(capacity >= 1, "a history ring holds at least one slot");
}

void HistoryRing::reset() noexcept {
  std::fill_n(samples_.get(), capacity_, 0.0f);
  nonzero_count_ = 0;
  write_index_ = 0;
}

float HistoryRing::read_with_input(float x, double delay) const noexcept {
  if (!(delay > 0.0)) delay = 0.0;
  if (delay < 1.0) return x + (at(1) - x) * static_cast<float>(delay);
  return linear_at(split(delay));
}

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
