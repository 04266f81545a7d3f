#pragma once
// Real-time promotion of the device thread, best effort: once per thread,
// a refusal is ignored.

#include <cstdint>

namespace qz::audio_output::priority {

// Rates below this are promoted as if they were this.
inline constexpr std::uint32_t kMinPromotionRate = 8000;

void promote_device_thread(std::uint32_t frames, std::uint32_t rate) noexcept;

// Whether the calling thread holds a promotion.
bool current_thread_promoted() noexcept;

}  // namespace qz::audio_output::priority
