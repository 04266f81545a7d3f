#pragma once

// The phase of an endlessly repeating animation (a busy indicator), from a
// start time kept in UI memory under the caller's id and "ivask-cycle".
// UI thread only.

#include <optional>

#include "platform/window/context.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

inline constexpr std::string_view kCycleKey = "ivask-cycle";
// A running cycle asks for the next frame within this time.
inline constexpr double kCycleRepaintSeconds = 0.016;

namespace cycle {

// The stored start when it is not after `now`, else `now`; stores it.
[[nodiscard]] double start_time(qw::Context& ctx, qw::Id key, double now);
void clear_start(qw::Context& ctx, qw::Id key);
// In [0, 1); 0 while stopped.
[[nodiscard]] float phase(float period, qw::Context& ctx, qw::Id id, bool stop, bool running);

}  // namespace cycle
}  // namespace qz::ivask
