#pragma once
// Seconds to beats and back, for a constant tempo or a measured table of
// beat times. A table clock views the caller's list without copying it: the
// list must outlive the clock.

#include <cstdint>
#include <span>
#include <variant>

#include "base/result.hpp"

namespace qz::rhythm {

enum class BeatClockError : std::uint8_t {
  InvalidClock = 0,  // from construction
  NonFinite = 1,     // a conversion met or produced a non-finite value
};

struct BeatClock {
  static constexpr std::size_t kMinTableEntries = 2;
  static constexpr std::size_t kMaxTableEntries = 131072;
  static constexpr std::uint8_t kConstantKind = 1;

  struct Constant {
    double beats_per_minute;
    double offset;  // seconds
  };
  struct Table {
    std::span<const float> beat_times;  // entry i: the time of beat i in seconds
  };

  std::variant<Constant, Table> value;

  // Kind 1 builds a constant-tempo clock; any other kind a table clock.
  [[nodiscard]] static Result<BeatClock, BeatClockError> make(std::uint8_t kind, float beats_per_minute,
                                                              std::span<const float> beat_times, float offset);

  [[nodiscard]] static Result<double, BeatClockError> beat_at_time(const BeatClock& clock, float seconds);
  [[nodiscard]] static Result<float, BeatClockError> time_at_beat(const BeatClock& clock, double beat);
};

}  // namespace qz::rhythm
