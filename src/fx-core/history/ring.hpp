#pragma once
// HistoryRing: one channel's binary32 sample history behind every delay,
// chorus, flanger, room, rotary and detune line, with its push rule and its
// interpolated reads. The samples are allocated once when the ring is built
// (from the processor's planned layout) and never again; push and reads are
// constant time, allocate nothing and may run on the audio thread.
//
// Delays count pushes: delay 1 is the sample pushed most recently, delay k
// the one pushed k pushes ago. Owners read before they push within a frame.
// A read reaching past capacity - 1, or below the reader's lowest delay, is
// a broken invariant of the owner's clamps and stops the program.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

#include "base/check.hpp"
#include "base/convert.hpp"
#include "fx-core/history/lanes.hpp"

namespace qz::fx {

template <std::size_t N>
struct HistoryLayout;

class HistoryRing {
 public:
  // The cubic reader's lowest whole delay: its left neighbour sits one
  // sample nearer, and delay 1 must still be a pushed sample (reads come
  // before pushes), so the whole part may not fall below 2.
  static constexpr std::uint64_t kMinimumCubicDelay = 2;

  // A zero-filled ring of `capacity` slots (at least 1).
  explicit HistoryRing(std::uint64_t capacity);

  // The zero-filled rings of a processor's layout, in layout order, one
  // allocation each (built with the processor, never on the audio path).
  [[nodiscard]] static std::array<HistoryRing, 2> bank2(const HistoryLayout<2>& layout);
  [[nodiscard]] static std::array<HistoryRing, 4> bank4(const HistoryLayout<4>& layout);
  [[nodiscard]] static std::array<HistoryRing, 6> bank6(const HistoryLayout<6>& layout);
  [[nodiscard]] static std::array<HistoryRing, 8> bank8(const HistoryLayout<8>& layout);

  // Subnormals and zeros of either sign are stored as +0, so a decaying
  // line reaches exact silence; non-finite values are stored as they come.
  // Inline, as the reads below: every delay line takes them per sample.
  // Tested on the bits: magnitudes below the smallest normal (exponent 0)
  // become +0, so no slot ever holds -0 and a slot is 0 exactly when its
  // bits are.
  [[gnu::always_inline]] void push(float value) noexcept {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    if ((bits & 0x7fffffffu) < 0x00800000u) bits = 0;
    float& slot = samples_[write_index_];
    nonzero_count_ += static_cast<std::uint64_t>(bits != 0);
    nonzero_count_ -= static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(slot) != 0);
    slot = std::bit_cast<float>(bits);
    if (++write_index_ == capacity_) write_index_ = 0;
  }
  // All samples 0, counters 0.
  void reset() noexcept;

