#include "synth-core/modular/nodes/grain_window.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "base/check.hpp"
#include "synth-core/modular/compile/resource_tables.hpp"

namespace qz::synth {

namespace grain_window {

double shape_value(const GrainWindowSpec& w, std::uint64_t i) noexcept {
  if (i == 0 || w.length == 0 || i >= w.length - 1) return 0.0;
  const double t = static_cast<double>(i) / static_cast<double>(w.length - 1);
  const double p = w.peak;
  const double u = t <= p ? t * 0.5 / p : (t - p) * 0.5 / (1.0 - p) + 0.5;
  switch (static_cast<GrainWindowShape>(w.shape)) {
    case GrainWindowShape::hann: {
      const double s = std::sin(std::numbers::pi * u);
      return s * s;
    }
    case GrainWindowShape::triangle: return 1.0 - std::abs(2.0 * u - 1.0);
    case GrainWindowShape::gaussian: {
      const double x = (2.0 * u - 1.0) / w.width;
      return (std::exp(-0.5 * (x * x)) - w.gaussian_floor) / (1.0 - w.gaussian_floor);
    }
    case GrainWindowShape::tukey: {
      const double m = std::isnan(u) ? 1.0 - u : std::min(u, 1.0 - u);
      return m >= 0.5 * w.width ? 1.0 : 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * m / w.width);
    }
  }
  return 0.0;  // shapes past the four read as silence
}

}  // namespace grain_window

GrainWindowCache GrainWindowCache::make(const GrainStoragePlan& plan, PreparedWindowHolder prepared) {
  GrainWindowCache c;
  c.prepared = std::move(prepared);
  c.entries.assign(plan.entries, GrainMemoEntry{});
  c.slots.assign(plan.slots, GrainSlot::idle());
  c.window_budget = plan.window_budget;
  return c;
}

GrainWindowLookup GrainWindowCache::lookup(const GrainWindowRequest& request, std::uint64_t length,
                                           double factor) noexcept {
  GrainWindowLookup out{request, length, 0, false, false};
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  if (const PreparedGrainWindow* p = prepared.get()) {
    const GrainWindowDescriptor& d = p->descriptor;
    if (d.length == length && bits(d.width) == bits(request.width) && bits(d.peak) == bits(request.peak) &&
        d.shape == request.shape) {
      out.prepared_hit = true;
      return out;
    }
  }
  if (!entries.empty() && request.shape != static_cast<std::uint8_t>(GrainWindowShape::triangle)) {
    bool found = false;
    for (const GrainMemoEntry& e : entries) {
      if (e.generation != 0 && e.length == length && bits(e.width) == bits(request.width) &&
          bits(e.peak) == bits(request.peak) && e.shape == request.shape) {
        out.generation = e.generation;
        found = true;
        break;
      }
    }
    if (!found && generation_counter != 0) {
      entries[cursor] = {length, request.width, request.peak, request.shape, request.extra, generation_counter};
      out.generation = generation_counter;
      ++generation_counter;  // after the largest value it wraps to 0 and assigns no more
      cursor = cursor + 1 == entries.size() ? 0 : cursor + 1;
    }
  }
  out.pressure = static_cast<double>(window_budget) + 1.0 >= static_cast<double>(entries.size()) * factor;
  return out;
}

void GrainWindowCache::copy_checkpoint(const GrainWindowCache& source) noexcept {
  QZ_CHECK(entries.size() == source.entries.size() && slots.size() == source.slots.size(),
           "grain window cache checkpoint of %zu entries and %zu slots into %zu and %zu", source.entries.size(),
           source.slots.size(), entries.size(), slots.size());
  std::copy(source.entries.begin(), source.entries.end(), entries.begin());
  std::copy(source.slots.begin(), source.slots.end(), slots.begin());
  window_budget = source.window_budget;
  cursor = source.cursor;
  generation_counter = source.generation_counter;
}

}  // namespace qz::synth
