#pragma once
// The exact-layout rules that planners and construction share: sizes of
// typed arrays and arrays of arrays, per-item plans gathered up to the
// first error, copies of exactly the planned count, and planned entries
// taken one by one. A plan computes every width from the element type that
// construction creates, so plan and storage cannot disagree; the stops here
// guard plans this system built and are never the answer to user input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/check.hpp"
#include "base/result.hpp"
#include "base/utf8.hpp"
#include "dsp-core/memory/storage_size.hpp"

namespace qz::dsp {

// An array of `count` elements of T: (count x sizeof(T), 1), or nothing.
template <class T>
[[nodiscard]] Result<StorageSize, StorageLayoutError> array_size(std::uint64_t count) noexcept {
  return StorageSize::array(count, sizeof(T));
}

// An array of arrays: the outer array plus every inner array (an empty
// inner array adds nothing).
template <class T>
[[nodiscard]] Result<StorageSize, StorageLayoutError> nested_size(const std::vector<std::vector<T>>& arrays) noexcept {
  auto total = array_size<std::vector<T>>(arrays.size());
  for (const std::vector<T>& inner : arrays) {
    if (!total) return total;
    auto part = array_size<T>(inner.size());
    if (!part) return part;
    total = StorageSize::plus(*total, *part);
  }
  return total;
}

// Plans each item in order; the first error is returned unchanged and what
// was gathered is dropped, later items are not planned.
template <class Item, class Plan>
[[nodiscard]] auto gather(std::span<const Item> items, Plan&& plan)
    -> Result<std::vector<typename std::invoke_result_t<Plan&, const Item&>::value_type>,
              typename std::invoke_result_t<Plan&, const Item&>::error_type> {
  std::vector<typename std::invoke_result_t<Plan&, const Item&>::value_type> out;
  out.reserve(items.size());
  for (const Item& item : items) {
    auto planned = plan(item);
    if (!planned) return std::unexpected(std::move(planned.error()));
    out.push_back(std::move(*planned));
  }
  return out;
}

// Exactly `count` elements copied from `source`, in one allocation (none
// when empty) whose capacity is exactly `count`. A source shorter than the
// plan stops the process.
template <class T>
[[nodiscard]] std::vector<T> copy_exact(std::size_t count, std::span<const T> source) {
  QZ_CHECK(count <= source.size(), "index out of range: the plan copies %zu elements from %zu", count, source.size());
  std::vector<T> out;
  out.reserve(count);
  out.insert(out.end(), source.begin(), source.begin() + static_cast<std::ptrdiff_t>(count));
  return out;
}

// A text copied as exactly `count` of its bytes, by the rule above. The
// bytes are held in a vector rather than a string: a string's terminator
// and small-buffer storage would break the planned (count, 1). A copy that
// is no longer valid UTF-8 (a plan that cuts a character) stops.
[[nodiscard]] inline std::vector<char> copy_exact_text(std::size_t count, std::string_view source) {
  std::vector<char> out = copy_exact<char>(count, std::span<const char>(source.data(), source.size()));
  QZ_CHECK(base::utf8::is_valid(std::string_view(out.data(), out.size())), "copying a borrowed str preserves UTF-8");
  return out;
}

// `count` stored values made by `convert` from the planned entries, taken
// in plan order; a plan that runs out or holds an absent entry stops with
// the piece's message ("planned document node", ...).
template <class Planned, class Convert>
[[nodiscard]] auto take_from_plan(std::size_t count, std::vector<std::optional<Planned>>& planned, const char* piece,
                                  Convert&& convert) {
  using Stored = std::invoke_result_t<Convert&, Planned&&>;
  std::vector<Stored> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    QZ_CHECK(i < planned.size() && planned[i].has_value(), "%s", piece);
    out.push_back(convert(std::move(*planned[i])));
    planned[i].reset();
  }
  return out;
}

}  // namespace qz::dsp
