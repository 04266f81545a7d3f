#pragma once
// The constants both members of the exponential functions read (one copy, so
// that the scalar and AVX2 members cannot drift apart).

namespace qz::filter::elementary::constants {

inline constexpr double kInvLn2 = 0x1.71547652b82fep+0;
// ln 2 in two parts, the first with 21 trailing zero bits so that k times it
// is exact for every k the clamp allows.
inline constexpr double kLn2Hi = 0x1.62e42fee00000p-1;
inline constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
// Adding it rounds to an integer in the low mantissa bits.
inline constexpr double kShift = 0x1.8p+52;
inline constexpr double kPowerShift = 0x1.8p+52 + 1023.0;
// exp underflows to 0 below -745.14 and overflows above 709.79; clamping
// to these keeps k within [-1076, 1024] and gives the same results.
inline constexpr double kLowest = -746.0;
inline constexpr double kHighest = 710.0;
// Beyond |k| = 56, expm1 is exp (above) or -1 (below) and tanh |v| is 1.
inline constexpr double kWide = 56.0;
// 2^k - 1 is exact in binary64 for every integer k from -53 (its precision)
// to 53.
inline constexpr double kPrecision = 53.0;
// 1 / n! for n = 3 .. 14: expm1 r = r + r^2 / 2 + r^3 c(r), |r| <= ln 2 / 2,
// the first term left out below 1e-19 of the result.
inline constexpr double kC3 = 0x1.5555555555555p-3;
inline constexpr double kC4 = 0x1.5555555555555p-5;
inline constexpr double kC5 = 0x1.1111111111111p-7;
inline constexpr double kC6 = 0x1.6c16c16c16c17p-10;
inline constexpr double kC7 = 0x1.a01a01a01a01ap-13;
inline constexpr double kC8 = 0x1.a01a01a01a01ap-16;
inline constexpr double kC9 = 0x1.71de3a556c734p-19;
inline constexpr double kC10 = 0x1.27e4fb7789f5cp-22;
inline constexpr double kC11 = 0x1.ae64567f544e4p-26;
inline constexpr double kC12 = 0x1.1eed8eff8d898p-29;
inline constexpr double kC13 = 0x1.6124613a86d09p-33;
inline constexpr double kC14 = 0x1.93974a8c07c9dp-37;

// Each constant the AVX2 member reads, as a whole vector in memory: defined
// with the scalar member, out of the AVX2 member's sight, so that its
// operations take them as memory operands instead of broadcasting each one
// on every call. Hidden, so that code built position-independent (the
// plugin) reads them at a fixed distance from itself rather than through an
// address loaded from the global offset table.
enum class Lane : unsigned char {
  MinusZero,
  MinusOne,
  MinusTwo,
  MinusWide,
  MinusPrecision,
  Half,
  One,
  Two,
  C10,
  C11,
  C12,
  C13,
  C14,
  C3,
  C4,
  C5,
  C6,
  C7,
  C8,
  C9,
  Highest,
  InvLn2,
  Ln2Hi,
  Ln2Lo,
  Lowest,
  PowerShift,
  Shift,
  Wide,
};
struct alignas(32) LaneConstant {
  double lanes[4];
};
[[gnu::visibility("hidden")]] extern const LaneConstant kLaneConstants[];

}  // namespace qz::filter::elementary::constants
