/*
 * Converts between seconds and beats on either a constant tempo with an offset or a table of
 * measured beat times. make refuses bad input when the clock is built, so the two conversions
 * divide by the tempo or by a table interval without checking it again. Both treat a table as
 * straight segments between entries and extend the first and last segments past its ends.
 */
#include "rhythm-core/clock/beats.hpp"

#include <algorithm>
#include <cmath>

#include "base/convert.hpp"

namespace qz::rhythm {

Result<BeatClock, BeatClockError> BeatClock::make(std::uint8_t kind, float beats_per_minute,
                                                  std::span<const float> beat_times, float offset) {
  if (kind == kConstantKind) {
    if (!(std::isfinite(beats_per_minute) && beats_per_minute > 0.0f) || !std::isfinite(offset)) {
      return std::unexpected(BeatClockError::InvalidClock);
    }
    return BeatClock{Constant{beats_per_minute, offset}};
  }
  if (beat_times.size() < kMinTableEntries || beat_times.size() > kMaxTableEntries) {
    return std::unexpected(BeatClockError::InvalidClock);
  }
  for (std::size_t i = 0; i < beat_times.size(); ++i) {
    if (!std::isfinite(beat_times[i])) return std::unexpected(BeatClockError::InvalidClock);
    // Strictly rising times keep every interval a positive divisor. The gap is tested too, since
    // two finite floats can lie too far apart for their difference to be finite.
    if (i > 0 && !(beat_times[i] > beat_times[i - 1] && std::isfinite(beat_times[i] - beat_times[i - 1]))) {
      return std::unexpected(BeatClockError::InvalidClock);
    }
  }
  return BeatClock{Table{beat_times}};
}

Result<double, BeatClockError> BeatClock::beat_at_time(const BeatClock& clock, float seconds) {
  if (!std::isfinite(seconds)) return std::unexpected(BeatClockError::NonFinite);
  double beat = 0.0;
  if (const auto* constant = std::get_if<Constant>(&clock.value)) {
    beat = (static_cast<double>(seconds) - constant->offset) * constant->beats_per_minute / 60.0;
  } else {
    const auto times = std::get<Table>(clock.value).beat_times;
    const std::size_t n = times.size();
    const auto k = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), seconds) - times.begin());
    // The segment starts at the last entry not later than seconds, and the n - 2 bound keeps
    // times[i + 1] in range. For times 1, 1.5, 2.5 and seconds 3.5, k is 3, i is 1 and the beat is
    // 1 + 2 / 1 = 3.
    const std::size_t i = std::min(k == 0 ? 0 : k - 1, n - 2);
    const float from_entry = seconds - times[i];
    const float interval = times[i + 1] - times[i];
    beat = static_cast<double>(i) + static_cast<double>(from_entry) / static_cast<double>(interval);
  }
  if (!std::isfinite(beat)) return std::unexpected(BeatClockError::NonFinite);
  return beat;
}

Result<float, BeatClockError> BeatClock::time_at_beat(const BeatClock& clock, double beat) {
  if (!std::isfinite(beat)) return std::unexpected(BeatClockError::NonFinite);
  double time = 0.0;
  if (const auto* constant = std::get_if<Constant>(&clock.value)) {
    time = beat * 60.0 / constant->beats_per_minute + constant->offset;
  } else {
    const auto times = std::get<Table>(clock.value).beat_times;
    const std::size_t n = times.size();
    const double floor = std::floor(beat);
    // Beats below 1 use segment 0, so a negative floor never reaches the unsigned conversion.
    const std::size_t i = std::min(floor <= 0.0 ? std::size_t{0} : base::round_saturate<std::size_t>(floor), n - 2);
    const float interval = times[i + 1] - times[i];
    time = static_cast<double>(interval) * (beat - static_cast<double>(i)) + static_cast<double>(times[i]);
  }
  // Tested after narrowing, because a finite double may not fit a float.
  const auto narrowed = static_cast<float>(time);
  if (!std::isfinite(narrowed)) return std::unexpected(BeatClockError::NonFinite);
  return narrowed;
}

}  // namespace qz::rhythm
