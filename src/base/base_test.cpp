#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/check.hpp"
#include "base/convert.hpp"
#include "base/seeded.hpp"
#include "base/seeded_draws.hpp"
#include "base/stable_sort.hpp"
#include "base/text.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"

namespace qz::base {
namespace {

TEST(Seeded, TagReadsFirstLetterIntoHighestByte) {
  EXPECT_EQ(tag("FILL"), 0x46494C4Cu);
  // The fill tag shifted left by 23 bits, as generators use it.
  EXPECT_EQ(tag_shifted(tag("FILL")), 0x002324A626000000u);
  EXPECT_EQ(tag_shifted(tag("CADE")), 0x21A0A222800000u);
  EXPECT_EQ(tag_rotated(0xFFFFFFFFFFFFFFFFu >> 1), 0xFFFFFFFFFFBFFFFFu);
}

TEST(Seeded, FinaliserMatchesSplitMix64ReferenceOutputs) {
  // The first outputs of SplitMix64 seeded with 0: state advances by kGolden
  // and each state goes through the finaliser.
  const std::uint64_t expected[] = {0xE220A8397B1DCDAFu, 0x6E789E6AA1B965F4u, 0x06C45D188009454Fu};
  std::uint64_t state = 0;
  for (std::uint64_t want : expected) {
    state += kGolden;
    EXPECT_EQ(mix64(state), want);
  }
}

TEST(Seeded, UnitAndChoiceStayInRange) {
  for (std::uint64_t key = 0; key < 2000; ++key) {
    const double u = unit(spread(key));
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    ASSERT_LT(choose(7, spread(key)), 7u);
  }
  // u is the top 53 bits: a finalised key of all ones gives the largest u.
  EXPECT_EQ(choose(1, 123), 0u);
  EXPECT_EQ(choose(0, 123), 0u);
  EXPECT_EQ(unit(0), 0.0);  // mix64(0) == 0
}

TEST(Seeded, UnitIsTheTop53BitsAndChoiceFloorsNTimesU) {
  // mix64(kGolden) == 0xE220A8397B1DCDAF; its top 53 bits are 0x1C4415072F63B9.
  // Expected picks are floor(n * 0x1C4415072F63B9 / 2^53), computed exactly.
  EXPECT_EQ(unit(kGolden), 0x1.c4415072f63b9p-1);
  struct Case {
    std::size_t n;
    std::size_t pick;
  };
  for (const Case c : {Case{2, 1}, Case{3, 2}, Case{7, 6}, Case{10, 8}, Case{1000, 883}}) {
    EXPECT_EQ(choose(c.n, kGolden), c.pick) << c.n;
  }
  // mix64(42) == 0xA759EA27D4727622.
  EXPECT_EQ(unit(42), 0x1.4eb3d44fa8e4ep-1);
  EXPECT_EQ(choose(3, 42), 1u);
  EXPECT_EQ(choose(1000, 42), 653u);
}

TEST(Seeded, DrawsFollowTheKeysOfTheirSeed) {
  // Seed 0: the first key is spread(1) == kGolden (see above).
  SeededDraws zero(0);
  EXPECT_EQ(zero.unit(), 0x1.c4415072f63b9p-1);
  SeededDraws a(0x1234), b(0x1234);
  for (std::uint64_t n = 1; n < 40; ++n) {
    const std::uint64_t bits = a.bits();
    EXPECT_EQ(bits, mix64(0x1234 ^ spread(n)) >> 11) << n;
    EXPECT_EQ(b.unit(), static_cast<double>(bits) * 0x1.0p-53) << n;
  }
}

// An error of the step's own type, and one that the caller's error type
// converts from.
struct StepError {
  int code;
};
struct CallerError {
  CallerError(StepError e) : text("step " + std::to_string(e.code)) {}  // converts on purpose
  std::string text;
};

Result<void, StepError> check_positive(int v) {
  if (v <= 0) return std::unexpected(StepError{v});
  return {};
}
Result<int, StepError> halve(int v) {
  if (v % 2 != 0) return std::unexpected(StepError{v});
  return v / 2;
}
Result<int, CallerError> quarter_of_positive(int v, int& steps) {
  QZ_TRY(check_positive(v));
  ++steps;
  QZ_TRY_ASSIGN(const int half, halve(v));
  ++steps;
  int quarter = 0;
  QZ_TRY_ASSIGN(quarter, halve(half));
  ++steps;
  return quarter;
}

TEST(Result, TryReturnsTheFirstFailureConvertedAndGoesOnOtherwise) {
  struct Case {
    int input;
    std::optional<int> value;
    const char* error;
    int steps;
  };
  const Case cases[] = {
      {8, 2, "", 3},
      {-3, std::nullopt, "step -3", 0},
      {3, std::nullopt, "step 3", 1},
      {6, std::nullopt, "step 3", 2},
  };
  for (const Case& c : cases) {
    int steps = 0;
    const auto r = quarter_of_positive(c.input, steps);
    EXPECT_EQ(steps, c.steps) << c.input;
    if (c.value) {
      ASSERT_TRUE(r.has_value()) << c.input;
      EXPECT_EQ(*r, *c.value);
    } else {
      ASSERT_FALSE(r.has_value()) << c.input;
      EXPECT_EQ(r.error().text, c.error);
    }
  }
}

TEST(Convert, RoundsHalfAwayFromZeroAndSaturates) {
  struct Case {
    double in;
    std::int64_t i64;
    std::uint8_t u8;
    std::int32_t i32;
  };
  const Case cases[] = {
      {0.5, 1, 1, 1},
      {-0.5, -1, 0, -1},
      {2.5, 3, 3, 3},
      {-2.5, -3, 0, -3},
      {1.4999999999999998, 1, 1, 1},
      {255.5, 256, 255, 256},
      {-1e300, std::numeric_limits<std::int64_t>::min(), 0, std::numeric_limits<std::int32_t>::min()},
      {1e300, std::numeric_limits<std::int64_t>::max(), 255, std::numeric_limits<std::int32_t>::max()},
      {9223372036854775807.0, std::numeric_limits<std::int64_t>::max(), 255, std::numeric_limits<std::int32_t>::max()},
      {std::nan(""), 0, 0, 0},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::max(), 255,
       std::numeric_limits<std::int32_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(round_saturate<std::int64_t>(c.in), c.i64);
    EXPECT_EQ(round_saturate<std::uint8_t>(c.in), c.u8);
    EXPECT_EQ(round_saturate<std::int32_t>(c.in), c.i32);
  }
  EXPECT_EQ(round_saturate<std::uint64_t>(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(round_saturate<std::uint64_t>(2.5f), 3u);
}

TEST(Convert, TickArithmetic) {
  constexpr Tick top = std::numeric_limits<Tick>::max();
  EXPECT_EQ(ticks_add_sat(top - 1, 5), top);
  EXPECT_EQ(ticks_sub_sat(3, 5), 0u);
  EXPECT_EQ(ticks_mul_sat(top / 2, 3), top);
  EXPECT_EQ(ticks_add_checked(top, 1), std::nullopt);
  EXPECT_EQ(ticks_sub_checked(3, 5), std::nullopt);
  EXPECT_EQ(ticks_mul_checked(1u << 20, 1u << 20), Tick{1} << 40);
  EXPECT_EQ(ticks_mul_checked(top / 2, 3), std::nullopt);
  EXPECT_EQ(ticks_add_checked(top - 1, 1), top);
  EXPECT_EQ(ticks_sub_checked(5, 5), Tick{0});
  // Conversions past the tick range saturate; negative times give 0.
  EXPECT_EQ(ms_to_ticks(1e30, 320.0, 9600.0), top);
  EXPECT_EQ(ms_to_ticks(-250.0, 120.0, 480.0), 0u);
  // 250 ms at 120 BPM and 480 ticks per quarter is half a quarter.
  EXPECT_EQ(ms_to_ticks(250.0, 120.0, 480.0), 240u);
  // 1 ms at 90 BPM, 960 tpq = 1.44 ticks; 0.5 ticks rounds up.
  EXPECT_EQ(ms_to_ticks(1.0, 90.0, 960.0), 1u);
  EXPECT_EQ(ms_to_ticks(0.25, 120.0, 1000.0), 1u);  // 0.5 exactly
}

struct Keyed {
  double key;
  int order;
};

TEST(StableSort, KeepsInputOrderOfEqualAndUnorderedKeys) {
  const double nan = std::nan("");
  for (std::size_t n : {0u, 1u, 5u, 16u, 17u, 33u, 100u, 1000u}) {
    SCOPED_TRACE(n);
    std::vector<Keyed> items;
    for (std::size_t i = 0; i < n; ++i) {
      const double key = (i % 7 == 3) ? nan : static_cast<double>((i * 37) % 5);
      items.push_back({key, static_cast<int>(i)});
    }
    stable_sort_by_float(std::span<Keyed>(items), [](const Keyed& k) { return k.key; });
    ASSERT_EQ(items.size(), n);
    // Among elements with equal, ordered keys, input order is kept. The NaNs
    // compare equal to everything, so every element stays ahead of any later
    // element that is not strictly less.
    for (std::size_t i = 1; i < items.size(); ++i) {
      const Keyed& a = items[i - 1];
      const Keyed& b = items[i];
      if (a.key == b.key) {
        ASSERT_LT(a.order, b.order);
      }
    }
  }
}

TEST(StableSort, SortsLongRunsAcrossMergeBoundaries) {
  std::vector<std::pair<int, int>> items;
  for (int i = 0; i < 257; ++i) items.push_back({(i * 91) % 13, i});
  stable_sort(items, [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < items.size(); ++i) {
    ASSERT_LE(items[i - 1].first, items[i].first);
    if (items[i - 1].first == items[i].first) {
      ASSERT_LT(items[i - 1].second, items[i].second);
    }
  }
}

// The positions' sort gives stable_sort's order, even for a comparison
// that is no strict weak order (NaNs against everything), in the list's
// own storage.
TEST(StableSort, MovingOnceGivesTheSameOrder) {
  const double nan = std::nan("");
  for (std::size_t n : {0u, 1u, 2u, 16u, 17u, 100u, 1000u}) {
    SCOPED_TRACE(n);
    std::vector<Keyed> items;
    for (std::size_t i = 0; i < n; ++i) {
      items.push_back({(i % 5 == 2) ? nan : static_cast<double>((i * 53) % 11), static_cast<int>(i)});
    }
    std::vector<Keyed> direct = items;
    const auto less = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };
    stable_sort(direct, less);
    const Keyed* storage = items.data();
    stable_sort_moving_once(items, less);
    // Sorted where they stand: a long list does not take a second one.
    EXPECT_EQ(items.data(), storage);
    ASSERT_EQ(items.size(), direct.size());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(items[i].order, direct[i].order) << i;
  }
}

TEST(Text, FloatForms) {
  struct Case {
    double value;
    const char* display;
    const char* debug;
  };
  const Case doubles[] = {
      {400.0, "400", "400.0"},
      {0.1, "0.1", "0.1"},
      {-12.5, "-12.5", "-12.5"},
      {0.0, "0", "0.0"},
      {-0.0, "-0", "-0.0"},
      {1e16, "10000000000000000", "1e16"},
      {1e-5, "0.00001", "1e-5"},
      {0.0001, "0.0001", "0.0001"},
      {2.5e-7, "0.00000025", "2.5e-7"},
      {1e21, "1000000000000000000000", "1e21"},
      {std::nan(""), "NaN", "NaN"},
      {std::numeric_limits<double>::infinity(), "inf", "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
  };
  for (const Case& c : doubles) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(display_float(c.value), c.display);
    EXPECT_EQ(debug_float(c.value), c.debug);
  }
  // Floats print the shortest digits of their own precision, not of the
  // widened double (0.1f is 0.100000001490116... as a double).
  EXPECT_EQ(display_float(0.1f), "0.1");
  EXPECT_EQ(debug_float(82.0f), "82.0");
  EXPECT_EQ(debug_float(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(fixed(150.0, 1), "150.0");
  EXPECT_EQ(fixed(0.125, 2), "0.12");  // nearest, ties to even on the binary value
  EXPECT_EQ(fixed(2.0 / 3.0, 3), "0.667");
  EXPECT_EQ(fixed(2.5, -1), "2");  // a negative count means no decimals
  // Long outputs are written in full, not cut short or replaced.
  const std::string huge = fixed(1e300, 300);
  EXPECT_EQ(huge.substr(0, 302),
            "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864"
            "0437044438328838781769425232353604305756447921847867069828483872009265758037378302337947880900593689"
            "53234970799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160.");
  EXPECT_EQ(huge.size(), 602u);
  EXPECT_EQ(huge.find_first_not_of('0', 302), std::string::npos);
  EXPECT_EQ(fixed(-std::numeric_limits<double>::max(), 2).size(), 313u);
}

enum class Color { Red };
std::string debug_value(Color) { return "Red"; }

TEST(Text, DebugRecords) {
  EXPECT_EQ(DebugStruct("TimeSignature").field("numerator", 7).field("denominator", 16).finish(),
            "TimeSignature { numerator: 7, denominator: 16 }");
  EXPECT_EQ(DebugStruct("Empty").finish(), "Empty");
  EXPECT_EQ(debug(std::optional<int>(3)), "Some(3)");
  EXPECT_EQ(debug(std::optional<int>()), "None");
  EXPECT_EQ(debug(std::optional<double>(1.0)), "Some(1.0)");
  EXPECT_EQ(DebugTuple("StyleId").field(std::string("pop")).finish(), "StyleId(\"pop\")");
  EXPECT_EQ(debug(std::string("a\"b\n")), "\"a\\\"b\\n\"");
  EXPECT_EQ(debug(std::optional<Color>(Color::Red)), "Some(Red)");
  EXPECT_EQ(debug(true), "true");
}

TEST(Utf8, ValidationTable) {
  struct Case {
    std::string bytes;
    bool valid;
    std::size_t scalars;
  };
  const Case cases[] = {
      {"", true, 0},
      {"abc", true, 3},
      {"\xC3\xA9", true, 1},           // é
      {"\xE2\x99\xAD", true, 1},       // ♭
      {"\xF0\x9F\x8E\xB5", true, 1},   // U+1F3B5
      {"\xC0\xAF", false, 2},          // overlong
      {"\xED\xA0\x80", false, 3},      // surrogate
      {"\xF4\x90\x80\x80", false, 4},  // above U+10FFFF
      {"\xE2\x99", false, 2},          // truncated
      {"\x80", false, 1},              // lone continuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(utf8::is_valid(c.bytes), c.valid);
    EXPECT_EQ(utf8::count_scalars(c.bytes), c.scalars);
  }
  const auto decoded = utf8::decode("\xE2\x99\xAD!");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->scalar, U'\u266D');
  EXPECT_EQ(decoded->length, 3u);
  std::string out;
  utf8::append(out, U'\U0001F3B5');
  EXPECT_EQ(out, "\xF0\x9F\x8E\xB5");
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(utf8::trim(" \t\n Cmaj7 \r"), "Cmaj7");
  EXPECT_EQ(utf8::trim("\xE3\x80\x80"
                       "C\xC2\xA0"
                       "D\xE2\x80\xAF"),
            "C\xC2\xA0"
            "D");  // U+3000, U+00A0, U+202F
  EXPECT_EQ(utf8::trim("\xE2\x80\x8B"
                       "C"),
            "\xE2\x80\x8B"
            "C");  // zero-width space is not White_Space
  EXPECT_EQ(utf8::trim("   "), "");
  EXPECT_EQ(utf8::trim("\xE2\x99\xAD"), "\xE2\x99\xAD");
}

}  // namespace
}  // namespace qz::base

TEST(CheckDeathTest, AFailedCheckNamesItsMessageAndCondition) {
  const int frames = 3;
  EXPECT_DEATH(QZ_CHECK(frames == 4, "frame count broke its invariant"),
               "fatal: frame count broke its invariant \\(check frames == 4 failed at ");
  QZ_CHECK(frames == 3, "never printed");
  EXPECT_DEATH(QZ_CHECK(frames > 5, "%d frames, %s", frames, "too few"),
               "fatal: 3 frames, too few \\(check frames > 5");
  EXPECT_DEATH(QZ_UNREACHABLE("no such kind"), "fatal: no such kind \\(check unreachable failed");
}
