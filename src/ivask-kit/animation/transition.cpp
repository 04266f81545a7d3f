/*
 * Moves a float toward its target from frame to frame. animate replaces unusable inputs and reads
 * the frame time; step_state decides whether the stored leg goes on, a new one begins or the value
 * rests at the target; sample computes a leg's value without touching memory. While the value
 * moves, animate requests the next frame.
 */
#include "ivask-kit/animation/transition.hpp"

#include <algorithm>
#include <cmath>

namespace qz::ivask {

float ease(Easing easing, float t) {
  t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
  switch (easing) {
    case Easing::linear: return t;
    case Easing::ease_out_cubic: {
      const float u = 1.0f - t;
      return 1.0f - u * u * u;
    }
    case Easing::smooth_step: break;
  }
  return (3.0f - 2.0f * t) * t * t;  // smooth_step and any unknown byte
}

namespace transition {

Sample sample(const TransitionState& s, double now) {
  float d = s.duration;
  if (s.scale_by_distance) {
    const float distance = std::fabs(s.to - s.from);
    // Shorter ways take less time: from 0.875 to 0 with 0.1 s lasts 0.0875 s. Distances above 1
    // count as 1.
    d = s.duration * (std::isnan(distance) ? 1.0f : std::min(distance, 1.0f));
  }
  if (s.from == s.to || d == 0.0f) return {s.to, false};
  const double p = std::clamp((now - s.start) / static_cast<double>(d), 0.0, 1.0);
  const auto p32 = static_cast<float>(p);
  // Compared after narrowing, so a quotient a hair under 1 counts as arrived and the exact target
  // is returned.
  if (p32 == 1.0f) return {s.to, false};
  const float e = ease(s.easing, p32);
  return {s.to * e + s.from * (1.0f - e), true};
}

Sample step_state(qw::Context& ctx, qw::Id key, double now, float target, float duration, Easing easing, bool snap,
                  bool scale_by_distance) {
  return ctx.memory_write([&](qw::Memory& m) {
    const TransitionState rest{now, target, target, duration, easing, scale_by_distance};
    // With nothing stored, the resting state stands in as the prior one, so a first call shows the
    // target without moving.
    const TransitionState prior = m.get_temp<TransitionState>(key).value_or(rest);
    TransitionState next;
    if (duration == 0.0f || snap || prior.start > now) {
      next = rest;
    } else if (prior.to == target && prior.duration == duration && prior.easing == easing &&
               prior.scale_by_distance == scale_by_distance) {
      next = prior;
    } else {
      // The new leg starts at the value the old one has now, so a change midway causes no jump.
      next = {now, sample(prior, now).value, target, duration, easing, scale_by_distance};
    }
    const Sample out = sample(next, now);
    m.insert_temp(key, next);
    return out;
  });
}

Sample animate(float duration, Easing easing, qw::Context& ctx, qw::Id id, float target, bool snap,
               bool scale_by_distance) {
  if (!std::isfinite(duration) || duration < 0.0f) duration = 0.0f;
  // A NaN target would never equal the stored one and would begin a new leg in each frame.
  if (!std::isfinite(target)) target = 0.0f;
  double now = ctx.input().time;
  if (!std::isfinite(now)) now = 0.0;
  const Sample out = step_state(ctx, id.with(kTransitionKey), now, target, duration, easing, snap, scale_by_distance);
  if (out.moving) ctx.request_repaint();
  return out;
}

}  // namespace transition
}  // namespace qz::ivask
