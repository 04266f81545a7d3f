/*
 * Swings a position by stretching the first half of its beat unit to the long share and squeezing
 * the second half into the rest, so unit boundaries stay put. The floating-point forms also run
 * backwards; the tick forms work in integers, in 64 bits for short units and in 128 bits for long
 * ones, with the same rounding. Checks run in one order: swing ratio, then meter where there is
 * one, then position or resolution. MeterSwing runs the checks that no tick changes once and keeps
 * the outcome for later calls.
 */
#include "rhythm-core/feel/groove.hpp"

#include <cmath>
#include <limits>

#include "base/convert.hpp"

namespace qz::rhythm {
namespace {

__extension__ using U128 = unsigned __int128;

bool ratio_ok(Feel feel) {
  if (feel.kind != FeelKind::Swing) return true;
  return std::isfinite(feel.ratio) && feel.ratio >= Feel::kMinSwingRatio && feel.ratio <= Feel::kMaxSwingRatio;
}

// d is where the unit's midpoint lands. With d = 0.75, position 1.75 gives n = 1 and f = 0.75, so
// 1 + 0.75 + 0.25 * 0.5 = 1.875. floor goes down for negative positions too, so -0.5 has n = -1
// and f = 0.5 and maps to -0.25.
double map_forward(double position, double d) {
  const double n = std::floor(position);
  const double f = position - n;
  return f <= 0.5 ? n + 2.0 * f * d : n + d + (1.0 - d) * (2.0 * f - 1.0);
}

// The split is at d, where map_forward puts the midpoint. For feels that pass ratio_ok, d lies
// between 0.5 and 0.75, so neither divisor is zero.
double map_inverse(double position, double d) {
  const double n = std::floor(position);
  const double f = position - n;
  return f <= d ? n + f / (2.0 * d) : n + (f - d) / (2.0 * (1.0 - d)) + 0.5;
}

// The performed offset of `h` within a unit of `c` ticks (c > 0, h < c).
// Units of a meter may reach 2^64 ticks, so the arithmetic is 128-bit.
constexpr std::uint64_t kMillion = 1'000'000;

// The long half's share in millionths (ratio_ok holds: at most 3 million).
std::uint64_t long_millionths(Feel feel) {
  switch (feel.kind) {
    case FeelKind::Straight: return kMillion;
    case FeelKind::Triplet: return 2 * kMillion;
    case FeelKind::Swing: return base::round_saturate<std::uint64_t>(static_cast<double>(feel.ratio) * 1'000'000.0);
  }
  // A kind outside the enumerators counts as Straight, as in long_fraction.
  return kMillion;
}

// Units up to this many ticks keep every product below 2^64 (2c * 3e6 plus
// the rounding half), so 64-bit arithmetic gives the 128-bit result.
constexpr std::uint64_t kNarrowUnit = std::uint64_t{1} << 41;

// The halves weigh e and kMillion, so the midpoint lands at c * e / (e + kMillion). For a triplet
// with h = 48 and c = 96, the numerator is 96 * 2,000,000 and dividing by 3,000,000 gives 64.
std::uint64_t swung_offset_narrow(std::uint64_t e, std::uint64_t h, std::uint64_t c) {
  const std::uint64_t total = e + kMillion;
  const std::uint64_t twice = h * 2;
  const std::uint64_t numerator = twice <= c ? twice * e : (twice - c) * kMillion + c * e;
  const std::uint64_t s = (numerator + total / 2) / total;
  // Rounding can reach the next unit: at ratio 3 with h = 2 and c = 3, (10,000,000 + 2,000,000) /
  // 4,000,000 is 3, which is cut to 2.
  return s < c - 1 ? s : c - 1;
}

U128 swung_offset(Feel feel, U128 h, U128 c) {
  const std::uint64_t e = long_millionths(feel);
  if (c <= kNarrowUnit) {
    return swung_offset_narrow(e, static_cast<std::uint64_t>(h), static_cast<std::uint64_t>(c));
  }
  const U128 total = U128{e} + kMillion;
  const U128 twice = h * 2;
  const U128 numerator = twice <= c ? twice * e : (twice - c) * kMillion + c * e;
  const U128 s = (numerator + total / 2) / total;
  return s < c - 1 ? s : c - 1;
}

}  // namespace

std::string_view message(RhythmError error) noexcept {
  switch (error) {
    case RhythmError::InvalidSwingRatio: return "swing ratio must be finite and in 1..=3";
    case RhythmError::InvalidTickResolution:
      return "tick resolution must be nonzero, represent the meter exactly, and fit mapped positions in u64";
    case RhythmError::NonFiniteBeatPosition: return "beat position must be finite";
    case RhythmError::InvalidMeter: return "meter must have 1..=32 units and a supported power-of-two denominator";
  }
  return {};
}

// Zero needs its own test, since it would pass the power-of-two bit test.
bool Meter::valid() const noexcept {
  const bool power = denominator != 0 && (denominator & (denominator - 1)) == 0 && denominator <= 32;
  return units >= 1 && units <= 32 && power;
}

bool Meter::compound() const noexcept { return denominator >= 8 && units >= 3 && units % 3 == 0; }

double Feel::long_fraction() const noexcept {
  switch (kind) {
    case FeelKind::Straight: return 0.5;
    case FeelKind::Swing: {
      const double r = ratio;
      return r / (1.0 + r);
    }
    case FeelKind::Triplet: return 2.0 / 3.0;
  }
  return 0.5;
}

Result<double, RhythmError> Feel::swing_fraction(Feel feel, double position) {
  if (!ratio_ok(feel)) return std::unexpected(RhythmError::InvalidSwingRatio);
  if (!std::isfinite(position)) return std::unexpected(RhythmError::NonFiniteBeatPosition);
  return map_forward(position, feel.long_fraction());
}

Result<double, RhythmError> Feel::unswing_fraction(Feel feel, double position) {
  if (!ratio_ok(feel)) return std::unexpected(RhythmError::InvalidSwingRatio);
  if (!std::isfinite(position)) return std::unexpected(RhythmError::NonFiniteBeatPosition);
  return map_inverse(position, feel.long_fraction());
}

Result<double, RhythmError> Feel::apply_in_meter(Feel feel, double position, Meter meter, bool inverse) {
  if (!ratio_ok(feel)) return std::unexpected(RhythmError::InvalidSwingRatio);
  if (!meter.valid()) return std::unexpected(RhythmError::InvalidMeter);
  if (!std::isfinite(position)) return std::unexpected(RhythmError::NonFiniteBeatPosition);
  // Returned only after the checks, so a compound meter still refuses a NaN position.
  if (meter.compound()) return position;
  const double unit = 4.0 / meter.denominator;
  const double bar = 4.0 * meter.units / meter.denominator;
  // Whole bars come off first, and q counts units from the bar's start. In 4/8 the unit is 0.5
  // quarters, so position 0.25 is q = 0.5; a triplet maps that to 2/3, which is 1/3 of a quarter.
  const double m = std::floor(position / bar);
  const double q = (position - m * bar) / unit;
  const auto mapped = inverse ? unswing_fraction(feel, q) : swing_fraction(feel, q);
  // A huge finite position can overflow in position / bar and leave q non-finite, which the inner
  // call refuses.
  if (!mapped) return std::unexpected(mapped.error());
  return m * bar + unit * *mapped;
}

Result<std::uint64_t, RhythmError> Feel::swing_ticks(Feel feel, std::uint64_t tick, std::uint64_t unit_ticks) {
  if (!ratio_ok(feel)) return std::unexpected(RhythmError::InvalidSwingRatio);
  if (unit_ticks == 0) return std::unexpected(RhythmError::InvalidTickResolution);
  const std::uint64_t h = tick % unit_ticks;
  // The offset is below unit_ticks, so the cast loses nothing. A sum past the tick range saturates
  // here, whereas swing_ticks_in_meter refuses it.
  return base::ticks_add_sat(tick - h, static_cast<std::uint64_t>(swung_offset(feel, h, unit_ticks)));
}

Result<std::uint64_t, RhythmError> Feel::swing_ticks_in_meter(Feel feel, std::uint64_t tick,
                                                              std::uint64_t ticks_per_quarter, Meter meter) {
  if (!ratio_ok(feel)) return std::unexpected(RhythmError::InvalidSwingRatio);
  if (!meter.valid()) return std::unexpected(RhythmError::InvalidMeter);
  if (ticks_per_quarter == 0) return std::unexpected(RhythmError::InvalidTickResolution);
  // The bound is on four quarters, the longest unit a meter can have, so it covers every
  // denominator and keeps the product below from overflowing.
  if (ticks_per_quarter <= kNarrowUnit / 4) {
    // The common resolutions: the same arithmetic and checks in that order,
    // without 128-bit division.
    const std::uint64_t whole = ticks_per_quarter * 4;
    if (whole % meter.denominator != 0) return std::unexpected(RhythmError::InvalidTickResolution);
    const std::uint64_t unit = whole / meter.denominator;
    // Comes after the divisibility check, so a compound meter that the resolution cannot represent
    // is still refused.
    if (meter.compound()) return tick;
    const std::uint64_t r = tick % unit;
    const std::uint64_t offset = swung_offset_narrow(long_millionths(feel), r, unit);
    // Compared by subtraction, because adding first would wrap.
    if (tick - r > std::numeric_limits<std::uint64_t>::max() - offset) {
      return std::unexpected(RhythmError::InvalidTickResolution);
    }
    return tick - r + offset;
  }
  const U128 whole = U128{ticks_per_quarter} * 4;
  if (whole % meter.denominator != 0) return std::unexpected(RhythmError::InvalidTickResolution);
  const U128 unit = whole / meter.denominator;
  if (meter.compound()) return tick;
  // A unit longer than the tick range still maps exactly; only a result
  // beyond it is refused.
  const U128 r = tick % unit;
  const U128 mapped = tick - r + swung_offset(feel, r, unit);
  if (mapped > std::numeric_limits<std::uint64_t>::max()) return std::unexpected(RhythmError::InvalidTickResolution);
  return static_cast<std::uint64_t>(mapped);
}

MeterSwing::MeterSwing(Feel feel, std::uint64_t ticks_per_quarter, Meter meter)
    : feel_(feel), ticks_per_quarter_(ticks_per_quarter), meter_(meter) {
  // Tick 0 maps to itself in every feel, so only the checks can refuse it.
  if (const auto probe = Feel::swing_ticks_in_meter(feel, 0, ticks_per_quarter, meter); !probe) {
    failed_ = true;
    error_ = probe.error();
    return;
  }
  // Compound meters and long units leave narrow_ false, which sends each call through
  // swing_ticks_in_meter.
  if (meter.compound() || ticks_per_quarter > kNarrowUnit / 4) return;
  narrow_ = true;
  unit_ = ticks_per_quarter * 4 / meter.denominator;
  long_ = long_millionths(feel);
}

// Must stay in step with the narrow branch of swing_ticks_in_meter. Overflow depends on the tick,
// so it is the one check left to each call.
Result<std::uint64_t, RhythmError> MeterSwing::operator()(std::uint64_t tick) const {
  if (failed_) return std::unexpected(error_);
  if (!narrow_) return Feel::swing_ticks_in_meter(feel_, tick, ticks_per_quarter_, meter_);
  const std::uint64_t r = tick % unit_;
  const std::uint64_t offset = swung_offset_narrow(long_, r, unit_);
  if (tick - r > std::numeric_limits<std::uint64_t>::max() - offset) {
    return std::unexpected(RhythmError::InvalidTickResolution);
  }
  return tick - r + offset;
}

}  // namespace qz::rhythm
