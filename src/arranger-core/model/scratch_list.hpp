#pragma once
// Working lists that keep their storage on the thread between uses. A long
// chart's composition fills lists of thousands of entries and lets them go;
// the allocator hands such memory back to the system, so the next
// composition would take it again, page by page. A `ScratchList` comes with
// the storage the last one of its kind and slot gave back (emptied) and
// gives its own back when it goes, the larger of the two kept and none that
// grew very large. Lists of one kind in use at once take distinct slots; a
// slot in use is empty, so a nested use merely allocates.
//
// For trivially destructible entries, off the render threads.

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace qz::arranger {

inline constexpr std::size_t kScratchSlots = 8;
inline constexpr std::size_t kMostScratchBytes = std::size_t{8} << 20;

template <class T>
class ScratchList {
  static_assert(std::is_trivially_destructible_v<T>, "scratch entries are dropped without a pass");

 public:
  explicit ScratchList(std::size_t slot = 0) : slot_(slot), items_(std::move(spare(slot))) {
    spare(slot) = {};
    items_.clear();
  }
  ~ScratchList() {
    std::vector<T>& kept = spare(slot_);
    if (items_.capacity() > kept.capacity() && items_.capacity() <= kMostScratchBytes / sizeof(T)) {
      items_.clear();
      kept = std::move(items_);
    }
  }
  ScratchList(const ScratchList&) = delete;
  ScratchList& operator=(const ScratchList&) = delete;

  std::vector<T>& operator*() noexcept { return items_; }
  const std::vector<T>& operator*() const noexcept { return items_; }
  std::vector<T>* operator->() noexcept { return &items_; }
  const std::vector<T>* operator->() const noexcept { return &items_; }

 private:
  static std::vector<T>& spare(std::size_t slot) {
    thread_local std::array<std::vector<T>, kScratchSlots> spares;
    return spares[slot % kScratchSlots];
  }

  std::size_t slot_;
  std::vector<T> items_;
};

}  // namespace qz::arranger