  // A run of n pushes at once, for owners that step a ring a block at a
  // time when no read inside the block reaches a sample the block pushes.
  // read_run gives out[j] = at(delay) as it stands after j of the run's
  // pushes (delay == capacity: oldest()), for n <= delay <= capacity;
  // push_run pushes in[0 .. n) in turn, n <= capacity, with the same
  // storing rule and the count kept exact. Both are copies over at most two
  // contiguous parts of the ring.
  void read_run(std::uint64_t delay, float* out, std::size_t n) const noexcept {
    QZ_CHECK(n <= delay && delay <= capacity_ && delay >= 1, "history run read outside its ring");
    const std::uint64_t start = write_index_ >= delay ? write_index_ - delay : write_index_ + capacity_ - delay;
    const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(n, capacity_ - start));
    const float* s = samples_.get();
    std::copy_n(s + start, first, out);
    std::copy_n(s, n - first, out + first);
  }
  void push_run(const float* in, std::size_t n) noexcept {
    QZ_CHECK(n <= capacity_, "history run longer than its ring");
    const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(n, capacity_ - write_index_));
    store_part(in, samples_.get() + write_index_, first);
    store_part(in + first, samples_.get(), n - first);
    write_index_ += n;
    if (write_index_ >= capacity_) write_index_ -= capacity_;
  }

  // read_run(capacity) and push_run of a line read at its full length, in
  // one pass: for j = 0 .. n - 1 the oldest sample (the slot the next push
  // overwrites) goes to step, and what step gives is pushed in its place.
  // step.template operator()<T>(oldest, j) takes and gives four samples at
  // once (lanes::Quad, run positions j .. j + 3) where the slots allow, else
  // one (float); n <= capacity.
  template <class Step>
  void exchange_run(std::size_t n, Step&& step) noexcept {
    QZ_CHECK(n <= capacity_, "history run longer than its ring");
    const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(n, capacity_ - write_index_));
    exchange_part(samples_.get() + write_index_, 0, first, step);
    exchange_part(samples_.get(), first, n - first, step);
    write_index_ += n;
    if (write_index_ >= capacity_) write_index_ -= capacity_;
  }

  // The sample at whole delay k, 1 <= k <= capacity - 1.
  [[nodiscard]] float at(std::uint64_t k) const noexcept {
    QZ_CHECK(k >= 1 && k < capacity_, "history read outside its ring");
    return samples_[write_index_ >= k ? write_index_ - k : write_index_ + capacity_ - k];
  }

  // at(k) and at(k + 1), neighbouring slots found at once.
  struct Neighbours {
    float nearer;
    float farther;
  };
  [[nodiscard]] Neighbours at_pair(std::uint64_t k) const noexcept {
    QZ_CHECK(k >= 1 && k < capacity_ - 1, "history read outside its ring");
    const std::uint64_t i = write_index_ >= k ? write_index_ - k : write_index_ + capacity_ - k;
    const std::uint64_t j = i == 0 ? capacity_ - 1 : i - 1;
    return {samples_[i], samples_[j]};
  }

  // The slot the next push overwrites: the sample pushed `capacity` pushes
  // ago (a fixed line read at its full length).
  [[nodiscard]] float oldest() const noexcept { return samples_[write_index_]; }
  // Linear read where delays below 1 blend towards the current input x
  // (the input is delay 0).
  [[nodiscard]] float read_with_input(float x, double delay) const noexcept;
  // Linear read; the delay is at least 1.
  [[nodiscard]] float read_linear(double delay) const noexcept { return linear_at(split(delay)); }
  [[nodiscard]] float read_linear_after(double delay) const noexcept { return read_linear(delay + 1.0); }
  // Four-point Catmull-Rom read; the delay is at least 2. Inline, as push:
  // the modulated lines read several a sample.
  [[nodiscard]] float read_cubic(double delay) const noexcept { return cubic_at(split(delay)); }

  // read_cubic of two rings of one capacity and write position (the lines
  // of a stereo pair pushed together) at one delay: the slots are found once.
  // Inlined into the chorus's voice loop: the call itself cost a fifth of it.
  [[gnu::always_inline]] static void read_cubic_pair(const HistoryRing& a, const HistoryRing& b, double delay,
                                                     float& out_a, float& out_b) noexcept {
    const Split s = split(delay);
    read_cubic_pair_at(a, b, s.whole, static_cast<float>(s.fraction), out_a, out_b);
  }
  // read_cubic_pair of a delay given as the two parts read_cubic takes it
  // apart into: its whole part and its fraction rounded to binary32.
  [[gnu::always_inline]] static void read_cubic_pair_at(const HistoryRing& a, const HistoryRing& b, std::uint64_t whole,
                                                        float fraction, float& out_a, float& out_b) noexcept {
    QZ_CHECK(a.capacity_ == b.capacity_ && a.write_index_ == b.write_index_, "paired rings out of step");
    QZ_CHECK(whole >= kMinimumCubicDelay, "cubic history read below two samples");
    QZ_CHECK(whole + 2 < a.capacity_, "history read outside its ring");
    const std::uint64_t w = a.write_index_;
    const std::uint64_t c = a.capacity_;
    const float* pa = a.samples_.get();
    const float* pb = b.samples_.get();
    // Both lines in one vector (lanes 0 and 1): cubic's operations lane by
    // lane (lanes 2 and 3 carry values nobody reads).
    using Pair = float __attribute__((vector_size(16)));
    Pair ym1, y0, y1, y2;
    if (w >= whole + 2 || w + 1 < whole) {
      // All four on one side of the wrap (the usual case): consecutive
      // slots, farthest first, loaded at once and paired line by line.
      const std::uint64_t i3 = w >= whole + 2 ? w - whole - 2 : w + c - whole - 2;
      Pair la, lb;
      std::memcpy(&la, pa + i3, sizeof la);
      std::memcpy(&lb, pb + i3, sizeof lb);
      const Pair far = __builtin_shufflevector(la, lb, 0, 4, 1, 5);   // y2, y1 of both
      const Pair near = __builtin_shufflevector(la, lb, 2, 6, 3, 7);  // y0, ym1 of both
      y2 = far;
      y1 = __builtin_shufflevector(far, far, 2, 3, 2, 3);
      y0 = near;
      ym1 = __builtin_shufflevector(near, near, 2, 3, 2, 3);
    } else {
      const auto slot = [w, c](std::uint64_t k) { return w >= k ? w - k : w + c - k; };
      const std::uint64_t i0 = slot(whole - 1), i1 = slot(whole), i2 = slot(whole + 1), i3 = slot(whole + 2);
      ym1 = Pair{pa[i0], pb[i0], 0.0f, 0.0f};
      y0 = Pair{pa[i1], pb[i1], 0.0f, 0.0f};
      y1 = Pair{pa[i2], pb[i2], 0.0f, 0.0f};
      y2 = Pair{pa[i3], pb[i3], 0.0f, 0.0f};
    }
    const Pair r = cubic(ym1, y0, y1, y2, Pair{} + fraction);
    out_a = r[0];
    out_b = r[1];
  }

  // read_cubic_pair_at over the last n pushes of two such rings, pushed
  // together as a run: out[j] is what read_cubic_pair_at(whole[j],
  // fraction[j]) gave as the rings stood after j + 1 of those pushes. A
  // read's farthest point must not be a slot the later pushes overwrote:
  // whole[j] + 2 + (n - 1 - j) < capacity. Four frames at one whole delay
  // read four neighbouring slots a point: one vector each, the cubic's
  // operations lane by lane.
  static void read_cubic_run_pair(const HistoryRing& a, const HistoryRing& b, const std::uint32_t* whole,
                                  const float* fraction, std::size_t n, float* out_a, float* out_b) noexcept;

  struct ModulatedRead {
    float cubic;
    float linear;
  };
  // Reads at base + offset with the offset held inside 2 - base .. base - 2,
  // so a modulation stays between 2 and 2 base - 2 samples; base >= 2.
  [[nodiscard]] ModulatedRead read_modulated(double base, double offset) const noexcept;

  // Whole-sample read of ring `ring` (0..7) of an eight-ring bank at
  // round(scale x taps[tap]) (half away from zero), tap 0..7.
  [[nodiscard]] static float read_rounded_tap(std::span<const HistoryRing, 8> bank, std::size_t ring,
                                              std::span<const double> taps, std::size_t tap, double scale) noexcept;

  [[nodiscard]] std::uint64_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] std::uint64_t nonzero_count() const noexcept { return nonzero_count_; }
  [[nodiscard]] std::uint64_t write_index() const noexcept { return write_index_; }

 private:
  struct Split {
    std::uint64_t whole;
    double fraction;
  };
  // floor(d) and d - floor(d); a negative or NaN delay counts as 0, one
  // beyond the 64-bit range saturates (and then fails the bounds check).
  static Split split(double delay) noexcept {
    if (!(delay > 0.0)) return {0, 0.0};
    if (delay < 0x1p52) {
      // A positive delay's truncation is its floor; one conversion each way.
      const auto k = static_cast<std::int64_t>(delay);
      return {static_cast<std::uint64_t>(k), delay - static_cast<double>(k)};
    }
    const double whole = std::floor(delay);
    return {base::trunc_saturate<std::uint64_t>(whole), delay - whole};
  }
  [[nodiscard]] float linear_at(Split s) const noexcept {
    const float y0 = at(s.whole);
    const float y1 = at(s.whole + 1);
    return y0 + (y1 - y0) * static_cast<float>(s.fraction);
  }
  [[nodiscard]] float cubic_at(Split s) const noexcept {
    QZ_CHECK(s.whole >= kMinimumCubicDelay, "cubic history read below two samples");
    return cubic(at(s.whole - 1), at(s.whole), at(s.whole + 1), at(s.whole + 2), static_cast<float>(s.fraction));
  }
  // push's storing and counting over one contiguous part: an exchange
  // whose step takes the input sample in place of the slot's.
  void store_part(const float* in, float* slots, std::size_t n) noexcept {
    auto step = [in]<class T>(T, std::size_t i) noexcept { return lanes::load<T>(in + i); };
    exchange_part(slots, 0, n, step);
  }
  // exchange_run over one contiguous part: slots[i] is run position at + i;
  // the pushed samples are flushed and stored, the non-zero count kept
  // (four samples at a time, the counts of each lane in 32 bits a chunk).
  template <class Step>
  void exchange_part(float* slots, std::size_t at, std::size_t n, Step& step) noexcept {
    using Bits = std::uint32_t __attribute__((vector_size(16)));
    using Signed = std::int32_t __attribute__((vector_size(16)));
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    for (std::size_t begin = 0; begin < n; begin += kChunk) {
      const std::size_t end = begin + std::min(kChunk, n - begin);
      Bits zeros_in = {};
      Bits zeros_old = {};
      std::size_t i = begin;
      for (; i + 4 <= end; i += 4) {
        const lanes::Quad old = lanes::load<lanes::Quad>(slots + i);
        const lanes::Quad pushed = step.template operator()<lanes::Quad>(old, at + i);
        Bits bits = reinterpret_cast<Bits>(pushed);
        // Lanes of a comparison are all ones where it holds; a magnitude
        // is below 2^31, so it compares as a signed lane.
        bits &= ~reinterpret_cast<Bits>(reinterpret_cast<Signed>(bits & 0x7fffffffu) < 0x00800000);
        zeros_in -= reinterpret_cast<Bits>(bits == 0u);
        zeros_old -= reinterpret_cast<Bits>(reinterpret_cast<Bits>(old) == 0u);
        std::memcpy(slots + i, &bits, sizeof bits);
      }
      const std::uint64_t counted = i - begin;
      std::uint64_t a = counted - (std::uint64_t{zeros_in[0]} + zeros_in[1] + zeros_in[2] + zeros_in[3]);
      std::uint64_t r = counted - (std::uint64_t{zeros_old[0]} + zeros_old[1] + zeros_old[2] + zeros_old[3]);
      for (; i < end; ++i) {
        const float old = slots[i];
        std::uint32_t bits = std::bit_cast<std::uint32_t>(step.template operator()<float>(old, at + i));
        bits = (bits & 0x7fffffffu) < 0x00800000u ? 0u : bits;
        a += static_cast<std::uint64_t>(bits != 0);
        r += static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(old) != 0);
        slots[i] = std::bit_cast<float>(bits);
      }
      nonzero_count_ += a;
      nonzero_count_ -= r;
    }
  }
  // One formula for a sample and for vectors of them (each lane the scalar's
  // operations in the scalar's order).
  template <class T>
  static T cubic(T ym1, T y0, T y1, T y2, T t) noexcept {
    const T m0 = (y1 - ym1) / 2.0f;
    const T m1 = (y2 - y0) / 2.0f;
    const T d = y1 - y0;
    return y0 + t * (m0 + t * (3.0f * d - 2.0f * m0 - m1 + t * (m0 + m1 - 2.0f * d)));
  }

  std::unique_ptr<float[]> samples_;
  std::uint64_t capacity_ = 0;
  std::uint64_t nonzero_count_ = 0;
  std::uint64_t write_index_ = 0;
};

// The two channel lines of a stereo processor.
struct RingPair {
  std::array<HistoryRing, 2> rings;

  // Cubic read of `channel` (0 or 1) blended towards the other channel by
  // `blend`; 0.5 gives the mono sum.
  [[nodiscard]] float read_blended(std::size_t channel, float blend, double delay) const noexcept;
};

}  // namespace qz::fx
