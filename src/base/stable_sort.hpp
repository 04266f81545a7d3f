#pragma once
// Stable sorting that tolerates comparisons which are not strict weak orders.
//
// Sorts by a floating-point key treat an unordered comparison (a NaN) as
// "equal", which breaks the strict weak ordering that std::stable_sort
// requires. These sorts only ever ask less(right, left) to decide whether an
// element moves ahead of another, so any comparison gives a well-defined,
// stable result: equal (or unordered) elements keep their input order.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

namespace qz::base {

inline constexpr std::size_t kInsertionSortRun = 16;

template <class T, class Less>
void insertion_sort(std::span<T> items, Less less) {
  for (std::size_t i = 1; i < items.size(); ++i) {
    std::size_t j = i;
    if (!less(items[j], items[j - 1])) continue;
    T moving = std::move(items[i]);
    while (j > 0 && less(moving, items[j - 1])) {
      items[j] = std::move(items[j - 1]);
      --j;
    }
    items[j] = std::move(moving);
  }
}

namespace detail {

template <class T, class Less>
void merge_runs(std::span<T> items, std::size_t mid, std::vector<T>& scratch, Less& less) {
  scratch.clear();
  std::move(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(mid), std::back_inserter(scratch));
  std::size_t left = 0, right = mid, out = 0;
  while (left < scratch.size() && right < items.size()) {
    // Take from the right only when it is strictly less: ties stay in order.
    if (less(items[right], scratch[left])) {
      items[out++] = std::move(items[right++]);
    } else {
      items[out++] = std::move(scratch[left++]);
    }
  }
  while (left < scratch.size()) items[out++] = std::move(scratch[left++]);
}

}  // namespace detail

// Stable sort: insertion sort for short runs, bottom-up merge sort above.
template <class T, class Less>
void stable_sort(std::span<T> items, Less less) {
  const std::size_t n = items.size();
  if (n <= kInsertionSortRun) {
    insertion_sort(items, less);
    return;
  }
  for (std::size_t start = 0; start < n; start += kInsertionSortRun) {
    insertion_sort(items.subspan(start, std::min(kInsertionSortRun, n - start)), less);
  }
  std::vector<T> scratch;
  scratch.reserve(n / 2 + 1);
  for (std::size_t width = kInsertionSortRun; width < n; width *= 2) {
    for (std::size_t start = 0; start + width < n; start += 2 * width) {
      const std::size_t len = std::min(2 * width, n - start);
      detail::merge_runs(items.subspan(start, len), width, scratch, less);
    }
  }
}

template <class T, class Less>
void stable_sort(std::vector<T>& items, Less less) {
  stable_sort(std::span<T>(items), less);
}

// stable_sort for elements that are dear to move: it sorts their positions,
// asking `less` exactly what stable_sort would, so the order is the same,
// and then moves each element once into its place, along the cycles of
// that permutation (one more move per cycle), in the vector's own storage.
template <class T, class Less>
void stable_sort_moving_once(std::vector<T>& items, Less less) {
  if (items.size() < 2) return;
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  stable_sort(std::span<std::size_t>(order), [&](std::size_t a, std::size_t b) { return less(items[a], items[b]); });
  // order[k] is where the element that belongs at k stands; a place filled
  // points at itself.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    T held = std::move(items[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      items[at] = std::move(items[from]);
      order[at] = at;
      at = from;
    }
    items[at] = std::move(held);
    order[at] = at;
  }
}

// Sorts by a floating-point key; unordered keys count as equal.
template <class T, class Key>
void stable_sort_by_float(std::span<T> items, Key key) {
  stable_sort(items, [&](const T& a, const T& b) { return key(a) < key(b); });
}

}  // namespace qz::base
