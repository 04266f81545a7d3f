/*
 * Checks the history rings, the glides and tap readers that work on them, the layouts that size
 * them and the Butterworth section sets. Many ring tests push the ramp 1, 2, ..., n, so the value
 * at a delay, whole or fractional, can be worked out by hand. The run operations are instead
 * compared with a second ring that got the same pushes and takes the run one frame at a time. The
 * tests share helpers but no state, so each can run alone and in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/history/butterworth.hpp"
#include "fx-core/history/glide.hpp"
#include "fx-core/history/layout.hpp"
#include "fx-core/history/ring.hpp"

namespace qz::fx {
namespace {

// A ring holding 1, 2, ..., n (n the newest, so delay k reads n + 1 - k).
HistoryRing counting_ring(std::uint64_t capacity, int n) {
  HistoryRing ring(capacity);
  // When n exceeds the capacity only the newest samples remain; when it is smaller, the delays
  // beyond n still read 0.
  for (int i = 1; i <= n; ++i) ring.push(static_cast<float>(i));
  return ring;
}

// Three slots are few enough that the pushes wrap, so the nonzero count has to fall when a nonzero
// sample is overwritten as well as rise when one arrives.
TEST(HistoryRing, PushStoresSubnormalsAndZerosAsPositiveZeroAndCountsExactly) {
  HistoryRing ring(3);
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float values[] = {tiny, -tiny, -0.0f, 1.0f, std::numeric_limits<float>::infinity(), 0.5f, -0.0f, 0.0f, 0.0f};
  // The seventh push, -0.0, replaces the 1.0 of the fourth and takes the count from 3 to 2; the
  // two zeros after it replace infinity and 0.5.
  const std::uint64_t counts[] = {0, 0, 0, 1, 2, 3, 2, 1, 0};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    ring.push(values[i]);
    EXPECT_EQ(ring.nonzero_count(), counts[i]) << i;
  }
  ring.push(-tiny);
  // -0.0f compares equal to 0.0f, so the comparison below could not tell a kept sign; the sign bit
  // is checked by itself.
  EXPECT_FALSE(std::signbit(ring.at(1)));
  EXPECT_EQ(ring.at(1), 0.0f);
  ring.push(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isnan(ring.at(1)));  // non-finite values are the owners' business
  // The slots now hold 0, 0 and NaN, so a NaN counts as nonzero.
  EXPECT_EQ(ring.nonzero_count(), 1u);
  // Eleven pushes so far, nine in the loop and two after it: 11 mod 3 = 2.
  EXPECT_EQ(ring.write_index(), 2u);
  ring.reset();
  EXPECT_EQ(ring.nonzero_count(), 0u);
  EXPECT_EQ(ring.write_index(), 0u);
  EXPECT_EQ(ring.at(1), 0.0f);
  EXPECT_EQ(ring.at(2), 0.0f);
}

// Runs against the same pushes one at a time: the same slots, count and
// write position, and read_run gives what at() would have read frame by
// frame, for runs of every length at every write position of a small ring,
// over values with zeros of both signs, subnormals, non-finite values and
// every run length around the four-sample stride.
TEST(HistoryRing, RunsEqualPushesOneAtATime) {
  const float tiny = std::numeric_limits<float>::denorm_min();
  // 0x1p-126f is the smallest normal float and has to survive a push, while -0x1p-127f is already
  // subnormal and has to become +0.
  const float values[] = {tiny,
                          -0.0f,
                          1.0f,
                          std::numeric_limits<float>::infinity(),
                          -tiny,
                          0.25f,
                          std::numeric_limits<float>::quiet_NaN(),
                          0.0f,
                          -3.0f,
                          0x1p-126f,
                          -0x1p-127f,
                          7.0f};
  constexpr std::uint64_t kCapacity = 11;
  // The standard fixes the sequence mt19937 gives for a seed, so a failure comes back with the
  // same values on the next run.
  std::mt19937 rng(3);
  for (std::uint64_t start = 0; start < kCapacity; ++start) {
    for (std::size_t n = 0; n <= kCapacity; ++n) {
      std::vector<float> pushed;
      // Capacity + start pushes fill every slot and leave the write position at start, for example
      // 11 + 4 = 15 pushes at position 4.
      for (std::uint64_t i = 0; i < kCapacity + start; ++i) pushed.push_back(values[rng() % std::size(values)]);
      // Each call builds a new ring from the same pushes, so the rings start out equal and a push
      // into one leaves the others alone.
      const auto replay = [&pushed] {
        HistoryRing ring(kCapacity);
        for (const float v : pushed) ring.push(v);
        return ring;
      };
      HistoryRing runs = replay();
      HistoryRing single = replay();
      std::vector<float> in(n);
      for (float& v : in) v = values[rng() % std::size(values)];
      // Frame j at a given delay wants the sample pushed that many frames earlier. With delay >= n
      // that sample always precedes the run, so read_run can fetch it before the run is pushed.
      // The lower limit of 1 covers n = 0, as there is no delay 0 to read.
      for (std::uint64_t delay = std::max<std::uint64_t>(n, 1); delay <= kCapacity; ++delay) {
        std::vector<float> read(n);
        runs.read_run(delay, read.data(), n);
        HistoryRing probe = replay();
        for (std::size_t j = 0; j < n; ++j) {
          // at() reaches only to capacity - 1. The sample a full capacity back sits in the slot
          // the next push overwrites, and oldest() reads that one.
          const float expected = delay == kCapacity ? probe.oldest() : probe.at(delay);
          // Bits are compared because NaN is unequal to itself and zeros of either sign are equal,
          // so a plain comparison would fail on good NaNs and miss a wrong sign.
          EXPECT_EQ(std::bit_cast<std::uint32_t>(read[j]), std::bit_cast<std::uint32_t>(expected))
              << start << " " << n << " " << delay << " " << j;
          // The push moves the fixed delay on by one sample for the next frame, after this frame's
          // read.
          probe.push(in[j]);
        }
      }
      runs.push_run(in.data(), n);
      for (const float v : in) single.push(v);
      // The count has to allow for the samples a run overwrites too: n = 11 replaces the whole
      // ring, n = 0 must change nothing.
      EXPECT_EQ(runs.nonzero_count(), single.nonzero_count()) << start << " " << n;
      EXPECT_EQ(runs.write_index(), single.write_index()) << start << " " << n;
      runs.push(1.0f), single.push(1.0f);  // every slot is now a delay of 1 .. capacity - 1, or the oldest
      EXPECT_EQ(std::bit_cast<std::uint32_t>(runs.oldest()), std::bit_cast<std::uint32_t>(single.oldest()));
      for (std::uint64_t k = 1; k < kCapacity; ++k) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(runs.at(k)), std::bit_cast<std::uint32_t>(single.at(k)))
            << start << " " << n << " " << k;
      }
    }
  }
}

// An exchange run against oldest() and push one at a time: what step is
// handed, the slots, count and write position, for runs of every length at
// every write position of a small ring, pushing zeros of both signs,
// subnormals and non-finite values.
TEST(HistoryRing, ExchangeRunsEqualOldestThenPush) {
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float values[] = {tiny,
                          -0.0f,
                          1.0f,
                          std::numeric_limits<float>::infinity(),
                          -tiny,
                          0.25f,
                          std::numeric_limits<float>::quiet_NaN(),
                          0.0f,
                          -3.0f,
                          0x1p-126f,
                          -0x1p-127f,
                          7.0f};
  constexpr std::uint64_t kCapacity = 11;
  std::mt19937 rng(5);
  for (std::uint64_t start = 0; start < kCapacity; ++start) {
    // A run of at most the capacity visits each slot once, so no frame is handed a sample pushed
    // earlier in the same run.
    for (std::size_t n = 0; n <= kCapacity; ++n) {
      std::vector<float> pushed;
      for (std::uint64_t i = 0; i < kCapacity + start; ++i) pushed.push_back(values[rng() % std::size(values)]);
      const auto replay = [&pushed] {
        HistoryRing ring(kCapacity);
        for (const float v : pushed) ring.push(v);
        return ring;
      };
      std::vector<float> in(n);
      for (float& v : in) v = values[rng() % std::size(values)];
      HistoryRing single = replay();
      std::vector<float> want(n);
      for (std::size_t j = 0; j < n; ++j) {
        // The oldest sample must be taken first, since the push on the next line overwrites its
        // slot.
        want[j] = single.oldest();
        // Feeding half of the old sample back makes the pushed value depend on what step was
        // handed. It also makes new subnormals: an input of 0 with an oldest of 0x1p-126f gives
        // 0x1p-127f, which the push must store as 0.
        single.push(in[j] + 0.5f * want[j]);
      }
      HistoryRing runs = replay();
      std::vector<float> got(n);
      // The step is generic over T so that one body serves a single sample or several lanes at
      // once; j is the first frame that T covers.
      runs.exchange_run(n, [&]<class T>(T oldest, std::size_t j) {
        // Recording what was handed in lets the test check the reads apart from the values pushed.
        lanes::store(got.data() + j, oldest);
        return lanes::load<T>(in.data() + j) + 0.5f * oldest;
      });
      for (std::size_t j = 0; j < n; ++j) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got[j]), std::bit_cast<std::uint32_t>(want[j])) << start << " " << n;
      }
      EXPECT_EQ(runs.nonzero_count(), single.nonzero_count()) << start << " " << n;
      EXPECT_EQ(runs.write_index(), single.write_index()) << start << " " << n;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(runs.oldest()), std::bit_cast<std::uint32_t>(single.oldest()));
      for (std::uint64_t k = 1; k < kCapacity; ++k) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(runs.at(k)), std::bit_cast<std::uint32_t>(single.at(k)))
            << start << " " << n << " " << k;
      }
    }
  }
}

// A pair's cubic reads over a run pushed at once against the same reads
// taken frame by frame after each push: every write position of two ring
// sizes, runs of every length up to the reach limit, whole delays that hold
// for four frames (read as vectors, also across the wrap) or change within
// them, fractions from 0 to just below 1.
TEST(HistoryRing, CubicRunsReadWhatEachFrameRead) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  // 0x1.fffffep-1f is the largest float below 1, the furthest a fraction can go before the whole
  // delay would change.
  const float fractions[] = {0.0f, 0.25f, 0.5f, 0x1.fffffep-1f, 0.1f, 0.75f};
  for (const std::uint64_t capacity : {std::uint64_t{13}, std::uint64_t{40}}) {
    for (std::uint64_t start = 0; start < capacity; ++start) {
      // The limit keeps room for the first frame: its top is capacity - 2 - n, so n + 5 <=
      // capacity leaves it at 3 or more and the draw below always has at least two whole delays to
      // choose from.
      for (std::size_t n = 1; n + 5 <= capacity && n <= 24; ++n) {
        std::vector<float> before_a, before_b;
        for (std::uint64_t i = 0; i < capacity + start; ++i) {
          before_a.push_back(value(rng));
          before_b.push_back(i % 3 == 0 ? 0.0f : value(rng));
        }
        const auto filled = [capacity](const std::vector<float>& values) {
          HistoryRing ring(capacity);
          for (const float v : values) ring.push(v);
          return ring;
        };
        HistoryRing a = filled(before_a), b = filled(before_b);
        // Frame j may reach whole + 2 < capacity - (n - 1 - j).
        std::vector<std::uint32_t> whole(n);
        std::vector<float> fraction(n);
        std::uint32_t held = 2;
        for (std::size_t j = 0; j < n; ++j) {
          // Once the run has been pushed, frame j lies n - 1 - j samples further back, and its
          // read also needs whole + 2. With capacity 13 and n = 8, frame 0 may use at most 3: 3 +
          // 2 + 7 = 12, the last readable delay. Frame 7 may use 10.
          const auto top = static_cast<std::uint32_t>(capacity - 3 - (n - 1 - j));
          // A new delay is drawn at the start of each group of four and, one time in five, inside
          // it, so held and broken groups both occur. The draw gives 2 to top; top grows with j,
          // so a held delay stays in range.
          if (j % 4 == 0 || rng() % 5 == 0) held = 2 + static_cast<std::uint32_t>(rng() % (top - 1));
          whole[j] = std::min(held, top);
          fraction[j] = fractions[rng() % std::size(fractions)];
        }
        std::vector<float> in_a(n), in_b(n);
        for (std::size_t j = 0; j < n; ++j) in_a[j] = value(rng), in_b[j] = j % 2 == 0 ? 0.0f : value(rng);
        HistoryRing fa = filled(before_a), fb = filled(before_b);
        std::vector<float> want_a(n), want_b(n);
        for (std::size_t j = 0; j < n; ++j) {
          // The frame's own input goes in before the read, so delay 1 is that input and a whole
          // delay of 2 uses it as the newest of its four samples.
          fa.push(in_a[j]);
          fb.push(in_b[j]);
          HistoryRing::read_cubic_pair_at(fa, fb, whole[j], fraction[j], want_a[j], want_b[j]);
        }
        a.push_run(in_a.data(), n);
        b.push_run(in_b.data(), n);
        std::vector<float> got_a(n), got_b(n);
        // The rings already hold the whole run here, so the call has to look n - 1 - j samples
        // further back for frame j to find what that frame saw.
        HistoryRing::read_cubic_run_pair(a, b, whole.data(), fraction.data(), n, got_a.data(), got_b.data());
        for (std::size_t j = 0; j < n; ++j) {
          // ASSERT stops at the first wrong frame, which keeps one fault from being reported for
          // thousands of frames.
          ASSERT_EQ(std::bit_cast<std::uint32_t>(got_a[j]), std::bit_cast<std::uint32_t>(want_a[j]))
              << capacity << " " << start << " " << n << " " << j;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(got_b[j]), std::bit_cast<std::uint32_t>(want_b[j]))
              << capacity << " " << start << " " << n << " " << j;
        }
      }
    }
  }
}

// Thirteen pushes go round five slots more than twice. Delay 1 reads 13 and delay 4 reads 10; the
// 9 is left to oldest().
TEST(HistoryRing, WholeDelaysCountPushesAcrossTheWrap) {
  const HistoryRing ring = counting_ring(5, 13);  // holds 9..13
  for (std::uint64_t k = 1; k <= 4; ++k) EXPECT_EQ(ring.at(k), static_cast<float>(14 - k)) << k;
}

TEST(HistoryRing, LinearReads) {
  HistoryRing ring = counting_ring(8, 4);  // delay 1 = 4, delay 2 = 3, delay 3 = 2
  // Here delay 0 is the input and delay 1 the newest stored sample, so 0.5 gives (10 + 4) / 2 = 7.
  // A negative or NaN delay falls back to the input.
  EXPECT_EQ(ring.read_with_input(10.0f, 0.0), 10.0f);
  EXPECT_EQ(ring.read_with_input(10.0f, 1.0), 4.0f);
  EXPECT_EQ(ring.read_with_input(10.0f, 0.5), 7.0f);
  EXPECT_EQ(ring.read_with_input(10.0f, -3.0), 10.0f);
  EXPECT_EQ(ring.read_with_input(10.0f, std::numeric_limits<double>::quiet_NaN()), 10.0f);
  EXPECT_EQ(ring.read_with_input(10.0f, 1.25), 3.75f);
  EXPECT_EQ(ring.read_linear(2.5), 2.5f);
  // The delay counts from one sample further back: 1.5 lands where read_linear(2.5) does, between
  // 3 and 2.
  EXPECT_EQ(ring.read_linear_after(1.5), 2.5f);
  // Only four samples were pushed, so delay 6 finds slots that still hold their initial 0.
  EXPECT_EQ(ring.read_linear(6.0), 0.0f);
}

TEST(HistoryRing, CubicReadIsExactAtWholeDelaysAndFollowsTheHermiteForm) {
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  HistoryRing ring(64);
  for (int i = 0; i < 100; ++i) ring.push(sample(rng));
  // The loop ends at 61 because a read at n also takes n + 2, and 63 is the last readable delay of
  // 64 slots.
  for (std::uint64_t n = 2; n <= 61; ++n) EXPECT_EQ(ring.read_cubic(static_cast<double>(n)), ring.at(n)) << n;
  // The binary32 evaluation order is y0 + t (m0 + t (3d - 2 m0 - m1 + t (m0 + m1 - 2d))).
  std::uniform_real_distribution<double> delay(2.0, 61.999);
  for (int i = 0; i < 500; ++i) {
    const double d = delay(rng);
    const auto n = static_cast<std::uint64_t>(d);
    const float t = static_cast<float>(d - std::floor(d));
    // Delays count backwards in time, so ym1 is the newer neighbour and y1 and y2 are older than
    // y0.
    const float ym1 = ring.at(n - 1), y0 = ring.at(n), y1 = ring.at(n + 1), y2 = ring.at(n + 2);
    // volatile makes each intermediate a stored float, so the compiler cannot carry extra
    // precision or fuse operations from one statement into the next. The comparison is exact, and
    // a different rounding would fail it.
    volatile float m0 = (y1 - ym1) / 2.0f;
    volatile float m1 = (y2 - y0) / 2.0f;
    volatile float dd = y1 - y0;
    volatile float inner = m0 + m1 - 2.0f * dd;
    volatile float middle = 3.0f * dd - 2.0f * m0 - m1 + t * inner;
    volatile float expected = y0 + t * (m0 + t * middle);
    EXPECT_EQ(ring.read_cubic(d), expected) << d;
  }
  // A cubic through a straight line is the line.
  HistoryRing ramp = counting_ring(16, 16);
  // On this ramp m0, m1 and the step y1 - y0 are all -1, so the higher terms cancel and the read
  // is 13 - 0.25 = 12.75.
  EXPECT_FLOAT_EQ(ramp.read_cubic(4.25), 17.0f - 4.25f);
}

// EXPECT_DEATH runs its statement in a child process and matches the message there, so the failed
// check does not end the test. GoogleTest runs suites named DeathTest ahead of the others.
TEST(HistoryRingDeathTest, CubicReadKeepsItsWholeDelayAtTwoOrMore) {
  const HistoryRing ring = counting_ring(8, 8);
  EXPECT_EQ(ring.read_cubic(2.0), 7.0f);  // reads delays 1 to 4
  EXPECT_EQ(ring.read_cubic(5.0), 4.0f);  // reads delays 4 to 7 = capacity - 1
  EXPECT_DEATH((void)ring.read_cubic(1.999), "cubic history read below two samples");
  // 6.0 would need delays 5 to 8, and 8 is one past the last readable delay.
  EXPECT_DEATH((void)ring.read_cubic(5.5 + 0.5), "history read outside its ring");
  // Half a sample back lies between delay 1 and an input the ring does not hold, so this read
  // needs at least 1.
  EXPECT_DEATH((void)ring.read_linear(0.5), "history read outside its ring");
  // 1e300 fits no integer type, and converting it would be undefined behaviour, so the range has
  // to be checked on the double.
  EXPECT_DEATH((void)ring.read_linear(1e300), "history read outside its ring");
}

TEST(HistoryRing, ModulatedReadStaysInsideTwoAndTwiceTheBaseLessTwo) {
  const HistoryRing ring = counting_ring(32, 32);  // delay k reads 33 - k
  struct Case {
    double base, offset, position;
  };
  // The third number is base + offset held within 2 and 2 * base - 2: 10 + 20 = 30 becomes 18 and
  // 10 - 20 becomes 2. For base 2 both limits are 2, so the offset has no effect.
  const Case cases[] = {{10, 20, 18}, {10, -20, 2}, {10, 1.5, 11.5}, {2, 5, 2}};
  for (const Case& c : cases) {
    const auto read = ring.read_modulated(c.base, c.offset);
    EXPECT_FLOAT_EQ(read.linear, static_cast<float>(33.0 - c.position)) << c.base << " " << c.offset;
    EXPECT_FLOAT_EQ(read.cubic, static_cast<float>(33.0 - c.position));
  }
}

TEST(HistoryRing, BlendedRoundedAndPatternReads) {
  // Ring 0 reads 9 - k at delay k and ring 1 reads 100, so at delay 3 a blend of 0.5 gives (6 +
  // 100) / 2 = 53. A blend of 1 takes the other channel's ring entirely.
  RingPair pair{{counting_ring(16, 8), HistoryRing(16)}};
  for (int i = 0; i < 8; ++i) pair.rings[1].push(100.0f);
  EXPECT_EQ(pair.read_blended(0, 0.0f, 3.0), 6.0f);
  EXPECT_EQ(pair.read_blended(0, 0.5f, 3.0), 53.0f);
  EXPECT_EQ(pair.read_blended(1, 1.0f, 3.0), 6.0f);

  // One millisecond at 1000 Hz gives rings of 1 + 3 = 4 slots. Only ring 5 is filled, so a read
  // from the wrong ring would return 0.
  std::array<HistoryRing, 8> bank = HistoryRing::bank8(*history::ring_layout8(1000, {1, 1, 1, 1, 1, 1, 1, 1}));
  for (int i = 0; i < 4; ++i) bank[5].push(static_cast<float>(i + 1));  // delay k reads 5 - k
  const double taps[] = {0.4, 1.25, 0.75};
  // The tap is scaled before rounding, 1.25 * 2 = 2.5, and the half goes up to 3; rounding to even
  // would give 2.
  EXPECT_EQ(HistoryRing::read_rounded_tap(bank, 5, taps, 1, 2.0), 2.0f);  // round(2.5) = 3
  EXPECT_EQ(HistoryRing::read_rounded_tap(bank, 5, taps, 2, 2.0), 3.0f);  // round(1.5) = 2

  const HistoryRing ring = counting_ring(16, 16);  // delay k reads 17 - k
  std::array<PatternTap, 8> pattern{};
  pattern[2] = {2.0, 6.5, 0.25f};
  pattern[3] = {4.0, 3.0, 1.0f};
  // The old delay 2 reads 15 and the new 6.5 reads 10.5, so a quarter of the way is 13.875.
  EXPECT_EQ(PatternTaps::read(pattern, ring, 2), 15.0f + 0.25f * (10.5f - 15.0f));
  EXPECT_EQ(PatternTaps::read(pattern, ring, 3), 14.0f);
  // Two fades are nested: tap 2 is itself between its delays at 13.875, and the index glide then
  // averages it with tap 3: (13.875 + 14) / 2.
  EXPECT_EQ(PatternTaps::read_glided(pattern, ring, {2, 3, 0.5}), 0.5f * (PatternTaps::read(pattern, ring, 2) + 14.0f));
}

TEST(DelayGlide, SmoothstepWeightsAndLateRequests) {
  DelayGlide glide(10.0, 4);
  EXPECT_TRUE(glide.idle());
  // With four steps u is 0, 0.25, 0.5 and 0.75; for example (3 - 0.5) * 0.0625 = 0.15625. The
  // weight 1 first appears on the step after the glide.
  const double expected[] = {0.0, 0.15625, 0.5, 0.84375};
  for (int i = 0; i < 4; ++i) {
    // A waiting request is not stored. The 30 is gone once the next step asks for 20 again, so a
    // caller has to keep passing the setting it wants.
    const auto s = glide.step(i == 2 ? 30.0 : 20.0);  // the change at step 2 waits
    EXPECT_EQ(s.from, 10.0);
    EXPECT_EQ(s.to, 20.0);
    EXPECT_EQ(s.weight, expected[i]) << i;
  }
  auto s = glide.step(20.0);
  EXPECT_EQ(s.from, 20.0);
  EXPECT_EQ(s.to, 20.0);
  EXPECT_EQ(s.weight, 1.0);
  // The glide is idle again, so this request starts a new one from the last target, with weight 0
  // on its first step.
  s = glide.step(30.0);
  EXPECT_EQ(s.from, 20.0);
  EXPECT_EQ(s.to, 30.0);
  EXPECT_EQ(s.weight, 0.0);

  DelayPairGlide pair({1.0, 2.0}, 2);
  EXPECT_EQ(pair.step({1.0, 2.0}).weight, 1.0);
  EXPECT_EQ(pair.step({1.0, 3.0}).weight, 0.0);  // either value starts a glide
  EXPECT_EQ(pair.step({1.0, 3.0}).weight, 0.5);
  EXPECT_EQ(pair.step({1.0, 3.0}).weight, 1.0);

  const HistoryRing ring = counting_ring(16, 16);
  // Delay k reads 17 - k, so this mixes 14 and 12; with weight 1 the next read returns 12 and
  // leaves the old delay unread.
  EXPECT_EQ(DelayGlide::read_cubic(ring, {3.0, 5.0, 0.25}), 14.0f + 0.25f * (12.0f - 14.0f));
  EXPECT_EQ(DelayGlide::read_cubic(ring, {3.0, 5.0, 1.0}), 12.0f);
  // The factors 2 and 0.5 multiply to 1, so the delays stay 2 and 3 and the result is 14.5.
  EXPECT_EQ(DelayGlide::read_scaled(ring, {2.0, 3.0, 0.5}, 2.0, 0.5), 0.5f * (15.0f + 14.0f));
}

TEST(ChorusTap, VoicePhasesAndGlide) {
  // The rings are filled to different lengths, 33 - k against 21 - k, so reading the wrong channel
  // would show.
  RingPair pair{{counting_ring(32, 32), counting_ring(32, 20)}};
  // Voice 1 has phase 1: offset + depth.
  EXPECT_EQ(ChorusTap::read_glided(pair, 0, 1, {{4, 2}, {4, 2}, 1.0}, 0.0), 33.0f - 6.0f);
  // Voice 3 has phase 2/3, so the delay is 4 + 3 * 2/3 + 1 = 7. The phase is not exact in binary,
  // hence the looser comparison.
  EXPECT_FLOAT_EQ(ChorusTap::read_glided(pair, 1, 3, {{4, 3}, {4, 3}, 1.0}, 1.0), 21.0f - 7.0f);
  // Phase 0 cancels the depth; the glide mixes the reads at offsets 4 and 8, giving 27.
  EXPECT_EQ(ChorusTap::read_glided(pair, 0, 0, {{4, 0}, {8, 0}, 0.5}, 0.0), 0.5f * (29.0f + 25.0f));
}

TEST(HistoryLayout, RingLengthsBytesAndRegions) {
  // 20 ms at 48000 Hz is 960 samples; 3 more make 963, at 4 bytes each. A negative or NaN time
  // counts as no delay and leaves just the 3.
  EXPECT_EQ(*history::ring_size(48000, 20), (RingSize{963, 3852}));
  EXPECT_EQ(*history::ring_size(48000, -1), (RingSize{3, 12}));
  EXPECT_EQ(*history::ring_size(std::numeric_limits<double>::quiet_NaN(), 5), (RingSize{3, 12}));
  const auto pair = history::ring_pair_layout(48000, 78, 78);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->rings[0], (RingSize{3747, 14988}));
  EXPECT_EQ(pair->rings[1], (RingSize{3747, 14988}));
  EXPECT_EQ(pair->total_bytes, 29976u);
  EXPECT_EQ(pair->regions, 2u);
  const auto rotary =
      history::ring_layout4(44100, {7.49271137026239, 7.49271137026239, 7.49271137026239, 7.49271137026239});
  ASSERT_TRUE(rotary);
  EXPECT_EQ(rotary->rings[3].length, 331u + 3u);  // ceil(330.43) + 3
  EXPECT_EQ(rotary->regions, 4u);
  const auto six = history::ring_layout6(48000, {2.31, 4.93, 8.17, 2.83, 5.59, 9.71});
  ASSERT_TRUE(six);
  EXPECT_EQ(six->rings[0].length, 111u + 3u);
  // The total is the sum of the rings' bytes, each ring rounded up on its own: 4.93 ms is 236.64
  // samples, so 237 + 3 = 240.
  EXPECT_EQ(six->total_bytes, 4u * (114 + 240 + 396 + 139 + 272 + 470));
}

TEST(HistoryLayout, UnaddressableRingsFail) {
  // 2^61 - 4 samples of delay plus 3 is still addressable; more is not.
  EXPECT_EQ(history::ring_size(1000, std::ldexp(1.0, 61)).error(), dsp::StorageLayoutError::CapacityOverflow);
  // An infinite time is reported as an error, unlike NaN, which gives the smallest ring.
  EXPECT_EQ(history::ring_size(1000, std::numeric_limits<double>::infinity()).error(),
            dsp::StorageLayoutError::CapacityOverflow);
  const double big = std::ldexp(1.0, 59);  // about 2^61 bytes a ring: eight overflow, four do not
  EXPECT_EQ(history::ring_layout8(1000, {big, big, big, big, big, big, big, big}).error(),
            dsp::StorageLayoutError::CapacityOverflow);
  // Four such rings come to about 2^63 bytes, which an unsigned 64-bit total still holds; eight
  // reach 2^64. Only the layout is computed here, no memory is taken.
  EXPECT_TRUE(history::ring_layout4(1000, {big, big, big, big}).has_value());
}

TEST(HistoryRing, BankBuildsItsLayoutAndReadsAllocateNothing) {
  const auto layout = history::ring_pair_layout(48000, 20, 5);
  ASSERT_TRUE(layout);
  base::testing::AllocationScope build(base::testing::Counted::ThisThread);
  std::array<HistoryRing, 2> bank = HistoryRing::bank2(*layout);
  // One allocation per region: the bank must not make extra ones, for example by copying rings
  // into the array.
  EXPECT_EQ(build.allocations(), layout->regions);
  EXPECT_EQ(bank[0].capacity(), 963u);
  EXPECT_EQ(bank[1].capacity(), 243u);

  // A second scope starts its count after the bank is built, so it sees only the glide, the reads
  // and the pushes.
  base::testing::AllocationScope run(base::testing::Counted::ThisThread);
  DelayGlide glide(100.0, 64);
  float sum = 0.0f;
  for (int i = 0; i < 2000; ++i) {
    const float x = static_cast<float>(i % 17) * 0.01f;
    // The change at frame 1000 starts a 64-step glide, so the loop covers the single read of a
    // settled delay and the two mixed reads of a moving one.
    const auto s = glide.step(i < 1000 ? 100.0 : 300.5);
    sum += DelayGlide::read_cubic(bank[0], s) + bank[0].read_with_input(x, 0.3) + bank[1].read_linear(7.5);
    bank[0].push(x);
    bank[1].push(-x);
  }
  EXPECT_EQ(run.allocations(), 0u);
  // Using the sum keeps the compiler from dropping the reads.
  EXPECT_TRUE(std::isfinite(sum));
}

// The sections' low-pass cascade has the Butterworth magnitude 1 / sqrt(1 + (f / fc)^2N)
// in the prewarped frequency of the trapezoidal integrators.
template <std::size_t N>
double cascade_gain(const std::array<filter::SvfCoefficients, N>& sections, double f, double rate) {
  // On the unit circle (z - 1) / (z + 1) is i tan(pi f / rate), so u is i times the prewarped
  // frequency ratio. At the cutoff u = i and each section's gain is its Q; the four in kQ8
  // multiply to 0.7071. f must stay below half the rate, where z + 1 reaches 0.
  const std::complex<double> z = std::polar(1.0, 2 * 3.141592653589793 * f / rate);
  std::complex<double> h = 1.0;
  for (const auto& s : sections) {
    const std::complex<double> u = (z - 1.0) / (z + 1.0) / s.g();  // bilinear image of s / wc
    h *= 1.0 / (u * u + s.k() * u + 1.0);
  }
  return std::abs(h);
}

TEST(Butterworth, SectionSetsHaveTheButterworthMagnitude) {
  const double rate = 48000;
  const auto eight = butterworth::sections8(48000.0f, 900.0);
  const auto twelve = butterworth::sections12(48000.0f, 3000.0);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(eight[i].k(), 1.0 / butterworth::kQ8[i]);
  // The frequencies lie below, at and above the 900 Hz cutoff, so passband, corner and slope are
  // all checked.
  for (double f : {100.0, 500.0, 900.0, 1800.0, 5000.0}) {
    const double w = std::tan(3.141592653589793 * f / rate) / std::tan(3.141592653589793 * 900 / rate);
    // The exponent is twice the order: four second-order sections make order 8 and w^16, and the
    // six below make order 12 and w^24.
    EXPECT_NEAR(cascade_gain(eight, f, rate), 1.0 / std::sqrt(1.0 + std::pow(w, 16)), 1e-9) << f;
    const double w12 = std::tan(3.141592653589793 * f / rate) / std::tan(3.141592653589793 * 3000 / rate);
    EXPECT_NEAR(cascade_gain(twelve, f, rate), 1.0 / std::sqrt(1.0 + std::pow(w12, 24)), 1e-9) << f;
  }
  // The cutoff is limited like any section's.
  EXPECT_EQ(butterworth::sections8(48000.0f, 1e6)[0].cutoff(), 0.45 * 48000);
}

}  // namespace
}  // namespace qz::fx
