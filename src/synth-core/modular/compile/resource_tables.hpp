#pragma once
// Read-only tables that voices share: the consumed-layout split that carves
// a voice's prepared resources out of one shared backing, tables of shared
// references (shared again with a voice's cold twin) and the grain window.
// Built when an instrument or voice is prepared, never on a render path.
// Depends on dsp-core/memory/shared.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/check.hpp"
#include "dsp-core/memory/shared/shared_backing.hpp"
#include "dsp-core/memory/storage_size.hpp"

namespace qz::synth {

// What remains of a shared backing while a resource plan is consumed; no
// backing when the program's resources are not backed.
template <class T>
struct ConsumedLayout {
  dsp::SharedBacking<T> backing;
  std::uint64_t bytes_left = 0;
  std::uint64_t allocations_left = 0;
};

// A part of the backing: a reference to it with the part's size.
template <class T>
struct ConsumedPart {
  dsp::SharedBacking<T> backing;
  dsp::StorageSize size;
};

struct ResourcePlan {
  // None without a backing; otherwise the part, taken off what is left
  // (more than is left is a broken plan and stops).
  template <class T>
  [[nodiscard]] static std::optional<ConsumedPart<T>> split_consumed(ConsumedLayout<T>& layout, std::uint64_t bytes,
                                                                     std::uint64_t allocations) {
    if (!layout.backing) return std::nullopt;
    QZ_CHECK(layout.bytes_left >= bytes && layout.allocations_left >= allocations,
             "consumed resource layout split: %llu bytes and %llu allocations from %llu and %llu",
             static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(allocations),
             static_cast<unsigned long long>(layout.bytes_left),
             static_cast<unsigned long long>(layout.allocations_left));
    layout.bytes_left -= bytes;
    layout.allocations_left -= allocations;
    return ConsumedPart<T>{layout.backing.retain(), dsp::StorageSize{bytes, allocations}};
  }
};

// One entry of a shared-reference table: an ordinary counted reference, a
// shared backing, a failure with its one-byte cause, or nothing.
template <class T>
struct SharedEntry {
  enum class Kind : std::uint8_t { plain, backed, failed, absent };
  Kind kind = Kind::absent;
  std::shared_ptr<const T> plain;
  dsp::SharedBacking<T> backed;
  std::uint8_t cause = 0;
};

// The same table for another holder: each present entry takes one more
// reference of its kind; failures and absences are copied. One allocation
// of exactly `source`'s length (none when empty).
template <class T>
[[nodiscard]] std::vector<SharedEntry<T>> share_table(std::span<const SharedEntry<T>> source) {
  std::vector<SharedEntry<T>> out;
  out.reserve(source.size());
  for (const SharedEntry<T>& entry : source) out.push_back(entry);  // a copy retains
  return out;
}

// A table of `count` absent entries, for slots filled later.
template <class T>
[[nodiscard]] std::vector<SharedEntry<T>> absent_table(std::size_t count) {
  return std::vector<SharedEntry<T>>(count);
}

enum class GrainWindowShape : std::uint8_t { hann, triangle, gaussian, tukey };

// The grain window table: `length` values of `grain_window::shape_value`
// for a window of `points` frames, so that the first and those from
// `points` - 1 on are 0; `width` the Gaussian width or Tukey taper, `skew`
// the peak position, `edge` the Gaussian floor.
[[nodiscard]] std::vector<double> grain_window_table(std::size_t length, GrainWindowShape shape, double width,
                                                     double skew, double edge, std::size_t points);

}  // namespace qz::synth
