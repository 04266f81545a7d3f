#pragma once

// Frame-driven animation of one float toward a target, restarting smoothly
// from wherever it is when the target changes. Its state lives in UI memory
// under the caller's id and "ivask-transition". UI thread only.

#include <cstdint>

#include "platform/window/context.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

// Any other byte value counts as smooth_step.
enum class Easing : std::uint8_t { linear = 0, ease_out_cubic = 1, smooth_step = 2 };

[[nodiscard]] float ease(Easing easing, float t);

struct TransitionState {
  double start = 0.0;  // seconds on the frame-input clock
  float from = 0.0f;
  float to = 0.0f;
  float duration = 0.0f;  // seconds, finite, not negative
  Easing easing = Easing::ease_out_cubic;
  bool scale_by_distance = false;
};

inline constexpr std::string_view kTransitionKey = "ivask-transition";

namespace transition {

struct Sample {
  float value = 0.0f;
  bool moving = false;
};

[[nodiscard]] Sample sample(const TransitionState& state, double now);
// The read-modify-write of a stored state (inside one exclusive access).
[[nodiscard]] Sample step_state(qw::Context& ctx, qw::Id key, double now, float target, float duration, Easing easing,
                                bool snap, bool scale_by_distance);
[[nodiscard]] Sample animate(float duration, Easing easing, qw::Context& ctx, qw::Id id, float target, bool snap,
                             bool scale_by_distance);

}  // namespace transition
}  // namespace qz::ivask
