/*
 * Turns frame time into the phase of a repeating animation. phase keeps one start time per id in
 * UI memory, takes the time since then modulo the period and asks for another frame. Stopping, or
 * a period that can't be used, removes the entry, so the next run begins at 0.
 */
#include "ivask-kit/animation/cycle.hpp"

#include <cmath>

namespace qz::ivask::cycle {

double start_time(qw::Context& ctx, qw::Id key, double now) {
  return ctx.memory_write([&](qw::Memory& m) {
    const std::optional<double> stored = m.get_temp<double>(key);
    // A start later than now, after the clock went back, is replaced, so the elapsed time is not
    // negative.
    const double start = stored && *stored <= now ? *stored : now;
    m.insert_temp(key, start);
    return start;
  });
}

void clear_start(qw::Context& ctx, qw::Id key) {
  ctx.memory_write([key](qw::Memory& m) { m.remove<double>(key); });
}

float phase(float period, qw::Context& ctx, qw::Id id, bool stop, bool running) {
  const qw::Id key = id.with(kCycleKey);
  if (stop || !running || !std::isfinite(period) || !(period > 0.0f)) {
    clear_start(ctx, key);
    return 0.0f;
  }
  const double now = ctx.input().time;
  if (!std::isfinite(now)) return 0.0f;
  const double start = start_time(ctx, key, now);
  ctx.request_repaint_after(kCycleRepaintSeconds);
  double r = std::fmod(now - start, static_cast<double>(period));
  if (r < 0.0) r += period;
  const auto out = static_cast<float>(r / period);
  // Narrowing to float can round a quotient just under 1 up to 1; returning 0 keeps the result
  // below 1.
  return out < 1.0f ? out : 0.0f;
}

}  // namespace qz::ivask::cycle
