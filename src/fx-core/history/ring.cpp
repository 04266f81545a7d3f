/*
 * Holds the ring operations kept out of line: construction, reset and the reads that combine or
 * batch the basic ones. Single reads split a delay into whole and fractional parts and fetch
 * through the bounds-checked at(). The run read works on two rings after their block has been
 * pushed, translating each frame's delay to the present write position, and takes four frames per
 * vector where the slots allow.
 */
#include "fx-core/history/ring.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/check.hpp"
#include "base/convert.hpp"

namespace qz::fx {

HistoryRing::HistoryRing(std::uint64_t capacity) : samples_(std::make_unique<float[]>(capacity)), capacity_(capacity) {
  QZ_CHECK(capacity >= 1, "a history ring holds at least one slot");
}

void HistoryRing::reset() noexcept {
  // Samples and count must be cleared together: push subtracts one for each non-zero slot it
  // overwrites, so a stale sample would wrap the unsigned count below zero.
  std::fill_n(samples_.get(), capacity_, 0.0f);
  nonzero_count_ = 0;
  write_index_ = 0;
}

float HistoryRing::read_with_input(float x, double delay) const noexcept {
  if (!(delay > 0.0)) delay = 0.0;
  // Delay 0 has no slot, so x stands in for it: with x = 1, at(1) = 3 and delay 0.25 the result is
  // 1.5.
  if (delay < 1.0) return x + (at(1) - x) * static_cast<float>(delay);
  return linear_at(split(delay));
}

HistoryRing::ModulatedRead HistoryRing::read_modulated(double base, double offset) const noexcept {
  QZ_CHECK(base >= 2.0, "modulated history read needs a base of two samples");
  // A base of 10 holds the offset within -8 to 8, so delays run from 2 to 18. A base below 2 would
  // invert the clamp's bounds.
  const Split s = split(base + std::clamp(offset, 2.0 - base, base - 2.0));
  return {cubic_at(s), linear_at(s)};
}

void HistoryRing::read_cubic_run_pair(const HistoryRing& a, const HistoryRing& b, const std::uint32_t* whole,
                                      const float* fraction, std::size_t n, float* out_a, float* out_b) noexcept {
  QZ_CHECK(a.capacity_ == b.capacity_ && a.write_index_ == b.write_index_, "paired rings out of step");
  QZ_CHECK(n < a.capacity_, "history run longer than its ring");
  const std::uint64_t w = a.write_index_;
  const std::uint64_t c = a.capacity_;
  const float* pa = a.samples_.get();
  const float* pb = b.samples_.get();
  // Frame j of the run, at whole delay k then, is at k + (n - 1 - j) now.
  const auto one = [&](std::size_t j) {
    QZ_CHECK(whole[j] >= kMinimumCubicDelay, "cubic history read below two samples");
    const std::uint64_t k = std::uint64_t{whole[j]} + (n - 1 - j);
    out_a[j] = a.cubic(a.at(k - 1), a.at(k), a.at(k + 1), a.at(k + 2), fraction[j]);
    out_b[j] = b.cubic(b.at(k - 1), b.at(k), b.at(k + 1), b.at(k + 2), fraction[j]);
  };
  using Quad = float __attribute__((vector_size(16)));
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const std::uint32_t first = whole[j];
    if (first == whole[j + 1] && first == whole[j + 2] && first == whole[j + 3]) {
      QZ_CHECK(first >= kMinimumCubicDelay, "cubic history read below two samples");
      const std::uint64_t k = std::uint64_t{first} + (n - 1 - j);
      // The vector loads bypass at(), so the bound is checked here; the first frame reaches
      // farthest back, which covers the other three.
      QZ_CHECK(k + 2 < c, "history read outside its ring");
      // Frame j + m's y0 sits m slots after frame j's: ym1 one slot nearer
      // the newest, y1 and y2 one and two farther.
      const std::uint64_t y0 = w >= k ? w - k : w + c - k;
      // The four loads touch slots y0 - 2 to y0 + 4. A group that would cross either end of the
      // storage goes frame by frame instead, where at() wraps each slot.
      if (y0 >= 2 && y0 + 4 < c) {
        Quad t;
        std::memcpy(&t, fraction + j, sizeof t);
        const auto four = [y0, t](const float* p, float* out) {
          Quad ym1, v0, v1, v2;
          std::memcpy(&ym1, p + y0 + 1, sizeof ym1);
          std::memcpy(&v0, p + y0, sizeof v0);
          std::memcpy(&v1, p + y0 - 1, sizeof v1);
          std::memcpy(&v2, p + y0 - 2, sizeof v2);
          const Quad r = cubic(ym1, v0, v1, v2, t);
          std::memcpy(out, &r, sizeof r);
        };
        four(pa, out_a + j);
        four(pb, out_b + j);
        continue;
      }
    }
    for (std::size_t m = 0; m < 4; ++m) one(j + m);
  }
  for (; j < n; ++j) one(j);
}

float HistoryRing::read_rounded_tap(std::span<const HistoryRing, 8> bank, std::size_t ring,
                                    std::span<const double> taps, std::size_t tap, double scale) noexcept {
  QZ_CHECK(ring < 8 && tap < 8 && tap < taps.size(), "rounded tap outside its bank");
  // at() still bounds the rounded delay, so a product that rounds to 0 fails its check.
  return bank[ring].at(base::round_saturate<std::uint64_t>(scale * taps[tap]));
}

float RingPair::read_blended(std::size_t channel, float blend, double delay) const noexcept {
  QZ_CHECK(channel < 2, "a ring pair has two channels");
  float v = rings[channel].read_cubic(delay);
  // A blend of 0 skips the second read, which also keeps an infinity or NaN in the other channel
  // out of the result.
  if (blend != 0.0f) v += blend * (rings[1 - channel].read_cubic(delay) - v);
  return v;
}

}  // namespace qz::fx
