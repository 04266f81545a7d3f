/*
 * Validates time signatures and turns them into tick lengths, and formats the song model's errors.
 * `tick_lengths` runs a signature through `make` again, because the struct can be filled in
 * directly without it.
 */
#include "rhythm-core/timing/entry/time_signature.hpp"

#include "base/text.hpp"
#include "rhythm-core/timing/entry/timeline_error.hpp"

namespace qz::rhythm {

// The final return gives the bare text for a kind outside the named values.
std::string message(const SongError& error) {
  switch (error.kind) {
    case SongErrorKind::InvalidModel: return "invalid song model: " + error.text;
    case SongErrorKind::InvalidChord: return "invalid chord: " + error.text;
  }
  return error.text;
}

Result<TimeSignature, SongError> TimeSignature::make(std::uint8_t numerator, std::uint8_t denominator) {
  if (numerator == 0 || numerator > kMaxNumerator) {
    return std::unexpected(SongError{SongErrorKind::InvalidModel,
                                     "time-signature numerator " + std::to_string(numerator) + " must be in 1..=32"});
  }
  // Without the zero test 0 would pass, since 0 & (0 - 1) is 0. For 12, 12 & 11 is 8, so it is
  // rejected.
  const bool power_of_two = denominator != 0 && (denominator & (denominator - 1)) == 0;
  if (!power_of_two || denominator > kMaxDenominator) {
    return std::unexpected(
        SongError{SongErrorKind::InvalidModel,
                  "time-signature denominator " + std::to_string(denominator) + " must be a power of two in 1..=32"});
  }
  return TimeSignature{numerator, denominator};
}

Result<TickLengths, TimelineError> TimeSignature::tick_lengths(TimeSignature meter, std::uint16_t ticks_per_quarter) {
  if (!make(meter.numerator, meter.denominator)) return std::unexpected(timeline_error::InvalidMeter{meter});
  if (ticks_per_quarter == 0) return std::unexpected(timeline_error::ZeroResolution{});
  // Widened first, as 65535 * 4 does not fit 16 bits.
  const std::uint32_t whole = std::uint32_t{ticks_per_quarter} * 4;
  if (whole % meter.denominator != 0) {
    return std::unexpected(timeline_error::InexactResolution{meter, ticks_per_quarter});
  }
  // The division is exact after the check above, so bars add up without rounding drift.
  const Tick beat_ticks = whole / meter.denominator;
  return TickLengths{beat_ticks, beat_ticks * meter.numerator};
}

std::string debug_value(TimeSignature meter) {
  return base::DebugStruct("TimeSignature")
      .field("numerator", meter.numerator)
      .field("denominator", meter.denominator)
      .finish();
}

}  // namespace qz::rhythm
