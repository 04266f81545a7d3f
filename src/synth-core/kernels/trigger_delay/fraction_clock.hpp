#pragma once
// The trigger delay's exact clock: a time in milliseconds (plus an offset)
// becomes the exact ceiling of rate x time / 1000 samples. Both binary32
// inputs are taken apart into their integer significands and exponents and
// their product is formed in a 256-bit fixed-point integer (a value V is
// V / 2^160 sample-milliseconds), so no floating rounding ever enters a
// scheduled time. Integer arithmetic only; allocation-free.

#include <array>
#include <cstdint>

namespace qz::synth {

// Four 64-bit words, least significant first.
using U256 = std::array<std::uint64_t, 4>;

struct TriggerClock {
  U256 cap{};          // rate x 60000 x 2^160: the 60000 ms limit
  float rate = 48000;  // the sanitised sample rate
  friend bool operator==(const TriggerClock&, const TriggerClock&) = default;
};

// The longest time a lane can express.
inline constexpr float kTriggerClockMaxMs = 60000.0f;

namespace fraction {

// Non-finite rates become 48000; the rate is held to 8000..1536000.
TriggerClock clock_for_rate(float sample_rate) noexcept;
// ceil(rate x min(|time| + offset, 60000) / 1000), 0 when the sum is not
// positive; a non-finite offset counts as 0 and offsets are held to
// -60000..60000. Callers pass finite times (far below 2^100 ms).
std::uint64_t exact_product(const TriggerClock& clock, float time_ms, float offset_ms) noexcept;

}  // namespace fraction

}  // namespace qz::synth
